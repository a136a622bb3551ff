// Terms and factors of reduction right-hand sides: the band found and cut out, the term list,
// and the sums and products rebuilt from the pieces.
#include "restructure/modrecurhelp.hpp"
#include "restructure/modrecur.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// The first node of the tree that is the named reference or subscript.
expression_node* modrecur_find_band(expression_node* tree, int32_t symbol, int32_t op) {
  std::vector<expression_node*> stack{tree};
  while (!stack.empty()) {
    expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    if (n->type_of_operation == op && (op != 1 || n->right_value() == symbol)) {
      if (op == 1 || expr_references_symbol(symbol, n)) return n;
    }
    if (op_has_right(n->type_of_operation)) stack.push_back(n->right_node());
    if (op_has_left(n->type_of_operation)) stack.push_back(n->left_node());
  }
  return nullptr;
}

struct modrecur_term_view {
  std::vector<bool> negated;     // per listed term
  std::vector<int32_t> factors;  // factor count per listed term
};

int32_t modrecur_chain_length(int32_t first) {
  int32_t n = 0;
  for (int32_t k = first; k != 0; k = modrecurhelp_factor_at(k).next) ++n;
  return n;
}

modrecur_term_view modrecur_view(int32_t first) {
  modrecur_term_view v;
  for (int32_t k = first; k != 0; k = modrecurhelp_term_at(k).next) {
    v.negated.push_back(modrecurhelp_term_at(k).negated);
    v.factors.push_back(modrecur_chain_length(modrecurhelp_term_at(k).first_factor));
  }
  return v;
}

class modrecur_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    start_ir();
    unit_ = build_unit("x = s + a(i) + b(i) + c + y(i)\n");
    modrecur_helpers_module_init();
  }
  ir_unit unit_;
};

struct decomposition_case {
  const char* rhs;
  int32_t class_code;
  const char* band;  // "s" or "y" (the subscript y(...)), "" none
  std::vector<bool> negated;
  std::vector<int32_t> factors;
  int32_t band_term_factors;  // -1: no band found
  const char* rebuilt;        // the sum of the listed terms
};

const decomposition_case decomposition_cases[] = {
    {"s + a(i)", 11, "s", {false}, {1}, 0, "a(i)"},
    {"a(i) * b(i)", 11, "", {false}, {2}, -1, "a(i) * b(i)"},
    {"s - a(i) - b(i)", 11, "s", {true, true}, {1, 1}, 0, "-a(i) - b(i)"},
    {"s * a(i)", 12, "s", {}, {}, 1, ""},
    {"s + 2 * a(i)", 11, "s", {false}, {2}, 0, "2 * a(i)"},
    {"-(s) + a(i) - -b(i)", 11, "s", {false, false}, {1, 1}, 0, "a(i) + b(i)"},
    {"s .OR. (a(i) > 0)", 15, "s", {false}, {1}, 0, "a(i) > 0"},
    {"y(i - 1) * c + b(i)", 66, "y", {false}, {1}, 1, "b(i)"},
};

TEST_F(modrecur_test, RightHandSidesSplitIntoTermsAndTheBand) {
  for (const decomposition_case& c : decomposition_cases) {
    SCOPED_TRACE(c.rhs);
    modrecurhelp_reset_tables();
    expression_node* rhs = build_expression(unit_, c.rhs);
    fullmake_item_list d;
    d.class_code = c.class_code;
    const std::string band = c.band;
    if (!band.empty()) {
      d.count = 1;
      d.bands[0].band = modrecur_find_band(rhs, unit_.symbol(band), band == "s" ? 1 : 54);
      ASSERT_NE(d.bands[0].band, nullptr);
    }
    const int32_t first = modrecurhelp_decompose(rhs, &d, c.class_code);
    const modrecur_term_view v = modrecur_view(first);
    EXPECT_EQ(v.negated, c.negated);
    EXPECT_EQ(v.factors, c.factors);
    if (c.band_term_factors < 0) {
      EXPECT_EQ(d.bands[0].term_index, 0);
    } else {
      ASSERT_NE(d.bands[0].term_index, 0);
      EXPECT_NE(d.bands[0].factor_index, 0);
      EXPECT_EQ(modrecur_chain_length(modrecurhelp_term_at(d.bands[0].term_index).first_factor), c.band_term_factors);
    }
    const std::string rebuilt = c.rebuilt;
    expression_node* sum = modrecurhelp_sum(first);
    if (rebuilt.empty()) {
      EXPECT_EQ(sum, nullptr);
    } else {
      ASSERT_NE(sum, nullptr);
      EXPECT_EQ(expr_match(sum, build_expression(unit_, rebuilt), false, false, false, false, true, false), 0);
    }
  }
}

