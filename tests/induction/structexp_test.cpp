// Loop-private scalars and structure members over parsed C nests: which variables the phase
// records as local to which loops (assertion property 1 at exactly that loop), which members
// become array temporaries with their start and stop statements, the safe forms (variables that
// something else may reach, members that cannot use one temporary), the never-used flag, the
// IPA check's message and the internal error of the collection. Every case ends with the IR
// checked.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "induction/structexp.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"
#include "dependence/dependence_arcs.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/c_loop_fixture.hpp"
#include "support/child_process.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"
#include "induction/loop_private_support.hpp"
#include "support/named_cases.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor::test {
namespace {

// Small C functions are parsed behind these shared declarations, the phase runs over them, and the
// tests read its results back from the IR. The results are the loops where a variable is local,
// flags on statements, and the temporaries listed by the start and stop statements around a nest.
// The helpers walk the current unit, so they describe the function parsed last. Two tables drive
// the parameterised tests for scalars and for members, single tests cover marks, messages and
// repeated runs, and the last one measures the effect on a dependence graph.
const char* const sx_decls =
    "struct pt { int x; int y; };\n"
    "struct nest { struct pt in; int z; };\n"
    "struct vec { int v[4]; };\n"
    "union both { int i; float f; };\n"
    "int a[100], b[100], c[100][100];\n"
    "int gx;\n"
    "void g(void);\n";

// The result follows lexical order, which callers rely on when they index it: in a body "t = a[i];
// b[i] = t;" the assignments are entries 0 and 1. It is a snapshot, so statements the phase
// inserts later need a new call.
std::vector<statement_record*> sx_statements_of_kind(int32_t kind) {
  std::vector<statement_record*> out;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == kind) out.push_back(s);
  return out;
}

// The temporaries a list statement names, in list order.
std::vector<int32_t> sx_listed(const statement_record* s) {
  // The list is a chain of op_list nodes, each with its symbol reference on the left and the rest
  // on the right. The walk ends at null or at another operator, so a statement without an
  // expression gives an empty vector.
  std::vector<int32_t> out;
  for (const expression_node* c = s->stmt_expression; c != nullptr && c->type_of_operation == op_list;
       c = c->right_node())
    out.push_back(c->left_node()->right_value());
  return out;
}

std::string sx_name(int32_t symbol) {
  // The name comes back as characters plus a length, and the string is built from that length
  // rather than from a terminator. The 64 passed to sym_name is the size of this buffer and has to
  // change with it.
  char buffer[64];
  int32_t length = 0;
  sym_name(symbol, buffer, 64, length);
  return std::string(buffer, static_cast<std::size_t>(length));
}

// Keeps the loops of the last parse, because both the expected texts and the tests' own marks
// refer to loops by their position in that list.
class structexp_fixture : public c_loop_fixture {
 protected:
  // Parses the function (the declarations above it), gives its blocks the option levels, runs
  // `before` (a test's own marks), the phase, and checks the IR.
  std::vector<block_record*> analyse(const std::string& function, const std::function<void()>& before = {}) {
    loops_ = parse_loops(std::string(sx_decls) + function);
    give_loop_private_levels();
    start_assertions();
    // The callback runs after the parse, when statements and loops_ exist, and before the phase,
    // which has to find the marks already set. A mark placed after analyse returns would have no
    // effect on the result.
    if (before) before();
    structexp_phase();
    EXPECT_IR_CONSISTENT();
    return loops_;
  }
  // The loops (1 outermost, in lexical order) where the variable is local, as "1 2".
  std::string locals(const std::string& name) {
    // The symbol is looked up by name, then asked about at each loop separately. If it is local at
    // loops_[0] and loops_[1] but not at loops_[2], the text is "1 2"; an empty text means it is
    // local nowhere.
    const int32_t s = newest_symbol_named(name);
    std::string out;
    for (std::size_t k = 0; k < loops_.size(); ++k)
      if (local_at(s, loops_[k])) out += (out.empty() ? "" : " ") + std::to_string(k + 1);
    return out;
  }
  std::vector<block_record*> loops_;
};

struct sx_local_case {
  // This text is also turned into the name of the test, and GoogleTest wants those unique within a
  // suite, so two rows must not share a description.
  const char* what;
  const char* function;
  const char* variable;
  const char* loops;  // where the variable is local
};

