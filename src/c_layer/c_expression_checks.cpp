// Cexprcheck: C expression checking and tree building (see the header).
#include "c_layer/c_expression_checks.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "c_layer/c_declarations.hpp"
#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_literals.hpp"
#include "c_layer/c_parser.hpp"
#include "c_layer/c_side_effect_lists.hpp"
#include "c_layer/c_side_effects.hpp"
#include "c_layer/constexpr.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctype_conversions.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/switch_block.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// The three readers take a null token as an operand with no type, no tree and no effects. Unary
// operators pass null for the unused side, so the code below can read both sides without testing
// first.
c_type_node* type_of(const token_record* t) { return t != nullptr ? t->exp.exp_type : nullptr; }
expression_node* ir_of(const token_record* t) { return t != nullptr ? t->exp.exp : nullptr; }
expression_node* effects_of(const token_record* t) { return t != nullptr ? t->side_effects : nullptr; }

// The same operator builds different trees on the two sides of this test: inside a constant
// expression side-effecting operators stay in the tree as operators, outside they are lowered and
// their effects go on the token's list.
bool in_constant_expression() { return cparse_state().constant_depth > 0; }

// The operator code of a node token (node codes map to themselves).
int32_t operator_code(const token_record* o) { return ctoken_operator_code(o->code); }

// o's list := l's list followed by r's.
void join_effects(token_record* o, token_record* l, token_record* r) {
  // Left effects come before right ones. The append links r's cells onto l's list in place, so
  // afterwards l's own list may run on into r's; code that needs the two apart must read them
  // before joining.
  expression_node* list = effects_of(l);
  if (effects_of(r) != nullptr) list = cexpr_list_append(list, effects_of(r));
  o->side_effects = list;
}

void build(token_record* o, token_record* l, int32_t code, token_record* r) {
  // The caller must have set o's type first: the action takes it through the pointer and may put
  // another chain there.
  o->exp.exp = cexpr_build_operator(ir_of(l), code, ir_of(r), &o->exp.exp_type);
}

// Messages 30 and 43 are warnings under assignment_mismatch_warning; the pointer-mix messages are
// errors under struct_pointer_mix_error.
void report(bool as_error, int32_t number, token_record* token) {
  if (as_error)
    c_report_error(number, token);
  else
    c_report_warning(number, token);
}
bool operand_type_warnings() { return switch_block.assignment_mismatch_warning != 0; }
bool pointer_mix_errors() { return switch_block.struct_pointer_mix_error != 0; }
// With pointer_rule_a set, a void pointer mixes with other pointers without a message in
// subtraction, assignment and the arms of '?'. Equality does not ask this switch, since it accepts
// void pointers in any case.
bool void_pointer_mix() { return switch_block.pointer_rule_a != 0; }

// The predicates below answer true for an untyped operand, so an operand that already had an error
// draws no second one. Where a real type is needed, this test has to be made as well.
bool typed(const token_record* t) { return type_of(t) != nullptr; }

// Both operands typed and the predicate holds for a typed one; an untyped one passes.
bool is_arith(const token_record* t) { return ctype_is_arithmetic(type_of(t)); }
bool is_integral(const token_record* t) { return ctype_is_integral(type_of(t)); }
bool is_pointer_like(const token_record* t) { return ctype_is_pointer_like(type_of(t)); }
bool is_scalar(const token_record* t) { return ctype_is_scalar(type_of(t)); }

// A pointer-like type that points to an object type; what it points to.
bool points_to_object(const c_type_node* p) { return ctype_is_object_pointer(p); }
const c_type_node* target_of(const c_type_node* p) { return p != nullptr ? p->next : nullptr; }
// Looks one level down only: a pointer to a pointer to a struct gives false.
bool points_to_struct(const c_type_node* p) {
  const c_type_node* t = target_of(p);
  return t != nullptr && (t->kind == ctype_struct || t->kind == ctype_union);
}

// Accepts two arithmetic operands, or a pointer-like and an integral one in either order. In 1 + p
// the first pointer test fails and the second picks r, so the messages about the target land on
// the pointer's token.
void check_plus(token_record* o, token_record* l, token_record* r) {
  if (is_arith(l) && is_arith(r)) return;
  token_record* pointer = nullptr;
  if (is_pointer_like(l) && is_integral(r)) pointer = l;
  if (pointer == nullptr && is_integral(l) && is_pointer_like(r)) pointer = r;
  if (pointer != nullptr) {
    const c_type_node* p = type_of(pointer);
    // A function has no size to scale the integer by, hence 110. An incomplete target gets 15
    // instead, so one addition never draws both.
    if (!points_to_object(p))
      c_report_error(110, pointer);
    else if (p != nullptr && !ctype_is_complete_object(target_of(p)))
      c_report_error(15, pointer);
    return;
  }
  report(!operand_type_warnings(), 43, o);
}

void check_minus(token_record* o, token_record* l, token_record* r) {
  if (is_arith(l) && is_arith(r)) return;
  if (is_pointer_like(l) && is_integral(r) && !(typed(r) && ctype_is_pointer_like(type_of(r)))) {
    if (!points_to_object(type_of(l))) c_report_error(110, l);
    return;
  }
  if (is_pointer_like(l) && is_pointer_like(r)) {
    // Both operands are tested before leaving, so two function pointers draw 110 twice, once on
    // each token. The compatibility test is skipped once either has failed.
    bool objects = true;
    if (!points_to_object(type_of(l))) {
      c_report_error(110, l);
      objects = false;
    }
    if (!points_to_object(type_of(r))) {
      c_report_error(110, r);
      objects = false;
    }
    // Reached with two object pointers, or after a 110; in the second case the error already given
    // stands alone.
    if (!objects || ctype_pointers_compatible(type_of(l), type_of(r))) return;
    if (void_pointer_mix() && (ctype_is_void_pointer(type_of(l)) || ctype_is_void_pointer(type_of(r)))) return;
    if (pointer_mix_errors()) {
      c_report_error(77, o);
    } else {
      c_report_warning(77, o);
      // The lenient setting turns 77 into a warning, but adds error 78 unless the left pointer's
      // target is a struct or union. So two incompatible struct pointers subtract with a warning,
      // while other incompatible pointers still fail.
      if (!points_to_struct(type_of(l))) c_report_error(78, o);
    }
    return;
  }
  report(!operand_type_warnings(), 43, o);
}

void check_relational(token_record* o, token_record* l, token_record* r) {
  if (is_arith(l) && is_arith(r)) return;
  if (is_pointer_like(l) && is_pointer_like(r)) {
    // An untyped side counts as compatible, so a pointer compared with an operand that already
    // failed stays quiet here.
    if (!ctype_pointers_compatible(type_of(l), type_of(r))) report(pointer_mix_errors(), 43, o);
    return;
  }
  // One pointer and one integer, in either order. Without pointer_rule_b this is an error, and
  // even a literal 0 gets no exemption, unlike in check_equality.
  const bool mixed = (is_pointer_like(l) && is_integral(r)) || (is_integral(l) && is_pointer_like(r));
  if (switch_block.pointer_rule_b != 0 && mixed) {
    c_report_warning(43, o);
    return;
  }
  c_report_error(43, o);
}

