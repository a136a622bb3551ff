// The IR check between steps: a step that leaves the unit inconsistent stops the run with the
// internal error naming that step, in the per-unit loop and in the back end's; a check a step's row
// leaves out does not stop it; the switch reads the environment, and so does the list of steps
// after which the unit is dumped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "control/backend_sequence.hpp"
#include "control/ir_step_check.hpp"
#include "control/phase_sequence.hpp"
#include "ir/stmtutil.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

// The unit the steps run over: an assignment falling through to a second one, and a DO loop.
const char* const checked_unit_text =
    "@a x = 1\n"
    "@b y = 2\n"
    "@head do i = 1, n\n"
    "  z = i\n"
    "enddo\n";

enum class planted_fault {
  none,
  flow_link,       // b no longer lists a among its predecessors
  do_convention,   // the DO header's predecessors swapped: its loop end no longer comes second
  statement_block  // b belongs to no block
};

ir_unit* checked_unit = nullptr;  // the unit of the case running (in the child)

void plant(planted_fault fault) {
  ir_unit& u = *checked_unit;
  switch (fault) {
    case planted_fault::none:
      break;
    case planted_fault::flow_link: {
      statement_record* b = u["b"];
      for (int32_t i = 0; i < b->flow_pred_count; ++i)
        if (b->flow_preds[i] == u["a"]) b->flow_preds[i] = nullptr;
      break;
    }
    case planted_fault::do_convention: {
      statement_record* head = u["head"];
      std::swap(head->flow_preds[0], head->flow_preds[1]);
      break;
    }
    case planted_fault::statement_block:
      u["b"]->block = nullptr;
      break;
  }
}

planted_fault fault_of_case = planted_fault::none;

void note_line(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

// Three steps: one that changes nothing, the one that plants the fault, one that notes it ran.
std::vector<phase_unit_step> unit_steps_with(const ir_verify_checks& checks) {
  return {
      {"leave_unit", &when_always,
       [] {
         note_line("leave_unit ran");
         return true;
       },
       "changes nothing"},
      {"plant_fault", &when_always,
       [] {
         plant(fault_of_case);
         return true;
       },
       "leaves the planted fault", engine_switches::as_set, phase_result_done, checks},
      {"after_fault", &when_always,
       [] {
         note_line("after_fault ran");
         return true;
       },
       "notes that the loop went on"},
  };
}

std::vector<backend_step> backend_steps_with(const ir_verify_checks& checks) {
  return {
      {"leave_unit", &when_always, [](backend_pass&) { note_line("leave_unit ran"); }, "changes nothing"},
      {"plant_fault", &when_always, [](backend_pass&) { plant(fault_of_case); }, "leaves the planted fault",
       checks},
      {"after_fault", &when_always, [](backend_pass&) { note_line("after_fault ran"); },
       "notes that the loop went on"},
  };
}

TEST(IrStepCheck, AFaultStopsTheRunWithTheNameOfTheStepThatLeftIt) {
  struct check_case {
    const char* name;
    bool backend;  // the back end's loop, else the per-unit loop
    bool switch_on;
    planted_fault fault;
    ir_verify_checks checks;  // the planting step's row; the other steps check everything
    const char* stopped_at;   // the step after which the run stops; null: it does not
    const char* problem;      // the start of the problem reported
  };
  const ir_verify_checks all{};
  const check_case cases[] = {
      {"flow link, per-unit loop", false, true, planted_fault::flow_link, all, "plant_fault", "edge "},
      {"flow link, back end", true, true, planted_fault::flow_link, all, "plant_fault", "edge "},
      {"flow links are checked whatever the row says", false, true, planted_fault::flow_link, {false, false},
       "plant_fault", "edge "},
      {"switch off", false, false, planted_fault::flow_link, all, nullptr, ""},
      {"switch off, back end", true, false, planted_fault::flow_link, all, nullptr, ""},
      {"DO convention", false, true, planted_fault::do_convention, all, "plant_fault", "DO header "},
      {"DO convention, back end", true, true, planted_fault::do_convention, all, "plant_fault", "DO header "},
      // A check the row leaves out is made after the next step that makes it.
      {"DO convention left out by the row", false, true, planted_fault::do_convention, {false, true},
       "after_fault", "DO header "},
      {"statement outside the tree", false, true, planted_fault::statement_block, all, "plant_fault",
       "statement "},
      {"block tree left out by the row, back end", true, true, planted_fault::statement_block, {true, false},
       "after_fault", "statement "},
      {"no fault", false, true, planted_fault::none, all, nullptr, ""},
  };
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.name);
    start_ir();
    ir_unit unit = build_unit(checked_unit_text);
    ASSERT_EQ(ir_verify_unit(), "");
    const child_result r = run_in_child([&] {
      checked_unit = &unit;
      fault_of_case = c.fault;
      ir_step_check_set(c.switch_on);
      if (c.backend) {
        const std::vector<backend_step> steps = backend_steps_with(c.checks);
        phase_backend_steps(steps);
      } else {
        const std::vector<phase_unit_step> steps = unit_steps_with(c.checks);
        phase_run_steps(steps);
      }
    });
    const bool stopped_early = c.stopped_at != nullptr && std::string(c.stopped_at) == "plant_fault";
    const std::string notes = stopped_early ? "leave_unit ran\n" : "leave_unit ran\nafter_fault ran\n";
    EXPECT_EQ(r.out.substr(0, notes.size()), notes);
    if (c.stopped_at == nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, notes);
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out.find("after_fault ran"), stopped_early ? std::string::npos : notes.find("after_fault ran"));
    const std::string step = c.stopped_at;
    EXPECT_NE(r.err.find("IR check after step " + step + ": " + c.problem), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" ### Internal Error : IR check: " + step + "\n"), std::string::npos) << r.err;
  }
}

