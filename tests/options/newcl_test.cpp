// Per-routine option groups: the groups read from whole command lines, the errors that stop the
// run, the option-name lookup, and applying a group at file scope to the routines it names.
#include "options/newcl.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/sym_scopes.hpp"
#include "resolution_fixture.hpp"

namespace lor {
namespace {

using test::child_result;

// Writes each group as its names, a bar and its options as number=value@scope, so "[f,g | 17=3@1]"
// is option 17 set to 3 for f and g. An empty name leaves two commas side by side or one at the
// end.
std::string groups_report() {
  std::string out;
  for (const routine_group* g = newcl_groups(); g != nullptr; g = g->next) {
    out += "[";
    for (const routine_group_name* n = g->names; n != nullptr; n = n->next)
      out += std::string(n->name.c, n->name.trimmed_length()) + (n->next != nullptr ? "," : "");
    out += " |";
    for (const routine_group_option* o = g->options; o != nullptr; o = o->next)
      out += " " + std::to_string(o->option_number) + "=" + std::to_string(o->value) + "@" + std::to_string(o->scope);
    out += "]";
  }
  return out + "\n";
}

class RoutineGroups : public ::testing::Test {
 protected:
  void SetUp() override { test::write_file(dir.file("x.c"), "int x;\n"); }
  child_result run(const std::vector<std::string>& group_args, const std::function<std::string()>& report) {
    // The -unroll=4 stands before any -routine, so it belongs to the whole command line. The row
    // without group arguments shows that it creates no group.
    std::vector<std::string> args = {"x.c", "-unroll=4"};
    args.insert(args.end(), group_args.begin(), group_args.end());
    return test::run_options(args, test::stage::switches_set, {nullptr, report}, dir.path());
  }
  test::temp_dir dir;
};

// Commas and colons both separate names, and an empty place between them is kept as a name.
// Options are stored in the order typed, and repeated ones are not merged. A switch without a
// value stores 1, and its "no" form stores 0 even when a value such as 7 follows. Digits are read
// up to the first other character, so "12abc" gives 12. Another -routine, in upper or lower case,
// starts the next group.
TEST_F(RoutineGroups, GroupsCollectTheirRoutinesAndOptions) {
  struct {
    std::vector<std::string> args;
    std::string groups;
  } const cases[] = {
      {{}, ""},
      {{"-routine=f,g:h", "-unroll=4", "-o=3"}, "[f,g,h | 38=4@1 17=3@1]"},
      {{"-routine=f", "-u=2", "-skip", "-noskip=7", "-arl", "-arl=3"}, "[f | 38=2@1 100=1@1 100=0@1 101=1@1 101=3@1]"},
      {{"-routine=f", "-unroll=12abc", "-max_inv=9", "-MIIFG=50000", "-eiifg=-0", "-ur3=5000"},
       "[f | 38=12@1 74=9@1 74=50000@1 73=0@1 102=5000@1]"},
      {{"-routine=f::g,", "-ur2=7"}, "[f,,g, | 65=7@1]"},
      {{"-routine=f", "-o=1", "-ROUTINE=g", "-r=2", "-scalaropt=3"}, "[f | 17=1@1][g | 18=2@1 72=3@1]"},
  };
  for (const auto& c : cases) {
    const child_result r = run(c.args, groups_report);
    const std::string what = c.args.empty() ? "(none)" : c.args.front();
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.out, "error=0\n" + c.groups + "\n") << what;
  }
}

// Unknown names do not stop the reading at once: foo and bar=1 are both reported before the run
// ends. A number too large for 32 bits gets the same message as 6, while "-" has no digits and
// gets a different one.
TEST_F(RoutineGroups, ErrorsEndTheRunWithStatusFive) {
  struct {
    std::vector<std::string> args;
    std::string err;
  } const cases[] = {
      {{"-routine=f", "-s"}, ""},  // a value is required: no message
      {{"-routine=f", "-o=6"}, test::error_line("Invalid o option setting: \"6\".")},
      {{"-routine=f", "-o=99999999999999"}, test::error_line("Invalid o option setting: \"99999999999999\".")},
      {{"-routine=f", "-o=-"}, test::error_line("Invalid integer option setting: \"o=-\".")},
      {{"-routine"}, test::error_line("\"=<routine-name>...\" needed in switch: \"routine\".")},
      {{"-routine=f", "-foo", "-bar=1", "-o=3"}, test::invalid("foo") + test::invalid("bar=1")},
      {{"-routine=f", "-o="}, test::invalid("o")},
  };
  for (const auto& c : cases) {
    const child_result r = run(c.args, groups_report);
    EXPECT_EQ(r.status, 5) << c.args.back();
    EXPECT_EQ(r.err, c.err + test::command_line_banner()) << c.args.back();
    // The report is not reached, so not even the "error=0" line is printed.
    EXPECT_EQ(r.out, "") << c.args.back();
  }
}

// The typed name must be the beginning of a row, in either case and with trailing blanks ignored.
// More letters can select another row, as "s" gives 5 but "sk" gives 8. A name that fits no row
// gives 0, as does "routine" itself.
TEST(RoutineGroupNames, TheShortestRowBeginningWithTheTypedNameWins) {
  struct {
    const char* typed;
    int32_t definition;
  } const cases[] = {
      {"u", 6},          {"s", 5},          {"sk", 8},       {"o", 3},        {"op", 3},       {"r", 4},
      {"unroll2", 7},    {"UR3", 11},       {"max_inv", 2},  {"m", 2},        {"e", 1},        {"a", 10},
      {"noskip ", 9},    {"optimize2", 0},  {"x", 0},        {"routine", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(newcl_find_option(cs(c.typed)), c.definition) << c.typed;
}

TEST_F(RoutineGroups, AGroupAppliesAtFileScopeToTheFirstGroupNamingTheRoutine) {
  const auto report = [] {
    kernel_option_values_type& k = kernel_option_values;
    // Without this flag the applied settings would also write the global value of 17, and the 5
    // that later rounds restore would be lost.
    k.unit_scope_entered = true;
    std::string out;
    for (const char* routine : {"f", "F", "g", "h"}) {
      sym_live_unit().unit_name.assign(routine);
      for (const int32_t case_value : {0, 1}) {
        // Restoring must come before the next line, because it also resets the file value of 76.
        // It undoes the group applied in the previous round as well.
        opt_restore_global_values();
        // Option 76 selects how names are compared: with 0 the routine f matches the group name F,
        // with 1 the case must agree.
        k.file_value[76] = case_value;
        const bool found = newcl_apply_routine_options();
        out += std::string(routine) + (case_value != 0 ? " exact: " : ": ") + (found ? "applied " : "none ") +
               std::to_string(k.current_value[17]) + "," + std::to_string(k.file_value[17]) + "," +
               std::to_string(k.global_value[17]) + "\n";
      }
    }
    return out;
  };
  // The routine g is named in both groups and gets 2 from the first, not 1 from the second. In
  // "2,2,5" the global value keeps its default.
  const child_result r = run({"-routine=F,g", "-o=2", "-routine=g", "-o=1"}, report);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "error=0\n"
            "f: applied 2,2,5\nf exact: none 5,5,5\n"
            "F: applied 2,2,5\nF exact: applied 2,2,5\n"
            "g: applied 2,2,5\ng exact: applied 2,2,5\n"
            "h: none 5,5,5\nh exact: none 5,5,5\n");
}

}  // namespace
}  // namespace lor