// The nests of the decision: loops are numbered in lexical order of their DO statements.
const sx_local_case sx_local_cases[] = {
    {"nothing private without definitions", "void f(int n) { int i; for (i = 0; i < n; i++) b[i] = a[i] + n; }",
     "n", ""},
    {"t = a[i]; b[i] = t", "void f(int n) { int i, t; for (i = 0; i < n; i++) { t = a[i]; b[i] = t; } }", "t", "1"},
    {"x = x + 1 reads the last iteration's x",
     "int f(int n) { int i, x = 0; for (i = 0; i < n; i++) { x = x + 1; b[i] = x; } return x; }", "x", ""},
    {"a use before the definition",
     "void f(int n) { int i, t = 0; for (i = 0; i < n; i++) { b[i] = t; t = a[i]; } }", "t", ""},
    {"a definition under an IF", "void f(int n) { int i, t = 0; for (i = 0; i < n; i++) { if (a[i]) t = a[i]; b[i] = t; } }",
     "t", ""},
    {"definitions on both branches",
     "void f(int n) { int i, t; for (i = 0; i < n; i++) { if (a[i]) t = 1; else t = 2; b[i] = t; } }", "t", "1"},
    {"the index of the loop", "void f(int n) { int i; for (i = 0; i < n; i++) { b[i] = i; } }", "i", ""},
    {"an inner index, assigned in the outer body",
     "void f(int n) { int i, j; for (i = 0; i < n; i++) { j = i; b[j] = 0; for (j = 0; j < n; j++) c[i][j] = j; } }", "j",
     ""},
    {"the accumulator of a matrix multiply: private to i and j, not k",
     "double p[8][8], q[8][8], r[8][8];\n"
     "void f(int n) { int i, j, k; for (i = 0; i < n; i++) for (j = 0; j < n; j++) { double s = 0.0;\n"
     "  for (k = 0; k < n; k++) s += p[i][k] * q[k][j]; r[i][j] = s; } }",
     "s", "1 2"},
    {"read in the outer body before the inner loop defines it",
     "void f(int n) { int i, j, t = 0; for (i = 0; i < n; i++) { b[i] = t;\n"
     "  for (j = 0; j < n; j++) { t = a[j]; c[i][j] = t; } } }",
     "t", "2"},
    {"read after an inner loop that may run no iteration",
     "void f(int n) { int i, j, t = 0; for (i = 0; i < n; i++) { for (j = 0; j < n; j++) { t = a[j]; c[i][j] = t; }\n"
     "  b[i] = t; } }",
     "t", "2"},
    {"defined in the outer body, read in the inner loop",
     "void f(int n) { int i, j, t; for (i = 0; i < n; i++) { t = a[i]; for (j = 0; j < n; j++) c[i][j] = t; } }", "t",
     "1"},
    {"its address is taken",
     "void f(int n, int **q) { int i, t; *q = &t; for (i = 0; i < n; i++) { t = a[i]; b[i] = t; } }", "t", ""},
    {"volatile", "void f(int n) { int i; volatile int v; for (i = 0; i < n; i++) { v = a[i]; b[i] = v; } }", "v", ""},
    {"static, with a call in the nest",
     "void f(int n) { int i; static int s; for (i = 0; i < n; i++) { s = a[i]; g(); b[i] = s; } }", "s", ""},
    {"static, without a call or a store through a pointer",
     "void f(int n) { int i; static int s; for (i = 0; i < n; i++) { s = a[i]; b[i] = s; } }", "s", "1"},
    {"static, with a store through a pointer",
     "void f(int n, int *q) { int i; static int s; for (i = 0; i < n; i++) { s = a[i]; *q = 1; b[i] = s; } }", "s", ""},
    {"file scope", "void f(int n) { int i; for (i = 0; i < n; i++) { gx = a[i]; b[i] = gx; } }", "gx", ""},
};

class structexp_locals : public structexp_fixture, public ::testing::WithParamInterface<sx_local_case> {};

TEST_P(structexp_locals, LoopsWhereTheVariableIsLocal) {
  const sx_local_case& c = GetParam();
  analyse(c.function);
  // In the matrix multiply s is set to 0.0 before the k loop, so an iteration of i or j never sees
  // an older value, and the text is "1 2". The k loop is absent because s += reads what the
  // previous k iteration left.
  EXPECT_EQ(locals(c.variable), c.loops) << c.what << "\n" << ir_dump();
}

