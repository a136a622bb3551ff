// fl32: the Fortran compiler stand-in over gfortran.
#include "platform/compiler_standin.hpp"

int main(int argc, char** argv) {
  const lor::platform::standin_config config{
      "fl32",
      "gfortran",
      {"-E", "-P", "-cpp"},
      {"f", "for", "fort", "f77", "f90", "F", "FOR", "FORT", "F77", "F90", "c"},
      {"fort", "f77", "FORT", "F77"},
      {"-lm"},
  };
  return lor::platform::standin_main(config, argc, argv);
}
