/*
 * Walks a constant table of steps in order and settles one integer cell per step. Plain steps go
 * to opt_apply_int_rule; the others take a branch of apply_step that looks at the cell's state
 * and, in some cases, at a limit or permission in switch_block. Each step names its default as a
 * member pointer into resolution_switches, so the table is constant while the default is read only
 * when the step runs. The defaults and the user's cells must therefore be in place before
 * opt_resolve_integers is called. Its closing check on unrolling reads cells that the loop has
 * already settled.
 */
#include "options/resolve_integers.hpp"

#include <string>

#include "foundation/switch_block.hpp"
#include "options/option_resolution.hpp"

namespace lor {
namespace {

using namespace resolution_cells;

using R = resolution_switches_type;

// Integer cells with rules of their own, and the ones they read.
enum : int32_t {
  i_unroll2 = 15,
  i_each_invariant_if_growth = 36,
  i_max_invariant_if_growth = 37,
  i_unroll3 = 43,
  i_fuselevel = 50,
};

// Selects the branch of apply_step. That switch has no default branch, so a kind added here
// without a case there would leave its cell unresolved.
enum rule_kind : int32_t {
  plain,         // an int_rule
  arclimit,      // state 3: no limit; state 2 kept; otherwise the default
  namepart,      // state 2 kept; state 1 the default; state 0 gives 0
  growth_each,   // clipped to each_invariant_if_growth_limit with 200504
  growth_max,    // clipped to max_invariant_if_growth_limit with 200504
  fuselevel,     // copied into fusion_level, FUSE switched on
  processors,    // rejected while processors_allowed is 0
  unroll,        // above 100 clipped with 200504; 0 or not given: the default
};

struct integer_step {
  rule_kind kind;
  int_rule rule;
};

constexpr integer_step kept(int32_t cell, int32_t R::*entry) {
  return {plain, {cell, rule_defaulted, "", entry, 0}};
}
constexpr integer_step refused(int32_t cell, const char* text, int32_t R::*entry) {
  return {plain, {cell, rule_rejected, text, entry, 0}};
}
// The rule_defaulted stored here has no effect: for these kinds apply_step goes by the outer kind
// and uses only the cell, text and entry of the rule.
constexpr integer_step special(rule_kind kind, int32_t cell, const char* text, int32_t R::*entry) {
  return {kind, {cell, rule_defaulted, text, entry, 0}};
}

// Every integer cell in the order of resolution, which is the order of the messages.
constexpr integer_step integer_steps[] = {
    kept(27, &R::default_address_resolution),
    kept(48, &R::default_heaplimit),
    special(arclimit, 14, "", &R::default_arclimit),
    special(namepart, 41, "", &R::default_namepartitioning),
    special(namepart, 42, "", &R::default_namepartitioning_2),
    kept(23, &R::default_cacheline),
    kept(39, &R::default_cacheline_2),
    kept(22, &R::default_cachesize),
    kept(38, &R::default_cachesize_2),
    kept(44, &R::default_cache_prefetch_line_count),
    kept(45, &R::default_cache_prefetch_line_count_2),
    kept(18, &R::default_chunk),
    refused(0, "collapse", &R::default_collapse),
    refused(34, "complex", &R::default_complex),
    refused(1, "cthreshold", &R::default_cthreshold),
    refused(35, "dcomplex", &R::default_dcomplex),
    refused(33, "double", &R::default_double),
    kept(25, &R::default_dpregisters),
    special(growth_each, i_each_invariant_if_growth, "each_invariant_if_growth", &R::default_each_invariant_if_growth),
    kept(24, &R::default_fpregisters),
    kept(46, &R::default_hoist_loop_invariants),
    special(fuselevel, i_fuselevel, "", nullptr),
    kept(20, &R::default_inline_depth),
    kept(19, &R::default_inline_looplevel),
    kept(52, &R::default_inline_optimize),
    refused(28, "integer", &R::default_integer),
    kept(51, &R::default_ipa_depth),
    kept(21, &R::default_ipa_looplevel),
    kept(53, &R::default_ipa_optimize),
    kept(49, &R::default_int_cell_49),  // no option sets cell 49
    kept(3, &R::default_limit),
    kept(4, &R::default_lines),
    kept(2, &R::default_listingwidth),
    refused(29, "logical", &R::default_logical),
    special(growth_max, i_max_invariant_if_growth, "max_invariant_if_growth", &R::default_max_invariant_if_growth),
    kept(12, &R::default_minconcurrent),
    refused(5, "minvector", &R::default_minvector),
    refused(17, "minvectorconcurrent", &R::default_minvectorconcurrent),
    kept(6, &R::default_optimize),
    special(processors, int_processors, "processors", &R::default_processors),
    refused(32, "real", &R::default_real),
    kept(8, &R::default_roundoff),
    refused(31, "popt", &R::default_popt),
    kept(int_scalaropt, &R::default_scalaropt),
    kept(26, &R::default_setassociativity),
    kept(40, &R::default_setassociativity_2),
    refused(13, "softpipe", &R::default_softpipe),
    {plain, {int_strip, rule_rejected, "strip", nullptr, 0}},
    special(unroll, int_unroll, "unroll", &R::default_unroll),
    kept(i_unroll2, &R::default_unroll2),
    kept(i_unroll3, &R::default_unroll3),
    kept(47, &R::default_struct_align),
};

int32_t& value_of(int32_t cell) { return option_cells.int_value[cell]; }
int32_t state_of(int32_t cell) { return option_cells.int_state[cell]; }
bool given(int32_t cell) { return state_of(cell) == cell_given; }
// Needs a rule with a non-null entry. The fuselevel step has none, and its branch does not call
// this.
int32_t default_of(const int_rule& r) { return resolution_switches.*r.entry; }

// 200504 ""#1" too big; using maximum value: #2." (a warning), and the cell takes the maximum.
void clip_to(const int_rule& r, int32_t maximum) {
  const std::string text = std::to_string(maximum);
  opt_message(200504, cs(r.text), cs(text.c_str()), false);
  // Only the value changes. The state stays cell_given, so later tests still see an option the
  // user set.
  value_of(r.cell) = maximum;
}

// The limit applies to a given value only; a default is stored as it is, even above the limit.
// With a limit of 1000, a given 1500 is reported and becomes 1000, while a given 1000 passes
// unchanged.
void growth_rule(const int_rule& r, int32_t limit) {
  if (!given(r.cell)) {
    value_of(r.cell) = default_of(r);
  } else if (value_of(r.cell) > limit) {
    clip_to(r, limit);
  }
}

void apply_step(const integer_step& step) {
  const int_rule& r = step.rule;
  switch (step.kind) {
    case plain: opt_apply_int_rule(r); return;
    case arclimit:
      // Tested ahead of the given test, because the no form is also not given and would otherwise
      // take the default instead of the -1 that marks no limit.
      if (state_of(r.cell) == cell_no_form) {
        value_of(r.cell) = -1;
      } else if (!given(r.cell)) {
        value_of(r.cell) = default_of(r);
      }
      return;
    case namepart:
      // A no form matches neither test, so it leaves the cell as it stands, just as a given value
      // does.
      if (state_of(r.cell) == cell_implicit) {
        value_of(r.cell) = default_of(r);
      } else if (state_of(r.cell) == cell_untouched) {
        value_of(r.cell) = 0;
      }
      return;
    case growth_each: growth_rule(r, switch_block.each_invariant_if_growth_limit); return;
    case growth_max: growth_rule(r, switch_block.max_invariant_if_growth_limit); return;
    case fuselevel:
      // Without a given level neither the cell nor fusion_level is written, which is why this step
      // can have a null entry.
      if (!given(r.cell)) return;
      resolution_switches.fusion_level = value_of(r.cell);
      // An explicit FUSE setting wins over the implied one. Only the flag is raised; its state
      // still shows that the user did not give it.
      if (option_cells.flag_state[flag_fuse] != cell_given) option_cells.flag[flag_fuse] = 1;
      return;
    case processors:
      // A rejected count is reported but stays in the cell.
      if (!given(r.cell)) {
        value_of(r.cell) = default_of(r);
      } else if (switch_block.processors_allowed == 0) {
        opt_report_rejected(cs(r.text));
      }
      return;
    case unroll:
      // A given 0 counts as not given. So 0 becomes the default, 100 is kept, and 101 is reported
      // and becomes 100.
      if (!given(r.cell) || value_of(r.cell) == 0) {
        value_of(r.cell) = default_of(r);
      } else if (value_of(r.cell) >= 101) {
        clip_to(r, 100);
      }
      return;
  }
}

}  // namespace

void opt_resolve_integers() {
  for (const integer_step& step : integer_steps) apply_step(step);
  // Comes after the loop because SCALAROPT may only have received its default there. The unroll
  // options are tested by state, not by value, so UNROLL=0, whose cell now holds the default,
  // still needs SCALAROPT at 2.
  if ((given(int_unroll) || given(i_unroll2) || given(i_unroll3)) && value_of(int_scalaropt) < 2)
    opt_message(200501, cs("scalar optimize"), cs("unroll"), true);  // "#1 option < 2, cannot set #2 switch."
}

}  // namespace lor
