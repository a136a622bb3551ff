/*
 * Gives C expression trees their C types and puts in the conversions that C asks for, as cast
 * nodes or by retyping constants. An explicit stack of frames walks a tree operands first; a
 * node's rule then reads its operands' types, may replace those operands in place, and hands its
 * own type to the parent's frame. Promotions, arithmetic conversions, assignments, call arguments,
 * returns and switch cases share one conversion routine. The standard type nodes it hands out are
 * shared between trees, so they must not be written. A list passes its type to the parenthesis
 * around it through module state.
 */
#include "c_layer/ctypeexpr.hpp"

#include <vector>

#include "c_layer/c_literals.hpp"
#include "c_layer/c_prototypes.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {

namespace {

struct ctypeexpr_state {
  bool initialised = false;
  // Indexed by ctype_conversion. An entry is null until the table is first filled, and a filled
  // entry is replaced by a new node, not repaired, if its fields have changed.
  c_type_node* nodes[ctconv_count] = {};
  // Written by the op_list rule with the type of the list's left operand and read by the op_paren
  // rule, because a list itself yields a null type.
  c_type_node* last_list_item_type = nullptr;
};
ctypeexpr_state st;

// A place that holds an expression: a statement's or a caller's variable, or an operand word.
class slot_ref {
 public:
  // Exactly one of the two pointers is set, by whichever constructor ran. The object holds the
  // address of the place, not the node in it, so the variable or word must outlive it.
  explicit slot_ref(expression_node*& direct) : direct_(&direct) {}
  explicit slot_ref(expr_word& word) : word_(&word) {}
  expression_node* get() const { return direct_ != nullptr ? *direct_ : word_->node(); }
  void set(expression_node* e) const {
    if (direct_ != nullptr)
      *direct_ = e;
    else
      word_->set_node(e);
  }

