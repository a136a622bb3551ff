// Text I/O on units: output lines built column by column in the unit's line buffer and written
// by put-line (LQQPLN); input read a line at a time into the same buffer and taken apart there.
// Columns are 1-based; under carriage control index 0 of the buffer holds the control character.
#pragma once
#include <cstdint>

#include "foundation/units.hpp"

namespace lor {

// Put-line: writes the buffered line (and a newline unless the unit's newline flag is 0).
void LQQPLN(int32_t unit);
// Writes the line when it holds anything (output units only).
void unit_flush_pending_line(unit_designator unit);
void unit_page_eject(int32_t unit);
void unit_tab_to_column(int32_t unit, int32_t column);
// The column where the next character goes; 0 for unit 0.
int32_t unit_write_column(int32_t unit);
void unit_write_char(int32_t unit, char c, int32_t width);
void unit_write_boolean(int32_t unit, bool value, int32_t width);
void unit_write_integer(int32_t unit, int32_t value, int32_t width);
void unit_write_string(int32_t unit, const char* text, int32_t length, int32_t width);
void unit_write_string_trunc(int32_t unit, const char* text, int32_t length, int32_t width);
// The first length characters of text and a newline, on standard error.
void rt_write_stderr_line(const int32_t& length, const char* text);

void unit_read_line(int32_t unit);
void unit_read_char(int32_t unit, char& c);
// GET INTEGER: a signed decimal integer of at most 19 characters.
void LQQGIN(int32_t unit, int32_t& value);
void unit_read_string(int32_t unit, char* field, int32_t field_length, int32_t width);
void unit_read_to_column(int32_t unit, int32_t column);
bool rt_unit_at_eoln(unit_designator unit);
bool rt_unit_at_eof(unit_designator unit);

}  // namespace lor
