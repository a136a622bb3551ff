// Region merging and hoisting through the real back end: loops of parsed C marked concurrent as the
// engine marks them, converted into regions, then merged and hoisted. Each case's printed
// directives and the statements between them are checked in order, and the number of regions
// counted; the printed program, compiled with cc, prints what the source prints (the directives
// are inert without the lowering; the lowered forms run in tests/e2e/parallel).
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "options/option_resolution.hpp"
#include "parallel/region_conversion_fixture.hpp"
#include "parallel/pardir.hpp"
#include "parallel/region_merge.hpp"
#include "parallel/unit_end_phase.hpp"

namespace lor::test {
namespace {

const char* const merge_prelude =
    "int printf(const char *, ...);\n"
    "int g(int x) { return x + 1; }\n"
    "int a[64], b[64], c[64];\n";

struct merge_case {
  const char* name;
  const char* body;                       // after the prelude
  std::function<void(std::vector<block_record*>&)> mark;
  int regions;                            // "parallel region" directives printed
  std::vector<std::string> lines;         // printed lines (trimmed) that must appear in this order
};

void all_concurrent(std::vector<block_record*>& l) {
  for (block_record* b : l) region_mark_concurrent(b);
}

// Loops over i from 0 to n, each writing its own array.
std::string assignments(int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += "x" + std::to_string(k % 3) + " = " + std::to_string(k) + "; ";
  return out;
}

const merge_case merge_cases[] = {
    {"two neighbouring loops: one region, a barrier where the first ended",
     "int main(void) { int i; for (i = 0; i < 64; i++) a[i] = i; for (i = 0; i < 64; i++) b[i] = a[i] + 1;\n"
     "  printf(\"%d\\n\", b[9]); return 0; }\n",
     all_concurrent, 1,
     {"__lmp_fork( PLmain_, 1, &i );", "a[_Li3] = _Li3;", "__lmp_barrier( 0 );", "b[_Li4] = a[_Li4] + 1;"}},
    {"a gap self-update: a one-processor section, the variable shared",
     "int main(void) { int i, s = 0; for (i = 0; i < 64; i++) a[i] = i; s = s + 1;\n"
     "  for (i = 0; i < 64; i++) b[i] = a[i] + s; printf(\"%d %d\\n\", b[9], s); return 0; }\n",
     all_concurrent, 1,
     {"__lmp_barrier( 0 );", "if (__lmp_enter_onepsec( 0 ) == 0) {", "*s +=  1;", "__lmp_exit_onepsec( 0 );",
      "b[_Li4] = a[_Li4] + *s;"}},
    {"a gap call: a conflict, so a one-processor section",
     "int main(void) { int i, s = 0; for (i = 0; i < 64; i++) a[i] = i; s = g(s);\n"
     "  for (i = 0; i < 64; i++) b[i] = a[i] + s; printf(\"%d %d\\n\", b[9], s); return 0; }\n",
     all_concurrent, 1,
     {"__lmp_barrier( 0 );", "if (__lmp_enter_onepsec( 0 ) == 0) {", "*s = g( *s );", "__lmp_exit_onepsec( 0 );"}},
    {"a loop in a serial loop: the region around the serial loop, its index private, its final value "
     "after it, the inner region's end a barrier",
     "int main(void) { int i, t; for (t = 0; t < 5; t++) for (i = 0; i < 64; i++) a[i] = a[i] + t;\n"
     "  printf(\"%d %d\\n\", a[9], t); return 0; }\n",
     [](std::vector<block_record*>& l) { region_mark_concurrent(l[1]); }, 1,
     {"__lmp_fork( PLmain_, 1, &i );", "t = 5;", "for ( _Lt1 = 0; _Lt1<5; _Lt1++ ) {", "a[_Li2] +=  _Lt1;", "__lmp_barrier( 0 );"}},
    {"a gap call prevents hoisting",
     "int main(void) { int i, t, s = 0; for (t = 0; t < 5; t++) { s = g(s); for (i = 0; i < 64; i++) a[i] = a[i] + t; }\n"
     "  printf(\"%d %d %d\\n\", a[9], t, s); return 0; }\n",
     [](std::vector<block_record*>& l) { region_mark_concurrent(l[1]); }, 1,
     {"for ( t = 0; t<5; t++ ) {", "s = g( s );", "__lmp_fork( PLmain_, 1, t );"}},
    {"different conditions ORed",
     "void f(int n, int m) { int i; for (i = 0; i < n; i++) a[i] = i; for (i = 0; i < m; i++) b[i] = i; }\n"
     "int main(void) { f(64, 3); f(2, 64); printf(\"%d %d\\n\", a[63], b[63]); return 0; }\n",
     [](std::vector<block_record*>& l) {
       for (block_record* b : l) {
         engine_mark_concurrent(b);
         b->concurrency_flags |= block_concurrency_no_locks;
         b->minconcurrent = 10;  // 1,000 units of work: each loop's test is its count > 500
       }
     },
     1,
     {"if ((m > 500 || n > 500) && __lmp_fork_active(  ) == 0) {", "__lmp_barrier( 0 );"}},
    {"a condition over the serial loop's index: the serial loop's bound temporaries in one-processor sections",
     "int main(void) { int i, t; for (t = 1; t < 4; t++) for (i = 0; i < t * 20; i++) a[i] = a[i] + t;\n"
     "  printf(\"%d %d\\n\", a[9], a[59]); return 0; }\n",
     [](std::vector<block_record*>& l) {
       engine_mark_concurrent(l[1]);
       l[1]->concurrency_flags |= block_concurrency_no_locks;
       l[1]->minconcurrent = 10;  // 1,000 units of work
     },
     1,
     {"for ( _Lt1 = 1; _Lt1<4; _Lt1++ ) {", "if (__lmp_enter_onepsec( 0 ) == 0) {", "*_Lii1 = _Lt1 * 20 - 1;",
      "__lmp_exit_onepsec( 0 );", "a[_Li2] +=  _Lt1;", "__lmp_barrier( 0 );", "if (__lmp_enter_onepsec( 1 ) == 0) {"}},
    {"a hoisted loop's shared bound: a barrier after the loop before a later section may assign it",
     "int main(void) { int i, t, u, n = 1; for (u = 0; u < 4; u++) { n = n + 1;\n"
     "  for (t = 0; t < n; t++) for (i = 0; i < 64; i++) a[i] = a[i] + t; }\n"
     "  printf(\"%d %d\\n\", a[9], n); return 0; }\n",
     [](std::vector<block_record*>& l) { region_mark_concurrent(l[2]); }, 1,
     {"*n +=  1;", "__lmp_exit_onepsec( 0 );", "__lmp_barrier( 0 );", "}", "__lmp_barrier( 1 );",
      "if (__lmp_enter_onepsec( 1 ) == 0) {"}},
};

class region_merge_test : public region_conversion_fixture {
 protected:
  void SetUp() override {
    region_conversion_fixture::SetUp();
    saved_ = option_cells.flag[resolution_cells::flag_concurrentize];
    option_cells.flag[resolution_cells::flag_concurrentize] = 1;
  }
  void TearDown() override {
    option_cells.flag[resolution_cells::flag_concurrentize] = saved_;
    switch_block.region_gap_limit = 10;
    region_conversion_fixture::TearDown();
  }
  std::string lowered(const std::string& text, const std::function<void(std::vector<block_record*>&)>& mark) {
    return converted(text, mark, [](std::vector<block_record*>&) { unit_end_phase_run(current_unit_globals.root_block); });
  }
  static std::vector<std::string> lines_of(const std::string& printed) {
    std::vector<std::string> lines;
    std::istringstream in(printed);
    std::string line;
    while (std::getline(in, line)) {
      const auto first = line.find_first_not_of(' ');
      if (first == std::string::npos) continue;
      lines.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
    }
    return lines;
  }
  static int regions(const std::string& printed) {
    int n = 0;
    for (const std::string& l : lines_of(printed))
      if (l.rfind("__lmp_fork( PL", 0) == 0) ++n;
    return n;
  }
  static bool in_order(const std::string& printed, const std::vector<std::string>& wanted) {
    std::size_t k = 0;
    for (const std::string& line : lines_of(printed))
      if (k < wanted.size() && line == wanted[k]) ++k;
    return k == wanted.size();
  }