 private:
  expression_node** direct_ = nullptr;
  expr_word* word_ = nullptr;
};

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

c_type_node* node_of(ctype_conversion which) { return ctype_conversion_node(which); }

// Reads the first node of the chain and no deeper, so in a long over a long the unsigned mark
// counts when it is on the outer long. Null counts as signed.
bool is_unsigned(const c_type_node* t) { return t != nullptr && (t->qualifiers & ctype_qualifier_unsigned) != 0; }
bool explicitly_signed(const c_type_node* t) { return t != nullptr && (t->qualifiers & ctype_qualifier_signed) != 0; }

// The kind of a type, the two-node specifier forms folded: long long (a long over a long), long
// double (a long over a double).
int32_t kind_of(const c_type_node* t) {
  // The -1 lies outside each kind set below, so an unknown type is neither arithmetic nor floating
  // and needs no null test of its own.
  if (t == nullptr) return -1;
  if (t->kind == ctype_long && t->next != nullptr) {
    if (t->next->kind == ctype_long) return ctype_long_long;
    if (t->next->kind == ctype_double) return ctype_long_double;
  }
  return static_cast<int32_t>(t->kind);
}

// The kind classes of the conversions: arithmetic 0..8 and 12, the integers of the size test
// 0..4, floating 5..7.
bool in_set(int32_t kind, std::uint32_t set) { return kind >= 0 && kind < 32 && ((set >> kind) & 1u) != 0; }
bool arithmetic(const c_type_node* t) { return in_set(kind_of(t), 0x11FF); }
bool size_test_integer(const c_type_node* t) { return in_set(kind_of(t), 0x1F); }
bool floating(const c_type_node* t) { return in_set(kind_of(t), 0xE0); }
bool pointer_or_array(const c_type_node* t) {
  return t != nullptr && (t->kind == ctype_pointer || t->kind == ctype_array);
}

// The -1 for null cannot equal a real size, so the size comparisons fail for an unknown type.
int64_t size_of(const c_type_node* t) { return t != nullptr ? ctype_byte_size(t) : -1; }

bool is_reference_op(int32_t op) { return op_is_reference(op); }

// The operand words of a node, where its operator has them and they hold a node.
expression_node* left_operand(const expression_node* e) {
  // The operator is asked first because the same word can hold something other than a node: a cast
  // keeps a C type in its left word, and a reference keeps a symbol number in its right one.
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left.node() : nullptr;
}
expression_node* right_operand(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right.node() : nullptr;
}

// The chain of a symbol, built from its IR data when it has none.
c_type_node* symbol_chain(int32_t symbol) { return ctype_of_symbol(symbol, true); }

// The signed flag of a conversion to a char: explicitly signed 1, unsigned 0, else plain char's.
bool char_signed_flag(const c_type_node* t) {
  // An explicit qualifier wins over the plain_char_unsigned switch, which decides for an unmarked
  // char alone.
  if (explicitly_signed(t)) return true;
  if (is_unsigned(t)) return false;
  return switch_block.plain_char_unsigned == 0;
}

// The standard node of an integer kind for a signed flag.
c_type_node* integer_node(int32_t kind, bool signed_flag) {
  switch (kind) {
    case ctype_char: return node_of(signed_flag ? ctconv_signed_char : ctconv_unsigned_char);
    case ctype_short: return node_of(signed_flag ? ctconv_short : ctconv_unsigned_short);
    case ctype_long: return node_of(signed_flag ? ctconv_long : ctconv_unsigned_long);
    case ctype_long_long: return node_of(signed_flag ? ctconv_long_long : ctconv_unsigned_long_long);
    default: return node_of(signed_flag ? ctconv_int : ctconv_unsigned_int);
  }
}

// S is an integer of the size test with the given size and signedness.
bool same_integer(const c_type_node* s, int32_t size, bool signed_flag) {
  // Compares size and signedness but not the kind. With int and long both 4 bytes, an int source
  // already passes for a signed long target and gets no cast; an unsigned int source does not.
  return size_test_integer(s) && size_of(s) == size && !is_unsigned(s) == signed_flag;
}
bool same_floating(const c_type_node* s, int32_t size) { return floating(s) && size_of(s) == size; }

// --- The typing walk. ---

// The stages of a node being typed.
enum : int32_t {
  typing_enter = 0,      // types the left operand
  typing_right = 1,      // types the right operand, or starts the walk of its list items
  typing_own_rule = 2,   // applies the node's own rule (any stage past the operands)
  typing_next_item = 3,  // types the next list item
  typing_item_done = 4,  // takes the item's type as R and moves to the next cell
};

// One node being typed: the stages run its operands, then its own rule. Results of operands go
// into the frame's L and R (or `item` for the items of a list walk).
struct typing_frame {
  // The place is kept rather than the node, and the node is read from it again at each stage, so a
  // node replaced in its slot is picked up.
  slot_ref slot;
  // An index and not a pointer, since pushing a frame can move the vector's storage.
  int32_t result_frame;  // the frame whose word receives this node's type; -1: the caller's
  int32_t result_word;   // 0 L, 1 R, 2 item
  int32_t stage = typing_enter;
  c_type_node* left = nullptr;
  c_type_node* right = nullptr;
  c_type_node* item = nullptr;
  expression_node* cell = nullptr;  // the list cell whose item is typed next
};

// The pointer is good until the next push onto the frame stack, so use it at once and do not keep
// it.
c_type_node** word_of(typing_frame& f, int32_t which) {
  return which == 0 ? &f.left : (which == 1 ? &f.right : &f.item);
}

// A type that strips every leading array level.
c_type_node* strip_arrays(c_type_node* t) {
  while (t != nullptr && t->kind == ctype_array) t = t->next;
  return t;
}

// The types come in by reference, so a cast made here also changes the type that the result is
// taken from. For a double on the left and an int variable on the right, the right operand gets a
// cast to double, r becomes double, and so does the result.
void arithmetic_rule(expression_node* node, c_type_node*& l, c_type_node*& r, c_type_node*& result) {
  expression_node* lo = left_operand(node);
  expression_node* ro = right_operand(node);
  if (lo == nullptr) {
    // A lone operand is still promoted: negating a short variable casts it to int and gives int.
    if (ro != nullptr) ctype_integral_promotion(*node->right_slot(), r);
    result = r;
  } else if (ro == nullptr) {
    ctype_integral_promotion(*node->left_slot(), l);
    result = l;
  } else {
    // With a pointer, an array or an unknown type on either side nothing is converted here; for
    // addition and subtraction pointer_rule then chooses the result.
    if (l != nullptr && r != nullptr && arithmetic(l) && arithmetic(r)) ctype_usual_arithmetic(node, l, r);
    result = r;
  }
}

// The left type wins unless the right one alone is a pointer or array. So int + pointer and
// pointer + int both give the pointer type, and two arithmetic operands give the left type as the
// conversions left it.
void pointer_rule(c_type_node* l, c_type_node* r, c_type_node*& result) {
  if (l != nullptr)
    result = !pointer_or_array(l) && pointer_or_array(r) ? r : l;
  else
    result = r;
}

void assignment_rule(expression_node* node, c_type_node* l, c_type_node*& r, c_type_node*& result) {
  // Without a type for the target there is nothing to convert to, so the value's type passes
  // through.
  if (l == nullptr) {
    result = r;
    return;
  }
  expression_node* value = right_operand(node);
  if (value != nullptr) {
    // A null r is not dereferenced in the qualifier test: its kind of -1 already differs from an
    // arithmetic kind, and the test stops there.
    if (arithmetic(l) &&
        (kind_of(r) != kind_of(l) ||
         (r->qualifiers & (ctype_qualifier_signed | ctype_qualifier_unsigned)) !=
             (l->qualifiers & (ctype_qualifier_signed | ctype_qualifier_unsigned)))) {
      // A bit field takes values as the type under it, so both the kind and the signedness are
      // read from that node when there is one.
      c_type_node* target = l->kind == ctype_bit_field && l->next != nullptr ? l->next : l;
      const bool flag = kind_of(target) == ctype_char ? char_signed_flag(target) : !is_unsigned(target);
      node->set_right_node(ctype_usual_conversion(value, r, target, flag));
    } else if (l->kind == ctype_pointer) {
      node->set_right_node(ctype_usual_conversion(value, r, l, false));
    }
  }
  // The assignment has the type of its target, not of the value, so a chain such as a = b = c
  // converts from b's type when it reaches a.
  result = l;
}

// The node's own rule; `result` is written only where the node has a rule.
void node_rule(expression_node* node, typing_frame& f, c_type_node*& result) {
  const int32_t op = node->type_of_operation;
  c_type_node*& l = f.left;
  c_type_node*& r = f.right;
  switch (op) {
    case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: case op_ref_other:
      result = symbol_chain(node->right_value());
      return;
    case op_cast:
      // A cast's type is the one stored in its left word. The operand was typed earlier in the
      // walk for its own conversions, and its type plays no part here.
      result = node->left_ctype();
      return;
    case op_unary_plus: case op_negate: case op_add: case op_subtract: case op_multiply: case op_divide: case op_power:
    case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: case op_not: case op_and: case op_or:
    case op_xor: case op_mod: case op_bit_and: case op_bit_or: case op_bit_xor: case op_complement: case op_interval: {
      c_type_node* t = nullptr;
      // The order of these three steps matters: the arithmetic conversions change l and r first,
      // the pointer rule then picks from the changed types, and the int of comparisons and logical
      // operators replaces either choice.
      arithmetic_rule(node, l, r, t);
      if (op == op_add || op == op_subtract) pointer_rule(l, r, t);
      // The range test depends on the numeric order of the operator codes: a new operator numbered
      // between op_lt and op_and that shares this case would get type int.
      if ((op >= op_lt && op <= op_and) || op == op_or) t = node_of(ctconv_int);
      result = t;
      return;
    }
    case op_left_shift: case op_right_shift:
      // Shift operands are promoted separately and not brought to a common type. A short shifted
      // by an unsigned long has type int, from the promoted left operand alone.
      if (left_operand(node) != nullptr) ctype_integral_promotion(*node->left_slot(), l);
      if (right_operand(node) != nullptr) ctype_integral_promotion(*node->right_slot(), r);
      result = l;
      return;
    case op_concat: case op_question: case op_colon: case op_mask_item: case op_reduction:
      result = r;
      return;
    case op_member: {
      // The type comes from the member's own symbol; the type found for the structure on the left
      // is not used. On a bad right operand the result keeps the value it came in with.
      const expression_node* member = right_operand(node);
      if (member == nullptr || !is_reference_op(member->type_of_operation)) {
        internal_error("bad structure subfield");
        return;
      }
      result = symbol_chain(member->right_value());
      return;
    }
    case op_deref:
      if (r == nullptr) return;
      // Applying * to a function gives the function again, as in C. For a pointer or an array the
      // next node is the type pointed to or the element type.
      result = r->kind == ctype_function ? r : r->next;
      return;
    case op_address: {
      // The pointer node cannot be one of the shared ones because its next node differs with the
      // operand. Typing the same tree again makes another.
      c_type_node* p = ctype_new_node(true);
      p->kind = ctype_pointer;
      p->next = r;
      result = p;
      return;
    }
    case op_subscript:
      // Just the index is promoted. The left operand must be the array or pointer, as its next
      // node is the element type.
      if (right_operand(node) != nullptr) ctype_integral_promotion(*node->right_slot(), r);
      result = l != nullptr ? l->next : nullptr;
      return;
    case op_paren: {
      const expression_node* inner = right_operand(node);
      // The walk finishes operands before their parent, so the list inside has just stored its
      // type when this reads it.
      result = inner != nullptr && inner->type_of_operation == op_list ? st.last_list_item_type : r;
      return;
    }
    case op_call:
    case op_function_call: {
      // The left operand's type is the function and its next node the return type. Narrow results
      // count as widened: a function returning unsigned char gives unsigned int, and one returning
      // float gives double when float_to_double is on.
      c_type_node* t = l != nullptr ? l->next : nullptr;
      if (t != nullptr && t->kind == ctype_float && switch_block.float_to_double != 0) {
        t = node_of(ctconv_double);
      } else if (t != nullptr && (t->kind == ctype_char || t->kind == ctype_short)) {
        t = node_of(is_unsigned(t) ? ctconv_unsigned_int : ctconv_int);
      }
      result = t;
      return;
    }
    case op_intrinsic_call:
      ctype_type_intrinsic_call(node, l, r, result);
      return;
    case op_list:
      st.last_list_item_type = l;
      result = nullptr;
      return;
    case op_substituted_pair: case op_do_index: case op_do_initial: case op_do_limit: case op_do_step: case op_do_if:
      result = l;
      return;
    case op_tripcount: case op_loop_index: case op_raw_tripcount:
      result = node_of(ctconv_int);
      return;
    case op_constant:
    case op_infinity:
      // Outside this range there is no standard C type to give, so the error is reported and the
      // result stays as it came in.
      if (node->type < type_logical_default || node->type > type_long_double) {
        internal_error(op == op_constant ? "unexpected type of constant." : "unexpected type of infinity.");
        return;
      }
      result = ctype_standard_for_ir_type(node->type);
      return;
    case op_assign:
      assignment_rule(node, l, r, result);
      return;
    case op_vref:
      // The reference stands for one element, so the array levels come off: an array of arrays of
      // int gives int. With no operand the type is int.
      result = right_operand(node) == nullptr ? node_of(ctconv_int) : strip_arrays(r);
      return;
    case op_subroutine_call: case op_do_local: case op_do_lastlocal: case op_do_reduction: case op_vstart:
    case op_vstride:
      result = nullptr;
      return;
    default:
      return;
  }
}

// The result is read as well as written: an empty slot, or a top node that has no rule, leaves the
// caller's value in place. A caller that needs to tell this apart should pass in null.
void convert_tree(slot_ref top, c_type_node*& top_result) {
  // The stack is a vector rather than recursion, so a deeply nested expression uses heap memory
  // and not the call stack.
  std::vector<typing_frame> frames;
  frames.push_back(typing_frame{top, -1, 0});
  auto push = [&frames](slot_ref slot, int32_t parent, int32_t word) {
    frames.push_back(typing_frame{slot, parent, word});
  };
  while (!frames.empty()) {
    const int32_t index = static_cast<int32_t>(frames.size()) - 1;
    // This reference goes stale at the first push. The branches below therefore set the stage and
    // their other fields before pushing, and then go straight to the next round.
    typing_frame& f = frames.back();
    expression_node* node = f.slot.get();
    if (node == nullptr) {
      frames.pop_back();
      continue;
    }
    const int32_t op = node->type_of_operation;
    switch (f.stage) {
      case typing_enter:
        f.stage = typing_right;
        // Arguments are converted before the operands are walked, using types from
        // ctype_of_expression since the frame has none yet. The walk then passes over the casts
        // put in here as well.
        if (op == op_call || op == op_subroutine_call) ctype_type_call(node);
        if (left_operand(node) != nullptr) push(slot_ref(*node->left_slot()), index, 0);
        continue;
      case typing_right: {
        // Set before the operand is looked at, so that a node with no right operand goes on to its
        // own rule in the next round.
        f.stage = typing_own_rule;
        expression_node* right = right_operand(node);
        if (right == nullptr) continue;
        // The cells of a list are stepped through in this one frame instead of being pushed as
        // nodes, so a long argument list does not add a frame per cell.
        if (op == op_intrinsic_call || op == op_list) {
          if (right->type_of_operation == op_list) {
            f.cell = right;
            f.stage = typing_next_item;
          } else {
            push(slot_ref(*node->right_slot()), index, 1);
          }
          continue;
        }
        // A value wrapped in a list of one item is unwrapped, so that the assignment converts the
        // item itself and does not meet the null type of a list.
        if (op == op_assign && right->type_of_operation == op_list && right_operand(right) == nullptr) {
          expression_node* item = left_operand(right);
          // The word is cleared first so that the freed cell no longer holds the item, which the
          // assignment takes over in the next step.
          right->left.clear();
          expr_free_node(right);
          node->set_right_node(item);
        }
        push(slot_ref(*node->right_slot()), index, 1);
        continue;
      }
      case typing_next_item:
        // The items of a list, one at a time; R is the type of the last.
        if (f.cell == nullptr || f.cell->type_of_operation != op_list) {
          f.stage = typing_own_rule;
          continue;
        }
        // Cleared for each item, because a node without a rule leaves its destination as it was
        // and would otherwise seem to have the type of the item before it.
        f.item = nullptr;
        f.stage = typing_item_done;
        push(slot_ref(*f.cell->left_slot()), index, 2);
        continue;
      case typing_item_done:
        f.right = f.item;
        f.stage = typing_next_item;
        if (f.cell != nullptr) f.cell = right_operand(f.cell);
        continue;
      default: {
        const int32_t target_frame = f.result_frame;
        const int32_t target_word = f.result_word;
        // Starts from what the destination holds now, so that a node for which node_rule writes
        // nothing puts the same value back.
        c_type_node* result = target_frame < 0 ? top_result : *word_of(frames[target_frame], target_word);
        node_rule(node, f, result);
        // After this f is gone, which is why the target's index and word were copied out above.
        // The target frame lies lower in the stack, so its index still holds.
        frames.pop_back();
        if (target_frame < 0)
          top_result = result;
        else
          *word_of(frames[target_frame], target_word) = result;
        continue;
      }
    }
  }
}

}  // namespace

