/*
 * Turns the joined command line into option cells in one forward pass, then settles the names that
 * depend on the whole line. The scanner owns the line and its cursor. Each option token travels
 * through the shared option_tokens and current_option: lookup fills in the kind, and the kind
 * picks the handler. Errors are passed back through cmdline_error, so it is tested after lookup,
 * after each handler and after the names are settled. The input name has to be checked before any
 * default name is made, because that check stores the stem the defaults are built from.
 */
#include "options/cmdline_processing.hpp"

#include <initializer_list>

#include "foundation/rt_defaults.hpp"
#include "foundation/rt_errors.hpp"
#include "options/cmdline_scanner.hpp"
#include "options/file_options.hpp"
#include "options/integer_options.hpp"
#include "options/list_options.hpp"
#include "options/option_table.hpp"

namespace lor {
namespace {

// Callers rely on this not returning: the cases in check_input_name have no break and would run on
// into the next message.
[[noreturn]] void stop_with_command_line_error() {
  rt_raise_exit_severity(severity_command_line);
  rt_terminate();
}

// A text cell that stands for "given without a name": blank with given length 1.
bool given_without_name(const option_text& cell) { return cell.length == 1 && cell.text.c[0] == ' '; }

void apply_option() {
  switch (current_option.kind) {
    case opt_kind_file: opt_apply_file_option(); return;
    case opt_kind_list: opt_apply_keyword_option(); return;
    case opt_kind_integer: opt_apply_integer_option(); return;
    case opt_kind_boolean: opt_apply_onoff_option(); return;
    default: return;
  }
}

// Input from standard input: the listing and the compile output go to standard output when asked
// for without a name, and nowhere when not asked for at all.
void settle_output(option_text& name, int32_t to_stdout_cell, int32_t off_cell) {
  // Three cases: a lone blank selects standard output, an empty name switches the output off, and
  // a real name leaves name and flags as they are.
  if (given_without_name(name)) {
    name.length = 0;
    opt_set_flag(to_stdout_cell, 1, cell_implicit);
    opt_set_flag(off_cell, 0, cell_given);
  } else if (name.length == 0) {
    opt_set_flag(off_cell, 1, cell_implicit);
  }
}

void settle_standard_input() {
  option_cells_type& c = option_cells;
  // Drops any file name given as well, so the duplicate test in settle_names cannot match.
  c.input_name = option_text{};
  settle_output(c.listing_name, flag_listing_to_stdout, flag_no_listing);
  settle_output(c.compile_name, flag_compile_to_stdout, flag_no_compile);
}

void check_input_name() {
  option_cells_type& c = option_cells;
  // The check also records stem and base in the scanner. For "src/a.f90" both the stem end and the
  // base start are position 5, leaving "a" for default names.
  switch (cmdline_check_file_suffix(c.input_name.text, c.input_name.length)) {
    case cmdline_file_empty_name:
      opt_message(200922, opt_no_text(), opt_no_text(), true);  // "An input file has not been specified ..."
      stop_with_command_line_error();
    case cmdline_file_unreadable:
      opt_message(200497, cs("input file"), opt_text_view(c.input_name), true);
      stop_with_command_line_error();
    case cmdline_file_is_directory:
      opt_message(200514, cs("input file"), opt_no_text(), true);  // "Error when setting #1 name."
      stop_with_command_line_error();
    default:
      return;
  }
}

// After the last token: the input, listing and compile-output names.
void settle_names() {
  option_cells_type& c = option_cells;
  if (c.flag[flag_input_from_stdin] == 1) {
    settle_standard_input();
  } else {
    check_input_name();
  }
  opt_default_listing_name();
  // The caller sees cmdline_error and ends the run.
  if (cmdline_error != 0) return;
  if (c.flag[flag_no_compile] == 0 && !cmdline_make_name(c.compile_name.text, c.compile_name.length, cs(".cmp"))) {
    opt_message(200514, cs("compilation file"), opt_no_text(), true);
    stop_with_command_line_error();
  }
  // Reports without stopping, so the steps below still run before the caller tests cmdline_error.
  if (c.input_name.length != 0 && c.listing_name.length != 0 &&
      opt_compare_ignore_case(opt_text_view(c.input_name), opt_text_view(c.listing_name)) == 0)
    opt_message(200511, opt_text_view(c.input_name), opt_no_text(), true);  // "Duplicate filenames: "#1"."
  if (c.dirfile_names.head != nullptr)
    c.dirfile_names.count += opt_append_name_list(opt_text_view(c.input_name), c.dirfile_names.head);
  // "x" becomes "x.lpl", while "x.lst" keeps its own suffix.
  if (c.lpl_name.length != 0 && !cmdline_add_listing_suffix(c.lpl_name.text, c.lpl_name.length))
    opt_message(200514, cs("lpl file"), opt_no_text(), true);
}

}  // namespace

void opt_process_command_line() {
  option_cells_type& c = option_cells;
  option_tokens_type& t = option_tokens;
  opt_cell_defaults();
  cmdline_error = 0;
  for (option_text* cell : {&c.input_name, &c.original_filename, &c.compile_name, &c.listing_name, &c.error_name,
                            &c.lpl_name, &c.depfile_name, &c.replace_text, &c.stdio_text, &c.lif_name})
    cell->text = fixed_string<option_text_length>{};
  c.include_limit_text.assign(cs("30"));
  opt_clear_cells();
  // Also resets the scanner, so its overflow and error flags and the checked name start clear.
  cmdline_join_arguments();
  for (option_text* cell : {&c.error_name, &c.input_name, &c.listing_name, &c.compile_name, &c.lpl_name,
                            &c.replace_text, &c.depfile_name})
    cell->length = 0;
  t.token_text = cmdline_field{};
  t.token_text_length = 0;
  rt_init_defaults();
  opt_reset_list_separators();
  opt_build_table();
  cmdline_reset_cursor();

  // Joining stops at the first argument that does not fit, so going on would process an incomplete
  // line.
  if (cmdline_line_overflow()) {
    // 200531 "The number of "#1" exceeds: "#2"."
    opt_message(200531, cs("characters on the command line"), cs("2564"), true);
    stop_with_command_line_error();
  }

  bool has_equal = false;
  bool is_file = false;
  int32_t result = cmdline_token_read;
  while ((result = cmdline_next_token(t.token_name, t.token_value, t.token_name_length, t.token_value_length,
                                      has_equal, is_file)) == cmdline_token_read) {
    t.token_has_equal = has_equal ? 1 : 0;
    // Ends the scan for a bare word as well as an option, since it comes before the file test. The
    // result is still cmdline_token_read here, which the test after the loop therefore accepts.
    if (opt_equal_ignore_case(cs(t.token_name.c, t.token_name_length), cs("routine"))) break;
    if (is_file) {
      // A second file name cannot be taken.
      if (c.input_name.length != 0) {
        opt_report_extra_token(cs(t.token_name.c, t.token_name_length));
        stop_with_command_line_error();
      }
      // Only stored for now: a later option may still select standard input, so the file is
      // checked after the last token.
      opt_set_text(c.input_name, cs(t.token_name.c, t.token_name_length));
      continue;
    }
    opt_make_token_text();
    // Cleared for each token, or a match from the previous one would hide an unknown option.
    current_option.option_found = 0;
    opt_lookup();
    if (current_option.option_found == 0) {
      // If cmdline_error is already set, the general message is left out.
      if (cmdline_error == 0) opt_message(200534, opt_token_text(), opt_no_text(), true);  // "Unrecognizable string"
      stop_with_command_line_error();
    }
    apply_option();
    if (cmdline_error != 0) stop_with_command_line_error();
  }
  if (result != cmdline_no_token && result != cmdline_token_read) {
    // Other scanner errors include a missing value: a final "-o=" arrives here with the name "o"
    // and is reported as 200524.
    if (cmdline_token_too_long()) {
      opt_message(200531, cs("characters in a command-line argument"), cs("256"), true);
    } else {
      opt_report_extra_token(cs(t.token_name.c, t.token_name_length));
    }
    stop_with_command_line_error();
  }

  settle_names();
  if (cmdline_error != 0) stop_with_command_line_error();
}

void opt_report_extra_token(counted_string name) {
  const option_text& input = option_cells.input_name;
  // With input "a.f", a second "a.f" gives 200511, but "b.f" gives 200524.
  if (str_compare(rel_equal, name, opt_text_view(input)) && input.length == name.length()) {
    opt_message(200511, name, opt_no_text(), true);  // "Duplicate filenames: "#1"."
  } else if (name.length() < 1 || name.addr[0] != '-') {
    opt_message(200524, name, opt_no_text(), true);  // "No "#1" option found."
  } else {
    opt_message(200521, name, opt_no_text(), true);  // "Invalid switch: "#1"."
  }
}

void opt_default_listing_name() {
  option_cells_type& c = option_cells;
  if (c.flag[flag_no_listing] != 0) return;
  // After input "src/a.f90", an empty name becomes "a.out" and "out/" becomes "out/a.out"; "x.txt"
  // is kept.
  if (!cmdline_make_name(c.listing_name.text, c.listing_name.length, cs(".out")))
    opt_message(200514, cs("listing file"), opt_no_text(), true);  // "Error when setting #1 name."
}

}  // namespace lor
