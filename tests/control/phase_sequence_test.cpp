// The per-unit and back-end phase sequences: the steps of each table with their conditions, the
// steps and calls a run records under each mode, the switches forced around the loop-engine
// passes, the pass structure of the iterated clean-up, the early ends, and the block walk.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "control/backend_sequence.hpp"
#include "control/file_driver.hpp"
#include "control/frame_fixture.hpp"
#include "control/ir_step_check.hpp"
#include "control/phase_sequence.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/global_utilities.hpp"
#include "ir/program_units.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ipa/ipa_records.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "parallel/full_engine.hpp"
#include "parallel/pardir.hpp"

namespace lor::test {
namespace {

using trace_list = std::vector<std::string>;

// Appends the parts in order. An empty part adds nothing, so a group of names that depends on a
// condition can be written in place as a choice between a list and an empty one.
trace_list joined(std::initializer_list<trace_list> parts) {
  trace_list t;
  for (const trace_list& p : parts) t.insert(t.end(), p.begin(), p.end());
  return t;
}

// What one round of the iterated clean-up records when nothing changes (one pass, whatever the
// repeat count).
trace_list cleanup_round(bool lifetimes) {
  // These four names are recorded between the module set-up and the first substitution, and only
  // when lifetimes are asked for. In lifetime_round the same four come after the dead-code phase
  // instead, so the two records can't share one list.
  const trace_list equivalences{"equiv_range_set", "range_sets_alloc", "range_sets_fill", "equiv_headers_alloc"};
  // The order here is the order the calls are recorded in. Only the two lifetime groups are
  // optional; the three frees at the end belong to both forms of the round.
  return joined({{"phase_iterate_scalar_cleanup", "equiv_range_clear", "dead_code_module_init",
                  "temputil_module_init", "temp_pool_init"},
                 lifetimes ? equivalences : trace_list{},
                 {"phase_fsubst_and_remove_temps", "fwdsub_phase", "removetemp_phase", "phase_run_deadcode",
                  "dead_code_phase", "equiv_setup_offsets", "equiv_setup_all"},
                 lifetimes ? trace_list{"phase_lifetime_changed", "deadtime_phase"} : trace_list{},
                 {"equiv_headers_free", "range_sets_free", "equiv_range_free"}});
}

// One lifetime pass, for a unit in which nothing changes. Dead code is removed before the
// equivalence ranges are set up, and the deadtime phase runs while they exist. The step table
// copies this list when a test first asks for the table, by which time the namespace-scope
// constants have been built.
const trace_list lifetime_round{"phase_iterate_lifetime", "dead_code_module_init", "temputil_module_init",
                                "temp_pool_init",         "equiv_range_clear",    "phase_run_deadcode",
                                "dead_code_phase",         "equiv_range_set",      "range_sets_alloc",
                                "range_sets_fill",        "equiv_headers_alloc",  "phase_lifetime_changed",
                                "deadtime_phase",         "equiv_headers_free",   "range_sets_free",
                                "equiv_range_free"};

// A step as this test expects it: its name, its condition's name, the engine switches it runs
// under, the result it ends the sequence with (-1: it never ends it), and the names it records.
struct expected_unit_step {
  // Must be unique over both step tables, since the tests pick steps out of a mixed record by
  // name. That is why a phase that runs again has a suffix such as _again or _last here, while its
  // calls keep their names.
  std::string name;
  // Looked up as a key in holds_in, so a new condition needs an answer there as well; the same
  // text is compared with the name of the real table's condition.
  std::string condition;
  engine_switches switches;
  // Compared with the real table only when it is 0 or more. A row with -1 leaves the table's own
  // end_result unchecked.
  int32_t end;
  // What is recorded after the step's name, in order. It may be empty for a step that calls no
  // recorded entry, as symbol_mark does.
  trace_list calls;
};

constexpr engine_switches as_set = engine_switches::as_set;

// The rows stand in running order, and the tests compare them with the real table index by index,
// so a step added, moved or renamed there needs the same change here. The list is built on the
// first call and then shared by reference.
const std::vector<expected_unit_step>& expected_unit_steps() {
  static const std::vector<expected_unit_step> steps{
      {"init_sequence_module", "sequence module not initialised", as_set, -1, {}},
      {"substitute_front_end_temporaries", "always", as_set, -1, {"temp_substitution_analyze_unit"}},
      {"inline_and_copy_precheck", "inline_ipa_mode and inline_and_copy_mode", as_set, 2, {"ipa_unit_precheck"}},
      {"instancing", "always", as_set, 3, {"inst_init", "inst_process_unit"}},
      {"simplify_unit", "always", as_set, -1, {"simplify_statements"}},
      {"constant_assignments_before_maps", "inline_ipa_mode", as_set, -1, {"ptr_scan_constant_assignments"}},
      {"formal_maps", "always", as_set, -1, {"ipa_populate_formal_maps"}},
      {"io_strength_reduction", "always", as_set, -1, {"iostrength_phase"}},
      {"constant_assignments", "not inline_ipa_mode", as_set, -1, {"ptr_scan_constant_assignments"}},
      {"subroutine_expansion", "inline_ipa_mode", as_set, -1, {"expand_subroutines"}},
      {"analyse_pointers", "pointer_analysis", as_set, -1, {"ptr_analysis_phase"}},
      {"validate_do_loops", "always", as_set, -1, {"doloop_validate_phase"}},
      {"loop_exits", "always", as_set, -1, {"loopexit_phase"}},
      {"find_loops", "always", as_set, -1, {"loop_finding_phase"}},
      {"constant_trip_counts", "always", as_set, -1, {"global_utilities_module_init", "block_check_constant_tripcounts"}},
      {"if_to_block_if", "always", as_set, -1, {"iftoblockif_phase"}},
      {"if_to_intrinsic", "always", as_set, -1, {"iftointrinsic_phase"}},
      {"scalar_cleanup", "always", as_set, -1, cleanup_round(true)},
      {"normalize_array_references", "always", as_set, -1, {"arrayref_normalize_phase"}},
      {"lifetime_cleanup", "always", as_set, -1, lifetime_round},
      {"remove_temporaries", "always", as_set, -1, {"removetemp_phase"}},
      {"merge_ifs", "always", as_set, -1, {"semanticifmerge_phase"}},
      {"float_invariant_ifs", "always", as_set, -1, {"floatinv_phase"}},
      {"move_if_guards", "always", as_set, -1, {"semanticifrpmov_phase"}},
      {"if_to_block_if_again", "always", as_set, -1, {"iftoblockif_phase"}},
      {"limit_scopes", "always", as_set, -1, {"limitscope_phase"}},
      {"derive_assertions", "assertion_derivation", as_set, -1, {"newderiv_derive_assertions"}},
      {"screen_for_concurrency", "always", engine_switches::concurrentize, -1, {"cand_screen_unit"}},
      {"merge_ifs_again", "always", as_set, -1, {"semanticifmerge_phase"}},
      {"reroll_loops", "always", as_set, -1, {"reroll_phase"}},
      {"peel_wraparound", "always", as_set, -1, {"peel_wraparound_phase"}},
      {"induction_variables", "always", as_set, -1, {"indvar_phase"}},
      {"unlinearize", "always", as_set, -1, {"unlin_phase"}},
      {"scalar_cleanup_again", "always", as_set, -1, cleanup_round(true)},
      {"loop_block_extents", "always", as_set, -1, {"loopblock_extent_phase"}},
      {"limit_scopes_again", "always", as_set, -1, {"limitscope_phase"}},
      {"expanded_region_copies", "inline_ipa_mode", as_set, -1, {"expregion_copy_scan"}},
      {"c_data_analysis", "c_data_analysis", as_set, -1, {"cdata_analyze_region"}},
      {"symbol_mark", "always", as_set, -1, {}},
      {"expand_structures", "always", as_set, -1, {"structexp_phase"}},
      {"lifetime_reset", "always", as_set, -1, {"phase_lifetime_reset", "lifetime_init", "lifetime_analysis"}},
      {"search_loops", "always", as_set, -1, {"getpp_init", "search_phase", "search_transform_unit"}},
      {"distribute_loops", "always", as_set, -1, {"distribution_phase"}},
      {"serialize_loop_forms", "always", as_set, -1, {"par_serialize_loop_forms"}},
      {"concurrentize_loops", "always", engine_switches::concurrentize, -1, {"full_run_engine"}},
      {"serialize_for_serial_mode", "serial_mode", as_set, -1, {"par_serialize_loop_forms"}},
      {"sections_to_doall", "always", as_set, -1, {"par_sections_to_doall"}},
      {"link_region_flow", "ipa_mode", as_set, -1, {"flow_link_regions"}},
      {"float_invariant_ifs_again", "always", as_set, -1, {"floatinv_phase"}},
      {"scan_outer_loops", "always", as_set, -1, {"par_scan_outer_loops"}},
      {"fuse_loops",
       "always",
       as_set,
       -1,
       {"phase_loop_fusion", "phase_lifetime_reset", "lifetime_init", "lifetime_analysis", "fusion_phase"}},
      {"memory_management", "always", as_set, -1, {"memmgmt_phase_a", "memmgmt_phase_b"}},
      {"vectorize_loops", "always", engine_switches::vectorize, -1, {"cand_screen_unit", "full_run_engine"}},
      {"serialize_loop_forms_last", "always", as_set, -1, {"par_serialize_loop_forms"}},
      {"induction_steps", "always", as_set, -1, {"indstep_module_init", "indstep_phase"}},
      {"search_induction_variables", "always", as_set, -1, {"indvar_search_phase"}},
      {"undo_scalar_expansion", "always", as_set, -1, {"unexpand_scalars"}},
      {"last_values", "always", as_set, -1, {"lastvalue_phase"}},
      {"float_code", "always", as_set, -1, {"phase_codefloat", "codefloat_phase"}},
      {"srlcd_treatment", "always", as_set, -1, {"srlcd_phase"}},
      {"lifetimes_before_unrolling", "always", as_set, -1, {"lifetime_init", "lifetime_analysis"}},
      {"unroll_loops", "unrolling", as_set, -1, {"unroll_loops_phase"}},
      {"mark_dependence_arcs", "dependence_arc_pass", as_set, -1, {"dep_arc_marking_phase"}},
      {"lifetime_cleanup_repeated", "always", as_set, -1, lifetime_round},
      {"final_lifetimes", "always", as_set, -1, {"lifetime_init", "lifetime_analysis"}},
      {"formal_maps_for_copies", "inline_and_copy_mode", as_set, -1, {"ipa_populate_formal_maps"}},
      {"back_end", "always", as_set, -1, {"phase_finish_unit"}},  // then the back end's own record
      {"final_simplify", "always", as_set, -1, {"simplify_statements"}},
  };
  return steps;
}

// A back-end step as this test expects it; the block walk of a unit whose root has no children.
struct expected_backend_step {
  std::string name;
  std::string condition;
  trace_list calls;
};

// The back end's counterpart, with neither engine switches nor an end result to expect. The
// conditions of region_directives and mark_unused_symbols are each other's negation, so a run
// records one of the two and not both.
const std::vector<expected_backend_step>& expected_backend_steps() {
  static const std::vector<expected_backend_step> steps{
      {"init_backend_modules",
       "always",
       {"temputil_module_init", "looplist_init", "temp_pool_init", "parloop_init", "stmtconv_init", "serial_init"}},
      {"init_parallel_modules", "parallel_runtime", {"parreorder_init", "pardir_init"}},
      {"backend_lifetimes", "scalaroptimize 2 or more", {"equiv_setup_all", "deadtime_phase", "range_sets_free"}},
      {"rewrite_temporaries", "always", {"temputil_rewrite_unit"}},
      {"prune_empty_loops", "always", {"parloop_prune_empty_loops"}},
      {"prepare_parallel_directives",
       "parallel_runtime",
       {"stmt_fill_scratch64", "expr_fill_scratch0", "sym_new_generation", "pardir_build_block_table"}},
      {"convert_parallel_blocks", "parallel_runtime and multiprocessor_target", {"parconv_convert_unit"}},
      {"clear_scratch_words", "always", {"stmt_fill_scratch64", "expr_fill_scratch0"}},
      {"walk_loop_blocks", "always", {"phase_backend_walk_blocks"}},
      {"region_directives",
       "parallel_runtime and concurrentize",
       {"pardir_region_symbol_sets", "pardir_process_loop_directives"}},
      {"mark_unused_symbols",
       "not (parallel_runtime and concurrentize)",
       {"par_mark_unused_new_symbols", "parloop_fix_statement_labels"}},
      {"clear_backend_marks", "always", {}},
  };
  return steps;
}

// The settings a run is made under.
struct run_mode {
  // Shown with a failure, to tell which mode of a list it came from. The modes are written with
  // designated initialisers, which must follow the order of the fields here; a field left out
  // keeps its default, so each mode spells out only how it differs from the plain one.
  const char* label;
  bool inline_ipa = false;
  // In the IPA mode the tests use, inline_ipa is set as well. The two are independent here: ipa
  // alone selects link_region_flow, while inline_ipa selects the steps for constant assignments,
  // subroutine expansion and region copies.
  bool ipa = false;
  bool inline_and_copy = false;
  bool main_program = false;  // a main program, which the -inline_and_copy pre-check never hands back
  bool serial = false;
  bool parallel = true;
  bool multiprocessor = true;
  bool concurrentize = true;
  bool level_two = false;
  bool fixed_off = false;     // the five fixed switches of the sequence off
  bool fresh_module = false;  // the sequence module not initialised when the unit starts
  // These three values go straight into the engine settings. No condition in holds_in reads them,
  // so they change what a step sees while it runs but not which steps are expected.
  std::uint8_t vector = 1;
  std::uint8_t concurrency = 1;
  std::uint8_t ordering = 1;
};

// Whether the named condition holds under the mode, by this test's own reading of the switches.
bool holds_in(const std::string& condition, const run_mode& m) {
  // Worked out once and used for both the condition and its negation below, so the two answers
  // can't drift apart.
  const bool parallel_concurrentize = m.parallel && m.concurrentize;
  // The answers are taken from the mode alone and not from the live switches, so a real condition
  // that reads the wrong switch shows up as a difference between the records.
  const std::map<std::string, bool> answers{
      {"always", true},
      {"sequence module not initialised", m.fresh_module},
      {"inline_ipa_mode", m.inline_ipa},
      {"not inline_ipa_mode", !m.inline_ipa},
      {"inline_ipa_mode and inline_and_copy_mode", m.inline_ipa && m.inline_and_copy},
      {"inline_and_copy_mode", m.inline_and_copy},
      {"ipa_mode", m.ipa},
      {"serial_mode", m.serial},
      {"pointer_analysis", !m.fixed_off},
      {"assertion_derivation", !m.fixed_off},
      {"c_data_analysis", !m.fixed_off},
      {"unrolling", !m.fixed_off},
      {"dependence_arc_pass", !m.fixed_off},
      {"parallel_runtime", m.parallel},
      {"parallel_runtime and multiprocessor_target", m.parallel && m.multiprocessor},
      {"parallel_runtime and concurrentize", parallel_concurrentize},
      {"not (parallel_runtime and concurrentize)", !parallel_concurrentize},
      {"scalaroptimize 2 or more", m.level_two},
  };
  const auto found = answers.find(condition);
  // An unknown name is reported without stopping the test, because the fatal assertions of
  // GoogleTest can't be used in a function that returns a value. The false answer then leaves the
  // step out of the expected record.
  if (found == answers.end()) {
    ADD_FAILURE() << "no answer for the condition " << condition;
    return false;
  }
  return found->second;
}

// The record opens with the name of the back end's entry. A step whose condition fails leaves no
// mark at all, neither its name nor its calls. Without the parallel runtime, for example,
// init_backend_modules and its calls are followed directly by rewrite_temporaries, unless
// backend_lifetimes is selected.
trace_list expected_backend_trace(const run_mode& m) {
  trace_list t{"phase_backend"};
  for (const expected_backend_step& s : expected_backend_steps()) {
    if (!holds_in(s.condition, m)) continue;
    t.push_back(s.name);
    t.insert(t.end(), s.calls.begin(), s.calls.end());
  }
  return t;
}

// Adds what finishing a unit records after the back end has returned: the unit-end phase, and only
// with the parallel runtime.
trace_list expected_finish_trace(const run_mode& m) {
  trace_list t = expected_backend_trace(m);
  if (m.parallel) t.push_back("par_unit_end_phase");
  return t;
}

// Everything a run of the whole sequence records, up to the step that ends it.
trace_list expected_unit_trace(const run_mode& m, const std::string& ending_step = "") {
  trace_list t;
  for (const expected_unit_step& s : expected_unit_steps()) {
    // A step that the mode doesn't select is passed over before the test for the ending step, so
    // naming such a step as the end would give the record of the whole sequence.
    if (!holds_in(s.condition, m)) continue;
    t.push_back(s.name);
    t.insert(t.end(), s.calls.begin(), s.calls.end());
    // The back end runs inside this step, so its record follows phase_finish_unit and comes before
    // final_simplify.
    if (s.name == "back_end") {
      const trace_list back_end = expected_finish_trace(m);
      t.insert(t.end(), back_end.begin(), back_end.end());
    }
    // The step that ends the unit is itself part of the record, with its calls. With the pre-check
    // as the end and the module already initialised, four names remain:
    // substitute_front_end_temporaries, temp_substitution_analyze_unit, inline_and_copy_precheck
    // and ipa_unit_precheck.
    if (s.name == ending_step) break;
  }
  return t;
}

// Takes the names of all steps whatever their conditions. Used as a filter, the full list also
// lets through a step that ran although the mode should have left it out.
trace_list names_of(const std::vector<expected_unit_step>& steps) {
  trace_list names;
  for (const expected_unit_step& s : steps) names.push_back(s.name);
  return names;
}

trace_list names_of(const std::vector<expected_backend_step>& steps) {
  trace_list names;
  for (const expected_backend_step& s : steps) names.push_back(s.name);
  return names;
}

// A unit of one block, a function (kind 2) named f, or a main program (kind 4), with the mode's
// switches set. A block without statements is no consistent unit, so the IR check between steps
// is off, whatever the build or the environment say.
void set_up_unit(block_record& root, const run_mode& m) {
  // The unit points at the caller's root afterwards, so root has to outlive the run. The tests
  // declare it in the same callback that runs the sequence.
  ir_step_check_set(false);
  // Clears the links to other blocks too. A test that wants child blocks must attach them after
  // this function has returned, and raise the block count itself.
  root = block_record{};
  root.block_kind = block_kind_unit;
  // The scalar optimisation level is taken from the root block's feature flags and not from a
  // global switch, so it has to be set after the block has been cleared.
  if (m.level_two) root.feature_flags = feature_scalaropt_2;
  current_unit_globals.root_block = &root;
  current_unit_globals.block_count = 1;
  sym_live_unit().unit_class = m.main_program ? 4 : 2;
  sym_live_unit().unit_name.assign(cs("f"));
  sym_live_unit().unit_name_length = 1;
  switch_block_type& sw = switch_block;
  sw.inline_ipa_mode = m.inline_ipa ? 1 : 0;
  sw.ipa_mode = m.ipa ? 1 : 0;
  sw.serial_mode = m.serial ? 1 : 0;
  sw.inline_and_copy_mode = m.inline_and_copy ? 1 : 0;
  sw.parallel_runtime = m.parallel ? 1 : 0;
  sw.multiprocessor_target = m.multiprocessor ? 1 : 0;
  sw.vector_mode = m.vector;
  sw.concurrent_mode = m.concurrency;
  // The function returns a reference to the engine's setting, which is why it can be assigned to
  // here and read in the observers below.
  full_engine_loop_ordering() = m.ordering;
  // Concurrentize is kept in the option cells, apart from the other switches, and is written
  // directly after the command line of the run has been dealt with.
  option_cells.flag[resolution_cells::flag_concurrentize] = m.concurrentize ? 1 : 0;
  // Without the reset the module counts as initialised, and the init_sequence_module step is
  // expected to be absent.
  if (m.fresh_module) phase_module_reset();
  // Four of the five switches lie in phase_switches and the fifth, for the dependence arcs, in
  // switch_block. They are only ever cleared here: in the other modes they keep the values they
  // have, which holds_in takes to be on.
  if (m.fixed_off) {
    phase_switches.pointer_analysis = phase_switches.assertion_derivation = phase_switches.c_data_analysis = 0;
    phase_switches.unrolling = switch_block.arcmark_phase_switch = 0;
  }
}

TEST(PhaseSequence, TableHoldsTheStepsInOrderWithTheirConditions) {
  const std::span<const phase_unit_step> table = phase_unit_steps();
  const std::vector<expected_unit_step>& expected = expected_unit_steps();
  // Fatal on purpose, since the loop uses one index for both lists and would run past the end of
  // the shorter one.
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(table[i].name, expected[i].name);
    EXPECT_EQ(table[i].condition->name, expected[i].condition);
    EXPECT_EQ(table[i].switches, expected[i].switches);
    if (expected[i].end >= 0) {
      EXPECT_EQ(table[i].end_result, expected[i].end);
    }
    EXPECT_NE(std::string(table[i].purpose), "");
  }
  // A step's name tells it apart in the record: from the other steps and from every entry called.
  std::set<std::string> names;
  // One set takes the names of both tables, so a back-end step may not share its name with a unit
  // step either. The insertion reports false for a name that is already there.
  for (const phase_unit_step& s : table) EXPECT_TRUE(names.insert(s.name).second) << s.name;
  for (const backend_step& s : backend_steps()) EXPECT_TRUE(names.insert(s.name).second) << s.name;
  // If a call had the name of a step, filtering the record by step names would count the call as a
  // step that ran.
  for (const expected_unit_step& s : expected)
    for (const std::string& call : s.calls) EXPECT_EQ(names.count(call), 0u) << call;
  for (const expected_backend_step& s : expected_backend_steps())
    for (const std::string& call : s.calls) EXPECT_EQ(names.count(call), 0u) << call;
}

// The same comparison for the back end's table. The uniqueness of its names is covered by the test
// of the unit table, which gathers both.
TEST(BackendSequence, TableHoldsTheStepsInOrderWithTheirConditions) {
  const std::span<const backend_step> table = backend_steps();
  const std::vector<expected_backend_step>& expected = expected_backend_steps();
  ASSERT_EQ(table.size(), expected.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(table[i].name, expected[i].name);
    EXPECT_EQ(table[i].condition->name, expected[i].condition);
    EXPECT_NE(std::string(table[i].purpose), "");
  }
}

TEST(PhaseSequence, RecordsTheStepsTheModeSelects) {
  // Each mode turns a different group of conditions. The main program gets through the pre-check,
  // so the steps for copies after it can be seen. The last mode expects the same record as the
  // plain one: with vector and concurrency off, the engine steps are still entered.
  const run_mode modes[] = {
      {.label = "plain"},
      {.label = "inline", .inline_ipa = true},
      {.label = "ipa", .inline_ipa = true, .ipa = true},
      {.label = "inline and copy, main program", .inline_ipa = true, .inline_and_copy = true, .main_program = true},
      {.label = "serial", .serial = true, .multiprocessor = false, .concurrentize = false},
      {.label = "no parallel runtime", .parallel = false},
      {.label = "scalaroptimize 2", .level_two = true},
      {.label = "fixed switches off", .fixed_off = true},
      {.label = "module not initialised", .fresh_module = true},
      {.label = "vector and concurrency off", .vector = 0, .concurrency = 0, .ordering = 0},
  };
  for (const run_mode& m : modes) {
    SCOPED_TRACE(m.label);
    const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
      block_record root;
      set_up_unit(root, m);
      // The result leaves the run as a note; 0 is what a unit gives that has gone through the
      // whole sequence.
      frame_note(std::to_string(phase_run_unit()));
    });
    // Stops at a run that failed as a whole, with its error output, before its partial record is
    // compared.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.notes, trace_list{"0"});
    const trace_list expected = expected_unit_trace(m);
    // The step names first (the clearer message), then everything recorded.
    EXPECT_EQ(entries_named(run.trace, names_of(expected_unit_steps())),
              entries_named(expected, names_of(expected_unit_steps())));
    EXPECT_EQ(entries_named(run.trace, names_of(expected_backend_steps())),
              entries_named(expected, names_of(expected_backend_steps())));
    // This catches what the two filtered comparisons can't: a missing or additional call inside a
    // step, or a call on the wrong side of a step's name.
    EXPECT_EQ(run.trace, expected);
  }
}