 private:
  std::uint8_t saved_ = 0;
};

TEST_F(region_merge_test, MergedAndHoistedRegionsPrintTheirDirectivesAndRunAsTheSource) {
  for (const merge_case& c : merge_cases) {
    SCOPED_TRACE(c.name);
    const std::string text = std::string(merge_prelude) + c.body;
    const std::string printed = lowered(text, c.mark);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(regions(printed), c.regions) << printed;
    EXPECT_TRUE(in_order(printed, c.lines)) << printed;
    const child_result expected = run_c("source", text);
    for (const child_result& got : run_with_runtime("printed", printed, {{"3", "reverse"}, {"4", "shuffle"}})) {
      EXPECT_EQ(got.out, expected.out) << printed << got.err;
      EXPECT_EQ(got.status, expected.status);
    }
  }
}

// At most the gap limit of assignments between two regions: ten merge, eleven do not. The first
// loop's final index value (i = 64) is one of them.
TEST_F(region_merge_test, TheGapLimitBoundsTheAssignmentsBetweenRegions) {
  for (const int n : {9, 10}) {
    SCOPED_TRACE(n);
    const std::string text = std::string(merge_prelude) +
                             "int main(void) { int i, x0 = 0, x1 = 0, x2 = 0; for (i = 0; i < 64; i++) a[i] = i; " +
                             assignments(n) +
                             "for (i = 0; i < 64; i++) b[i] = a[i] + 1; printf(\"%d %d %d %d\\n\", b[9], x0, x1, x2); "
                             "return 0; }\n";
    const std::string printed = lowered(text, all_concurrent);
    EXPECT_EQ(regions(printed), n == 9 ? 1 : 2) << printed;
  }
}

// A condition over the index of the loop a region is hoisted around: rewritten over the index's
// range when the algebra can, else nil (the hoist then drops it).
TEST_F(region_merge_test, AConditionOverTheIndexIsRewrittenOverItsRange) {
  converted(std::string(merge_prelude) + "int main(void) { int t; for (t = 0; t < 10; t++) a[t] = t; return 0; }\n",
            [](std::vector<block_record*>& l) {
              block_record* loop = l[0];
              const int32_t t = region_symbol("t");
              expression_node* linear =
                  expr_make_op(expr_make_symref(t, op_ref_use), op_gt, expr_make_int_constant(2));
              expression_node* rewritten = pardir_rewrite_condition_over_index(linear, loop, t);
              ASSERT_NE(rewritten, nullptr);
              EXPECT_FALSE(expr_references_symbol(t, rewritten));
              expression_node* remainder = expr_make_op(
                  expr_make_op(expr_make_symref(t, op_ref_use), op_mod, expr_make_int_constant(3)), op_gt,
                  expr_make_int_constant(2));
              EXPECT_EQ(pardir_rewrite_condition_over_index(remainder, loop, t), nullptr);
              expr_dispose(linear);
              expr_dispose(remainder);
              expr_dispose(rewritten);
            });
}

// Runs of assignments of privatized scalars from values alike on every processor leave their
// one-processor section: the section is split around a run in its middle and loses its begin or
// end at a run that starts or ends it; a read of what the section changes, a shared target, a
// call, a read of a shared variable the region assigns, and a run that the range ends in the
// middle of stay in the section.
TEST_F(region_merge_test, RefinementTakesRedundantRunsOutOfOneProcessorSections) {
  struct refine_case {
    const char* body;      // statements of f(int k, int *p), every local private but s and w
    bool range_to_end;     // the range runs to the section's end (else to its first statement)
    const char* expected;  // the printed statements, one per line, directives as [ and ]
  };
  const refine_case cases[] = {
      {"s = s + 1; t = k * 2; u = k + 1; s = s + u;", true, "[ s +=  1; ] t = k * 2; u = k + 1; [ s +=  u; ]"},
      {"t = k * 2; s = s + t; u = 3;", true, "t = k * 2; [ s +=  t; ] u = 3;"},
      {"t = s; u = t + 1; w = k; v = *p; x = g(k);", true, "t = s; [ u = t + 1; w = k; v = *p; x = g( k ); ]"},
      {"s = 0; t = s;", true, "[ s = 0; t = s; ]"},
      {"t = k * 2; s = s + 1;", false, "[ t = k * 2; s +=  1; ]"},
  };
  for (const refine_case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string printed = parse_pass_print(std::string(merge_prelude) +
                         "int s, w; void f(int k, int *p) { int t, u, v, x; " + c.body + " }\n",
                     [&] {
                       statement_record* first = nullptr;
                       statement_record* last = nullptr;
                       for (statement_record* x = current_unit_globals.first_statement; x != nullptr;
                            x = x->lexical_succ)
                         if (x->type_of_statement == stmt_kind_assignment) {
                           if (first == nullptr) first = x;
                           last = x;
                         }
                       if (first == nullptr) return;
                       statement_record* begin = pardir_insert_directive(first, true, expr_make_pair(748, nullptr), 1);
                       statement_record* end = pardir_insert_directive(last, false, expr_make_pair(732, nullptr), 1);
                       std::set<int32_t> privatized;
                       for (const char* name : {"t", "u", "v", "x"}) privatized.insert(region_symbol(name));
                       pardir_refine_one_processor_sections(begin, c.range_to_end ? end : first,
                                                            current_unit_globals.first_statement, end, privatized);
                     });
    std::string got;
    for (const std::string& line : lines_of(printed.substr(printed.find("void f(")))) {
      if (line.find("end one processor section") != std::string::npos)
        got += "] ";
      else if (line.find("one processor section") != std::string::npos)
        got += "[ ";
      else if (line.find('=') != std::string::npos)
        got += line + " ";
    }
    EXPECT_EQ(got, std::string(c.expected) + " ") << printed;
  }
}

}  // namespace
}  // namespace lor::test
