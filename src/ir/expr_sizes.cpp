// Byte sizes and character lengths of expressions and symbols.
#include "ir/expr_sizes.hpp"

#include <limits>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/definition.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/typecasting.hpp"

namespace lor {
namespace {

constexpr int32_t fold_mask = 0x7ffff;
constexpr int32_t intrinsic_int = 317;
constexpr int32_t intrinsic_length_of = 440;
constexpr int32_t intrinsic_length_bound = 441;

bool is_ref(int32_t op) { return op_is_reference(op); }
bool is_integer_type(int32_t t) { return t >= 11 && t <= 16; }

// Adds through unsigned because signed overflow is undefined in C++; the sum wraps instead, so
// 2147483647 + 1 gives -2147483648.
int32_t wrap_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The first element of an argument list (operator-72 cells), or the node itself.
const expression_node* first_element(const expression_node* list) {
  if (list != nullptr && list->type_of_operation == op_list) return list->left_node();
  return list;
}
// The rest of a list hangs in the right operand of its first cell; first_element then copes with
// both a further cell and a bare last element. A node that is no list has no second element.
const expression_node* second_element(const expression_node* list) {
  if (list == nullptr || list->type_of_operation != op_list) return nullptr;
  return first_element(list->right_node());
}

bool valid_symbol(int32_t s) { return s >= 1 && s <= sym_count(); }

// Whether a subscript's index list holds a section (operator 60).
bool subscript_has_section(const expression_node* subscript) {
  // Each cell has an index on its left and the remaining cells on its right. A single or last
  // index may stand without a cell, so the node itself is tested before it is taken for a cell.
  // Sections nested deeper inside an index expression are not looked for.
  for (const expression_node* n = subscript->right_node(); n != nullptr;) {
    if (n->type_of_operation == op_section) return true;
    if (n->type_of_operation != op_list) return false;
    const expression_node* element = n->left_node();
    if (element != nullptr && element->type_of_operation == op_section) return true;
    n = n->right_node();
  }
  return false;
}

// Evaluates a copy-free integer constant (mode 2): true with the value when it is one.
bool eval_int(const expression_node* e, int32_t& value) {
  std::uint8_t ok = 0;
  int32_t v = 0;
  // Both the evaluator's return value and its ok flag must hold. On failure the caller's value
  // stays untouched, so defaults set beforehand survive.
  if (e == nullptr || !upcall::cexpr_eval_constant(e, ok, v, 2, 0, fold_mask) || ok == 0) return false;
  value = v;
  return true;
}

void to_size_type(expression_node*& e) {
  std::uint8_t changed = 0, failed = 0;
  if (e != nullptr && e->type != typeoptions.size_type) typecast_operand(e, typeoptions.size_type, changed, failed, 0);
}

// A size_type of 0 means none is set; the constant then keeps the type it was made with.
expression_node* size_constant(int32_t value) {
  expression_node* c = expr_make_int_constant(value);
  if (typeoptions.size_type != 0) c->type = typeoptions.size_type;
  return c;
}

// A call of intrinsic 440 (the length of a symbol) over a list of an operator-4 reference.
expression_node* length_call(int32_t symbol) {
  return expr_make_call(intrinsic_length_of, expr_make_op(expr_make_symref(symbol, op_ref_list), op_list, nullptr),
                        false);
}

char_length known(int32_t length) {
  char_length r;
  r.length = length;
  return r;
}

// Neither a constant nor an expression is given, so a caller that finds constant false must not
// assume there is a tree to use.
char_length not_ok() {
  char_length r;
  r.constant = false;
  r.ok = false;
  return r;
}

// The result now owns the tree: whoever receives it must dispose of it, hang it into another tree
// or store it.
char_length symbolic(expression_node* e) {
  char_length r;
  r.expression = e;
  r.constant = false;
  return r;
}

// The length expression of a result (an integer constant when it is constant); the result gives
// up its expression.
expression_node* take_length_expression(char_length& r) {
  expression_node* e = r.constant ? size_constant(r.length) : r.expression;
  // Dropped here because the caller hangs the tree under a new operator, and it must not have two
  // owners.
  r.expression = nullptr;
  return e;
}

int32_t max0(int32_t v) { return v > 0 ? v : 0; }

// Substring length (operator 63).
char_length substring_length(const expression_node* e, bool upper_allowed) {
  const expression_node* range = e->right_node();
  if (range == nullptr) return expr_char_length(e->left_node(), upper_allowed);
  // A right operand that is no range selects a single character.
  if (range->type_of_operation != op_range) return known(1);
  const expression_node* lower_node = range->left_node();
  const expression_node* upper_node = range->right_node();

  // The lower bound starts as 1, the value for an omitted one, as in s(:5).
  int32_t lower = 1, upper = 0;
  const bool lower_constant = lower_node == nullptr || eval_int(lower_node, lower);
  bool upper_constant = false;
  expression_node* upper_expr = nullptr;  // owned, when the upper bound is a length expression
  if (upper_node != nullptr) {
    upper_constant = eval_int(upper_node, upper);
  } else {
    // An omitted upper bound is the length of the whole string: for s(3:) with s of length 10 the
    // upper bound becomes 10 and the result 10 - 3 + 1 = 8.
    char_length whole = expr_char_length(e->left_node(), upper_allowed);
    if (whole.constant) {
      upper_constant = true;
      upper = whole.length;
    } else {
      upper_expr = whole.expression;
    }
  }
  // An upper bound of 0 or less settles the answer even when the lower bound is not constant.
  if (upper_constant && upper <= 0) return known(0);
  // For s(3:7) this gives 7 - 3 + 1 = 5; for s(5:2) it gives -2, which max0 turns into the empty
  // length 0. The lower bound is negated as unsigned so that the smallest int32 does not overflow.
  if (upper_constant && lower_constant)
    return known(max0(wrap_add(wrap_add(upper, static_cast<int32_t>(0u - static_cast<std::uint32_t>(lower))), 1)));

  // The new tree owns its operands, so bounds taken from the source tree are copied, while
  // upper_expr is already owned and goes in as it is.
  expression_node* u = upper_constant ? expr_make_int_constant(upper)
                       : upper_expr != nullptr ? upper_expr
                                               : expr_copy(upper_node);
  if (!upper_constant) to_size_type(u);
  expression_node* l = nullptr;
  if (lower_constant) {
    l = size_constant(lower);
  } else {
    l = expr_copy(lower_node);
    to_size_type(l);
  }
  expression_node* length = expr_make_op(expr_make_op(u, op_subtract, l), op_add, expr_make_int_constant(1));
  // Bounds that vary can still differ by a constant: s(i:i+3) gives i+3-i+1, which is 4 once the
  // simplifier cancels i. The tree is then no longer needed.
  if (upcall::simplify_expr(length, 0, fold_mask)) {
    int32_t v = 0;
    if (eval_int(length, v)) {
      expr_dispose(length);
      return known(v);
    }
  }
  // A caller content with an upper bound gets the constant length of the whole string, since a
  // substring is no longer than that. If that length is not constant either, its tree is released
  // and the exact expression is returned.
  if (upper_allowed) {
    char_length whole = expr_char_length(e->left_node(), true);
    if (whole.constant) {
      expr_dispose(length);
      return whole;
    }
    expr_dispose(whole.expression);
  }
  return symbolic(length);
}

// Length of an intrinsic name or call of character type, by its code.
char_length intrinsic_length(const expression_node* e, bool upper_allowed) {
  if (e->type != type_character) return not_ok();
  const int32_t code = e->left_value();
  // Only a call has arguments. For a bare intrinsic name args is nil, and the cases that ask for
  // an argument's length then get the answer for nil, a known 0.
  const expression_node* args = e->type_of_operation == op_intrinsic_call ? e->right_node() : nullptr;
  switch (code) {
    case 2: case 5: case 11: case 12: case 114: case 190: case 473: case 512: case 593: case 635: case 651:
      return expr_char_length(first_element(args), upper_allowed);
    // The length is that of the first argument times the value of the second: length 4 and count 3
    // give 12, and a negative count gives 0. The result's ok also requires a constant count.
    case 589: {
      char_length a = expr_char_length(first_element(args), upper_allowed);
      int32_t n = 0;
      const expression_node* count = second_element(args);
      const bool n_constant = eval_int(count, n);
      const bool ok = a.ok && n_constant;
      if (a.constant && n_constant) {
        char_length r = known(max0(static_cast<int32_t>(static_cast<std::uint32_t>(a.length) *
                                                         static_cast<std::uint32_t>(n))));
        r.ok = ok;
        return r;
      }
      // One factor known to be zero makes the product zero whatever the other is; the unused
      // length tree has to be released.
      if ((a.constant && a.length == 0) || (n_constant && n == 0)) {
        expr_dispose(a.expression);
        char_length r = known(0);
        r.ok = ok;
        return r;
      }
      expression_node* left = take_length_expression(a);
      expression_node* right = n_constant ? expr_make_int_constant(n) : expr_copy(count);
      char_length r = symbolic(expr_make_op(left, op_multiply, right));
      r.ok = ok;
      return r;
    }
    case 649:
      return expr_char_length(second_element(args), upper_allowed);
    // As an upper bound the first argument's length will do; otherwise the length is left to a
    // call of intrinsic 441 over a copy of all the arguments.
    case 652:
      if (upper_allowed) return expr_char_length(first_element(args), true);
      return symbolic(expr_make_call(intrinsic_length_bound, expr_copy(args), false));
    default:
      return known(1);
  }
}

}  // namespace

// --- Byte sizes. ---

int64_t ctype_size_of_symbol(int32_t symbol) { return ctype_byte_size(ctype_of_symbol(symbol, true)); }

namespace {
// A C type size as the 32-bit byte sizes take it: -1 (not known) for 0, an unknown size, or one
// beyond the int32 range.
int32_t byte_size_of_symbol(int32_t symbol) {
  const int64_t size = ctype_size_of_symbol(symbol);
  return size < 1 || size > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(size);
}
}  // namespace

// Gives two answers about the part left of member m. The return value is the part that carries an
// array section, nil if none is found; out is the array reference or member itself. For a(1:3)%x
// the result is a(1:3) and out is a; for a%x with a whole array a the result is nil and out is a.
const expression_node* expr_size_find_array_member(const expression_node* m, const expression_node*& out) {
  out = nullptr;
  if (m == nullptr || m->type_of_operation != op_member || m->left_node() == nullptr) return nullptr;
  const expression_node* base = m->left_node();
  if (base->shape == shape_scalar) return nullptr;
  // The base is itself a member whose component is an array, so that component is the array and no
  // walk is needed.
  if (base->type_of_operation == op_member && base->right_node() != nullptr &&
      base->right_node()->shape == shape_array) {
    out = base->right_node();
    return nullptr;
  }
  const expression_node* candidate = base;
  const expression_node* result = nullptr;
  for (const expression_node* n = base; n != nullptr; n = n->left_node()) {
    const int32_t op = n->type_of_operation;
    if (op == op_member) {
      // With the section already found, the next member further left names the array that was
      // sectioned.
      if (result != nullptr) {
        out = n->right_node();
        return result;
      }
      // Remembers where the part left of this member starts; a section met further down the left
      // operands belongs to it.
      candidate = n->left_node();
    } else if (op == op_subscript && subscript_has_section(n)) {
      result = candidate;
    } else if (is_ref(op)) {
      if (n->shape == shape_array) out = n;
      return result;
    }
    if (!op_has_left(op)) break;
  }
  // Reached only when the left operands end without a reference.
  rt_report_missing_return("Computeexprsize_findarraysv7e4j");
}

// Answers -1 whenever the size cannot be told at compile time, so callers must test for it before
// doing arithmetic.
int32_t expr_byte_size(const expression_node* e) {
  if (e == nullptr) return -1;
  const int32_t t = e->type;
  // Scalars outside the listed types have a size fixed by their type code; arrays and the listed
  // types need the expression looked into.
  if (e->shape != shape_array && t != 1 && t != 3 && t != 4 && t != 5 && t != 27) return type_size(t);
  const int32_t op = e->type_of_operation;
  if (is_ref(op)) {
    return byte_size_of_symbol(e->right_value());
  }
  switch (op) {
    case op_concat: {
      const int32_t a = expr_byte_size(e->left_node());
      const int32_t b = expr_byte_size(e->right_node());
      return a == -1 || b == -1 ? -1 : wrap_add(a, b);
    }
    case op_member:
    case op_paren:
      return expr_byte_size(e->right_node());
    case op_call:
      return expr_byte_size(e->left_node());
    // Works like substring_length but in bytes, and an omitted upper bound is the byte size of the
    // string, which may be unknown. For s(2:5) the difference d is 3 and the size 4.
    case op_substring: {
      const expression_node* range = e->right_node();
      const expression_node* lower = range != nullptr ? range->left_node() : nullptr;
      const expression_node* upper = range != nullptr ? range->right_node() : nullptr;
      int32_t l = 1, u = 0;
      const bool l_constant = lower == nullptr || eval_int(lower, l);
      bool u_constant = false;
      if (upper != nullptr) {
        u_constant = eval_int(upper, u);
      } else {
        u = expr_byte_size(e->left_node());
        if (u == -1) return -1;
        u_constant = true;
      }
      int32_t d = 0;
      if (l_constant && u_constant) {
        d = wrap_add(u, static_cast<int32_t>(0u - static_cast<std::uint32_t>(l)));
      } else {
        // The difference may be constant though its bounds are not, as in s(i:i+3). Only the tree
        // that comes back from the simplifier is disposed of, diff having been handed over to it.
        expression_node* diff = expr_make_op(u_constant ? expr_make_int_constant(u) : expr_copy(upper), op_subtract,
                                             l_constant ? expr_make_int_constant(l) : expr_copy(lower));
        expression_node* simplified = upcall::expr_take_simplified(diff);
        const bool constant = eval_int(simplified, d);
        expr_dispose(simplified);
        if (!constant) return -1;
      }
      return max0(wrap_add(d, 1));
    }
    case op_intrinsic_call: {
      const int32_t code = e->left_value();
      if (code == 2 || code == 4) return expr_byte_size(first_element(e->right_node()));
      // Type 0 gets here only for arrays, because a scalar of that type was answered at the top.
      if (t == 0) return code == 7 || code == 91 ? type_size(4) : -1;
      return e->shape == shape_array ? -1 : type_size(t);
    }
    case op_subscript:
      break;
    default:
      return -1;
  }

  // A subscript: the size of the whole object it selects from.
  const expression_node* section = nullptr;
  const expression_node* member = nullptr;
  const expression_node* p = e;
  // Follows the path to the final reference, going left through subscripts and right through
  // parentheses and members, and notes on the way where an array section occurs.
  while (p != nullptr && !is_ref(p->type_of_operation)) {
    const int32_t pop = p->type_of_operation;
    if (pop == op_subscript) {
      // The section variable is set to e itself as a mark, not to the subscript that holds the
      // section; the choice after the loop compares it with e.
      if (subscript_has_section(p)) section = e;
      p = p->left_node();
    } else if (pop == op_paren) {
      p = p->right_node();
    } else if (pop == op_member) {
      // Members are searched only while no section is known, so one found earlier on the path is
      // not replaced by a search further in.
      if (section == nullptr) {
        const expression_node* found = expr_size_find_array_member(p, member);
        if (found != nullptr) section = found;
      }
      p = p->right_node();
    } else {
      return -1;
    }
  }
  if (p == nullptr) return -1;
  const int32_t s = p->right_value();
  int32_t size = -1;
  // With neither section nor array member, the size is that of one element of the symbol. An array
  // member without a section gives the size of that array's symbol, a section on the final part
  // gives the whole size of the final symbol, and a section further left the size of the array it
  // was taken from.
  if (section == nullptr) {
    if (member == nullptr) {
      bool constant = true;
      expression_node* length = nullptr;
      size = sym_byte_size(s, constant, false, length);
      if (!constant) {
        expr_dispose(length);
        size = -1;
      }
    } else {
      size = byte_size_of_symbol(expr_base_reference_symbol(member));
    }
  } else if (section == e) {
    size = byte_size_of_symbol(s);
  } else {
    size = member != nullptr ? byte_size_of_symbol(expr_base_reference_symbol(member)) : -1;
  }
  // A size of 0, such as that of a character symbol with length 0, is reported as unknown.
  return size == 0 ? -1 : size;
}

// Callers must test constant before using the result: when it is false the return value 0 means
// nothing, and the size is in length_expression, which the caller then owns.
int32_t sym_byte_size(int32_t symbol, bool& constant, bool no_length_evaluation, expression_node*& length_expression) {
  constant = true;
  length_expression = nullptr;
  const symbol_record* r = sym_fetch(symbol);
  const int32_t t = r->type;
  if (t == 27) {
    // The byte size of a structure is kept in the rank field of its definition. A structure or
    // enumeration tag is its own definition; other symbols name theirs in struct_def, and an
    // invalid number there gives -1.
    int32_t definition = symbol;
    if (r->symbol_class != sym_class_structure && r->symbol_class != sym_class_enum_tag) definition = r->struct_def;
    return valid_symbol(definition) ? sym_fetch(definition)->rank : -1;
  }
  if (t == 1 || t == 4 || t == 5) {
    // Without length evaluation a character symbol counts as one byte, whatever its length.
    if (no_length_evaluation) return 1;
    char_length c = sym_char_length(symbol, false);
    if (c.constant) return c.length;
    constant = false;
    length_expression = c.expression;
    return 0;
  }
  return type_size(t);
}

expression_node* sym_size_node(int32_t symbol, bool no_length_evaluation) {
  bool constant = true;
  expression_node* length = nullptr;
  const int32_t size = sym_byte_size(symbol, constant, no_length_evaluation, length);
  expression_node* e = constant ? expr_make_int_constant(size) : length;
  // The type is overwritten on the node, not converted as to_size_type does. The result is nil
  // when the size is not constant and no expression was found.
  if (e != nullptr && typeoptions.size_type != 0) e->type = typeoptions.size_type;
  return e;
}

void sym_report_too_large(int32_t symbol) {
  const counted_string limit = cs("2147483647");
  constexpr int32_t message = 10980;
  statement_record* first = current_unit_globals.first_statement;
  // Blank common has no name to search for, so the message goes to the first COMMON statement
  // without an op_decl_group at the top of its expression or in its right operand. If there is
  // none, it goes to the unit's first statement.
  if (symbol >= 1 && sym_is_blank_common(symbol)) {
    statement_record* at = first;
    for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
      const expression_node* x = s->stmt_expression;
      const bool named = x != nullptr && (x->type_of_operation == op_decl_group ||
                                          (x->right_node() != nullptr &&
                                              x->right_node()->type_of_operation == op_decl_group));
      if (s->type_of_statement == stmt_kind_common && !named) {
        at = s;
        break;
      }
    }
    report_to_user(message, at, at != nullptr ? at->line : -1, -1, cs("blank common"), limit, 0);
    return;
  }
  statement_record* at = first;
  // Takes the first declaring statement in lexical order; the kind test comes first so that other
  // statements' expressions are not searched. The fallback is the unit's first statement, or line
  // -1 when the unit has no statements.
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if ((k == stmt_kind_common || k == stmt_kind_record || k == stmt_kind_structure || k == stmt_kind_declaration) &&
        expr_declares_symbol(s->stmt_expression, symbol)) {
      at = s;
      break;
    }
  }
  report_to_user(message, at, at != nullptr ? at->line : -1, -1, msg_no_param(), limit, symbol);
}

