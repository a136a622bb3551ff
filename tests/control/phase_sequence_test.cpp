// The per-unit and back-end phase sequences: the order of their calls, the steps that switches
// decide, the switches forced around the loop-engine passes, the early ends, and the block walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/backend_sequence.hpp"
#include "control/file_driver.hpp"
#include "control/frame_fixture.hpp"
#include "control/phase_sequence.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/sym_scopes.hpp"
#include "options/option_table.hpp"
#include "parallel/full_engine.hpp"
#include "parallel/pardir.hpp"

namespace lor::test {
namespace {

using trace_list = std::vector<std::string>;

void append(trace_list& to, const trace_list& from) { to.insert(to.end(), from.begin(), from.end()); }

// One round of the iterated clean-up where nothing changes (so one pass whatever the repeat count).
trace_list cleanup_round(const std::string& call, bool lifetimes) {
  trace_list t{call, "equiv_range_clear()", "deadcode_module_init()", "temputil_module_init()", "temp_pool_init()"};
  if (lifetimes) append(t, {"equiv_range_set(0, 0)", "range_sets_alloc()", "range_sets_fill()", "equiv_headers_alloc()"});
  append(t, {"phase_fsubst_and_remove_temps(fsubst_mode)", "fwdsub_phase(1, fsubst_mode)", "removetemp_phase()",
             "phase_run_deadcode()", "deadcode_phase()", "equiv_setup_offsets()", "equiv_setup_all()"});
  if (lifetimes) append(t, {"phase_lifetime_changed()", "deadtime_phase(changed)"});
  append(t, {"equiv_headers_free()", "range_sets_free()", "equiv_range_free()"});
  return t;
}

trace_list lifetime_round(const std::string& call) {
  return {call,
          "deadcode_module_init()",
          "temputil_module_init()",
          "temp_pool_init()",
          "equiv_range_clear()",
          "phase_run_deadcode()",
          "deadcode_phase()",
          "equiv_range_set(0, 0)",
          "range_sets_alloc()",
          "range_sets_fill()",
          "equiv_headers_alloc()",
          "phase_lifetime_changed()",
          "deadtime_phase(changed)",
          "equiv_headers_free()",
          "range_sets_free()",
          "equiv_range_free()"};
}

struct sequence_modes {
  bool inline_ipa = false;
  bool ipa = false;
  bool serial = false;
  bool inline_and_copy = false;
};

// The back end of a unit without loops, with the parallel runtime on and -concurrentize off.
trace_list backend() {
  return {"phase_finish_unit()",
          "phase_backend()",
          "temputil_module_init()",
          "looplist_init()",
          "temp_pool_init()",
          "parloop_init()",
          "stmtconv_init()",
          "serial_init()",
          "parreorder_init()",
          "pardir_init()",
          "temputil_rewrite_unit()",
          "parloop_prune_empty_loops(root)",
          "stmt_fill_scratch64(0)",
          "expr_fill_scratch0(0)",
          "sym_new_generation(0, 0, new_generation_keep)",
          "pardir_build_block_table()",
          "parconv_convert_unit()",
          "stmt_fill_scratch64(0)",
          "expr_fill_scratch0(0)",
          "phase_backend_walk_blocks(root)",
          "par_mark_unused_new_symbols()",
          "parloop_fix_statement_labels()",
          "par_unit_end_phase()"};
}

// The whole sequence as the Part lists it, for a unit on which no phase changes anything.
trace_list expected_sequence(const sequence_modes& m) {
  trace_list t{"perfcco_analyze_unit()", "inst_init()", "inst_process_unit(unit.syntax_errors)",
               "simplify_statements(first_statement(), nullptr, 1, 0, 0)"};
  if (m.inline_ipa) t.push_back("ptr_scan_constant_assignments()");
  append(t, {"ipa_populate_formal_maps(0, 0)", "iostrength_phase()"});
  if (!m.inline_ipa) t.push_back("ptr_scan_constant_assignments()");
  if (m.inline_ipa) t.push_back("expand_subroutines()");
  append(t, {"ptr_analysis_phase()", "doloop_validate_phase(root_block())", "loopexit_phase()", "findloops_phase()",
             "globalutil_module_init()", "block_check_constant_tripcounts(root_block())", "iftoblockif_phase()",
             "iftointrinsic_phase()"});
  append(t, cleanup_round("phase_iterate_scalar_cleanup(-1, true, 1)", true));
  t.push_back("arrayref_normalize_phase()");
  append(t, lifetime_round("phase_iterate_lifetime(1)"));
  append(t, {"removetemp_phase()", "semanticifmerge_phase(0)", "floatinv_phase()", "semanticifrpmov_phase(nullptr, 1)",
             "iftoblockif_phase()", "limitscope_phase(1)", "newderiv_derive_assertions()", "cand_screen_unit(1)",
             "semanticifmerge_phase(0)", "reroll_phase()", "peel_wraparound_phase()", "indvar_phase()", "unlin_phase()"});
  append(t, cleanup_round("phase_iterate_scalar_cleanup(-1, true, 0)", true));
  append(t, {"loopblock_extent_phase()", "limitscope_phase(0)"});
  if (m.inline_ipa) t.push_back("expregion_copy_scan()");
  append(t, {"cdata_analyze_region(nullptr, 0, 1)", "structexp_phase()", "phase_lifetime_reset()", "lifetime_init()",
             "lifetime_analysis(0)", "getpp_init()", "search_phase()", "search_transform_unit()",
             "distribution_phase()", "par_serialize_loop_forms(1)", "full_run_engine()"});
  if (m.serial) t.push_back("par_serialize_loop_forms(1)");
  t.push_back("par_sections_to_doall()");
  if (m.ipa) t.push_back("flow_link_regions()");
  append(t, {"floatinv_phase()", "par_scan_outer_loops()",
             "phase_loop_fusion(\"loop_fusion_before_memory_management\", 0, true)", "phase_lifetime_reset()",
             "lifetime_init()", "lifetime_analysis(0)", "fusion_phase(fusion_argument)", "memmgmt_phase_a()",
             "memmgmt_phase_b()", "cand_screen_unit(1)", "full_run_engine()", "par_serialize_loop_forms(0)",
             "indstep_module_init()", "indstep_phase()", "indvar_search_phase()", "unexpand_scalars()",
             "lastvalue_phase(root_block(), 1)", "phase_codefloat()", "codefloat_phase()", "srlcd_phase()",
             "lifetime_init()", "lifetime_analysis(0)", "unroll_loops_phase()", "dep_arc_marking_phase()"});
  append(t, lifetime_round("phase_iterate_lifetime(-1)"));
  append(t, {"lifetime_init()", "lifetime_analysis(1)"});
  if (m.inline_and_copy) t.push_back("ipa_populate_formal_maps(1, 0)");
  append(t, backend());
  t.push_back("simplify_statements(first_statement(), nullptr, 1, 1, 1)");
  return t;
}

// A unit of one block, a function (kind 2) named f, with the sequence's switches set as given.
void set_up_unit(block_record& root, const sequence_modes& m) {
  root = block_record{};
  root.block_kind = block_kind_unit;
  current_unit_globals.root_block = &root;
  current_unit_globals.block_count = 1;
  sym_live_unit().unit_class = 2;
  sym_live_unit().unit_name.assign(cs("f"));
  sym_live_unit().unit_name_length = 1;
  switch_block_type& sw = switch_block;
  sw.inline_ipa_mode = m.inline_ipa ? 1 : 0;
  sw.ipa_mode = m.ipa ? 1 : 0;
  sw.serial_mode = m.serial ? 1 : 0;
  sw.inline_and_copy_mode = m.inline_and_copy ? 1 : 0;
  sw.parallel_runtime = 1;
  sw.multiprocessor_target = 1;
  option_cells.flag[30] = 0;  // -concurrentize
}

TEST(PhaseSequence, RunsItsStepsInOrderUnderEachMode) {
  const sequence_modes modes[] = {
      {},
      {.inline_ipa = true},
      {.ipa = true},
      {.serial = true},
  };
  for (const sequence_modes& m : modes) {
    const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
      block_record root;
      set_up_unit(root, m);
      frame_note(std::to_string(LOR_CALL(phase_run_unit())));
    });
    SCOPED_TRACE(::testing::Message() << "inline_ipa " << m.inline_ipa << " ipa " << m.ipa << " serial " << m.serial);
    ASSERT_EQ(run.status, 0) << run.err;
    trace_list expected{"phase_run_unit()"};
    append(expected, expected_sequence(m));
    EXPECT_EQ(run.trace, expected);
    EXPECT_EQ(run.notes, trace_list{"0"});
  }
}

