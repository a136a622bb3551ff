// The scalar clean-up rounds over small parsed C routines: local pointers that stand for one fixed
// address replaced by it, and consecutive IFs with identical or complementary conditions merged,
// each case with the refusals that keep the routine as written; the IR checker after each run.
#include <gtest/gtest.h>

#include <string>

#include "foundation/rt_errors.hpp"
#include "ir/equivalence.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "foundation/switch_block.hpp"
#include "scalar/deadtime.hpp"
#include "scalar/removetemp.hpp"
#include "scalar/semanticifmerge.hpp"
#include "simplifier_fixture.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

constexpr std::uint32_t cleanup_flags = feature_optimize_1 | feature_roundoff_1 | feature_roundoff_2;

class ScalarCleanup : public simplifier_test {
 protected:
  // Parses the routine g(int x, int *q) with the body and gives every block the flags.
  void parse(const std::string& body, std::uint32_t flags = cleanup_flags) {
    equiv_module_reset();
    parser_start_clean();
    simplify_module_init();
    const unit_result u = parse_first_unit(std::string(simplifier_declarations()) + "int w, z, b2[10];\n" +
                                           "void g(int x, int *q) {\n" + body + "}\n");
    ASSERT_EQ(u.syntax_errors, 0) << errors();
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->block != nullptr) s->block->feature_flags = flags;
  }
  // The executable statements: assignments as their text, IFs with their condition, the rest by kind.
  static std::string summary() {
    std::string out;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      std::string item;
      if (k == stmt_kind_assignment) {
        item = text(s->stmt_expression);
      } else if (k == stmt_kind_block_if || k == stmt_kind_logical_if) {
        item = "if " + text(s->stmt_expression);
      } else if (k == stmt_kind_else || k == stmt_kind_end_if || k == stmt_kind_end_logical_if) {
        item = ir_kind_name(k);
      } else {
        continue;
      }
      out += (out.empty() ? "" : "; ") + item;
    }
    return out;
  }
};

struct scalar_cleanup_case {
  const char* body;
  const char* expected;  // the statements afterwards; nil: unchanged
  std::uint32_t flags = cleanup_flags;
};

// Pointers that stand for one address go, with their uses rewritten; the others stay as written.
TEST_F(ScalarCleanup, PointerTemporaries) {
  const scalar_cleanup_case cases[] = {
      {"int b[4]; int *t; t = b; k = t[i];\n", "(k=b[i])"},
      {"int *t; t = a; k = t[i]; t = a; j = t[0];\n", "(k=a[i]); (j=a[0])"},
      {"int *t; t = &st.x; k = *t;\n", "(k=st.x)"},
      {"int *t; t = &a[2]; k = *t;\n", "(k=a[2])"},
      {"int *t, *u; t = a; u = t; k = u[i];\n", "(k=a[i])"},
      {"int *t; t = a; t[i] = 3;\n", "(a[i]=3)"},
      // Refusals.
      {"int *t; t = a; k = t[i]; t = b2; j = t[i];\n", nullptr},
      {"int *t; t = a + 1; k = t[i];\n", nullptr},
      // &t keeps t; h stands for &t and goes, so the store through it becomes a store to t.
      {"int *t; int **h; t = a; h = &t; k = t[i]; *h = b2;\n", "(t=a); (k=t[i]); (t=b2)"},
      {"int *t; t = a; t = t + 1; k = t[i];\n", nullptr},
      {"static int *t; t = a; k = t[i];\n", nullptr},
      {"p = a; k = p[i];\n", nullptr},
      {"int * volatile t; t = a; k = t[i];\n", nullptr},
      {"int *t; t = &a[i]; k = *t;\n", nullptr},
      // A formal parameter: uses before its only assignment would read the new address.
      {"k = q[0]; q = a; j = q[i];\n", nullptr},
  };
  for (const scalar_cleanup_case& c : cases) {
    SCOPED_TRACE(c.body);
    parse(c.body, c.flags);
    const std::string before = summary();
    removetemp_phase();
    EXPECT_EQ(summary(), c.expected != nullptr ? std::string(c.expected) : before) << before;
    EXPECT_IR_CONSISTENT();
  }
}

