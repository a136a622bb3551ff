// Cexpractions: the expression actions (see the header).
#include "c_layer/c_expression_actions.hpp"

#include <array>
#include <cstring>

#include "c_layer/c_declare_checks.hpp"
#include "c_layer/c_parser.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_layer/initmgr.hpp"
#include "c_types/ctype_conversions.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/builtin_names.hpp"
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// Both end codes have a slot, hence the + 1. A code's slot is its value minus cop_first.
constexpr int32_t table_size = cop_last - cop_first + 1;
// This is the same number as in the cop_assign row of operator_rows. cexpr_build_operator uses
// this constant and pseudo_intrinsic_of_c_operator reads the row, so the two must agree.
constexpr int32_t opassign_intrinsic = 499;

// Module state shared by the operator lookups and the temporary counter. The two arrays are
// indexed by code - cop_first and hold usable values once cexpractions_module_init has run.
struct cexpractions_state {
  bool initialised = false;
  int32_t last_temporary = 0;
  std::array<int32_t, table_size> ir_operator{};
  std::array<int32_t, table_size> pseudo_intrinsic{};
};
cexpractions_state state;

struct operator_row {
  int32_t code;
  int32_t ir_operator;
  int32_t pseudo_intrinsic;
};

// The codes with an IR operator or pseudo-intrinsic of their own; every other code keeps op_unused.
constexpr operator_row operator_rows[] = {
    {cop_paren, op_paren, 0}, {cop_subscript, op_subscript, 0}, {cop_call, op_call, 0}, {cop_member, op_member, 0}, {cop_indirection, op_deref, 0},
    {cop_question, op_question, 0}, {cop_colon, op_colon, 0}, {cop_comma, op_list, 0}, {cop_negate, op_negate, 0}, {cop_address, op_address, 0},
    {cop_plus, op_unary_plus, 0}, {cop_complement, op_complement, 0}, {cop_not, op_not, 0}, {cop_cast, op_cast, 0}, {cop_multiply, op_multiply, 0},
    {cop_divide, op_divide, 0}, {cop_mod, op_mod, 0}, {cop_add, op_add, 0}, {cop_minus, op_subtract, 0}, {cop_left_shift, op_left_shift, 0},
    {cop_right_shift, op_right_shift, 0}, {cop_lt, op_lt, 0}, {cop_gt, op_gt, 0}, {cop_le, op_le, 0}, {cop_ge, op_ge, 0}, {cop_eq, op_eq, 0},
    {cop_ne, op_ne, 0}, {cop_bit_and, op_bit_and, 0}, {cop_bit_xor, op_bit_xor, 0}, {cop_bit_or, op_bit_or, 0}, {cop_and, op_and, 0}, {cop_or, op_or, 0},
    {cop_reserved, op_unused, 0}, {cop_range, op_range, 0}, {cop_assign, op_assign, 499}, {cop_ref_use, op_ref_use, 0}, {cop_ref_def, op_ref_def, 0},
    {cop_ref_read, op_ref_read, 0}, {cop_ref_list, op_ref_list, 0}, {cop_constant, op_constant, 0}, {cop_multiply_assign, op_unused, 502}, {cop_divide_assign, op_unused, 503},
    {cop_mod_assign, op_unused, 504}, {cop_add_assign, op_unused, 500}, {cop_subtract_assign, op_unused, 501}, {cop_left_shift_assign, op_unused, 505}, {cop_right_shift_assign, op_unused, 506},
    {cop_bit_and_assign, op_unused, 507}, {cop_bit_xor_assign, op_unused, 509}, {cop_bit_or_assign, op_unused, 508}, {cop_postinc, op_unused, 495}, {cop_postdec, op_unused, 496},
    {cop_preinc, op_unused, 497}, {cop_predec, op_unused, 498}, {cop_concat, op_concat, 0}, {cop_alignof, op_unused, 713},
};

