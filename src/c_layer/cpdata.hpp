// Cpdata: the C layer's source line map, which turns a physical line of the preprocessed input
// back into the source file name and line that the line directives in force give for it.
//
// The C scanner appends one entry per line marker it reads; entries come in the order of the input,
// so their first lines rise. Until the map holds an entry a line is given back unchanged with a
// name of two blanks (length 2).
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t srcline_name_field_length = 512;

// Appends an entry: from physical line first_line on, source line = physical line + offset, in the
// file of that name (copied; at most 511 characters are kept).
void srcline_add(int32_t first_line, int32_t offset, counted_string name);

// The source line and file name of a physical line: the entry in force is the last one whose first
// line is not after the line (the first entry for a line before every entry). The name is copied
// into the caller's field of name_size characters, cut or blank-padded; name_length receives the
// name's own length.
void srcline_lookup(int32_t line, int32_t& source_line, char* name, int32_t name_size, int32_t& name_length);

// Empties the map.
void srcline_clear();
// The number of entries.
int32_t srcline_count();

}  // namespace lor
