// Options of kind file: file and directory names, lists of routine, file and symbol names,
// accumulated texts, and plain switches without a value. The handler checks the value syntax and
// duplicates, writes the text cells, name lists and flag cells of option_cells and reports through
// opt_message.
#pragma once
#include <cstdint>

#include "options/option_table.hpp"

namespace lor {

// Applies current_option (a row of kind file) with the token fields.
void opt_apply_file_option();

// Appends every name of the comma-separated value at the tail of the list whose head is given;
// empty names are skipped. Returns how many entries it appended (the caller keeps the count).
int32_t opt_append_name_list(counted_string value, name_entry*& head);

}  // namespace lor