// The tables are filled on first use, so a public function that reads them or the counter calls
// this first. After that it costs one test.
void ensure_initialised() {
  if (!state.initialised) cexpractions_module_init();
}

// A null node gives false, so callers can test an operand without checking it first.
bool is_reference(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}

// A reference keeps its symbol number as a plain value in the right operand, not as a node. The
// argument must be non-null; callers that fetch the symbol check its range against sym_count()
// themselves.
int32_t reference_symbol(const expression_node* e) { return e->right_value(); }

// The symbol's name into the buffer; its length (0 unnamed).
int32_t symbol_name(int32_t symbol, char* buffer, int32_t size) {
  int32_t length = 0;
  if (symbol >= 1 && symbol <= sym_count()) sym_name(symbol, buffer, size, length);
  // The length is forced into 0..size - 1 so that the terminator lands inside the buffer. With a
  // size of 8, a reported length of 12 becomes 7.
  if (length < 0) length = 0;
  if (length >= size) length = size - 1;
  buffer[length] = '\0';
  return length;
}

// A new list cell over the element (next cell none).
expression_node* new_cell(expression_node* element) {
  expression_node* cell = expr_new_node(true);
  cell->type_of_operation = op_list;
  cell->set_left_node(element);
  if (element != nullptr) {
    cell->type = element->type;
    cell->shape = element->shape;
  }
  return cell;
}

// The inline mark of a called name: the first of the eight directive lists that holds it.
int32_t inline_mark_of(int32_t symbol) {
  char name[routine_name_length + 1];
  const int32_t length = symbol_name(symbol, name, static_cast<int32_t>(sizeof name));
  if (length == 0) return 0;
  // The lists for the next construct are searched before the unit's lists, so the nearer directive
  // wins. A name in the construct's list_noinline and in the unit's list_inline gets
  // cexpr_noinline_mark. Within one family the order is that of kinds.
  routine_name_record* const* families[2] = {kernel_option_values.next_construct_lists, kernel_option_values.unit_lists};
  constexpr int32_t kinds[4] = {list_inline, list_noinline, list_ipa, list_noipa};
  for (routine_name_record* const* family : families) {
    for (int32_t kind : kinds) {
      for (const routine_name_record* r = family[kind]; r != nullptr; r = r->next) {
        if (r->name.equals(cs(name))) return (kind == list_inline || kind == list_ipa) ? cexpr_inline_mark : cexpr_noinline_mark;
      }
    }
  }
  // 0 means that no directive names the routine; an unnamed symbol gives the same answer.
  return 0;
}

// Compares the first nodes alone: qualifiers and the nodes behind them do not count. Two null
// chains are equal, while one null chain differs from a non-null one.
bool first_kinds_differ(const c_type_node* a, const c_type_node* b) {
  if (a == nullptr || b == nullptr) return a != b;
  return a->kind != b->kind;
}

// Binds the callee symbol to its builtin the first time the unit calls it, and gives the call the
// builtin's result type where their first nodes differ.
void bind_builtin(expression_node* callee, builtin_node* builtin, c_type_node*& result) {
  const int32_t symbol = reference_symbol(callee);
  // user_symbol doubles as the "already bound" mark: 0 means unbound. Later calls skip the symbol
  // update and go straight to the work on the callee node and the result type below.
  if (builtin != nullptr && builtin->user_symbol == 0) {
    builtin->user_symbol = symbol;
    symbol_record* s = sym_fetch(symbol);
    c_type_node* chain = s->ctype;
    c_type_node* function = chain;
    // A symbol declared as a pointer to a function is stepped through once, so that the result
    // type is replaced behind the function node and not behind the pointer.
    if (function != nullptr && function->kind == ctype_pointer) function = function->next;
    if (function != nullptr && function->kind == ctype_function &&
        first_kinds_differ(function->next, builtin->result_ctype)) {
      // The chain is copied so that the symbol's type does not share nodes with the builtin's own
      // result type, which later calls read again.
      function->next = ctype_copy_chain(builtin->result_ctype, false);
    }
    s->type = 5;
    s->flags |= builtin->flags_or;
    s->flags2 |= builtin->flags2_or;
    sym_put(s);
  }
  callee->type = 5;
  // builtin is null when the symbol merely carries flag_builtin_routine without being found by
  // name. The callee is still retyped then, but the call keeps the result type it came with.
  if (builtin != nullptr) {
    if (builtin->result_ctype != nullptr && first_kinds_differ(result, builtin->result_ctype))
      result = ctype_copy_chain(builtin->result_ctype, false);
    if (builtin->call_flag != 0) unit_set_pass_through(1);
  }
}

