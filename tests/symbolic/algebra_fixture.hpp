// Algebra terms from the IR builder's expression text over a fresh IR, with the C types, the
// intrinsic table and the algebra's module started, and a compact text form of terms.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "c_types/cparser_pools.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/logical_model.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_print.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {

// The C types, the intrinsic table, the logical model and the algebra's base module, over the IR
// already started.
inline void start_algebra_modules() {
  cparser_pools_forget();
  cpdata_symbol_types_module_init();
  ctypeutil_module_init();
  const std::uint8_t keep = switch_block.system_builtins;
  switch_block.system_builtins = 0;
  intrinsic_table_init();
  switch_block.system_builtins = keep;
  logical_module_init();
  algebra_base_module_init();
}

inline void start_algebra() {
  start_ir();
  start_algebra_modules();
}

// The builder's tree as an algebra term: parentheses taken out, a negated integer constant made a
// negative constant, every node hashed.
inline expression_node* to_term(expression_node* e) {
  expr_unwrap_all_parentheses(e);
  std::vector<alg_cell> cells{alg_cell(e)};
  while (!cells.empty()) {
    const alg_cell c = cells.back();
    cells.pop_back();
    expression_node* n = c.get();
    if (n == nullptr) continue;
    if (n->type_of_operation == op_negate && n->right.node() != nullptr &&
        n->right.node()->type_of_operation == op_constant) {
      expression_node* k = n->right.node();
      k->set_left_value(static_cast<int32_t>(0u - static_cast<std::uint32_t>(k->left.value())));
      n->right.clear();
      expr_free_node(n);
      c.set(k);
      continue;
    }
    if (op_has_left(n->type_of_operation)) cells.push_back(alg_left_cell(n));
    if (op_has_right(n->type_of_operation)) cells.push_back(alg_right_cell(n));
  }
  alg_rehash_tree(e);
  return e;
}

// Whether every node of the tree carries the signature its operands give it.
inline bool signatures_current(expression_node* e) {
  expression_node* copy = expr_copy(e);
  alg_rehash_tree(copy);
  std::vector<std::pair<const expression_node*, const expression_node*>> pairs{{e, copy}};
  while (!pairs.empty()) {
    auto [a, b] = pairs.back();
    pairs.pop_back();
    if (a == nullptr || b == nullptr) {
      if (a != b) return false;
      continue;
    }
    if (alg_signature(a) != alg_signature(b)) return false;
    if (op_has_left(a->type_of_operation)) pairs.emplace_back(a->left.node(), b->left.node());
    if (op_has_right(a->type_of_operation)) pairs.emplace_back(a->right.node(), b->right.node());
  }
  return true;
}

// The term as the algebra printer writes it; "<fail>" when the print fails.
inline std::string print_term(const expression_node* e) {
  char field[256];
  int32_t length = 0;
  alg_print_to_string(e, field, 256, length);
  if (e != nullptr && length == 0) return "<fail>";
  return std::string(field, static_cast<std::size_t>(length));
}

class algebra_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_algebra();
    unit = build_unit("function f, g\npure function h\nlogical p, q\n");
  }
  expression_node* term(const std::string& text) { return to_term(build_expression(unit, text)); }
  int32_t sym(const std::string& name) { return ir_variable(unit, name); }

  ir_unit unit;
};

}  // namespace lor::test