TEST_F(modrecur_test, TheBandIsCutOutExceptForRecurrences) {
  expression_node* product = build_expression(unit_, "a(i) * s");
  fullmake_item_list d;
  d.count = 1;
  d.bands[0].band = product->right_node();
  modrecurhelp_decompose(product, &d, 12);
  EXPECT_EQ(product->right_node(), nullptr);

  modrecurhelp_reset_tables();
  expression_node* recurrence = build_expression(unit_, "c * y(i - 1)");
  d.bands[0].band = recurrence->right_node();
  modrecurhelp_decompose(recurrence, &d, 70);
  EXPECT_EQ(recurrence->right_node(), d.bands[0].band);
}

TEST_F(modrecur_test, ADivisionOverTheBandDividesItsOtherFactors) {
  expression_node* rhs = build_expression(unit_, "s * a(i) / c");
  fullmake_item_list d;
  d.count = 1;
  d.bands[0].band = modrecur_find_band(rhs, unit_.symbol("s"), 1);
  EXPECT_EQ(modrecurhelp_decompose(rhs, &d, 12), 0);
  const int32_t band_term = d.bands[0].term_index;
  ASSERT_NE(band_term, 0);
  expression_node* p = modrecurhelp_product(modrecurhelp_term_at(band_term).first_factor);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(expr_match(p, build_expression(unit_, "a(i) / c"), false, false, false, false, true, false), 0);
}

TEST_F(modrecur_test, FactorChainsLinkAndCopy) {
  modrecurhelp_decompose(build_expression(unit_, "a(i) * b(i) + c * x"), nullptr, 11);
  // Terms 1 and 2 hold factors 1-2 and 3-4.
  const int32_t one = modrecurhelp_term_at(1).first_factor;
  const int32_t two = modrecurhelp_term_at(2).first_factor;
  EXPECT_EQ(modrecurhelp_link_factors(0, two), two);
  EXPECT_EQ(modrecurhelp_link_factors(one, two), one);
  EXPECT_EQ(modrecur_chain_length(one), 4);
  const int32_t copy = modrecurhelp_copy_factors(one);
  EXPECT_EQ(modrecur_chain_length(copy), 4);
  EXPECT_NE(modrecurhelp_factor_at(copy).expr, modrecurhelp_factor_at(one).expr);
  EXPECT_EQ(modrecurhelp_copy_factors(0), 0);
}

TEST_F(modrecur_test, AHundredThousandTermSumNeedsNoDeepStack) {
  std::string text = "s";
  for (int32_t k = 0; k < 100000; ++k) text += " + c";
  expression_node* rhs = build_expression(unit_, text);
  const int32_t first = modrecurhelp_decompose(rhs, nullptr, 11);
  int32_t n = 0;
  for (int32_t k = first; k != 0; k = modrecurhelp_term_at(k).next) ++n;
  EXPECT_EQ(n, 100001);
  EXPECT_NE(modrecurhelp_sum(first), nullptr);
}

}  // namespace
}  // namespace lor::test

namespace lor::test {
namespace {

// A DO-reduction loop over one statement, rewritten.
class modrecur_rewrite_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    start_ir();
    modrecur_module_init();
  }
  // The statement tagged @s inside the loop tagged @d, with the band s.
  void rewrite(const std::string& text, int32_t class_code) {
    builder_options o;
    o.loop_block_kind = region_kind_reduction;
    unit_ = build_unit(text, o);
    desc_.class_code = class_code;
    desc_.count = 1;
    desc_.bands[0].band = modrecur_find_band(unit_["s"]->stmt_expression->right_node(), unit_.symbol("s"), 1);
    ASSERT_NE(desc_.bands[0].band, nullptr);
    region_.new_block = unit_.loops["d"];
    region_.kind = region_kind_reduction;
    region_.item_list = &desc_;
    modrecur_rewrite(&region_);
  }
  ir_unit unit_;
  fullmake_item_list desc_;
  fullmake_region_record region_;
};

int32_t modrecur_args(const expression_node* call) {
  int32_t n = 0;
  for (const expression_node* c = call->right_node(); c != nullptr; c = c->right_node()) ++n;
  return n;
}

// Subscripts take their array's type, as the front end types them.
void modrecur_type_subscripts(expression_node* tree) {
  std::vector<expression_node*> stack{tree};
  while (!stack.empty()) {
    expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    if (op_has_left(n->type_of_operation)) stack.push_back(n->left_node());
    if (op_has_right(n->type_of_operation)) stack.push_back(n->right_node());
    if (n->type_of_operation == 54 && n->type == 0 && n->left_node() != nullptr) n->type = n->left_node()->type;
  }
}

const expression_node* modrecur_reduce_operand(const expression_node* reduce) {
  return op_has_right(reduce->type_of_operation) ? reduce->right_node() : reduce->left_node();
}

