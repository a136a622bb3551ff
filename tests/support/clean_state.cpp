/*
 * Puts module state held in globals back to its start values, so that a test does not depend on
 * what ran before it. A constant table pairs a layer and a module name with a reset function;
 * clean_state walks it from the first entry to the last and then installs the kernel's hooks.
 * Modules that need several calls get a small wrapper ahead of the table, so that they too take a
 * single entry. Once installed, a gtest listener runs clean_state at the start of each test, and
 * module_resets hands out the same table for reading. The position of an entry matters, since a
 * reset may count on those above it having run.
 */
#include "support/clean_state.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_declarations.hpp"
#include "c_layer/c_declare.hpp"
#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_side_effect_lists.hpp"
#include "c_layer/c_statement_actions.hpp"
#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/c_loop_actions.hpp"
#include "c_layer/c_parser.hpp"
#include "c_layer/c_prototypes.hpp"
#include "c_layer/c_region_options.hpp"
#include "c_layer/c_scanner.hpp"
#include "c_layer/c_tags.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_layer/c_initializers.hpp"
#include "c_layer/conststring.hpp"
#include "c_layer/c_pragma_lines.hpp"
#include "c_layer/cpdata.hpp"
#include "c_layer/ctypeexpr.hpp"
#include "c_layer/inputtrans.hpp"
#include "c_layer/initmgr.hpp"
#include "c_layer/iostrength.hpp"
#include "c_layer/lio_format.hpp"
#include "c_layer/loopexit.hpp"
#include "c_layer/temp_substitution.hpp"
#include "c_types/cparser_pools.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "control/call_trace.hpp"
#include "control/file_driver.hpp"
#include "control/file_startup.hpp"
#include "control/hook_wiring.hpp"
#include "control/ir_step_check.hpp"
#include "control/phase_sequence.hpp"
#include "control/unit_reports.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/atom_piles.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/flexdd.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/nest_window.hpp"
#include "dependence/pair_nest_facts.hpp"
#include "dependence/pair_tests.hpp"
#include "dependence/pointer_analysis.hpp"
#include "dependence/range_disjointness.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/abstract_data.hpp"
#include "foundation/avl_tree.hpp"
#include "foundation/bitset.hpp"
#include "foundation/tmpfile.hpp"
#include "foundation/file_names.hpp"
#include "foundation/hash_table.hpp"
#include "foundation/heap.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/kernel_services.hpp"
#include "foundation/message_catalogue.hpp"
#include "foundation/name_table.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/report_tables.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/safeops.hpp"
#include "foundation/scratch_files.hpp"
#include "foundation/source_stack.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/symbol_cache.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/type_options.hpp"
#include "foundation/units.hpp"
#include "foundation/virtual_lines.hpp"
#include "induction/coupled_reductions.hpp"
#include "induction/expregion.hpp"
#include "induction/fwdsub.hpp"
#include "induction/indstep.hpp"
#include "induction/indvar.hpp"
#include "induction/indvar_search.hpp"
#include "induction/lastvalue.hpp"
#include "induction/limitscope.hpp"
#include "induction/origsym.hpp"
#include "induction/structexp.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/dataflow.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/nonserial_blocks.hpp"
#include "ir_analysis/reduction_classify.hpp"
#include "ir_analysis/reduction_nodes.hpp"
#include "ir_analysis/scc_records.hpp"
#include "ir_analysis/stmt_states.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "ir_analysis/work_estimate.hpp"
#include "loops/blob_ordering.hpp"
#include "loops/checkblocks.hpp"
#include "loops/fusion_groups.hpp"
#include "loops/loop_temporaries.hpp"
#include "loops/order_choice.hpp"
#include "loops/order_validate.hpp"
#include "loops/order_expand.hpp"
#include "loops/order_search.hpp"
#include "loops/stride_order.hpp"
#include "loops/memorder.hpp"
#include "loops/vector_optimizer.hpp"
#include "loops/scc_components.hpp"
#include "restructure/makescc.hpp"
#include "ipa/formal_maps.hpp"
#include "ipa/ipa_records.hpp"
#include "ipa/ipa_units.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/libfile.hpp"
#include "ipa/name_registry.hpp"
#include "ipa/spill_files.hpp"
#include "ipa/subroutine_expansion.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/builtin_names.hpp"
#include "ir/condition_trees.hpp"
#include "ir/definition.hpp"
#include "ir/equivalence.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/logical_model.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/reduction_class_tables.hpp"
#include "ir/run_globals.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/structure_kit.hpp"
#include "ir/symutil.hpp"
#include "ir/typecasting.hpp"
#include "ir/value_store.hpp"
#include "ir/work20.hpp"
#include "ir_analysis/engine_lists.hpp"
#include "ir_analysis/if_match.hpp"
#include "ir_analysis/index_kit.hpp"
#include "loops/temputil.hpp"
#include "messages/cmfile.hpp"
#include "messages/message_reporter.hpp"
#include "messages/message_writer.hpp"
#include "messages/notation.hpp"
#include "messages/option_mask.hpp"
#include "options/cmdline_scanner.hpp"
#include "options/newcl.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "options/resolve_files.hpp"
#include "output/c_printer.hpp"
#include "output/call_summary.hpp"
#include "output/cprint_declarations.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_output.hpp"
#include "output/cprint_statement.hpp"
#include "output/cross_reference.hpp"
#include "output/fortran/fprint_line.hpp"
#include "output/fortran/niceprint.hpp"
#include "output/fortran/niceprint_decl.hpp"
#include "output/fortran/niceprint_directives.hpp"
#include "output/fortran/niceprint_expr.hpp"
#include "output/fortran/niceprint_stmt.hpp"
#include "output/keyword_table.hpp"
#include "output/listing_page.hpp"
#include "output/loop_summary.hpp"
#include "output/loop_table.hpp"
#include "output/options_listing.hpp"
#include "output/statistics.hpp"
#include "output/unit_messages.hpp"
#include "parallel/concurrentize.hpp"
#include "parallel/full_cycles.hpp"
#include "parallel/full_engine.hpp"
#include "parallel/full_nest.hpp"
#include "parallel/fullmake.hpp"
#include "parallel/insert_syncs.hpp"
#include "parallel/two_version.hpp"
#include "parallel/full_recurrence.hpp"
#include "parallel/full_tests.hpp"
#include "parallel/full_timer.hpp"
#include "parallel/loop_reasons.hpp"
#include "parallel/cand_screens.hpp"
#include "parallel/instancing.hpp"
#include "parallel/sections_doall.hpp"
#include "parallel/min_concurrent_evaluator.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/loop_classification.hpp"
#include "parallel/parconv.hpp"
#include "parallel/pardir.hpp"
#include "parallel/microtask.hpp"
#include "parallel/pfor_lowering.hpp"
#include "parallel/region_syncs.hpp"
#include "parallel/runtime_names.hpp"
#include "parallel/guarded_reductions.hpp"
#include "parallel/outer_loop_scan.hpp"
#include "parallel/parloop.hpp"
#include "parallel/parreorder.hpp"
#include "parallel/serial.hpp"
#include "parallel/serial_loops.hpp"
#include "parallel/stmtconv.hpp"
#include "restructure/box_pairs.hpp"
#include "restructure/cleanup.hpp"
#include "restructure/condtranslate.hpp"
#include "restructure/dead_code.hpp"
#include "restructure/doloop_kit.hpp"
#include "restructure/doloop_validate.hpp"
#include "restructure/unit_flag_walk.hpp"
#include "restructure/iflist.hpp"
#include "restructure/ifreform.hpp"
#include "restructure/reconnectifs.hpp"
#include "restructure/modrecur.hpp"
#include "restructure/modrecurhelp.hpp"
#include "restructure/iftoblockif.hpp"
#include "restructure/converttodoloop.hpp"
#include "restructure/iftodo.hpp"
#include "restructure/iftodo_utilities.hpp"
#include "restructure/loop_finding.hpp"
#include "restructure/blockifrewrite.hpp"
#include "restructure/joinprep.hpp"
#include "restructure/convertelse.hpp"
#include "restructure/literals.hpp"
#include "restructure/substexpr.hpp"
#include "scalar/floatinv.hpp"
#include "scalar/iftointrinsic.hpp"
#include "scalar/lifetime.hpp"
#include "scalar/reduction_form.hpp"
#include "scalar/simplifier.hpp"
#include "scalar/simplify.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/boundary_values.hpp"
#include "symbolic/algebra_ir.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/algebra_simplify.hpp"
#include "symbolic/algebra_sum.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"
#include "symbolic/assert_spread.hpp"
#include "symbolic/oracle.hpp"
#include "symbolic/questions.hpp"
#include "symbolic/newderiv.hpp"
#include "symbolic/newderiv_facts.hpp"