INSTANTIATE_TEST_SUITE_P(Cases, structexp_locals, ::testing::ValuesIn(sx_local_cases),
                         [](const ::testing::TestParamInfo<sx_local_case>& i) { return case_test_name(i.param.what); });

TEST_F(structexp_fixture, NothingDefinedLeavesTheNestAsItWas) {
  analyse("void f(int n) { int i; for (i = 0; i < n; i++) b[i] = a[i] + n; }");
  EXPECT_TRUE(sx_statements_of_kind(stmt_kind_start_temporaries).empty());
  // The walk covers all statements of the unit and not just assignments, so a flag left on the DO
  // or on its end would fail the test as well.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    EXPECT_EQ(s->stmt_flags & (stmt_flag_writes_temporary | stmt_flag_reads_temporary | stmt_flag_unconditional_def), 0u);
}

TEST_F(structexp_fixture, PlainScalarsGetNoListsButTheirStatementsAreMarked) {
  analyse("void f(int n) { int i, t; for (i = 0; i < n; i++) { t = a[i]; b[i] = t; } }");
  EXPECT_TRUE(sx_statements_of_kind(stmt_kind_start_temporaries).empty());
  EXPECT_TRUE(sx_statements_of_kind(stmt_kind_stop_temporaries).empty());
  const std::vector<statement_record*> assigns = sx_statements_of_kind(stmt_kind_assignment);
  // The loop header's i = 0 and i++ belong to the DO and do not count here, which leaves entry 0
  // as the write of t and entry 1 as the read.
  ASSERT_EQ(assigns.size(), 2u);
  EXPECT_NE(assigns[0]->stmt_flags & stmt_flag_writes_temporary, 0u);
  EXPECT_NE(assigns[1]->stmt_flags & stmt_flag_reads_temporary, 0u);
  EXPECT_TRUE(asksym_has_property(newest_symbol_named("t"), loops_[0]));
}

TEST_F(structexp_fixture, NoOptimiseLoopsAreNeverProcessed) {
  // Only the outer loop is marked, yet t is expected to be local in neither loop: one loop that
  // must not be optimised takes the nest inside it out as well.
  analyse("void f(int n) { int i, j, t; for (i = 0; i < n; i++) for (j = 0; j < n; j++) { t = a[j]; c[i][j] = t; } }",
          [this] { loops_[0]->block_flags2 |= block_flag2_not_optimized; });
  EXPECT_EQ(locals("t"), "");
}

TEST_F(structexp_fixture, AnInhibitedStatementMakesItsVariablesNonPrivate) {
  analyse("void f(int n) { int i, j, t; for (i = 0; i < n; i++) for (j = 0; j < n; j++) { t = a[j]; c[i][j] = t; } }",
          [] {
            // Picks the assignment directly before an ENDDO, here c[i][j] = t. The protected
            // statement only reads t, and that is enough to make t non-private, although its
            // definition carries no mark.
            for (statement_record* s : sx_statements_of_kind(stmt_kind_assignment))
              if (s->lexical_succ->type_of_statement == stmt_kind_enddo) s->stmt_flags |= stmt_flag_protected;
          });
  EXPECT_EQ(locals("t"), "");
}

// t is never read, u only under an IF, k in the subscript of a member read (the next iteration's),
// s by its own assignment (a sum: its self arcs make the reduction).
TEST_F(structexp_fixture, ANeverUsedDefinitionIsMarkedOutsideIfsOnly) {
  analyse("void f(int n) { int i, t, u, k = 0, s = 0; struct pt w[100]; for (i = 0; i < n; i++) { t = a[i];\n"
          "  if (a[i]) u = 1; b[i] = w[k].x; k = a[i]; s = s + a[i]; } b[0] = s; }");
  const int32_t t = newest_symbol_named("t");
  const int32_t u = newest_symbol_named("u");
  const int32_t k = newest_symbol_named("k");
  const int32_t sum = newest_symbol_named("s");
  for (statement_record* s : sx_statements_of_kind(stmt_kind_assignment)) {
    // A target such as b[i] is a subscript and not a plain reference, so it is skipped; the
    // remaining targets name their variable directly.
    const expression_node* target = s->stmt_expression->left_node();
    if (!op_is_reference(target->type_of_operation)) continue;
    const int32_t v = target->right_value();
    if (v == t) {
      EXPECT_NE(s->stmt_flags & stmt_flag_unconditional_def, 0u) << "t = a[i]";
    }
    // The flag must stay off for three different reasons: u is assigned under an IF, although
    // nothing reads it; k is read by w[k] in the next iteration; and s is read by its own sum.
    if (v == u || v == k || v == sum) {
      EXPECT_EQ(s->stmt_flags & stmt_flag_unconditional_def, 0u) << sx_name(v) << " is assigned under an IF or read";
    }
  }
}

