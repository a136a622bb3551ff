// Invariant IFs floated out of loops and removable IF guards marked, over small parsed C
// routines: the statements afterwards as a compact summary, the IR checker after every float.
#include <gtest/gtest.h>

#include <string>

#include "control/phase_sequence.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_copy.hpp"
#include "ir/stmtutil.hpp"
#include "foundation/report_to_user.hpp"
#include "messages/message_reporter.hpp"
#include "scalar/floatinv.hpp"
#include "scalar/semanticifrpmov.hpp"
#include "simplifier_fixture.hpp"
#include "support/child_process.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/parse_print_fixture.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

constexpr std::uint32_t float_flags = feature_optimize_1 | feature_roundoff_1 | feature_roundoff_2 |
                                      feature_scalaropt_1 | feature_scalaropt_2;

class InvariantIfs : public simplifier_test {
 protected:
  void parse(const std::string& body, std::uint32_t flags = float_flags, int32_t each = 20) {
    equiv_module_reset();
    parser_start_clean();
    simplify_module_init();
    const unit_result u = parse_first_unit(std::string(simplifier_declarations()) +
                                           "int w, n, len, wd, lim, b2[10], c3[10]; double da[10], db[10], ds;\n"
                                           "void g(int x, int *q) {\n" + body + "}\n");
    ASSERT_EQ(u.syntax_errors, 0) << errors();
    loop_cloning_pool_init();
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->block != nullptr) {
        s->block->feature_flags = flags;
        s->block->each_invariant_if_growth = each;
        s->block->max_invariant_if_growth = 500;
      }
  }
  // The executable statements: loops as do/end, assignments as their text, IFs with their condition.
  static std::string summary() {
    std::string out;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      std::string item;
      if (k == stmt_kind_assignment) {
        item = text(s->stmt_expression);
      } else if (k == stmt_kind_block_if || k == stmt_kind_logical_if) {
        item = "if " + text(s->stmt_expression);
      } else if (k == stmt_kind_do) {
        item = "do";
      } else if (k == stmt_kind_do_while) {
        item = "while " + text(s->stmt_expression);
      } else if (k == stmt_kind_doall) {
        item = "doall";
      } else if (k == stmt_kind_enddo || k == stmt_kind_end_do || k == stmt_kind_end_doall) {
        item = "end";
      } else if (k == stmt_kind_else || k == stmt_kind_end_if || k == stmt_kind_end_logical_if) {
        item = ir_kind_name(k);
      } else {
        continue;
      }
      out += (out.empty() ? "" : "; ") + item;
    }
    return out;
  }
  static statement_record* first_of_kind(int32_t kind) {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == kind) return s;
    return nullptr;
  }
};

struct float_case {
  const char* body;
  const char* expected;  // nil: unchanged
  int32_t each = 20;
};

