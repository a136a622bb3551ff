// Inline/IPA library files: reading the named libraries and writing the one in memory.
//
// Seam until interprocedural analysis and inlining builds this module: no library file is read or written.
#pragma once
#include <cstdint>

namespace lor {

// Reads every library file named by -inline_from_libraries or -ipa_from_libraries.
void lib_read_files();
// Writes the library held in memory to the file named by -inline_create or -ipa_create.
void lib_write_file();

}  // namespace lor
