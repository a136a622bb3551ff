// Inline/IPA library files (".llib"): the in-memory library written to a file and read back.
//
// Layout: the 45-character header of the format setting (2: the version 1 header; 3: the version 2
// header with the data-format version; 0 and 1: none), the routine count, then per routine its
// 180-byte record and its tables. Settings 0-2 read files of either header or none (headerless
// files within the record limits); setting 3 only its own header. Files go through Libfile.
// A library file is outside input: the reader checks every count against the bytes left in the
// file before it allocates, range-checks the stored numbers and checks that chains and trees are
// acyclic. A file that fails any check, cannot be read or ends early is refused with warning
// 200542 naming it; the routines read completely before the failure stay.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lor {

constexpr int32_t msg_not_a_library = 200542;

// Reads every library file named by -inline_from_libraries or -ipa_from_libraries.
void lib_read_files();
// Writes the library held in memory to the file named by -inline_create or -ipa_create.
void lib_write_file();

// The file image of the in-memory library, and the reading of one image into it (true when the
// image was accepted; on false the routines of complete records before the failure stay).
std::vector<std::uint8_t> lib_file_image();
bool lib_read_image(const std::vector<std::uint8_t>& image);
// Reads one named file; a refused file is reported with 200542 (and the exit severity raised).
bool lib_read_file(const std::string& path);

}  // namespace lor
