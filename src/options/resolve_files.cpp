/*
 * Settles where compile output and the listing go, which names form the stdio chain, which include
 * directories remain and which default file names apply. The steps read and rewrite the shared
 * option_cells; the stdio chain alone is kept here, in state. Flag states decide and flag values
 * follow: output sent to standard output or nowhere loses its file name, while a named listing is
 * opened at once. Default names are filled in before the duplicate check, so that they take part
 * in it.
 */
#include "options/resolve_files.hpp"

#include "foundation/switch_block.hpp"
#include "foundation/units.hpp"
#include "options/cmdline_scanner.hpp"
#include "options/file_options.hpp"
#include "options/option_resolution.hpp"

namespace lor {
namespace {

using namespace resolution_cells;

using R = resolution_switches_type;

// The chain owns its entries between calls. resolve_stdio and opt_stdio_chain_reset free them, so
// pointers into the chain are stale after either.
struct files_state {
  name_list stdio_chain;
};
files_state state;

enum : int32_t {
  f_callconcurrent = 110,
  f_replace = 125,
  f_depfile = 130,
  f_original_filename = 157,
  f_useh = 165,
};

constexpr flag_rule file_rules[] = {
    {162, rule_rejected, "lpl", &R::default_lpl, 0},
    {f_depfile, rule_rejected, "depfile", &R::default_depfile, 0},
    {150, rule_rejected, "dirfile", nullptr, 0},
    {161, rule_rejected, "hdir", nullptr, 0},
    {flag_include_given, rule_rejected, "include", nullptr, 0},
    {flag_no_input, rule_rejected, "noinput", nullptr, 0},
};

constexpr flag_rule name_list_rules[] = {
    {f_callconcurrent, rule_rejected, "callconcurrent", nullptr, 0},
    {117, rule_rejected, "conditional_include", &R::default_conditional_include, 0},
    {100, rule_rejected, "define", nullptr, 0},
    {147, rule_rejected, "disable", nullptr, 0},
    {146, rule_rejected, "enable", nullptr, 0},
    {97, rule_rejected, "inlinecomment", nullptr, 0},
    {138, rule_rejected, "multi_language_support", nullptr, 0},
    {f_replace, rule_rejected, "replace", nullptr, 0},
};

int32_t state_of(int32_t cell) { return option_cells.flag_state[cell]; }
bool on(int32_t cell) { return option_cells.flag[cell] != 0; }

void set_blank(option_text& t) { t = option_text{}; }

// A cell's given length may count trailing blanks; cutting them makes a text of blanks alone count
// as empty in the length tests below.
counted_string trimmed_view(const option_text& t) {
  const counted_string v = opt_text_view(t);
  return cs(v.addr, opt_trimmed_length(v));
}

// The to-standard-output flag is on only when the command-line loop set it (state 1); the off flag
// follows its state: forced on by a keyword option (3) off, given (2) as given, set by the loop (1)
// on, untouched off. True when either is on.
bool settle_output_flags(int32_t to_stdout_cell, int32_t off_cell) {
  opt_set_flag_value(to_stdout_cell, state_of(to_stdout_cell) == cell_implicit ? 1 : 0);
  switch (state_of(off_cell)) {
    case cell_given: break;
    case cell_implicit: opt_set_flag_value(off_cell, 1); break;
    default: opt_set_flag_value(off_cell, 0); break;
  }
  return on(to_stdout_cell) || on(off_cell);
}

void open_listing() {
  option_cells_type& c = option_cells;
  // The unit may still be open from an earlier listing, so it is closed before it is opened under
  // the new name.
  if (unit_is_open(unit_output)) unit_close(unit_output);
  switch_block.listing_opened = 1;
  switch_block.listing_file_name.assign(opt_text_view(c.listing_name));
  unit_open(unit_output, "OUTPUT", c.listing_name.text.c, option_text_length, true, false, 1, false);
}

// A NO-form clears flag and text, a given STDIO keeps both, and any other state takes
// default_stdio, with the standard names when that is on. The chain is then rebuilt from the
// resulting text.
void resolve_stdio() {
  option_cells_type& c = option_cells;
  if (state_of(flag_stdio) == cell_no_form) {
    opt_set_flag_value(flag_stdio, 0);
    set_blank(c.stdio_text);
  } else if (state_of(flag_stdio) != cell_given) {
    opt_set_flag_value(flag_stdio, resolution_switches.default_stdio);
    if (on(flag_stdio)) {
      opt_set_text(c.stdio_text, cs(stdio_default_names));
    } else {
      set_blank(c.stdio_text);
    }
  }
  // This matters for a given STDIO with a blank text; the default branch above has already filled
  // or blanked its own.
  if (trimmed_view(c.stdio_text).length() == 0 && on(flag_stdio)) opt_set_text(c.stdio_text, cs(stdio_default_names));
  // Freed even when STDIO is off, so a repeated resolution neither adds to the old names nor
  // leaves them behind.
  opt_free_name_entries(state.stdio_chain);
  if (trimmed_view(c.stdio_text).length() != 0 && on(flag_stdio))
    state.stdio_chain.count = opt_append_name_list(trimmed_view(c.stdio_text), state.stdio_chain.head);
}

void complete_name(option_text& name, const char* suffix, const char* fallback) {
  cmdline_make_name_or_default(name.text, name.length, cs(suffix), cs(fallback));
}

}  // namespace

void opt_resolve_files() {
  option_cells_type& c = option_cells;
  opt_apply_rules(file_rules);

  // A compile name left in place would still enter the duplicate check of
  // opt_set_default_file_names.
  if (settle_output_flags(flag_compile_to_stdout, flag_no_compile)) set_blank(c.compile_name);

  if (state_of(flag_input_from_stdin) == cell_given &&
      (state_of(flag_inline) == cell_given || state_of(flag_ipa) == cell_given))
    opt_message(200508, cs("inline"), cs("IPA"), true);  // "Cannot do #1 or #2 when reading from stdin."

  if (settle_output_flags(flag_listing_to_stdout, flag_no_listing)) {
    set_blank(c.listing_name);
  } else {
    open_listing();
  }
}

void opt_resolve_name_lists() {
  opt_apply_rules(name_list_rules);
  if (state_of(f_replace) != cell_given) set_blank(option_cells.replace_text);
  resolve_stdio();
}

// Duplicates go first, then the gaps are closed, then the survivors are tested, so a directory
// named twice is reported at most once. For A, B, A, C the third entry is blanked, C moves to
// index 2, index 3 is cleared and include_count becomes 3.
void opt_check_include_dirs(bool report) {
  option_cells_type& c = option_cells;
  if (c.include_count < 1) return;
  const int32_t count = c.include_count < option_include_limit ? c.include_count : option_include_limit;
  // The length comes from the text, not from d.length, so a blanked slot gives an empty name.
  auto name_of = [&](int32_t i) {
    const include_dir& d = c.include_dirs[i];
    return cs(d.name.c, opt_trimmed_length(d.name.view()));
  };
  for (int32_t i = 0; i < count; ++i) {
    if (name_of(i).length() == 0) continue;
    for (int32_t j = i + 1; j < count; ++j)
      if (opt_same_name(name_of(i), name_of(j))) c.include_dirs[j] = include_dir{};
  }
  int32_t kept = 0;
  for (int32_t i = 0; i < count; ++i) {
    if (name_of(i).length() == 0) continue;
    if (kept != i) c.include_dirs[kept] = c.include_dirs[i];
    ++kept;
  }
  for (int32_t i = kept; i < count; ++i) c.include_dirs[i] = include_dir{};
  c.include_count = kept;
  for (int32_t i = 0; i < kept; ++i) {
    const include_dir& d = c.include_dirs[i];
    if (cmdline_file_readable(d.name, opt_trimmed_length(d.name.view())) != 0)
      // "#1 does not exist or is not readable: "#2"."
      opt_check_message(report, 200497, cs("INCLUDE file"), name_of(i), true);
  }
}

void opt_check_donotvectorize(bool report) {
  opt_check_duplicate_names(opt_donotvectorize_names(), "donotvectorize", report);
}

// Order matters around the interface name. If the original name is not a directory, it is the last
// name passed to cmdline_check_file_suffix when complete_name runs, and the input name is passed
// again afterwards. If it is a directory, the input name is passed beforehand instead.
void opt_resolve_original_filename() {
  option_cells_type& c = option_cells;
  bool original_is_base = false;
  if (on(f_original_filename)) {
    if (cmdline_check_file_suffix(c.original_filename.text, c.original_filename.length) == cmdline_file_is_directory) {
      cmdline_check_file_suffix(c.input_name.text, c.input_name.length);
    } else {
      original_is_base = true;
    }
  } else {
    c.original_filename = c.input_name;
  }
  if (on(flag_generateh) || on(f_useh)) complete_name(c.lif_name, ".lif", "lif.lif");
  if (original_is_base) cmdline_check_file_suffix(c.input_name.text, c.input_name.length);
}

void opt_set_default_file_names(bool report) {
  option_cells_type& c = option_cells;
  if (on(flag_inline_create)) complete_name(c.inline_library_name, ".llib", "blatmp.llib");
  if (on(flag_ipa_create)) complete_name(c.ipa_library_name, ".llib", "ipatmp.llib");
  if (on(f_depfile)) complete_name(c.depfile_name, ".dep", "ltmp.dep");

  const option_text* names[] = {&c.input_name,          &c.listing_name,     &c.error_name,  &c.compile_name,
                                &c.inline_library_name, &c.ipa_library_name, &c.depfile_name};
  constexpr int32_t n = static_cast<int32_t>(sizeof names / sizeof names[0]);
  // Each pair of the seven names is compared once, 21 in all. A blank later name is skipped, so
  // two files that were both left out are not duplicates.
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = i + 1; j < n; ++j) {
      const counted_string later = trimmed_view(*names[j]);
      if (later.length() != 0 && opt_same_name(trimmed_view(*names[i]), later))
        opt_check_message(report, 200511, trimmed_view(*names[i]), opt_no_text(), true);  // "Duplicate filenames"
    }
}

const name_list& opt_stdio_chain() { return state.stdio_chain; }

void opt_stdio_chain_reset() { opt_free_name_entries(state.stdio_chain); }

}  // namespace lor
