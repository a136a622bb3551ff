// Unit finishing end to end: C loop nests parsed in-process, laid out by the region fixture's
// recipes, finished, printed back as C, compiled and run beside the original.
#include "restructure/unitfinish.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/switch_block.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "output/keyword_table.hpp"
#include "output/printer_test_support.hpp"
#include "support/child_process.hpp"
#include "restructure/finish_run_support.hpp"
#include "support/region_fixture.hpp"

namespace lor::test {
namespace {

// Checks that a finished loop nest still computes what the source says. Each table row pairs a
// small C program with a layout for its first nest; the fixture parses the text, hands the nest to
// a callback that lays out the regions, then finishes and prints the unit. The original and the
// printed text are compiled and run in the same temporary directory, and exit status and output
// must agree, so no expected results are written down here.
enum class recipe { serial, split_after_first, interchange };

struct run_case {
  const char* name;
  recipe how;
  const char* program;
};

const char* const prologue = "int printf(const char *, ...);\n";

// Each program folds its arrays into what it prints, so a lost or misplaced iteration shows. The
// first one prints "155 164" and returns 155 % 7 = 1, which makes the exit status a computed value
// too.
const run_case run_cases[] = {
    {"serial regions over a two-level nest", recipe::serial,
     "int a[10][12];\n"
     "int main(void)\n{\n    int i, j, s;\n    s = 0;\n"
     "    for (i = 0; i < 10; i++) {\n        s = s + i;\n"
     "        for (j = 0; j < 12; j++) a[i][j] = i * 12 + j + s;\n    }\n"
     "    for (i = 0; i < 10; i++) s = s + a[i][11] - a[i][0];\n"
     "    printf(\"%d %d\\n\", s, a[9][11]);\n    return s % 7;\n}\n"},
    {"a loop split in two pieces", recipe::split_after_first,
     "int b[20], c[20];\n"
     "int main(void)\n{\n    int i, s;\n"
     "    for (i = 0; i < 20; i++) {\n        b[i] = i * 3;\n        c[i] = i + 5;\n    }\n"
     "    s = 0;\n    for (i = 0; i < 20; i++) s = s + b[i] * c[i];\n"
     "    printf(\"%d %d\\n\", s, i);\n    return 0;\n}\n"},
    {"an interchanged perfect nest", recipe::interchange,
     "int a[6][9];\n"
     "int main(void)\n{\n    int i, j, s;\n"
     "    for (i = 0; i < 6; i++)\n        for (j = 0; j < 9; j++) a[i][j] = i * 100 + j;\n"
     "    s = 0;\n    for (i = 0; i < 6; i++) for (j = 0; j < 9; j++) s = s * 3 % 1000003 + a[i][j];\n"
     "    printf(\"%d\\n\", s);\n    return 0;\n}\n"},
};

class unit_finish_run_test : public finish_run_fixture {
 protected:
  // The program printed after the first loop nest of each unit was laid out and finished.
  std::string finished(const std::string& text, recipe how) {
    return printed_after_finishing(text, [&](region_layout& layout, block_record* nest) {
      if (how == recipe::serial) lay_serial(layout);
      // The cut comes after the first body statement: b[i] = i * 3 goes to the first loop and c[i]
      // = i + 5 to the second.
      if (how == recipe::split_after_first) lay_split(layout, body_first(nest));
      if (how == recipe::interchange) lay_interchange(layout);
    });
  }
};

TEST_F(unit_finish_run_test, FinishedNestsComputeWhatTheOriginalComputes) {
  for (const run_case& c : run_cases) {
    SCOPED_TRACE(c.name);
    const std::string original = std::string(prologue) + c.program;
    const std::string printed = finished(original, c.how);
    // Comes before the compiler runs, so a parse error is reported as such. ASSERT leaves the
    // test, so the rows after a failing one do not run.
    ASSERT_EQ(errors_, "");
    temp_dir work;
    const child_result expected = compile_and_run_c(work, "original", original);
    const child_result got = compile_and_run_c(work, "finished", printed);
    EXPECT_EQ(got.status, expected.status) << printed;
    EXPECT_EQ(got.out, expected.out) << printed;
  }
}

}  // namespace
}  // namespace lor::test