TEST(IrStepCheck, TheProblemLineReportsTheFirstProblemOfTheCheck) {
  start_ir();
  ir_unit unit = build_unit(checked_unit_text);
  checked_unit = &unit;
  plant(planted_fault::flow_link);
  plant(planted_fault::statement_block);
  const std::string problems = ir_verify_unit();
  ASSERT_NE(problems.find('\n'), std::string::npos);
  const std::string first = problems.substr(0, problems.find('\n'));
  const child_result r = run_in_child([] {
    ir_step_check_set(true);
    ir_step_check_after("some_step", {});
  });
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("IR check after step some_step: " + first + "\n"), std::string::npos) << r.err;
  // A step name too long for the message's 30 characters is cut there; the problem line keeps it.
  const child_result cut = run_in_child([] {
    ir_step_check_set(true);
    ir_step_check_after("substitute_front_end_temporaries", {});
  });
  EXPECT_EQ(cut.status, 3);
  EXPECT_NE(cut.err.find(" ### Internal Error : IR check: substitute_front_end\n"), std::string::npos) << cut.err;
  EXPECT_NE(cut.err.find("IR check after step substitute_front_end_temporaries: " + first), std::string::npos)
      << cut.err;
}

TEST(IrStepCheck, TheSwitchIsTheEnvironmentVariableElseTheBuildDefault) {
  struct switch_case {
    const char* value;  // null: not set
    int expected;       // 1 on, 0 off, -1 the build default (what an unset variable gives)
  };
  const switch_case cases[] = {{"1", 1}, {"0", 0}, {nullptr, -1}, {"yes", -1}, {"", -1}};
  auto read_with = [](const char* value) {
    const child_result r = run_in_child([value] {
      if (value != nullptr) {
        setenv("LOR_CHECK_IR", value, 1);
      } else {
        unsetenv("LOR_CHECK_IR");
      }
      ir_step_check_read_switch();
      std::_Exit(ir_step_check_on() ? 1 : 0);
    });
    return r.status;
  };
  const int build_default = read_with(nullptr);
  ASSERT_TRUE(build_default == 0 || build_default == 1);
  for (const switch_case& c : cases) {
    EXPECT_EQ(read_with(c.value), c.expected >= 0 ? c.expected : build_default) << (c.value ? c.value : "unset");
  }
}

TEST(IrStepCheck, TheDumpStepsAreTheNamedStepsOfEitherTableElseTheRunStops) {
  struct dump_case {
    const char* value;     // LOR_DUMP_AFTER; null: not set
    const char* steps;     // the steps taken, one a line; null: the run stops
    const char* unknown;   // the name the stop's message gives
  };
  const dump_case cases[] = {
      {nullptr, "", nullptr},
      {"", "", nullptr},
      {"if_to_intrinsic", "if_to_intrinsic\n", nullptr},
      {"if_to_intrinsic,if_to_block_if", "if_to_intrinsic\nif_to_block_if\n", nullptr},
      {"final_simplify,walk_loop_blocks", "final_simplify\nwalk_loop_blocks\n", nullptr},
      {"if_to_intrinsic,no_such_step", nullptr, "no_such_step"},
      {"If_To_Intrinsic", nullptr, "If_To_Intrinsic"},
      {"if_to_intrinsic,", nullptr, ""},
      {"if_to_intrinsic, if_to_block_if", nullptr, " if_to_block_if"},
  };
  for (const dump_case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "unset");
    const child_result r = run_in_child([&c] {
      if (c.value != nullptr) {
        setenv("LOR_DUMP_AFTER", c.value, 1);
      } else {
        unsetenv("LOR_DUMP_AFTER");
      }
      ir_step_check_read_switch();
      for (const std::string& step : ir_step_dump_steps()) std::printf("%s\n", step.c_str());
      std::fflush(stdout);
      std::_Exit(0);
    });
    if (c.steps != nullptr) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, c.steps);
      continue;
    }
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(std::string("LOR_DUMP_AFTER: no step is named \"") + c.unknown + "\"; the steps are:"),
              std::string::npos)
        << r.err;
    // The list holds both tables' names.
    for (const char* step : {"init_sequence_module", "if_to_intrinsic", "final_simplify", "clear_backend_marks"})
      EXPECT_NE(r.err.find(std::string("  ") + step), std::string::npos) << step;
  }
}

}  // namespace
}  // namespace lor::test
