/*
 * Holds the option table, the option cells and the current token of the command line, and finds
 * the table row that a typed name means. After opt_module_init, opt_build_table fills the rows;
 * opt_lookup then matches the token name against them, exactly or by a unique prefix, and copies
 * the row into current_option, whose cell number tells where a value is stored. A fatal message
 * sets cmdline_error, and while it is set no further lookup delivers a row. The text helpers
 * ignore case and trailing blanks, and the order they define must agree with the order of the
 * rows.
 */
#include "options/option_table.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "messages/message_writer.hpp"

namespace lor {

option_cells_type option_cells;
option_tokens_type option_tokens;
current_option_type current_option;
std::uint8_t cmdline_error = 0;

namespace {

// Flag cells that start at 1; every other flag cell starts at 0.
constexpr int32_t flags_starting_on[] = {2,   3,   10,  16,  17,  18,  19,  20,  21,  22,  24,  25,  28,
                                         30,  34,  38,  39,  40,  130, 131, 132, 133, 134, 136, 150, 151,
                                         152, 210};

// Rows count from 1, hence the extra slot. A lower_bound or row_count of 0 marks a table not yet
// built, and opt_lookup then does nothing.
struct table_state {
  bool initialised = false;
  option_row rows[option_table_capacity + 1];  // rows[1..row_count]
  int32_t row_count = 0;
  int32_t lower_bound = 0;
  char separator_1 = ',';
  char separator_2 = ',';
};
table_state tbl;

// Keeps stored lengths within 0 to option_text_length, so that a view built from one cannot run
// past its text.
int32_t clamp_length(int32_t n) { return std::clamp(n, int32_t{0}, option_text_length); }

// Unsigned, so that characters above 127 sort after the ASCII ones whether or not plain char is
// signed.
unsigned char lower_byte(char c) { return static_cast<unsigned char>(opt_to_lower_char(c)); }

counted_string trimmed(counted_string s) { return cs(s.addr, opt_trimmed_length(s)); }

void free_list(name_list& list) {
  name_entry* e = list.head;
  while (e != nullptr) {
    name_entry* next = e->next;
    delete e;
    e = next;
  }
  list = name_list{};
}

// Names its lists one by one: a name list added to the cells must be added here too, or its
// entries are not freed when the cells are reset.
void free_all_lists(option_cells_type& c) {
  for (name_list* l : {&c.inline_names, &c.inline_files, &c.inline_libraries, &c.ipa_names, &c.ipa_files,
                       &c.ipa_libraries, &c.noinline_names, &c.noipa_names, &c.inline_and_copy_names,
                       &c.define_names, &c.callconcurrent_names, &c.conditional_include_names, &c.enable_names,
                       &c.disable_names, &c.dirfile_names, &c.hdir_names})
    free_list(*l);
  directive_pair* p = c.directive_pairs;
  while (p != nullptr) {
    directive_pair* next = p->next;
    delete p;
    p = next;
  }
  c.directive_pairs = nullptr;
}

}  // namespace

// Leaves the table empty; opt_build_table has to follow before a lookup can succeed.
void opt_module_init() {
  tbl.initialised = true;
  tbl.row_count = 0;
  tbl.lower_bound = 0;
  current_option.option_found = 0;
  opt_reset_list_separators();
}

bool opt_module_initialised() { return tbl.initialised; }

// Rows are appended in the order given and not sorted here, so option_rows must already be
// ascending for the binary search in opt_lookup. Setting the count to 0 first makes a second build
// replace the rows instead of doubling them.
void opt_build_table() {
  tbl.lower_bound = 1;
  tbl.row_count = 0;
  for (const option_row_data& r : option_rows)
    opt_add_row(cs(r.name), r.option_number, r.cell, r.kind, r.form_flag);
}

void opt_add_row(counted_string name, int32_t option_number, int32_t cell, int32_t kind, std::uint8_t form_flag) {
  if (tbl.row_count >= option_table_capacity) return;  // the build adds 377 rows to a room of 512
  option_row& row = tbl.rows[++tbl.row_count];
  row.name.assign(name);
  row.option_number = option_number;
  row.cell = cell;
  row.kind = kind;
  row.form_flag = form_flag;
}

int32_t opt_table_row_count() { return tbl.row_count; }

// A position past the end gives the last row, and one below 1 gives slot 0, which opt_add_row
// never fills.
const option_row& opt_table_row(int32_t position) {
  return tbl.rows[std::clamp(position, int32_t{0}, tbl.row_count)];
}

void opt_reset_list_separators() {
  tbl.separator_1 = ',';
  tbl.separator_2 = ',';
}

bool opt_is_list_separator(char c) { return c == tbl.separator_1 || c == tbl.separator_2; }

// A failed lookup leaves current_option untouched, so option_found must be 0 beforehand for a
// caller to tell failure from an earlier success.
void opt_lookup() {
  if (tbl.row_count < 1 || tbl.lower_bound < 1) return;
  const counted_string typed = option_tokens.token_name.view();
  int32_t lo = tbl.lower_bound;
  int32_t hi = tbl.row_count;
  int32_t mid = lo;
  bool taken = false;
  while (lo <= hi && !taken) {
    mid = lo + (hi - lo) / 2;
    const int32_t c = opt_compare_ignore_case(typed, tbl.rows[mid].name.view());
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      taken = true;
    }
  }
  // Without an exact match, mid is the last row probed: either the first row above the typed name
  // or the one just below it. Longer names that begin with the typed text sort after it, so a
  // forward scan from here misses none of them.
  int32_t position = mid;
  if (!opt_resolve_prefix(position, tbl.row_count) || cmdline_error != 0) return;
  const option_row& row = tbl.rows[position];
  current_option.name = row.name;
  current_option.option_number = row.option_number;
  current_option.cell = row.cell;
  current_option.form_flag = row.form_flag;
  current_option.kind = row.kind;
  current_option.option_found = 1;
}