// Picks one of three forms for a call, in this order: an intrinsic call when the name is known to
// intrinsic_lookup and builtins are on, an op_function_call node for a builtin routine, and
// otherwise a plain op_call. The order matters because a name known to both tables becomes an
// intrinsic. result is changed only through bind_builtin.
expression_node* build_call(expression_node* callee, expression_node* arguments, c_type_node*& result) {
  const expression_node* base = expr_base_variable_node(callee, false);
  if (switch_block.builtins_on != 0 && base != nullptr) {
    const int32_t symbol = reference_symbol(base);
    char name[256];
    if (symbol_name(symbol, name, static_cast<int32_t>(sizeof name)) > 0) {
      const int32_t code = intrinsic_lookup(cs(name));
      if (code != 0) {
        // The symbol itself is reclassified, not just this call, so code that looks at the symbol
        // later sees an intrinsic. sym_put stores the changed record.
        symbol_record* s = sym_fetch(symbol);
        s->symbol_class = sym_class_intrinsic;
        sym_put(s);
        if (code == 684 || code == 688 || code == 710) unit_set_pass_through(1);
        return expr_make_call(code, arguments, false);
      }
    }
  }
  if (callee != nullptr && (callee->type_of_operation == op_ref_use || callee->type_of_operation == op_ref_list)) {
    const int32_t symbol = reference_symbol(callee);
    builtin_node* builtin = nullptr;
    // The range test comes first because the symbol number is taken from the node unchecked; a
    // number outside 1..sym_count() must not reach the lookup or sym_fetch.
    const bool named = symbol >= 1 && symbol <= sym_count() && builtin_lookup_symbol(symbol, builtin);
    const bool flagged = symbol >= 1 && symbol <= sym_count() && (sym_fetch(symbol)->flags & flag_builtin_routine) != 0;
    if (named || flagged) {
      bind_builtin(callee, named ? builtin : nullptr, result);
      expression_node* node = expr_new_node(true);
      node->type_of_operation = op_function_call;
      node->set_left_node(callee);
      node->set_right_node(arguments);
      node->type = 5;
      node->shape = expr_shape_scalar;
      return node;
    }
  }
  // The callee reference carries the mark in its left value. A name found in none of the lists
  // stores 0 there.
  if (switch_block.inline_ipa_mode != 0 && is_reference(callee)) callee->set_left_value(inline_mark_of(reference_symbol(callee)));
  return expr_make_op(callee, op_call, arguments);
}

// The base variable of an assignment or increment operand takes the reference operator.
void retag_base(expression_node* target, int32_t op) {
  // The tag is changed in place on the node inside the operand tree, so the caller must do this
  // before it wraps the operand. An operand without a base variable is left as it is.
  expression_node* base = expr_base_variable_node(target, false);
  if (base != nullptr) base->type_of_operation = op;
}

// Judges by the first character of the symbol's name, so eight bytes are enough even when the full
// name is much longer. An unnamed symbol is not wide.
bool wide_literal(const expression_node* e) {
  char name[8];
  return symbol_name(reference_symbol(e), name, static_cast<int32_t>(sizeof name)) > 0 && name[0] == 'L';
}

void note_symbol(const expression_node* ref) { ptr_note_address_taken_symbol(reference_symbol(ref)); }