// Under concurrentize the vector switch is forced to 0 and the rest stay as the user set them;
// under vectorize the three are forced to 1, 0 and 0. The test reads the live switches at the
// moment each name is recorded, and once more after the unit.
TEST(PhaseSequence, EngineSwitchesAreForcedForTheirStepsAndRestoredAfter) {
  struct user_settings {
    std::uint8_t vector, concurrency, ordering;
  };
  // These are the calls inside a step whose switches are checked too. A step that set the switches
  // back too early would still show the right values at its own name, but not here.
  const std::set<std::string> engine_calls{"cand_screen_unit", "full_run_engine"};
  // No single setting shows both kinds of forcing in full. With 0, 1, 1 the concurrentize steps
  // look the same as the user's setting, and with 1, 0, 0 the vectorize step does. With 1, 1, 1
  // they differ from it: v0 c1 o1 for the former and v1 c0 o0 for the latter.
  for (const user_settings user : {user_settings{0, 1, 1}, user_settings{1, 0, 0}, user_settings{1, 1, 1}}) {
    const run_mode m{.label = "", .vector = user.vector, .concurrency = user.concurrency, .ordering = user.ordering};
    const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
      block_record root;
      set_up_unit(root, m);
      // Installed once the unit is set up, so that the notes begin with the run itself. The
      // observer is called for each name recorded, steps and calls alike, and the surplus is
      // filtered out further down.
      call_trace_set_observer([](const std::string& name) {
        frame_note(name + " v" + std::to_string(switch_block.vector_mode) + " c" +
                   std::to_string(switch_block.concurrent_mode) + " o" + std::to_string(full_engine_loop_ordering()));
      });
      phase_run_unit();
      call_trace_set_observer(nullptr);
      // Noted by hand after the sequence has returned, since no recorded name would show whether
      // the last values were put back.
      frame_note("after v" + std::to_string(switch_block.vector_mode) + " c" +
                 std::to_string(switch_block.concurrent_mode) + " o" + std::to_string(full_engine_loop_ordering()));
    });
    ASSERT_EQ(run.status, 0) << run.err;
    // Must build the same text as the observer, as the notes are compared as strings.
    auto settings_text = [](int v, int c, int o) {
      return " v" + std::to_string(v) + " c" + std::to_string(c) + " o" + std::to_string(o);
    };
    const std::string as_user = settings_text(user.vector, user.concurrency, user.ordering);
    // Every step, and the engine calls inside it, sees the switches its row names.
    trace_list expected;
    for (const expected_unit_step& s : expected_unit_steps()) {
      if (!holds_in(s.condition, m)) continue;
      // Chosen from the row's switches and applied to the step's name as well as its engine calls,
      // so the forcing has to be in place before the name is recorded.
      const std::string seen = s.switches == engine_switches::concurrentize
                                   ? settings_text(0, user.concurrency, user.ordering)
                               : s.switches == engine_switches::vectorize ? settings_text(1, 0, 0)
                                                                          : as_user;
      expected.push_back(s.name + seen);
      for (const std::string& call : s.calls)
        if (engine_calls.count(call) != 0) expected.push_back(call + seen);
    }
    expected.push_back("after" + as_user);
    trace_list noted;
    const trace_list step_names = names_of(expected_unit_steps());
    // The notes also hold the back end's steps and the ordinary calls, for which nothing is
    // expected here. What remains keeps its order, so the comparison covers the order as well.
    for (const std::string& note : run.notes) {
      // The name is the text before the first blank; the settings follow it.
      const std::string name = note.substr(0, note.find(' '));
      if (name == "after" || engine_calls.count(name) != 0 ||
          std::find(step_names.begin(), step_names.end(), name) != step_names.end())
        noted.push_back(note);
    }
    EXPECT_EQ(noted, expected) << as_user;
  }
}

