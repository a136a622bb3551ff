/*
 * Turns the option cells as parsed into final settings: cross-option checks first, then the
 * language options, the input registration, the group resolvers and the default file names. The
 * resolvers share the rule helpers below, which look at a cell's state to decide whether its value
 * stays or a default from resolution_switches replaces it. Those switches are read when a rule
 * runs, so a changed default has to be in place before opt_resolve. An error does not end the
 * sequence; it is left in cmdline_error for the caller.
 */
#include "options/option_resolution.hpp"

#include "foundation/report_tables.hpp"
#include "foundation/switch_block.hpp"
#include "options/resolve_files.hpp"
#include "options/resolve_inline_ipa.hpp"
#include "options/resolve_integers.hpp"
#include "options/resolve_switches.hpp"

namespace lor {

option_resolution_hooks_type option_resolution_hooks;

resolution_switches_type resolution_switches;

namespace {

struct resolution_state {
  bool initialised = false;
  name_list donotvectorize;  // filled by no option of this kernel
};
resolution_state state;

// Input registration: the input name becomes the first input of the per-file driver, which then
// has input to read.
void register_input() {
  const option_cells_type& c = option_cells;
  const bool from_stdin = c.flag[flag_input_from_stdin] != 0;
  // A blank name ends the registration only when standard input is not selected; with that flag
  // on, the blank name is still assigned and the hook still runs.
  if (opt_trimmed_length(opt_text_view(c.input_name)) == 0 && !from_stdin) return;
  switch_block.input_file_name.assign(opt_text_view(c.input_name));
  if (option_resolution_hooks.input_registered != nullptr) option_resolution_hooks.input_registered();
}

}  // namespace

void resolution_switches_reset() { resolution_switches = resolution_switches_type{}; }

void opt_resolve_module_init() { state.initialised = true; }

bool opt_resolve_module_initialised() { return state.initialised; }

void opt_resolve_init() {}

void opt_resolve() {
  opt_check_translate_n(true);
  opt_check_universe_lists(true);
  opt_check_inline_ipa(true);
  opt_check_include_dirs(true);
  opt_check_donotvectorize(true);
  opt_check_assume_aggressive(true);
  opt_resolve_language();
  // Not conditional on cmdline_error: the hook can fire even after one of the checks above has
  // failed.
  register_input();
  opt_resolve_groups();
  opt_set_default_file_names(true);
}

void opt_resolve_groups() {
  opt_resolve_onoff();
  opt_resolve_header_files();
  opt_resolve_files();
  opt_resolve_name_lists();
  opt_resolve_aggressive();
  opt_resolve_assume();
  opt_resolve_autodouble();
  opt_resolve_cmpoptions();
  opt_resolve_architecture();
  opt_resolve_dependencegraph();
  opt_resolve_directives();
  opt_resolve_dpc();
  opt_resolve_library_create();
  opt_resolve_inline_ipa();
  opt_resolve_library_calls();
  opt_resolve_listoptions();
  opt_resolve_machine();
  opt_resolve_integers();
  opt_resolve_save();
  opt_resolve_scheduling();
  opt_resolve_suppress();
  opt_resolve_natural_translate();
}

void opt_resolve_language() {
  opt_resolve_blank_padding();
  opt_resolve_free_form();
  opt_resolve_scan();
  opt_resolve_syntax();
  report_tables_alloc();
  opt_resolve_original_filename();
}

void opt_report_rejected(counted_string text) {
  opt_message(200521, text, opt_no_text(), true);  // "Invalid switch: "#1"."
}

std::uint8_t opt_rule_default(const flag_rule& rule) {
  return rule.entry != nullptr ? resolution_switches.*rule.entry : rule.constant;
}

// A cell number out of range is ignored. Because the state stays as it was, a later rule on the
// same cell still sees it as not given by the user.
void opt_set_flag_value(int32_t cell, std::uint8_t value) {
  if (cell >= 0 && cell < option_flag_cell_count) option_cells.flag[cell] = value;
}

namespace {

// Whether a cell in the state keeps its value under the rule; a rejected option in state 2 is
// reported (and keeps the user's value).
bool rule_keeps(rule_form form, int32_t state, const char* text) {
  if (state == cell_given) {
    if (form != rule_defaulted && form != rule_family) opt_report_rejected(cs(text));
    return true;
  }
  // Example: a letter cell holding 0 in state cell_implicit stays 0 under rule_family even if its
  // default is 1, while rule_defaulted would put the 1 back.
  return (state == cell_implicit && (form == rule_family || form == rule_rejected_family)) ||
         (state == cell_bare && form == rule_rejected_bare);
}

}  // namespace

// The cell must be a valid index: its state is read here before opt_set_flag_value checks the
// range.
void opt_apply_flag_rule(const flag_rule& rule) {
  if (rule_keeps(rule.form, option_cells.flag_state[rule.cell], rule.text)) return;
  opt_set_flag_value(rule.cell, opt_rule_default(rule));
}

void opt_apply_int_rule(const int_rule& rule) {
  if (rule_keeps(rule.form, option_cells.int_state[rule.cell], rule.text)) return;
  option_cells.int_value[rule.cell] = rule.entry != nullptr ? resolution_switches.*rule.entry : rule.constant;
}

void opt_check_message(bool report, int32_t number, counted_string text1, counted_string text2, bool fatal) {
  if (report) {
    opt_message(number, text1, text2, fatal);
  } else if (fatal) {
    cmdline_error = 1;
  }
}

bool opt_same_name(counted_string a, counted_string b) { return opt_equal_ignore_case(a, b); }

counted_string opt_entry_name(const name_entry& e) { return cs(e.name.c, opt_trimmed_length(e.name.view())); }

// Compares each entry with those after it, so a name present three times gives three messages, for
// the pairs 1-2, 1-3 and 2-3.
void opt_check_duplicate_names(const name_list& list, const char* label, bool report) {
  for (const name_entry* a = list.head; a != nullptr; a = a->next)
    for (const name_entry* b = a->next; b != nullptr; b = b->next)
      if (opt_same_name(opt_entry_name(*a), opt_entry_name(*b)))
        opt_check_message(report, 200510, cs(label), opt_entry_name(*a), true);  // "Duplicate #1 names: "#2"."
}

void opt_free_name_entries(name_list& list) {
  name_entry* e = list.head;
  while (e != nullptr) {
    // The link is read first because opt_free_name_entry deletes the entry and nulls e.
    name_entry* next = e->next;
    opt_free_name_entry(e);
    e = next;
  }
  list = name_list{};
}

name_list& opt_donotvectorize_names() { return state.donotvectorize; }

// Leaves resolution_switches alone; resolution_switches_reset restores those.
void opt_resolve_module_reset() { state = resolution_state{}; }

}  // namespace lor