void check_equality(token_record* o, token_record* l, token_record* r) {
  if ((is_arith(l) && is_arith(r)) || (typed(l) && typed(r) && ctype_is_pointer_like(type_of(l)) &&
                                       ctype_is_pointer_like(type_of(r)) &&
                                       ctype_pointers_compatible(type_of(l), type_of(r))))
    return;
  // From here both types are known, so the raw predicates below cannot answer true merely because
  // a type is missing.
  if (!typed(l) || !typed(r)) return;
  const c_type_node* lt = type_of(l);
  const c_type_node* rt = type_of(r);
  const bool lp = ctype_is_pointer_like(lt);
  const bool rp = ctype_is_pointer_like(rt);
  if ((lp && ctype_is_void_pointer(rt) && rp) || (rp && ctype_is_void_pointer(lt) && lp)) return;
  // p == 0 ends here without a message, while p == 5 goes on to the mixed case below. The test
  // comes before the switches, so none of them affects a comparison with null.
  if ((lp && cexpr_is_null_pointer_constant(r)) || (rp && cexpr_is_null_pointer_constant(l))) return;
  if (lp && rp) {
    report(pointer_mix_errors(), 77, o);
    return;
  }
  // The switches are asked in a fixed order: pointer_rule_b warns for any integer; failing that,
  // for an unsigned integer, pointer_rule_c accepts silently and then pointer_rule_d warns. What
  // remains falls through to the error.
  const bool mixed = (lp && ctype_is_integral(rt)) || (rp && ctype_is_integral(lt));
  if (mixed) {
    if (switch_block.pointer_rule_b != 0) {
      c_report_warning(43, o);
      return;
    }
    // Only int, long and long long with the unsigned qualifier count here, so an unsigned char or
    // short operand goes on to the error.
    const bool unsigned_mix = (lp && ctype_is_unsigned_integer(rt)) || (rp && ctype_is_unsigned_integer(lt));
    if (unsigned_mix) {
      if (switch_block.pointer_rule_c != 0) return;
      if (switch_block.pointer_rule_d != 0) {
        c_report_warning(43, o);
        return;
      }
    }
  }
  c_report_error(43, o);
}

// '[': an integral base and a pointer subscript change places first.
void check_subscript(token_record* o, token_record*& l, token_record*& r) {
  // The parameters are references, so the exchange reaches cexpr_make_tree, which stores the
  // operands afterwards: 2[a] is typed and built as a[2].
  if (typed(l) && typed(r) && ctype_is_integral(type_of(l)) && ctype_is_pointer_like(type_of(r))) {
    token_record* t = l;
    l = r;
    r = t;
  }
  (void)o;
  if (typed(l) && typed(r)) {
    const c_type_node* lt = type_of(l);
    const c_type_node* rt = type_of(r);
    const bool lp = ctype_is_pointer_like(lt);
    const bool li = ctype_is_integral(lt);
    // Blames the operand that does not fit the other. For p[1.5] the base is a pointer and the
    // subscript not integral, so r gets 34; for 1.5[2] the subscript is fine and l gets it. 1[2]
    // has an integral base without a pointer, so r gets it.
    if ((lp && !ctype_is_integral(rt)) || (li && !ctype_is_pointer_like(rt))) {
      c_report_error(34, r);
    } else if ((!lp && ctype_is_integral(rt)) || (!li && ctype_is_pointer_like(rt))) {
      c_report_error(34, l);
    }
  }
  // Read again from l, which is the base after a possible exchange. Elements must have a known
  // size to be indexed, so a void target gives 34 and an incomplete one 15.
  const c_type_node* lt = type_of(l);
  if (lt != nullptr && ctype_is_pointer_like(lt)) {
    if (lt->kind == ctype_pointer && ctype_is_void_pointer(lt))
      c_report_error(34, l);
    else if (lt->next != nullptr && !ctype_is_complete_object(lt->next))
      c_report_error(15, l);
  }
  // Only a true pointer base is noted; an array base names its own storage and is left out.
  if (ir_of(l) != nullptr && lt != nullptr && lt->kind == ctype_pointer) cexpr_note_modified_base(ir_of(l));
}

void check_address_of(token_record* r) {
  const c_type_node* rt = type_of(r);
  // A pointer node with tag_or_count 1 is left alone, with neither a message nor a note; it is the
  // mark by which ctype_is_function_designator knows a function behind a pointer.
  if (rt == nullptr || (rt->kind == ctype_pointer && rt->tag_or_count == 1)) return;
  if (cexpr_is_register_variable(ir_of(r))) {
    c_report_error(55, r);
  } else if (rt->kind == ctype_bit_field) {
    // The tests form one chain, so an operand gets at most one message. A string literal is let
    // through explicitly, because cexpr_is_lvalue_form refuses it although its address may be
    // taken.
    c_report_error(56, r);
  } else if (!cexpr_is_string_literal_tree(r) && !cexpr_is_lvalue_form(r)) {
    c_report_error(1, r);
  }
  // The note is made even after a message, so the symbol counts as address-taken for pointer
  // analysis in either case.
  if (ir_of(r) != nullptr) cexpr_note_address_of(ir_of(r));
}

// The checks of the plain operators; may swap a subscript's operands.
void check_operator(token_record* o, int32_t code, token_record*& l, token_record*& r) {
  // Operators without a case, such as member access and grouping, have no operand check here. The
  // messages do not stop the build: the caller goes on to type and build the node.
  switch (code) {
    case cop_not:
      if (!is_scalar(r)) c_report_error(28, r);
      break;
    case cop_mod:
      if (!is_integral(l)) c_report_error(38, l);
      if (!is_integral(r)) c_report_error(38, r);
      break;
    case cop_left_shift:
    case cop_right_shift:
    case cop_bit_and:
    case cop_bit_xor:
    case cop_bit_or:
      // Both messages sit on the operator's token, so the number tells the sides apart: 39 for the
      // left operand, 40 for the right.
      if (!is_integral(l)) c_report_error(39, o);
      if (!is_integral(r)) c_report_error(40, o);
      break;
    case cop_multiply:
    case cop_divide:
      if (!is_arith(l)) c_report_error(37, l);
      if (!is_arith(r)) c_report_error(37, r);
      break;
    case cop_add:
      check_plus(o, l, r);
      break;
    case cop_minus:
      check_minus(o, l, r);
      break;
    case cop_lt:
    case cop_gt:
    case cop_le:
    case cop_ge:
      check_relational(o, l, r);
      break;
    case cop_eq:
    case cop_ne:
      check_equality(o, l, r);
      break;
    case cop_subscript:
      check_subscript(o, l, r);
      break;
    case cop_complement:
      if (!is_integral(r)) c_report_error(38, r);
      break;
    case cop_indirection: {
      const c_type_node* rt = type_of(r);
      if (rt == nullptr) break;
      // Arrays and functions are pointer-like too, so *a and *f pass without a message and have
      // their base noted, as a plain pointer does.
      if (ctype_is_pointer_like(rt)) {
        if (rt->kind == ctype_pointer && ctype_is_void_pointer(rt))
          c_report_error(36, r);
        else if (ir_of(r) != nullptr)
          cexpr_note_modified_base(ir_of(r));
      } else if (rt->kind != ctype_function) {
        c_report_error(36, r);
      }
      break;
    }
    case cop_negate:
    case cop_plus:
      if (!is_arith(r)) c_report_error(37, r);
      break;
    case cop_address:
      check_address_of(r);
      break;
    default:
      break;
  }
}