// --- Conversion nodes. ---

void ctype_std_nodes_init() {
  st.initialised = true;
  // Dropped at each call, so a parenthesis does not pick up the type that a list in an earlier
  // unit left behind.
  st.last_list_item_type = nullptr;
  struct row {
    ctype_conversion which;
    std::uint32_t kind;
    std::uint32_t qualifiers;
  };
  static constexpr row rows[] = {
      {ctconv_signed_char, ctype_char, ctype_qualifier_signed},
      {ctconv_unsigned_char, ctype_char, ctype_qualifier_unsigned},
      {ctconv_short, ctype_short, 0},
      {ctconv_unsigned_short, ctype_short, ctype_qualifier_unsigned},
      {ctconv_int, ctype_int, 0},
      {ctconv_unsigned_int, ctype_int, ctype_qualifier_unsigned},
      {ctconv_long, ctype_long, 0},
      {ctconv_unsigned_long, ctype_long, ctype_qualifier_unsigned},
      {ctconv_long_long, ctype_long_long, 0},
      {ctconv_unsigned_long_long, ctype_long_long, ctype_qualifier_unsigned},
      {ctconv_float, ctype_float, 0},
      {ctconv_double, ctype_double, 0},
      {ctconv_long_double, ctype_long_double, 0},
  };
  // The nodes live in the run's pool and nothing writes them, so a node of an earlier unit that
  // still reads as made is kept: a file of many units does not grow by thirteen nodes a unit.
  for (const row& r : rows) {
    const c_type_node* old = st.nodes[r.which];
    if (old != nullptr && old->kind == r.kind && old->qualifiers == r.qualifiers && old->tag_or_count == 0 &&
        old->typedef_symbol == 0 && old->params == nullptr && old->handle_or_psect == 0 && old->node_flags == 0 &&
        old->parameter_type == nullptr && old->parameter_tokens == nullptr && old->next == nullptr)
      continue;
    // A changed node is left as it is and a new one takes its place in the table, so trees that
    // point to the old one are not altered.
    c_type_node* n = ctype_new_node(true);
    n->kind = r.kind;
    n->qualifiers = r.qualifiers;
    st.nodes[r.which] = n;
  }
}

