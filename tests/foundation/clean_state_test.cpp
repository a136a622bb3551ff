// The clean start of every test (support/clean_state.hpp): after the modules were set up, one
// clean_state puts them back as a fresh test program finds them.
#include "support/clean_state.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "c_layer/cpdata.hpp"
#include "control/phase_sequence.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/abstract_data.hpp"
#include "foundation/avl_tree.hpp"
#include "foundation/file_names.hpp"
#include "foundation/heap.hpp"
#include "foundation/message_catalogue.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/safeops.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/type_options.hpp"
#include "foundation/units.hpp"
#include "foundation/virtual_lines.hpp"
#include "induction/indstep.hpp"
#include "ipa/formal_maps.hpp"
#include "ipa/ipa_records.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/name_registry.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/builtin_names.hpp"
#include "ir/definition.hpp"
#include "ir/equivalence.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/logical_model.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/run_globals.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/structure_kit.hpp"
#include "ir/typecasting.hpp"
#include "ir/value_store.hpp"
#include "ir/work20.hpp"
#include "ir_analysis/engine_lists.hpp"
#include "ir_analysis/if_match.hpp"
#include "ir_analysis/index_kit.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "messages/cmfile.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "output/call_summary.hpp"
#include "output/cross_reference.hpp"
#include "output/fortran/niceprint.hpp"
#include "output/keyword_table.hpp"
#include "output/loop_table.hpp"
#include "output/unit_messages.hpp"
#include "parallel/full_timer.hpp"
#include "parallel/pardir.hpp"
#include "parallel/parloop.hpp"
#include "parallel/parreorder.hpp"
#include "parallel/serial.hpp"
#include "parallel/stmtconv.hpp"
#include "restructure/box_pairs.hpp"
#include "restructure/dead_code.hpp"
#include "restructure/literals.hpp"
#include "scalar/lifetime.hpp"
#include "scalar/simplify.hpp"
#include "support/child_process.hpp"
#include "support/message_setup.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_ir.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/algebra_simplify.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db_units.hpp"
#include "symbolic/newderiv.hpp"