TEST(PhaseSequence, ScalarLevelTwoGivesTheRepeatCount) {
  const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
    block_record root;
    set_up_unit(root, {});
    frame_note(std::to_string(phase_repeat_count(-1)) + " " + std::to_string(phase_repeat_count(2)));
    root.block_flags = 0x800;
    frame_note(std::to_string(phase_repeat_count(-1)) + " " + std::to_string(phase_repeat_count(2)) + " " +
               std::to_string(phase_repeat_count(0)));
    current_unit_globals.root_block = nullptr;
    frame_note(std::to_string(phase_repeat_count(-1)));
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.notes, (trace_list{"1 1", "4 2 4", "1"}));
}

TEST(PhaseSequence, EnginePassesRunWithForcedSwitchesThatAreRestored) {
  const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
    block_record root;
    set_up_unit(root, {});
    // The user's settings: vector off, concurrency on, loop ordering on.
    switch_block.vector_mode = 0;
    switch_block.concurrent_mode = 1;
    full_engine_loop_ordering() = 1;
    call_trace_set_observer([](const std::string& entry) {
      if (entry == "cand_screen_unit(1)" || entry == "full_run_engine()")
        frame_note(entry + " v" + std::to_string(switch_block.vector_mode) + " c" +
                   std::to_string(switch_block.concurrent_mode) + " o" + std::to_string(full_engine_loop_ordering()));
    });
    phase_run_unit();
    call_trace_set_observer(nullptr);
    frame_note("after v" + std::to_string(switch_block.vector_mode) + " c" + std::to_string(switch_block.concurrent_mode) +
               " o" + std::to_string(full_engine_loop_ordering()));
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.notes, (trace_list{"cand_screen_unit(1) v0 c1 o1", "full_run_engine() v0 c1 o1",
                                   "cand_screen_unit(1) v1 c0 o0", "full_run_engine() v1 c0 o0", "after v0 c1 o1"}));
}