TEST_F(InvariantIfs, Floats) {
  const float_case cases[] = {
      {"for (i = 0; i < 10; i++) { if (x) a[i] = 1; else a[i] = 2; }\n",
       "if x; do; (a[i]=1); end; else; do; (a[i]=2); end; endif"},
      {"for (i = 0; i < 10; i++) { k = i; if (x > 0) a[i] = k; j = k; }\n",
       "if (x>0); do; (k=i); (a[i]=k); (j=k); end; else; do; (k=i); (j=k); end; endif"},
      // Out of both loops; the ELSE branch keeps empty loops for the indices' final values.
      {"for (i = 0; i < 10; i++) for (j = 0; j < 10; j++) { if (x > 0) a[j] = i; }\n",
       "if (x>0); do; do; (a[j]=i); end; end; else; do; do; end; end; endif"},
      // The outer loop's index: the IF leaves the inner loop only.
      {"for (i = 0; i < 10; i++) for (j = 0; j < 10; j++) { if (i > 2) a[j] = i; }\n",
       "do; if (i>2); do; (a[j]=i); end; else; do; end; endif; end"},
      // No THEN part: the loop moves under the ELSE branch.
      {"for (i = 0; i < 10; i++) { if (x > 0) ; else a[i] = 2; }\n",
       "if (x>0); do; end; else; do; (a[i]=2); end; endif"},
      // Two IFs: the costlier floats first, the other on the repeated search.
      {"for (i = 0; i < 10; i++) { if (x > 0) a[i] = 1; if (w > 0) { a[i] = 2; b2[i] = 3; } }\n",
       "if (w>0); if (x>0); do; (a[i]=1); (a[i]=2); (b2[i]=3); end; else; do; (a[i]=2); (b2[i]=3); end; endif; "
       "else; if (x>0); do; (a[i]=1); end; else; do; end; endif; endif"},
      // Null statements at the ends of the ELSE part stay in the loop.
      {"for (i = 0; i < 10; i++) { k = i; if (x > 0) a[i] = k; else { ; a[i] = 0; ; } }\n",
       "if (x>0); do; (k=i); (a[i]=k); end; else; do; (k=i); (a[i]=0); end; endif"},
      // Assigned in the loop, even after the IF.
      {"for (i = 0; i < 10; i++) { if (k > 0) a[i] = 1; k = i; }\n", nullptr},
      // A call may change a global, not an unaliased local.
      {"for (i = 0; i < 10; i++) { if (w > 0) a[i] = 1; f(i); }\n", nullptr},
      {"int t = 3; for (i = 0; i < 10; i++) { if (t > 0) a[i] = 1; f(i); }\n",
       "(t=3); if (t>0); do; (a[i]=1); end; else; do; end; endif"},
      // Stores through pointers: the pointee may be the condition's variable; a formal whose address
      // is not taken is local storage.
      {"int *qq = &lim; for (i = 0; i < 10; i++) { if (lim > 0) k += 1; *qq = i; }\n", nullptr},
      {"for (i = 0; i < 10; i++) { if (x > 0) a[i] = 1; *q = i; }\n",
       "if (x>0); do; (a[i]=1); (*q=i); end; else; do; (*q=i); end; endif"},
      // Reads through a pointer: invariant only when the loop stores only unaliased locals.
      {"for (i = 0; i < 10; i++) { if (*p > 0) a[i] = 1; }\n", nullptr},
      {"int t = 0; for (i = 0; i < 10; i++) { if (*p > 0) t = t + i; } k = t;\n",
       "(t=0); if (*p>0); do; (t=(t+i)); end; else; do; end; endif; (k=t)"},
      // Volatile objects are never invariant.
      {"for (i = 0; i < 10; i++) { if (vi > 0) a[i] = 1; }\n", nullptr},
      // A remainder that may fault, in a loop that may run no trip: guarded by the trip count.
      {"for (i = 0; i < n; i++) { if (len % wd == 0) a[i] = 1; }\n",
       "(=(n-1)); (=I465((+1),0)); if ((>0)&&((len%wd)==0)); do; (a[i]=1); end; else; do; end; endif"},
      // Out of two loops that may run no trip: both trip counts, the outer one first.
      {"for (i = 0; i < n; i++) for (j = 0; j < lim; j++) { if (len % wd == 0) a[j] = i; }\n",
       "(=(lim-1)); (=(+1)); (=(n-1)); (=I465((+1),0)); if (((>0)&&(>0))&&((len%wd)==0)); do; do; (a[j]=i); end; end; "
       "else; do; do; end; end; endif"},
      // The inner limit changes in the outer loop: the IF leaves the inner loop only.
      {"for (i = 0; i < n; i++) { k = i; for (j = 0; j < k; j++) { if (len % wd == 0) a[j] = i; } }\n",
       "do; (k=i); (=(k-1)); (=I465((+1),0)); if ((>0)&&((len%wd)==0)); do; (a[j]=i); end; else; do; end; endif; end"},
      // WHILE loops: versioned with copies of the statements around the IF, and an empty copy of
      // the loop on the other branch.
      {"while (k < n) { if (x) a[k] = 1; else a[k] = 2; k++; }\n",
       "if x; while (k<n); (a[k]=1); (k=(k+1)); end; else; while (k<n); (a[k]=2); (k=(k+1)); end; endif"},
      {"while (k < n) { if (x > 0) a[k] = 1; }\n",
       "if (x>0); while (k<n); (a[k]=1); end; else; while (k<n); end; endif"},
      // A condition that may fault is tested after the WHILE condition, and leaves no loop around
      // the WHILE loop.
      {"while (k < n) { j = k; if (len % wd == 0) a[k] = 1; k++; }\n",
       "if ((k<n)&&((len%wd)==0)); while (k<n); (j=k); (a[k]=1); (k=(k+1)); end; else; while (k<n); (j=k); (k=(k+1)); "
       "end; endif"},
      {"for (i = 0; i < 10; i++) { k = 0; while (k < n) { if (len % wd == 0) a[k] = 1; k++; } }\n",
       "do; (k=0); if ((k<n)&&((len%wd)==0)); while (k<n); (a[k]=1); (k=(k+1)); end; else; while (k<n); (k=(k+1)); "
       "end; endif; end"},
      // An IF that computes nothing goes.
      {"for (i = 0; i < 10; i++) { if (x) ; a[i] = 1; }\n", "do; (a[i]=1); end"},
      // The growth limit per IF.
      {"for (i = 0; i < 10; i++) { k = i; j = k; if (x > 0) a[i] = k; }\n", nullptr, 1},
      // A directive in front of the loop stays in front of it: the loop is left as written.
      {"#pragma omp parallel for\nfor (i = 0; i < 10; i++) { if (x) a[i] = 1; else a[i] = 2; }\n", nullptr},
      // Jumps out of the loop keep the loop as written.
      {"for (i = 0; i < 10; i++) { if (x > 0) a[i] = 1; if (a[i] == 3) break; }\n", nullptr},
      {"for (i = 0; i < 10; i++) { if (x > 0) a[i] = 1; switch (k) { case 1: j = 2; } }\n", nullptr},
  };
  // The IR checker runs before each level floats (kernel control's hook), so after every float.
  static std::string broken;
  const auto limits = floatinv_hooks.resource_limits_reached;
  floatinv_hooks.resource_limits_reached = [](int32_t, int32_t, int32_t, int32_t) {
    broken += ir_check();
    return false;
  };
  for (const float_case& c : cases) {
    SCOPED_TRACE(c.body);
    parse(c.body, float_flags, c.each);
    const std::string before = summary();
    broken.clear();
    floatinv_phase();
    EXPECT_EQ(summary(), c.expected != nullptr ? std::string(c.expected) : before) << before;
    EXPECT_EQ(broken, "");
    EXPECT_IR_CONSISTENT();
  }
  floatinv_hooks.resource_limits_reached = limits;
}