TEST(PhaseSequence, InlineAndCopyPrecheckEndsTheUnitWithResult2) {
  // Under -inline_and_copy with no routine list, a function that nothing calls any more (its IPA
  // record has no live references) is handed back.
  const run_mode copy{.label = "", .inline_ipa = true, .inline_and_copy = true};
  const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
    block_record root;
    set_up_unit(root, copy);
    // Entered under f, the name that set_up_unit gives the unit, so that the pre-check can find
    // the record. The mode leaves main_program off, because a main program would not be handed
    // back.
    ipa_procedure_for_name(cs("f"), true, 0);
    frame_note(std::to_string(phase_run_unit()));
    // Shows that handing the unit back is not counted as a syntax error.
    frame_note(std::to_string(unit_status_flags.syntax_errors));
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.notes, (trace_list{"2", "0"}));
  EXPECT_EQ(run.trace, expected_unit_trace(copy, "inline_and_copy_precheck"));
  // Says outright that nothing is recorded after the pre-check, neither a later step nor any of
  // the back end.
  EXPECT_EQ(run.trace.back(), "ipa_unit_precheck");
}

TEST(PhaseSequence, SymbolMarkIsTheSymbolCountBeforeStructureExpansion) {
  const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
    block_record root;
    set_up_unit(root, {.label = ""});
    sym_new_temp(18, true);  // two temporaries of the unit, so that the count is not 0
    sym_new_temp(18, true);
    // A step's name is recorded before its calls, so this count is taken after symbol_mark has run
    // and before structexp_phase can add symbols.
    call_trace_set_observer([](const std::string& name) {
      if (name == "expand_structures") frame_note(std::to_string(sym_count()));
    });
    phase_run_unit();
    call_trace_set_observer(nullptr);
    frame_note(std::to_string(unit_symbol_mark()));
  });
  ASSERT_EQ(run.status, 0) << run.err;
  // Exactly one count from the observer and the mark after the run. The check is fatal because
  // both notes are indexed below.
  ASSERT_EQ(run.notes.size(), 2u);
  EXPECT_NE(run.notes[0], "0");
  EXPECT_EQ(run.notes[1], run.notes[0]);
}

