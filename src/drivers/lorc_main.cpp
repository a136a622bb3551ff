// lorc: the C driver, run in place of the C compiler.
#include "drivers/driver_main.hpp"

int main(int argc, char** argv) { return lor::drv_main(argc, argv); }
