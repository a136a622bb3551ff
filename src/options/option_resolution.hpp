// Option resolution: turns the option cells as the command line left them into a consistent set
// of settings, once per run, before the kernel option values and the switch block are set from
// them. It rejects the options this kernel does not support (200521), gives every cell the user did
// not set its default, checks combinations, and derives file names, the listing file, the input
// registration and three kernel option values. It never stops at the first error: every step runs
// and every problem is reported; fatal messages leave cmdline_error set for the caller.
//
// The defaults of the cells are the "default_" switches below (the switch-block entries that serve
// only as defaults of option cells); a few defaults are constants of the resolvers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/rtlib.hpp"
#include "options/option_table.hpp"

namespace lor {

// Registering the input tells the C scanner, which sits above the options, that input remains
// (cscan_set_more_input(1)); kernel control installs that here.
struct option_resolution_hooks_type {
  void (*input_registered)() = nullptr;
};
extern option_resolution_hooks_type option_resolution_hooks;

// Further flag and integer cells that resolution and the switch setting address by name (in a
// namespace of their own: users bring them in where they need them).
namespace resolution_cells {
enum : int32_t {
  flag_concurrentize = 30,
  flag_inline_from_files = 79,
  flag_inline_from_libraries = 80,
  flag_ipa_from_files = 83,
  flag_ipa_from_libraries = 84,
  flag_inline_manual = 87,
  flag_ipa_manual = 88,
  flag_inline_and_remove = 120,
  flag_generateh = 160,
  flag_fuse = 179,
};
enum : int32_t {
  int_limit = 3,
  int_processors = 7,
  int_unroll = 10,
  int_cachesize = 22,
  int_cacheline = 23,
  int_fpregisters = 24,
  int_dpregisters = 25,
  int_cachesize_2 = 38,  // the second values of CACHESIZE and CACHELINE: the second-level cache
  int_cacheline_2 = 39,
  int_inline_looplevel = 19,
  int_inline_depth = 20,
  int_ipa_looplevel = 21,
  int_scalaropt = 30,
  int_real = 32,
  int_double = 33,
  int_complex = 34,
  int_dcomplex = 35,
  int_heaplimit = 48,
  int_ipa_depth = 51,
};
}  // namespace resolution_cells

// The switches that only option resolution reads (the default of each cell, named after it) or
// writes (fusion_level).
struct resolution_switches_type {
  // On/off options.
  std::uint8_t default_assertions = 0;
  std::uint8_t default_case = 1;
  std::uint8_t default_concurrentize = 0;
  std::uint8_t default_ctypeless = 0;
  std::uint8_t default_datasave = 0;
  std::uint8_t default_dlines = 0;
  std::uint8_t default_dollar = 0;
  std::uint8_t default_escape = 0;
  std::uint8_t default_flipflop = 0;
  std::uint8_t default_float = 0;
  std::uint8_t default_fuse = 0;
  std::uint8_t default_ignoreoptions = 0;
  std::uint8_t default_inline_cpp = 0;
  std::uint8_t default_interchange = 1;
  std::uint8_t default_interleave = 1;
  std::uint8_t default_intlog = 0;
  std::uint8_t default_srlcd = 0;
  std::uint8_t default_log4 = 0;
  std::uint8_t default_onetrip = 0;
  std::uint8_t default_parallelio = 0;
  std::uint8_t default_recursion = 1;
  std::uint8_t default_restrict = 0;
  std::uint8_t default_signed = 1;
  std::uint8_t default_skip = 0;
  std::uint8_t default_type = 0;
  std::uint8_t default_vectorize = 1;
  std::uint8_t default_x3h5 = 0;
  std::uint8_t default_generateh = 0;
  std::uint8_t default_useh = 0;
  std::uint8_t default_blank_padding = 0;