TEST(PhaseSequence, CleanupPassesRepeatUpToTheCountWhileSomethingChanges) {
  // The answers of the passes in order: s for substitution (dead code changed), l for lifetimes.
  struct pass_case {
    // Limits two things: the substitution passes in one round, and the number of rounds, each of
    // which ends with one lifetime pass.
    int32_t repeat;
    std::string substitute_answers;  // '1' changed, '0' not, for successive passes
    std::string lifetime_answers;
    std::string passes;  // the passes run, in order
    // True only if the last lifetime pass still changed something, meaning the rounds ran out.
    // Changes made by substitution don't count: 1111 with lifetime answer 0 gives false.
    bool changed;
  };
  // Take the last case: each round substitutes twice (changed, then not) and runs one lifetime
  // pass, giving ssl. The lifetime answers 1, 1, 1, 0 lead to four rounds, and the final 0 makes
  // the result false. With a count of 2 and nothing but changes, both limits apply and the passes
  // are sslssl.
  const pass_case cases[] = {
      {1, "1111", "1111", "sl", true},
      {1, "0", "0", "sl", false},
      {4, "0000", "0000", "sl", false},
      {4, "1100", "0", "sssl", false},
      {4, "1111", "0", "ssssl", false},
      {4, "0000", "1110", "slslslsl", false},
      {4, "0000", "1111", "slslslsl", true},
      {2, "1111111", "1111", "sslssl", true},
      {4, "10101010", "1110", "sslsslsslssl", false},
  };
  for (const pass_case& c : cases) {
    std::string passes;
    // The positions run on across rounds and are not reset, so each answer string covers the whole
    // call. Once a string is used up, further passes answer that nothing changed.
    std::size_t s = 0, l = 0;
    const bool changed = phase_cleanup_passes(
        c.repeat,
        [&] {
          passes += 's';
          return s < c.substitute_answers.size() && c.substitute_answers[s++] == '1';
        },
        [&] {
          passes += 'l';
          return l < c.lifetime_answers.size() && c.lifetime_answers[l++] == '1';
        });
    EXPECT_EQ(passes, c.passes) << c.repeat << " " << c.substitute_answers << " " << c.lifetime_answers;
    EXPECT_EQ(changed, c.changed) << c.passes;
  }
  // At the fixed count of 4, at most 16 substitution passes.
  int32_t substitutions = 0;
  // Both passes report a change each time, so only the count can end the loops: four rounds of
  // four substitutions.
  phase_cleanup_passes(
      4, [&] { return ++substitutions > 0; }, [] { return true; });
  EXPECT_EQ(substitutions, 16);
}

