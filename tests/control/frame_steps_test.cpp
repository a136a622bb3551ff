// The frame's tables of named steps: the file start-up, the module initialisers and the per-file
// driver's tables hold their steps in order with their conditions, and the start-up records the
// calls of the steps its mode selects, up to the step that ends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "control/call_trace.hpp"
#include "control/file_driver.hpp"
#include "control/file_startup.hpp"
#include "control/frame_fixture.hpp"
#include "control/phase_conditions.hpp"
#include "foundation/kernel_services.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/units.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

using call_list = std::vector<std::string>;

// A step as this test expects it: its name, its condition's name and the calls it records.
struct startup_row {
  // Compared with the step's own name. Two of these names also steer the expected trace:
  // "module_initialisers" marks where the initialisers' calls are inserted, and "resolve_options"
  // is where the failing mode stops.
  std::string name;
  // Must match the condition's text exactly, since it is both compared with the table and used as
  // the lookup key in startup_holds.
  std::string condition;
  // Empty for a step that is expected to leave nothing in the trace. Such a row still counts in
  // the comparison of names and order.
  call_list calls;
};

// The rows serve two checks: names and conditions against file_start_steps(), and the recorded
// calls against a real start-up. Row order is therefore also the expected call order, so moving a
// row changes both expectations.
const std::vector<startup_row>& expected_file_start() {
  static const std::vector<startup_row> rows{
      {"ir_check_switch", "always", {}},
      {"switch_defaults", "always", {"switch_defaults_base"}},
      {"option_values", "always", {"opt_values_init"}},
      {"run_globals", "always", {"run_globals_init"}},
      {"option_modules", "always", {"opt_module_init", "opt_resolve_module_init"}},
      {"message_texts", "always", {"message_catalogue_module_init"}},
      {"command_line", "always", {"opt_process_command_line"}},
      {"pass_modes", "always", {"passmode_init", "phase_module_init", "opt_resolve_init"}},
      {"integer_type_codes", "always", {}},
      {"resolve_options", "always", {"opt_resolve"}},
      {"option_switches", "always", {"opt_internal_defaults", "opt_set_switches"}},
      {"routine_option_groups", "always", {"newcl_module_init", "newcl_init_lists", "newcl_process"}},
      {"module_initialisers", "always", {"kernel_init_modules"}},  // then the initialisers' own record
      {"scratch_file_flags", "inline_ipa_mode or ipa_mode", {"tmpfile_clear_flags"}},
      {"standard_title", "always", {}},
      {"title_line", "listoptions_n", {"list_build_title_line"}},
  };
  return rows;
}

// These calls are expected directly after "kernel_init_modules" in the trace and before the calls
// of any later start-up step. A new initialiser needs a row here at its place in the order, with
// its calls in the order they are recorded.
const std::vector<startup_row>& expected_module_inits() {
  static const std::vector<startup_row> rows{
      {"timers", "listoptions_p", {"full_timer_init", "full_timer_start"}},
      {"io_strength_reduction", "always", {"iostrength_module_init"}},
      {"option_masks", "always", {"optmask_init"}},
      {"settings_block", "always", {"settings_block_init"}},
      {"storage_managers", "always", {"thing_module_init", "pool_module_init", "sparse_assoc_module_init"}},
      {"loop_cloning", "always", {"loop_cloning_module_init"}},
      {"assertion_derivation", "assertion_derivation", {"newderiv_module_init"}},
      {"assertions", "assertions_on", {"assertdb_module_init", "asksym_module_init"}},
      {"reporting", "always", {"message_reporter_module_init", "notation_module_init"}},
      {"expressions_and_statements",
       "always",
       {"expr_operator_tables_init", "expression_nodes_module_init", "unit_globals_init", "stmtutil_module_init"}},
      {"flow_links", "always", {"adjust_flow_links_module_init"}},
      {"symbols", "always", {"symtab_globals_init", "box_pairs_module_init", "symutil_module_init"}},
      {"services",
       "always",
       {"safe_module_init", "simplify_module_init", "fname_module_init", "vln_module_init"}},
      {"program_units", "always", {"program_units_module_init"}},
      {"c_front_end",
       "always",
       {"initmgr_module_init", "c_actions_module_init", "cpdata_module_init", "cproto_module_init"}},
      {"builtin_names", "always", {"builtin_module_init", "intrinsic_table_init"}},
      {"keyword_table", "always", {"print_keyword_table_init"}},
      {"pointers_and_casts", "always", {"ptr_module_init", "typecasting_module_init"}},
      {"cmfile_lists", "parallel_runtime", {"cmfile_module_init"}},
      {"unit_option_scope", "always", {"opt_enter_unit_scope"}},
      {"name_registry", "inline_ipa_mode or ipa_mode", {"name_registry_module_init"}},
      {"constants", "always", {"conststr_module_init", "literals_module_init"}},
      {"ipa_records",
       "always",
       {"ipa_records_module_init", "ipa_formalmap_module_init", "ipa_unitdata_module_init", "ipa_units_module_init"}},
      {"algebra",
       "always",
       {"algebra_base_module_init", "algebra_module_init", "algebra_simplify_module_init", "algebra_ir_module_init",
        "algebra_query_module_init", "algebra_sum_module_init"}},
  };
  return rows;
}