// Outside constant expressions: which nodes carry their side effects on, and which move into a
// temporary (the lowering of the side effects is not built yet, so the temporary is a seam).
void place_side_effects(token_record* o, int32_t code) {
  if (in_constant_expression()) return;
  // The token's code decides, not the operator code. cexpr_make_tree renames PTR_OP to '.' before
  // it calls this, so p->m leaves here just like s.m, with its effects still on its own list.
  switch (o->code) {
    case '!':
    case ')':
    case ',':
    case '.':
    case '~':
    case LIST_EXPR:
    case node_unary_minus:
    case node_unary_address:
    case node_unary_plus:
      return;
    default:
      break;
  }
  // Reads o's operands, so they must be stored before the call. An element of a string literal or
  // an indirection of one goes into a temporary even when there are no side effects.
  const bool literal_base = (code == cop_subscript && cexpr_is_string_literal_tree(o->left)) ||
                            (code == cop_indirection && cexpr_is_string_literal_tree(o->right));
  // An element or an indirection may be the target of a store (a[i++] = x, *p++ = x): moved into a
  // temporary, the store would go to the temporary and be lost. It keeps its place; the side
  // effects of its operands still run before it.
  const bool object = code == cop_subscript || code == cop_indirection;
  if (literal_base || (o->side_effects != nullptr && !object))
    cexpr_save_in_temp(&o->side_effects, &o->exp.exp, o->exp.exp_type);
}

// A type token without a type but with specifier words gets an int node of their qualifiers.
void default_int_type(token_record* t) {
  if (t == nullptr || t->exp.exp_type != nullptr) return;
  // as_const picks the const overload of extra(), since the words are only read here.
  const token_extra& words = std::as_const(*t).extra();
  if (words.specifier_a == 0 && words.specifier_b == 0 && words.specifier_c == 0) return;
  c_type_node* node = ctype_new_node(false);
  // A bare const, for example, becomes an int node with the const qualifier. With three empty
  // words the token stays untyped, and later checks pass it quietly.
  node->qualifiers = cexpr_specifier_qualifier_bits(words.specifier_a, words.specifier_b, words.specifier_c);
  t->exp.exp_type = node;
}

token_record* make_call(token_record* o, token_record* l, token_record* r) {
  c_type_node* lt = type_of(l);
  // A missing or untyped callee is reported here as well, whereas the operator checks let untyped
  // operands pass.
  if (l == nullptr || lt == nullptr) {
    c_report_error(35, l);
  } else if (lt->kind == ctype_function) {
  } else if (lt->kind == ctype_pointer && lt->next != nullptr && lt->next->kind == ctype_function) {
    // A call through a pointer drops the pointer node from the callee token itself. For pointer to
    // function returning int, l's type becomes function returning int, and its next node, int, is
    // then the type of the call.
    l->exp.exp_type = lt->next;
  } else {
    c_report_error(35, l);
  }
  o->left = l;
  o->right = r;
  o->exp.exp_type = type_of(l) != nullptr ? type_of(l)->next : nullptr;
  join_effects(o, l, r);
  build(o, l, cop_call, r);
  // A value result goes into a temporary, which gives the call its place on the effects list, and
  // other operators then use the temporary. A void call has no value to keep and stays in o's
  // tree; an untyped result is treated like a value.
  if (!in_constant_expression() && !(o->exp.exp_type != nullptr && o->exp.exp_type->kind == ctype_void))
    cexpr_save_in_temp(&o->side_effects, &o->exp.exp, o->exp.exp_type);
  return o;
}

token_record* make_assignment(token_record* o, token_record* l, token_record* r) {
  o->left = l;
  o->right = r;
  c_type_node* lt = type_of(l);
  // The value of an assignment carries no top-level const or volatile. The node is copied before
  // the bits are cleared because the target's chain may belong to its declaration; the copy still
  // shares the nodes after the first.
  if (lt != nullptr && (lt->qualifiers & (ctype_qualifier_const | ctype_qualifier_volatile)) != 0) {
    c_type_node* copy = ctype_new_node(false);
    *copy = *lt;
    copy->qualifiers &= ~(ctype_qualifier_const | ctype_qualifier_volatile);
    lt = copy;
  }
  o->exp.exp_type = lt;
  // An array on the right hands its address to the target, so pointer analysis must learn of it
  // before the store is built. The second note marks the array's symbol itself as address-taken.
  if (ir_of(r) != nullptr) {
    cexpr_note_array_address(ir_of(r));
    if (type_of(r) != nullptr && type_of(r)->kind == ctype_array) cexpr_note_address_of(ir_of(r));
  }
  // cexpr_types_assignable accepts an untyped side, so a and b are both non-null in this block and
  // may be read directly.
  if (!cexpr_types_assignable(l, r)) {
    const c_type_node* a = type_of(l);
    const c_type_node* b = type_of(r);
    const bool ap = ctype_is_pointer_like(a);
    const bool bp = ctype_is_pointer_like(b);
    // The cases run from the narrowest to the widest, and the order matters: two incompatible
    // struct pointers would also match the general pointer case and get 77 instead of 74. p = 5
    // ends at 149; p = 0 never gets here, as a null pointer constant is assignable.
    if (a->kind == ctype_struct && b->kind == ctype_struct) {
      c_report_error(75, o);
    } else if (ap && bp && points_to_struct(a) && points_to_struct(b)) {
      report(pointer_mix_errors(), 74, o);
    } else if (ap && bp) {
      report(pointer_mix_errors(), 77, o);
    } else if ((ap && ctype_is_integral(b)) || (bp && ctype_is_integral(a))) {
      report(switch_block.pointer_integer_mix_error != 0, 149, o);
    } else {
      report(!operand_type_warnings(), 30, o);
    }
  }
  join_effects(o, l, r);
  if (in_constant_expression()) {
    build(o, l, cop_assign, r);
  } else if (ir_of(l) != nullptr && ir_of(r) != nullptr) {
    // The operands' effects were joined first, so the store is added after them. The tree left in
    // o is the value of the assignment.
    o->exp.exp = cexpr_lower_assignment(&o->side_effects, ir_of(l), ir_of(r), o->exp.exp_type);
  } else {
    // Without both trees nothing can be stored; the type and the joined effects remain, so
    // checking above this node can go on.
    o->exp.exp = nullptr;
  }
  return o;
}

// The operand of sizeof and __builtin_alignof, with their checks; msg_function, msg_bit_field.
token_record* size_operand(token_record* o, token_record* l, token_record* r, int32_t msg_function,
                           int32_t msg_bit_field) {
  // A type operand comes in r and an expression in l, and r wins when both are present. The
  // callers tell the two apart by comparing the returned token with l or r; the tree keeps the
  // operand on the right.
  o->left = nullptr;
  token_record* operand = r != nullptr ? r : l;
  const c_type_node* t = type_of(operand);
  if (t != nullptr) {
    // One message at most. A bit-field is refused only under ansi_mode; otherwise it goes on to
    // the completeness test, which it passes.
    if (ctype_is_function_designator(t))
      c_report_error(msg_function, operand);
    else if (switch_block.ansi_mode != 0 && ctype_is_bit_field(t))
      c_report_error(msg_bit_field, operand);
    else if (!ctype_is_complete_object(t))
      c_report_error(15, operand);
  }
  o->right = operand;
  return operand;
}