const c_type_node* symbol_chain(const expression_node* ref) {
  const int32_t symbol = reference_symbol(ref);
  if (symbol < 1 || symbol > sym_count()) return nullptr;
  return sym_fetch(symbol)->ctype;
}

// A positive placeholder number is negated in the whole chain (both directions).
void negate_placeholder(expression_node* placeholder) {
  // A number that is zero or already negative ends the work at once, so marking the same chain
  // twice does no harm. The loops follow right from the placeholder and then scratch1 the other
  // way, and turn positive numbers only: 7 becomes -7, and -7 stays -7.
  if (placeholder->scratch0.value() <= 0) return;
  for (expression_node* p = placeholder; p != nullptr; p = p->right.node())
    if (p->scratch0.value() > 0) p->scratch0.set_value(-p->scratch0.value());
  for (expression_node* p = placeholder->scratch1.node(); p != nullptr; p = p->scratch1.node())
    if (p->scratch0.value() > 0) p->scratch0.set_value(-p->scratch0.value());
}

// Copies one node word for word into an initializer record; the operand fields are filled by the
// caller. A cast's target chain goes to the run's pool.
expression_node* copy_node(const expression_node* from) {
  // After the assignment the operand words still point into the source tree; copy_tree must clear
  // or replace them. The cast's type chain is handled here because it sits in the left word but is
  // not a node.
  expression_node* to = initmgr_new_record();
  *to = *from;
  if (from->type_of_operation == op_cast) to->set_left_ctype(ctype_copy_chain(from->left.ctype(), true));
  return to;
}

// The walk runs along right operands; pending left operands wait on a stack of ten, and an
// eleventh is copied by a recursive call.
expression_node* copy_tree(const expression_node* root) {
  // A left operand waiting to be copied, with the copied parent whose left word will receive it.
  struct pending {
    const expression_node* source;
    expression_node* copy;
  };
  constexpr int32_t stack_limit = 10;
  pending stack[stack_limit];
  int32_t depth = 0;
  expression_node* result = nullptr;
  const expression_node* from = root;
  // slot is the place where the next copied node is stored: first the result, then the right word
  // of the node just copied, or the left word of a parent taken from the stack.
  expression_node** slot = &result;
  for (;;) {
    while (from != nullptr) {
      expression_node* to = copy_node(from);
      *slot = to;
      const int32_t op = from->type_of_operation;
      // The word is cleared only for operators that have a left operand node. For the others it
      // may hold a plain value, such as a reference's mark, and the word copied by copy_node must
      // stay.
      if (op_has_left(op)) {
        to->left.clear();
        if (from->left.node() != nullptr) {
          // In a list whose cells have elements, the first ten cells put their elements on the
          // stack. The eleventh finds depth at 10 and has its element copied at once by recursion,
          // while the walk along the right operands goes on.
          if (depth < stack_limit) {
            stack[depth++] = pending{from->left.node(), to};
          } else {
            to->left.set_node(copy_tree(from->left.node()));
          }
        }
      }
      if (op_has_right(op)) {
        to->right.clear();
        from = from->right.node();
        slot = reinterpret_cast<expression_node**>(&to->right);
      } else {
        from = nullptr;
      }
    }
    if (depth == 0) break;
    const pending p = stack[--depth];
    from = p.source;
    slot = reinterpret_cast<expression_node**>(&p.copy->left);
  }
  return result;
}

}  // namespace

int32_t ir_operator_of_c_operator(int32_t code) {
  ensure_initialised();
  // Codes outside the table have to be caught before the subtraction, as the array access itself
  // is unchecked.
  if (code < cop_first || code > cop_last) return op_unused;
  return state.ir_operator[static_cast<std::size_t>(code - cop_first)];
}

int32_t pseudo_intrinsic_of_c_operator(int32_t code) {
  ensure_initialised();
  if (code < cop_first || code > cop_last) return 0;
  return state.pseudo_intrinsic[static_cast<std::size_t>(code - cop_first)];
}

