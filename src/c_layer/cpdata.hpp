// Cpdata: the C layer's source line map, which turns a physical line of the preprocessed input
// back into the source file name and line that the line directives in force give for it.
//
// Only the lookup exists so far, and the map is always empty: a line is given back unchanged with
// a name of two blanks (length 2). The C scanner's line directives fill the map once they are read.
#pragma once
#include <cstdint>

namespace lor {

constexpr int32_t srcline_name_field_length = 512;

// The source line and file name of a physical line. The name is copied into the caller's field of
// name_size characters, cut or blank-padded; name_length receives the name's own length.
void srcline_lookup(int32_t line, int32_t& source_line, char* name, int32_t name_size, int32_t& name_length);

}  // namespace lor
