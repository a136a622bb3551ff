// Expression trees over a fresh symbol table: the operand tables, the node registry, the intrinsic
// and conversion tables set up as at the start of a file, and small builders for the cases.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string>

#include "c_types/cparser_pools.hpp"
#include "ir/builtin_names.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/typecasting.hpp"
#include "symtab_fixture.hpp"

namespace lor::test {

// The expression modules over a symbol table already started.
inline void start_expression_modules() {
  cparser_pools_forget();
  expr_operator_tables_init();
  expression_nodes_module_init();
  builtin_module_init();
  intrinsic_table_init();
  typecasting_module_init();
}

inline void start_expressions() {
  start_symbol_table();
  start_expression_modules();
}

class expr_test : public symtab_test {
 protected:
  void SetUp() override {
    symtab_test::SetUp();
    start_expression_modules();
  }

  // A variable of the type and shape.
  static int32_t var(const std::string& name, int32_t type, int32_t shape = 2) {
    const int32_t s = symbol(name);
    symbol_record* r = sym_fetch(s);
    r->symbol_class = sym_class_variable;
    r->type = type;
    r->shape = shape;
    return s;
  }
  static expression_node* ref(int32_t symbol, int32_t op = op_ref_use) { return expr_make_symref(symbol, op); }
  static expression_node* num(int32_t value) { return expr_make_int_constant(value); }
  static expression_node* op(expression_node* l, int32_t code, expression_node* r) { return expr_make_op(l, code, r); }
  // An operator-72 list of the elements, first to last.
  static expression_node* list(std::initializer_list<expression_node*> elements) {
    expression_node* head = nullptr;
    for (auto it = std::rbegin(elements); it != std::rend(elements); ++it) head = expr_make_op(*it, op_list, head);
    return head;
  }
  static int32_t same(const expression_node* a, const expression_node* b) {
    return expr_match(a, b, false, false, false, false, false, false);
  }
};

}  // namespace lor::test