// The records of a float: the notes on the IF, its ELSE and its END IF, the new loop made by the
// DO-loop kit (290001, 180101) as a clone of the loop with the loop's block data, one level
// up; a copied inner loop is a clone of its original.
TEST_F(InvariantIfs, VersionRecords) {
  parse("for (i = 0; i < 10; i++) { k = i; for (j = 0; j < 3; j++) b2[j] = k; if (x > 0) a[i] = k; else a[i] = 0; }\n");
  statement_record* h = first_of_kind(stmt_kind_do);
  statement_record* inner = h->lexical_succ;
  while (inner->type_of_statement != stmt_kind_do) inner = inner->lexical_succ;
  h->block->cthreshold = 77;
  static std::string seen;
  seen.clear();
  msg_install_delivery([](int32_t number, statement_record* s, int32_t, int32_t, counted_string, counted_string,
                          int32_t) {
    if (number == 180101 || (number >= 160885 && number <= 160887)) seen += std::to_string(number) + ":" + ir_kind_name(s->type_of_statement) + " ";
  });
  floatinv_phase();
  msg_install_delivery(&msg_deliver);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(summary(), "if (x>0); do; (k=i); do; (b2[j]=k); end; (a[i]=k); end; else; do; (k=i); do; (b2[j]=k); end; "
                       "(a[i]=0); end; endif");
  EXPECT_EQ(seen, std::string("180101:") + ir_kind_name(stmt_kind_do) + " 160885:" + ir_kind_name(stmt_kind_block_if) +
                      " 160886:" + ir_kind_name(stmt_kind_else) + " 160887:" + ir_kind_name(stmt_kind_end_if) + " ");
  block_record* l = h->block;
  block_record* copy = l->block_next;
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->block_outer, l->block_outer);
  EXPECT_EQ(copy->block_depth, l->block_depth);
  EXPECT_EQ(copy->block_kind, l->block_kind);
  EXPECT_EQ(copy->cthreshold, 77);
  EXPECT_EQ(copy->block_first->line, h->line);
  const loop_clone_member* m = loop_cloning_find(h);
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->next, nullptr);
  EXPECT_EQ(m->next->loop_id, copy->block_first);
  const loop_clone_member* mi = loop_cloning_find(inner);
  ASSERT_NE(mi, nullptr);
  ASSERT_NE(mi->next, nullptr);
  EXPECT_EQ(mi->next->loop_id->block->block_outer, copy);
}