bool ctype_std_nodes_initialised() { return st.initialised; }
// The flag falls but the node table stays, which lets the next ctype_std_nodes_init keep the nodes
// it finds there.
void ctype_std_nodes_clear_initialised() { st.initialised = false; }

c_type_node* ctype_conversion_node(ctype_conversion which) {
  // One missing entry runs the whole initialiser, which also clears the last list item's type.
  if (st.nodes[which] == nullptr) {
    // Made for a caller that runs before the first unit's reset; the flag stays as it was.
    const bool was = st.initialised;
    ctype_std_nodes_init();
    st.initialised = was;
  }
  return st.nodes[which];
}

c_type_node* ctype_last_list_item_type() { return st.last_list_item_type; }

// --- Typing. ---

void ctype_convert_expression(expression_node*& slot, c_type_node*& result) { convert_tree(slot_ref(slot), result); }
void ctype_convert_expression(expr_word& slot, c_type_node*& result) { convert_tree(slot_ref(slot), result); }

// Returns the node that the caller must store where expr was: expr itself, a literal that replaces
// it, or a new cast over it. The source type moves to the new type when a cast is made and stays
// as it was on the other paths. The signed flag matters for integer targets alone.
expression_node* ctype_usual_conversion(expression_node* expr, c_type_node*& source, c_type_node* target,
                                        bool signed_flag) {
  if (target == nullptr || expr == nullptr) return expr;
  const int32_t target_kind = kind_of(target);
  // A bit field stands for the type under it. Without one there is no target, and the expression
  // comes back as it was.
  if (target_kind == ctype_bit_field) {
    if (target->next == nullptr) return expr;
    return ctype_usual_conversion(expr, source, target->next, signed_flag);
  }
  const c_type_node* s = source;
  const switch_block_type& sw = switch_block;
  c_type_node* chosen = nullptr;
  bool convert = true;
  switch (target_kind) {
    // There is no size test for char: even a source that is already a char gets a cast, so callers
    // that want to avoid one must compare the types first.
    case ctype_char: chosen = integer_node(ctype_char, signed_flag); break;
    case ctype_short:
      chosen = integer_node(ctype_short, signed_flag);
      // Signedness counts as well as size: an unsigned short source converted to signed short
      // still gets its cast.
      convert = !same_integer(s, sw.c_short_size, signed_flag);
      break;
    case ctype_int:
    // An enum target is treated as int, so the cast names int and not the enum.
    case ctype_enum:
      chosen = integer_node(ctype_int, signed_flag);
      convert = !same_integer(s, sw.c_int_size, signed_flag);
      break;
    case ctype_long:
      chosen = integer_node(ctype_long, signed_flag);
      convert = !same_integer(s, sw.c_long_size, signed_flag);
      break;
    case ctype_long_long:
      chosen = integer_node(ctype_long_long, signed_flag);
      convert = !same_integer(s, sw.c_long_long_size, signed_flag);
      break;
    case ctype_float:
      chosen = node_of(ctconv_float);
      convert = !same_floating(s, sw.c_float_size);
      break;
    case ctype_double:
      chosen = node_of(ctconv_double);
      convert = !same_floating(s, sw.c_double_size);
      break;
    case ctype_long_double:
      chosen = node_of(ctconv_long_double);
      convert = !same_floating(s, sw.c_long_double_size);
      break;
    case ctype_void:
    case ctype_struct:
    case ctype_union:
    case ctype_function:
      // For these kinds and for pointers and arrays the cast refers to the target chain itself, so
      // that chain must live as long as the tree.
      chosen = target;
      convert = !(s != nullptr && ctype_types_compatible(target, s, false));
      break;
    case ctype_array:
    case ctype_pointer:
      chosen = target;
      convert = !(s != nullptr && ctype_lists_match(target, s, false, false));
      break;
    default: return expr;
  }
  if (!convert) return expr;
  const int32_t op = expr->type_of_operation;
  // A constant node carries its own IR type, so it is retyped in place and needs no cast node.
  if (chosen->kind == ctype_double && op == op_constant) {
    expr->type = type_double;
    return expr;
  }
  if (chosen->kind == ctype_float && sw.float_literals != 0) {
    // A reference to a double constant is swapped for its float literal when one can be made. If
    // not, control falls through and the reference gets an ordinary cast.
    if (op == op_ref_use) {
      const int32_t symbol = expr->right_value();
      if (symbol >= 1 && symbol <= sym_count()) {
        const symbol_record* r = sym_fetch(symbol);
        if (r->symbol_class == sym_class_constant && r->type == type_double) {
          if (expression_node* literal = ctype_float_literal_for(symbol)) {
            // The old reference is disposed of once the replacement exists. From here on the
            // caller's expr pointer is dead and the returned node is the one to use.
            expr_dispose(expr);
            return literal;
          }
        }
      }
    }
    if (op == op_constant) {
      expr->type = type_float;
      return expr;
    }
  }
  const std::uint32_t kind = chosen->kind;
  const bool untyped = kind == ctype_void || kind == ctype_struct || kind == ctype_union || kind == ctype_array ||
                       kind == ctype_function || kind == ctype_pointer;
  // The type goes into the reference's own left word instead of a cast above it; in C a cast is
  // not an lvalue.
  if (op == op_ref_def && sw.ansi_mode != 0) {
    expr->set_left_ctype(chosen);
    return expr;
  }
  expression_node* cast = expr_make_op(nullptr, op_cast, expr);
  // IR type 0 marks a cast whose type the IR codes do not give; the C type stored in the left word
  // is what describes it.
  cast->type = untyped ? 0 : ctype_kind_to_ir_type(static_cast<int32_t>(kind));
  cast->set_left_ctype(chosen);
  source = chosen;
  return cast;
}