// Builds the node for a C operator and gives it its C type. ctype is read and written: on entry it
// points to the expected result type (for a cast, the target type), and on return it holds the
// type actually used, which a call, a cast or a complement may have changed. A null ctype, or a
// null chain in it, leaves the node without a type from here.
expression_node* cexpr_build_operator(expression_node* left, int32_t code, expression_node* right,
                                      c_type_node** ctype) {
  ensure_initialised();
  c_type_node* type = ctype != nullptr ? *ctype : nullptr;
  expression_node* node = nullptr;
  switch (code) {
    case cop_call:
      node = build_call(left, right, type);
      break;
    case cop_indirection:
      node = expr_make_op(nullptr, op_deref, right);
      break;
    case cop_comma:
      node = new_cell(left);
      node->set_right_node(right);
      // The right operand is linked directly, without remember_last. Clearing scratch0 makes
      // last_cell walk this list instead of taking a stale cached cell.
      node->scratch0.clear();
      break;
    case cop_complement:
      node = expr_make_op(nullptr, op_complement, right);
      type = ctype_promote_integral(type);
      break;
    case cop_cast: {
      node = expr_make_op(nullptr, op_cast, right);
      // void is kept away from the check, which rejects misplaced void, although a cast to void is
      // valid C. The last argument lets a cast name an incomplete structure. The check may also
      // complete the chain with int, so the type is stored in the node afterwards.
      if (type != nullptr && type->kind != ctype_void) cdecl_check_type(type, 0, 0, false, false, false, true);
      node->set_left_ctype(type);
      break;
    }
    case cop_assign:
      // The base variable is marked as defined before the operand disappears into the argument
      // list. The assignment then becomes a call with two arguments, target first and value
      // second.
      retag_base(left, op_ref_def);
      node = expr_make_call(opassign_intrinsic, cexpr_list_append(new_cell(left), right), false);
      break;
    case cop_constant:
      // The value comes as a constant node; the node takes the C type.
      node = left != nullptr ? left : expr_make_int_constant(0);
      break;
    case cop_postinc:
    case cop_postdec:
    case cop_preinc:
    case cop_predec: {
      // A postfix operator may pass its operand on the left and a prefix one on the right;
      // whichever is present is used, left first.
      expression_node* operand = left != nullptr ? left : right;
      retag_base(operand, op_ref_read);
      node = expr_make_call(pseudo_intrinsic_of_c_operator(code), new_cell(operand), false);
      break;
    }
    case cop_concat:
      // Joining a wide and a narrow literal reports error 158, but the concatenation node is still
      // built so that parsing can continue.
      if (is_reference(left) && is_reference(right) && wide_literal(left) != wide_literal(right))
        c_error_at_current(158);
      node = expr_make_op(left, op_concat, right);
      break;
    case cop_alignof:
      node = expr_make_call(cexpr_alignof_intrinsic, new_cell(right), false);
      break;
    default: {
      const int32_t op = ir_operator_of_c_operator(code);
      // Unary operators take their operand from the right, and the left argument is dropped. Other
      // operators get both operands.
      if (op == op_deref || (op >= op_unary_plus && op <= op_cast) || op == op_not || op == op_complement ||
          op == op_paren || op == op_address) node = expr_make_op(nullptr, op, right);
      else
        node = expr_make_op(left, op, right);
      break;
    }
  }
  if (type != nullptr) {
    cexpr_set_type_from_chain(node, type);
    if (node->type_of_operation == op_constant) node->set_constant_ctype(type);
  }
  if (ctype != nullptr) *ctype = type;
  return node;
}

