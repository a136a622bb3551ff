// Options listing: "Options Used for this Program Unit", one row per option in alphabetical order of
// the option names, grouped into blocks separated by empty lines. Each unit's section starts a new
// page; a row that does not fit goes to a new page under the heading again. The section only reads
// the command-line option cells, the file-level kernel option values and a few switches.
//
// Row forms, every row from column 9: the yes-form "   name", the no-form "no name", the value form
// "   name=value"; some rows append "=" and a file name, letters or a list of names. A row never
// ends its own line: the next row's move to column 9 or the next group break does.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct name_entry;

constexpr int32_t options_row_column = 9;
constexpr int32_t options_row_count = 62;

// Writes the whole section for the current unit.
void list_options(int32_t& unit);

// Sets the group flag and checks the page; after a new page the heading is written again.
void list_options_row_begin(int32_t& unit);
// "Options Used for this Program Unit", the end of the line and one empty line.
void list_options_heading(int32_t& unit);
// When the group flag is set: ends the line, writes one empty line and clears the flag.
void options_group_break(int32_t& unit);

// The row writers.
void list_file_option(int32_t& unit, bool flag, counted_string name);
void list_bool_cell_option(int32_t& unit, int32_t slot, counted_string name);
void list_kernel_option_or_no(int32_t& unit, int32_t number, counted_string name);
void list_value_row(int32_t& unit, int32_t value, counted_string name);
void list_kernel_option(int32_t& unit, int32_t number, counted_string name);
void list_int_cell_option(int32_t& unit, int32_t slot, counted_string name);
void list_listoptions(int32_t& unit, counted_string name);
void list_cmpoptions(int32_t& unit, counted_string name);
void list_machine(int32_t& unit, counted_string name);
void list_suppress(int32_t& unit, counted_string name);
void list_syntax(int32_t& unit, counted_string name);
// The directives row has no letters in this kernel: nothing is written.
void list_directives(int32_t& unit, counted_string name);

// "=" before the first name when equals is set, "," before every later one; nothing for an empty list.
void list_name_list(int32_t unit, const name_entry* head, bool equals);

// The name of row n (1..62) cut out of the packed option-name text.
counted_string options_row_name(int32_t n);

// Back to the start values (tests start each case clean).
void options_listing_module_reset();

}  // namespace lor