// --- Structure members. ---

struct sx_member_case {
  const char* what;
  const char* function;
  int32_t temporaries;  // made for the nest
  // Has one entry per temporary, since the test indexes it by position in the start statement's
  // list. It is empty where no temporary is expected.
  std::vector<int32_t> ranks;  // in the start statement's order
};

const sx_member_case sx_member_cases[] = {
    {"a member defined and read in one loop",
     "void f(int n) { int i; struct pt s; for (i = 0; i < 50; i++) { s.x = a[i]; b[i] = s.x; } }", 1, {1}},
    {"a member referenced only in the inner loop: rank 2",
     "void f(int n) { int i, j; struct pt s; for (i = 0; i < 10; i++) for (j = 0; j < 10; j++) { s.y = a[j];\n"
     "  c[i][j] = s.y; } }",
     1, {2}},
    {"the structure referenced as a whole",
     "void f(int n) { int i; struct pt s, w; w.x = 0; w.y = 0; for (i = 0; i < 50; i++) { s.x = a[i]; b[i] = s.x; s = w; } }",
     0, {}},
    {"an array of structures", "void f(int n) { int i; struct pt w[100]; for (i = 0; i < 50; i++) { w[i].x = a[i]; b[i] = w[i].x; } }",
     0, {}},
    {"an array member", "void f(int n) { int i; struct vec r; for (i = 0; i < 50; i++) { r.v[0] = a[i]; b[i] = r.v[0]; } }",
     0, {}},
    {"a member of structure type",
     "void f(int n) { int i; struct nest e; struct pt w; w.x = 1; w.y = 2; for (i = 0; i < 50; i++) { e.in = w;\n"
     "  b[i] = e.in.x; } }",
     0, {}},
    {"members that overlap", "void f(int n) { int i; union both v; for (i = 0; i < 50; i++) { v.i = a[i]; b[i] = v.i; v.f = 1; } }",
     0, {}},
    {"read after the nest", "int f(int n) { int i; struct pt s; for (i = 0; i < 50; i++) { s.x = a[i]; b[i] = s.x; } return s.x; }",
     0, {}},
    {"read in a second inner loop that may see the first one's value",
     "void f(int n) { int i, j, k; struct pt s; for (i = 0; i < 10; i++) { for (j = 0; j < 10; j++) { s.x = a[j];\n"
     "  b[j] = s.x; } for (k = 0; k < 10; k++) c[i][k] = s.x; } }",
     0, {}},
    {"a loop without a constant trip count",
     "void f(int n) { int i; struct pt s; for (i = 0; i < n; i++) { s.x = a[i]; b[i] = s.x; } }", 0, {}},
    {"its address is taken",
     "void f(int n, struct pt **q) { int i; struct pt s; *q = &s; for (i = 0; i < 50; i++) { s.x = a[i]; b[i] = s.x; } }",
     0, {}},
    {"seven levels: rank 7",
     "void f(int n) { int i1, i2, i3, i4, i5, i6, i7; struct pt s;\n"
     "  for (i1 = 0; i1 < 2; i1++) for (i2 = 0; i2 < 2; i2++) for (i3 = 0; i3 < 2; i3++) for (i4 = 0; i4 < 2; i4++)\n"
     "  for (i5 = 0; i5 < 2; i5++) for (i6 = 0; i6 < 2; i6++) for (i7 = 0; i7 < 2; i7++) { s.x = a[i7]; b[i7] = s.x; } }",
     1, {7}},
    {"nine levels need more than 7 subscripts",
     "void f(int n) { int i1, i2, i3, i4, i5, i6, i7, i8, i9; struct pt s;\n"
     "  for (i1 = 0; i1 < 2; i1++) for (i2 = 0; i2 < 2; i2++) for (i3 = 0; i3 < 2; i3++) for (i4 = 0; i4 < 2; i4++)\n"
     "  for (i5 = 0; i5 < 2; i5++) for (i6 = 0; i6 < 2; i6++) for (i7 = 0; i7 < 2; i7++) for (i8 = 0; i8 < 2; i8++)\n"
     "  for (i9 = 0; i9 < 2; i9++) { s.x = a[i9]; b[i9] = s.x; } }",
     0, {}},
};