// --- Character lengths. ---

char_length expr_char_length(const expression_node* e, bool upper_allowed) {
  if (e == nullptr) return known(0);
  const int32_t t = e->type;
  // Other types answer with their byte size as the length. Types 0 and 2 go on to the switch,
  // which decides by operator.
  if (t != 0 && t != 1 && t != 2 && t != 4 && t != 5) return known(type_size(t));
  switch (e->type_of_operation) {
    case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: case op_ref_other:
      return sym_char_length(e->right_value(), upper_allowed);
    // Two constants add up, 3 and 4 giving 7; if only one is constant it becomes a constant node,
    // so 3 and n give the tree 3 + n. The result is ok only when both parts are.
    case op_concat: {
      char_length a = expr_char_length(e->left_node(), upper_allowed);
      char_length b = expr_char_length(e->right_node(), upper_allowed);
      const bool ok = a.ok && b.ok;
      if (a.constant && b.constant) {
        char_length r = known(wrap_add(a.length, b.length));
        r.ok = ok;
        return r;
      }
      char_length r = symbolic(expr_make_op(take_length_expression(a), op_add, take_length_expression(b)));
      r.ok = ok;
      return r;
    }
    case op_member: case op_paren: case op_substituted_pair:
      return expr_char_length(e->right_node(), upper_allowed);
    case op_subscript: case op_call: case op_reference_form:
      return expr_char_length(e->left_node(), upper_allowed);
    // For list holders and array constructors the first element stands for all of them.
    case op_list_holder:
      return expr_char_length(first_element(e->left_node()), upper_allowed);
    case op_array_constructor:
      return expr_char_length(first_element(e->right_node()), upper_allowed);
    case op_substring:
      return substring_length(e, upper_allowed);
    case op_intrinsic_name: case op_intrinsic_call:
      return intrinsic_length(e, upper_allowed);
    case op_string_constant:
      return known(upcall::conststr_hook_b(e->right_pointer<conststr_record>()));
    default:
      return not_ok();
  }
}

