// Declarations, structures, sizes and equivalences over a unit made by the IR builder: the IR
// started clean, the declaration, structure and temporaries modules reset, and readable forms of
// declaration trees (symbol names instead of numbers, heads with their keyword and type).
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/definition.hpp"
#include "ir/equivalence.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/structure_kit.hpp"
#include "ir/sym_constants.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {

// The parallel-runtime switch is off: with it on, the insertion-point scan stops at the unit
// header that follows the flow source, and every declaration carries the statement mark.
inline void start_decls() {
  start_ir();
  switch_block.parallel_runtime = 0;
  definition_module_reset();
  structure_kit_module_init();
  global_utilities_module_init();
  equiv_module_init();
}

class decls_test : public ::testing::Test {
 protected:
  void SetUp() override { start_decls(); }
  void TearDown() override { current_unit_globals = current_unit_globals_type{}; }

  // A symbol of the name (name space 0), of the class and type.
  static int32_t sym(const std::string& name, int32_t cls, int32_t type, int32_t shape = shape_scalar) {
    int32_t n = 0;
    symbol_record* r = nullptr;
    sym_find_or_create(cs(name.c_str()), n, r, 0, ns_ordinary);
    r = sym_fetch(n);
    r->symbol_class = cls;
    r->type = type;
    r->shape = shape;
    return n;
  }
  // An integer constant symbol with its value known.
  static int32_t constant(int32_t value) {
    int32_t n = 0;
    sym_constant_from_int(value, n);
    symbol_record* r = sym_fetch(n);
    r->flags |= flag_value_known;
    r->value = value;
    return n;
  }
  static std::string name_of(int32_t number) {
    if (number < 1 || number > sym_count()) return "?" + std::to_string(number);
    char buffer[128];
    int32_t length = 0;
    sym_name(number, buffer, sizeof buffer, length);
    if (length == 0) return "#" + std::to_string(number);
    return std::string(buffer, static_cast<std::size_t>(length));
  }

  // Prefix form: references by name ("=" marks operator 2), constants as values, heads as
  // (160 k<keyword> t<type> right), other nodes (op left right) over their operand fields, and a
  // payload word in `left` of operators 195 and 214 as its number.
  static std::string text(const expression_node* e) {
    if (e == nullptr) return "nil";
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return name_of(e->right_value()) + (op == op_ref_def ? "=" : "");
    if (op == op_constant) return std::to_string(e->left_value());
    std::ostringstream out;
    out << "(" << op;
    if (op == op_decl_item) {
      out << " k" << e->left_value() << " t" << e->type;
      if (e->right_node() != nullptr) out << " " << text(e->right_node());
      out << ")";
      return out.str();
    }
    if (op_has_left(op))
      out << " " << text(e->left_node());
    else if (op == op_clause || op == op_data)
      out << " $" << e->left_value();
    if (op_has_right(op)) out << " " << text(e->right_node());
    out << ")";
    return out.str();
  }
  // An operator-72 list as its elements separated by ", ".
  static std::string items(const expression_node* list) {
    std::string s;
    for (const expression_node* c = list; c != nullptr && c->type_of_operation == op_list; c = c->right_node())
      s += (s.empty() ? "" : ", ") + text(c->left_node());
    return s;
  }

  // The statements of kind 135 and above that the test made (not the unit's own), from the first
  // statement: "kind: tree" lines.
  static std::vector<std::string> declarations() {
    std::vector<std::string> out;
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement >= stmt_kind_first_nonexecutable && (s->stmt_marks & stmt_mark_inserted) != 0)
        out.push_back(std::to_string(s->type_of_statement) + ": " + text(s->stmt_expression));
    return out;
  }
  // The kinds of every statement in lexical order.
  static std::vector<int32_t> kinds() {
    std::vector<int32_t> out;
    for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      out.push_back(s->type_of_statement);
    return out;
  }
};

}  // namespace lor::test
