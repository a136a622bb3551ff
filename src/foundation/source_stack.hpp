// The source-file stack: reads source lines from a main file and up to nine nested include or
// inline files, with 4096-byte block buffering, lines cut to the source line width W of the
// switch block and, with extended source lines on, three kinds of marked long lines (a tab in
// the first 6 characters, "#" in column 1, "!#lif#" at the start) kept up to 257 characters.
#pragma once
#include <cstdint>

namespace lor {

constexpr int32_t source_stack_max_depth = 10;
constexpr int32_t source_stack_block_size = 4096;
constexpr int32_t source_stack_line_buffer_size = 259;  // the smallest line buffer GETPP accepts
constexpr int32_t source_stack_long_line_limit = 257;
constexpr int32_t source_stack_max_name_length = 256;

// Opens a level: not nested, the main file at depth 1 (the alternate slot emptied unless
// keep_alternate); nested, one level deeper. The eleventh level is the include limit: a
// message on standard error and a stop with exit severity 5. Reads standard input when
// from_stdin is set. True on success.
bool source_stack_open_file(int32_t ignored, const std::uint8_t& nested, const std::uint8_t& from_stdin,
                     const char* name, const std::uint8_t& keep_alternate);
// Opens the current level's file by name (at most 256 characters, ended by a blank or "\0",
// a backslash escaping the next character). With keep_alternate at depth 1, level 1's file is
// parked in the alternate slot first.
bool source_stack_open_by_name(const char* name, const std::uint8_t& keep_alternate);
// Reads one line into line (at least source_stack_line_buffer_size characters). An empty line comes
// back as one blank with length 1; length 0 means end of file.
bool GETPP(char* line, int32_t& length);
// Closes the current level and pops it.
void CLOSEPP();
// Exchanges the current level with the parked alternate file; true when there was one.
bool source_stack_swap_alternate();

// For tests: the current depth, and a clean start (every open level closed).
int32_t source_stack_depth();
void source_stack_reset();

}  // namespace lor