struct rewrite_case {
  const char* name;
  const char* text;
  int32_t class_code;
  int32_t outer_op;     // s op X
  bool invariant_factor;  // X is k * REDUCE
  int32_t code;
  int32_t args;
  bool masked;
};

const rewrite_case rewrite_cases[] = {
    {"dot product", "@d do i = 1, n\n@s s = s + a(i) * b(i)\nenddo\n", 11, 11, false, 174, 2, false},
    {"an invariant factor", "@d do i = 1, n\n@s s = s + 2 * a(i)\nenddo\n", 11, 11, true, 638, 1, false},
    {"a factor 1 is dropped", "@d do i = 1, n\n@s s = s + 1 * a(i)\nenddo\n", 11, 11, false, 638, 1, false},
    {"all terms negated", "@d do i = 1, n\n@s s = s - a(i) - b(i)\nenddo\n", 11, 12, false, 638, 1, false},
    {"a mismatched type", "real a(*)\n@d do i = 1, n\n@s s = s + a(i) * b(i)\nenddo\n", 11, 11, false, 638, 1, false},
    {"a mask from an IF", "@d do i = 1, n\nif (m(i) > 0) s = s + a(i)\nenddo\n", 11, 11, false, 638, 2, true},
    {"a product", "@d do i = 1, n\n@s s = s * a(i)\nenddo\n", 12, 13, false, 520, 1, false},
};

TEST_F(modrecur_rewrite_test, ReductionStatementsBecomeReduceCalls) {
  for (const rewrite_case& c : rewrite_cases) {
    SCOPED_TRACE(c.name);
    start_messages();
    start_ir();
    std::string text = c.text;
    // The masked case tags the assignment inside the IF.
    const std::string::size_type at = text.find("if (m(i) > 0) s =");
    if (at != std::string::npos) text.replace(at, 14, "@s if (m(i) > 0) ");
    builder_options o;
    o.loop_block_kind = region_kind_reduction;
    unit_ = build_unit(text, o);
    statement_record* s = unit_["s"];
    if (s->type_of_statement == stmt_kind_logical_if) s = s->flow_succs[0];
    desc_ = fullmake_item_list{};
    desc_.class_code = c.class_code;
    desc_.count = 1;
    desc_.bands[0].band = modrecur_find_band(s->stmt_expression->right_node(), unit_.symbol("s"), 1);
    modrecur_type_subscripts(s->stmt_expression);
    region_ = fullmake_region_record{};
    region_.new_block = unit_.loops["d"];
    region_.item_list = &desc_;
    modrecur_rewrite(&region_);
    EXPECT_IR_CONSISTENT();
    const expression_node* rhs = s->stmt_expression->right_node();
    ASSERT_EQ(rhs->type_of_operation, c.outer_op);
    EXPECT_EQ(rhs->left_node()->type_of_operation, 1);
    const expression_node* x = rhs->right_node();
    if (c.invariant_factor) {
      ASSERT_EQ(x->type_of_operation, 13);
      x = x->right_node();
    }
    ASSERT_EQ(x->type_of_operation, 190);
    const expression_node* call = modrecur_reduce_operand(x);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->left_value(), c.code);
    EXPECT_EQ(modrecur_args(call), c.args);
    if (c.masked) {
      const expression_node* last = call->right_node();
      while (last->right_node() != nullptr) last = last->right_node();
      EXPECT_EQ(last->left_node()->type_of_operation, 189);
      EXPECT_EQ(s->lexical_pred->type_of_statement, stmt_kind_do_reduction);
    }
    EXPECT_EQ(unit_.loops["d"]->block_kind, region_kind_reduction);
    EXPECT_EQ(unit_.loops["d"]->block_first->type_of_statement, stmt_kind_do_reduction);
    EXPECT_EQ(unit_.loops["d"]->block_last->type_of_statement, stmt_kind_end_do_reduction);
  }
}

TEST_F(modrecur_rewrite_test, TwentySixNestedReductionLoopsStopTheRun) {
  for (int32_t depth : {25, 26}) {
    SCOPED_TRACE(depth);
    std::string text;
    for (int32_t k = 0; k < depth; ++k) text += (k == 0 ? "@d do i" : "do j") + std::to_string(k) + " = 1, n\n";
    text += "@s s = s + a(i0)\n";
    for (int32_t k = 0; k < depth; ++k) text += "enddo\n";
    if (depth == 25) {
      rewrite(text, 11);
      EXPECT_EQ(unit_.loops["d"]->block_first->type_of_statement, stmt_kind_do_reduction);
    } else {
      // The report shows the text's first 30 characters.
      expect_internal_error_in_ir("MODRECUR-too many nested loops", [&] { rewrite(text, 11); });
    }
  }
}

}  // namespace
}  // namespace lor::test