// An ELSE made for the float and left empty goes again, without its note: the loop's index is a
// local that nothing reads after the loop, so the ELSE branch gets no empty loop.
TEST_F(InvariantIfs, CreatedElseRemoved) {
  parse("int t; for (t = 0; t < 10; t++) { if (x > 0) a[t] = 1; }\n");
  static std::string seen;
  seen.clear();
  msg_install_delivery([](int32_t number, statement_record* s, int32_t, int32_t, counted_string, counted_string,
                          int32_t) {
    if (number >= 160885 && number <= 160887) seen += std::to_string(number) + ":" + ir_kind_name(s->type_of_statement) + " ";
  });
  floatinv_phase();
  msg_install_delivery(&msg_deliver);
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(summary(), "if (x>0); do; (a[t]=1); end; endif");
  EXPECT_EQ(seen, std::string("160885:") + ir_kind_name(stmt_kind_block_if) + " 160887:" + ir_kind_name(stmt_kind_end_if) + " ");
}

// DOALL loops: the copy is a DOALL whose exit leaves from its end.
TEST_F(InvariantIfs, VersionsDoall) {
  parse("for (i = 0; i < 10; i++) { k = i; if (x > 0) a[i] = k; else a[i] = 0; }\n");
  block_convert_to_doall(first_of_kind(stmt_kind_do)->block);
  floatinv_phase();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(summary(), "if (x>0); doall; (k=i); (a[i]=k); end; else; doall; (k=i); (a[i]=0); end; endif");
  statement_record* copy = first_of_kind(stmt_kind_else)->lexical_succ;
  ASSERT_EQ(copy->type_of_statement, stmt_kind_doall);
  EXPECT_EQ(copy->block->block_kind, block_kind_doall);
  EXPECT_EQ(copy->flow_succ_count, 1);
  EXPECT_EQ(copy->block->block_last->flow_succs[0], first_of_kind(stmt_kind_end_if));
}

// Versioning that would outgrow the block symbol set tables is refused with 230402.
TEST_F(InvariantIfs, BlockSetCapacity) {
  parse("for (i = 0; i < 10; i++) { if (x) a[i] = 1; else a[i] = 2; }\n");
  const std::string before = summary();
  block_symbol_set_table& table = current_unit_globals.block_set_table;
  ASSERT_TRUE(block_set_table_make(table, 2, 4));
  current_unit_globals.block_set_max_block = 2;
  current_unit_globals.block_set_words = 4;
  static std::string seen;
  seen.clear();
  msg_install_delivery([](int32_t number, statement_record*, int32_t, int32_t, counted_string p1, counted_string,
                          int32_t) { seen += std::to_string(number) + " " + std::string(p1.addr + p1.lo - 1, static_cast<std::size_t>(p1.length())) + ";"; });
  floatinv_phase();
  msg_install_delivery(&msg_deliver);
  EXPECT_EQ(summary(), before);
  EXPECT_EQ(seen, "230402 INVARIANT-IFs;");
  block_set_table_free(table);
  current_unit_globals.block_set_max_block = 0;
}

// Without scalaroptimize 2 no loop is searched; resource limits end the phase.
TEST_F(InvariantIfs, NeedsScalarLevelTwo) {
  parse("for (i = 0; i < 10; i++) { if (x) a[i] = 1; }\n", float_flags & ~feature_scalaropt_2);
  const std::string before = summary();
  floatinv_phase();
  EXPECT_EQ(summary(), before);
  // Kernel control's resource limits stop the phase at once (they never do in this system).
  parse("for (i = 0; i < 10; i++) { if (x) a[i] = 1; }\n");
  const auto limits = floatinv_hooks.resource_limits_reached;
  floatinv_hooks.resource_limits_reached = [](int32_t, int32_t, int32_t, int32_t) { return true; };
  const std::string kept = summary();
  floatinv_phase();
  floatinv_hooks.resource_limits_reached = limits;
  EXPECT_EQ(summary(), kept);
  EXPECT_FALSE(resource_limits_reached(80, 80, 80, 80));
}

