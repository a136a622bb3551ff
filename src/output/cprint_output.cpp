#include "output/cprint_output.hpp"

#include <cstring>

#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

constexpr int32_t initial_width = 80;
constexpr int32_t min_width = 2;  // a splice piece must keep one character after a taken-back backslash
constexpr int32_t number_field = 16;

// The column markers that head a continuation line written straight to a unit (kinds 0..4).
struct column_marker {
  const char* text;
  int32_t length;
};
constexpr column_marker column_markers[] = {{"", 0}, {"     ", 5}, {"", 0}, {"  ", 2}, {"--  ", 4}};

struct cprint_output_state {
  bool initialised = false;
  bool util_initialised = false;
  int32_t unit_count = 1;
  int32_t units[cprint_unit_slots] = {0, 0};
  int32_t widths[cprint_unit_slots] = {initial_width, initial_width};
  // Kept blank beyond length, so that indentation can be made by raising length alone.
  char line[cprint_line_columns];
  int32_t length = 0;
  int32_t indent_level = 0;
  int32_t output_line_count = 0;
  bool pragma_mode = false;
  bool trace_mode = false;
  const statement_record* trace_statement = nullptr;
  bool operator_spacing = true;
  bool trace_block_numbers = false;
  char digit_table[17] = {};
  cprint_output_state() { std::memset(line, ' ', sizeof line); }
};
cprint_output_state st;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

int32_t width() { return st.widths[0]; }

// A unit that text can be written on: known, open for output, with a stream.
bool unit_usable(int32_t unit) {
  if (unit == 0) return false;
  const unit_record* u = unit_find(unit);
  return u != nullptr && u->stream != nullptr && (u->flags & UNIT_INPUT) == 0;
}

bool is_blank(counted_string s) {
  for (int32_t i = 0; i < s.length(); ++i) {
    if (s.addr[i] != ' ') return false;
  }
  return true;
}

// Columns of indentation for a level; never so deep that a line has no room left.
int32_t indent_columns(int32_t extra) {
  // Level 3 with extra 4 gives 16 columns; level 25 counts as 20, and at width 80 its 80 columns
  // are cut to 79.
  int32_t level = st.indent_level < cprint_indent_cap ? st.indent_level : cprint_indent_cap;
  if (level < 0) level = 0;
  const int32_t columns = level * cprint_indent_step + extra;
  return columns < width() - 1 ? columns : width() - 1;
}

// Columns n+1.. of the line become blank and n is the length.
void truncate_line(int32_t n) {
  n = clamp(n, 0, cprint_line_columns);
  // Dropped characters are blanked because a later rise of length would show them again. An n
  // above length only lengthens the line.
  if (n < st.length) std::memset(st.line + n, ' ', static_cast<std::size_t>(st.length - n));
  st.length = n;
}

// Ends the physical line of every output unit, then writes the trace prefix on unit 1.
void end_physical_lines() {
  for (int32_t i = 0; i < st.unit_count; ++i) {
    if (unit_usable(st.units[i])) unit_tab_to_column(st.units[i], 1);
  }
  cprint_trace_prefix(1);
}

// The decimal form of value into out; returns its length.
int32_t format_decimal(char* out, int32_t value) {
  char digits[number_field];
  int32_t n = 0;
  // Widened first, since the magnitude of INT32_MIN does not fit int32_t. The digits come out last
  // to first and are reversed below.
  int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int32_t k = 0;
  if (value < 0) out[k++] = '-';
  while (n > 0) out[k++] = digits[--n];
  return k;
}

// The value right-aligned in a field of the columns (wider when it needs more).
void write_right_aligned(int32_t unit, int32_t value, int32_t columns) {
  char text[number_field];
  const int32_t n = format_decimal(text, value);
  for (int32_t i = n; i < columns; ++i) unit_write_char(unit, ' ', 1);
  unit_write_string(unit, text, n, 0);
}

void write_blanks(int32_t unit, int32_t columns) {
  for (int32_t i = 0; i < columns; ++i) unit_write_char(unit, ' ', 1);
}

void write_text(int32_t unit, counted_string s) {
  if (s.length() > 0) unit_write_string(unit, s.addr, s.length(), 0);
}

