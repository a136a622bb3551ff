// The drivers' main routines: lorc (drv_main) and lorf (drv_main_fortran).
#pragma once

namespace lor {

// Expands, classifies and parses the arguments; with optimization pre-optimizes every source (lorc)
// and runs the kernel on each; then compiles and links unless -nocompile, and removes the scratch
// files unless -nocleanup. Returns 0, or 1 when a step failed (the failure has been reported) or
// the command line holds an empty argument ("Out of range exception occurred").
int drv_main(int argc, char** argv);
int drv_main_fortran(int argc, char** argv);

}  // namespace lor