// Gives the C type of an operator's result from its operand types. Many cases return an operand's
// own chain, so the result may share nodes with it and must not be changed freely; other cases
// make a new node. Null operands are tolerated, and a code without a rule gives null.
c_type_node* cexpr_result_ctype(int32_t code, c_type_node* left, c_type_node* right) {
  auto new_int = []() { return ctype_new_node(false); };
  auto one_or_ubc = [&]() -> c_type_node* {
    if (left == nullptr) return right;
    if (right == nullptr) return left;
    return ctype_usual_binary_conversions(left, right);
  };
  switch (code) {
    case cop_paren:
    case cop_question:
      return right;
    case cop_subscript:
    case cop_call:
      return left != nullptr ? left->next : nullptr;
    case cop_member: {
      // The member inherits the structure's qualifiers; the member's declared chain stays as it is.
      constexpr std::uint32_t cv = ctype_qualifier_const | ctype_qualifier_volatile;
      // A copy is made only when a qualifier is really missing. A const volatile structure with a
      // const member lacks volatile, so the copy gets both; a const structure with a const member
      // returns the member's chain itself.
      if (left == nullptr || right == nullptr || (left->qualifiers & cv & ~right->qualifiers) == 0) return right;
      c_type_node* copy = ctype_new_node(false);
      *copy = *right;
      copy->qualifiers |= left->qualifiers & cv;
      return copy;
    }
    case cop_indirection:
      if (right == nullptr) return nullptr;
      // Dereferencing a function gives the function again, as in C, where *f and f call the same
      // routine. Other types lose their first node.
      return right->kind == ctype_function ? right : right->next;
    case cop_colon:
    case cop_multiply:
    case cop_divide:
    case cop_mod:
    case cop_add:
    case cop_bit_and:
    case cop_bit_xor:
    case cop_bit_or:
      return one_or_ubc();
    case cop_comma:
      return right != nullptr ? right : left;
    case cop_negate:
    case cop_plus:
      return ctype_promote_arith(right);
    case cop_address: {
      // A pointer node with tag_or_count 1 already stands for the address: the mark is reset in
      // the operand's own chain and no second pointer is put in front.
      if (right != nullptr && right->kind == ctype_pointer && right->tag_or_count == 1) {
        right->tag_or_count = 0;
        return right;
      }
      c_type_node* pointer = ctype_new_node(false);
      pointer->kind = ctype_pointer;
      pointer->next = right;
      return pointer;
    }
    case cop_complement:
      return ctype_promote_integral(right);
    case cop_not:
    case cop_lt:
    case cop_gt:
    case cop_le:
    case cop_ge:
    case cop_eq:
    case cop_ne:
    case cop_and:
    case cop_or:
    case cop_constant:
      return new_int();
    case cop_cast:
    case cop_assign:
      return left;
    case cop_minus: {
      if (left == nullptr) return right;
      if (right == nullptr) return left;
      auto pointer_like = [](const c_type_node* t) { return t->kind == ctype_pointer || t->kind == ctype_array; };
      // Two pointers or arrays give the ptrdiff type, while a pointer minus an integer goes
      // through the usual conversions.
      if (pointer_like(left) && pointer_like(right)) return ctype_ptrdiff_type();
      return ctype_usual_binary_conversions(left, right);
    }
    case cop_left_shift:
    case cop_right_shift:
      // The type of a shift comes from the promoted left operand alone; the shift count has no
      // influence.
      return left != nullptr ? ctype_promote_integral(left) : new_int();
    case cop_reserved:
    case cop_range:
    case cop_ref_use:
    case cop_ref_def:
    case cop_ref_read:
    case cop_ref_list:
      return left != nullptr ? left : right;
    default:
      return nullptr;
  }
}

bool ctype_is_complete(const c_type_node* ctype) {
  if (ctype == nullptr) return false;
  // An array counts as complete from a count of 1 up, so one declared without a size is not.
  if (ctype->kind == ctype_array) return ctype->tag_or_count >= 1;
  if (ctype->kind == ctype_struct || ctype->kind == ctype_union) {
    const int32_t tag = ctype->tag_or_count;
    if (tag < 1 || tag > sym_count()) return false;
    // The tag is a symbol number, and the structure or union is complete once that symbol has a
    // non-zero type.
    return sym_fetch(tag)->type != 0;
  }
  return true;
}