// A store through a pointer that goes is a store to the variable it stood for: the target's base
// is a definition, as the later phases expect of every store to a variable.
TEST_F(ScalarCleanup, StoresThroughARemovedPointerDefineTheVariable) {
  const char* const bodies[] = {
      "int *t; t = a; t[i] = 3;\n",
      "int b[4]; int *t; t = b; t[i] = k;\n",
      "int *t; t = &st.x; *t = 4;\n",
      "int *t; t = &a[2]; *t = 1;\n",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    parse(body);
    removetemp_phase();
    int32_t stores = 0;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
      if (s->type_of_statement != stmt_kind_assignment) continue;
      const expression_node* base = expr_base_variable_node(s->stmt_expression->left_node(), true);
      ASSERT_NE(base, nullptr) << text(s->stmt_expression);
      EXPECT_EQ(base->type_of_operation, op_ref_def) << text(s->stmt_expression);
      ++stores;
    }
    EXPECT_EQ(stores, 1) << summary();
    EXPECT_IR_CONSISTENT();
  }
}

// The version text for the run-time traceback.
TEST_F(ScalarCleanup, CopyNameEndsTheText) {
  removetemp_copy_name("V1.2 build      xyz", 4);
  EXPECT_STREQ(removetemp_name(), "V1.2");
  removetemp_copy_name("", 0);
  EXPECT_STREQ(removetemp_name(), "");
}

// Merges and the pairs that stay apart.
TEST_F(ScalarCleanup, MergedIfs) {
  const scalar_cleanup_case cases[] = {
      {"if (x > 0) i = 1;\nif (x > 0) j = 2;\n", "if (x>0); (i=1); (j=2); endif"},
      {"if (x > 0) i = 1;\nif (x <= 0) j = 2;\n", "if (x>0); (i=1); else; (j=2); endif"},
      {"if (x == i) k = 1;\nif (x != i) j = 2;\n", "if (x==i); (k=1); else; (j=2); endif"},
      {"if (x) i = 1;\nif (!x) j = 2;\n", "if x; (i=1); else; (j=2); endif"},
      {"if (x > 1) i = 1;\nif (x > 1) j = 2;\nif (x > 1) k = 3;\n", "if (x>1); (i=1); (j=2); (k=3); endif"},
      {"if (d < e) i = 1;\nif (d == e) j = 2;\n", nullptr},
      // Order complements of floating operands only with ordered floating folds.
      {"if (d < e) i = 1;\nif (d >= e) j = 2;\n", "if (d<e); (i=1); else; (j=2); endif"},
      {"if (d < e) i = 1;\nif (d >= e) j = 2;\n", nullptr, feature_optimize_1},
      {"if (d == e) i = 1;\nif (d != e) j = 2;\n", "if (d==e); (i=1); else; (j=2); endif", feature_optimize_1},
      // The first body changes what the second condition reads.
      {"if (x > 0) x = 0;\nif (x > 0) j = 1;\n", nullptr},
      {"if (w > 0) *p = 1;\nif (w > 0) j = 1;\n", nullptr},
      {"if (*p > 0) w = 1;\nif (*p > 0) j = 1;\n", nullptr},
      {"if (*p > 0) i = 1;\nif (*p > 0) j = 1;\n", nullptr},
      {"int loc; if (*p > 0) loc = 1;\nif (*p > 0) j = loc;\n", "if (*p>0); (loc=1); (j=loc); endif"},
      {"if (x > 0) f(1);\nif (x > 0) j = 1;\n", nullptr},
      // Conditions evaluated once after a merge: no calls, stores or volatile reads.
      {"if (f(x)) i = 1;\nif (f(x)) j = 1;\n", nullptr},
      {"if (vi > 0) i = 1;\nif (vi > 0) j = 1;\n", nullptr},
      {"if (x > 0) i = 1; else k = 1;\nif (x > 0) j = 1;\n", nullptr},
      // Blocks without the optimize bit are not looked at.
      {"if (x > 0) i = 1;\nif (x > 0) j = 2;\n", nullptr, feature_roundoff_1},
  };
  for (const scalar_cleanup_case& c : cases) {
    SCOPED_TRACE(c.body);
    parse(c.body, c.flags);
    const std::string before = summary();
    semanticifmerge_phase(0);
    EXPECT_EQ(summary(), c.expected != nullptr ? std::string(c.expected) : before) << before;
    EXPECT_IR_CONSISTENT();
  }
}

