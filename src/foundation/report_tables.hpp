// Reporttables: the statement image (the joined text of a statement of up to C continuation lines
// of R characters, C and R from the switch block) with its per-line and token tables, and the
// mapping of a column of that image back onto a physical line and column when a report is made.
// Nothing fills the tables yet; the mapping applies to the columns callers give.
#pragma once
#include <cstdint>

namespace lor {

// Per physical line 1 .. C + 1 of the image.
struct statement_image_line {
  int32_t line = 0;          // relative to the file's line base
  int32_t first_column = 0;  // first and last image columns of the line
  int32_t last_column = 0;
};

struct statement_image_token {
  int32_t word = 0;
  int32_t start_column = 0;  // the token's column in the image
  int32_t first_char = 0;    // first and last index of its text in the token-text array
  int32_t last_char = 0;
};

constexpr int32_t report_tables_min_tokens = 1360;
constexpr int32_t report_tables_char_arrays = 16;

// (Re)allocates the tables from the continuation-line count and the record length; the previous
// tables are freed first.
void report_tables_alloc();
// The module's initialiser: every table nil, every size and counter 0, pass-through bytes clear.
void passmode_init();

// Maps a column of the statement image onto a physical line and column.
void msg_build_record(int32_t& line, int32_t& column, int32_t& column_offset);
// Reports message number about the current token of the image.
void msg_report_cmdline_token(int32_t number);

// The line base of the current file that mapped lines are relative to (0: the listing adds its
// own base only while it looks lines up).
int32_t msg_line_base();

// The pass-through bytes of the file and of the unit, read and set by kernel control.
std::uint8_t& passthrough_file_byte();
std::uint8_t& passthrough_unit_byte();

// The tables, for the reader that fills them (nil before report_tables_alloc).
bool report_tables_allocated();
int32_t report_tables_image_size();
int32_t report_tables_token_table_size();
statement_image_line* report_tables_line(int32_t physical_line);  // 1 .. C + 1, else nil
statement_image_token* report_tables_token(int32_t index);         // 1 .. token table size, else nil
char* report_tables_image();       // image columns 1 .. size at [0 .. size - 1]
char* report_tables_token_text();  // likewise
void report_tables_set_token(int32_t index, int32_t count);

}  // namespace lor
