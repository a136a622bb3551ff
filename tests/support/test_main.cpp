// The main routine of every unit-test program: the layers' hooks are installed as the kernel
// installs them, then GoogleTest runs.
#include <gtest/gtest.h>

#include "control/hook_wiring.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  lor::kernel_install_hooks();
  return RUN_ALL_TESTS();
}