namespace {

// One body serves both kinds of slot through slot_ref. Types other than short, char and enum
// return unchanged, bit fields among them.
template <class Slot> void promote(Slot& slot, c_type_node*& type) {
  if (type == nullptr) return;
  bool flag = true;
  switch (type->kind) {
    case ctype_short:
      // The switch decides between two conventions: with it on an unsigned short becomes int, and
      // with it off it becomes unsigned int. A signed short becomes int either way.
      flag = switch_block.value_preserving_arithmetic != 0 || !is_unsigned(type);
      break;
    case ctype_char:
      if (switch_block.value_preserving_arithmetic != 0)
        flag = true;
      else
        flag = char_signed_flag(type);
      break;
    case ctype_enum: flag = true; break;
    default: return;
  }
  slot_ref place(slot);
  // The int node is passed as the target in both cases; it is the flag that makes the conversion
  // choose int or unsigned int.
  place.set(ctype_usual_conversion(place.get(), type, node_of(ctconv_int), flag));
}

}  // namespace

void ctype_integral_promotion(expression_node*& slot, c_type_node*& type) { promote(slot, type); }
void ctype_integral_promotion(expr_word& slot, c_type_node*& type) { promote(slot, type); }

// Applies C's default argument promotions from this cell on: float becomes double, and short, char
// and enum go through the integral promotion. An empty cell or an item of unknown type is passed
// over.
void ctype_promote_arguments(expression_node* first_cell) {
  for (expression_node* cell = first_cell; cell != nullptr && cell->type_of_operation == op_list;
       cell = right_operand(cell)) {
    expression_node* item = left_operand(cell);
    if (item == nullptr) continue;
    c_type_node* type = ctype_of_expression(item, false);
    if (type == nullptr) continue;
    if (type->kind == ctype_float)
      cell->set_left_node(ctype_usual_conversion(item, type, node_of(ctconv_double), true));
    else
      ctype_integral_promotion(*cell->left_slot(), type);
  }
}