token_record* make_sizeof(token_record* o, token_record* l, token_record* r) {
  token_record* operand = size_operand(o, l, r, 53, 54);
  // The operand of sizeof is not evaluated, so sizeof(i++) must leave i alone: both its effects
  // and its tree are dropped, and its type is enough for the size.
  if (operand != nullptr && operand == l) {
    csideeffects_dispose(&operand->side_effects);
    csideeffects_dispose(&operand->exp.exp);
  }
  // Specifiers must be combined before the size is taken below, or a type written in several words
  // would be measured from an unfinished node.
  if (operand != nullptr && operand == r && operand->exp.exp_type != nullptr) ctype_combine_specifiers(operand->exp.exp_type);
  o->exp.exp_type = ctype_size_t();
  const int64_t size = ctype_byte_size(type_of(operand));
  o->side_effects = nullptr;
  if (size > INT32_MAX) {
    // No 32-bit constant holds it: the literal of the size, which does not fold.
    o->exp.exp = csize_constant(size);
    return o;
  }
  // A negative size becomes 0, so the tree still gets a constant.
  expression_node* value = expr_make_int_constant(size < 0 ? 0 : static_cast<int32_t>(size));
  o->exp.exp = cexpr_build_operator(value, cop_constant, nullptr, &o->exp.exp_type);
  return o;
}

// The cast of nothing to a type, standing for a type operand.
expression_node* type_operand_ir(token_record* operand) {
  // A local copy of the chain pointer: the action may replace the chain it is given, and the
  // operand's own type must not change with it.
  c_type_node* chain = operand->exp.exp_type;
  return cexpr_build_operator(nullptr, cop_cast, nullptr, &chain);
}

token_record* make_alignof(token_record* o, token_record* l, token_record* r) {
  token_record* operand = size_operand(o, l, r, 141, 142);
  // Only the effects are dropped. Unlike sizeof, the tree stays, because it becomes the operand of
  // the alignment operator.
  if (operand != nullptr) csideeffects_dispose(&operand->side_effects);
  o->exp.exp_type = ctype_new_node(false);
  if (operand != nullptr) {
    // Order matters: specifiers are combined, a type without a node gets int, and only then is the
    // cast that stands for the type built from the finished chain.
    if (operand == r && operand->exp.exp_type != nullptr) ctype_combine_specifiers(operand->exp.exp_type);
    default_int_type(operand);
    if (operand == r) operand->exp.exp = type_operand_ir(operand);
  }
  o->right = operand;
  o->exp.exp = cexpr_build_operator(nullptr, cop_alignof, ir_of(operand), &o->exp.exp_type);
  return o;
}

token_record* make_cast(token_record* o, token_record* l, token_record* r) {
  o->left = l;
  o->right = r;
  // Must run before the scalar test and before the type is read, so that a cast to a bare
  // qualifier or storage word becomes a cast to int.
  default_int_type(l);
  const c_type_node* target = type_of(l);
  // A cast to void takes any operand, structs included. Otherwise both the target and the operand
  // must be scalar; an untyped one passes.
  if (!(target != nullptr && target->kind == ctype_void)) {
    if (!is_scalar(l)) c_report_error(28, l);
    if (!is_scalar(r)) c_report_error(28, r);
  }
  // The node's type starts as the target's chain, and the action may replace it. The type token
  // stays on the left of the token tree, but the IR cast gets its target through the chain.
  o->exp.exp_type = type_of(l);
  o->side_effects = effects_of(r);
  o->exp.exp = cexpr_build_operator(nullptr, cop_cast, ir_of(r), &o->exp.exp_type);
  if (switch_block.keyword_const == 0) {
    // With the const keyword switched off, each const node in the resulting chain gives its own
    // error 21, so a const pointer to const reports twice.
    for (const c_type_node* n = o->exp.exp_type; n != nullptr; n = n->next)
      if ((n->qualifiers & ctype_qualifier_const) != 0) c_report_error(21, l);
  }
  return o;
}

token_record* make_increment(token_record* o, token_record* l, token_record* r) {
  // The parser's position of the operand decides the form: i++ arrives with i on the left, ++i
  // with i on the right.
  const bool postfix = l != nullptr;
  token_record* operand = postfix ? l : r;
  o->left = l;
  o->right = r;
  o->side_effects = effects_of(operand);
  o->exp.exp_type = type_of(operand);
  const c_type_node* t = type_of(operand);
  if (t != nullptr) {
    // A function has no value to step, hence 28. A pointer to a function is scalar but has no
    // object size to step by, hence 110.
    if (!ctype_is_scalar(t) || ctype_is_function_designator(t))
      c_report_error(28, operand);
    else if (ctype_is_pointer_like(t) && !ctype_is_object_pointer(t))
      c_report_error(110, operand);
  }
  const bool increment = o->code == INC_OP;
  if (in_constant_expression()) {
    const int32_t code = postfix ? (increment ? cop_postinc : cop_postdec) : (increment ? cop_preinc : cop_predec);
    // The operand goes into the left slot for both forms; the operator code alone tells prefix
    // from postfix.
    o->exp.exp = cexpr_build_operator(ir_of(operand), code, nullptr, &o->exp.exp_type);
  } else if (ir_of(operand) != nullptr) {
    o->exp.exp = cexpr_lower_incdec(&o->side_effects, ir_of(operand), increment, !postfix, o->exp.exp_type);
  }
  return o;
}

token_record* make_logical(token_record* o, token_record* l, token_record* r) {
  o->left = l;
  o->right = r;
  // Only the left effects go on o's list. The right ones are handed to the lowering separately,
  // since they may happen only when the left value does not already decide the result: in a &&
  // i++, i changes only if a is nonzero.
  o->side_effects = effects_of(l);
  if (!is_scalar(l)) c_report_error(28, l);
  if (!is_scalar(r)) c_report_error(28, r);
  // Lowered inside constant expressions too; there is no branch here that keeps && or || as a
  // plain operator.
  if (ir_of(l) != nullptr && ir_of(r) != nullptr)
    o->exp.exp = cexpr_lower_logical(&o->side_effects, ir_of(l), o->code == AND_OP, effects_of(r), ir_of(r));
  // The result is a plain int whatever the operands' types are.
  o->exp.exp_type = ctype_new_node(false);
  return o;
}

token_record* make_compound_assignment(token_record* o, token_record* l, token_record* r) {
  o->left = l;
  o->right = r;
  o->exp.exp_type = type_of(l);
  if (!cexpr_compound_operands_ok(l, o->code, r)) c_report_error(30, o);
  join_effects(o, l, r);
  // The tables depend on the tokens MUL_ASSIGN to OR_ASSIGN being consecutive and in this order.
  // The fourth, '+=', has index 3: outside a constant expression it gives cop_add, inside it gives
  // 241 + 3 = 244, cop_add_assign.
  static constexpr int32_t plain[10] = {cop_multiply,   cop_divide,      cop_mod,     cop_add,     cop_minus,
                                        cop_left_shift, cop_right_shift, cop_bit_and, cop_bit_xor, cop_bit_or};
  const int32_t index = o->code - MUL_ASSIGN;
  if (in_constant_expression()) {
    o->exp.exp = cexpr_lower_compound_assignment(&o->side_effects, ir_of(l), ir_of(r), cop_multiply_assign + index,
                                                 o->exp.exp_type);
  } else if (ir_of(l) != nullptr && ir_of(r) != nullptr) {
    o->exp.exp = cexpr_lower_compound_assignment(&o->side_effects, ir_of(l), ir_of(r), plain[index], o->exp.exp_type);
  } else {
    o->exp.exp = nullptr;
  }
  return o;
}

