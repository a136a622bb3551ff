// lorf: the Fortran driver, run in place of the Fortran compiler.
#include "drivers/driver_main.hpp"

int main(int argc, char** argv) { return lor::drv_main_fortran(argc, argv); }
