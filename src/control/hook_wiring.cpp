#include "control/hook_wiring.hpp"

#include "c_layer/c_region_options.hpp"
#include "c_layer/c_scanner.hpp"
#include "c_layer/constexpr.hpp"
#include "c_layer/conststring.hpp"
#include "c_layer/cpdata.hpp"
#include "control/ir_step_check.hpp"
#include "control/phase_sequence.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/virtual_lines.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ipa/ipa_units.hpp"
#include "ir_analysis/analysis_hooks.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "loops/bounds_normalise.hpp"
#include "loops/scc_components.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"
#include "options/newcl.hpp"
#include "options/option_resolution.hpp"
#include "output/cprint_util.hpp"
#include "parallel/expr_simplified.hpp"
#include "parallel/reduction_updates.hpp"
#include "control/phase_sequence.hpp"
#include "ipa/subroutine_expansion.hpp"
#include "restructure/dead_code.hpp"
#include "scalar/floatinv.hpp"
#include "scalar/simplifier.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {

void kernel_install_hooks() {
  // Foundation: reports go to the message system; virtual lines ask the C layer's line map; the
  // type-size options re-derive the symbol table's implicit typing once that table exists.
  msg_install_delivery(&msg_deliver);
  vln_hooks.line_map_lookup = &srcline_lookup;
  // Stops name the file and line they were working on, as the message system knows them.
  rt_set_location_provider(&msg_stop_location);
  kernel_option_hooks.implicit_types_changed = [] {
    if (symutil_initialised()) sym_implicit_defaults();
  };

  // The IR's utilities.
  ir_hooks_type& ir = ir_hooks;
  ir.simplify_expr = &simplify_expr;
  ir.expr_take_simplified = &expr_take_simplified;
  ir.looplist_init = &looplist_init;
  ir.looplist_initialised = &looplist_initialised;
  ir.looplist_clear_initialised = &looplist_clear_initialised;
  ir.looplist_add_local_to_loops = &looplist_add_local_to_loops;
  ir.par_reduction_to_update = &par_reduction_to_update;
  ir.bounds_normalise_loop = &bounds_normalise_loop;
  ir.ptr_symbol_is_address_taken = &ptr_symbol_is_address_taken;
  ir.assertdb_drop_block_assertions = &assertdb_drop_block_assertions;
  ir.cexpr_eval_constant = &cexpr_eval_constant;
  ir.conststr_hook_a = &conststr_hook_a;
  ir.conststr_free_hook = &conststr_free_hook;
  ir.conststr_hook_b = &conststr_hook_b;
  ir.notation_drop_statement = &notation_drop_statement;
  ir.notation_renumber_statement = &notation_renumber_statement;
  ir.unit_symbol_mark = &unit_symbol_mark;

  // The analyses' calls into the transforms.
  analysis_hooks_type& analysis = analysis_hooks;
  analysis.ipa_callee_is_marked = &ipa_callee_is_marked;
  analysis.dead_code_remove_if_test = &dead_code_remove_if_test;
  analysis.scc_component_of = &scc_component_of;
  analysis.scc_outer_only_concurrency = [] { return scc_settings().outer_only_concurrency; };

  // Invariant-IF floating asks kernel control for its resource limits.
  floatinv_hooks.resource_limits_reached = &resource_limits_reached;
  // So does subroutine expansion before each candidate.
  expansion_hooks.resource_limits_reached = &resource_limits_reached;
  // With the IR checks on, the unit is checked after every expansion and refusal.
  expansion_hooks.after_candidate = [](bool expanded) {
    ir_step_check_after(expanded ? "subroutine expansion" : "subroutine expansion refused", {});
  };

  // The calling-tree listing pages through the C printer's page check.
  ipa_units_hooks.page_check = &cprint_page_check;

  // Options: a registered input tells the C scanner that input remains.
  option_resolution_hooks.input_registered = [] { cscan_set_more_input(1); };
  // A routine's option group refreshes the C front end's context.
  newcl_hooks.front_end_context_refresh = [] {
    c_region_options_clear_nesting();
    c_region_options_to_flags();
  };
}

}  // namespace lor
