// Cexprcheck: C expression checking and tree building (seam, see the header).
#include "c_layer/c_expression_checks.hpp"

#include <vector>

#include "c_layer/c_declarations.hpp"
#include "foundation/switch_block.hpp"

namespace lor {

token_record* Make_tree(token_record* o, token_record* l, token_record* r) {
  if (o == nullptr) {
    c_report_error(3, nullptr);
    return nullptr;
  }
  switch (o->code) {
    case ',':
      o->code = LIST_EXPR;
      o->left = l;
      o->right = r;
      return o;
    case LIST_EXPR:
      // l is an argument list, r the new argument: the node joins the end of the list.
      o->left = r;
      o->right = nullptr;
      if (l == nullptr) return o;
      cons_token_lists(l, o);
      return l;
    case SIZEOF:
    case __BUILTIN_ALIGNOF:
    case TYPE_ARG_FUNC:
      o->left = nullptr;
      o->right = r != nullptr ? r : l;
      return o;
    case PTR_OP:
      // a->m is (*a).m.
      o->code = '.';
      o->left = Make_tree(token_make(node_unary_star, "*"), nullptr, l);
      o->right = r;
      return o;
    default:
      o->left = l;
      o->right = r;
      return o;
  }
}

bool cexpr_is_lvalue_form(const token_record* t) {
  // Each case that looks further looks at one arm, so the walk is a loop.
  for (;;) {
    if (t == nullptr) return true;
    switch (t->code) {
      case '[':
      case node_unary_star:
      case IDENTIFIER:
      case PTR_OP:
      case DOLLAR_PRAGMA:
        return true;
      case '.':
        t = t->left;
        break;
      case ')':
        t = t->right;
        break;
      case '(':
      case node_cast:
        if (switch_block.ansi_mode != 0) return false;
        t = t->right;
        break;
      default:
        return false;
    }
  }
}

bool cexpr_is_lvalue(const token_record* t) { return t != nullptr && cexpr_is_lvalue_form(t); }

bool cexpr_is_constant_form(const token_record* t) {
  // An explicit stack: chains of operands and of joined literals can be longer than the C stack
  // allows a recursion to go.
  std::vector<const token_record*> pending;
  if (t != nullptr) pending.push_back(t);
  while (!pending.empty()) {
    const token_record* node = pending.back();
    pending.pop_back();
    switch (node->code) {
      case ',':
      case '(':
      case INC_OP:
      case DEC_OP:
      case LIST_EXPR:
      case '=':
        return false;
      case SIZEOF:
      case __BUILTIN_ALIGNOF:
        break;
      default:
        if (node->left != nullptr) pending.push_back(node->left);
        if (node->right != nullptr) pending.push_back(node->right);
        break;
    }
  }
  return true;
}

bool cexpr_types_assignable(token_record*, token_record*) { return true; }

void cexpr_concat_strings(token_record* first, token_record* next) { cons_token_lists(first, next); }

void cexpr_dump_tree(const token_record*, int32_t) {}

bool ctype_is_integral(const c_type_node* type) {
  if (type == nullptr) return true;
  return type->kind <= ctype_long_long || type->kind == ctype_bit_field || type->kind == ctype_enum;
}

bool ctype_is_scalar(const c_type_node* type) {
  if (type == nullptr) return true;
  return type->kind <= ctype_bit_field || type->kind >= ctype_enum;
}

bool ctype_is_array(const c_type_node* type) { return type == nullptr || type->kind == ctype_array; }

bool ctype_is_void(const c_type_node* type) { return type == nullptr || type->kind == ctype_void; }

}  // namespace lor
