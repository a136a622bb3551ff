// The linear forms of subscripts over regions parsed from C: the shape of the forms of the
// edge cases, and a brute-force check that every form has the subscript's value at every point
// of the iteration space.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/index_expressions.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "support/index_forms_fixture.hpp"
#include "support/ir_dump.hpp"
#include "support/ir_int_evaluator.hpp"

namespace lor::test {
namespace {

// A form as text: loop terms by the loop's depth ("sdi1", "ci2"), symbols as "s<number>".
std::string form_text(const expression_node* n) {
  if (n == nullptr) return "nil";
  if (n == indexexpr_folded_marker()) return "folded";
  switch (n->type_of_operation) {
    case op_constant: return std::to_string(n->left_value());
    case op_loop_sdi: return "sdi" + std::to_string(n->left_block()->block_depth);
    case op_loop_index: return "ci" + std::to_string(n->left_block()->block_depth);
    case op_ref_use:
    case op_ref_read: return "sym";
    case op_add: return "(" + form_text(n->left_node()) + " + " + form_text(n->right_node()) + ")";
    case op_multiply: return form_text(n->left_node()) + "*" + form_text(n->right_node());
    default: return "<" + std::to_string(n->type_of_operation) + ">";
  }
}

// The subscripts of a statement's expression, outermost reference first, chain order.
void collect_subscripts(expression_node* n, std::vector<expression_node*>& out) {
  if (n == nullptr) return;
  const int32_t op = n->type_of_operation;
  if (op == op_subscript) out.push_back(n);
  if (op_has_left(op)) collect_subscripts(n->left_node(), out);
  if (op_has_right(op)) collect_subscripts(n->right_node(), out);
}

class index_construction_test : public index_forms_fixture {
 protected:
  // The subscripts of the region's assignments, outermost reference first, chain order.
  std::vector<expression_node*> subscripts(const std::string& text, std::size_t region_loop = 0) {
    build(text, region_loop);
    return region_subscripts();
  }
  std::vector<expression_node*> region_subscripts() {
    std::vector<expression_node*> subs;
    for (int32_t k = 1; k <= dep_item_count(); ++k) {
      statement_record* s = dep_item(k)->item_statement;
      if (s->type_of_statement == stmt_kind_assignment) collect_subscripts(s->stmt_expression, subs);
    }
    return subs;
  }
  void check_random_forms(bool counters);
  static std::string text_with(const std::string& body) {
    return "enum { N3 = 3, M5 = 5 };\nint a[1000], b[50][50], c[20][20][20];\nvoid g(int n, int m)\n{\n    int i, j, k;\n    " +
           body + "\n}\n";
  }
};

TEST_F(index_construction_test, FormsOfSingleSubscripts) {
  struct form_case {
    const char* loop;
    const char* form;
    std::size_t region = 0;  // the lexical number of the region's loop
  };
  const form_case cases[] = {
      {"for (i = 1; i <= n; i++) a[i + 1] = 0;", "(sdi1 + 1)"},
      {"for (i = 1; i <= n; i++) a[2 * i - 2 * i + 3] = 0;", "3"},
      {"for (i = 1; i <= n; i++) a[i - N3] = 0;", "(sdi1 + -3)"},
      {"for (i = 1; i <= n; i++) a[2 * n * i] = 0;", "2*sym*sdi1"},
      {"for (i = 1; i <= n; i++) for (j = 1; j <= n; j++) a[(i + 1) * (j + 2)] = 0;", "((sdi1 + 1)*sdi2 + (2*sdi1 + 2))"},
      // An outer loop's index is an invariant of a region at the inner loop.
      {"for (i = 1; i <= n; i++) for (j = 1; j <= n; j++) a[i + j] = 0;", "(sdi2 + sym)", 1},
      // A floating subexpression is one copied term.
      {"for (i = 1; i <= n; i++) a[(int) (1.5 * i)] = 0;", "<10>"},
  };
  for (const form_case& c : cases) {
    SCOPED_TRACE(c.loop);
    std::vector<expression_node*> subs = subscripts(text_with(c.loop), c.region);
    ASSERT_EQ(subs.size(), 1u) << ir_dump();
    EXPECT_EQ(form_text(indexexpr_of_subscript(subs[0])), c.form);
  }
}

// Folding follows the option bit 0x200 of flag word B (set when the front end makes a block while
// option 14 is 0), not the loop attribute of the same value (a jump from outside enters the block):
// a region block without the option bit linearises b[i][j] into one form on the first subscript
// node, the other one folded.
TEST_F(index_construction_test, FoldingFollowsTheOptionBitOfFlagWordB) {
  const std::string text = text_with("for (i = 0; i < 50; i++) for (j = 0; j < 50; j++) b[i][j] = 0;");
  struct folding_case {
    const char* name;
    std::uint32_t attribute_bits;  // word 11
    bool option_bit;               // word 12, 0x200
    const char* outer;
    const char* inner;
  };
  const folding_case cases[] = {
      {"front end's words", 0, true, "sdi2", "sdi1"},
      {"jump from outside, option bit kept", block_flag_entered_from_outside, true, "sdi2", "sdi1"},
      {"option bit cleared", 0, false, "(sdi2 + 50*sdi1)", "folded"},
  };
  for (const folding_case& c : cases) {
    SCOPED_TRACE(c.name);
    release();
    loops_ = parse_loops(text);
    ASSERT_EQ(loops_.size(), 2u);
    for (block_record* b : loops_) {
      ASSERT_NE(b->block_flags2 & block_flag2_estimate_usable, 0u) << "the front end sets the bit by default";
      b->block_flags |= c.attribute_bits;
      if (!c.option_bit) b->block_flags2 &= ~block_flag2_estimate_usable;
    }
    build_parsed(0);
    std::vector<expression_node*> subs = region_subscripts();
    ASSERT_EQ(subs.size(), 2u) << ir_dump();
    EXPECT_EQ(form_text(indexexpr_of_subscript(subs[0])), c.outer);
    EXPECT_EQ(form_text(indexexpr_of_subscript(subs[1])), c.inner);
  }
}

// A DO-reduction loop's index is hidden from the subscripts of its body: there it is an invariant
// of the loop, except under a reduction node, where every loop of the nest is visible.
TEST_F(index_construction_test, AReductionNodeSeesTheIndexOfItsReductionLoop) {
  release();
  loops_ = parse_loops(text_with("for (i = 1; i <= 3; i++) for (j = 1; j <= 4; j++) a[i + j] = a[i + j] + 1;"));
  ASSERT_EQ(loops_.size(), 2u);
  block_record* reduction = loops_[1];
  reduction->block_kind = block_kind_reduction;
  reduction->block_first->type_of_statement = stmt_kind_do_reduction;
  ASSERT_EQ(reduction->block_last->type_of_statement, stmt_kind_enddo) << ir_dump();
  reduction->block_last->type_of_statement = stmt_kind_end_do_reduction;
  expression_node* assignment = reduction->block_first->lexical_succ->stmt_expression;
  ASSERT_EQ(assignment->type_of_operation, op_assign) << ir_dump();
  assignment->set_right_node(expr_make_op(nullptr, op_reduction, assignment->right_node()));
  build_parsed(0);
  std::vector<expression_node*> subs = region_subscripts();
  ASSERT_EQ(subs.size(), 2u) << ir_dump();
  EXPECT_EQ(form_text(indexexpr_of_subscript(subs[0])), "(sdi1 + sym)") << "the target, outside the node";
  EXPECT_EQ(form_text(indexexpr_of_subscript(subs[1])), "(sdi2 + sdi1)") << "under the reduction node";
}

// Turns every read of the locals c0, c1, c2 into the iteration counter (operator 177) of the
// loop of that depth, as induction-variable substitution leaves counters in subscripts.
void counters_for(expression_node* n, const std::vector<block_record*>& loops) {
  if (n == nullptr) return;
  const int32_t op = n->type_of_operation;
  if (op == op_ref_use || op == op_ref_read) {
    char buffer[64];
    int32_t length = 0;
    sym_name(n->right_value(), buffer, 64, length);
    const std::string name(buffer, static_cast<std::size_t>(length));
    if (name.size() == 2 && name[0] == 'c' && name[1] >= '0' && name[1] <= '2') {
      block_record* loop = loops[static_cast<std::size_t>(name[1] - '0')];
      n->type_of_operation = op_loop_index;
      n->right.clear();
      n->set_left_block(loop);
      n->type = expr_loop_index_type(loop);
      n->shape = expr_shape_scalar;
    }
    return;
  }
  if (op_has_left(op)) counters_for(n->left_node(), loops);
  if (op_has_right(op)) counters_for(n->right_node(), loops);
}

// Random subscripts over a nest of depth 3 (affine sums, products of sums, named constants,
// parameters, and with `counters` the loops' iteration counters, with the region at each loop in
// turn, so that outer indices are invariants): at every point of the iteration space the form
// has the value of the subscript.
void index_construction_test::check_random_forms(bool counters) {
  std::mt19937_64 rng(property_test_seed(counters ? 20261216 : 20240611));
  std::vector<const char*> atoms = {"i", "j", "k", "n", "N3", "M5", "1", "2", "-3"};
  if (counters) atoms.insert(atoms.end(), {"c0", "c1", "c2", "c0", "c2"});
  std::function<std::string(int)> gen = [&](int depth) -> std::string {
    if (depth == 0 || rng() % 3 == 0) return atoms[rng() % atoms.size()];
    const char* ops[] = {" + ", " - ", " * "};
    return "(" + gen(depth - 1) + ops[rng() % 3] + gen(depth - 1) + ")";
  };
  for (int round = 0; round < 40; ++round) {
    const std::string sub = gen(3);
    const std::size_t region = static_cast<std::size_t>(round % 3);
    SCOPED_TRACE(sub + " region loop " + std::to_string(region));
    release();
    loops_ = parse_loops(text_with("int c0 = 0, c1 = 0, c2 = 0;\n    for (i = 1; i <= 3; i++) for (j = 0; j < 4; j += 2) "
                                   "for (k = 2; k <= 4; k++) a[" + sub + "] = 0;"));
    ASSERT_EQ(loops_.size(), 3u);
    if (counters)
      for (statement_record* st = current_unit_globals.first_statement; st != nullptr; st = st->lexical_succ)
        if (st->type_of_statement == stmt_kind_assignment && st->block == loops_[2]) counters_for(st->stmt_expression, loops_);
    build_parsed(region);
    std::vector<expression_node*> subs = region_subscripts();
    ASSERT_EQ(subs.size(), 1u);
    const expression_node* form = indexexpr_of_subscript(subs[0]);
    ASSERT_TRUE(indexexpr_valid(form));
    int_eval_values values;
    for (int32_t s = 1; s <= sym_count(); ++s) {
      const symbol_record* r = sym_fetch(s);
      values.symbols[s] = (r->flags & flag_value_known) != 0 ? r->value : 7 + s % 3;
    }
    const int32_t lower[] = {1, 0, 2}, upper[] = {3, 3, 4}, step[] = {1, 2, 1};
    for (int32_t x = lower[0]; x <= upper[0]; x += step[0])
      for (int32_t y = lower[1]; y <= upper[1]; y += step[1])
        for (int32_t z = lower[2]; z <= upper[2]; z += step[2]) {
          const int32_t point[] = {x, y, z};
          for (int d = 0; d < 3; ++d) {
            values.symbols[index_symbol_of(loops_[static_cast<std::size_t>(d)])] = point[d];
            values.indices[loops_[static_cast<std::size_t>(d)]] = point[d];
            values.iterations[loops_[static_cast<std::size_t>(d)]] = (point[d] - lower[d]) / step[d];
          }
          const int_eval_result want = ir_int_evaluate(subs[0]->right_node(), values);
          const int_eval_result got = ir_int_evaluate(form, values);
          ASSERT_TRUE(want.ok) << want.why;
          ASSERT_TRUE(got.ok) << got.why << " " << form_text(form);
          ASSERT_EQ(got.value, want.value) << form_text(form) << " at " << x << "," << y << "," << z;
        }
  }
}

TEST_F(index_construction_test, FormsEqualTheSubscriptAtEveryPoint) { check_random_forms(false); }

// The same with iteration counters in the subscripts: a position addressed through a counter
// reads every index of that loop as lower bound plus step times the counter.
TEST_F(index_construction_test, FormsWithCountersEqualTheSubscriptAtEveryPoint) { check_random_forms(true); }

}  // namespace
}  // namespace lor::test
