// Scratch files: binary files opened for update under a caller's name or a generated name in the
// kernel's private temporary directory, optionally registered so that the stop closes and deletes
// them. Also file truncation (file_keep_prefix) and removal by a fixed-length name (file_remove).
// Failures are results (false, -1), never reports.
#pragma once
#include <cstdint>
#include <cstdio>

namespace lor {

constexpr int32_t scratch_max_name_length = 511;
constexpr int32_t file_remove_max_name_length = 256;

void scratch_module_init();
// Closes and deletes the registered files and starts the module clean (counter 0; tests).
void scratch_module_reset();

// Opens a scratch file. A length below 1 asks for a generated name (the name counter in decimal
// as the suffix of a temporary name), created exclusively in the private directory. With
// new_file set the file starts empty, otherwise an existing file keeps its contents and the
// stream starts at its beginning. A registered file is closed at the stop and deleted there
// or by scratch_close_one, provided the kernel created it.
bool scratch_open(std::FILE*& stream, const char* name, const int32_t& length,
                  const std::uint8_t& register_file, const std::uint8_t& new_file);
// Closes the stream (set to null); a registered file the kernel created is also removed.
bool scratch_close_one(std::FILE*& stream);
void scratch_close_all();
bool scratch_seek(std::FILE*& stream, const int32_t& offset);
bool scratch_read(std::FILE*& stream, void* buffer, const int32_t& count);
bool scratch_write(std::FILE*& stream, const void* buffer, const int32_t& count);

// The name of the newest registered scratch file, or null (tests and diagnostics).
const char* scratch_newest_name();

// Cuts the file down to its first n bytes; 0 on success, -1 on any failure.
int32_t file_keep_prefix(const char* name, int32_t n);
// Removes the file named by the first (at most 256) characters of the text; remove()'s result.
int32_t file_remove(const char* text, const int32_t& length);

}  // namespace lor
