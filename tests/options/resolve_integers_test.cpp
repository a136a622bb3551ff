// Resolution of integer options: the values the cells end with, the clipping warnings and the
// errors, in the order of resolution.
#include "options/resolve_integers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolution_fixture.hpp"

namespace lor {
namespace {

using test::child_result;
using test::invalid;
using test::warning_line;

// Gives each test its own directory holding x.c, the source file that the command lines name.
class ResolveIntegers : public ::testing::Test {
 protected:
  void SetUp() override { test::write_file(dir.file("x.c"), "int x;\n"); }
  test::temp_dir dir;
};

// Builds the warning expected for a clipped value. The name is the one the message prints, which
// can differ from the option typed: -eiifg=5001 is reported as each_invariant_if_growth.
std::string too_big(const std::string& name, const std::string& maximum) {
  return warning_line("\"" + name + "\" too big; using maximum value: " + maximum + ".");
}

TEST_F(ResolveIntegers, CellsEndWithTheirValueDefaultOrMaximum) {
  // A row holds the options, the expected messages and the integer cells to check, "i10=100" being
  // cell 10 with the value 100; an empty cell list checks the messages alone. The maximum itself
  // passes: -unroll=100 is silent, while -unroll=200 warns and ends at 100. Zero ends at 4, the
  // value the cell has with no option at all. An error does not undo the value, so -unroll=8 with
  // -scalaropt=1 still leaves 8.
  test::expect_resolutions({
      // Defaults of cells never mentioned, also where the start value differs.
      {{},
       "",
       {"i6=5", "i8=3", "i30=3", "i48=100", "i14=5000", "i2=132", "i4=55", "i1=-90", "i31=-1", "i0=0", "i15=160",
        "i43=1", "i47=8", "i36=20", "i37=500", "i10=4", "i7=0", "i41=0", "i42=0", "i22=8", "i38=0", "i23=32",
        "i39=32", "i20=2", "i51=10", "i12=1000", "i9=0"}},
      {{"-unroll=200"}, too_big("unroll", "100"), {"i10=100"}},
      {{"-unroll=100"}, "", {"i10=100"}},
      {{"-unroll=0"}, "", {"i10=4"}},
      {{"-unroll=8", "-scalaropt=1"},
       test::error_line("scalar optimize option < 2, cannot set unroll switch."),
       {"i10=8", "i30=1"}},
      {{"-unroll2=8", "-scalaropt=2"}, "", {"i15=8", "i30=2"}},
      {{"-unroll3=5", "-scalaropt=1"}, test::error_line("scalar optimize option < 2, cannot set unroll switch."), {}},
      {{"-arclimit"}, "", {"i14=5000"}},
      {{"-noarclimit"}, "", {"i14=-1"}},
      {{"-arclimit=7"}, "", {"i14=7"}},
      {{"-namepartitioning"}, "", {"i41=2", "i42=6"}},
      {{"-namepartitioning=3"}, "", {"i41=3", "i42=6"}},
      {{"-namepartitioning=3,4"}, "", {"i41=3", "i42=4"}},
      {{"-eiifg=5000"}, "", {"i36=5000"}},
      {{"-eiifg=5001"}, too_big("each_invariant_if_growth", "5000"), {"i36=5000"}},
      {{"-miifg=50001"}, too_big("max_invariant_if_growth", "50000"), {"i37=50000"}},
      {{"-processors=4"}, "", {"i7=4"}},
      {{"-cachesize=32,256", "-heaplimit=7", "-roundoff=1"}, "", {"i22=32", "i38=256", "i48=7", "i8=1"}},
      {{"-noroundoff"}, "", {"i8=0"}},
      // Rejected options keep the user's value; the messages follow the order of resolution.
      {{"-unroll=200", "-strip", "-collapse=1", "-real=8"},
       invalid("collapse") + invalid("real") + invalid("strip") + too_big("unroll", "100"),
       {"i0=1", "i9=-1", "i32=8", "i10=100"}},
      {{"-nopopt", "-complex=8", "-logical=1"}, invalid("complex") + invalid("logical") + invalid("popt"), {"i31=0"}},
  }, dir.path());
}

TEST_F(ResolveIntegers, FuselevelSetsTheFusionLevelAndFuseUnlessNofuseWasGiven) {
  // Reads the globals that resolution wrote, so it must run in the process that resolved the
  // options; its text follows the error line.
  const auto report = [] {
    return "level " + std::to_string(resolution_switches.fusion_level) + " fuse " +
           std::to_string(option_cells.flag[179]) + "\n";
  };
  // The second row separates the two results: -nofuse keeps flag 179 at 0, yet the fusion level
  // still becomes 2.
  struct {
    std::vector<std::string> args;
    std::string out;
  } const cases[] = {
      {{"x.c", "-fuselevel=2"}, "level 2 fuse 1\n"},
      {{"x.c", "-nofuse", "-fuselevel=2"}, "level 2 fuse 0\n"},
      {{"x.c"}, "level 0 fuse 0\n"},
  };
  for (const auto& c : cases) {
    const child_result r = test::run_options(c.args, test::stage::resolved, {nullptr, report}, dir.path());
    EXPECT_EQ(r.out, "error=0\n" + c.out) << c.args.back();
  }
}

TEST_F(ResolveIntegers, ProcessorsIsRejectedOnlyWhenNotAllowed) {
  // The hook withdraws the permission before resolution; with the switch left alone, the table
  // above accepts the same option silently. The refused value stays in cell 7, so only the error
  // flag and the message show the refusal.
  const child_result r = test::resolve({"x.c", "-processors=4"}, {"i7"}, dir.path(),
                                       [] { switch_block.processors_allowed = 0; });
  EXPECT_EQ(r.err, invalid("processors"));
  EXPECT_EQ(test::values_only(r.out), "error=1\ni7=4\n");
}

}  // namespace
}  // namespace lor
