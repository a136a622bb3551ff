// The include lines of the I/O runtime: written into the compile output ahead of the first unit
// printed after runtime calls were generated in the source file (the unit printer decides when,
// from the flags of c_layer/lio_format).
#pragma once

namespace lor {

// Writes "#include <lor/lorio.h>" and "#include <lor/lorio.internal.h>", each on a line of its
// own, through the C output line buffer.
void cprint_lio_includes();

}  // namespace lor