// The length field has three readings: a positive value is the length, a negative one is minus the
// number of the symbol that holds the length, and 0 leaves the answer to the flags.
char_length sym_char_length(int32_t symbol, bool upper_allowed) {
  symbol_record* r = sym_fetch(symbol);
  const int32_t t = r->type;
  if (t != 1 && t != 4 && t != 5) {
    if (t == 2) return known(1);
    char_length c = not_ok();
    c.constant = true;  // a fixed answer of 0
    c.ok = false;
    return c;
  }
  const int32_t l = r->length;
  if (l > 0) return known(l);
  if (l < 0) {
    // A length of -5 means symbol 5. Negating as unsigned leaves the smallest int32 negative, and
    // valid_symbol then rejects it.
    const int32_t h = static_cast<int32_t>(0u - static_cast<std::uint32_t>(l));
    if (!valid_symbol(h)) return symbolic(length_call(symbol));
    const symbol_record* hr = sym_fetch(h);
    // The length is expressed through h only if h is read-only or an upper bound is enough;
    // otherwise the answer is a call of intrinsic 440 on the symbol itself.
    const bool symbolic_length = (hr->flags2 & flags2_readonly) != 0 || upper_allowed;
    if ((hr->flags & (flag_value_is_expression | flag_enumerator)) != 0) {
      if (hr->value_expr == nullptr) ir_internal_error("expression_tree is nil");
      // Substitution and conversion rewrite the tree, so they work on a copy and leave the one in
      // the symbol record intact.
      expression_node* e = expr_copy(hr->value_expr);
      expr_substitute_named_constants(e);
      if (!is_integer_type(e->type)) to_size_type(e);
      std::uint8_t ok = 0;
      int32_t value = 0;
      // There are three outcomes: a constant is stored and returned, an evaluation without a
      // constant value returns the expression, and a failed evaluation returns it only where
      // symbolic_length permits.
      if (upcall::cexpr_eval_constant(e, ok, value, 2, 0, fold_mask)) {
        if (ok != 0) {
          r = sym_fetch(symbol);
          // Stored so that later queries need no evaluation when the length is positive. A
          // negative value must not be stored, since it would be read as a symbol number.
          r->length = max0(value);
          sym_put(r);
          expr_dispose(e);
          return known(value);
        }
        return symbolic(e);
      }
      if (symbolic_length) return symbolic(e);
      expr_dispose(e);
      return symbolic(length_call(symbol));
    }
    if (symbolic_length) {
      expression_node* e = expr_make_symref(h, op_ref_use);
      if (!is_integer_type(hr->type)) to_size_type(e);
      return symbolic(e);
    }
    return symbolic(length_call(symbol));
  }
  // The length comes from the value expression. Once it is constant it is stored and the
  // implicit-length flag is cleared, so the symbol no longer counts as having its length left
  // open.
  if ((r->flags & flag_enumerator) != 0) {
    char_length c = expr_char_length(r->value_expr, upper_allowed);
    if (c.constant) {
      r = sym_fetch(symbol);
      r->flags2 &= ~flags2_implicit_length;
      r->length = c.length;
      sym_put(r);
    }
    return c;
  }
  if ((r->flags2 & flags2_implicit_length) != 0) return symbolic(length_call(symbol));
  return known(1);
}