namespace lor {
namespace {

// Pairs a module's initialiser with the query for its mark, so that one loop can drive modules
// that share no other interface. The test sees just the modules listed in the table below: a
// module with a mark that has no row there is not checked, even if clean_state leaves it marked.
struct initialised_module {
  // Printed to identify the module when a check fails; nothing looks a module up by it.
  const char* name;
  // Called without arguments in table order, so a module that needs another one must have its row
  // after it.
  void (*init)();
  // Asked twice: right after init, where it must answer true, and again after clean_state, where
  // it must answer false.
  bool (*initialised)();
};

// Modules with an initialised mark, each with an initialiser that sets it, in start-up order (an
// initialiser may need the storage managers and the message system, which run first).
const initialised_module marked_modules[] = {
    {"abstract_data", &adt_module_init, &adt_initialised},
    {"avl_tree", &avl_module_init, &avl_initialised},
    {"message_catalogue", &message_catalogue_module_init, &message_catalogue_module_initialised},
    {"safeops", &safeops_module_init, &safeops_initialised},
    {"type_options", &type_options_module_init, &type_options_initialised},
    {"file_names", &fname_module_init, &fname_initialised},
    {"run_globals", &run_globals_init, &run_globals_initialised},
    {"operator_tables", &expr_operator_tables_init, &operator_tables_initialised},
    {"expression_nodes", &expression_nodes_module_init, &expression_nodes_initialised},
    {"loop_cloning", &loop_cloning_module_init, &loop_cloning_initialised},
    {"stmtutil", &stmtutil_module_init, &stmtutil_initialised},
    {"stmtinit", &stmtinit_module_init, &stmtinit_initialised},
    {"adjust_flow_links", &adjust_flow_links_module_init, &adjust_flow_links_initialised},
    {"equivalence", &equiv_module_init, &equiv_initialised},
    {"definition", &definition_module_init, &definition_initialised},
    {"builtin_names", &builtin_module_init, &builtin_initialised},
    {"intrinsic_table", &intrinsic_type_classes_init, &intrinsic_type_classes_initialised},
    {"intrinsic_names", &intrinsic_table_module_init, &intrinsic_table_initialised},
    {"spare_globals", &spareglobals_module_init, &spareglobals_initialised},
    {"typecasting", &typecasting_module_init, &typecasting_initialised},
    {"global_utilities", &global_utilities_module_init, &global_utilities_initialised},
    {"logical_model", &logical_module_init, &logical_initialised},
    {"structure_kit", &structure_kit_module_init, &structure_kit_initialised},
    {"value_store", &value_store_module_init, &value_store_initialised},
    {"work20", &work20_module_init, &work20_initialised},
    {"cmfile", &cmfile_module_init, &cmfile_initialised},
    {"option_table", &opt_module_init, &opt_module_initialised},
    {"option_resolution", &opt_resolve_module_init, &opt_resolve_module_initialised},
    {"box_pairs", &box_pairs_module_init, &box_pairs_initialised},
    {"dead_code", &dead_code_module_init, &dead_code_initialised},
    {"literals", &literals_module_init, &literals_initialised},
    {"algebra_base", &algebra_base_module_init, &algebra_base_initialised},
    {"algebra", &algebra_module_init, &algebra_initialised},
    {"algebra_simplify", &algebra_simplify_module_init, &algebra_simplify_initialised},
    {"algebra_ir", &algebra_ir_module_init, &algebra_ir_initialised},
    {"algebra_query", &algebra_query_module_init, &algebra_query_initialised},
    {"asksym", &asksym_module_init, &asksym_initialised},
    {"newderiv", &newderiv_module_init, &newderiv_initialised},
    {"indstep", &indstep_module_init, &indstep_initialised},
    {"pointer_analysis", &ptr_module_init, &ptr_initialised},
    {"loop_lists", &looplist_init, &looplist_initialised},
    {"pardir", &pardir_init, &pardir_initialised},
    {"parloop", &parloop_init, &parloop_initialised},
    {"parreorder", &parreorder_init, &parreorder_initialised},
    {"serial", &serial_init, &serial_initialised},
    {"stmtconv", &stmtconv_init, &stmtconv_initialised},
    {"temputil", &temputil_module_init, &temputil_initialised},
    {"lifetime", &lifetime_init, &lifetime_initialised},
    {"simplify", &simplify_module_init, &simplify_initialised},
    {"temp_pool", &temp_pool_init, &temp_pool_initialised},
    {"formal_maps", &ipa_formalmap_module_init, &ipa_formalmap_initialised},
    {"ipa_records", &ipa_records_module_init, &ipa_records_initialised},
    {"library_memory", &lib_module_init, &lib_initialised},
    {"name_registry", &name_registry_module_init, &name_registry_initialised},
    {"engine_lists", &engine_lists_module_init, &engine_lists_initialised},
    {"if_match", &if_match_module_init, &if_match_initialised},
    {"index_kit", &index_kit_module_init, &index_kit_initialised},
    {"keyword_table", &print_keyword_table_init, &print_keyword_table_initialised},
    {"loop_table", &loop_table_init, &loop_table_initialised},
    {"cross_reference", &list_symbol_table_init, &list_symbol_table_initialised},
    {"call_summary", &list_call_summary_init, &list_call_summary_initialised},
    {"listing_words", &listing_words_init, &listing_words_initialised},
    {"niceprint", &niceprint_module_init, &niceprint_initialised},
    {"full_timer", &full_timer_init, &full_timer_initialised},
    {"unit_messages", &list_messages_init, &list_messages_initialised},
    {"phase_sequence", &phase_module_init, &phase_module_initialised},
};

// In a child, so that the initialisers leave this program's modules alone: every module is set
// up, clean_state runs, and the names of the modules still marked come back, one a line.
TEST(CleanState, ForgetsEveryInitialisedMark) {
  // The child reports through its standard output: silence means that both loops found nothing
  // wrong, and any text makes the comparison at the end fail and shows the module names.
  const test::child_result r = test::run_in_child([] {
    // The message system and the three storage managers come before the table because its
    // initialisers may use them. They have no rows of their own, so their state after the clean-up
    // is not examined here.
    test::start_messages();
    thing_module_init();
    pool_module_init();
    sparse_assoc_module_init();
    // Guards against an empty success. A module whose initialiser never set its mark would pass
    // the second loop without clean_state having done anything for it.
    std::string unset;
    for (const initialised_module& m : marked_modules) {
      m.init();
      // Asked directly after the module's own initialiser, and the name is collected instead of
      // stopping, so that one run lists all such modules.
      if (!m.initialised()) unset += std::string(m.name) + "\n";
    }
    // The heading tells this list apart from the one printed after the clean-up. Returning here
    // skips clean_state, since its result would mean little with modules that were not set up.
    if (!unset.empty()) {
      std::fprintf(stdout, "not set up:\n%s", unset.c_str());
      return;
    }
    // One call has to undo all the initialisers above; none of the modules is released separately
    // first.
    test::clean_state();
    for (const initialised_module& m : marked_modules) {
      // A name printed here belongs to a module that still counts as initialised. In a later test
      // it would be taken for ready although the storage behind it may be gone.
      if (m.initialised()) std::fprintf(stdout, "%s\n", m.name);
    }
  });
  // The child's error text is attached, because a child that dies in an initialiser may leave no
  // other hint of which one it was.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

// A started unit table puts unit 6 on standard output, where the run-time reports then go; the
// clean table has no streams, so reports go to standard error as in a fresh program.
TEST(CleanState, LeavesTheUnitTableAsBeforeStartUp) {
  // Unlike the test before it, this one changes the state of the test program itself. It dirties
  // three separate things, the unit table, the exit severity and a switch, and then expects a
  // single clean_state to restore them.
  rt_startup(0, true);
  rt_raise_exit_severity(severity_io);
  switch_block.listing_opened = 1;
  test::clean_state();
  // Null stands for no stream chosen, which is what sends reports to standard error. Were the
  // stream of unit 6 kept, reports of later tests would land on standard output.
  EXPECT_EQ(rt_primary_report_stream(), nullptr);
  EXPECT_EQ(rt_secondary_report_stream(), nullptr);
  // Checked apart from the report streams: those could be null while the table still held unit 6
  // as open.
  EXPECT_FALSE(unit_is_open(unit_designator::standard(6)));
  EXPECT_EQ(unit_output, 0);
  EXPECT_EQ(rt_get_exit_severity(), 0);
  // Compared with a newly made block instead of a literal, so the expected value follows the
  // default declared in the type. The check has force as long as that default is not the 1 stored
  // above.
  EXPECT_EQ(switch_block.listing_opened, switch_block_type{}.listing_opened);
}

// A test may replace a hook of the layers; the next test finds the kernel's own again.
TEST(CleanState, InstallsTheLayersHooksAgain) {
  // One hook is taken from each of the two tables, the virtual lines' and the IR's. Null can never
  // equal the address of a function, so the comparisons below hold only if clean_state wrote the
  // hooks again.
  vln_hooks.line_map_lookup = nullptr;
  ir_hooks.looplist_initialised = nullptr;
  test::clean_state();
  EXPECT_EQ(vln_hooks.line_map_lookup, &srcline_lookup);
  // The hook must point at the same function that the loop_lists row of the table above uses as
  // its query.
  EXPECT_EQ(ir_hooks.looplist_initialised, &looplist_initialised);
}

// The per-unit globals and the IR registries are forgotten, not walked: memory of the heap they
// pointed into is gone with it.
TEST(CleanState, ForgetsRecordsOfTheLastTest) {
  // Start-up in the order the modules need: messages, then things and pools, then the expression
  // nodes that build on them.
  test::start_messages();
  thing_module_init();
  pool_module_init();
  expression_nodes_module_init();
  // The record lives on this test's stack, so a pointer to it left in the globals would dangle
  // once the test returns.
  statement_record s;
  current_unit_globals.current_statement = &s;
  // Has to drop the pointer without following it, since in general the record may lie in memory
  // that no longer exists.
  test::clean_state();
  EXPECT_EQ(current_unit_globals.current_statement, nullptr);
  // With the mark gone, the module no longer passes for ready, and the second start-up below
  // begins from the same point as the first.
  EXPECT_FALSE(expression_nodes_initialised());
  // A fresh start-up works on top of it.
  heap_init();
  // Things and pools are set up again on the new heap before the expression nodes, as in the first
  // round. Blocks they held on the old heap must not be used again.
  thing_module_init();
  pool_module_init();
  expression_nodes_module_init();
  // Shows that the clean-up leaves the module able to start a second time, not merely unmarked.
  EXPECT_TRUE(expression_nodes_initialised());
}

}  // namespace
}  // namespace lor