TEST(PhaseSequence, InlineAndCopyPrecheckEndsAfterItWithResult2) {
  // Under -inline_and_copy with no routine list, a function without an IPA record is handed back.
  const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
    block_record root;
    set_up_unit(root, {.inline_ipa = true, .inline_and_copy = true});
    frame_note(std::to_string(phase_run_unit()));
    // A main program is never handed back.
    sym_live_unit().unit_class = 4;
    call_trace_start();
    frame_note(std::to_string(phase_run_unit()));
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.notes, (trace_list{"2", "0"}));
  // The trace holds the second run only: it went past the pre-check to the end.
  ASSERT_GE(run.trace.size(), 3u);
  EXPECT_EQ(run.trace[0], "perfcco_analyze_unit()");
  EXPECT_EQ(run.trace[1], "ipa_unit_precheck()");
  EXPECT_EQ(run.trace[2], "inst_init()");
  EXPECT_EQ(run.trace.back(), "simplify_statements(first_statement(), nullptr, 1, 1, 1)");
}

TEST(BackendSequence, WalksBlocksDepthFirstAndChoosesItsBranches) {
  // root: A (DO loop) holding B (vector form), then C (DO loop) holding D (vector form).
  const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
    block_record root, a, b, c, d;
    set_up_unit(root, {});
    a.block_kind = block_kind_do_loop;
    b.block_kind = block_kind_vector_loop;
    c.block_kind = block_kind_do_loop;
    d.block_kind = block_kind_vector_loop;
    root.block_inner = &a;
    a.block_next = &c;
    a.block_inner = &b;
    c.block_inner = &d;
    current_unit_globals.block_count = 5;
    call_trace_set_observer([](const std::string& entry) {
      const pardir_table_cells& table = pardir_block_table();
      if (entry == "pardir_build_block_table()")
        frame_note("table " + std::to_string(table.used) + " of " + std::to_string(table.capacity));
    });
    frame_note(std::to_string(phase_finish_unit()));
    call_trace_set_observer(nullptr);
    frame_note(pardir_block_table().table == nullptr ? "table released" : "table kept");
    // Without the parallel runtime: no parallel conversion, loops stay serial, only the vector
    // forms are turned back.
    switch_block.parallel_runtime = 0;
    call_trace_start();
    phase_finish_unit();
    // With -concurrentize the parallel regions get their symbol sets and loop directives.
    switch_block.parallel_runtime = 1;
    option_cells.flag[30] = 1;
    call_trace_start();
    phase_backend();
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.notes, (trace_list{"table 1 of 10", "1", "table released"}));
  const trace_list walk = entries_named(
      run.trace, {"parreorder_convert_loop", "serial_convert_vector_block", "parconv_convert_unit",
                  "pardir_region_symbol_sets", "pardir_process_loop_directives", "par_mark_unused_new_symbols"});
  EXPECT_EQ(walk, (trace_list{"parconv_convert_unit()", "parreorder_convert_loop(block, 1, 1)",
                              "serial_convert_vector_block(block)", "parreorder_convert_loop(block, 1, 1)",
                              "serial_convert_vector_block(block)", "pardir_region_symbol_sets(root)",
                              "pardir_process_loop_directives(root)"}));
}

TEST(BackendSequence, WithoutTheParallelRuntimeLoopsStaySerial) {
  const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
    block_record root, a, b;
    set_up_unit(root, {});
    a.block_kind = block_kind_do_loop;
    b.block_kind = block_kind_vector_loop;
    root.block_inner = &a;
    a.block_inner = &b;
    switch_block.parallel_runtime = 0;
    option_cells.flag[30] = 1;
    phase_finish_unit();
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.trace, (trace_list{"phase_backend()", "temputil_module_init()", "looplist_init()", "temp_pool_init()",
                                   "parloop_init()", "stmtconv_init()", "serial_init()", "temputil_rewrite_unit()",
                                   "parloop_prune_empty_loops(root)", "stmt_fill_scratch64(0)",
                                   "expr_fill_scratch0(0)", "phase_backend_walk_blocks(root)",
                                   "serial_convert_vector_block(block)", "par_mark_unused_new_symbols()",
                                   "parloop_fix_statement_labels()"}));
}

}  // namespace
}  // namespace lor::test