// The symbolic length is released here, so the caller gets only a number and owns nothing.
int32_t expr_constant_character_length(const expression_node* expression) {
  char_length c = expr_char_length(expression, false);
  if (c.constant) return c.length;
  expr_dispose(c.expression);
  return -1;
}

// Gives a structure symbol the definition, or a character symbol the length, of the expression;
// symbols of other types are left unchanged.
void sym_set_length_from_expr(const expression_node* expression, int32_t symbol) {
  symbol_record* r = sym_fetch(symbol);
  if (r->type == type_structure) {
    r->struct_def = expr_structure_type(expression);
    sym_put(r);
    return;
  }
  if (r->type != type_character) return;
  char_length c = expr_char_length(expression, false);
  if (c.constant) {
    r = sym_fetch(symbol);
    r->length = c.length;
    sym_put(r);
    return;
  }
  // A length that is not constant is kept in a new temporary, which has the default integer type
  // unless the length was not ok and came with an expression, whose type it then takes.
  const int32_t temp_type =
      c.ok || c.expression == nullptr ? typeoptions.default_integer_type : c.expression->type;
  const int32_t t = sym_new_temp(temp_type, false);
  symbol_record* tr = sym_fetch(t);
  // This flag makes sym_char_length read value_expr when it follows the symbol's negative length
  // to the temporary. The temporary takes over the expression, so it is not disposed of here.
  tr->flags |= flag_value_is_expression;
  tr->length = 0;
  tr->value_expr = c.expression;
  sym_put(tr);
  r = sym_fetch(symbol);
  if (!c.ok) r->flags2 |= flags2_length_temporary;
  // Stores minus the temporary's number: temporary 120 gives length -120.
  r->length = static_cast<int32_t>(0u - static_cast<std::uint32_t>(t));
  sym_put(r);
}

