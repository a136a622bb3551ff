// lorckern: the optimizing kernel. The entry sequence grows with the kernel's subsystems.
#include "control/kernel_services.hpp"

int main(int argc, char** argv) {
  lor::kernel_set_argv(argc, argv);
  return 0;
}
