// Services of kernel control that the run-time foundation calls: the argument vector, the
// close-at-exit routine, temporary names, debug flags, the version text, option values and the
// switch default initialisers.
//
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

// The argument vector kept by the kernel's main routine (argv[0] is the program name).
void kernel_set_argv(int argc, char** argv);
char** kernel_argv();
int kernel_argc();

// Runs once per process: removes the numbered temporary files, closes the symbol cache and
// the record store, closes and deletes the scratch files.
void kernel_close_files_at_exit();
// Lets the next kernel_close_files_at_exit run again (tests start each case clean).
void kernel_close_files_reset();

// A fresh temporary file name in the kernel's private temporary directory followed by the suffix.
// Returns one static buffer that every call overwrites; callers copy it at once.
const char* tmp_make_name(const char* suffix);

// Value of a named developer debug flag. No debug flag is ever set, so the caller's default comes back.
int32_t debug_flag_value(counted_string name, int32_t default_value, int32_t any_phase, int32_t any_routine);

// Copies at most min(max_length, 18) characters of the version text "5.1 l010300 971020" and sets
// length to that count; returns false.
bool version_get_text(char* buffer, int32_t& length, const int32_t& max_length);
// The same for the data-format version of the inline/IPA library files, "Data 0100.0000" (14).
bool version_get_data_format(char* buffer, int32_t& length, const int32_t& max_length);


void switch_defaults_01();
void switch_defaults_02();
void switch_defaults_03();
void switch_defaults_04();
void switch_defaults_05();
void switch_defaults_06();
void switch_defaults_07();
void switch_defaults_08();
void switch_defaults_09();
void switch_defaults_10();
void switch_defaults_11();
void switch_defaults_12();
void switch_defaults_13();
void switch_defaults_14();
void switch_defaults_15();

}  // namespace lor
