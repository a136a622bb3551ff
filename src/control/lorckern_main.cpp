// lorckern: the optimizing kernel. The entry sequence grows with the kernel's subsystems.
#include "control/kernel_services.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/units.hpp"

int main(int argc, char** argv) {
  lor::kernel_set_argv(argc, argv);
  lor::rt_startup(0, true);
  lor::rt_terminate();
}