  // Keyword families, one entry per letter or word.
  std::uint8_t default_syntax_a = 0, default_syntax_c = 0, default_syntax_cft = 0, default_syntax_cft77 = 0,
               default_syntax_cft2 = 0, default_syntax_d = 0, default_syntax_f90 = 0, default_syntax_i = 0,
               default_syntax_k = 0, default_syntax_m = 0, default_syntax_s = 0, default_syntax_t = 0,
               default_syntax_u = 0, default_syntax_v = 0, default_syntax_w = 0;
  std::uint8_t default_aggressive_a = 0, default_aggressive_b = 0, default_aggressive_c = 0,
               default_aggressive_d = 0;
  std::uint8_t default_assume_a = 0, default_assume_b = 0, default_assume_c = 1, default_assume_e = 1,
               default_assume_l = 1;
  std::uint8_t default_autodouble_c = 0, default_autodouble_r = 0, default_autodouble_4 = 0,
               default_autodouble_8 = 0, default_autodouble_p = 0;
  std::uint8_t default_cmpoptions_i = 0, default_cmpoptions_n = 1, default_cmpoptions_p = 0;
  std::uint8_t default_dependencegraph_i = 0, default_dependencegraph_s = 0, default_dependencegraph_t = 0,
               default_dependencegraph_d = 0;
  std::uint8_t default_directives_a = 0, default_directives_c = 0, default_directives_k = 0,
               default_directives_p = 0, default_directives_s = 0, default_directives_v = 0,
               default_directive_trigger_constant = 0;
  std::uint8_t default_library_calls_blas = 0, default_library_calls_essl = 0, default_library_calls_blas1 = 0,
               default_library_calls_blas2 = 0, default_library_calls_blas3 = 0,
               default_library_calls_blas12 = 0, default_library_calls_blas23 = 0;
  std::uint8_t default_listoptions_c = 0, default_listoptions_d = 0, default_listoptions_e = 0,
               default_listoptions_k = 1, default_listoptions_l = 1, default_listoptions_n = 0,
               default_listoptions_o = 0, default_listoptions_p = 0, default_listoptions_s = 0,
               default_listoptions_t = 0;
  std::uint8_t default_machine_c = 0, default_machine_d = 0, default_machine_i = 1, default_machine_n = 0,
               default_machine_o = 0, default_machine_r = 0, default_machine_s = 1;
  std::uint8_t default_natural = 1, default_natural_p = 0;
  // On: suppress the letter.
  std::uint8_t default_suppress_d = 0, default_suppress_e = 0, default_suppress_i = 0, default_suppress_n = 0,
               default_suppress_q = 0, default_suppress_s = 0, default_suppress_w = 0;
  std::uint8_t default_translate_v = 0, default_translate_n = 0;

  // File and name-list options.
  std::uint8_t default_lpl = 0;
  std::uint8_t default_depfile = 0;
  std::uint8_t default_conditional_include = 0;
  std::uint8_t default_stdio = 0;

  // Inlining and interprocedural analysis.
  std::uint8_t default_ipa = 0, default_inline = 0, default_inline_and_remove = 0, default_inline_and_copy = 0,
               default_inline_manual = 0, default_ipa_manual = 0;

  // Integer options (second values of two-value options end in _2).
  int32_t default_scan = 72;
  int32_t default_address_resolution = 1;
  int32_t default_heaplimit = 100;
  int32_t default_arclimit = 5000;
  int32_t default_namepartitioning = 2, default_namepartitioning_2 = 6;
  int32_t default_cacheline = 32, default_cacheline_2 = 32;
  int32_t default_cachesize = 8, default_cachesize_2 = 0;
  int32_t default_cache_prefetch_line_count = 0, default_cache_prefetch_line_count_2 = 0;
  int32_t default_chunk = 1;
  int32_t default_collapse = 0;
  int32_t default_complex = 0;
  int32_t default_cthreshold = -90;
  int32_t default_dcomplex = 0;
  int32_t default_double = 0;
  int32_t default_dpregisters = 32;
  int32_t default_each_invariant_if_growth = 20;
  int32_t default_fpregisters = 32;
  int32_t default_hoist_loop_invariants = 1;
  int32_t default_inline_depth = 2;
  int32_t default_inline_looplevel = 2;
  int32_t default_inline_optimize = 0;
  int32_t default_integer = 0;
  int32_t default_ipa_depth = 10;
  int32_t default_ipa_looplevel = 2;
  int32_t default_ipa_optimize = 0;
  int32_t default_int_cell_49 = 0;
  int32_t default_limit = 50;
  int32_t default_lines = 55;
  int32_t default_listingwidth = 132;
  int32_t default_logical = 0;
  int32_t default_max_invariant_if_growth = 500;
  int32_t default_minconcurrent = 1000;
  int32_t default_minvector = 0;
  int32_t default_minvectorconcurrent = 0;
  int32_t default_optimize = 5;
  int32_t default_processors = 0;
  int32_t default_real = 0;
  int32_t default_roundoff = 3;
  int32_t default_popt = -1;
  int32_t default_scalaropt = 3;
  int32_t default_setassociativity = 1, default_setassociativity_2 = 0;
  int32_t default_softpipe = 0;
  int32_t default_unroll = 4;
  int32_t default_unroll2 = 160;
  int32_t default_unroll3 = 1;
  int32_t default_struct_align = 8;

