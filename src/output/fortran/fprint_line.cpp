/*
 * Collects Fortran text in one 72-column buffer and writes it to as many as four output units,
 * breaking long text into continuation lines. An output is selected first;
 * fprint_line_start_statement then sets the label and the starting column, the append calls go
 * through append_text, and fprint_line_flush writes and blanks the buffer. append_text decides
 * whether a text moves whole to a continuation line or is cut, and with a unit in the context it
 * hands the overflow to append_to_unit. Buffer, column, output table and settings live in the
 * single object st, so one statement must be flushed before the next one starts.
 */
#include "output/fortran/fprint_line.hpp"

#include <algorithm>
#include <cstring>

#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "output/listing_page.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

constexpr int32_t marker_kinds = 5;
constexpr int32_t marker_text_length = 20;
constexpr int32_t margin_columns = 29;

struct marker_row {
  char text[marker_text_length];
  int32_t length;
};

// column counts the columns used so far, so it is also the 0-based index of the next character.
// Units, widths and line counts are indexed from 1, hence the extra element.
struct fprint_line_state {
  bool initialised = false;
  bool output_initialised = false;
  char line[fprint_line_width] = {};
  int32_t column = 0;
  bool just_started = false;
  int32_t unit_count = 0;
  int32_t units[fprint_max_units + 1] = {};
  int32_t widths[fprint_max_units + 1] = {};
  int32_t line_counts[fprint_max_units + 1] = {};
  char digits[16] = {};
  fprint_line_fields fields;
  bool markers_built = false;
  marker_row markers[marker_kinds] = {};
};
fprint_line_state st;

// The buffer must hold blanks, not zero bytes: moving the column forward for a label or an
// indentation leaves the skipped positions as they are, and the flush writes them out.
void blank_line() {
  std::memset(st.line, ' ', sizeof st.line);
  st.column = 0;
}

// The width that breaks lines: the switch's line length, kept within 10..72 so that a continuation
// line always has room and no line grows past 72 columns.
int32_t break_width() { return std::clamp(switch_block.fortran_line_length, 10, fprint_line_width); }

// Text beyond column 72 is dropped here without notice, so callers cut their slices to the room
// left; a zero or negative count copies nothing.
void copy_into_line(const char* text, int32_t n) {
  const int32_t room = fprint_line_width - st.column;
  const int32_t k = std::min(n, room);
  if (k <= 0) return;
  std::memcpy(st.line + st.column, text, static_cast<std::size_t>(k));
  st.column += k;
}

// The initialiser fills the digit table, so a number formatted before it ran would consist of zero
// bytes. Running it here also clears the just-started and put-line flags.
void ensure_digits() {
  if (!st.initialised) fprint_line_init();
}

// Fills the field from its right end. A negative value's magnitude is formed as -(value + 1) + 1
// in unsigned arithmetic, because plain negation of the smallest 64-bit integer would overflow.
// For -120 that is 119 + 1 = 120; the digits land at 17 to 19, the sign at 16, and 20 - 16 = 4
// characters are returned.
std::string integer_text(int64_t value) {
  ensure_digits();
  char field[20];
  int32_t pos = 20;
  const bool negative = value < 0;
  uint64_t v = negative ? static_cast<uint64_t>(-(value + 1)) + 1 : static_cast<uint64_t>(value);
  do {
    field[--pos] = st.digits[v % 10];
    v /= 10;
  } while (v != 0 && pos > 1);
  if (negative) field[--pos] = '-';
  return std::string(field + pos, static_cast<std::size_t>(20 - pos));
}

// The overflow path for a text written to a unit: the line goes to the unit whenever it is full
// and continues there under the column marker of the context's kind.
void append_to_unit(const char* text, int32_t n, fprint_context ctx) {
  // Each slice is flushed as soon as it is copied, the last one too, so the buffer is empty on
  // return. With width 72, column 60 and 30 characters, 12 go out first; after a marker of length
  // 4 the remaining 18 fit into the 68 columns of the next line.
  const int32_t width = break_width();
  int32_t pos = 0;
  int32_t slice = width - st.column;
  if (slice <= 0) {
    fprint_line_flush(ctx.unit);
    slice = width;
  }
  slice = std::min(slice, n);
  for (;;) {
    copy_into_line(text + pos, slice);
    pos += slice;
    fprint_line_flush(ctx.unit);
    if (pos >= n) break;
    if (unit_get_newline_flag(ctx.unit) != 0) LQQPLN(ctx.unit);
    const int32_t marker = column_marker_length(ctx.marker);
    if (marker > 0) copy_into_line(column_marker_text(ctx.marker).addr, marker);
    slice = std::min(std::max(width - st.column, 1), n - pos);
  }
}