// Scans forward from position and relies on the ascending order. An empty typed name is a prefix
// of every row, so it ends as ambiguous once a second option number turns up.
bool opt_resolve_prefix(int32_t& position, int32_t count) {
  const counted_string typed = option_tokens.token_name.view();
  const int32_t typed_length = option_tokens.token_name_length;
  int32_t candidate = 0;
  for (int32_t i = std::max(position, int32_t{1}); i <= std::min(count, tbl.row_count); ++i) {
    const option_row& row = tbl.rows[i];
    const int32_t row_length = row.name.trimmed_length();
    const int32_t c = opt_compare_prefix(std::min(typed_length, row_length), typed, row.name.view());
    // The row still sorts before the typed name, as the starting row may; once a row sorts after
    // it, no later row can match and the scan ends.
    if (c > 0) continue;
    if (c < 0) break;
    if (row_length == typed_length) {  // an exact name always wins
      position = i;
      return true;
    }
    // With ABC typed, a row AB agrees over its two characters but is too short to be meant.
    if (row_length < typed_length) continue;
    // The typed name is a proper prefix of this row's name.
    if (candidate == 0) {
      // The first match stands for the option. Typed AB with rows AB1 and AB2 of the same option
      // number takes AB1; with different numbers it is ambiguous.
      candidate = i;
    } else if (row.option_number != tbl.rows[candidate].option_number) {
      opt_message(200505, opt_token_text(), opt_no_text(), true);  // "Ambiguous switch: "#1"."
      return false;
    }
  }
  if (candidate == 0) return false;
  position = candidate;
  return true;
}

// Strips blanks only, not tabs. A negative length counts as 0, and an all-blank text gives 0.
int32_t opt_trimmed_length(counted_string text) {
  int32_t n = std::max(text.length(), int32_t{0});
  while (n > 0 && text.addr[n - 1] == ' ') --n;
  return n;
}

char opt_to_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool opt_equal_ignore_case(counted_string a, counted_string b) { return opt_compare_ignore_case(a, b) == 0; }