// The driver's tables: names and condition names.
using named_conditions = std::vector<std::pair<std::string, std::string>>;

// Only names and condition texts are checked for this table; neither the calls nor the outcome of
// the conditions is exercised here.
const named_conditions expected_file_steps{
    {"start_file", "always"},
    {"read_libraries", "inline_ipa_mode and from_libraries"},
    {"start_library", "inline_ipa_mode and not from_libraries and library_create"},
    {"ipa_file_pass", "inline_ipa_mode and not from_libraries"},
    {"write_library", "inline_ipa_mode and not from_libraries and library_create"},
    {"banner_line", "always"},
    {"input_name_line", "listoptions_n"},
    {"no_input_after_ipa_pass_errors", "syntax_errors"},
    {"open_input", "not syntax_errors"},
    {"begin_initialisers", "always"},
    {"units", "always"},
    {"error_count_line", "always"},
    {"end_of_file_sections", "always"},
    {"remove_scratch_files", "inline_ipa_mode and not from_libraries"},
};

const named_conditions expected_unit_parse_steps{
    {"reset_unit_state", "always"},
    {"clear_unit_flags", "always"},
    {"parse_unit", "always"},
    {"note_definitions", "always"},
    {"syntax_error_severity", "syntax_errors"},
    {"unit_name_line", "listoptions_n and has_definitions and optimisable"},
    {"clear_written_unoptimised", "always"},
};

const named_conditions expected_unit_output_steps{
    {"count_messages", "always"},
    {"options_section", "listing_on and listoptions_k and (pass-through, syntax_errors or written_unoptimised)"},
    {"message_summary", "listoptions_n"},
    {"no_more_units_after_syntax_errors", "syntax_errors"},
    {"unoptimised_compile_output", "not syntax_errors and written_unoptimised"},
};

// Flattens a table of the kernel into pairs that can be compared with the lists above. On the way
// it checks that no step name occurs twice: insert answers false in its second member for a
// repeated name. That is a non-fatal failure, so the remaining steps are still collected. Each
// step must have a condition, as the pointer is followed unchecked.
template <typename Step>
named_conditions names_and_conditions(std::span<const Step> table) {
  named_conditions out;
  std::set<std::string> names;
  for (const Step& s : table) {
    out.emplace_back(s.name, s.condition->name);
    EXPECT_TRUE(names.insert(s.name).second) << "two steps named " << s.name;
  }
  return out;
}

// Drops the calls from the expected rows, leaving the same form as the overload for the kernel's
// tables, so that one comparison covers size, order, names and conditions.
named_conditions names_and_conditions(const std::vector<startup_row>& rows) {
  named_conditions out;
  for (const startup_row& r : rows) out.emplace_back(r.name, r.condition);
  return out;
}

TEST(FrameSteps, TablesHoldTheStepsInOrderWithTheirConditions) {
  EXPECT_EQ(names_and_conditions(file_start_steps()), names_and_conditions(expected_file_start()));
  EXPECT_EQ(names_and_conditions(module_init_steps()), names_and_conditions(expected_module_inits()));
  EXPECT_EQ(names_and_conditions(file_steps()), expected_file_steps);
  EXPECT_EQ(names_and_conditions(unit_parse_steps()), expected_unit_parse_steps);
  EXPECT_EQ(names_and_conditions(unit_output_steps()), expected_unit_output_steps);
}

