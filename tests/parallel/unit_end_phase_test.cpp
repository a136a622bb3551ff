// The end-of-unit lowering onto liblmp, over parsed C: __lmp_end before exit calls and main's
// exits, critical sections outside regions as __lmp_enter_csec / __lmp_exit_csec. Each case checks
// where the calls stand in the printed C; the programs are then compiled with -fopenmp against
// liblmp and run, and must print what the original prints.
#include "parallel/unit_end_phase.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/program_units.hpp"
#include "support/child_process.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {
namespace {

// The printed statements that call liblmp, mark or exit, or return, in order, blanks removed.
std::vector<std::string> marked_lines(const std::string& printed) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The search ends on text with or without a final newline: a last line without one ends at the
  // text's size, and start then lies past it.
  while (start < printed.size()) {
    size_t end = printed.find('\n', start);
    if (end == std::string::npos) end = printed.size();
    std::string line;
    // Only spaces go, so "mark(10 + k);" is compared as "mark(10+k);" and "return 0;" as
    // "return0;".
    for (size_t k = start; k < end; ++k)
      if (printed[k] != ' ') line += printed[k];
    start = end + 1;
    // The test for an empty line must come first, as line[0] and line.back() need a character.
    if (line.empty() || line[0] == '#') continue;
    for (const char* start_word : {"__lmp_", "mark(", "exit(", "return"}) {
      // rfind with position 0 matches only at the start of the line. Definitions and prototypes,
      // which begin with a type or "static", are therefore left out, and so is a call printed
      // behind its "if (...)" on the same line.
      if (line.rfind(start_word, 0) == 0 && line.back() == ';') {
        lines.push_back(line);
        break;
      }
    }
  }
  return lines;
}

class unit_end_phase_test : public parse_print_fixture {
 protected:
  // The lambda reads the root block when the pass runs, not when lowered() is called, because the
  // unit exists only after parsing.
  std::string lowered(const std::string& text) {
    return parse_pass_print(text, [] { unit_end_phase_run(current_unit_globals.root_block); });
  }
  // The program's output and status, built by cc from the text (original) or with liblmp.
  child_result run_c(const std::string& text, bool with_runtime) {
    // The two builds of a case need different names to stand side by side in the one directory;
    // the next case reuses both names.
    const std::string source = dir_.file(with_runtime ? "lowered.c" : "original.c");
    const std::string exe = source + ".exe";
    write_file(source, text);
    std::vector<std::string> argv = {"/usr/bin/cc", "-w", "-fopenmp", source, "-o", exe};
    // Index 4 is just before "-o", so the archive follows the source: a linker takes from an
    // archive only what earlier inputs have left undefined.
    if (with_runtime) argv.insert(argv.begin() + 4, std::string(LOR_BIN_DIR) + "/../lib/liblmp.a");
    const child_result built = run_program(argv);
    // An ASSERT cannot stand here, since it returns without a value and this function has a
    // result.
    EXPECT_EQ(built.status, 0) << built.err;
    return run_program({exe});
  }
};

// mark() does not check its index, so a case may record at most 32 marks in one run.
const char* const placement_prelude =
    "int printf(const char *, ...);\nvoid exit(int);\nstatic int log_[32], n_;\n"
    "static void mark(int k) { log_[n_++] = k; }\n"
    "static void show(void) { int i; for (i = 0; i < n_; i++) printf(\"%d \", log_[i]); printf(\"\\n\"); }\n";

struct placement_case {
  const char* name;
  const char* body;  // after the prelude
  // Expected result of marked_lines, in the order of the text and not of the run: a routine
  // defined before main comes first, even if main calls it later.
  std::vector<std::string> lines;
};

// In the first case k reaches 3 and exit(3) ends the run after seven marks, so main's return is
// checked only in the printed text and the status to compare is 3.
const placement_case placement_cases[] = {
    {"exit calls and main's exits",
     "static void stop_if(int k) { if (k > 2) exit(k); mark(k); }\n"
     "int main(void) { int k; for (k = 0; k < 5; k++) { mark(10 + k); stop_if(k); show(); } return 0; }\n",
     {"__lmp_end();", "exit(k);", "mark(k);", "mark(10+k);", "__lmp_end();", "return0;"}},
    {"a routine that never mentions exit gets nothing; main falling off its end does",
     "static int twice(int k) { mark(k); return 2 * k; }\n"
     "int main(void) { int t = twice(3); mark(t); show(); }\n",
     {"mark(k);", "return2*k;", "mark(t);", "__lmp_end();"}},
    {"two unnamed sections one after the other: 0 and 1",
     "int main(void) {\n"
     "#pragma _LOR critical section\n  { mark(1); mark(2); }\n"
     "#pragma _LOR critical section\n  mark(3);\n"
     "  show(); return 0; }\n",
     {"__lmp_enter_csec(0);", "mark(1);", "mark(2);", "__lmp_exit_csec(0);", "__lmp_enter_csec(1);", "mark(3);",
      "__lmp_exit_csec(1);", "__lmp_end();", "return0;"}},
    {"equal names share a number, another name gets its own",
     "int main(void) { int a, b;\n"
     "#pragma _LOR critical section (a)\n  mark(1);\n"
     "#pragma _LOR critical section (b)\n  mark(2);\n"
     "#pragma _LOR critical section (a)\n  mark(3);\n"
     "  show(); return 0; }\n",
     {"__lmp_enter_csec(0);", "mark(1);", "__lmp_exit_csec(0);", "__lmp_enter_csec(1);", "mark(2);",
      "__lmp_exit_csec(1);", "__lmp_enter_csec(0);", "mark(3);", "__lmp_exit_csec(0);", "__lmp_end();", "return0;"}},
    {"a name clause names the section",
     "int main(void) { int lock1;\n"
     "#pragma _LOR critical name (lock1)\n  mark(1);\n"
     "#pragma _LOR critical section\n  mark(2);\n"
     "#pragma _LOR critical name (lock1)\n  mark(3);\n"
     "  show(); return 0; }\n",
     {"__lmp_enter_csec(0);", "mark(1);", "__lmp_exit_csec(0);", "__lmp_enter_csec(1);", "mark(2);",
      "__lmp_exit_csec(1);", "__lmp_enter_csec(0);", "mark(3);", "__lmp_exit_csec(0);", "__lmp_end();", "return0;"}},
    {"nested unnamed sections: the inner end closes the inner section",
     "int main(void) {\n"
     "#pragma _LOR critical section\n  { mark(1);\n"
     "#pragma _LOR critical section\n    mark(2);\n  mark(3); }\n"
     "  show(); return 0; }\n",
     {"__lmp_enter_csec(0);", "mark(1);", "__lmp_enter_csec(1);", "mark(2);", "__lmp_exit_csec(1);", "mark(3);",
      "__lmp_exit_csec(0);", "__lmp_end();", "return0;"}},
};

TEST_F(unit_end_phase_test, RuntimeCallsStandWhereTheProgramNeedsThem) {
  for (const placement_case& c : placement_cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(placement_prelude) + c.body;
    const std::string printed = lowered(text);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(marked_lines(printed), c.lines) << printed;
    // The line list shows no braces, so only running both programs tells whether a call added
    // before "exit(k);" left the exit under its condition.
    const child_result original = run_c(text, false);
    const child_result with_runtime = run_c(printed, true);
    EXPECT_EQ(with_runtime.out, original.out);
    EXPECT_EQ(with_runtime.status, original.status);
  }
}

}  // namespace
}  // namespace lor::test
