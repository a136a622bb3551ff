// Temporary files (module Expc):
// binary temporary files found again by a logical name. Each writing of a name makes a new
// physical file, numbered with four digits after one temporary name per run and created
// exclusively in the kernel's private directory (existing names are skipped); reading finds the
// newest file of the name. One file is current at a time; EXPRMV removes every file made.
// Open, close and removal failures are I/O errors (module "EXPC") and stop the run.
#pragma once
#include <cstdint>

namespace lor {

constexpr int32_t tmpfile_max_entries = 600;
constexpr int32_t tmpfile_max_number = 999;
constexpr int32_t tmpfile_max_name_length = 1023;

// Opens the file of the logical name: writing, a new file; reading, the newest file of the
// name (not one written with kept set when kept is set here); read_before gets whether it was
// read before. False when no file can be made (600 made) or found.
bool EXPOPN(const char* name, const int32_t& length, const std::uint8_t& writing, std::uint8_t& read_before,
            const std::uint8_t& kept);
// Opens a file by its own name up to the first white-space character, "wb" or "rb".
bool tmpfile_open_named(const char* name, const std::uint8_t& writing);
bool tmpfile_write(const void* buffer, const int32_t& count);
bool tmpfile_read(void* buffer, const int32_t& count);
void EXPCLS();
void tmpfile_rewind();
void tmpfile_clear_flags();
void tmpfile_byte_counts(int32_t& bytes_read, int32_t& bytes_written);
// Removes every physical file made since the last removal; a second call does nothing.
void EXPRMV();

// For tests: the physical name of the newest entry of a logical name (null when none), and a
// clean start (current file closed, made files removed, table emptied, template forgotten).
const char* tmpfile_physical_name(const char* logical_name);
void tmpfile_module_reset();

}  // namespace lor
