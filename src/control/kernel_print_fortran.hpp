// Kernel control's entry to the Fortran-syntax printer, a debugging view of the unit after the
// phases; no path of the kernel calls it.
#pragma once
#include <cstdint>

namespace lor {

// Prints the current unit in Fortran syntax: modes 1, 3 and 4 on the listing (OUTPUT), mode 2 on
// the compile output; for modes 2 and 4 the compile output is opened first (as the C printer
// opens it) and, when it is a named file, closed after the print.
void kernel_print_fortran_and_close(int32_t mode);

}  // namespace lor
