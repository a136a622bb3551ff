// The command-line option table and the option cells.
//
// The table holds every name of every option (upper case, sorted by the lower-cased names); a
// typed name finds its row case-insensitively, exactly or by an unambiguous prefix (ambiguity is
// judged by option number). The option handlers write what the command line gives into
// `option_cells` (flag cells, integer cells, text cells, name lists, each cell with a state), which
// option resolution and the switch setting read afterwards. `opt_message` is the one way the option
// machinery reports: a numbered class-20 message on standard error; a fatal one sets `cmdline_error`.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"
#include "options/cmdline_scanner.hpp"
#include "options/option_rows.hpp"

namespace lor {

constexpr int32_t option_name_length = 30;
constexpr int32_t option_table_capacity = 512;
constexpr int32_t option_text_length = 256;
constexpr int32_t option_include_limit = 30;
constexpr int32_t option_directive_name_length = 25;

// States of a flag or integer cell.
enum : int32_t {
  cell_untouched = 0,
  cell_implicit = 1,   // a family reset, a default chosen after the argument loop, ...
  cell_given = 2,      // given explicitly on the command line
  cell_no_form = 3,    // turned off by a NO-form (or forced on by LISTOPTIONS / CMPOPTIONS)
  cell_bare = 4,       // AUTODOUBLE without letters, ARCLIMIT without a value
};

// Option numbers the handlers and the resolution address by name.
enum option_number_id : int32_t {
  optno_error = 0,
  optno_cmp = 1,
  optno_nocmp = 2,
  optno_input = 3,
  optno_list = 4,
  optno_nolist = 5,
  optno_strip = 15,
  optno_assume = 18,
  optno_noassume = 19,
  optno_directives = 20,
  optno_nodirectives = 21,
  optno_listoptions = 22,
  optno_machine = 23,
  optno_nomachine = 24,
  optno_syntax = 25,
  optno_suppress = 26,
  optno_noinstrument = 34,
  optno_arch = 44,
  optno_noinput = 45,
  optno_arclimit = 47,
  optno_include = 49,
  optno_save = 54,
  optno_scheduling = 61,
  optno_inline = 63,
  optno_inline_from_files = 64,
  optno_inline_from_libraries = 65,
  optno_ipa = 66,
  optno_ipa_from_files = 67,
  optno_ipa_from_libraries = 68,
  optno_inline_create = 71,
  optno_ipa_create = 72,
  optno_inline_manual = 73,
  optno_ipa_manual = 74,
  optno_inlinecomment = 82,
  optno_natural = 91,
  optno_nonatural = 92,
  optno_define = 93,
  optno_convertprecision = 103,
  optno_callconcurrent = 104,
  optno_cmpoptions = 107,
  optno_nocmpoptions = 108,
  optno_aggressive = 109,
  optno_noaggressive = 110,
  optno_nocheck = 112,
  optno_autodouble = 117,
  optno_conditional_include = 120,
  optno_noinline = 121,
  optno_noipa = 122,
  optno_inline_and_remove = 123,
  optno_library_calls = 124,
  optno_replace = 128,
  optno_noreplace = 130,
  optno_dpc = 135,
  optno_dependencegraph = 136,
  optno_depfile = 137,
  optno_multi_language_support = 138,
  optno_nodependencegraph = 141,
  optno_inline_and_copy = 142,
  optno_stdio = 143,
  optno_enable = 144,
  optno_disable = 145,
  optno_dirfile = 146,
  optno_original_filename = 153,
  optno_translate = 154,
  optno_hdir = 157,
  optno_lpl = 158,
  optno_useh = 161,
  optno_namepartitioning = 167,
  optno_nonamepartitioning = 168,
  optno_freeformat = 182,
  optno_nofreeformat = 192,
  optno_noarclimit = 198,
  optno_nostdio = 200,
  optno_nouseh = 203,
};

// Flag cells that the handlers and the argument loop address by name (the others by number).
enum option_flag_cell : int32_t {
  flag_no_compile = 0,
  flag_no_listing = 1,
  flag_input_from_stdin = 42,
  flag_compile_to_stdout = 43,
  flag_arch_given = 49,
  flag_no_input = 50,
  flag_include_given = 57,
  flag_listing_to_stdout = 61,
  flag_listoptions_d = 78,
  flag_inline = 81,
  flag_inline_create = 82,
  flag_ipa = 85,
  flag_ipa_create = 86,
  flag_natural_given = 98,
  flag_convertprecision_c = 108,
  flag_noinline = 118,
  flag_noipa = 119,
  flag_dpc_given = 128,
  flag_dpc_e = 129,
  flag_inline_and_copy = 144,
  flag_stdio = 145,
  flag_natural_p = 149,
  flag_useh = 165,
  flag_freeformat_f90_strict = 193,
  flag_directives_given = 194,
  flag_include_without_dir = 201,
};

// Integer cells addressed by name.
enum option_int_cell : int32_t {
  int_strip = 9,
  int_arclimit = 14,
  int_namepartitioning = 41,
  int_namepartitioning_second = 42,
};

// One row of the table.
struct option_row {
  fixed_string<option_name_length> name;
  int32_t option_number = 0;
  int32_t cell = 0;
  std::uint8_t form_flag = 0;
  int32_t kind = 0;
};

// What a successful lookup publishes for the handlers.
struct current_option_type {
  fixed_string<option_name_length> name;
  int32_t option_number = 0;
  int32_t cell = 0;
  std::uint8_t form_flag = 0;
  int32_t kind = 0;
  std::uint8_t option_found = 0;
};

// The token fields, filled per token by the argument loop.
struct option_tokens_type {
  cmdline_field token_name;  // as typed, without the leading '-'
  int32_t token_name_length = 0;
  cmdline_field token_value;  // what follows the "="
  int32_t token_value_length = 0;
  std::uint8_t token_has_equal = 0;
  cmdline_field token_text;  // name, "=" and value as written: every option message quotes it
  int32_t token_text_length = 0;
};

// A text cell: a blank-padded text and its given length (0: not given).
struct option_text {
  fixed_string<option_text_length> text;
  int32_t length = 0;
};

// An entry of a name list (doubly linked, appended at the tail).
struct name_entry {
  name_entry* next = nullptr;
  name_entry* prev = nullptr;
  int32_t length = 0;
  fixed_string<option_text_length> name;
};

struct name_list {
  name_entry* head = nullptr;
  int32_t count = 0;  // names appended
};

// An entry of the DIRECTIVES family/name pairs (new entries go to the head).
struct directive_pair {
  directive_pair* next = nullptr;
  directive_pair* prev = nullptr;
  int32_t family = 0;  // 0 the family "ibm", 1 any other
  fixed_string<option_directive_name_length> name;  // upper case
  int32_t length = 0;
  std::uint8_t on = 0;
};

struct include_dir {
  fixed_string<option_text_length> name;
  int32_t length = 0;
};

struct option_cells_type {
  std::uint8_t flag[option_flag_cell_count] = {};
  int32_t flag_state[option_flag_cell_count] = {};
  int32_t int_value[option_int_cell_count] = {};
  int32_t int_state[option_int_cell_count] = {};