// A text that does not fit moves whole to a continuation line where possible, so that names and
// numbers stay in one piece. Directly after a statement start it is cut at the break width
// instead, as moving it would leave a first line without text. With width 72, column 60 and 20
// characters, 80 > 72 starts a continuation line first.
void append_text(const char* text, int32_t n, fprint_context ctx) {
  if (n <= 0) {
    st.just_started = false;
    return;
  }
  const int32_t width = break_width();
  // With continuation style a text moves only when more than half the line is used: at length 72,
  // an overflowing text at column 30 is cut at the break, one at column 40 moves.
  const int32_t full = std::min(switch_block.fortran_line_length, fprint_line_width);
  const bool overflows = st.column + n > width && !st.just_started;
  if (st.column >= width || (overflows && (!st.fields.continuation_style || st.column > full / 2))) {
    if (ctx.unit != 0) {
      append_to_unit(text, n, ctx);
      st.just_started = false;
      return;
    }
    fprint_line_continue(false);
  }
  int32_t pos = 0;
  const int32_t room = width - st.column;
  if (room > 0) {
    const int32_t k = std::min(room, n);
    copy_into_line(text, k);
    pos = k;
  }
  while (pos < n) {
    if (ctx.unit != 0) {
      append_to_unit(text + pos, n - pos, ctx);
      break;
    }
    fprint_line_continue(true);
    // A long continuation text can put the column at or past a narrow break width. Column 6 is
    // below the smallest width, 10, so k stays positive and the loop ends.
    if (st.column >= width) st.column = 6;
    const int32_t k = std::min(width - st.column, n - pos);
    copy_into_line(text + pos, k);
    pos += k;
  }
  st.just_started = false;
}

// Picks the output that gets its text uncut: the first in mode 2, the second in the remaining
// modes. The flush cuts the other outputs at the listing width.
int32_t full_width_index() {
  switch (st.fields.print_mode) {
    case 5: return -1;  // no unit is cut
    case 2: return 1;
    default: return 2;
  }
}

void page_check_first_unit() {
  if (st.unit_count >= 1 && st.fields.prefix_mode && st.fields.prefix_length > 0)
    Checkforfullpage(st.units[1], false, false, cs(""));
}

// The counts raised here are what fprint_line_unit_lines returns. The statement printer compares
// them with source line numbers to decide whether a "#" line is needed, so lines begun without
// counting would upset that test.
void move_units_to_column_one() {
  for (int32_t i = 1; i <= st.unit_count; ++i) {
    unit_tab_to_column(st.units[i], 1);
    ++st.line_counts[i];
  }
}

}  // namespace

fprint_line_fields& fprint_line_settings() { return st.fields; }

void fprint_line_init() {
  st.initialised = true;
  std::memcpy(st.digits, "0123456789ABCDEF", 16);
  st.just_started = false;
  st.fields.put_line = false;
}
bool fprint_line_initialised() { return st.initialised; }
void fprint_line_clear_initialised() { st.initialised = false; }

// The start values are set before the output is selected, because the selection then replaces
// print mode 0 with 5 and derives the prefix mode from it.
void fprint_line_output_init() {
  st.output_initialised = true;
  st.unit_count = 1;
  fprint_line_fields& f = st.fields;
  f.indentation = switch_block.fortran_indenting != 0 ? 1 : 0;
  std::memset(f.prefix, ' ', sizeof f.prefix);
  f.prefix_length = 0;
  f.print_mode = 0;
  f.continuation_style = false;
  f.prefix_mode = false;
  f.sequence_numbering = false;
  f.statement_column = 7;
  f.continuation_column = 9;
  f.operator_spacing = true;
  fprint_line_select_output(unit_output, 5);
}
bool fprint_line_output_initialised() { return st.output_initialised; }
void fprint_line_output_clear_initialised() { st.output_initialised = false; }