// The settings a start-up runs under, as this test reads them.
struct startup_mode {
  const char* label;
  // Placed between the program name and "u.c" on the child's command line. The flags below are not
  // derived from these options; they must be set by hand to agree with them.
  std::vector<std::string> options;
  bool list_n = false;
  bool list_p = false;
  bool inline_or_ipa = false;
  const char* ends_after = nullptr;  // the step after which kernel_start_file answers false
};

// Predicts a condition from its text instead of asking the kernel, so the expectation stays
// independent of the code under test. Only conditions used by the start-up and initialiser tables
// have an answer.
bool startup_holds(const std::string& condition, const startup_mode& m) {
  // The fixed switches and the parallel runtime are on at start-up unless a test turns them off.
  const std::map<std::string, bool> answers{
      {"always", true},           {"listoptions_n", m.list_n},
      {"listoptions_p", m.list_p}, {"inline_ipa_mode or ipa_mode", m.inline_or_ipa},
      {"assertion_derivation", true}, {"assertions_on", true},
      {"parallel_runtime", true},
  };
  const auto found = answers.find(condition);
  // A condition added to a table without an answer here fails the test by name. Returning false
  // then leaves the step's calls out of the expected list.
  if (found == answers.end()) {
    ADD_FAILURE() << "no answer for the condition " << condition;
    return false;
  }
  return found->second;
}

call_list expected_module_init_calls(const startup_mode& m) {
  call_list calls;
  for (const startup_row& r : expected_module_inits())
    if (startup_holds(r.condition, m)) calls.insert(calls.end(), r.calls.begin(), r.calls.end());
  return calls;
}

// Builds the trace a mode should give. For the inline mode, inline_or_ipa adds
// "name_registry_module_init" among the initialisers and "tmpfile_clear_flags" after them, while
// "full_timer_init" and "list_build_title_line" stay out because list_p and list_n are false.
call_list expected_start_calls(const startup_mode& m) {
  call_list calls;
  for (const startup_row& r : expected_file_start()) {
    if (!startup_holds(r.condition, m)) continue;
    calls.insert(calls.end(), r.calls.begin(), r.calls.end());
    // The initialisers record their calls while this step runs, so their list goes after the
    // step's own "kernel_init_modules" and before the next row.
    if (r.name == "module_initialisers") {
      const call_list inits = expected_module_init_calls(m);
      calls.insert(calls.end(), inits.begin(), inits.end());
    }
    // Tested after the row's calls are added, because the step that ends the start-up has still
    // recorded its own. With "resolve_options" the list ends at "opt_resolve" and holds no
    // "opt_internal_defaults".
    if (m.ends_after != nullptr && r.name == m.ends_after) break;
  }
  return calls;
}

// Runs the body in a child with the kernel's command line set (options and "u.c") and the call
// trace on; answers the names recorded and the lines the body printed ("N ...").
struct startup_run {
  int status = -1;
  call_list trace;
  call_list notes;
  std::string err;
};

// Unlike run_frame, this does not call kernel_start_file or start the trace. The body does both,
// so the start-up itself can be traced and an observer can be set before it begins.
startup_run run_startup(const std::vector<std::string>& options, const std::function<void()>& body) {
  temp_dir dir;
  write_file(dir.file("u.c"), "int f(void) { return 0; }\n");
  const child_result r = run_in_child(
      [&] {
        std::vector<std::string> args{"lorckern"};
        args.insert(args.end(), options.begin(), options.end());
        args.emplace_back("u.c");
        std::vector<char*> argv;
        // The pointers refer into the strings of args, so args must be complete before this loop;
        // a later insertion could move the strings and leave argv dangling. The null added next
        // ends argv and is not part of the count passed on.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        kernel_set_argv(static_cast<int>(args.size()), argv.data());
        rt_startup(0, true);
        body();
        call_trace_stop();
        for (const std::string& entry : call_trace()) std::printf("T %s\n", entry.c_str());
        // std::_Exit does not flush the C streams, so without this flush the buffered trace and
        // note lines could be lost before the parent reads them.
        std::fflush(stdout);
        std::_Exit(0);
      },
      dir.path());
  startup_run run{r.status, {}, {}, r.err};
  frame_read_child_lines(r.out, run.trace, run.notes);
  return run;
}

