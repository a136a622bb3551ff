// Run-time defaults, file access and file lists for the command-line side of the kernel:
// rt_init_defaults runs the switch default initialisers in their fixed order; file_access and
// file_test_path ask about one path; CKFILE turns a path into a comma-separated list of the
// C sources or library files of a directory (read with opendir, in strcmp order; no shell).
#pragma once
#include <cstdint>

namespace lor {

constexpr int32_t ckfile_list_length = 2000;
constexpr int32_t ckfile_max_path_length = 256;

// Results of CKFILE.
enum : int32_t {
  ckfile_no_match = -1,     // a directory without a matching file
  ckfile_regular_file = 0,  // the path is a regular file; the list is untouched
  ckfile_not_found = 1,     // neither file nor directory
  ckfile_list_made = 2,     // the list holds the names, blank-padded
  ckfile_list_full = 3,     // the names would exceed the list; it holds those that fitted
};

void rt_init_defaults();

// 0 when the file exists with the access mode (0 existence, 2 write, 4 read, 6 both), else -1.
int32_t file_access(const char* name, int32_t mode);

// 0 regular file, 1 directory, -1 neither (symbolic links are followed).
int32_t file_test_path(const char* path);

// The path is the first length characters of text (length cut to 256 and stored back). Kind
// "c"/"C" lists the names ending in ".c", kind "b"/"B" those ending in ".llib" or ".lib"; the
// extension test is case-sensitive and hidden names (a leading ".") are not listed. list is a
// field of ckfile_list_length characters. A directory that cannot be read is the I/O error
// "CMDC", "CKFILE", "FILE LIST".
int32_t CKFILE(const char* text, int32_t& length, const char& kind, char* list);

}  // namespace lor