TEST_F(InvariantIfs, RunTimeReports) {
  parse("for (i = 0; i < 10; i++) { a[i] = 1; }\n");
  statement_record* a = first_of_kind(stmt_kind_assignment);
  block_record fake;
  fake.block_first = a;
  fake.block_last = a;
  statement_record *entry = nullptr, *exit = nullptr;
  expect_internal_error_in_ir("missing case", [&] { floatinv_loop_edges(&fake, entry, exit); });
  statement_record* e = first_of_kind(stmt_kind_enddo);
  const child_result r = run_in_child([e] { floatinv_last_executable(e, e); });
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("No RETURN encountered in function: Floatinvar56ith_findaprecen028r"), std::string::npos);
  EXPECT_EQ(floatinv_last_executable(a, e), a);
  EXPECT_EQ(stmt_range_collect_symbols(a, a).size(), 3u);  // a, i and the constant 1
}

struct guard_case {
  const char* body;
  bool marked;
  std::uint32_t flags = float_flags;
};

// The marks are read from the statements.
TEST_F(InvariantIfs, RemovableGuards) {
  const guard_case cases[] = {
      {"if (a[i] != 0) k = k + a[i];", true},
      {"if (a[i] != 0) k = a[i] + k;", true},
      {"if (a[i] != 0) k = k - a[i];", true},
      {"if (a[i] != 0) k = a[i] - k;", false},
      {"if (x != 1) k = k * x;", true},
      {"if (x != 1) k = k + x;", false},
      {"if (a[i] != 0) k = k + 2 * a[i];", true},
      {"if (a[i] > 0) k = k + a[i];", false},
      {"if (a[i] != 0) { k = k + a[i]; j = 1; }", false},
      {"if (vi != 0) k = k + vi;", false},
      // Floating values: 0 * b only folds where roundoff allows it.
      {"if (da[i] != 0) ds = ds + da[i] * db[i];", true, float_flags | feature_roundoff_levels},
      {"if (da[i] != 0) ds = ds + da[i] * db[i];", false, feature_optimize_1},
  };
  for (const guard_case& c : cases) {
    SCOPED_TRACE(c.body);
    parse(std::string("for (i = 0; i < 10; i++) {") + c.body + "}\n", c.flags);
    EXPECT_EQ(semanticifrpmov_phase(nullptr, 1), c.marked);
    bool any = false;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      any = any || (s->stmt_flags & stmt_flag_if_unconditional) != 0;
    EXPECT_EQ(any, c.marked);
  }
}

// An IF around a whole loop of idle updates, in mode 1, when the loop's index is used nowhere else.
TEST_F(InvariantIfs, GuardAroundLoop) {
  const char* around = "for (i = 0; i < 10; i++) { if (x != 0) { for (j = 0; j < 10; j++) k = k + x * b2[j]; } }\n";
  parse(around);
  EXPECT_TRUE(semanticifrpmov_phase(nullptr, 1));
  parse(around);
  EXPECT_FALSE(semanticifrpmov_phase(nullptr, 0));
  parse(std::string(around) + "k = j;\n");
  EXPECT_FALSE(semanticifrpmov_phase(nullptr, 1));
  parse("for (i = 0; i < 10; i++) { a[i] = 1; }\n");
  statement_record* d = first_of_kind(stmt_kind_do);
  d->stmt_expression = nullptr;
  expect_internal_error_in_ir("missing DO index", [d] { semanticifrpmov_find_do_index(d); });
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

class GuardMarksPrint : public parse_print_fixture {};

// The marks change no printed C.
TEST_F(GuardMarksPrint, PrintedCUnchanged) {
  const std::string text =
      "int a[10], b[10];\nint g(int x) {\n  int i, j, s = 0;\n  for (i = 0; i < 10; i++) {\n"
      "    if (a[i] != 0) s = s + a[i];\n    if (x != 0) { for (j = 0; j < 10; j++) s = s + x * b[j]; }\n  }\n"
      "  return s;\n}\n";
  const std::string plain = parse_pass_print(text, [] {});
  bool marked = false;
  const std::string with_marks = parse_pass_print(text, [&marked] {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->block != nullptr) s->block->feature_flags |= feature_optimize_1;
    marked = semanticifrpmov_phase(nullptr, 1);
  });
  EXPECT_TRUE(marked);
  EXPECT_EQ(with_marks, plain);
}

}  // namespace
}  // namespace lor::test