TEST(PhaseSequence, LifetimePassesStopAtTheFirstWithoutChange) {
  struct lifetime_case {
    int32_t repeat;
    std::string answers;
    // The pass that finds no change is included. With answers 1101 and a count of 4, the third
    // pass answers 0 and the number is 3; the last answer is not asked for.
    int32_t passes;
  };
  const lifetime_case cases[] = {
      {1, "1111", 1}, {1, "0", 1}, {4, "1111", 4}, {4, "1101", 3}, {4, "0111", 1}, {2, "1111", 2},
  };
  for (const lifetime_case& c : cases) {
    // Unlike the test above, this one doesn't guard the end of the string, so a new case needs at
    // least as many answers as the passes it expects.
    std::size_t next = 0;
    int32_t calls = 0;
    const int32_t passes = phase_lifetime_passes(c.repeat, [&] {
      ++calls;
      return c.answers[next++] == '1';
    });
    EXPECT_EQ(passes, c.passes) << c.repeat << " " << c.answers;
    // The returned number is checked against the passes actually made, counted by the callback
    // itself.
    EXPECT_EQ(calls, c.passes);
  }
}

TEST(PhaseSequence, CleanupRoundsWithAndWithoutLifetimes) {
  // Without lifetimes the equivalence information is not set up, but freed all the same.
  const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
    block_record root;
    set_up_unit(root, {.label = ""});
    // LOR_CALL puts the name of the called function into the record, which is why each expected
    // round opens with one. The repeat counts -1 and 2 lead to the same single pass, since nothing
    // changes in the unit.
    LOR_CALL(phase_iterate_scalar_cleanup(-1, false, 0));
    LOR_CALL(phase_iterate_scalar_cleanup(2, true, 1));
    LOR_CALL(phase_iterate_lifetime(-1));
  });
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.trace, joined({cleanup_round(false), cleanup_round(true), lifetime_round}));
}