// Nothing is flushed here: text still in the buffer is lost, so a pending line has to be written
// before the output is switched.
void fprint_line_select_output(int32_t unit, int32_t mode) {
  st.unit_count = 1;
  st.units[1] = unit;
  st.widths[1] = fprint_line_width;
  st.line_counts[1] = 0;
  fprint_line_fields& f = st.fields;
  f.print_mode = mode;
  f.prefix_mode = mode >= 2 && mode <= 4;
  std::memset(f.prefix, ' ', sizeof f.prefix);
  f.prefix_length = 0;
  blank_line();
  f.illegal_count = 0;
  f.illegal_decls = false;
  f.illegal_exprs = false;
  f.illegal_stmts = false;
}

// A unit beyond the fourth is ignored, which keeps the index inside the tables.
void fprint_line_add_output(int32_t unit) {
  if (st.unit_count >= fprint_max_units) return;
  ++st.unit_count;
  st.units[st.unit_count] = unit;
  st.widths[st.unit_count] = fprint_line_width;
  st.line_counts[st.unit_count] = 0;
}

void fprint_line_store_unit(int32_t& slot, int32_t unit) { slot = unit; }
int32_t fprint_line_unit_count() { return st.unit_count; }
int32_t fprint_line_unit(int32_t index) {
  return index >= 1 && index <= st.unit_count ? st.units[index] : 0;
}
int32_t fprint_line_unit_lines(int32_t index) {
  return index >= 1 && index <= st.unit_count ? st.line_counts[index] : 0;
}
void fprint_line_count_line(int32_t index) {
  if (index >= 1 && index <= st.unit_count) ++st.line_counts[index];
}

int32_t fprint_line_start_statement(counted_string label, bool new_line) {
  fprint_line_fields& f = st.fields;
  f.sequence_number = f.next_sequence_number;
  if (new_line) {
    page_check_first_unit();
    move_units_to_column_one();
    if (st.unit_count >= 1) fprint_line_write_prefix(st.units[1]);
  }
  int32_t n = std::max(label.length(), 0);
  bool blank = true;
  for (int32_t i = 0; i < n; ++i) blank = blank && label.addr[i] == ' ';
  std::memset(st.line, ' ', 6);
  if (blank) {
    st.column = 6;
  } else {
    n = std::min(n, fprint_line_width - 6);
    // The label field is at least five wide. Label "10" lands in columns 4 and 5 and text starts
    // in column 7; a label of seven characters takes columns 1 to 7, with one blank after it.
    const int32_t field = std::max(n, 5);
    std::memset(st.line, ' ', static_cast<std::size_t>(field + 1));
    std::memcpy(st.line + field - n, label.addr, static_cast<std::size_t>(n));
    st.column = field + 1;
  }
  // In prefix mode without indenting the text starts at the column taken from the source:
  // statement_column 10 leaves nine columns used. Otherwise the indentation level decides: level 1
  // gives 6 used columns, and levels above 20 count as 20.
  if (f.prefix_mode && switch_block.fortran_indenting == 0)
    st.column = std::max(st.column, f.statement_column - 1);
  else
    st.column = std::max(st.column, std::min(f.indentation, 20) + 5);
  st.column = std::min(st.column, fprint_line_width - 1);
  st.just_started = true;
  return st.column;
}

void fprint_line_append(counted_string text, fprint_context ctx) { append_text(text.addr, text.length(), ctx); }

void fprint_line_append_char(char c, fprint_context ctx) { append_text(&c, 1, ctx); }

void fprint_line_flush(int32_t unit) {
  if (st.column <= 0) return;
  // The column lies within 0..72, so the remainder changes only 72, to 0, and the next line turns
  // that back into 72.
  int32_t count = st.column % fprint_line_width;
  if (count == 0) count = fprint_line_width;
  if (unit != 0) {
    unit_write_string(unit, st.line, count, 0);
  } else {
    const int32_t full = full_width_index();
    for (int32_t i = 1; i <= st.unit_count; ++i) {
      int32_t k = count;
      if (full != -1 && i != full) {
        // A listing output takes what still fits: with listing width 132 and write column 120 that
        // is 13 characters, and the rest of the buffer is left out on that unit.
        const int32_t room = listing_width() - unit_write_column(st.units[i]) + 1;
        k = std::clamp(room, 0, count);
      }
      unit_write_string(st.units[i], st.line, k, 0);
      if (st.fields.put_line) LQQPLN(st.units[i]);
    }
  }
  blank_line();
}