bool cexpr_is_register_variable(const expression_node* expr) {
  // With this switch set, register declarations have no effect on callers. Otherwise parentheses
  // are looked through, so (x) answers like x, but a member or an element of x does not count.
  if (switch_block.ignore_register != 0) return false;
  while (expr != nullptr && expr->type_of_operation == op_paren) expr = expr->right_node();
  if (!is_reference(expr)) return false;
  const int32_t symbol = reference_symbol(expr);
  if (symbol < 1 || symbol > sym_count()) return false;
  return (sym_fetch(symbol)->cflags & cflag_register) != 0;
}

namespace {

// The last cell of a list. A list built by the appends below caches its last cell in the first
// cell's scratch0, and that cell points back at the first in its scratch1: the cache is taken only
// while the back link still names this list's first cell (a copied or re-linked list fails the
// test and is walked), and the walk goes on from it when cells were linked in after it.
expression_node* last_cell(expression_node* head) {
  expression_node* last = head;
  expression_node* cached = head->scratch0.node();
  if (cached != nullptr && cached->type_of_operation == op_list && cached->scratch1.node() == head) last = cached;
  while (last->right_node() != nullptr) last = last->right_node();
  return last;
}

void remember_last(expression_node* head, expression_node* last) {
  head->scratch0.set_node(last);
  last->scratch1.set_node(head);
}

// Links the chain that starts at cell after the list's last cell; keeps the cache.
expression_node* link_at_end(expression_node* list, expression_node* cell) {
  const expression_node* cell_head = cell;
  // An appended chain may have several cells, so its own end is found and becomes the end of the
  // joined list. Appending c, d to a, b caches d in a's scratch0 and a in d's scratch1.
  expression_node* cell_last = last_cell(cell);
  if (list == nullptr) {
    remember_last(cell, cell_last);
    return cell;
  }
  last_cell(list)->set_right_node(cell);
  if (cell_head != list) remember_last(list, cell_last);
  return list;
}

}  // namespace

expression_node* cexpr_list_append(expression_node* list, expression_node* item) {
  // An item that is already a list is spliced in, cell by cell, instead of becoming one element.
  // Use cexpr_list_append_tail where a nested list must stay a single element.
  expression_node* cell = (item != nullptr && item->type_of_operation == op_list) ? item : new_cell(item);
  return link_at_end(list, cell);
}

expression_node* cexpr_list_append_tail(expression_node* head, expression_node* item) {
  // The item is wrapped even when it is a list, which keeps a brace list nested inside its parent.
  return link_at_end(head, new_cell(item));
}

void cexpr_set_operands(expression_node* left, expression_node* node, expression_node* right) {
  if (node == nullptr) return;
  // A null operand means "leave as it is", so this call cannot clear an operand.
  if (left != nullptr) node->left.set_node(left);
  if (right != nullptr) node->right.set_node(right);
}

// Walks down to the variable whose storage the address lies in and records it: for &s.a[2] with an
// array member a, that is s.
void cexpr_note_address_of(expression_node* expr) {
  while (expr != nullptr) {
    const int32_t op = expr->type_of_operation;
    if (is_reference(expr)) {
      note_symbol(expr);
      return;
    }
    if (op == op_cast || op == op_paren) {
      expr = expr->right_node();
    } else if (op == op_member) {
      expr = expr->left_node();
    } else if (op == op_subscript) {
      // Subscripting a pointer reaches the storage it points to, so the pointer variable's own
      // address is not taken and the walk stops. A dereference ends it in the same way through the
      // last branch.
      if (expr_is_pointer_subscript(expr)) return;
      expr = expr->left_node();
    } else {
      return;
    }
  }
}