  // Set from FUSELEVEL.
  int32_t fusion_level = 0;
};

extern resolution_switches_type resolution_switches;

// Puts every entry back to its start value (start of a run; tests).
void resolution_switches_reset();

void opt_resolve_module_init();
bool opt_resolve_module_initialised();
// Empty set-up step before opt_resolve.
void opt_resolve_init();
// The whole resolution: cross-option checks, input registration, group resolvers, default names.
void opt_resolve();
// The 22 group resolvers in their fixed order.
void opt_resolve_groups();
// The language part of the cross-option checks: blank padding, free form, scan and syntax letters,
// the report tables, the original file name and the interface file name.
void opt_resolve_language();

// --- Rules shared by the group resolvers. ---

// The forms of a cell rule: rejected (state 2 is 200521 with the text, else the default),
// defaulted (state 2 keeps the cell, else the default), family (states 2 and 1 keep the cell), and
// two rejected forms that keep the cell in state 1 (a letter of a given family that was not named)
// or in state 4 (a family given without letters).
enum rule_form : int32_t {
  rule_rejected = 0,
  rule_defaulted = 1,
  rule_family = 2,
  rule_rejected_family = 3,
  rule_rejected_bare = 4,
};

// A flag-cell rule: the default is the entry, or the constant when there is no entry.
struct flag_rule {
  int32_t cell;
  rule_form form;
  const char* text;  // the rejected option as 200521 quotes it
  std::uint8_t resolution_switches_type::*entry;
  std::uint8_t constant;
};

// An integer-cell rule (rejected or defaulted).
struct int_rule {
  int32_t cell;
  rule_form form;
  const char* text;
  int32_t resolution_switches_type::*entry;
  int32_t constant;
};

void opt_apply_flag_rule(const flag_rule& rule);
void opt_apply_int_rule(const int_rule& rule);
// Applies each rule of the table in order.
template <class Rule, std::size_t N> void opt_apply_rules(const Rule (&rules)[N]) {
  for (const Rule& r : rules) {
    if constexpr (std::is_same_v<Rule, flag_rule>) {
      opt_apply_flag_rule(r);
    } else {
      opt_apply_int_rule(r);
    }
  }
}
// 200521 "Invalid switch: "#1"." for a rejected option (fatal).
void opt_report_rejected(counted_string text);
// The default of a flag rule.
std::uint8_t opt_rule_default(const flag_rule& rule);
// A cell takes a value, its state left as it is.
void opt_set_flag_value(int32_t cell, std::uint8_t value);

// Reports through opt_message when report is set; otherwise a fatal check only sets cmdline_error.
void opt_check_message(bool report, int32_t number, counted_string text1, counted_string text2, bool fatal);
// Every pair of names of the list that are equal ignoring case and trailing blanks gives 200510
// with the label and the earlier name.
void opt_check_duplicate_names(const name_list& list, const char* label, bool report);
// Whether two names are equal ignoring case and trailing blanks.
bool opt_same_name(counted_string a, counted_string b);
// The name of a list entry, without its trailing blanks.
counted_string opt_entry_name(const name_entry& e);
// Frees every entry of the list and empties it.
void opt_free_name_entries(name_list& list);
// The donotvectorize name list (no option of this kernel's table fills it).
name_list& opt_donotvectorize_names();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void opt_resolve_module_reset();

}  // namespace lor