  // The text "0" with given length 1 in input_name, compile_name, listing_name, replace_text,
  // mls_name or lif_name means none.
  option_text input_name;
  option_text compile_name;
  option_text listing_name;
  option_text error_name;           // ERROR
  option_text lpl_name;             // LPL
  option_text lif_name;             // USEH
  option_text depfile_name;         // DEPFILE
  option_text mls_name;             // MULTI_LANGUAGE_SUPPORT
  option_text original_filename;    // ORIGINAL_FILENAME
  option_text inline_library_name;  // INLINE_CREATE
  option_text ipa_library_name;     // IPA_CREATE
  option_text replace_text;         // REPLACE, accumulated with ','
  option_text stdio_text;           // STDIO, accumulated with ','
  option_text arch_text;            // ARCH and its aliases
  char inline_comment_char = ' ';   // INLINECOMMENT

  include_dir include_dirs[option_include_limit];
  int32_t include_count = 0;

  name_list inline_names;
  name_list inline_files;
  name_list inline_libraries;
  name_list ipa_names;
  name_list ipa_files;
  name_list ipa_libraries;
  name_list noinline_names;
  name_list noipa_names;
  name_list inline_and_copy_names;
  name_list define_names;
  name_list callconcurrent_names;
  name_list conditional_include_names;
  name_list enable_names;
  name_list disable_names;
  name_list dirfile_names;
  name_list hdir_names;