// Converts arguments to their parameter types where a prototype is known, and gives the remaining
// ones the default promotions. It changes the items inside the argument cells and leaves the
// callee alone.
void ctype_type_call(expression_node* call) {
  if (call == nullptr) return;
  expression_node* arguments = right_operand(call);
  const c_prototype_record* record = nullptr;
  if (switch_block.ansi_mode != 0) {
    const expression_node* base = expr_base_variable_node(left_operand(call), false);
    if (base != nullptr && is_reference_op(base->type_of_operation)) {
      const int32_t symbol = base->right_value();
      const c_type_node* chain = symbol >= 1 && symbol <= sym_count() ? symbol_chain(symbol) : nullptr;
      // The symbol must itself be a function with a prototype handle. A call through a pointer
      // variable has a pointer chain, finds no record here and gets the default promotions.
      if (chain != nullptr && chain->kind == ctype_function && (chain->node_flags & ctype_flag_handle) != 0)
        record = cproto_of_function_node(chain);
    }
  }
  const char* name = nullptr;
  int32_t name_length = 0;
  c_type_node* parameter = nullptr;
  const prototype_param_node* cursor = nullptr;
  // The first parameter is fetched in this same test, so a prototype that yields no parameter
  // takes the same path as no prototype.
  if (record == nullptr || !cproto_prototype_seen(record, false) ||
      !cproto_next_param(name, name_length, parameter, record, cursor)) {
    ctype_promote_arguments(arguments);
    return;
  }
  expression_node* cell = arguments;
  for (; cell != nullptr && cell->type_of_operation == op_list; cell = right_operand(cell)) {
    if (parameter == nullptr) break;
    expression_node* item = left_operand(cell);
    if (item != nullptr) {
      c_type_node* type = ctype_of_expression(item, false);
      cell->set_left_node(ctype_usual_conversion(item, type, parameter, !is_unsigned(parameter)));
    }
    if (!cproto_next_param(name, name_length, parameter, record, cursor)) {
      // The break skips the loop's own step, so the cell just converted is passed by hand. With
      // one parameter and three arguments, the first is converted to the parameter's type and the
      // second and third get the default promotions.
      cell = right_operand(cell);
      break;
    }
  }
  if (cell != nullptr) ctype_promote_arguments(cell);
}