namespace lor::test {
namespace {

// Modules whose state has no single reset of its own: the steps that together give the start
// state back.
void kernel_services_reset() {
  // The count of 0 goes with the null vector, so there is no element to read through it. A test
  // may have passed an argument vector of its own, whose strings can be gone by the time the next
  // test starts, so the old one must not stay in use.
  kernel_set_argv(0, nullptr);
  // The argument vector and this part of the module go back through separate calls, and the table
  // has one entry for both. State added to kernel_services that neither call covers needs a
  // further step here. In the table the wrapper runs after units_clear and before the tmpfile and
  // scratch_files resets.
  kernel_close_files_reset();
}
// Option state lives in two places, the table behind opt_table_reset and the global option_cells,
// and both have to go back together. With only the first reset, values set by one test would still
// be read from the cells by the next.
void option_table_reset() {
  // Freeing comes before overwriting. Once option_cells holds a fresh value, a pointer that was
  // kept in it can no longer be followed to the memory it named, and assigning over a raw pointer
  // frees nothing.
  opt_table_reset();  // frees the entries of the name lists
  // The whole object is replaced by a fresh one instead of being cleared member by member, so a
  // member added to option_cells_type later is put back without a change here. Its start value is
  // then whatever the type itself gives a new object, which keeps the defaults in one place.
  option_cells = option_cells_type{};
}
// Both tables go back to zero in every element, which is right only as long as zero is their start
// value. If either table is given another initial value, this wrapper has to change with it, or
// the first test after a reset would see something different from a fresh process.
void reduction_class_tables_reset() {
  // The bounds come from the table itself through std::begin and std::end, so adding a reduction
  // class and lengthening the table needs no change to a count here.
  std::fill(std::begin(reduction_class_category), std::end(reduction_class_category), 0);
  // std::fill deduces the type of the value from its argument and not from the elements. The
  // suffix therefore hands the masks an unsigned zero, where the categories above get a plain int.
  std::fill(std::begin(reduction_class_type_mask), std::end(reduction_class_type_mask), 0u);
}
// Gathers the state of several related modules under the single table entry scc_records. Neither
// makescc nor scc_components has an entry of its own, so whoever looks for their resets finds them
// here. New state in this group belongs in this function, or else in a separate entry placed where
// the modules it relies on have already been reset.
void scc_records_reset() {
  // Runs while the numbering, the item tables and the settings below still hold the values of the
  // previous test. Moving it down would make it run against fresh ones instead, so check what it
  // reads before changing the order.
  sccrec_module_reset();
  // This assignment and the similar ones below reach the module's state only if the accessors
  // return references. With a class type, an accessor changed to return by value would still
  // compile here: the fresh value would go into a temporary and be lost, and the old state would
  // stay without any message from the build.
  scc_components() = scc_component_numbering{};
  scc_item_tables() = scc_item_tables_type{};
  scc_settings() = scc_settings_type{};
  scc_module_clear();
  makescc_reset();
  // Comes after the calls to scc_module_clear and makescc_reset, so the item directions end as a
  // fresh value even if one of those calls has written to them.
  scc_item_directions() = scc_item_directions_type{};
}
// Clears the trace with its ordinary calls. Suppose a test left an observer set, five calls
// recorded and the trace running: the first step drops the observer, the second empties the five
// calls, the third turns the trace off. This is the last entry of the table, so calls that a trace
// left running has recorded during the earlier resets are dropped as well.
void call_trace_reset() {
  // The empty braces stand for no observer. This goes first because an observer left by a test may
  // refer to locals of that test which no longer exist, and it must not be called during the two
  // steps below.
  call_trace_set_observer({});
  call_trace_start();  // empties the record
  // Ends the running state that call_trace_start leaves behind; without it the next test would
  // begin with the trace on. The two calls cannot change places: stopping first and starting
  // second would also empty the record, but would leave the trace running.
  call_trace_stop();
}

// Bottom to top. Kept in the kernel's start-up order where it has one: the storage managers
// first, everything that lives in their memory after them. The private temporary directory of
// kernel_services is the process's and stays; its names are fresh by design.
constexpr module_reset resets[] = {
    // foundation: storage managers
    {"foundation", "heap", &heap_init},
    {"foundation", "thing_manager", &thing_module_reset},
    {"foundation", "pool_manager", &pool_module_reset},
    {"foundation", "sparse_assoc", &sparse_assoc_module_reset},
    // foundation: run-time layer, stores and tables
    {"foundation", "rt_errors", &rt_errors_reset},
    {"foundation", "units", &units_clear},  // the table before rt_startup: reports on standard error
    {"foundation", "kernel_services", &kernel_services_reset},
    {"foundation", "tmpfile", &tmpfile_module_reset},
    {"foundation", "scratch_files", &scratch_module_reset},
    {"foundation", "symbol_cache", &symbol_cache_reset},
    {"foundation", "source_stack", &source_stack_reset},
    {"foundation", "switch_block", &switch_block_reset},
    {"foundation", "kernel_option_values", &opt_values_init},
    {"foundation", "type_options", &type_options_module_reset},
    {"foundation", "message_catalogue", &message_catalogue_module_reset},
    {"foundation", "report_tables", &passmode_init},
    {"foundation", "abstract_data", &adt_module_reset},
    {"foundation", "avl_tree", &avl_module_reset},
    {"foundation", "bitset", &wordbuf_reset},
    {"foundation", "hash_table", &hash_forget_for_tests},
    {"foundation", "name_table", &nt_forget_for_tests},
    {"foundation", "safeops", &safeops_module_reset},
    {"foundation", "file_names", &fname_module_reset},
    {"foundation", "virtual_lines", &vln_module_reset},
    // ir (with the C types)
    {"ir", "run_globals", &run_globals_reset},
    {"ir", "loop_cloning", &loop_cloning_module_reset},
    {"ir", "operator_tables", &operator_tables_module_reset},
    {"ir", "expression_nodes", &expression_nodes_module_reset},
    {"ir", "exprutil", &exprutil_clear_switches},
    {"ir", "expr_typing", &expr_typing_module_reset},
    {"ir", "program_units", &program_units_module_reset},
    {"ir", "stmtutil", &stmtutil_module_reset},
    {"ir", "stmtinit", &stmtinit_module_reset},
    {"ir", "adjust_flow_links", [] { adjust_flow_links_set_initialised(false); }},
    {"ir", "symutil", &symtab_forget_for_tests},  // with sym_scopes, sym_names, sym_constants
    {"ir", "equivalence", &equiv_module_reset},
    {"ir", "definition", &definition_module_reset},
    {"ir", "builtin_names", &builtin_module_reset},
    {"ir", "intrinsic_table", &intrinsic_table_module_reset},
    {"ir", "typecasting", &typecasting_module_reset},
    {"ir", "condition_trees", &cond_module_reset},
    {"ir", "global_utilities", &global_utilities_module_reset},
    {"ir", "logical_model", &logical_module_reset},
    {"ir", "structure_kit", &structure_kit_module_reset},
    {"ir", "value_store", &value_store_module_reset},
    {"ir", "work20", &work20_module_reset},
    {"ir", "reduction_class_tables", &reduction_class_tables_reset},
    {"ir", "cparser_pools", &cparser_pools_forget},
    {"ir", "cpdata_symbol_types", &cpdata_symbol_types_module_reset},  // with the node pools
    {"ir", "ctypeutil", &ctypeutil_module_reset},
    // messages
    {"messages", "option_mask", &optmask_module_reset},
    {"messages", "message_reporter", &message_reporter_module_init},  // its whole state, quiet mode off
    {"messages", "message_writer", &msg_writer_module_reset},
    {"messages", "notation", &notation_module_reset},
    {"messages", "cmfile", &cmfile_module_reset},
    // options
    {"options", "option_table", &option_table_reset},
    {"options", "option_resolution", [] {
       // A table entry has room for one function, so the two calls are wrapped in a lambda. It
       // must stay without captures: only then does it convert to a plain function pointer, which
       // is what lets it stand in a constexpr table beside the named functions. An entry that
       // needs data of its own has to reach it through globals, as the named wrappers do.
       opt_resolve_module_reset();
       // The resolution switches have a reset separate from the rest of the module. It runs
       // second, so the values it sets are the ones that stand even if the call before it touches
       // a switch.
       resolution_switches_reset();
     }},
    {"options", "resolve_files", &opt_stdio_chain_reset},
    {"options", "cmdline_scanner", &cmdline_scanner_reset},
    {"options", "newcl", &newcl_module_init},  // its whole state
    // transforms: the C front end
    {"transforms", "c_tokens", &c_tokens_reset},
    {"transforms", "c_scanner", &cscan_reset},
    {"transforms", "c_parser", &cparse_reset},
    {"transforms", "c_prototypes", &cproto_module_reset},
    {"transforms", "c_declarations", &cdecl_reset},
    {"transforms", "c_declare", &cdecl_module_reset},
    {"transforms", "c_tags", &c_tags_module_reset},
    {"transforms", "c_statement_fragments", &c_statement_fragments_module_reset},
    {"transforms", "c_statement_actions", &c_statement_actions_module_reset},
    {"transforms", "c_initializers", &cinit_module_reset},
    {"transforms", "c_side_effect_lists", &csideeffects_module_reset},
    {"transforms", "temp_substitution", &temp_substitution_module_reset},
    {"transforms", "c_expression_actions", &c_expression_actions_module_reset},
    {"transforms", "c_loop_actions", &c_loop_actions_module_reset},
    {"transforms", "c_region_options", &c_region_options_module_reset},
    {"transforms", "c_actions", &c_actions_module_reset},
    {"transforms", "c_pragma_lines", &pragma_lines_module_reset},  // with c_pragma_actions
    {"transforms", "cpdata", &cpdata_module_reset},
    {"transforms", "initmgr", &initmgr_module_reset},
    {"transforms", "conststring", &conststr_module_reset},
    {"transforms", "ctypeexpr", &ctypeexpr_module_reset},
    {"transforms", "loopexit", &loopexit_module_reset},
    {"transforms", "inputtrans", &inputtrans_module_reset},
    // analysis and transforms: the phases
    {"transforms", "box_pairs", &box_pairs_seam_reset},
    {"analysis", "dataflow", &dataflow_module_reset},
    {"transforms", "cleanup", &cleanup_module_reset},
    {"transforms", "iflist", &iflist_module_reset},
    {"transforms", "reconnectifs", &reconnectifs_module_reset},
    {"transforms", "modrecur", &modrecur_module_reset},
    {"transforms", "modrecurhelp", &modrecurhelp_module_reset},
    {"transforms", "ifreform", &ifreform_module_reset},
    {"transforms", "substexpr", &subst_module_reset},
    {"transforms", "condtranslate", &condtranslate_module_reset},
    {"transforms", "iftoblockif", &iftoblockif_module_reset},
    {"transforms", "blockifrewrite", &blockifrewrite_module_reset},
    {"transforms", "joinprep", &joinprep_module_reset},
    {"transforms", "convertelse", &convertelse_module_reset},
    {"transforms", "dead_code", &dead_code_module_reset},
    {"transforms", "doloop_kit", &doloop_kit_module_reset},
    {"transforms", "loop_finding", &loop_finding_module_reset},
    {"transforms", "iftodo", &iftodo_module_reset},
    {"transforms", "iftodo_utilities", &iftodo_utilities_module_reset},
    {"transforms", "converttodoloop", &converttodoloop_module_reset},
    {"transforms", "doloop_validate", &doloop_validate_reset},
    {"transforms", "unit_flag_walk", &unit_flag_walk_reset},
    {"transforms", "literals", &literals_seam_reset},
    {"analysis", "algebra_base", &algebra_base_module_reset},
    {"analysis", "boundary_values", &boundary_values_module_reset},
    {"analysis", "algebra", &algebra_module_reset},
    {"analysis", "algebra_simplify", &algebra_simplify_seam_reset},
    {"analysis", "algebra_ir", &algebra_ir_seam_reset},
    {"analysis", "algebra_query", &algebra_query_seam_reset},
    {"analysis", "algebra_sum", &algebra_sum_module_reset},
    {"analysis", "asksym", &asksym_module_reset},
    {"analysis", "assertion_db", &assertdb_module_reset},
    {"analysis", "oracle", &oracle_module_reset},
    {"analysis", "assert_spread", &assert_spread_module_reset},
    {"analysis", "questions", &questions_module_reset},  // with the matching and text builders
    {"analysis", "newderiv", &newderiv_module_reset},
    {"analysis", "newderiv_facts", &newderiv_facts_reset},
    {"transforms", "indstep", &indstep_module_reset},
    {"transforms", "fwdsub", &fwdsub_module_reset},
    {"analysis", "scc_records", &scc_records_reset},
    {"analysis", "dependence_items", &dependence_items_reset},
    {"analysis", "dependence_arcs", &dependence_arcs_reset},
    {"analysis", "reference_atoms", &reference_atoms_reset},
    {"analysis", "graph_build", &graph_build_reset},
    {"analysis", "flexdd", &flexdd_module_reset},
    {"analysis", "pair_nest_facts", &pair_nest_facts_module_reset},
    {"analysis", "pair_tests", &pair_tests_reset},
    {"analysis", "range_disjointness", &range_disjointness_reset},
    {"analysis", "atom_piles", &atompile_module_reset},
    {"analysis", "index_expressions", &index_expressions_reset},
    {"analysis", "nest_window", &nest_window_reset},
    {"analysis", "pointer_analysis", &pointer_analysis_module_reset},
    {"analysis", "address_taken", &address_taken_module_reset},
    {"transforms", "full_engine", &full_engine_module_reset},
    {"transforms", "full_nest", &full_nest_module_reset},
    {"transforms", "fullmake", &fullmake_module_reset},
    {"transforms", "insert_syncs", &insert_syncs_module_reset},
    {"transforms", "two_version", &two_version_module_reset},
    {"transforms", "full_timer", &full_timer_module_reset},
    {"analysis", "loop_records", &loop_records_module_reset},
    {"transforms", "loop_reasons", &cand_reasons_module_reset},
    {"transforms", "cand_screens", &cand_screens_module_reset},
    {"transforms", "instancing", &inst_module_reset},
    {"transforms", "sections_doall", &sections_doall_module_reset},
    {"analysis", "stmt_states", &stmt_states_module_reset},
    {"analysis", "nonserial_blocks", &nonserial_module_reset},
    {"transforms", "full_tests", &full_tests_module_reset},
    {"transforms", "order_choice", &order_choice_module_reset},
    {"transforms", "full_cycles", &full_cycles_module_reset},
    {"transforms", "full_recurrence", &full_recurrence_module_reset},
    {"transforms", "concurrentize", &concurrentize_module_reset},
    {"transforms", "vector_optimizer", &vector_optimizer_module_reset},
    {"transforms", "stride_order", &stride_order_reset},
    {"transforms", "memorder", &memorder_module_reset},
    {"transforms", "checkblocks", &checkblocks_module_reset},
    {"transforms", "fusion_groups", &fusion_groups_module_reset},
    {"transforms", "blob_ordering", &blob_ordering_module_reset},
    {"transforms", "order_validate", &order_validate_module_reset},
    {"transforms", "loop_temporaries", &loop_temporaries_module_reset},
    {"transforms", "order_search", &order_search_module_reset},
    {"transforms", "order_expand", &order_expand_module_reset},
    {"analysis", "loop_lists", &looplist_module_reset},
    {"analysis", "work_estimate", &work_estimate_reset},
    {"transforms", "min_concurrent_evaluator", &mincon_module_reset},
    {"transforms", "parallel_loop_kit", &parkit_module_reset},
    {"transforms", "loop_classification", &parkit_classification_reset},
    {"transforms", "indvar", &indvar_module_reset},
    {"transforms", "indvar_search", &indvar_search_module_reset},
    {"analysis", "reduction_classify", &reduction_classify_reset},
    {"analysis", "block_conversions", &blockconv_module_reset},
    {"analysis", "reduction_nodes", &reduction_nodes_reset},
    {"transforms", "coupled_reductions", &coupled_module_reset},
    {"transforms", "structexp", &structexp_module_reset},
    {"transforms", "origsym", &origsym_module_reset},
    {"transforms", "lastvalue", &lastvalue_module_reset},
    {"transforms", "limitscope", &limitscope_module_reset},
    {"transforms", "expregion", &expregion_module_reset},
    {"transforms", "pardir", &pardir_module_reset},
    {"transforms", "microtask", &microtask_module_reset},
    {"transforms", "pfor_lowering", &pfor_module_reset},
    {"transforms", "region_syncs", &region_syncs_module_reset},
    {"transforms", "runtime_names", &runtime_names_init},
    {"transforms", "parconv", &parconv_module_reset},
    {"transforms", "parloop", &parloop_module_reset},
    {"transforms", "parreorder", &parreorder_module_reset},
    {"transforms", "serial", &serial_module_reset},
    {"transforms", "stmtconv", &stmtconv_module_reset},
    {"transforms", "serial_loops", &serial_loops_module_reset},
    {"transforms", "guarded_reductions", &guarded_reductions_module_reset},
    {"transforms", "outer_loop_scan", &outer_loop_scan_module_reset},
    {"transforms", "temputil", &temputil_seam_reset},
    {"transforms", "floatinv", &floatinv_module_reset},
    {"transforms", "lifetime", &lifetime_seam_reset},
    {"transforms", "simplify", &simplify_seam_reset},
    {"transforms", "simplifier", &simplifier_module_reset},
    {"analysis", "temp_pool", &temp_pool_seam_reset},
    {"transforms", "iftointrinsic", &iftointrinsic_reset},
    {"transforms", "reduction_form", &reduction_form_reset},
    {"transforms", "formal_maps", &formal_maps_seam_reset},
    {"transforms", "ipa_records", &ipa_records_seam_reset},
    {"transforms", "ipa_units", &ipa_units_seam_reset},
    {"transforms", "library_memory", &library_memory_seam_reset},
    {"transforms", "name_registry", &name_registry_seam_reset},
    {"transforms", "spill_files", &spill_files_reset},
    {"transforms", "subroutine_expansion", &subroutine_expansion_reset},
    {"transforms", "libfile", &libfile_module_clear},
    {"analysis", "engine_lists", &engine_lists_module_reset},
    {"analysis", "if_match", &if_match_module_reset},
    {"analysis", "index_kit", &index_kit_module_reset},
    {"transforms", "lio_format", &lio_format_module_reset},
    {"transforms", "iostrength", &iostrength_module_reset},
    // output
    {"output", "c_printer", &cprint_unit_module_reset},
    {"output", "cprint_declarations", &cprint_decl_module_reset},
    {"output", "cprint_expression", &cprint_expression_reset},
    {"output", "cprint_output", &cprint_output_module_reset},
    {"output", "cprint_statement", &cprint_statement_module_reset},
    {"output", "cross_reference", &cross_reference_module_reset},
    {"output", "call_summary", &call_summary_module_reset},
    {"output", "keyword_table", &keyword_table_module_reset},
    {"output", "listing_page", &listing_page_module_reset},
    {"output", "options_listing", &options_listing_module_reset},
    {"output", "loop_table", &loop_table_module_reset},
    {"output", "loop_summary", &loop_summary_module_reset},
    {"output", "statistics", &statistics_module_reset},
    {"output", "unit_messages", &unit_messages_module_reset},
    {"output", "niceprint", &niceprint_module_reset},
    {"output", "fprint_line", &fprint_line_module_reset},
    {"output", "niceprint_expr", &niceprint_expr_module_reset},
    {"output", "niceprint_stmt", &niceprint_stmt_module_reset},
    {"output", "niceprint_decl", &niceprint_decl_module_reset},
    {"output", "niceprint_directives", &niceprint_directives_module_reset},
    // control
    {"control", "file_startup", &file_startup_reset},
    {"control", "file_driver", &file_driver_reset},
    {"control", "phase_sequence", &phase_module_reset},
    {"control", "ir_step_check", &ir_step_check_reset},
    {"control", "unit_reports", &unit_reports_note_unit_start},  // the C warning count is 0 by now
    {"control", "call_trace", &call_trace_reset},
};

// EmptyTestEventListener supplies empty bodies for the other events, so only the start of a test
// is handled. Cleaning at the start and not at the end covers the first test too, whose state may
// have been changed by the program's own start-up, and it leaves the state of a failed test in
// place until the next one begins. The override can be private because gtest calls it through the
// public virtual function of the base class.
class clean_state_listener : public ::testing::EmptyTestEventListener {
  // gtest sends this event before it constructs the fixture, so what a fixture's constructor or
  // SetUp puts into the modules survives into the test body. SetUpTestSuite runs earlier than the
  // event of the suite's first test, so module state prepared there is wiped before any body sees
  // it. Each instance of a parameterised test counts as a test: one TEST_P with three values
  // brings three resets, and six when the run is repeated twice.
  void OnTestStart(const ::testing::TestInfo& /*test*/) override { clean_state(); }
};

}  // namespace

// The span is a view and copies nothing; the table has static storage, so the view stays valid for
// the whole run. Entries come in the order clean_state uses: the first four are heap,
// thing_manager, pool_manager and sparse_assoc, and the last is call_trace. A caller that runs the
// entries itself gets the resets without the hook installation, which is not part of the table.
std::span<const module_reset> module_resets() { return resets; }

// Brings all modules listed in the table back to their start state, then connects the hooks again.
// Pointers into module storage that a caller obtained earlier should be treated as dead
// afterwards, because the storage managers are reset as well. Nothing is caught here, so an
// exception from one reset ends the walk, with the later modules not yet reset and the hooks not
// installed.
void clean_state() {
  // Only the position in the table decides when a reset runs; the layer text has no influence. The
  // analysis entry dataflow, for example, runs between the transforms entries box_pairs and
  // cleanup. Place a new module after those whose memory or values its reset uses: unit_reports
  // stands near the end because it counts on the C warning count being 0 already. A module with
  // state but no entry keeps what the previous test left, and results then depend on the order of
  // the tests.
  for (const module_reset& r : resets) r.reset();
  // Comes after the whole walk because a reset may clear hooks that its module holds. Installed
  // any earlier, they could be removed again by a later entry, and the test would run with part of
  // the connections missing.
  kernel_install_hooks();
}

// Call it once, before RUN_ALL_TESTS. A second call would append a second listener, and each test
// would then start with two full resets. Append passes ownership to gtest, which deletes the
// listener itself, so the new here has no matching delete and the caller must not keep or free the
// object. Start events reach listeners in the order they were appended: one added before this call
// sees the state the previous test left, one added after it sees the clean state.
void install_clean_state_listener() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new clean_state_listener);
}

}  // namespace lor::test
