// Library pass: the current unit's routines saved into the library.
//
// Seam until interprocedural analysis and inlining builds this module: no routine is saved.
#pragma once
#include <cstdint>

namespace lor {

void lib_save_file_routines();

}  // namespace lor