// Tries the floating types from the widest down, then promotes both operands, then goes down the
// integer ranks. The first rule that matches ends the search, so the order of the tests is the
// ranking. Both types are references, and later steps see what earlier casts made of them.
void ctype_usual_arithmetic(expression_node* node, c_type_node*& left, c_type_node*& right) {
  if (node == nullptr) return;
  auto convert_left = [&](c_type_node* target, bool flag) {
    // An operand that is absent is skipped, though its type may still have taken part in choosing
    // the rule.
    if (left_operand(node) != nullptr)
      node->set_left_node(ctype_usual_conversion(node->left_node(), left, target, flag));
  };
  auto convert_right = [&](c_type_node* target, bool flag) {
    if (right_operand(node) != nullptr)
      node->set_right_node(ctype_usual_conversion(node->right_node(), right, target, flag));
  };
  auto either = [&](auto test) { return test(left) || test(right); };
  auto kind_is = [](int32_t kind) {
    return [kind](const c_type_node* t) { return kind_of(t) == kind; };
  };
  // 1 to 3: the floating types.
  for (const int32_t k : {static_cast<int32_t>(ctype_long_double), static_cast<int32_t>(ctype_double)}) {
    if (either(kind_is(k))) {
      // One of the two types is known to have kind k, so if the left does not, the right does and
      // can serve as the target. A float with a long double casts the float.
      if (kind_of(left) != k) convert_left(right, true);
      if (kind_of(right) != k) convert_right(left, true);
      return;
    }
  }
  if (either(kind_is(ctype_float))) {
    // With this switch on, float arithmetic is done in double: even two float operands are both
    // converted.
    if (switch_block.float_to_double != 0) {
      if (kind_of(left) != ctype_double) convert_left(node_of(ctconv_double), true);
      if (kind_of(right) != ctype_double) convert_right(node_of(ctconv_double), true);
    } else {
      if (kind_of(left) != ctype_float) convert_left(right, true);
      if (kind_of(right) != ctype_float) convert_right(left, true);
    }
    return;
  }
  // 4: the integral promotions, then the integer rules.
  if (left_operand(node) != nullptr) ctype_integral_promotion(*node->left_slot(), left);
  // The promotions must come before the tests below, which look for int and wider kinds and have
  // no case for a char or a short.
  if (right_operand(node) != nullptr) ctype_integral_promotion(*node->right_slot(), right);
  auto is = [](const c_type_node* t, int32_t kind, bool unsigned_type) {
    return kind_of(t) == kind && is_unsigned(t) == unsigned_type;
  };
  auto both_to = [&](ctype_conversion which, bool flag) {
    convert_left(node_of(which), flag);
    convert_right(node_of(which), flag);
  };
  const switch_block_type& sw = switch_block;
  if (is(left, ctype_long_long, true) || is(right, ctype_long_long, true)) {
    if (!is(left, ctype_long_long, true)) convert_left(node_of(ctconv_unsigned_long_long), false);
    if (!is(right, ctype_long_long, true)) convert_right(node_of(ctconv_unsigned_long_long), false);
  } else if (is(left, ctype_long_long, false) && is(right, ctype_long, true)) {
    // A signed long long can hold the values of an unsigned long only if it is wider. With sizes 8
    // and 4 the right operand becomes long long; with 8 and 8 both become unsigned long long.
    if (sw.c_long_long_size <= sw.c_long_size)
      both_to(ctconv_unsigned_long_long, false);
    else
      convert_right(node_of(ctconv_long_long), true);
  } else if (is(right, ctype_long_long, false) && is(left, ctype_long, true)) {
    if (sw.c_long_long_size <= sw.c_long_size)
      both_to(ctconv_unsigned_long_long, false);
    else
      convert_left(node_of(ctconv_long_long), true);
  } else if (is(left, ctype_long_long, false) || is(right, ctype_long_long, false)) {
    if (!is(left, ctype_long_long, false)) convert_left(node_of(ctconv_long_long), true);
    if (!is(right, ctype_long_long, false)) convert_right(node_of(ctconv_long_long), true);
  } else if (is(left, ctype_long, true) || is(right, ctype_long, true)) {
    if (!is(left, ctype_long, true)) convert_left(node_of(ctconv_unsigned_long), false);
    if (!is(right, ctype_long, true)) convert_right(node_of(ctconv_unsigned_long), false);
  } else if (is(left, ctype_long, false) && is(right, ctype_int, true)) {
    // The same width question one rank lower: a long of 8 bytes holds the values of a 4-byte
    // unsigned int and wins, while at 4 and 4 bytes both operands become unsigned long.
    if (sw.c_long_size <= sw.c_int_size)
      both_to(ctconv_unsigned_long, false);
    else
      convert_right(node_of(ctconv_long), true);
  } else if (is(right, ctype_long, false) && is(left, ctype_int, true)) {
    if (sw.c_long_size <= sw.c_int_size)
      both_to(ctconv_unsigned_long, false);
    else
      convert_left(node_of(ctconv_long), true);
  } else if (is(left, ctype_long, false) || is(right, ctype_long, false)) {
    if (!is(left, ctype_long, false)) convert_left(node_of(ctconv_long), true);
    if (!is(right, ctype_long, false)) convert_right(node_of(ctconv_long), true);
  } else if (is(left, ctype_int, true) || is(right, ctype_int, true)) {
    if (!is(left, ctype_int, true)) convert_left(node_of(ctconv_unsigned_int), false);
    if (!is(right, ctype_int, true)) convert_right(node_of(ctconv_unsigned_int), false);
  } else if (kind_of(left) == ctype_bit_field || kind_of(right) == ctype_bit_field) {
    // The promotions leave bit fields alone, so they can still turn up here. Two of them stay as
    // they are; with one, the other operand is converted to the kind under the bit field, with the
    // signed flag set.
    if (kind_of(left) == ctype_bit_field && kind_of(right) == ctype_bit_field) return;
    if (kind_of(left) == ctype_bit_field)
      convert_right(left->next, true);
    else
      convert_left(right->next, true);
  }
}