// Unit-directed output: the full line goes to that unit alone and is ended there; the next line
// starts with the column marker of the kind.
void continue_on_unit(const cprint_context& context) {
  cprint_flush_line(context.unit);
  if (unit_usable(context.unit)) LQQPLN(context.unit);
  const int32_t kind = context.marker_kind;
  if (kind < 0 || kind > 4) return;
  const column_marker& m = column_markers[kind];
  // Leaves at least one column free after the marker; with no room the loop in append_to_unit
  // would never advance.
  const int32_t n = m.length < width() - 1 ? m.length : width() - 1;
  std::memcpy(st.line, m.text, static_cast<std::size_t>(n));
  st.length = n;
}

void append_to_unit(counted_string text, const cprint_context& context) {
  const int32_t n = text.length() > 0 ? text.length() : 0;
  int32_t pos = 0;
  for (;;) {
    // With width 80 and 75 columns used, a 10-character text puts 5 here and 5 after the marker.
    // An exact fit returns with the full line still pending.
    const int32_t room = width() - st.length;
    const int32_t k = room < n - pos ? room : n - pos;
    if (k > 0) {
      std::memcpy(st.line + st.length, text.addr + pos, static_cast<std::size_t>(k));
      st.length += k;
      pos += k;
    }
    if (pos >= n) return;
    continue_on_unit(context);
  }
}

}  // namespace

// --- State. ---

int32_t& cprint_indent_level() { return st.indent_level; }
int32_t& cprint_output_line_count() { return st.output_line_count; }
bool& cprint_pragma_mode() { return st.pragma_mode; }
bool& cprint_trace_mode() { return st.trace_mode; }
const statement_record*& cprint_trace_statement() { return st.trace_statement; }
bool& cprint_operator_spacing() { return st.operator_spacing; }
bool& cprint_trace_block_numbers() { return st.trace_block_numbers; }
int32_t cprint_line_length() { return st.length; }
const char* cprint_line() { return st.line; }
const char* cprint_digit_table() { return st.digit_table; }
int32_t cprint_unit_count() { return st.unit_count; }
int32_t cprint_output_unit(int32_t slot) {
  return slot >= 1 && slot <= cprint_unit_slots ? st.units[slot - 1] : 0;
}
int32_t cprint_output_width(int32_t slot) {
  return slot >= 1 && slot <= cprint_unit_slots ? st.widths[slot - 1] : 0;
}

// --- Output-unit stack. ---

void cprint_copy_unit(int32_t unit, int32_t slot) {
  // The slot's width and the unit count stay as they are, so a unit stored in slot 2 gets no stack
  // output while the count is 1.
  if (slot >= 1 && slot <= cprint_unit_slots) st.units[slot - 1] = unit;
}

// Text still in the buffer is discarded, not written, so flush first to keep it.
void cprint_select_output(int32_t unit, int32_t width, bool /*flag*/) {
  st.unit_count = 1;
  st.units[0] = unit;
  st.widths[0] = clamp(width, min_width, cprint_max_width);
  st.trace_statement = nullptr;
  std::memset(st.line, ' ', sizeof st.line);
  st.length = 0;
}

int32_t cprint_push_output(int32_t unit, int32_t width) {
  // With both slots taken the new unit is ignored and 2 is returned. The second width is stored
  // but plays no part in line breaking.
  if (st.unit_count < cprint_unit_slots) {
    st.units[st.unit_count] = unit;
    st.widths[st.unit_count] = clamp(width, min_width, cprint_max_width);
    ++st.unit_count;
  }
  return st.unit_count;
}

void cprint_module_init() {
  st.initialised = true;
  st.unit_count = 1;
  st.indent_level = 0;
  st.output_line_count = 0;
  st.pragma_mode = false;
  st.trace_mode = false;
  st.operator_spacing = true;
  cprint_select_output(unit_output, initial_width, false);
}

bool cprint_module_initialised() { return st.initialised; }
void cprint_module_set_initialised(bool initialised) { st.initialised = initialised; }

// --- Line operations. ---

