// lorckern: the optimizing kernel.
#include "control/kernel_entry.hpp"

int main(int argc, char** argv) { return lor::kernel_main_on_kernel_stack(argc, argv); }