void fprint_line_continue(bool inside_text) {
  fprint_line_flush(0);
  page_check_first_unit();
  move_units_to_column_one();
  if (st.unit_count >= 1) fprint_line_write_prefix(st.units[1]);
  const fprint_line_fields& f = st.fields;
  blank_line();
  if (!f.continuation_style) {
    // Inside a text six columns are used, so the next character lands in column 7 directly after
    // the mark; blanks added there would become part of a character constant. Between texts the
    // indentation applies: continuation_column 12 gives 11 used columns, and the floor of 8 keeps
    // the text from starting before column 9.
    std::memcpy(st.line, "     X", 6);
    if (inside_text)
      st.column = 6;
    else if (f.prefix_mode && switch_block.fortran_indenting == 0)
      st.column = std::max(8, f.continuation_column - 1);
    else
      st.column = std::max(8, std::min(f.indentation, 20) + 7);
  } else {
    // The limit of 62 leaves room for the blank after the continuation text and for some statement
    // text.
    const int32_t n = std::clamp(f.continuation_length, 0, fprint_line_width - 10);
    std::memcpy(st.line, f.continuation_text, static_cast<std::size_t>(n));
    st.column = n + 1;
  }
  st.column = std::min(st.column, fprint_line_width - 1);
}

// Writes straight to the unit, past the buffer, so pending statement text must be flushed first to
// keep the order. An index without a unit writes nothing.
void fprint_line_comment_line(counted_string a, counted_string b, counted_string c, int32_t index) {
  const int32_t unit = fprint_line_unit(index);
  if (unit == 0) return;
  unit_tab_to_column(unit, 1);
  if (index == 1) fprint_line_write_prefix(unit);
  unit_write_string(unit, "C     ", 6, 0);
  unit_write_string(unit, a.addr, a.length(), 0);
  unit_write_string(unit, " ", 1, 0);
  unit_write_string(unit, b.addr, b.length(), 0);
  unit_write_string(unit, " ", 1, 0);
  unit_write_string(unit, c.addr, c.length(), 0);
  LQQPLN(unit);
  st.just_started = false;
}

void fprint_line_set_column(int32_t column) { st.column = std::clamp(column, 0, fprint_line_width); }
int32_t fprint_line_column() { return st.column; }
std::string fprint_line_current() { return std::string(st.line, static_cast<std::size_t>(st.column)); }

void fprint_line_write_prefix(int32_t unit) {
  if (unit == 0) return;
  const fprint_line_fields& f = st.fields;
  if (!f.prefix_mode) {
    // Two empty strings padded to 25 and 4 columns make up the 29 margin columns.
    unit_write_string(unit, "", 0, 25);
    unit_write_string(unit, "", 0, margin_columns - 25);
  } else if (f.prefix_length > 0) {
    unit_write_string(unit, f.prefix, std::min(f.prefix_length, fprint_prefix_length), 0);
  }
}