// Records an array variable whose value decays to an address, and returns the type examined last,
// or null if there was none. For int m[3][4], m[1] is itself an array, so the walk goes on to m
// and records it; a plain pointer variable is not recorded.
c_type_node* cexpr_note_array_address(expression_node* expr) {
  c_type_node* examined = nullptr;
  while (expr != nullptr) {
    const int32_t op = expr->type_of_operation;
    if (is_reference(expr)) {
      examined = const_cast<c_type_node*>(symbol_chain(expr));
      if (examined != nullptr && examined->kind == ctype_array) note_symbol(expr);
      return examined;
    }
    if (op == op_cast || op == op_paren) {
      expr = expr->right_node();
    } else if (op == op_member || op == op_subscript) {
      examined = ctype_of_expression_shared(expr);
      if (examined == nullptr || examined->kind != ctype_array) return examined;
      if (op == op_subscript && expr_is_pointer_subscript(expr)) return examined;
      expr = expr->left_node();
    } else {
      return examined;
    }
  }
  return examined;
}

// Unlike cexpr_note_address_of, this walk passes through dereferences and pointer subscripts: for
// *p = 1 it enters p itself. Placeholders get their number negated instead, since they have no
// symbol.
void cexpr_note_modified_base(expression_node* expr) {
  while (expr != nullptr) {
    const int32_t op = expr->type_of_operation;
    if (is_reference(expr)) {
      ptr_address_valued_entry(reference_symbol(expr));
      return;
    }
    if (op == op_placeholder) {
      negate_placeholder(expr);
      return;
    }
    if (op == op_cast || op == op_deref || op == op_paren) {
      expr = expr->right_node();
    } else if (op == op_member || op == op_subscript) {
      expr = expr->left_node();
    } else {
      return;
    }
  }
}

void cexpr_note_pointer_args(expression_node* list) {
  expr_walk_stack<expression_node*> pending;
  if (list != nullptr) pending.push(list);
  while (!pending.empty()) {
    expression_node* e = pending.pop();
    while (e != nullptr) {
      const int32_t op = e->type_of_operation;
      if (op == op_list) {
        // The rest of the list waits on the stack while the element is followed, so long lists and
        // nested ones need no recursion. For the arguments p, *q, n with pointers p and q and an
        // integer n, p and q are entered and n is not.
        if (e->right_node() != nullptr) pending.push(e->right_node());
        e = e->left_node();
      } else if (is_reference(e)) {
        const c_type_node* chain = symbol_chain(e);
        if (chain != nullptr && chain->kind == ctype_pointer) ptr_address_valued_entry(reference_symbol(e));
        e = nullptr;
      } else if (op == op_placeholder) {
        negate_placeholder(e);
        e = nullptr;
      } else if (op == op_cast || op == op_deref || op == op_paren) {
        e = e->right_node();
      } else if (op == op_member || op == op_subscript) {
        e = e->left_node();
      } else {
        e = nullptr;
      }
    }
  }
}

expression_node* cexpr_copy_to_initializer_pool(const expression_node* expr) {
  if (expr == nullptr) return nullptr;
  return copy_tree(expr);
}

int32_t cexpr_next_temporary_number() {
  // Must come before the increment: a later first initialisation would set the counter back to 0
  // and hand out the same numbers again. The first number is 1.
  ensure_initialised();
  return ++state.last_temporary;
}

void cexpractions_module_init() {
  state.initialised = true;
  state.last_temporary = 0;
  // The defaults go in before the rows, so codes without a row answer op_unused and 0. The rows
  // are stored without a range check, so a new row's code must lie between cop_first and cop_last.
  state.ir_operator.fill(op_unused);
  state.pseudo_intrinsic.fill(0);
  for (const operator_row& row : operator_rows) {
    state.ir_operator[static_cast<std::size_t>(row.code - cop_first)] = row.ir_operator;
    state.pseudo_intrinsic[static_cast<std::size_t>(row.code - cop_first)] = row.pseudo_intrinsic;
  }
}

bool cexpractions_initialised() { return state.initialised; }

// Drops the initialised mark as well, so the next lookup fills the tables again and temporary
// numbers restart at 1.
void cexpractions_module_reset() { state = cexpractions_state{}; }

}  // namespace lor