TEST(BackendSequence, RecordsTheStepsTheModeSelects) {
  // The multiprocessor target matters only together with the parallel runtime: switching it off
  // alone drops convert_parallel_blocks, while the two modes without the runtime expect the same
  // record.
  const run_mode modes[] = {
      {.label = "parallel, concurrentize"},
      {.label = "parallel, no multiprocessor target", .multiprocessor = false},
      {.label = "-noconcurrentize", .serial = true, .multiprocessor = false, .concurrentize = false},
      {.label = "parallel without concurrentize", .concurrentize = false},
      {.label = "no parallel runtime", .parallel = false},
      {.label = "no parallel runtime, multiprocessor off", .parallel = false, .multiprocessor = false},
      {.label = "scalaroptimize 2", .level_two = true},
      {.label = "scalaroptimize 2, no parallel runtime", .parallel = false, .level_two = true},
  };
  for (const run_mode& m : modes) {
    SCOPED_TRACE(m.label);
    const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
      block_record root;
      set_up_unit(root, m);
      // Called directly and not through LOR_CALL, so the record starts at phase_backend. Inside
      // the whole sequence the name phase_finish_unit comes before it.
      frame_note(std::to_string(phase_finish_unit()));
    });
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.notes, trace_list{"1"});
    EXPECT_EQ(run.trace, expected_finish_trace(m));
  }
}