// --- Integer values. ---

bool expr_fold_to_int(const expression_node* expression, int32_t& value) {
  // Unlike eval_int, this sets value to 0 on every failure.
  value = 0;
  if (expression == nullptr) return false;
  expression_node* copy = expr_copy(expression);
  int32_t mode = 2;
  // With the switch on, an expression of no integer type is wrapped in a call of intrinsic 317 and
  // evaluated in mode 3, so it can fold as well. The wrapper goes around the copy, and disposing
  // of copy releases both.
  if (switch_block.fold_through_int_switch != 0 && !is_integer_type(copy->type)) {
    copy = expr_make_call(intrinsic_int, expr_make_op(copy, op_list, nullptr), true);
    copy->shape = shape_scalar;
    mode = 3;
  }
  std::uint8_t ok = 0;
  int32_t v = 0;
  const bool evaluated = upcall::cexpr_eval_constant(copy, ok, v, mode, 0, fold_mask);
  expr_dispose(copy);
  if (!evaluated || ok == 0) return false;
  value = v;
  return true;
}

int32_t sym_constant_value(int32_t symbol, bool nil_allowed, bool& not_constant, expression_node*& reference) {
  not_constant = false;
  reference = nullptr;
  // Symbol 0 counts as the constant 1 where the caller allows it; otherwise it is not constant,
  // and reference stays nil.
  if (symbol == 0) {
    if (nil_allowed) return 1;
    not_constant = true;
    return 0;
  }
  const symbol_record* r = sym_fetch(symbol);
  if ((r->flags & flag_value_known) != 0) return r->value;
  const bool by_expression = (r->flags & (flag_value_is_expression | flag_enumerator)) != 0;
  // A symbol of the constant class with neither flag is tried only when folding through the
  // integer intrinsic is switched on.
  if (by_expression || (r->symbol_class == sym_class_constant && switch_block.fold_through_int_switch != 0)) {
    int32_t v = 0;
    bool folded = false;
    if (r->value_expr != nullptr) {
      folded = expr_fold_to_int(r->value_expr, v);
    } else {
      // Without a value expression, the evaluator is given a temporary reference to the symbol
      // itself.
      expression_node* ref = expr_make_symref(symbol, op_ref_use);
      folded = expr_fold_to_int(ref, v);
      expr_dispose(ref);
    }
    if (folded) return v;
  }
  not_constant = true;
  // When folding fails the caller gets a new reference to use in place of a number, and owns it;
  // the returned 0 is no value then.
  reference = expr_make_symref(symbol, op_ref_use);
  return 0;
}

int32_t sym_element_type_code(int32_t symbol) {
  if (symbol == 0) return 0;
  const symbol_record* r = sym_fetch(symbol);
  if (r->symbol_class == sym_class_dimension_record) return 0;
  if (r->type != type_address) return r->type;
  // For an address the answer is the type at the far end of its C type chain, so a pointer to a
  // pointer to int gives the code for int, not that of a pointer.
  const c_type_node* chain = ctype_of_symbol(symbol, false);
  if (chain == nullptr) return 0;
  while (chain->next != nullptr) chain = chain->next;
  int32_t type = 0, shape = 0, cls = 0, rank = 0, tag = 0;
  ctype_classify(chain, type, shape, cls, rank, tag, false);
  return type;
}

}  // namespace lor
