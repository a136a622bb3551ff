// fl32: the Fortran compiler stand-in over gfortran.
#include "platform/compiler_standin.hpp"

int main(int argc, char** argv) {
  return lor::platform::standin_main(lor::platform::fl32_standin_config(), argc, argv);
}
