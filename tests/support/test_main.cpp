// The main routine of every unit-test program: the layers' hooks are installed as the kernel
// installs them, every test starts with the modules clean (support/clean_state.hpp), then
// GoogleTest runs.
#include <gtest/gtest.h>

#include "control/hook_wiring.hpp"
#include "support/clean_state.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  lor::kernel_install_hooks();
  lor::test::install_clean_state_listener();
  return RUN_ALL_TESTS();
}