class structexp_members : public structexp_fixture, public ::testing::WithParamInterface<sx_member_case> {};

TEST_P(structexp_members, Temporaries) {
  const sx_member_case& c = GetParam();
  const int32_t before = sym_count();
  analyse(c.function);
  const std::vector<statement_record*> starts = sx_statements_of_kind(stmt_kind_start_temporaries);
  const std::vector<statement_record*> stops = sx_statements_of_kind(stmt_kind_stop_temporaries);
  // A rejected member must leave no trace: neither a start nor a stop statement may appear, as a
  // lone one would announce temporaries that are never released or never begun.
  if (c.temporaries == 0) {
    EXPECT_TRUE(starts.empty()) << c.what << "\n" << ir_dump();
    EXPECT_TRUE(stops.empty()) << c.what;
    return;
  }
  ASSERT_EQ(starts.size(), 1u) << c.what << "\n" << ir_dump();
  ASSERT_EQ(stops.size(), 1u) << c.what;
  // The pair encloses the whole nest, even when the member is used only in an inner loop. The
  // start statement stands directly before the outermost DO and the stop statement directly after
  // the end of that loop.
  EXPECT_EQ(starts[0]->lexical_succ, loops_[0]->block_first) << c.what;
  EXPECT_EQ(stops[0]->lexical_pred, loops_[0]->block_last) << c.what;
  const std::vector<int32_t> listed = sx_listed(starts[0]);
  EXPECT_EQ(sx_listed(stops[0]), listed) << c.what;
  ASSERT_EQ(static_cast<int32_t>(listed.size()), c.temporaries) << c.what;
  for (std::size_t k = 0; k < listed.size(); ++k) {
    const symbol_record* t = sym_fetch(listed[k]);
    EXPECT_GT(listed[k], before);
    EXPECT_EQ(t->shape, shape_array);
    // There is one dimension for each loop around the reference, so a member used in j inside i
    // gets rank 2. Seven loops give rank 7, and nine give no temporary at all.
    EXPECT_EQ(t->rank, c.ranks[k]) << c.what;
    EXPECT_NE(t->flags & flag_expansion, 0u);
    EXPECT_EQ(t->origin, 0);
    // The temporary keeps the member reference it replaces as its value expression, and this is
    // the link by which other tests find out which member a temporary stands for.
    ASSERT_NE(t->value_expr, nullptr);
    EXPECT_EQ(t->value_expr->type_of_operation, op_member);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, structexp_members, ::testing::ValuesIn(sx_member_cases),
                         [](const ::testing::TestParamInfo<sx_member_case>& i) { return case_test_name(i.param.what); });

// The rewritten references: the temporary subscripted by the inner loop's iteration number, then
// the outer loop's.
TEST_F(structexp_fixture, ARankTwoTemporaryIsSubscriptedInnermostFirst) {
  analyse("void f(int n) { int i, j; struct pt s; for (i = 0; i < 10; i++) for (j = 0; j < 10; j++) { s.y = a[j];\n"
          "  c[i][j] = s.y; } }");
  const std::vector<statement_record*> starts = sx_statements_of_kind(stmt_kind_start_temporaries);
  ASSERT_EQ(starts.size(), 1u);
  const int32_t t = sx_listed(starts[0]).at(0);
  // The first statement of a loop's block is the DO itself, so its successor is the first
  // statement of the body, s.y = a[j].
  const statement_record* def = loops_[1]->block_first->lexical_succ;
  const expression_node* target = def->stmt_expression->left_node();
  // Subscripts nest to the left, so the outermost node holds the last one. Going down from it, the
  // test meets the iteration number of i, then that of j, and finally the reference to the
  // temporary, which is still a definition because the member was being assigned.
  ASSERT_EQ(target->type_of_operation, op_subscript) << ir_dump();
  EXPECT_EQ(target->right_node()->type_of_operation, op_loop_index);
  EXPECT_EQ(target->right_node()->left_block(), loops_[0]);
  const expression_node* inner = target->left_node();
  ASSERT_EQ(inner->type_of_operation, op_subscript);
  EXPECT_EQ(inner->right_node()->left_block(), loops_[1]);
  EXPECT_EQ(inner->left_node()->type_of_operation, op_ref_def);
  EXPECT_EQ(inner->left_node()->right_value(), t);
  EXPECT_NE(def->stmt_flags & stmt_flag_writes_temporary, 0u);
  EXPECT_NE(def->lexical_succ->stmt_flags & stmt_flag_reads_temporary, 0u);
}

// Two DO loops of one nest share the nest's start and stop statements; the later loop's
// temporaries come first.
TEST_F(structexp_fixture, TwoLoopsShareTheStartAndStopStatements) {
  analyse("void f(int n) { int i, j, k; struct pt s; for (i = 0; i < 10; i++) {\n"
          "  for (j = 0; j < 10; j++) { s.x = a[j]; b[j] = s.x; }\n"
          "  for (k = 0; k < 10; k++) { s.y = a[k]; c[i][k] = s.y; } } }");
  const std::vector<statement_record*> starts = sx_statements_of_kind(stmt_kind_start_temporaries);
  const std::vector<statement_record*> stops = sx_statements_of_kind(stmt_kind_stop_temporaries);
  ASSERT_EQ(starts.size(), 1u) << ir_dump();
  ASSERT_EQ(stops.size(), 1u);
  const std::vector<int32_t> listed = sx_listed(starts[0]);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(sx_listed(stops[0]), listed);
  // The right operand of the member node names the member. The k loop comes later in the source
  // and its y is listed first, followed by x from the j loop.
  EXPECT_EQ(sx_name(sym_fetch(listed[0])->value_expr->right_node()->right_value()), "y");
  EXPECT_EQ(sx_name(sym_fetch(listed[1])->value_expr->right_node()->right_value()), "x");
}

// F14: the IPA check's message names the variable.
TEST_F(structexp_fixture, TheIpaCheckNamesTheVariable) {
  int32_t before = 0;
  // The setup has to follow the parse: the kept symbol count must include the symbols just made,
  // and the message count must already include the parser's messages so that only new ones are
  // searched.
  analyse("void f(int n) { int i, t; for (i = 0; i < n; i++) { t = a[i]; b[i] = t; } }", [&before] {
    switch_block.inline_ipa_mode = 1;
    symtab_cells().kept_symbol_count = sym_count();  // every symbol is the parser's
    before = notation_stored_count();
    for (statement_record* s : sx_statements_of_kind(stmt_kind_assignment)) s->stmt_flags |= stmt_flag_expanded;
  });
  // The switch is global, so it is put back before the checks; otherwise later tests in the same
  // process would run with the IPA check on.
  switch_block.inline_ipa_mode = 0;
  // The same loop makes t local when the check is off, so the empty text comes from the marks and
  // the switch set above.
  EXPECT_EQ(locals("t"), "");
  bool named = false;
  for (int32_t k = before + 1; k <= notation_stored_count(); ++k) {
    const message_record* m = notation_stored(k);
    // Class and identifier are joined into one number, with the class above the last four digits:
    // class 23 and identifier 848 give 230848. Messages of other kinds are passed over.
    if (m->message_class * 10000 + m->identifier != 230848) continue;
    EXPECT_EQ(std::string(m->param1.c, static_cast<std::size_t>(m->param1_length)), "t");
    named = true;
  }
  EXPECT_TRUE(named);
}

// A statement that is its member alone is rewritten in place: the statement keeps its node.
TEST_F(structexp_fixture, AWholeStatementMemberKeepsItsNode) {
  expression_node* node = nullptr;
  statement_record* made = nullptr;
  analyse("void f(int n) { int i; struct pt s; for (i = 0; i < 50; i++) { s.x = a[i]; b[i] = s.x; } }", [&] {
    statement_record* def = sx_statements_of_kind(stmt_kind_assignment).front();
    // Copies the target s.x but turns its base from a definition into a use, so that the new
    // statement reads the member. A plain copy would look like a second write.
    node = expr_copy_set_base_op(def->stmt_expression->left_node(), op_ref_use);
    stmt_create(made, stmt_kind_assignment, node, def->line, 0, nullptr, def, false, nullptr, nullptr);
  });
  ASSERT_NE(made, nullptr);
  // The statement must still point to the same node, now changed into a subscript. Replacing the
  // node instead would leave pointers such as the one held here on the old expression.
  EXPECT_EQ(made->stmt_expression, node);
  EXPECT_EQ(node->type_of_operation, op_subscript) << ir_dump();
  EXPECT_EQ(node->right_node()->type_of_operation, op_loop_index);
  EXPECT_NE(made->stmt_flags & stmt_flag_reads_temporary, 0u);
}

// The phase over a unit it already expanded: the new statements' numbers lie beyond every table
// the first run made, and nothing changes a second time.
TEST_F(structexp_fixture, ASecondRunFindsNothingMoreToExpand) {
  analyse("void f(int n) { int i, j; struct pt s; for (i = 0; i < 10; i++) for (j = 0; j < 10; j++) { s.y = a[j];\n"
          "  c[i][j] = s.y; } }");
  const std::string once = ir_dump();
  // Calls the phase directly, because analyse would parse the function again and throw away the
  // expanded unit that this run has to meet.
  structexp_phase();
  EXPECT_IR_CONSISTENT();
  EXPECT_EQ(sx_statements_of_kind(stmt_kind_start_temporaries).size(), 1u) << ir_dump();
  EXPECT_EQ(ir_dump(), once);
}

// A DO WHILE end in a nest while the flow switch is off is the collection's internal error.
TEST_F(structexp_fixture, AnEndDoWithoutTheFlowSwitchStopsTheRun) {
  // The internal error ends the process, so the run happens in a child and is judged by its exit
  // status and error output. The switch is changed only there and needs no reset.
  const child_result r = run_in_child([this] {
    loops_ = parse_loops(std::string(sx_decls) +
                         "void f(int n) { int i, t; for (i = 0; i < n; i++) { t = a[i]; while (t > 0) t = t - 1; b[i] = t; } }");
    bool has_while_end = false;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      has_while_end = has_while_end || s->type_of_statement == stmt_kind_end_do;
    // Status 77 reports that the parse made no END DO, in which case there is nothing to test. The
    // parent must check for it first, since 77 would also satisfy the test for a nonzero status.
    if (!has_while_end) std::_Exit(77);
    give_loop_private_levels();
    start_assertions();
    switch_block.buildflow_switch = 0;
    structexp_phase();
  });
  if (r.status == 77) GTEST_SKIP() << "the loop has no END DO statement";
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("invalid enddo statement"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

// The matrix multiply's accumulator in the dependence graph of the outer loop: with the phase, no
// arc on it is carried by the i or the j loop any more; without it, some are.
class structexp_graph : public c_graph_fixture {};

TEST_F(structexp_graph, TheAccumulatorCarriesNoArcAtItsPrivateLoops) {
  const std::string matmul =
      "double p[8][8], q[8][8], r[8][8];\n"
      "void f(int n) { int i, j, k; for (i = 0; i < n; i++) for (j = 0; j < n; j++) { double s = 0.0;\n"
      "  for (k = 0; k < n; k++) s += p[i][k] * q[k][j]; r[i][j] = s; } }\n";
  // Each round parses the source anew, because the phase changes the IR it works on. Pointer
  // analysis runs in both rounds, so the phase is the only difference between the two graphs.
  for (const bool phase : {false, true}) {
    const std::vector<block_record*> loops = parse_loops(matmul);
    ASSERT_EQ(loops.size(), 3u);
    give_loop_private_levels();
    start_assertions();
    run_pointer_analysis();
    if (phase) structexp_phase();
    ASSERT_TRUE(build_loop_graph(loops[0]));
    const int32_t s = newest_symbol_named("s");
    int32_t carried = 0, on_s = 0;
    for (int32_t item = 1; item <= dep_item_count(); ++item)
      for (const dependence_arc* a = dep_item(item)->dependences_from; a != nullptr; a = a->next_out) {
        // An arc belongs to s when the base symbol of its source reference is s; arcs between the
        // arrays are left out.
        if (expr_base_symbol_deep(a->source_ref) != s) continue;
        ++on_s;
        // Levels 1 and 2 are the i and j loops. The k loop is not asked about, because the
        // accumulation still carries s from one k iteration to the next. An arc carried at both
        // levels counts twice, which does no harm as only zero or nonzero matters.
        for (const int32_t level : {1, 2})
          if ((dep_level_dirs(a->directions, level) & (dep_dir_less | dep_dir_greater)) != 0) ++carried;
      }
    // The comparison works in both directions: with the phase the count must be zero, and without
    // it the count must be positive, so a graph that never had such arcs would fail the first
    // round.
    EXPECT_EQ(carried > 0, !phase) << (phase ? "with" : "without") << " the phase, " << on_s << " arcs on s";
    dep_free_graph();
  }
}

}  // namespace
}  // namespace lor::test