TEST(FrameSteps, StartUpRecordsTheCallsOfTheStepsTheModeSelects) {
  const startup_mode modes[] = {
      {.label = "plain", .options = {"-nocmp", "-nolist"}},
      {.label = "listoptions n and p", .options = {"-nocmp", "-listoptions=np"}, .list_n = true, .list_p = true},
      {.label = "inline", .options = {"-nocmp", "-inline"}, .inline_or_ipa = true},
      {.label = "ipa", .options = {"-nocmp", "-ipa"}, .inline_or_ipa = true},
      // A duplicate routine name is an error of the resolution: the start-up ends there.
      {.label = "resolution error", .options = {"-nocmp", "-inline=f,f"}, .ends_after = "resolve_options"},
  };
  for (const startup_mode& m : modes) {
    SCOPED_TRACE(m.label);
    const startup_run run = run_startup(m.options, [] {
      call_trace_start();
      // The trace starts just before this call, so the first entry expected is
      // "switch_defaults_base", from the second step; "ir_check_switch" records nothing.
      const bool started = kernel_start_file();
      std::printf("N %d %d\n", started ? 1 : 0, rt_get_exit_severity());
    });
    ASSERT_EQ(run.status, 0) << run.err;
    // The single note holds the start-up's answer and the exit severity: "1 0" for a start-up that
    // ran through, "0 5" for one ended by the resolution error. The child still exits with status
    // 0 in both cases.
    EXPECT_EQ(run.notes, call_list{m.ends_after == nullptr ? "1 0" : "0 5"});
    EXPECT_EQ(run.trace, expected_start_calls(m));
  }
}

TEST(FrameSteps, ModuleInitialisersLeaveOutTheStepsWhoseSwitchesAreOff) {
  // As the initialisers start: the fixed switch of the derivation, the assertions and the parallel
  // runtime off; the timers and the name registry on.
  const startup_run run = run_startup({"-nocmp", "-nolist"}, [] {
    // The observer changes the switches at the moment "kernel_init_modules" is recorded. The
    // earlier start-up steps, including those for switch defaults and option switches, have run by
    // then, and the initialisers' conditions are still to be evaluated.
    call_trace_set_observer([](const std::string& name) {
      if (name != "kernel_init_modules") return;
      phase_switches.assertion_derivation = 0;
      switch_block.assertions_on = 0;
      switch_block.parallel_runtime = 0;
      switch_block.listoptions_p = 1;
      switch_block.ipa_mode = 1;
    });
    call_trace_start();
    // A start-up that fails leaves with status 99, which the parent's status check reports instead
    // of comparing an incomplete trace.
    if (!kernel_start_file()) std::_Exit(99);
  });
  ASSERT_EQ(run.status, 0) << run.err;
  const auto from = std::find(run.trace.begin(), run.trace.end(), "kernel_init_modules");
  ASSERT_NE(from, run.trace.end());
  const auto to = std::find(from, run.trace.end(), "tmpfile_clear_flags");  // the next step: ipa_mode is on
  ASSERT_NE(to, run.trace.end());
  // Mirrors the two switches the observer turns on. The three it turns off cannot be expressed in
  // startup_mode, since startup_holds answers true for them; the set of excluded conditions below
  // covers those.
  const startup_mode switched{.label = "", .options = {}, .list_p = true, .inline_or_ipa = true};
  call_list expected;
  for (const startup_row& r : expected_module_inits()) {
    static const std::set<std::string> off{"assertion_derivation", "assertions_on", "parallel_runtime"};
    if (off.count(r.condition) == 0 && startup_holds(r.condition, switched))
      expected.insert(expected.end(), r.calls.begin(), r.calls.end());
  }
  // Both markers are excluded: from + 1 skips "kernel_init_modules", and the range ends before
  // "tmpfile_clear_flags". What remains is exactly the initialisers' own record, so a call from a
  // switched-off step would show up as an extra entry.
  EXPECT_EQ(call_list(from + 1, to), expected);
}

}  // namespace
}  // namespace lor::test