// Dead stores go and live ones stay: one run of the pass each.
TEST_F(ScalarCleanup, DeadAssignments) {
  constexpr std::uint32_t scalar = cleanup_flags | feature_scalaropt_1 | feature_scalaropt_2;
  const scalar_cleanup_case cases[] = {
      {"int t; t = 1; t = 2; k = t;\n", "(t=2); (k=t)", scalar},
      {"int t; t = 1; t = 2;\n", "", scalar},
      // k outlives the routine: both stores stay, the first one too.
      {"k = 1; k = 2;\n", nullptr, scalar},
      {"int t; t = x; i = i; t = t;\n", "", scalar},
      // Volatile objects: the self-assignment and the read stay.
      {"vi = vi;\n", nullptr, scalar},
      {"int t; t = vi;\n", "(_Lii1=vi)", scalar},
      // A dead body of an IF whose condition calls: the body goes, then the IF, keeping the call.
      {"int t; if (f(x)) t = 1;\n", "(=f(x))", scalar},
      // A store through a pointer, and a local whose address is taken.
      {"*p = 1;\n", nullptr, scalar},
      {"int t; p = &t; t = 1;\n", nullptr, scalar},
      {"int b[4]; b[i] = 0;\n", "", scalar},
      // Without both scalar-optimization bits on the root block the pass does nothing.
      {"int t; t = 1;\n", nullptr, cleanup_flags},
      // Longer blocks: other statements between a store and the next reference of its
      // variable, and the reference that decides.
      {"int t; t = 1; i = 2; j = x; k = i + j; t = 4; k = t;\n", "(i=2); (j=x); (k=(i+j)); (t=4); (k=t)", scalar},
      // A read several statements on keeps the store, also when a store follows the read.
      {"int t; t = 1; i = 2; j = 3; k = t; t = 4; k = t;\n", nullptr, scalar},
      {"int t; t = 1; i = 2; t = t + 1; k = t;\n", nullptr, scalar},
      {"int t, u; t = 1; i = 2; u = t; t = 2; k = u + t;\n", nullptr, scalar},
      // A store that a later block reads stays, also when the block overwrites it first: the
      // variable is live where the block ends.
      {"int t; t = 1; i = 2; if (x) j = 2; k = t;\n", nullptr, scalar},
      {"int t; t = 1; i = 2; t = 3; if (x) j = 2; k = t;\n", nullptr, scalar},
      // A call between the stores (its unused value goes too): the overwritten local goes.
      {"int t; t = 1; f(x); i = 2; t = 3; k = t;\n", "(i=2); (t=3); (k=t)", scalar},
      // Two dead stores and a live one to the same variable.
      {"int t; t = 1; i = 2; t = 2; j = 3; t = 3; k = t;\n", "(i=2); (j=3); (t=3); (k=t)", scalar},
  };
  for (const scalar_cleanup_case& c : cases) {
    SCOPED_TRACE(c.body);
    parse(c.body, c.flags);
    current_unit_globals.root_block->feature_flags = c.flags;
    const std::string before = summary();
    bool changed = false;
    deadtime_phase(changed);
    EXPECT_EQ(summary(), c.expected != nullptr ? std::string(c.expected) : before) << before;
    EXPECT_EQ(changed, c.expected != nullptr);
    EXPECT_IR_CONSISTENT();
  }
  // Stores to array elements need the partial-store switch.
  parse("int b[4]; b[i] = 0;\n", scalar);
  switch_block.partial_store_switch = 0;
  current_unit_globals.root_block->feature_flags = scalar;
  bool changed = false;
  deadtime_phase(changed);
  switch_block.partial_store_switch = 1;
  EXPECT_EQ(summary(), "(b[i]=0)");
  EXPECT_IR_CONSISTENT();
}

}  // namespace
}  // namespace lor::test