token_record* make_list_element(token_record* o, token_record* l, token_record* r) {
  // l is the head of the list built so far and r the new item; o becomes the token that holds the
  // item. The head takes the type of the newest item, and a first item leaves o untyped because
  // there is no head yet.
  if (l != nullptr) l->exp.exp_type = type_of(r);
  o->left = r;
  o->right = nullptr;
  o->side_effects = effects_of(r);
  o->exp.exp_type = type_of(l);
  // A comma operator with no right operand makes a list cell holding just this item.
  o->exp.exp = cexpr_build_operator(ir_of(r), cop_comma, nullptr, &o->exp.exp_type);
  if (l == nullptr) return o;
  // The last token has to be found before o is linked in, since its cell is where the new cell
  // must be attached.
  token_record* last = l;
  while (last->right != nullptr) last = last->right;
  cons_token_lists(l, o);
  if (last->exp.exp != nullptr) {
    expression_node* cell = last->exp.exp;
    while (cell->type_of_operation == op_list && cell->right_node() != nullptr) cell = cell->right_node();
    // Passing null for the left operand leaves the cell's element alone; only its next link is
    // set.
    cexpr_set_operands(nullptr, cell, o->exp.exp);
  } else if (l->exp.exp == nullptr) {
    l->exp.exp = o->exp.exp;
  }
  // The head gathers the effects of the items in list order, and the head is what the caller gets
  // back.
  if (o->side_effects != nullptr) l->side_effects = cexpr_list_append(l->side_effects, o->side_effects);
  return l;
}

token_record* make_type_arg_call(token_record* o, token_record* l, token_record* r) {
  o->left = nullptr;
  token_record* operand = r != nullptr ? r : l;
  // __builtin_va_arg takes a list and a type name (rule 449): one operand, a value or a type alone
  // ("va_arg(ap, typeof(a))" reads as a comma expression), has no C form. Refused.
  if (o->text != nullptr && std::string_view(o->text) == "__builtin_va_arg") c_report_error(40, o);
  // A type in r has no tree of its own, so it is passed as a cast of nothing to that type, which
  // carries the type into the argument list.
  if (operand == r && r != nullptr) r->exp.exp = type_operand_ir(r);
  o->right = operand;
  expression_node* list = cexpr_build_operator(ir_of(operand), cop_comma, nullptr, nullptr);
  // The token starts out as the function's own reference, so its tree serves as the callee. Its
  // type must step from the function node to the returned type before the call is built over it.
  if (o->exp.exp_type != nullptr && o->exp.exp_type->kind == ctype_function) o->exp.exp_type = o->exp.exp_type->next;
  o->exp.exp = cexpr_build_operator(o->exp.exp, cop_call, list, &o->exp.exp_type);
  return o;
}

bool points_to_object_type(const c_type_node* p) {
  // Stricter than points_to_object: a null type gives false. The pointer-like test is needed
  // because ctype_is_object_pointer answers true for anything that is not a function or a pointer
  // to one, even an int.
  return p != nullptr && ctype_is_pointer_like(p) && ctype_is_object_pointer(p);
}

// One node of a type chain in the debug form.
void dump_node(const c_type_node* n, std::string& out) {
  char buffer[64];
  if (n->typedef_symbol != 0) {
    std::snprintf(buffer, sizeof buffer, " (td %ld) ", static_cast<long>(n->typedef_symbol));
    out += buffer;
  }
  if ((n->node_flags & ctype_flag_psect) != 0) {
    std::snprintf(buffer, sizeof buffer, " (psect %ld) ", static_cast<long>(n->handle_or_psect));
    out += buffer;
  }
  static constexpr const char* qualifier_words[16] = {
      " const",     " volatile",    " signed",   " unsigned",  " register",      " static",
      " extern",    " globaldef",   " globalref", " globalvalue", " noshare",     " readonly",
      " _align",    " variantstruct", " variantunion", " restrict"};
  // Bit n of the qualifiers selects word n, so the table must keep the order of the qualifier
  // bits.
  for (int32_t bit = 0; bit < 16; ++bit)
    if ((n->qualifiers & (1u << bit)) != 0) out += qualifier_words[bit];
  static constexpr const char* kind_words[10] = {" char",   " short",  " int",         " long",      " long_long",
                                                 " float",  " double", " long_double", " bit_field", " void"};
  // The kind indexes the table directly, so kinds up to ctype_void must keep the order of the
  // words. These kinds end the text for the node; the others are handled below.
  if (n->kind <= ctype_void) {
    out += kind_words[n->kind];
    return;
  }
  switch (n->kind) {
    case ctype_struct:
      std::snprintf(buffer, sizeof buffer, " struct(%ld) {...} ", static_cast<long>(n->tag_or_count));
      out += buffer;
      break;
    case ctype_union:
      std::snprintf(buffer, sizeof buffer, " union(%ld)", static_cast<long>(n->tag_or_count));
      out += buffer;
      break;
    case ctype_enum:
      std::snprintf(buffer, sizeof buffer, " enum(%ld)", static_cast<long>(n->tag_or_count));
      out += buffer;
      break;
    case ctype_array:
      std::snprintf(buffer, sizeof buffer, " array(%ld)", static_cast<long>(n->tag_or_count));
      out += buffer;
      break;
    case ctype_function:
      if ((n->node_flags & ctype_flag_prototype) != 0 && n->params != nullptr) {
        out += " function( ";
        // The parameters form their own list through next, and each holds its type as a separate
        // chain, so the dump recurses once for each parameter.
        for (const c_type_node* p = n->params; p != nullptr; p = p->next) ctype_dump(p->parameter_type, out);
        out += " ) returning";
      } else {
        out += " function returning";
      }
      break;
    default:
      out += " pointer to";
      break;
  }
}

}  // namespace