void cprint_new_line(counted_string label, bool start) {
  if (start) end_physical_lines();
  // Unflushed text is dropped here, so a caller that wants it must flush before.
  truncate_line(0);
  // A label never ends with a blank: a blank-padded field is taken without its padding.
  int32_t n = label.length() > 0 ? label.length() : 0;
  while (n > 0 && label.addr[n - 1] == ' ') --n;
  if (n > 0) {
    if (n + 3 <= width()) {
      std::memcpy(st.line, label.addr, static_cast<std::size_t>(n));
      std::memcpy(st.line + n, ":  ", 3);
      st.length = n + 3;
    } else {
      // A label longer than the line is spliced over lines like any long token.
      cprint_append(cs(label.addr, n));
      cprint_append(cs(":  "));
    }
  }
  const int32_t indent = indent_columns(0);
  // Label 10 gives "10:  ", 5 columns: at level 1 the text starts right after it, at level 2
  // length rises to 8.
  if (st.length < indent) st.length = indent;
}

void cprint_flush_line(int32_t unit) {
  // An empty buffer is neither written nor counted. The text joins the unit's pending physical
  // line, which this call does not end.
  if (st.length > 0) {
    if (unit != 0) {
      if (unit_usable(unit)) unit_write_string(unit, st.line, st.length, 0);
    } else {
      for (int32_t i = 0; i < st.unit_count; ++i) {
        if (unit_usable(st.units[i])) unit_write_string(st.units[i], st.line, st.length, 0);
      }
    }
    // Counts once per line, however many units received it, and even when none was usable.
    ++st.output_line_count;
  }
  std::memset(st.line, ' ', sizeof st.line);
  st.length = 0;
}

void cprint_append(counted_string text, cprint_context context) {
  if (context.unit != 0) {
    append_to_unit(text, context);
    return;
  }
  const int32_t n = text.length() > 0 ? text.length() : 0;
  // A text too long for the rest of the line first moves to a continuation line; only what still
  // does not fit is spliced. At width 80 and level 0, 100 characters give 76 after the 4-column
  // indent, a backslash, then 24 from column 1.
  if (st.length + n > width()) cprint_break_line();
  const int32_t room = width() - st.length;
  const int32_t k = room < n ? room : n;
  int32_t pos = 0;
  if (k >= 1) {
    std::memcpy(st.line + st.length, text.addr, static_cast<std::size_t>(k));
    st.length += k;
    pos = k;
  }
  int32_t piece_start = st.length - pos;
  while (pos < n) {
    // The piece must not end with an odd run of the text's backslashes: the splice backslash
    // then makes the run even, and the text's last backslash would no longer be spliced over.
    int32_t run = 0;
    // Stops at this text's own start, so backslashes appended earlier are not counted.
    for (int32_t i = st.length - 1; i >= piece_start && st.line[i] == '\\'; --i) ++run;
    if (run % 2 == 1) {
      // A piece that ends between the backslash and the n of an escape hands the backslash to the
      // next line, and pos steps back to match.
      --st.length;
      st.line[st.length] = ' ';
      --pos;
    }
    st.line[st.length++] = '\\';
    cprint_flush_line(0);
    end_physical_lines();
    // No indentation here: after a splice, leading blanks would become part of the token.
    const int32_t m = width() < n - pos ? width() : n - pos;
    std::memcpy(st.line, text.addr + pos, static_cast<std::size_t>(m));
    st.length = m;
    piece_start = 0;
    pos += m;
  }
}

void cprint_append_char(char c, cprint_context context) {
  if (st.length >= width()) {
    if (context.unit != 0) {
      continue_on_unit(context);
    } else {
      cprint_break_line();
    }
  }
  st.line[st.length++] = c;
}

void cprint_append_integer(int32_t value, cprint_context context) {
  char text[number_field];
  const int32_t n = format_decimal(text, value);
  cprint_append(cs(text, n), context);
}

void cprint_append_whole_real(int32_t value, cprint_context context, int32_t type_code) {
  // One text, so that a line break never falls inside the constant.
  char text[number_field + 4];
  int32_t n = format_decimal(text, value);
  text[n++] = '.';
  const char* suffix = "";
  if (type_code == type_float) {
    suffix = switch_block.ansi_mode != 0 ? "0F" : "e0";
  } else if (type_code == type_double) {
    suffix = "e0";
  } else if (type_code == type_long_double) {
    suffix = "0L";
  }
  for (const char* p = suffix; *p != '\0'; ++p) text[n++] = *p;
  cprint_append(cs(text, n), context);
}