// A name sorts before its own extensions: IPA against IPA_DEPTH gives -1. Folding to lower case
// puts '_' before the letters, as the rows are ordered; folding to upper case would put it after
// them and mislead the binary search.
int32_t opt_compare_ignore_case(counted_string a, counted_string b) {
  const int32_t la = opt_trimmed_length(a);
  const int32_t lb = opt_trimmed_length(b);
  for (int32_t i = 0; i < std::min(la, lb); ++i) {
    const unsigned char ca = lower_byte(a.addr[i]);
    const unsigned char cb = lower_byte(b.addr[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (la == lb) return 0;
  return la < lb ? -1 : 1;
}

// Compares at most n characters; callers may rely on the sign only, since a mismatch returns the
// byte difference. If a text ends before n, the longer one is greater: AB against ABCD gives -1
// for n = 4 but 0 for n = 2.
int32_t opt_compare_prefix(int32_t n, counted_string a, counted_string b) {
  const int32_t la = opt_trimmed_length(a);
  const int32_t lb = opt_trimmed_length(b);
  const int32_t m = std::min({n, la, lb});
  for (int32_t i = 0; i < m; ++i) {
    const int32_t d = int32_t{lower_byte(a.addr[i])} - int32_t{lower_byte(b.addr[i])};
    if (d != 0) return d;
  }
  if (m < n && la != lb) return la > lb ? 1 : -1;
  return 0;
}

void opt_upper_case(char* text, int32_t n) {
  for (int32_t i = 0; i < n; ++i)
    if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
}

// Returns the fatal argument, not whether an error is pending. A non-fatal message leaves an
// earlier cmdline_error set.
bool opt_message(int32_t number, counted_string text1, counted_string text2, bool fatal) {
  msg_report_cmdline(number, trimmed(text1), trimmed(text2), fatal);
  if (fatal) cmdline_error = 1;
  return fatal;
}

bool opt_handler_may_go_on(int32_t not_found_message, const char* kind_word) {
  // Tested before option_found: an ambiguous name has already been reported by opt_resolve_prefix
  // and would otherwise get a not-found message as well.
  if (cmdline_error != 0) return false;
  if (current_option.option_found != 0) return true;
  opt_message(not_found_message, cs(kind_word), opt_no_text(), true);
  return false;
}

// The view points into option_tokens, so the next opt_make_token_text changes what it shows.
counted_string opt_token_text() {
  return cs(option_tokens.token_text.c, clamp_length(option_tokens.token_text_length));
}

// Rebuilds the token as name, or name=value, for messages. An equal sign with an empty value is
// kept, as in NAME=, and text beyond option_text_length is cut off.
void opt_make_token_text() {
  option_tokens_type& t = option_tokens;
  char text[option_text_length];
  int32_t used = 0;
  auto add = [&](const char* s, int32_t n) {
    for (int32_t i = 0; i < n && used < option_text_length; ++i) text[used++] = s[i];
  };
  add(t.token_name.c, clamp_length(t.token_name_length));
  if (t.token_has_equal != 0) {
    add("=", 1);
    add(t.token_value.c, clamp_length(t.token_value_length));
  }
  t.token_text.assign(cs(text, used));
  t.token_text_length = used;
}

// Resets values but not states, which opt_clear_cells does, nor include_limit_text, which
// opt_table_reset does. The old lists are freed first, so pointers to their entries are invalid
// afterwards.
void opt_cell_defaults() {
  option_cells_type& c = option_cells;
  free_all_lists(c);
  std::memset(c.flag, 0, sizeof c.flag);
  for (int32_t cell : flags_starting_on) c.flag[cell] = 1;
  std::copy(std::begin(integer_cell_starts), std::end(integer_cell_starts), c.int_value);
  for (option_text* t : {&c.input_name, &c.compile_name, &c.listing_name, &c.error_name, &c.lpl_name, &c.lif_name,
                         &c.depfile_name, &c.mls_name, &c.original_filename, &c.inline_library_name,
                         &c.ipa_library_name, &c.replace_text, &c.stdio_text, &c.arch_text})
    *t = option_text{};
  c.inline_comment_char = ' ';
  for (include_dir& d : c.include_dirs) d = include_dir{};
  c.include_count = 0;
}

// Touches the states alone. Since the resolution rules go by state, a cleared cell later takes its
// default whatever value it still holds.
void opt_clear_cells() {
  std::fill(std::begin(option_cells.flag_state), std::end(option_cells.flag_state), cell_untouched);
  std::fill(std::begin(option_cells.int_state), std::end(option_cells.int_state), cell_untouched);
}

// Stores value and state together, so resolution can tell a user's value from a start value. List
// options carry cell -1, for which the call does nothing.
void opt_set_flag(int32_t cell, std::uint8_t value, int32_t state) {
  if (cell < 0 || cell >= option_flag_cell_count) return;
  option_cells.flag[cell] = value;
  option_cells.flag_state[cell] = state;
}

void opt_set_int(int32_t cell, int32_t value, int32_t state) {
  if (cell < 0 || cell >= option_int_cell_count) return;
  option_cells.int_value[cell] = value;
  option_cells.int_state[cell] = state;
}

void opt_set_text(option_text& cell, counted_string text) {
  cell.text.assign(text);
  cell.length = clamp_length(text.length());
}

// Uses the stored length, so trailing blanks that were counted on storing remain in the view.
counted_string opt_text_view(const option_text& cell) { return cs(cell.text.c, clamp_length(cell.length)); }

// True for exactly one character 0; a text such as 00 is an ordinary value.
bool opt_text_is_zero(const option_text& cell) { return cell.length == 1 && cell.text.c[0] == '0'; }

// The caller owns the entry until it is appended to a list, which then frees it along with the
// rest.
name_entry* opt_new_name_entry(counted_string name) {
  name_entry* e = new name_entry;
  e->name.assign(name);
  e->length = clamp_length(name.length());
  return e;
}

// Does not unlink: neighbours in a list would keep pointing at the deleted entry, so a caller must
// save the next link and repair or drop the list itself.
void opt_free_name_entry(name_entry*& entry) {
  delete entry;
  entry = nullptr;
}

// Keeps entries in the order they were added. The entry must not be in a list already, because
// clearing its links would cut off whatever follows it there.
void opt_list_append(name_list& list, name_entry* entry) {
  entry->next = nullptr;
  entry->prev = nullptr;
  if (list.head == nullptr) {
    list.head = entry;
    return;
  }
  name_entry* tail = list.head;
  while (tail->next != nullptr) tail = tail->next;
  tail->next = entry;
  entry->prev = tail;
}

void opt_table_reset() {
  opt_cell_defaults();
  opt_clear_cells();
  option_cells.include_limit_text = fixed_string<10>{};
  option_tokens = option_tokens_type{};
  current_option = current_option_type{};
  cmdline_error = 0;
  tbl.initialised = false;
  // The old rows stay in memory but are out of reach until opt_build_table runs again.
  tbl.row_count = 0;
  tbl.lower_bound = 0;
  opt_reset_list_separators();
}

}  // namespace lor