void fprint_line_write_sequence(int32_t unit) {
  const fprint_line_fields& f = st.fields;
  if (!f.sequence_numbering || unit == 0) return;
  int32_t column = fprint_line_width + 1;
  // The prefix shifts the text of the first output to the right, and the sequence field with it:
  // after a 50-column prefix it starts in column 123 instead of 73.
  if (unit == fprint_line_unit(1) && f.prefix_mode) column += f.prefix_length;
  unit_tab_to_column(unit, column);
  char field[8] = {'L', '$', '$'};
  // Five digits with leading zeros: 42 gives L$$00042. Values outside 0..99999 are held at the
  // nearer limit.
  int32_t v = std::clamp(f.sequence_number, 0, 99999);
  for (int32_t i = 7; i >= 3; --i) {
    field[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  unit_write_string(unit, field, 8, 0);
}

void fprint_line_append_integer(int32_t value, fprint_context ctx) {
  const std::string text = integer_text(value);
  append_text(text.data(), static_cast<int32_t>(text.size()), ctx);
}

void fprint_line_append_real(int32_t value, int32_t type_code, fprint_context ctx) {
  // Number and suffix are joined before the append so that they move to a continuation line
  // together. The value 1 gives "1." as a single and "1.D0" as a double.
  std::string text = integer_text(value) + ".";
  if (type_code == type_double) text += "D0";
  if (type_code == type_long_double && switch_block.quad_precision != 0) text += "Q0";
  append_text(text.data(), static_cast<int32_t>(text.size()), ctx);
}

// A constant with unprintable characters becomes a concatenation: A, a tab and B inside one pair
// of quotes give 'A'//ACHAR(9)//'B'. The pieces are appended one by one, so a continuation line
// can start between them. A doubled quote is printable and stays doubled within its run.
void fprint_line_append_quoted(counted_string text, fprint_context ctx) {
  const int32_t n = std::max(text.length(), 0);
  bool printable = true;
  for (int32_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(text.addr[i]);
    printable = printable && c >= 32 && c <= 126;
  }
  if (printable) {
    append_text(text.addr, n, ctx);
    return;
  }
  // Cut the constant's characters (inside its quotes) at every unprintable one.
  const int32_t first = n >= 2 ? 1 : 0;
  const int32_t last = n >= 2 ? n - 2 : n - 1;
  bool any = false;
  auto join = [&]() {
    if (any) append_text("//", 2, ctx);
    any = true;
  };
  int32_t i = first;
  while (i <= last) {
    const auto c = static_cast<unsigned char>(text.addr[i]);
    if (c < 32 || c > 126) {
      join();
      const std::string item = "ACHAR(" + integer_text(c) + ")";
      append_text(item.data(), static_cast<int32_t>(item.size()), ctx);
      ++i;
      continue;
    }
    int32_t j = i;
    std::string run = "'";
    while (j <= last) {
      const auto d = static_cast<unsigned char>(text.addr[j]);
      if (d < 32 || d > 126) break;
      run += static_cast<char>(d);
      ++j;
    }
    run += "'";
    join();
    append_text(run.data(), static_cast<int32_t>(run.size()), ctx);
    i = j;
  }
}

counted_string column_marker_text(int32_t kind) {
  static const char blanks[marker_text_length] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                                  ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (!st.markers_built || kind < 0 || kind >= marker_kinds) return cs(blanks, marker_text_length);
  return cs(st.markers[kind].text, marker_text_length);
}

int32_t column_marker_length(int32_t kind) {
  if (!st.markers_built || kind < 0 || kind >= marker_kinds) return 0;
  return st.markers[kind].length;
}

void column_marker_ensure() {
  if (!st.markers_built) column_marker_init();
}

void column_marker_init() {
  st.markers_built = true;
  const struct {
    const char* text;
    int32_t length;
  } rows[marker_kinds] = {{"", 0}, {"     X", 5}, {"", 0}, {"  ", 2}, {"--  ", 4}};
  // Each row is blanked first because column_marker_text hands out all 20 columns, not a
  // terminated string.
  for (int32_t k = 0; k < marker_kinds; ++k) {
    std::memset(st.markers[k].text, ' ', marker_text_length);
    std::memcpy(st.markers[k].text, rows[k].text, std::strlen(rows[k].text));
    st.markers[k].length = rows[k].length;
  }
}

void column_marker_reset() { st.markers_built = false; }

void array_fill_strided(int32_t* words, int32_t n, int32_t stride, int32_t value) {
  if (words == nullptr || stride <= 0) return;
  // The product is formed in 64 bits so that it cannot overflow. With n = 3 and stride = 4, words
  // 0, 4 and 8 are set; n of zero or less sets nothing.
  const int64_t end = int64_t{n} * stride;
  for (int64_t i = 0; i < end; i += stride) words[i] = value;
}

void array_replicate_first_row(int32_t* words, int32_t n, int32_t m) {
  if (words == nullptr || n <= 0 || m <= 1) return;
  // Copying from n words back works because a row is complete before the next one reads it: with n
  // = 2 and m = 3, words 2..5 take words 0..3.
  const int64_t end = int64_t{m} * n;
  for (int64_t i = n; i < end; ++i) words[i] = words[i - n];
}

void fprint_line_module_reset() {
  st = fprint_line_state{};
  // A fresh state holds zero bytes in the line, so it has to be blanked as well.
  blank_line();
}

}  // namespace lor
