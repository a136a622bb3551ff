/*
 * Settles the flag cells group by group. Constant tables pair a cell with a rule kind, a message
 * text and a default, and most resolvers just hand their table to opt_apply_rules. Groups whose
 * cells depend on each other, such as machine, dependencegraph and suppress, look at the cell
 * states first and write through opt_set_flag_value. States and values are shared through
 * option_cells and defaults through resolution_switches, while some results go on to switch_block
 * or, by way of opt_set_value, to numbered kernel options. The two checks at the end read states
 * and report pairs without changing a cell themselves.
 */
#include "options/resolve_switches.hpp"

#include <initializer_list>

#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "options/option_resolution.hpp"

namespace lor {
namespace {

using R = resolution_switches_type;

constexpr flag_rule rejected(int32_t cell, const char* text, std::uint8_t R::*entry) {
  return flag_rule{cell, rule_rejected, text, entry, 0};
}
// For cells without a field in resolution_switches: the entry is null and the default is the fixed
// value.
constexpr flag_rule rejected_constant(int32_t cell, const char* text, std::uint8_t value) {
  return flag_rule{cell, rule_rejected, text, nullptr, value};
}
constexpr flag_rule defaulted(int32_t cell, std::uint8_t R::*entry) {
  return flag_rule{cell, rule_defaulted, "", entry, 0};
}
constexpr flag_rule family(int32_t cell, std::uint8_t R::*entry) {
  return flag_rule{cell, rule_family, "", entry, 0};
}
constexpr flag_rule rejected_family(int32_t cell, const char* text, std::uint8_t R::*entry) {
  return flag_rule{cell, rule_rejected_family, text, entry, 0};
}

constexpr flag_rule onoff_rules[] = {
    rejected(126, "assertions", &R::default_assertions),
    rejected(63, "case", &R::default_case),
    defaulted(30, &R::default_concurrentize),
    rejected(166, "ctypeless", &R::default_ctypeless),
    rejected(56, "datasave", &R::default_datasave),
    rejected(32, "dlines", &R::default_dlines),
    rejected(153, "dollar", &R::default_dollar),
    rejected(169, "escape", &R::default_escape),
    rejected(188, "flipflop", &R::default_flipflop),
    rejected(154, "float", &R::default_float),
    defaulted(179, &R::default_fuse),
    rejected(35, "ignoreoptions", &R::default_ignoreoptions),
    rejected(206, "inline_cpp", &R::default_inline_cpp),
    defaulted(210, &R::default_interchange),
    rejected(178, "interleave", &R::default_interleave),
    rejected(123, "intlog", &R::default_intlog),
    defaulted(200, &R::default_srlcd),
    rejected(163, "log4", &R::default_log4),
    rejected(33, "onetrip", &R::default_onetrip),
    rejected(176, "parallelio", &R::default_parallelio),
    defaulted(141, &R::default_recursion),
    rejected(207, "restrict", &R::default_restrict),
    defaulted(155, &R::default_signed),
    defaulted(187, &R::default_skip),
    rejected(99, "type", &R::default_type),
    rejected(40, "vectorize", &R::default_vectorize),
    rejected(212, "x3h5", &R::default_x3h5),
};

constexpr flag_rule header_file_rules[] = {
    rejected(160, "generateh", &R::default_generateh),
    rejected(165, "useh", &R::default_useh),
};

// The defaults are the constant 0, so no field of resolution_switches can turn one of these forms
// on.
constexpr flag_rule free_form_rules[] = {
    rejected_constant(189, "free=ibm", 0),     rejected_constant(190, "free=apollo", 0),
    rejected_constant(191, "free=hpsnake", 0), rejected_constant(192, "free=f90", 0),
    rejected_constant(193, "free=f90_strict", 0),
};

constexpr flag_rule syntax_rules[] = {
    family(27, &R::default_syntax_a),
    rejected(47, "syntax=c", &R::default_syntax_c),
    rejected(53, "syntax=cft", &R::default_syntax_cft),
    rejected(54, "syntax=cft77", &R::default_syntax_cft77),
    rejected(55, "syntax=cft2", &R::default_syntax_cft2),
    rejected_constant(60, "syntax=ccur", 0),
    family(167, &R::default_syntax_d),
    rejected(148, "syntax=f90", &R::default_syntax_f90),
    rejected(45, "syntax=i", &R::default_syntax_i),
    family(72, &R::default_syntax_k),
    rejected(46, "syntax=m", &R::default_syntax_m),
    rejected(58, "syntax=s", &R::default_syntax_s),
    family(71, &R::default_syntax_t),
    rejected(59, "syntax=u", &R::default_syntax_u),
    family(44, &R::default_syntax_v),
    rejected(73, "syntax=w", &R::default_syntax_w),
};

constexpr flag_rule aggressive_rules[] = {
    rejected(113, "aggressive=a", &R::default_aggressive_a),
    rejected(31, "aggressive=b", &R::default_aggressive_b),
    rejected(197, "aggressive=c", &R::default_aggressive_c),
    rejected(211, "aggressive=d", &R::default_aggressive_d),
};

constexpr flag_rule assume_rules[] = {
    rejected_family(26, "assume=a", &R::default_assume_a), rejected_family(23, "assume=b", &R::default_assume_b),
    rejected_family(136, "assume=c", &R::default_assume_c), rejected_family(24, "assume=e", &R::default_assume_e),
    rejected_family(25, "assume=l", &R::default_assume_l),
};

constexpr flag_rule autodouble_rules[] = {
    {116, rule_rejected_bare, "autodouble=c", &R::default_autodouble_c, 0},
    {115, rule_rejected_bare, "autodouble=r", &R::default_autodouble_r, 0},
    {142, rule_rejected_bare, "autodouble=4", &R::default_autodouble_4, 0},
    {143, rule_rejected_bare, "autodouble=8", &R::default_autodouble_8, 0},
    {202, rule_rejected_bare, "autodouble=p", &R::default_autodouble_p, 0},
};

// Serves both paths of opt_resolve_cmpoptions: applied as rules in the normal case, and read only
// for its defaults after the no form.
constexpr flag_rule cmpoptions_n_p_defaults[] = {
    {137, rule_rejected, "cmpoptions=n", &R::default_cmpoptions_n, 0},
    {109, rule_rejected, "cmpoptions=p", &R::default_cmpoptions_p, 0},
};

constexpr flag_rule directives_rules[] = {
    rejected(28, "directives=a", &R::default_directives_a), rejected(2, "directives=c", &R::default_directives_c),
    rejected(3, "directives=k", &R::default_directives_k),  rejected_constant(70, "directives=o", 0),
    rejected(74, "directives=p", &R::default_directives_p), rejected(5, "directives=s", &R::default_directives_s),
    rejected(4, "directives=v", &R::default_directives_v),
};

constexpr flag_rule library_calls_rules[] = {
    rejected_family(121, "library_calls=blas", &R::default_library_calls_blas),
    rejected_family(122, "library_calls=essl", &R::default_library_calls_essl),
    rejected_family(170, "library_calls=blas1", &R::default_library_calls_blas1),
    rejected_family(171, "library_calls=blas2", &R::default_library_calls_blas2),
    rejected_family(172, "library_calls=blas3", &R::default_library_calls_blas3),
    rejected_family(173, "library_calls=blas12", &R::default_library_calls_blas12),
    rejected_family(174, "library_calls=blas23", &R::default_library_calls_blas23),
};

constexpr flag_rule listoptions_rules[] = {
    family(6, &R::default_listoptions_c),  family(78, &R::default_listoptions_d),
    family(7, &R::default_listoptions_e),  family(8, &R::default_listoptions_k),
    family(12, &R::default_listoptions_l), family(9, &R::default_listoptions_n),
    rejected(10, "listoptions=o", &R::default_listoptions_o),
    family(11, &R::default_listoptions_p), family(13, &R::default_listoptions_s),
    rejected(14, "listoptions=t", &R::default_listoptions_t),
};

// Only save=manual has the constant 1, so the defaults of this group amount to manual saving.
constexpr flag_rule save_rules[] = {
    {92, rule_rejected_family, "save=all_adjust", nullptr, 0},
    {114, rule_rejected_family, "save=all", nullptr, 0},
    {140, rule_rejected_family, "save=manual_adjust", nullptr, 0},
    {93, rule_rejected_family, "save=manual", nullptr, 1},
};

constexpr flag_rule translate_rules[] = {
    rejected(158, "translate=v", &R::default_translate_v),
    rejected(164, "translate=n", &R::default_translate_n),
};

// The SUPPRESS letters d e i n q s w (cells 16 to 22) and their default entries.
constexpr std::uint8_t R::*suppress_defaults[] = {
    &R::default_suppress_d, &R::default_suppress_e, &R::default_suppress_i, &R::default_suppress_n,
    &R::default_suppress_q, &R::default_suppress_s, &R::default_suppress_w,
};
// Entry i of suppress_defaults belongs to cell 16 + i, so that array must stay in cell order.
// Index 2, for example, is cell 18, the letter i.
constexpr int32_t suppress_first_cell = 16;

// MACHINE letters.
enum : int32_t { machine_c = 29, machine_d = 52, machine_i = 34, machine_n = 51, machine_o = 48, machine_r = 38,
                 machine_s = 39 };
// The machine rules are single constants, not a table, because opt_resolve_machine has to place n
// and o, which follow other rules, between i and r.
constexpr flag_rule machine_c_rule = rejected(machine_c, "machine=c", &R::default_machine_c);
constexpr flag_rule machine_d_rule = rejected(machine_d, "machine=d", &R::default_machine_d);
constexpr flag_rule machine_i_rule = rejected(machine_i, "machine=i", &R::default_machine_i);
constexpr flag_rule machine_r_rule = rejected(machine_r, "machine=r", &R::default_machine_r);

int32_t state_of(int32_t cell) { return option_cells.flag_state[cell]; }
bool given(int32_t cell) { return state_of(cell) == cell_given; }
bool no_form(int32_t cell) { return state_of(cell) == cell_no_form; }

// Every cell of the rules takes its default, whatever its state.
template <std::size_t N> void take_defaults(const flag_rule (&rules)[N]) {
  // Writes the cells directly instead of applying the rules, so the rule kinds and message texts
  // play no part.
  for (const flag_rule& r : rules) opt_set_flag_value(r.cell, opt_rule_default(r));
}

void warn_combination(bool report, const char* a, const char* b) {
  opt_check_message(report, 200507, cs(a), cs(b), false);  // "Cannot have both "#1" and "#2"."
}

}  // namespace

void opt_resolve_onoff() { opt_apply_rules(onoff_rules); }

void opt_resolve_header_files() { opt_apply_rules(header_file_rules); }

void opt_resolve_blank_padding() {
  opt_apply_flag_rule(rejected(203, "blank_padding", &R::default_blank_padding));
  // The maximum is stored before the value, which is always 0 or 1.
  kernel_option_values.maximum[104] = 1;
  opt_set_value(104, option_cells.flag[203] != 0 ? 1 : 0, scope_global, false);
}

// Ends by setting option 75 on both paths, whether the no form was reported or the rules were
// applied.
void opt_resolve_free_form() {
  // Cleared first, because option 75 is set from this field at the end.
  switch_block.free_form_kind = 0;
  // The no form is looked for on cell 189 alone, which stands for the whole option. One message
  // then replaces the five rules, and none of the five cells is written here.
  if (no_form(189)) {
    opt_report_rejected(cs("nofree"));
  } else {
    opt_apply_rules(free_form_rules);
  }
  kernel_option_values.maximum[75] = 99;
  opt_set_value(75, switch_block.free_form_kind, scope_global, false);
}

void opt_resolve_scan() {
  // An index into int_value. Flag cell 16, the first SUPPRESS letter, lies in a different array
  // and has nothing to do with it.
  constexpr int32_t scan_cell = 16;
  opt_apply_int_rule(int_rule{scan_cell, rule_rejected, "scan", &R::default_scan, 0});
  kernel_option_values.maximum[84] = 999999;
  // Reads the cell after the rule has run, so the kernel option gets the settled value and not the
  // raw one.
  opt_set_value(84, option_cells.int_value[scan_cell], scope_global, false);
}

void opt_resolve_syntax() { opt_apply_rules(syntax_rules); }

void opt_resolve_aggressive() {
  // Cell 113 stands for the whole option. The no form is rejected with a single message, and all
  // four letters fall back to their defaults first, whatever state they were in.
  if (no_form(113)) {
    take_defaults(aggressive_rules);
    opt_report_rejected(cs("noaggressive"));
    return;
  }
  opt_apply_rules(aggressive_rules);
}

void opt_resolve_assume() {
  // The no form counts only when all five cells carry it; a single cell in another state sends the
  // whole group to its rules. Unlike the no form of aggressive, this one does not write the
  // defaults.
  bool all_no_form = true;
  for (const flag_rule& r : assume_rules) all_no_form = all_no_form && no_form(r.cell);
  if (all_no_form) {
    opt_report_rejected(cs("noassume"));
    return;
  }
  opt_apply_rules(assume_rules);
}

void opt_resolve_autodouble() { opt_apply_rules(autodouble_rules); }

void opt_resolve_cmpoptions() {
  // With the no form, cell 15 keeps what it holds, and n and p take their defaults without passing
  // through their rejecting rules.
  if (no_form(15)) {
    take_defaults(cmpoptions_n_p_defaults);
    return;
  }
  opt_apply_flag_rule(family(15, &R::default_cmpoptions_i));
  opt_apply_rules(cmpoptions_n_p_defaults);
}

void opt_resolve_architecture() {
  // Unless the user gave an architecture, the flag is cleared, so a value left in the cell cannot
  // pass for a user's choice.
  if (!given(flag_arch_given)) opt_set_flag_value(flag_arch_given, 0);
}

// Settles the four cells in the order i, s, t, d. The i and d cells always go through their rules,
// while s decides whether t is looked at.
void opt_resolve_dependencegraph() {
  constexpr int32_t io = 131, s = 132, t = 133, df = 134;
  opt_apply_flag_rule(rejected(io, "dependencegraph", &R::default_dependencegraph_i));
  // A no form on s is reported once and skips t as well, whose cell then stays as it is.
  if (no_form(s)) {
    opt_report_rejected(cs("dependencegraph"));
  } else {
    if (given(s)) {
      opt_report_rejected(cs("dependencegraph"));
    } else if (state_of(s) == cell_implicit && state_of(t) == cell_implicit) {
      // Reached when s and t are both implicit: s is switched on whatever its default says. If
      // only one of them is implicit, the branch below gives s its default.
      opt_set_flag_value(s, 1);
    } else {
      opt_set_flag_value(s, resolution_switches.default_dependencegraph_s);
    }
    // Comes after s is settled, because the choice for s reads the state of t.
    opt_apply_flag_rule(rejected(t, "dependencegraph", &R::default_dependencegraph_t));
  }
  opt_apply_flag_rule(rejected(df, "dependencegraph", &R::default_dependencegraph_d));
}

void opt_resolve_directives() {
  // Cell 2 stands for the whole option. After the no form the letter cells are not written here.
  if (no_form(2)) {
    opt_report_rejected(cs("nodirectives"));
  } else {
    opt_apply_rules(directives_rules);
  }
  // Outside the branch, so the trigger constant is settled even after a rejected no form.
  opt_apply_flag_rule(
      rejected(flag_directives_given, "directive=trigger-constant", &R::default_directive_trigger_constant));
}

void opt_resolve_dpc() {
  // A given e is reported and both cells keep their values. In any other state both are cleared,
  // so flag_dpc_given ends at 0 too.
  if (given(flag_dpc_e)) {
    opt_report_rejected(cs("dpc"));
    return;
  }
  opt_set_flag_value(flag_dpc_given, 0);
  opt_set_flag_value(flag_dpc_e, 0);
}

void opt_resolve_library_calls() { opt_apply_rules(library_calls_rules); }

void opt_resolve_listoptions() { opt_apply_rules(listoptions_rules); }

// Resolves c, d, i, n, o, r and s, in that order. Only n depends on a permission,
// machine_n_allowed; the no form of the whole option is recognised on c and handled apart.
void opt_resolve_machine() {
  const bool n_allowed = switch_block.machine_n_allowed != 0;
  if (no_form(machine_c)) {
    // After the no form these four take their defaults directly, so their rejecting rules are not
    // applied.
    for (const flag_rule* r : {&machine_c_rule, &machine_d_rule, &machine_i_rule, &machine_r_rule})
      opt_set_flag_value(r->cell, opt_rule_default(*r));
    // Where n is allowed, its cell keeps what it holds.
    if (!n_allowed) opt_set_flag_value(machine_n, resolution_switches.default_machine_n);
    // The no form puts o and s to a plain 0, whereas the normal path below gives them rules with
    // defaults from resolution_switches.
    opt_set_flag_value(machine_o, 0);
    opt_set_flag_value(machine_s, 0);
    return;
  }
  opt_apply_flag_rule(machine_c_rule);
  opt_apply_flag_rule(machine_d_rule);
  opt_apply_flag_rule(machine_i_rule);
  // When n is allowed, a given or implicit cell is kept. When it is not, a given one is reported
  // and keeps its value, and an implicit one takes the default. Any other state takes the default,
  // allowed or not.
  switch (state_of(machine_n)) {
    case cell_given:
      if (!n_allowed) opt_report_rejected(cs("machine=n"));
      break;
    case cell_implicit:
      if (!n_allowed) opt_set_flag_value(machine_n, resolution_switches.default_machine_n);
      break;
    default: opt_set_flag_value(machine_n, resolution_switches.default_machine_n); break;
  }
  opt_apply_flag_rule(family(machine_o, &R::default_machine_o));
  opt_apply_flag_rule(machine_r_rule);
  opt_apply_flag_rule(family(machine_s, &R::default_machine_s));
}

void opt_resolve_save() { opt_apply_rules(save_rules); }

void opt_resolve_scheduling() {
  // s 64, e 65, i 66, d 67, g 68, t 69
  constexpr const char* rejected_texts[] = {"scheduling=d", "scheduling=g", "scheduling=t"};
  // A cell that matches none of the branches keeps its value, for example a given s or an
  // untouched d.
  for (int32_t cell = 64; cell <= 69; ++cell) {
    const int32_t st = state_of(cell);
    if (st == cell_implicit) {
      opt_set_flag_value(cell, 0);
    } else if (cell == 65 && st == cell_untouched) {
      // The letter e is the only one switched on when the user left it untouched, which makes it
      // the default scheduling.
      opt_set_flag_value(cell, 1);
    } else if (cell >= 67 && st == cell_given) {
      // Cells 67 to 69 map to indexes 0 to 2: a given cell 68 reports entry 1, scheduling=g.
      opt_report_rejected(cs(rejected_texts[cell - 67]));
    }
  }
}

void opt_resolve_suppress() {
  // The count of 7 must match suppress_defaults and must fit the suppress_cells array of the
  // switch block.
  for (int32_t i = 0; i < 7; ++i) {
    const int32_t cell = suppress_first_cell + i;
    const int32_t st = state_of(cell);
    // The sense is inverted: the default fields say that a letter is suppressed, the cell says
    // that it is not. A default of 1 therefore gives a cell of 0.
    if (st != cell_given && st != cell_implicit)
      opt_set_flag_value(cell, resolution_switches.*suppress_defaults[i] != 0 ? 0 : 1);
    // Done for every letter and after the default is in place, so given and implicit letters reach
    // the switch block too.
    switch_block.suppress_cells[i] = option_cells.flag[cell];
  }
}

void opt_resolve_natural_translate() {
  // A no form leaves both natural cells alone; only the TRANSLATE rules below still run.
  if (!no_form(flag_natural_given)) {
    if (state_of(flag_natural_given) == cell_untouched) {
      opt_set_flag_value(flag_natural_given, resolution_switches.default_natural);
      opt_set_flag_value(flag_natural_p, resolution_switches.default_natural_p);
    } else if (option_cells.flag[flag_natural_p] == 0) {
      // Reached when the option was used in some form but natural_p is still 0. A nonzero
      // natural_p is kept.
      opt_set_flag_value(flag_natural_p, resolution_switches.default_natural_p);
    }
  }
  opt_apply_rules(translate_rules);
}

void opt_check_translate_n(bool report) {
  // Cell 164 is translate=n. Only a given cell counts, here and for the options below, so a
  // default cannot cause a warning.
  if (!given(164)) return;
  const option_cells_type& c = option_cells;
  if (c.int_state[30] == cell_given) warn_combination(report, "TRANSLATE=N", "SCALAROPT");
  if (c.int_state[6] == cell_given) warn_combination(report, "TRANSLATE=N", "OPTIMIZE");
  if (c.int_state[8] == cell_given) warn_combination(report, "TRANSLATE=N", "ROUNDOFF");
  // SKIP is a flag cell, while the three options above are integer cells. Each conflict is tested
  // on its own, so one run can give up to four warnings.
  if (given(187)) warn_combination(report, "TRANSLATE=N", "SKIP");
}

void opt_check_assume_aggressive(bool report) {
  // Cells 23 and 113 are assume=b and aggressive=a; both must have been given by the user.
  if (given(23) && given(113)) warn_combination(report, "assume=b", "aggressive=a");
}

}  // namespace lor