  directive_pair* directive_pairs = nullptr;

  fixed_string<10> include_limit_text;  // "30", quoted by message 200531
};

extern option_cells_type option_cells;
extern option_tokens_type option_tokens;
extern current_option_type current_option;
// The command-line error flag: set by every fatal option message; once set, every handler returns
// at once and the argument loop ends the run with exit status 5.
extern std::uint8_t cmdline_error;

// Start of a file: marks the module initialised; empty table; both list separators ','.
void opt_module_init();
bool opt_module_initialised();
// Builds the table from the option rows (sorted order); once per run.
void opt_build_table();
void opt_add_row(counted_string name, int32_t option_number, int32_t cell, int32_t kind, std::uint8_t form_flag);
int32_t opt_table_row_count();
const option_row& opt_table_row(int32_t position);  // 1-based
// Both separators of names and values of list and integer options become ','.
void opt_reset_list_separators();
// Whether the character separates names and values of list and integer options.
bool opt_is_list_separator(char c);

// Looks `token_name` up: on success fills `current_option` and sets `option_found`; an ambiguous
// prefix sets `cmdline_error` and reports 200505. The caller clears `option_found` first.
void opt_lookup();
// The prefix scan from position to the last row; true when a row was taken (position names it).
bool opt_resolve_prefix(int32_t& position, int32_t count);

// Text helpers of the option machinery (trailing blanks are insignificant everywhere).
int32_t opt_trimmed_length(counted_string text);
char opt_to_lower_char(char c);
bool opt_equal_ignore_case(counted_string a, counted_string b);
int32_t opt_compare_ignore_case(counted_string a, counted_string b);  // -1, 0, 1
int32_t opt_compare_prefix(int32_t n, counted_string a, counted_string b);
void opt_upper_case(char* text, int32_t n);

// The start of every option handler: false (the handler returns) when cmdline_error is set, or when
// the lookup took no row; then the message is reported with the kind's word.
bool opt_handler_may_go_on(int32_t not_found_message, const char* kind_word);

// Reports message number with the two texts (cut to their trimmed length; "---no---": none);
// fatal sets `cmdline_error`. Returns fatal.
bool opt_message(int32_t number, counted_string text1, counted_string text2, bool fatal);
// The parameter text that stands for no parameter.
inline counted_string opt_no_text() { return cs("---no---"); }
// The current token as written, the text of most option messages.
counted_string opt_token_text();
// Builds token_text from token_name and, after an "=", token_value (cut to the field).
void opt_make_token_text();

// Start values of every cell; every list emptied (its entries freed).
void opt_cell_defaults();
// Every flag and integer state to 0.
void opt_clear_cells();

// Cell writes shared by the handlers.
void opt_set_flag(int32_t cell, std::uint8_t value, int32_t state);
inline void opt_mark_flag(int32_t cell) { opt_set_flag(cell, 1, cell_given); }
void opt_set_int(int32_t cell, int32_t value, int32_t state);
void opt_set_text(option_text& cell, counted_string text);
counted_string opt_text_view(const option_text& cell);
// Whether a text cell holds exactly the text "0" (none).
bool opt_text_is_zero(const option_text& cell);

// Name-list entries live until the cells are reset; resolution may unlink and free them.
name_entry* opt_new_name_entry(counted_string name);
void opt_free_name_entry(name_entry*& entry);
void opt_list_append(name_list& list, name_entry* entry);

// Everything back to the state before opt_module_init (tests; a second run in one process).
void opt_table_reset();

}  // namespace lor
