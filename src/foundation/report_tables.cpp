// Reporttables: statement-image tables and the column mapping of reports.
#include "foundation/report_tables.hpp"

#include <algorithm>
#include <cstring>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"

namespace lor {
namespace {

// Largest image a table set may have: 16 character arrays of it must fit one heap block.
constexpr int64_t max_image_size = 1 << 24;

// Everything the reports need to turn a place in the statement image into a listing line and
// column. report_tables_alloc sizes the arrays from switch_block, report_tables_set_token selects
// the current token, and msg_build_record and msg_report_cmdline_token read the result. Lines,
// tokens and image columns are numbered from 1, so each lookup subtracts 1. The pointers may be
// followed only while allocated is true.
struct reporttables_state {
  bool allocated = false;
  int32_t image_size = 0;
  int32_t token_table_size = 0;
  int32_t line_count = 0;  // C + 1
  int32_t token_index = 0;
  int32_t token_count = 0;
  std::uint8_t file_passthrough = 0;
  std::uint8_t unit_passthrough = 0;
  int32_t column_limit = 0;  // the three words only the initialiser sets
  int32_t spare_word1 = 0;
  int32_t spare_word2 = 0;
  statement_image_line* lines = nullptr;    // [0] is physical line 1
  statement_image_token* tokens = nullptr;  // [0] is token 1
  char* chars[report_tables_char_arrays] = {};  // [0] image, [1] second image, [2] token text, ...
  int32_t* positions = nullptr;                 // 0 .. image size
};
reporttables_state state;

template <class T> void allocate(T*& var, int64_t count) {
  heap_allocate_permanent(var, static_cast<std::uint32_t>(count * static_cast<int64_t>(sizeof(T))));
  std::memset(static_cast<void*>(var), 0, static_cast<std::size_t>(count) * sizeof(T));
}

void free_tables() {
  heap_free_permanent(state.lines);
  heap_free_permanent(state.tokens);
  for (char*& c : state.chars) heap_free_permanent(c);
  heap_free_permanent(state.positions);
  state.allocated = false;
}

}  // namespace

void report_tables_alloc() {
  if (state.allocated) free_tables();
  const int64_t c = std::max(switch_block.continuation_lines, int32_t{0});
  const int64_t r = std::max(switch_block.record_length, int32_t{0});
  // Computed in 64 bits so that large switch values reach the size test below without overflowing.
  // With 19 continuation lines of 72 characters the image is 20 * 72 = 1440.
  const int64_t image = (c + 1) * r;
  if (image > max_image_size) {
    msg_report_p1(msg_internal_error, cs("report_tables_alloc: image too large"));
    return;
  }
  state.image_size = static_cast<int32_t>(image);
  state.line_count = static_cast<int32_t>(c + 1);
  // For an image of 1440 and 19 continuation lines this is 1421 tokens, unless the minimum is
  // larger.
  state.token_table_size = static_cast<int32_t>(std::max<int64_t>(report_tables_min_tokens, image - c));
  allocate(state.lines, state.line_count);
  allocate(state.tokens, state.token_table_size);
  // A record length of 0 gives an empty image; each character array still gets one byte.
  for (char*& ch : state.chars) allocate(ch, std::max<int64_t>(image, 1));
  allocate(state.positions, image + 1);
  // Set last, once every array exists, because the lookups rely on this flag before following a
  // pointer.
  state.allocated = true;
}

// Clears the pointers without freeing the tables, so it belongs before report_tables_alloc. It
// also zeroes both passthrough bytes and the token position.
void passmode_init() { state = reporttables_state{}; }

int32_t msg_line_base() { return 0; }

void msg_build_record(int32_t& line, int32_t& column, int32_t& column_offset) {
  column_offset = 0;
  if (!state.allocated) return;  // no image, nothing to map onto
  const statement_image_token* tokens = state.tokens;
  const auto token_at = [&](int32_t i) -> const statement_image_token* {
    return i >= 1 && i <= state.token_table_size ? &tokens[i - 1] : nullptr;
  };
  if (state.token_index > 0) {
    // column_limit stays 0 after the initialiser, so with a current token a positive column is
    // discarded here and the token tables decide the position.
    column = std::min(column, state.column_limit);
    const statement_image_token* last = token_at(state.token_count);
    // At or past the last token the report goes just before that token's start, then moves left
    // over blanks: a start of 20 gives column 19, or 17 if columns 18 and 19 are blank.
    if (state.token_index >= state.token_count && last != nullptr &&
        (last->start_column <= column || column <= 0)) {
      column = last->start_column - 1;
      while (column >= 2 && column <= state.image_size && state.chars[0][column - 1] == ' ') --column;
    }
    const statement_image_token* current = token_at(state.token_index);
    // Before the last token, the report points at the start of the current one.
    if (column <= 0 && state.token_index < state.token_count && current != nullptr) column = current->start_column;
  }
  // No usable position: line keeps the caller's value.
  if (column <= 0) return;

  const int32_t f = switch_block.statement_width;
  const int32_t w = switch_block.line_width;
  // Both widths less 6 are used as divisors below, so they must be positive.
  if (f <= 6 || w <= 6) return;  // no line layout to map onto
  const int32_t base = msg_line_base();
  if (column > f) {
    if (column > state.image_size) return;  // beyond the image: no line holds it
    // An estimate for when no line entry reaches the column: with f = 72, column 100 gives 93 / 66
    // + 1 = 2. The loop replaces it with the first line whose last_column is far enough.
    int32_t k = (column - 7) / (f - 6) + 1;
    for (int32_t i = 1; i <= state.line_count; ++i)
      if (state.lines[i - 1].last_column >= column) {
        k = i;
        break;
      }
    // The estimate can exceed the table, and k indexes it next.
    k = std::clamp(k, int32_t{1}, state.line_count);
    const statement_image_line& entry = state.lines[k - 1];
    // Distance from the line's first image column, which maps to column 7. With w = 72 and
    // first_column 73, column 100 gives into 27, q 0 and column 34 on the entry's own line.
    const int32_t into = column - entry.first_column;
    const int32_t q = into / (w - 6);
    line = entry.line + base + q;
    if (into <= w)
      column += 7 - entry.first_column;
    else
      column += 7 - entry.first_column - (w - 14) * (q - 1);
    return;
  }
  line = state.lines[0].line + base;
  if (column > w) {
    column -= w;
    line += 1;
    if (column > w) {
      // Later lines hold w - 6 characters each, starting at column 7. With w = 72, image column
      // 200 arrives here as 128: q is 1, so the report lands two lines below the first, at column
      // 62 + 6 = 68.
      const int32_t q = column / (w - 6);
      line += q;
      column -= (w - 6) * q;
      column += 6;
    }
  }
}

void msg_report_cmdline_token(int32_t number) {
  const int32_t index = state.token_index;
  const statement_image_token* t =
      state.allocated && index >= 1 && index <= state.token_table_size ? &state.tokens[index - 1] : nullptr;
  // first_char and last_char are inclusive positions in the token text: 5 and 8 give 4 characters
  // from offset 4. An empty or outside range falls through to the reports without text.
  if (t != nullptr && t->first_char <= t->last_char && t->first_char >= 1 && t->last_char <= state.image_size) {
    const int32_t n = std::min(t->last_char - t->first_char + 1, msg_param_length);
    report_to_user(number, nullptr, -1, -1, cs(state.chars[2] + t->first_char - 1, n), msg_no_param(), 0);
  } else if (t != nullptr && index < state.token_count) {
    report_to_user(number, nullptr, -1, -1, msg_no_param(), msg_no_param(), 0);
  } else {
    report_to_user(number, nullptr, -1, -1, cs(" "), msg_no_param(), 0);
  }
}

std::uint8_t& passthrough_file_byte() { return state.file_passthrough; }
std::uint8_t& passthrough_unit_byte() { return state.unit_passthrough; }

bool report_tables_allocated() { return state.allocated; }
int32_t report_tables_image_size() { return state.image_size; }
int32_t report_tables_token_table_size() { return state.token_table_size; }
statement_image_line* report_tables_line(int32_t physical_line) {
  return state.allocated && physical_line >= 1 && physical_line <= state.line_count ? &state.lines[physical_line - 1]
                                                                                      : nullptr;
}
statement_image_token* report_tables_token(int32_t index) {
  return state.allocated && index >= 1 && index <= state.token_table_size ? &state.tokens[index - 1] : nullptr;
}
// Null before the first allocation; a later report_tables_alloc frees the array, so fetch the
// pointer again after it.
char* report_tables_image() { return state.chars[0]; }
char* report_tables_token_text() { return state.chars[2]; }
// The values are stored unchecked, and the readers test them against the table size. Index 0 means
// no current token, which makes msg_build_record keep the caller's column as its starting point.
void report_tables_set_token(int32_t index, int32_t count) {
  state.token_index = index;
  state.token_count = count;
}

}  // namespace lor