// The operator's token o becomes the node of the tree and is what comes back, except for a list
// element, where an existing head is returned. Operand errors are reported but still give a node;
// null is returned only when o is null.
token_record* cexpr_make_tree(token_record* o, token_record* l, token_record* r) {
  if (o == nullptr) {
    c_report_error(3, nullptr);
    return nullptr;
  }
  switch (o->code) {
    case '(':
      return make_call(o, l, r);
    case ',':
      // The comma token is renamed, so later passes see the same code for a comma expression as
      // for a list. The value and type are those of the right operand.
      o->code = LIST_EXPR;
      o->left = l;
      o->right = r;
      o->exp.exp_type = type_of(r);
      join_effects(o, l, r);
      build(o, l, cop_comma, r);
      return o;
    case '=':
      return make_assignment(o, l, r);
    case ':':
      o->left = l;
      o->right = r;
      // The result type of both arms is settled here, and '?' above copies it from this node. When
      // the arms do not fit, the type is null and the checks above stay quiet.
      if (!cexpr_branch_types(l, r, &o->exp.exp_type)) c_report_error(29, o);
      // Outside constant expressions the '?' lowers each arm's side effects on its own side.
      // Joined here, the then-arm's list would run on into the else-arm's (the lists are linked in
      // place), and both arms' effects would happen when the condition holds.
      if (in_constant_expression()) {
        join_effects(o, l, r);
        build(o, l, cop_colon, r);
      }
      return o;
    case '?':
      o->left = l;
      o->right = r;
      // Only the condition's effects always happen. Those of the arms are read from the ':'
      // token's operands below and given to the lowering separately, so each runs on its own side.
      o->side_effects = effects_of(l);
      o->exp.exp_type = type_of(r);
      if (!is_scalar(l)) c_report_error(28, l);
      if (in_constant_expression()) {
        build(o, l, cop_question, r);
      } else if (l != nullptr && r != nullptr) {
        token_record* then_part = r->left;
        token_record* else_part = r->right;
        o->exp.exp = cexpr_lower_conditional(&o->side_effects, ir_of(l), effects_of(then_part), ir_of(then_part),
                                             effects_of(else_part), ir_of(else_part), o->exp.exp_type);
      }
      return o;
    case node_cast:
      return make_cast(o, l, r);
    case SIZEOF:
      return make_sizeof(o, l, r);
    case __BUILTIN_ALIGNOF:
      return make_alignof(o, l, r);
    case PTR_OP: {
      // p->m is built as (*p).m. The recursive call makes the indirection, with its usual checks
      // and effects, and the member access is then joined to that node rather than to p.
      o->code = '.';
      token_record* deref = cexpr_make_tree(token_make(node_unary_star, "*"), nullptr, l);
      if (ir_of(l) != nullptr) cexpr_note_modified_base(ir_of(l));
      o->left = deref;
      o->right = r;
      join_effects(o, deref, r);
      o->exp.exp_type = type_of(r);
      // The member token brings its own type; one without a type gives 27.
      if (o->exp.exp_type == nullptr) c_report_error(27, o);
      build(o, deref, cop_member, r);
      place_side_effects(o, cop_member);
      return o;
    }
    case INC_OP:
    case DEC_OP:
      return make_increment(o, l, r);
    case AND_OP:
    case OR_OP:
      return make_logical(o, l, r);
    case LIST_EXPR:
      return make_list_element(o, l, r);
    case TYPE_ARG_FUNC:
      return make_type_arg_call(o, l, r);
    default:
      break;
  }
  if (o->code >= MUL_ASSIGN && o->code <= OR_ASSIGN) return make_compound_assignment(o, l, r);
  const int32_t code = operator_code(o);
  // May exchange l and r for a subscript, so the operands must not be stored in o before this
  // call.
  check_operator(o, code, l, r);
  o->left = l;
  o->right = r;
  c_type_node* right_type = type_of(r);
  // Without array_address_ansi, the address of a named array or member array is typed from its
  // element: for int a[10], &a is a pointer to int rather than to the array. r is non-null here
  // because it has a type.
  if (code == cop_address && right_type != nullptr && right_type->kind == ctype_array &&
      switch_block.array_address_ansi == 0 &&
      (r->code == IDENTIFIER || r->code == DOLLAR_PRAGMA || r->code == '.'))
    right_type = right_type->next;
  // The order is fixed: the type goes into the build, and the joined effects and the finished tree
  // go into place_side_effects, which may replace the tree by a temporary.
  o->exp.exp_type = cexpr_result_ctype(code, type_of(l), right_type);
  join_effects(o, l, r);
  build(o, l, code, r);
  place_side_effects(o, code);
  return o;
}

token_record* cexpr_make_va_arg(token_record* keyword, token_record* ap, token_record* type_name) {
  keyword->left = ap;
  keyword->right = type_name;
  keyword->side_effects = effects_of(ap);
  c_type_node* type = type_of(type_name);
  // The type is combined before the cast node is made from it and then read again, so the argument
  // and the result use the finished type.
  if (type != nullptr) ctype_combine_specifiers(type_name->exp.exp_type);
  type = type_of(type_name);
  expression_node* type_node = type_operand_ir(type_name);
  // The builtin takes two arguments: the argument list's tree and an empty cast that carries the
  // named type.
  expression_node* arguments = cexpr_list_append(cexpr_list_append(nullptr, ir_of(ap)), type_node);
  c_type_node* result = type;
  keyword->exp.exp = cexpr_build_operator(keyword->exp.exp, cop_call, arguments, &result);
  // The builtin's declared result does not hold here: the call has the named type.
  keyword->exp.exp_type = type;
  c_type_node* classify = type;
  if (keyword->exp.exp != nullptr && type != nullptr) {
    // A throwaway grouping node is built just to get the IR type code and shape that belong to the
    // named type. They are copied to the call, which had them from the builtin's own type, and the
    // node is freed.
    expression_node* typed_node = cexpr_build_operator(nullptr, cop_paren, nullptr, &classify);
    keyword->exp.exp->type = typed_node->type;
    keyword->exp.exp->shape = typed_node->shape;
    expr_free_node(typed_node);
  }
  return keyword;
}

// --- Predicates on token trees. ---

bool cexpr_is_lvalue_form(const token_record* t) {
  for (;;) {
    // A missing operand counts as an lvalue, so it adds no message of its own.
    if (t == nullptr) return true;
    switch (t->code) {
      case '[':
      case node_unary_star:
      case IDENTIFIER:
      case PTR_OP:
      case DOLLAR_PRAGMA:
        return true;
      case '.':
        // s.m is an lvalue when s is one. A '->' access has been rewritten with '.' over an
        // indirection, so it steps to node_unary_star and succeeds.
        t = t->left;
        break;
      case ')':
        t = t->right;
        break;
      case '(':
      case node_cast:
        // Under ansi_mode the result of a call or cast is never an lvalue; otherwise the node's
        // right operand decides.
        if (switch_block.ansi_mode != 0) return false;
        t = t->right;
        break;
      default:
        return false;
    }
  }
}

bool cexpr_is_lvalue(const token_record* t) {
  if (t == nullptr || !cexpr_is_lvalue_form(t)) return false;
  // An untyped operand has had its message already; it passes.
  const c_type_node* type = type_of(t);
  if (type == nullptr) return true;
  // Stricter than the form test, as the operand must be modifiable: arrays, incomplete structs and
  // const objects are refused although their address can be taken.
  if (type->kind == ctype_array || !ctype_is_complete_object(type) || ctype_is_const(type)) return false;
  switch (t->code) {
    case '?':
      return cexpr_is_lvalue(t->right);
    case ':':
      return cexpr_is_lvalue(t->left) && cexpr_is_lvalue(t->right);
    case node_cast:
      return cexpr_is_lvalue(t->right);
    default:
      return true;
  }
}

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
      // The operand is not looked at, because sizeof and alignof do not evaluate it: sizeof(f())
      // keeps its constant form although it holds a call.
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

bool cexpr_is_null_pointer_constant(const token_record* t) {
  while (t != nullptr && t->code == node_cast) t = t->right;
  if (t == nullptr || t->exp.exp_type == nullptr) return true;
  if (t->code == CONSTANT && t->text != nullptr) {
    const char* s = t->text;
    if (std::strcmp(s, "0") == 0) return true;
    // Accepts 0 with one suffix letter, such as 0L or 0u. The test of s[1] comes before s[2] is
    // read, so a one-character text is not read past its end. Longer forms go to the evaluation
    // below.
    if (s[0] == '0' && s[1] != '\0' && s[2] == '\0' && std::strchr("lLuU", s[1]) != nullptr) return true;
  }
  std::uint8_t is_constant = 0;
  int32_t value = 0;
  if (t->exp.exp == nullptr) return false;
  // Other zero-valued constant expressions count too: 1 - 1 folds to 0 and is a null pointer
  // constant. A tree that is not constant is refused.
  cexpr_eval_constant(t->exp.exp, is_constant, value, 0, 0, 0);
  return is_constant != 0 && value == 0;
}

// Sees through parentheses and casts, so ("abc") also counts as a string literal.
bool cexpr_is_string_literal_tree(const token_record* t) {
  while (t != nullptr) {
    if (t->code == STRING_LITERAL) return true;
    if (t->code != ')' && t->code != node_cast) return false;
    t = t->right;
  }
  return false;
}