void ctype_type_intrinsic_call(const expression_node* call, c_type_node*& left, c_type_node*& right,
                               c_type_node*& result) {
  // The left word of an intrinsic call holds the intrinsic's code, not an operand.
  const int32_t code = call->left_value();
  switch (code) {
    case 22: case 35: case 103: case intrinsic_int: case 367: case 373: case 385: case 386: case 391: case 392:
    case intrinsic_alignof:
      result = node_of(ctconv_int);
      return;
    case intrinsic_dble: result = node_of(ctconv_double); return;
    case intrinsic_real: result = node_of(ctconv_float); return;
    // When the arguments form a list, the walk leaves the type of the last one in right.
    case 432: result = right; return;
    case 33: case intrinsic_dotproduct: case intrinsic_max: case intrinsic_max0: case 469: case intrinsic_min:
    case intrinsic_min0: case 479: case intrinsic_mod: case 520: case 638: case 672: case 674: case 675: case 676:
    case 679: case 680: case 681: case 690: case 691: case 704: case 709: case 711:
      result = left;
      return;
    default:
      // Codes are accepted by range, so an intrinsic numbered between these two gets the left type
      // without being listed.
      if (code >= intrinsic_op_postinc && code <= intrinsic_op_notequals) {
        result = left;
        return;
      }
      internal_error("unknown C intrinsic");
      // Unlike the error paths in node_rule, this one clears the result, so the parent sees an
      // unknown type and not an old value.
      result = nullptr;
      return;
  }
}

expression_node* ctype_float_literal_for(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return nullptr;
  // The buffer has two positions beyond the name length, and sym_name is told of one fewer than
  // there are, which keeps a place for the suffix.
  std::vector<char> buffer(static_cast<std::size_t>(sym_name_buffer_length()) + 2, ' ');
  int32_t length = 0;
  sym_name(symbol, buffer.data(), static_cast<int32_t>(buffer.size()) - 1, length);
  if (length <= 0) return nullptr;
  // The constant's text gains the C float suffix: 2.5 becomes 2.5f, which is then looked up among
  // the constants as a name of its own.
  buffer[static_cast<std::size_t>(length)] = 'f';
  expression_node* reference = nullptr;
  c_type_node* chain = nullptr;
  cprimary_symbol(cs(buffer.data(), length + 1), ns_constants, false, reference, chain);
  // Stays null if the lookup gave no reference, and the caller then falls back to a cast.
  return reference;
}

void ctype_cast_to_symbol_type(expression_node*& slot, int32_t symbol) {
  ctype_cast_expression(slot, ctype_of_symbol(symbol, true));
}

// --- Statement routines. ---

void ctype_convert_return(statement_record* stmt) {
  // A return without a value has nothing to convert.
  if (stmt == nullptr || stmt->stmt_expression == nullptr) return;
  int32_t routine = 0;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (kind_is_unit_header(s->type_of_statement)) {
      bool found = false;
      stmt_header_symbol(s, found, routine);
      if (!found) routine = 0;
      // The scan ends at the first unit header even if it names no symbol. The routine is then 0,
      // no function type is found, and the return value stays as it is.
      break;
    }
  }
  const c_type_node* function = routine >= 1 && routine <= sym_count() ? symbol_chain(routine) : nullptr;
  // The chain must be a function with a return type under it.
  if (function == nullptr || function->kind != ctype_function || function->next == nullptr) return;
  c_type_node* result = function->next;
  c_type_node* type = ctype_of_expression(stmt->stmt_expression, false);
  stmt->stmt_expression = ctype_usual_conversion(stmt->stmt_expression, type, result, !is_unsigned(result));
}

void ctype_convert_switch_cases(statement_record* stmt) {
  if (stmt == nullptr || stmt->stmt_expression == nullptr) return;
  c_type_node* type = ctype_of_expression(stmt->stmt_expression, false);
  // The switch expression is promoted first because the case values are converted to its promoted
  // type: for a switch on a char variable they are converted to int.
  ctype_integral_promotion(stmt->stmt_expression, type);
  if (type == nullptr) return;
  for (int32_t i = 0; i < stmt->flow_succ_count; ++i) {
    statement_record* target = stmt->flow_succs[i];
    // A successor that is itself a switch is passed over, since its expression is its own selector
    // and not a case value. One without an expression has no value to convert.
    if (target == nullptr || target->type_of_statement == stmt_kind_switch || target->stmt_expression == nullptr)
      continue;
    c_type_node* case_type = ctype_of_expression(target->stmt_expression, false);
    target->stmt_expression = ctype_usual_conversion(target->stmt_expression, case_type, type, !is_unsigned(type));
  }
}

void mem_zero(void* address, std::size_t count) {
  // The null test matters even for a count of zero, as memset requires a valid pointer whatever
  // the count.
  if (address != nullptr && count > 0) std::memset(address, 0, count);
}

// The node pointers are dropped, not freed. The next request for a conversion node fills the table
// with new ones.
void ctypeexpr_module_reset() { st = ctypeexpr_state{}; }

}  // namespace lor