// The order of the conversions shows how the tree was walked. Depth first gives loop, vector,
// loop, vector; visiting both loops before their children would give loop, loop, vector, vector.
TEST(BackendSequence, WalksBlocksDepthFirstAndHoldsTheShadowTableForThePass) {
  // root: A (DO loop) holding B (vector form), then C (DO loop) holding D (vector form).
  const trace_list walk_names{"parreorder_convert_loop", "serial_convert_vector_block"};
  struct walk_case {
    bool parallel;
    trace_list walk;
  };
  const walk_case cases[] = {
      {true,
       {"parreorder_convert_loop", "serial_convert_vector_block", "parreorder_convert_loop",
        "serial_convert_vector_block"}},
      // Without the parallel runtime the loops stay serial; only the vector forms are turned back.
      {false, {"serial_convert_vector_block", "serial_convert_vector_block"}},
  };
  for (const walk_case& c : cases) {
    const frame_run run = run_frame({"-nocmp", "-nolist"}, [&] {
      block_record root, a, b, cc, d;
      set_up_unit(root, {.label = "", .parallel = c.parallel});
      a.block_kind = block_kind_doall;
      b.block_kind = block_kind_reduction;
      cc.block_kind = block_kind_doall;
      d.block_kind = block_kind_reduction;
      // The links are made after set_up_unit, which would have cleared those of root. Inner leads
      // to the first child and next to the sibling, so A and C are both children of root.
      root.block_inner = &a;
      a.block_next = &cc;
      a.block_inner = &b;
      cc.block_inner = &d;
      // Replaces the count of 1 from set_up_unit with root and its four descendants; the size of
      // the table is derived from it.
      current_unit_globals.block_count = 5;
      // The capacity is read as the walk begins, after prepare_parallel_directives has built the
      // table. Without the parallel runtime that step is not selected, and the capacity is 0.
      call_trace_set_observer([&](const std::string& name) {
        if (name == "walk_loop_blocks") frame_note(name + " " + std::to_string(pardir_table_capacity()));
        if (name == "parreorder_convert_loop" || name == "serial_convert_vector_block") frame_note(name);
      });
      phase_backend();
      call_trace_set_observer(nullptr);
      // Read once the back end has returned, so it shows that the table doesn't stay allocated
      // beyond the pass.
      frame_note(pardir_table_capacity() == 0 ? "table released" : "table kept");
    });
    ASSERT_EQ(run.status, 0) << run.err;
    // The table has room for twice the unit's five blocks while the blocks are walked.
    const trace_list table_notes = c.parallel ? trace_list{"walk_loop_blocks 10"} : trace_list{"walk_loop_blocks 0"};
    // The capacity comes first, then the conversions, then the release, in the order in which the
    // notes were made.
    EXPECT_EQ(joined({table_notes, c.walk, {"table released"}}), run.notes) << c.parallel;
  }
}

}  // namespace
}  // namespace lor::test