bool cexpr_types_assignable(token_record* target, token_record* value) {
  const c_type_node* a = type_of(target);
  const c_type_node* b = type_of(value);
  if (a == nullptr || b == nullptr) return true;
  const bool ap = ctype_is_pointer_like(a);
  const bool bp = ctype_is_pointer_like(b);
  if (ctype_types_compatible(a, b, true)) {
    if (!(ap && bp)) return true;
    // Compatible pointers still fail when the assignment would lose a qualifier of the target:
    // const char * to char * is refused, the other way round is accepted. Each test is made only
    // while its keyword is enabled.
    if (switch_block.keyword_const != 0 && ctype_is_const(b->next) && !ctype_is_const(a->next)) return false;
    if (switch_block.keyword_volatile != 0 && ctype_is_volatile(b->next, false) && !ctype_is_volatile(a->next, false))
      return false;
    return true;
  }
  if (void_pointer_mix() && ((ap && bp && ctype_is_void_pointer(b)) || (ap && bp && ctype_is_void_pointer(a))))
    return true;
  // The only integer a pointer takes is a null pointer constant. An integer target gets no such
  // exemption.
  return ap && cexpr_is_null_pointer_constant(value);
}

bool cexpr_compound_operands_ok(token_record* l, int32_t code, token_record* r) {
  if (!typed(l) || !typed(r)) return true;
  switch (code) {
    case MUL_ASSIGN:
    case DIV_ASSIGN:
      return is_arith(l) && is_arith(r);
    case MOD_ASSIGN:
    case LEFT_ASSIGN:
    case RIGHT_ASSIGN:
    case AND_ASSIGN:
    case XOR_ASSIGN:
    case OR_ASSIGN:
      return is_integral(l) && is_integral(r);
    case ADD_ASSIGN:
    case SUB_ASSIGN:
      // p += 1 is accepted and p += q refused. The pointer must be on the left, as the result is
      // stored back there.
      return (points_to_object_type(type_of(l)) && is_integral(r) && !ctype_is_pointer_like(type_of(r))) ||
             (is_arith(l) && is_arith(r));
    default:
      return false;
  }
}

bool cexpr_branch_types(token_record* l, token_record* r, c_type_node** result) {
  c_type_node* lt = type_of(l);
  c_type_node* rt = type_of(r);
  if (lt == nullptr || rt == nullptr) {
    *result = nullptr;
    return true;
  }
  const bool lp = ctype_is_pointer_like(lt);
  const bool rp = ctype_is_pointer_like(rt);
  c_type_node* chosen = nullptr;
  const c_type_node* qualifier_sources[2] = {nullptr, nullptr};
  // For c ? p : 0 the result is p's type, and only p's target can add qualifiers. If the null
  // constant is itself a pointer, such as (void *)0, the cases below decide instead.
  if (lp && cexpr_is_null_pointer_constant(r) && !rp) {
    chosen = ctype_usual_binary_conversions(lt, lt);
    qualifier_sources[0] = lt->next;
  } else if (rp && cexpr_is_null_pointer_constant(l) && !lp) {
    chosen = ctype_usual_binary_conversions(rt, rt);
    qualifier_sources[0] = rt->next;
  } else if (void_pointer_mix() && lp && rp && ctype_is_void_pointer(rt)) {
    chosen = ctype_usual_binary_conversions(lt, lt);
  } else if (void_pointer_mix() && lp && rp && ctype_is_void_pointer(lt)) {
    chosen = ctype_usual_binary_conversions(rt, rt);
  } else if ((lt->kind == ctype_array && rt->kind == ctype_array && ctype_types_compatible(lt->next, rt->next, false)) ||
             ctype_types_compatible(lt, rt, true)) {
    chosen = ctype_usual_binary_conversions(lt, rt);
  } else {
    *result = nullptr;
    return false;
  }
  if (qualifier_sources[0] == nullptr) {
    if (lp) qualifier_sources[0] = lt->next;
    if (rp) qualifier_sources[1] = rt->next;
  }
  if (chosen != nullptr && chosen->next != nullptr && (qualifier_sources[0] != nullptr || qualifier_sources[1] != nullptr)) {
    std::uint32_t bits = 0;
    for (const c_type_node* s : qualifier_sources)
      if (s != nullptr) bits |= s->qualifiers & (ctype_qualifier_const | ctype_qualifier_volatile);
    // The target gets the const and volatile of both arms: c ? (const char *)p : q, with q a char
    // *, points to const char. When the bits are already there, the chosen chain is used as it is.
    if ((chosen->next->qualifiers & bits) != bits) {
      // Own copies of the two leading nodes, so the operands' chains keep their qualifiers.
      c_type_node* head = ctype_new_node(false);
      *head = *chosen;
      c_type_node* target = ctype_new_node(false);
      *target = *chosen->next;
      target->qualifiers |= bits;
      head->next = target;
      chosen = head;
    }
  }
  *result = chosen;
  return true;
}

// Qualifiers and storage words are spread over three words with separate flag sets, so a flag must
// be tested in its own word. Flags without a counterpart among the qualifier bits are dropped.
std::uint32_t cexpr_specifier_qualifier_bits(int32_t word_a, int32_t word_b, int32_t word_c) {
  const auto a = static_cast<std::uint32_t>(word_a);
  const auto b = static_cast<std::uint32_t>(word_b);
  const auto c = static_cast<std::uint32_t>(word_c);
  std::uint32_t q = 0;
  if ((c & cflag_const) != 0) q |= ctype_qualifier_const;
  if ((a & flag_volatile) != 0) q |= ctype_qualifier_volatile;
  if ((a & flag_signed) != 0) q |= ctype_qualifier_signed;
  if ((c & cflag_unsigned) != 0) q |= ctype_qualifier_unsigned;
  if ((c & cflag_register) != 0) q |= ctype_qualifier_register;
  if ((c & cflag_static) != 0) q |= ctype_qualifier_static;
  if ((c & cflag_extern) != 0) q |= ctype_qualifier_extern;
  static constexpr std::uint32_t b_bits[8] = {flags2_globaldef,      flags2_globalref,    flags2_globalvalue,
                                              flags2_noshare,        flags2_readonly,     flags2_align,
                                              flags2_variant_struct, flags2_variant_union};
  static constexpr std::uint32_t q_bits[8] = {ctype_qualifier_globaldef,     ctype_qualifier_globalref,
                                              ctype_qualifier_globalvalue,   ctype_qualifier_noshare,
                                              ctype_qualifier_readonly,      ctype_qualifier_align,
                                              ctype_qualifier_variantstruct, ctype_qualifier_variantunion};
  // The two tables go in step: entry i of one is the specifier flag, entry i of the other its
  // qualifier bit. A new flag needs an entry in both and a higher loop bound.
  for (int32_t i = 0; i < 8; ++i)
    if ((b & b_bits[i]) != 0) q |= q_bits[i];
  if ((c & cflag_restrict) != 0) q |= ctype_qualifier_restrict;
  return q;
}

namespace {

// Length 1 is the least a literal can have, its terminator, so the count minus 1 below cannot go
// negative.
bool counted_array(const c_type_node* t) {
  return t != nullptr && t->kind == ctype_array && t->tag_or_count >= 1 && t->next != nullptr;
}

}  // namespace

// Must run on the first literal before the others are joined. Without it cexpr_concat_strings does
// not know the chain, walks it from the start each time and takes the type from the whole tree.
void cexpr_start_strings(token_record* first) {
  cparse_context& c = cparse_state();
  c.strings_first = first;
  c.strings_last = first;
  c.strings_counted = counted_array(type_of(first)) ? 1 : 0;
}