void cprint_break_line() {
  if (st.pragma_mode) st.line[st.length++] = '\\';
  cprint_continue_line();
}

void cprint_continue_line() {
  // The order matters: the old text must reach the units before their lines end, and the trace
  // prefix must be out before the indented text.
  cprint_flush_line(0);
  end_physical_lines();
  st.length = indent_columns(cprint_indent_step);
}

void cprint_unindent_line(int32_t steps) {
  if (steps < 1) {
    const int64_t grown = int64_t{st.length} - int64_t{steps} * cprint_indent_step;
    st.length = static_cast<int32_t>(grown < width() ? grown : width());
    return;
  }
  const int64_t lowered = int64_t{st.length} - int64_t{steps} * cprint_indent_step;
  const int32_t low = lowered > 0 ? static_cast<int32_t>(lowered) : 0;
  // Searches backwards for text in the columns to be removed and keeps it with one blank after it.
  // For one step, "100:  " padded to 8 columns shrinks only to "100: ", length 5, while all-blank
  // indentation drops to 4.
  for (int32_t column = st.length; column >= low && column >= 1; --column) {
    if (st.line[column - 1] != ' ') {
      truncate_line(column + 1);
      return;
    }
  }
  truncate_line(low);
}

void cprint_set_line_length(int32_t n) {
  n = clamp(n, 0, width());
  if (n < st.length) {
    truncate_line(n);
  } else {
    st.length = n;
  }
}

void cprint_trace_prefix(int32_t unit_index) {
  // Goes directly to the unit, so its 5 + 10 + 10 + 4 columns do not count against the buffer's
  // width.
  if (!st.trace_mode) return;
  if (unit_index < 1 || unit_index > st.unit_count) return;
  const int32_t unit = st.units[unit_index - 1];
  if (!unit_usable(unit)) return;
  const statement_record* stmt = st.trace_statement;
  if (stmt != nullptr) {
    if (stmt->line == 0) {
      write_blanks(unit, 5);
    } else {
      write_right_aligned(unit, stmt->line, 5);
    }
    write_right_aligned(unit, stmt_ptr_to_num(stmt, true), 10);
    if (stmt->block == nullptr) {
      write_blanks(unit, 10);
    } else {
      write_right_aligned(unit, block_ptr_to_num(stmt->block, true), 10);
    }
  } else {
    // Without a statement, 15 blanks stand for the line and statement numbers and a 0 fills the
    // block field, which keeps the 29 columns.
    write_blanks(unit, 15);
    write_right_aligned(unit, 0, 10);
  }
  write_blanks(unit, 4);
}

void cprint_comment_line(counted_string a, counted_string b, counted_string c, int32_t unit_index) {
  if (is_blank(a) || is_blank(b) || is_blank(c)) return;
  if (unit_index < 1 || unit_index > st.unit_count) return;
  const int32_t unit = st.units[unit_index - 1];
  if (!unit_usable(unit)) return;
  // Bypasses the buffer: pending text there stays put and comes out later, no width limit applies,
  // and the line count does not change.
  unit_tab_to_column(unit, 1);
  if (unit_index == 1) cprint_trace_prefix(1);
  write_text(unit, cs("/* "));
  write_text(unit, a);
  write_text(unit, cs(" "));
  write_text(unit, b);
  write_text(unit, cs(" "));
  write_text(unit, c);
  write_text(unit, cs(" */"));
  LQQPLN(unit);
}

void cprint_util_module_init() {
  st.util_initialised = true;
  st.trace_block_numbers = false;
  std::memcpy(st.digit_table, "0123456789ABCDEF", 16);
  st.digit_table[16] = '\0';
}

bool cprint_util_module_initialised() { return st.util_initialised; }
void cprint_util_module_set_initialised(bool initialised) { st.util_initialised = initialised; }

// --- Unit operations. ---

void unit_clear_newline_flag(unit_designator unit) {
  unit_record* u = unit_find(unit.number());
  if (u != nullptr) u->newline_after_line = 0;
}

// Assigns into the existing object, so references from the accessors stay valid and read the start
// values. No unit is selected afterwards.
void cprint_output_module_reset() { st = cprint_output_state{}; }

}  // namespace lor
