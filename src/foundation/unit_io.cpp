/*
 * Builds output lines and takes input lines apart in the one line buffer that each unit record
 * holds. Output operations place characters at the record's position and hand the line to LQQPLN,
 * which writes it, counts it and starts an empty one. Input operations load a line through
 * unit_read_line on first use, then move the position through it and raise UNIT_EOLN when it is
 * used up; the next line comes only when the caller asks for it with unit_read_line. Both
 * directions share buffer and position, so UNIT_INPUT keeps unit_flush_pending_line from writing
 * an input line out.
 */
#include "foundation/unit_io.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"

namespace lor {

namespace {

constexpr int32_t full_line = unit_line_columns;
constexpr int32_t gin_max_digits = 19;
constexpr int32_t status_stream_error = 4;

bool has_carriage(const unit_record& u) { return (u.flags & UNIT_CARRIAGE) != 0; }
bool is_full(const unit_record& u) { return u.position >= full_line; }

void set_flag(unit_record& u, std::uint32_t flag, bool on) {
  if (on) {
    u.flags |= flag;
  } else {
    u.flags &= ~flag;
  }
}

// A unit the text operations may use; an output unit must have a stream to write on.
unit_record& output_unit(int32_t unit) {
  unit_record& u = unit_entry(unit);
  if (u.stream == nullptr) rt_report_unopened_file();
  return u;
}

// Stores one character; a full buffer is written out before it.
void put_after_full(int32_t unit, char c) {
  unit_record& u = unit_entry(unit);
  // Writing only when another character arrives leaves a line of exactly 8192 characters pending,
  // so a put-line that follows ends that line and adds no empty one.
  if (is_full(u)) LQQPLN(unit);
  u.line[u.position] = c;
  ++u.position;
}

// Stores one character and writes the buffer out as soon as it is full.
void put_flushing(int32_t unit, char c) {
  put_after_full(unit, c);
  if (is_full(unit_entry(unit))) LQQPLN(unit);
}

// An empty output line: the control character blank, the position after it or at index 0.
void start_next_line(unit_record& u) {
  u.line[0] = ' ';
  u.position = has_carriage(u) ? 1 : 0;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void ensure_line_loaded(int32_t unit) {
  // At the end of the file UNIT_LINE_LOADED may still be clear; the repeated call is harmless
  // because unit_read_line returns at once on UNIT_EOF.
  if ((unit_entry(unit).flags & UNIT_LINE_LOADED) == 0) unit_read_line(unit);
}

}  // namespace

void LQQPLN(int32_t unit) {
  unit_record& u = output_unit(unit);
  if (u.position < 1) {
    u.line[0] = '\0';
  } else {
    // Index 0 is never trimmed, so a control character survives on a blank line: with trimming on,
    // '1' and four blanks (position 5) end at last = 0 and "1" is written.
    int32_t last = u.position - 1;
    const bool trim = switch_block.trim_trailing_blanks != 0;
    while (last >= 1 && (u.line[last] == '\0' || (trim && u.line[last] == ' '))) --last;
    u.line[last + 1] = '\0';
  }
  // A failed write drops the line, so that closing the unit at the stop does not write it again.
  if (std::fputs(u.line, u.stream) == EOF) {
    std::perror(u.logical_name);
    start_next_line(u);
    rt_report_io_error("PLNN", "LQQPLN", "FPUTS");
  }
  if (u.newline_after_line == 1 && std::fputc('\n', u.stream) == EOF) {
    std::perror(u.logical_name);
    start_next_line(u);
    rt_report_io_error("PLNN", "LQQPLN", "FPUTC");
  }
  if (std::ferror(u.stream) != 0) {
    std::perror(u.logical_name);
    rt_end_at_once(status_stream_error);
  }
  // Unsigned arithmetic makes the count wrap instead of overflowing; unit_close_record reads it to
  // tell whether the file received anything.
  u.lines_on_page = static_cast<int32_t>(static_cast<std::uint32_t>(u.lines_on_page) + 1u);
  start_next_line(u);
}

void unit_flush_pending_line(unit_designator unit) {
  const int32_t number = unit.number();
  const unit_record* u = unit_find(number);
  if (number == 0 || u == nullptr || (u->flags & UNIT_INPUT) != 0 || u->stream == nullptr) return;
  // Under carriage control position 1 is an empty line, but a control character other than blank,
  // such as the '1' left by unit_page_eject, must still be written.
  const bool pending = has_carriage(*u) ? (u->position >= 2 || (u->position == 1 && u->line[0] != ' '))
                                        : u->position > 0;
  if (pending) LQQPLN(number);
}

void unit_page_eject(int32_t unit) {
  unit_record& u = output_unit(unit);
  if (has_carriage(u)) {
    // A '1' already waiting is a page begun and left empty; writing it first makes two ejects in a
    // row give two pages.
    if (u.position >= 2 || u.line[0] == '1') LQQPLN(unit);
    u.line[0] = '1';
  } else {
    if (u.position > 0) LQQPLN(unit);
    std::fputs("\f\n", u.stream);
    u.position = 0;
  }
  // Reset after LQQPLN, which has just counted the last line of the old page.
  u.lines_on_page = 0;
  u.page_count = static_cast<int32_t>(static_cast<std::uint32_t>(u.page_count) + 1u);
}

void unit_tab_to_column(int32_t unit, int32_t column) {
  unit_record& u = unit_entry(unit);
  // Column 10 is index 10 under carriage control and index 9 without; 64 bits keep the subtraction
  // from overflowing at the lowest column.
  int64_t target = has_carriage(u) ? int64_t{column} : int64_t{column} - 1;
  if (target < 0) target = 0;
  if (target > full_line) target = full_line;
  const int32_t index = static_cast<int32_t>(target);
  // A target to the left cannot be reached in this line, so it is written and the blanks start on
  // the next one.
  if (u.position > index) LQQPLN(unit);
  if (u.position < index) {
    for (int32_t i = u.position; i <= index; ++i) u.line[i] = ' ';
  }
  u.position = index;
}

int32_t unit_write_column(int32_t unit) {
  if (unit == 0) return 0;
  const unit_record& u = unit_entry(unit);
  return has_carriage(u) ? u.position : u.position + 1;
}

void unit_write_char(int32_t unit, char c, int32_t width) {
  // The character stands left in its field; a width of 1 or less writes it alone.
  put_flushing(unit, c);
  for (int32_t i = 1; i < width; ++i) put_flushing(unit, ' ');
}

void unit_write_boolean(int32_t unit, bool value, int32_t width) {
  for (int32_t i = 1; i < width; ++i) put_after_full(unit, ' ');
  put_after_full(unit, value ? 'T' : 'F');
}

void unit_write_integer(int32_t unit, int32_t value, int32_t width) {
  // The "%*d" field: right-aligned in a positive width, left-aligned in a negative one, never cut.
  char digits[16];
  // The longest text, -2147483648, needs 11 characters and a NUL. Value 42 gets three blanks
  // before it at width 5 and three after it at width -5.
  const int length = std::snprintf(digits, sizeof digits, "%d", value);
  const int64_t field = width < 0 ? -int64_t{width} : int64_t{width};
  const int64_t padding = field > length ? field - length : 0;
  if (width > 0) {
    for (int64_t i = 0; i < padding; ++i) put_after_full(unit, ' ');
  }
  for (int i = 0; i < length; ++i) put_after_full(unit, digits[i]);
  if (width < 0) {
    for (int64_t i = 0; i < padding; ++i) put_after_full(unit, ' ');
  }
}

void unit_write_string(int32_t unit, const char* text, int32_t length, int32_t width) {
  // Width 0 takes the text as long as it is. A text of length 3 gets two blanks at width 5 and is
  // cut to two characters at width 2; a negative width writes nothing.
  const int32_t n = width == 0 ? length : (width < length ? width : length);
  for (int32_t i = 0; i < n; ++i) put_flushing(unit, text[i]);
  if (width > length) {
    const int64_t blanks = int64_t{width} - (length > 0 ? length : 0);
    for (int64_t i = 0; i < blanks; ++i) put_flushing(unit, ' ');
  }
}

void unit_write_string_trunc(int32_t unit, const char* text, int32_t length, int32_t width) {
  unit_write_string(unit, text, length, width);
}

void rt_write_stderr_line(const int32_t& length, const char* text) {
  for (int32_t i = 0; i < length; ++i) std::fputc(text[i], stderr);
  std::fputc('\n', stderr);
}

void unit_read_line(int32_t unit) {
  unit_record& u = unit_entry(unit);
  if ((u.flags & UNIT_EOF) != 0) return;
  // Keep at most 8192 characters of the line; the rest of a longer line is read and dropped.
  int32_t kept = 0;
  // Tells an empty line from the end of the file: a last line without a newline still counts, and
  // only a read that gets no character sets UNIT_EOF.
  bool any = false;
  if (u.stream != nullptr) {
    int ch = 0;
    while ((ch = std::getc(u.stream)) != EOF) {
      any = true;
      if (ch == '\n') break;
      if (kept < full_line) u.line[kept++] = static_cast<char>(ch);
    }
  }
  if (!any) {
    u.flags |= UNIT_EOF | UNIT_EOLN;
    u.line[0] = ' ';
    u.line[1] = '\0';
    u.line_length = 0;
    u.position = 0;
    return;
  }
  u.line[kept] = '\n';
  u.line[kept + 1] = '\0';
  int32_t i = kept;
  // The blank left at index line_length is relied on by unit_read_string. "AB", two blanks and a
  // newline give length 2; a blank line gives 0 and so starts with UNIT_EOLN set.
  while (i >= 0 && (u.line[i] == ' ' || u.line[i] == '\n' || u.line[i] == '\r')) {
    u.line[i] = ' ';
    --i;
  }
  u.line_length = i + 1;
  u.position = 0;
  u.flags |= UNIT_LINE_LOADED;
  set_flag(u, UNIT_EOLN, u.line_length == 0);
}

void unit_read_char(int32_t unit, char& c) {
  ensure_line_loaded(unit);
  unit_record& u = unit_entry(unit);
  if ((u.flags & UNIT_EOLN) != 0) {
    c = ' ';
    return;
  }
  c = u.line[u.position];
  ++u.position;
  // The flag rises with the last character, not one read later; further reads then give blanks and
  // leave the position alone.
  if (u.position >= u.line_length) u.flags |= UNIT_EOLN;
}

void LQQGIN(int32_t unit, int32_t& value) {
  ensure_line_loaded(unit);
  unit_record& u = unit_entry(unit);
  if ((u.flags & UNIT_EOF) != 0) rt_report_eof_on_read();
  char c = ' ';
  do {
    // Tested before each read, because unit_read_char supplies blanks without end once the line is
    // used up and the loop would not finish.
    if ((u.flags & UNIT_EOLN) != 0) rt_report_eol_in_get_integer();
    unit_read_char(unit, c);
  } while (is_space(c));
  if (!is_digit(c) && c != '-' && c != '+') rt_report_bad_char_in_get_integer(unit);

  // The number text: the first character, then digits, at most 19 characters. A character that
  // ends the number is given back for the next read.
  char text[gin_max_digits + 1];
  int32_t length = 0;
  text[length++] = c;
  while ((u.flags & UNIT_EOLN) == 0) {
    char d = ' ';
    unit_read_char(unit, d);
    if (!is_digit(d) || length == gin_max_digits) {
      // Reading d may have raised UNIT_EOLN, so giving it back clears the flag as well. For "12,"
      // the position goes from 3 back to 2 and the value is 12.
      --u.position;
      u.flags &= ~static_cast<std::uint32_t>(UNIT_EOLN);
      break;
    }
    text[length++] = d;
  }
  text[length] = '\0';

  // Converted as "%d" would, with values beyond 32 bits held at the nearest bound; a sign alone
  // converts nothing and leaves the value unchanged.
  const bool negative = text[0] == '-';
  const int32_t first_digit = is_digit(text[0]) ? 0 : 1;
  if (first_digit >= length) return;
  int64_t magnitude = 0;
  for (int32_t i = first_digit; i < length; ++i) {
    // Growth stops once the magnitude passes 2^40, which is beyond the 32-bit bounds yet cannot
    // overflow 64 bits; 99999999999 ends as 2147483647.
    if (magnitude <= INT64_C(1) << 40) magnitude = magnitude * 10 + (text[i] - '0');
  }
  const int64_t signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT32_MAX) {
    value = INT32_MAX;
  } else if (signed_value < INT32_MIN) {
    value = INT32_MIN;
  } else {
    value = static_cast<int32_t>(signed_value);
  }
}

void unit_read_string(int32_t unit, char* field, int32_t field_length, int32_t width) {
  ensure_line_loaded(unit);
  unit_record& u = unit_entry(unit);
  const int32_t wanted = width == 0 ? field_length : width;
  // The + 1 takes in the blank after the text. From "ABC" at position 0, a field of 8 with width 0
  // takes four characters and moves to position 4; a second call finds n = 0 and returns blanks.
  int32_t n = u.line_length - u.position + 1;
  if (wanted < n) n = wanted;
  if (field_length < n) n = field_length;
  if (n < 0) n = 0;
  for (int32_t i = 0; i < n; ++i) field[i] = u.line[u.position + i];
  for (int32_t i = n; i < field_length; ++i) field[i] = ' ';
  u.position += n;
  if (u.position >= u.line_length) u.flags |= UNIT_EOLN;
}

void unit_read_to_column(int32_t unit, int32_t column) {
  ensure_line_loaded(unit);
  unit_record& u = unit_entry(unit);
  const int64_t k = int64_t{column} - 1;
  if (u.line_length < k) u.flags |= UNIT_EOLN;
  // Moves forward only. Column 5 is index 4 in a line of 10 characters; a line of 3 is at its end,
  // and position 4 leaves unit_read_string nothing to take.
  if (u.position < k) u.position = u.line_length > k ? static_cast<int32_t>(k) : u.line_length + 1;
}

bool rt_unit_at_eoln(unit_designator unit) {
  const unit_record* u = unit_find(unit.number());
  return u == nullptr || (u->flags & UNIT_OPEN) == 0 || (u->flags & UNIT_EOLN) != 0;
}

bool rt_unit_at_eof(unit_designator unit) {
  const unit_record* u = unit_find(unit.number());
  // The flag rises only when a read finds nothing, so after the last line this stays false until
  // unit_read_line is called again. A unit that is not open counts as ended.
  return u == nullptr || (u->flags & UNIT_OPEN) == 0 || (u->flags & UNIT_EOF) != 0;
}

}  // namespace lor