void cexpr_concat_strings(token_record* first, token_record* next) {
  cparse_context& c = cparse_state();
  const bool known = first != nullptr && c.strings_first == first && c.strings_last != nullptr;
  // The chain's last token is known while one juxtaposition is joined: the walk starts there (the
  // walk over next's own chain still refuses a ring).
  token_record* last = known ? c.strings_last : first;
  while (last != nullptr && last->right != nullptr) last = last->right;
  cons_token_lists(last, next);
  // The remembered end moves only if the link was really made. next may bring a chain of its own;
  // the walk at the next call then goes on from next to its end.
  if (known && last != nullptr && last->right == next) c.strings_last = next;
  // Read before the build, which may replace first's type; the count below needs the type from
  // before this join.
  c_type_node* joined = type_of(first);
  const c_type_node* added = type_of(next);
  first->exp.exp = cexpr_build_operator(first->exp.exp, cop_concat, next->exp.exp, &first->exp.exp_type);
  // The juxtaposition is one array of all the literals' characters (for sizeof and initializers):
  // those of every literal but their terminators and one terminator, of the first literal's
  // element type; counted from the two operands while every literal so far is a counted array
  // (as the whole tree's count gives), else over the whole tree.
  if (known && c.strings_counted != 0 && counted_array(joined) && counted_array(added)) {
    // A chain of its own, as the walk over the tree gives.
    c_type_node* array = ctype_new_node(false);
    array->kind = ctype_array;
    // Each count includes a terminator. For "ab" and "cde" the counts are 3 and 4, giving 2 + 3 +
    // 1 = 6: five characters and one terminator.
    array->tag_or_count = (joined->tag_or_count - 1) + (added->tag_or_count - 1) + 1;
    array->next = joined->next;
    first->exp.exp_type = ctype_copy_chain(array, false);
    ctype_clear_typedef_marks(array, first->exp.exp_type);
  } else {
    // Once one literal has no usable count, the rest of this juxtaposition is typed from the whole
    // tree.
    c.strings_counted = 0;
    first->exp.exp_type = ctype_of_expression(first->exp.exp, true);
  }
  // The message comes after the join, so the literals are one string even where concatenation is
  // not allowed.
  if (switch_block.string_concatenation == 0) c_report_error(86, next);
}

void cexpr_dump_tree_text(const token_record* t, int32_t indent, std::string& out) {
  if (t == nullptr) return;
  // The right operand is printed above the node and the left one below, two columns further in, so
  // the tree reads as if turned on its side with its root at the left.
  cexpr_dump_tree_text(t->right, indent + 2, out);
  out.append(static_cast<std::size_t>(indent > 0 ? indent : 0), ' ');
  out += token_text(t);
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "  line = %ld  col = %ld", static_cast<long>(t->line), static_cast<long>(t->column));
  out += buffer;
  // For the type only its presence is printed, as 0 or 1; its text follows from ctype_dump.
  std::snprintf(buffer, sizeof buffer, "  exp.exp = %ld  exp.exp_type = %ld",
                static_cast<long>(expr_ptr_to_num(t->exp.exp, true)), static_cast<long>(t->exp.exp_type != nullptr));
  out += buffer;
  ctype_dump(t->exp.exp_type, out);
  out += '\n';
  cexpr_dump_tree_text(t->left, indent + 2, out);
}

void cexpr_dump_tree(const token_record* t, int32_t indent) {
  std::string out;
  cexpr_dump_tree_text(t, indent, out);
  std::fputs(out.c_str(), stderr);
}

void cexpr_dump_titled_tree(const token_record* t, const char* title) {
  std::fprintf(stderr, "\n%s\n", title != nullptr ? title : "");
  cexpr_dump_tree(t, 1);
}

void ctype_dump(const c_type_node* type, std::string& out) {
  // Follows the chain from the outside in, so a pointer node followed by an int node prints as "
  // pointer to int".
  for (const c_type_node* n = type; n != nullptr; n = n->next) dump_node(n, out);
}

// --- Type predicates. ---

bool ctype_is_integral(const c_type_node* type) {
  // An unknown type passes this and most of the predicates below, which keeps one error from
  // causing others. ctype_is_unsigned_integer, ctype_is_function_designator and ctype_is_bit_field
  // answer false instead, because a true there would choose a special case.
  if (type == nullptr) return true;
  return type->kind <= ctype_long_long || type->kind == ctype_bit_field || type->kind == ctype_enum;
}

bool ctype_is_scalar(const c_type_node* type) {
  if (type == nullptr) return true;
  // Arrays and functions count as scalar because they turn into pointers when used as values;
  // structs, unions and void do not.
  return type->kind <= ctype_bit_field || type->kind == ctype_enum || type->kind == ctype_array ||
         type->kind == ctype_function || type->kind == ctype_pointer;
}

bool ctype_is_arithmetic(const c_type_node* type) {
  if (type == nullptr) return true;
  return type->kind <= ctype_bit_field || type->kind == ctype_enum;
}

bool ctype_is_void(const c_type_node* type) { return type == nullptr || type->kind == ctype_void; }

bool ctype_is_pointer_like(const c_type_node* type) {
  if (type == nullptr) return true;
  return type->kind == ctype_array || type->kind == ctype_function || type->kind == ctype_pointer;
}

bool ctype_is_struct(const c_type_node* type) { return type == nullptr || type->kind == ctype_struct; }

bool ctype_is_array(const c_type_node* type) { return type == nullptr || type->kind == ctype_array; }

bool ctype_is_void_pointer(const c_type_node* type) {
  if (type == nullptr) return true;
  // A pointer node with no target node is taken as a pointer to void.
  return type->kind == ctype_pointer && (type->next == nullptr || type->next->kind == ctype_void);
}

bool ctype_is_object_pointer(const c_type_node* type) {
  if (type == nullptr) return true;
  // Refuses only functions and pointers to functions. An int also gives true, so callers must test
  // for a pointer-like type themselves.
  if (type->kind == ctype_function) return false;
  return !(type->kind == ctype_pointer && type->next != nullptr && type->next->kind == ctype_function);
}

bool ctype_is_unsigned_integer(const c_type_node* type) {
  if (type == nullptr) return false;
  return (type->kind == ctype_int || type->kind == ctype_long || type->kind == ctype_long_long) &&
         (type->qualifiers & ctype_qualifier_unsigned) != 0;
}

bool ctype_is_function_designator(const c_type_node* type) {
  if (type == nullptr) return false;
  if (type->kind == ctype_function) return true;
  // The count of 1 separates a function standing behind a pointer node from a pointer without that
  // mark, which keeps its own size and may be used with sizeof.
  return type->kind == ctype_pointer && type->tag_or_count == 1 && type->next != nullptr &&
         type->next->kind == ctype_function;
}

bool ctype_is_bit_field(const c_type_node* type) { return type != nullptr && type->kind == ctype_bit_field; }

bool ctype_is_complete_object(const c_type_node* type) {
  if (type == nullptr) return true;
  // An array declared without a length has a count below 1 and is incomplete. Void falls through
  // to true, so callers that must refuse it test for it separately.
  if (type->kind == ctype_array) return type->tag_or_count >= 1;
  if (type->kind == ctype_struct || type->kind == ctype_union) return ctype_is_complete(type);
  return true;
}

bool ctype_pointers_compatible(const c_type_node* a, const c_type_node* b) {
  if (a == nullptr || b == nullptr) return true;
  if (!ctype_is_pointer_like(a) || !ctype_is_pointer_like(b)) return false;
  return ctype_types_compatible(a, b, false);
}

}  // namespace lor
