// The simplifier's tests: the C declarations of one small file parsed by the front end, so that
// the trees a case builds carry the C types the front end gives them, small builders that type
// each node from its C type as the expression actions do, and a compact infix text of a tree.
#pragma once
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "c_layer/c_expression_actions.hpp"
#include "c_layer/parser_test_support.hpp"
#include "c_types/ctypeutil.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "scalar/simplifier.hpp"
#include "scalar/simplify.hpp"

namespace lor::test {

// These names are the whole vocabulary of the cases: v, cast_as and call look their names up in
// the symbols this text leaves behind, so a case that needs another variable or type needs it
// declared here first.
inline const char* simplifier_declarations() {
  return "int f(int);\n"
         "char c, c2; short s; int i, j, k; long l, m; long long q; double d, e; float fl;\n"
         "unsigned u, u2; unsigned long ul; int *p, *pq; int a[10]; volatile int vi; volatile double vd;\n"
         "struct S { int x; } st;\n";
}

// The builders are static and work on the global symbol table, so they give usable trees once
// SetUp has parsed the declarations. Trees are owned by the case: simplified disposes of the one
// it gets, and a case that calls simplify_expr itself has to call expr_dispose.
class simplifier_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    simplify_module_init();
    const unit_result u = parse_first_unit(std::string(simplifier_declarations()) + "void g(void) { i = 0; }\n");
    // A fatal failure in SetUp makes the test framework skip the test body, so no case runs on a
    // half-filled symbol table.
    ASSERT_EQ(u.syntax_errors, 0) << errors();
  }

  // The symbol of a file-scope name.
  static int32_t sym(const std::string& name) {
    // Symbol numbers start at 1, which leaves 0 free as the answer for a missing name. Constants
    // are passed over even if their name text matches.
    for (int32_t n = 1; n <= sym_count(); ++n) {
      char buffer[64];
      int32_t length = 0;
      sym_name(n, buffer, sizeof buffer, length);
      if (std::string(buffer, static_cast<std::size_t>(length)) == name &&
          sym_fetch(n)->symbol_class != sym_class_constant)
        return n;
    }
    // This failure is not fatal: the case goes on with symbol 0, so later messages of the same
    // test may be consequences of this one.
    ADD_FAILURE() << "no symbol " << name;
    return 0;
  }
  // The type is derived from the operands' C types, so trees have to be built and typed from the
  // leaves up.
  static void type_node(expression_node* n) { cexpr_set_type_from_chain(n, ctype_of_expression_shared(n)); }
  static expression_node* v(const std::string& name) { return expr_make_symref(sym(name), op_ref_use); }
  static expression_node* k(int32_t value) { return expr_make_int_constant(value); }
  static expression_node* op(expression_node* l, int32_t code, expression_node* r) {
    // expr_make_op picks a type by the IR's own rules; type_node then replaces it with the one C
    // gives. A case that wants the IR's choice calls expr_make_op directly.
    expression_node* n = expr_make_op(l, code, r);
    type_node(n);
    return n;
  }
  static expression_node* un(int32_t code, expression_node* r) { return op(nullptr, code, r); }
  static expression_node* paren(expression_node* r) { return op(nullptr, op_paren, r); }
  // A cast to the C type of the variable named.
  static expression_node* cast_as(const std::string& like, expression_node* r) {
    expression_node* n = expr_make_op(nullptr, op_cast, r);
    // The left slot of a cast holds a C type chain, not an operand. It has to be filled before
    // type_node, which derives the node's type from it, and it is a copy so that the node does not
    // share the symbol's chain.
    n->set_left_ctype(ctype_copy_chain(ctype_of_symbol(sym(like), true), false));
    type_node(n);
    return n;
  }
  static expression_node* call(const std::string& routine, expression_node* arg) {
    expression_node* callee = v(routine);
    // A list node holds an argument on its left and the rest of the list on its right; null ends
    // it.
    expression_node* list = expr_make_op(arg, op_list, nullptr);
    list->type = 0;
    expression_node* n = expr_make_op(callee, op_call, list);
    type_node(n);
    return n;
  }
  static expression_node* intrinsic(int32_t code, std::initializer_list<expression_node*> args) {
    expression_node* head = nullptr;
    // Built from the last argument to the first, so that head ends as the first one. No arguments
    // leave a null list.
    for (auto it = std::rbegin(args); it != std::rend(args); ++it) head = expr_make_op(*it, op_list, head);
    return expr_make_call(code, head, false);
  }

  static std::string name_of(int32_t n) {
    char buffer[64];
    int32_t length = 0;
    sym_name(n, buffer, sizeof buffer, length);
    return std::string(buffer, static_cast<std::size_t>(length));
  }
  // Binary nodes are always parenthesised, so the text shows how a sum is grouped: (i+(j+k)) and
  // ((i+j)+k) differ. Node types are mostly left out, and cases that depend on them look at the
  // node.
  static void infix(std::ostringstream& out, const expression_node* e) {
    if (e == nullptr) {
      out << "nil";
      return;
    }
    const int32_t op = e->type_of_operation;
    switch (op) {
      // Uses and definitions print alike; a test of the difference has to read type_of_operation.
      case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: out << name_of(e->right_value()); return;
      case op_constant:
        out << e->left_value();
        // The suffix tells a constant of real type from an integer one: (d<6.0) against (d+0).
        if (type_is_real(e->type)) out << ".0";
        return;
      case op_negate: out << "-", infix(out, e->right_node()); return;
      case op_not: out << "!", infix(out, e->right_node()); return;
      case op_complement: out << "~", infix(out, e->right_node()); return;
      case op_unary_plus: out << "+", infix(out, e->right_node()); return;
      case op_deref: out << "*", infix(out, e->right_node()); return;
      case op_address: out << "&", infix(out, e->right_node()); return;
      case op_paren: out << "paren(", infix(out, e->right_node()), out << ")"; return;
      case op_cast: {
        // Indexed by the kind number, so the order of the names matters. Just the first node of
        // the chain is printed, without its sign: a cast to unsigned reads (int), one to int*
        // reads (ptr).
        static const char* const kinds[] = {"char", "short", "int", "long", "llong", "float", "double", "ldouble",
                                            "bits", "void", "struct", "union", "enum", "array", "fn", "ptr"};
        const c_type_node* t = e->left_ctype();
        out << "(" << (t != nullptr && t->kind < 16 ? kinds[t->kind] : "?") << ")";
        infix(out, e->right_node());
        return;
      }
      case op_subscript: infix(out, e->left_node()), out << "[", infix(out, e->right_node()), out << "]"; return;
      case op_member: infix(out, e->left_node()), out << ".", infix(out, e->right_node()); return;
      case op_call: case op_intrinsic_call: {
        if (op == op_call)
          infix(out, e->left_node());
        else
          out << "I" << e->left_value();
        out << "(";
        bool first = true;
        for (const expression_node* c = e->right_node(); c != nullptr; c = c->right_node()) {
          if (!first) out << ",";
          first = false;
          // A right link that is not a list node is itself the last argument.
          if (c->type_of_operation != op_list) {
            infix(out, c);
            break;
          }
          infix(out, c->left_node());
        }
        out << ")";
        return;
      }
      default: break;
    }
    static const std::pair<int32_t, const char*> names[] = {
        {11, "+"}, {12, "-"}, {13, "*"}, {14, "/"}, {15, "**"}, {18, "<"}, {19, "<="}, {20, "=="}, {21, "!="},
        {22, ">"}, {23, ">="}, {25, "&&"}, {27, "||"}, {34, "<<"}, {35, ">>"}, {36, "%"}, {37, "&"}, {38, "|"},
        {39, "^"}, {184, "="}};
    // An operator missing from the table prints as "?", which shows up as a mismatch in a
    // comparison.
    const char* text = "?";
    for (const auto& [code, name] : names)
      if (code == op) text = name;
    out << "(";
    infix(out, e->left_node());
    out << text;
    infix(out, e->right_node());
    out << ")";
  }
  static std::string text(const expression_node* e) {
    std::ostringstream out;
    infix(out, e);
    std::string s = out.str();
    return s;
  }
  // Simplifies a copy of nothing: the tree itself, then its text; the tree is freed.
  static std::string simplified(expression_node* e, int32_t mask = simplify_all_permissions, bool* changed = nullptr,
                                int32_t move_target = 0) {
    // The mask and the move target come in the opposite order from this function's own parameters.
    // The tree is disposed of below, so the caller's pointer is dead afterwards.
    const bool c = simplify_expr(e, move_target, mask);
    if (changed != nullptr) *changed = c;
    std::string t = text(e);
    expr_dispose(e);
    return t;
  }
};

}  // namespace lor::test
