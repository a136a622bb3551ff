/*
 * Replaces reduction intrinsics in a statement by plain scalar code: an element expression inside
 * the statement, or assignments under an IF. The main path repeats a search and a rewrite on one
 * statement until nothing is found or nothing changes. The search leaves the place of the
 * reduction in the shared state, and the rewriters read it from there, so a rewrite needs a place
 * recorded just before it. Conditional and compare-and-update forms also park their call's
 * arguments in that state until the assignments are emitted. Nodes are moved rather than copied
 * where possible, so a node is detached from its old holder before that holder is freed.
 */
#include "parallel/serial.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

struct serial_state {
  bool initialised = false;
  // Decides ownership: a reduction node that names another loop is passed over.
  block_record* loop = nullptr;
  // The search compares this statement's expression with the tree it is given, to know whether the
  // root can be replaced.
  statement_record* statement = nullptr;
  // The reduction found: its place in the tree, its holder and side, the enclosing call's code.
  expr_word* slot = nullptr;
  expression_node** top_slot = nullptr;  // the statement's expression when the node is the whole tree
  expression_node* parent = nullptr;
  bool is_left = false;
  // Code of the nearest intrinsic call above the reduction, 0 when there is none.
  int32_t enclosing = 0;
  // Cleared before a round and set by the rewriters; the rounds stop when it stays false.
  bool rewrote = false;
  // The arguments of a call (1-based; entry 0 unused), nil for an absent one.
  std::vector<expression_node*> arguments;
};
serial_state st;

// A round rewrites one reduction, so this bounds the work even if a rewrite keeps producing
// something the search finds again.
constexpr int32_t max_rewrites_per_statement = 64;

// These operators name their loop in the left field. op_reduction is left out because it is
// matched by the kind of the loop's block instead.
bool is_loop_reduction_op(int32_t op) {
  return op == op_c_reduction || op == op_new_reduction || op == op_a_reduction || op == op_v_reduction;
}

// Codes whose reduction can be replaced inside a larger expression; the conditional and compare
// forms need the whole statement.
bool element_group(int32_t code) {
  switch (code) {
    case serial_code_all: case serial_code_any: case serial_code_dot: case serial_code_max_value:
    case serial_code_min_value: case serial_code_product: case serial_code_sum:
      return true;
    default:
      return false;
  }
}

bool conditional_code(int32_t code) { return code == serial_code_conditional_a || code == serial_code_conditional_b; }

// The node in the place found: an operand field of its holder or the statement's expression.
expression_node* found_node() { return st.slot != nullptr ? st.slot->node() : *st.top_slot; }
// Does not free the node that was there; the caller has already dealt with it.
void set_found_node(expression_node* n) {
  if (st.slot != nullptr)
    st.slot->set_node(n);
  else
    *st.top_slot = n;
}

[[noreturn]] void not_intrinsic(int32_t op) {
  if (op == op_reduction) ir_internal_error("OP_REDUCTION no intrin");
  if (op == op_v_reduction) ir_internal_error("OP_VECT_RED not intrinsic");
  ir_internal_error("OP_CONC/NEW/ATOMIC_RED not intrinsic");
}

// The walk of serial_find_reduction over the field `slot` of `parent`.
int32_t find_in(expr_word* slot, expression_node** top, expression_node* parent, bool is_left, int32_t enclosing) {
  // Searches depth first and stops at the first match. Exactly one of slot and top is given: top
  // stands for a root with no holder.
  expression_node* e = slot != nullptr ? slot->node() : *top;
  if (e == nullptr) return 0;
  const int32_t op = e->type_of_operation;
  bool is_reduction = false;
  if (op == op_reduction) {
    is_reduction = st.loop != nullptr && st.loop->block_kind == block_kind_reduction;
  } else if (is_loop_reduction_op(op)) {
    is_reduction = e->left_block() == st.loop;
  }
  if (is_reduction) {
    const expression_node* call = e->right_node();
    if (call == nullptr || call->type_of_operation != op_intrinsic_call) not_intrinsic(op);
    // The place is recorded only on a match, so a failed search leaves it as the caller cleared
    // it.
    st.slot = slot;
    st.top_slot = top;
    st.parent = parent;
    st.is_left = is_left;
    st.enclosing = enclosing;
    // The intrinsic's code doubles as the found signal, with 0 meaning nothing was found.
    return call->left_value();
  }
  // Set before the descent so that the operands see this call's code; it is passed by value, so
  // neighbouring subtrees are not affected.
  if (op == op_intrinsic_call) enclosing = e->left_value();
  // Right before left: in an assignment the value is searched before the target.
  if (op_has_right(op)) {
    if (const int32_t code = find_in(e->right_slot(), nullptr, e, false, enclosing); code != 0) return code;
  }
  if (op_has_left(op)) {
    if (const int32_t code = find_in(e->left_slot(), nullptr, e, true, enclosing); code != 0) return code;
  }
  return 0;
}

// The non-mask arguments of the call, taken out of it; the call and its cells are freed.
std::vector<expression_node*> take_values(expression_node* call, expression_node*& mask) {
  expression_node* list = call->right_node();
  // Detached first, so that disposing of the call at the end cannot free the values handed to the
  // caller.
  call->set_right_node(nullptr);
  mask = serial_take_mask(list);
  std::vector<expression_node*> values;
  for (expression_node* cell = list; cell != nullptr;) {
    expression_node* next = cell->right_node();
    // Absent arguments are dropped here, so positions are not kept; serial_take_arguments keeps
    // them.
    if (cell->left_node() != nullptr) values.push_back(cell->left_node());
    cell->set_left_node(nullptr);
    cell->set_right_node(nullptr);
    expr_free_node(cell);
    cell = next;
  }
  expr_dispose(call);
  return values;
}

expression_node* typed_constant_node(int32_t value, int32_t type) {
  expression_node* c = expr_make_int_constant(value);
  c->type = type;
  return c;
}

// The values joined by the operator (the update form of a concurrent reduction carries the
// current value and the contribution; the vector form one element).
expression_node* fold(std::vector<expression_node*>& values, int32_t op) {
  // Joins from the left: a, b, c with add become (a + b) + c. One value comes back unchanged, and
  // no values give nil.
  if (values.empty()) return nullptr;
  expression_node* e = values.front();
  for (std::size_t k = 1; k < values.size(); ++k) {
    const int32_t type = e->type;
    e = expr_make_op(e, op, values[k]);
    // Falls back on the left operand's type when the new node has none.
    if (e->type == type_none) e->type = type;
  }
  return e;
}

// Takes over its three trees. Under a mask the result is a select call that yields the element
// where the mask holds and the neutral value elsewhere; without one the neutral value is freed.
expression_node* select_under(expression_node* element, expression_node* neutral, expression_node* mask) {
  if (mask == nullptr) {
    expr_dispose(neutral);
    return element;
  }
  const int32_t type = element != nullptr ? element->type : 0;
  expression_node* s = expr_make_call_n(serial_code_select, 3, element, neutral, mask);
  s->type = type;
  s->shape = expr_shape_scalar;
  return s;
}

// The three real types share type_float for the constant, so a double element also gets a float
// one.
int32_t real_or(int32_t element_type, int32_t otherwise) {
  return element_type == type_float || element_type == type_double || element_type == type_long_double ? type_float
                                                                                                       : otherwise;
}

// A sum over the single value x with mask m becomes select(x, 0, m); without a mask it is just x.
expression_node* arithmetic_element(expression_node* call, int32_t op, int32_t neutral) {
  expression_node* mask = nullptr;
  std::vector<expression_node*> values = take_values(call, mask);
  expression_node* element = fold(values, op);
  const int32_t type = element != nullptr ? element->type : 14;
  return select_under(element, typed_constant_node(neutral, real_or(type, 14)), mask);
}

expression_node* logical_element(expression_node* call, int32_t op, bool neutral_true) {
  expression_node* mask = nullptr;
  std::vector<expression_node*> values = take_values(call, mask);
  expression_node* element = fold(values, op);
  expression_node* neutral = neutral_true ? logical_make_true() : logical_make_false();
  // Only the false constant is given type 9; the true one keeps the type it was made with.
  if (!neutral_true) neutral->type = 9;
  return select_under(element, neutral, mask);
}

// The MAX (464) or MIN (474) call over the values.
expression_node* extreme_call(int32_t code, std::vector<expression_node*>& values, int32_t type) {
  expression_node* list = nullptr;
  // Built from the back so that the list keeps the order of the values. The test comes before the
  // decrement, which lets the unsigned counter reach entry 0 and stop.
  for (std::size_t k = values.size(); k-- > 0;) {
    list = expr_make_op(values[k], op_list, list);
    list->type = 0;
  }
  expression_node* call = expr_make_call(code, list, false);
  call->type = type;
  call->shape = expr_shape_scalar;
  return call;
}

// The found reduction of the element group becomes its element.
void rewrite_found_element(statement_record* s) {
  expression_node* node = found_node();
  expression_node* call = node->right_node();
  // The call is cut off so that it outlives the reduction node freed below.
  node->set_right_node(nullptr);
  const int32_t code = call->left_value();
  // Read before the node is freed; the call's type serves when the node has none.
  const int32_t type = node->type != type_none ? node->type : call->type;
  expr_free_node(node);
  expression_node* element = nullptr;
  switch (code) {
    case serial_code_sum: element = serial_elem_sum(call, nullptr); break;
    case serial_code_product: element = serial_elem_product(call, nullptr); break;
    case serial_code_dot: element = serial_elem_dot(call, nullptr); break;
    case serial_code_any: element = serial_elem_or(call, nullptr); break;
    case serial_code_all: element = serial_elem_and(call, nullptr); break;
    default: {
      // 469, 479: the values join the enclosing MAX or MIN.
      expression_node* list = call->right_node();
      expression_node* mask = serial_take_mask(list);
      // Written back because the mask may have been in the first cell, which moves the head of the
      // list.
      call->set_right_node(list);
      // A reduction that is itself an argument is spread into the argument list: with x and a
      // reduction over a and b, the list becomes x, a, b.
      if (st.parent != nullptr && st.parent->type_of_operation == op_list && st.is_left) {
        // The old node is already freed. The field is cleared because serial_elem_splice disposes
        // of what the cell holds and would free it again.
        set_found_node(nullptr);
        serial_elem_splice(st.parent, call);
      } else {
        expression_node* unused_mask = nullptr;
        std::vector<expression_node*> values = take_values(call, unused_mask);
        // One value stands for itself; several are joined in a new MAX or MIN call.
        element = values.size() == 1 ? values.front()
                                     : extreme_call(code == serial_code_max_value ? 464 : 474, values, type);
        set_found_node(element);
      }
      // No neutral constant is used for MAX and MIN: the whole statement goes under an IF, so a
      // masked-off iteration leaves the target as it was.
      if (mask != nullptr) {
        statement_record* if_stmt = nullptr;
        serial_make_uses(mask);
        stmt_enclose_in_if(s, s, mask, s->line, if_stmt);
      }
      st.rewrote = true;
      return;
    }
  }
  set_found_node(element);
  st.rewrote = true;
}

// An argument that has moved into a tree must be set to nil in the vector first, or it would be
// freed here while the tree still uses it.
void free_arguments() {
  for (expression_node*& a : st.arguments) expr_dispose(a);
  st.arguments.clear();
}

// Makes an argument that was never passed look the same as one passed as nil.
expression_node* arg(int32_t n) {
  return n >= 1 && n < static_cast<int32_t>(st.arguments.size()) ? st.arguments[static_cast<std::size_t>(n)] : nullptr;
}

// The found reduction must be the assigned value: its call's arguments are taken, the old
// expression goes.
expression_node* take_assignment_call(statement_record* s, bool& has_target) {
  expression_node* e = s->stmt_expression;
  expression_node* node = found_node();
  // The whole statement is about to be replaced, so a reduction inside a larger expression cannot
  // be handled here and is an internal error.
  if (e == nullptr || e->type_of_operation != op_assign || e->right_node() != node)
    ir_internal_error("reduction is not the assigned value");
  has_target = e->left_node() != nullptr;
  // The place may hold the bare call, as serial_rewrite_compare_update leaves it, or a reduction
  // node above the call.
  expression_node* call = node->type_of_operation == op_intrinsic_call ? node : node->right_node();
  // Must come before the dispose below, which frees the old expression with whatever is still
  // attached to it.
  serial_take_arguments(call->right_node());
  call->set_right_node(nullptr);
  expr_dispose(s->stmt_expression);
  return call;
}

// Both sides get the same wrapper, so like is compared with like. The two trees become part of the
// result.
expression_node* comparison(int32_t relation, expression_node* a, expression_node* b, int32_t wrapper) {
  if (wrapper != 0) {
    a = serial_transform_call(a, wrapper);
    b = serial_transform_call(b, wrapper);
  }
  expression_node* c = expr_make_op(a, relation, b);
  c->shape = expr_shape_scalar;
  return c;
}

// Argument 1 is the condition and the rest are target and value pairs: c, x, 1, y, 2 become x = 1
// and y = 2 under IF (c).
void rewrite_conditional(statement_record* s) {
  bool has_target = false;
  take_assignment_call(s, has_target);
  if (arg(1) == nullptr) ir_internal_error("conditional assignment without condition");
  expression_node* condition = arg(1);
  st.arguments[1] = nullptr;
  serial_make_uses(condition);
  serial_emit_assignments(s, condition, 2, 0);
  free_arguments();
  st.rewrote = true;
}

// Argument 1 is the current value, 2 the candidate, and later pairs are saved along with it. Code
// 381 on m, x, k, i gives m = x and k = i under an IF that tests m < x, with both sides of the
// test wrapped in the transform call.
void rewrite_compare_update(int32_t code, statement_record* s) {
  bool has_target = false;
  take_assignment_call(s, has_target);
  bool derived = false;
  if (arg(1) == nullptr && serial_compare_has_derived_current(code) && arg(2) != nullptr) {
    // Some codes may omit the current value; it is then rebuilt from the candidate and the saved
    // positions.
    st.arguments[1] = serial_derive_current(arg(2), arg(3), arg(4), arg(5), arg(6));
    derived = true;
  }
  if (arg(1) == nullptr || arg(2) == nullptr) ir_internal_error("compare-and-update without values");
  // Compares copies, because the originals go on to become the target and value of the first
  // assignment.
  expression_node* condition = comparison(serial_compare_relation(code), expr_copy(arg(1)), expr_copy(arg(2)),
                                          serial_compare_is_transformed(code) ? serial_code_transform : 0);
  serial_make_uses(condition);
  // A derived current value is an expression to read, not a variable to store in, so the first
  // pair is given up and the saved positions alone are assigned. The same holds when the statement
  // had no target.
  if (derived || !has_target) {
    expr_dispose(st.arguments[1]);
    expr_dispose(st.arguments[2]);
  }
  serial_emit_assignments(s, condition, 1, 0);
  free_arguments();
  st.rewrote = true;
}

// Declared ahead because it and walk_operands call each other.
void walk_elements(expr_word* slot, expression_node** top, expression_node* parent, bool is_left,
                   int32_t enclosing, statement_record* s);

void walk_operands(expression_node* e, int32_t enclosing, statement_record* s) {
  const int32_t op = e->type_of_operation;
  if (op_has_left(op)) walk_elements(e->left_slot(), nullptr, e, true, enclosing, s);
  if (op_has_right(op)) walk_elements(e->right_slot(), nullptr, e, false, enclosing, s);
}

void walk_elements(expr_word* slot, expression_node** top, expression_node* parent, bool is_left,
                   int32_t enclosing, statement_record* s) {
  // Unlike find_in, this walk goes on after a match, so one call can rewrite several reductions in
  // a tree.
  expression_node* e = slot != nullptr ? slot->node() : *top;
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_add: case op_subtract: case op_multiply: case op_and: case op_or:
      walk_operands(e, enclosing, s);
      return;
    case op_intrinsic_call: {
      const int32_t code = e->left_value();
      // A reduction call with no reduction node above it is left as it is.
      if (serial_is_reduction_intrinsic(code)) return;
      // MAX and MIN are transparent here: what lies under them still sees the call outside.
      if (!serial_intrinsic_is_max(code) && !serial_intrinsic_is_min(code)) enclosing = code;
      // The next cell is read after the walk of the current one. A splice reuses the current cell
      // and links new ones behind it, so the loop stays on the list and visits them too.
      for (expression_node* cell = e->right_node(); cell != nullptr && cell->type_of_operation == op_list;
           cell = cell->right_node())
        walk_elements(cell->left_slot(), nullptr, cell, true, enclosing, s);
      return;
    }
    case op_c_reduction: case op_new_reduction: case op_a_reduction: case op_v_reduction:
    case op_reduction: {
      const expression_node* call = e->right_node();
      const bool ours = op == op_reduction ? st.loop != nullptr && st.loop->block_kind == block_kind_reduction
                                           : e->left_block() == st.loop;
      if (ours && call != nullptr && call->type_of_operation == op_intrinsic_call &&
          element_group(call->left_value())) {
        // rewrite_found_element takes its place from the state, so the walk records it just as the
        // search does.
        st.slot = slot;
        st.top_slot = top;
        st.parent = parent;
        st.is_left = is_left;
        st.enclosing = enclosing;
        rewrite_found_element(s);
        return;
      }
      // Not ours, or not an element form: the node stays and the search goes on below it. The
      // operator table guards the field, since a left field can hold a block.
      if (op_has_right(op)) walk_elements(e->right_slot(), nullptr, e, false, enclosing, s);
      return;
    }
    default:
      walk_operands(e, enclosing, s);
      return;
  }
}

// The intrinsic code families (serial.hpp): the MAX forms, the MIN forms, and the reductions
// besides the compare-and-updates.
constexpr int32_t max_forms[] = {28, 29, 168, intrinsic_max, intrinsic_max0, 466};
constexpr int32_t min_forms[] = {30, 31, 169, intrinsic_min, intrinsic_min0, 476};
constexpr int32_t reduction_codes[] = {serial_code_all, serial_code_any, 103, 160, serial_code_dot,
                                       serial_code_conditional_a, serial_code_conditional_b, serial_code_max_value,
                                       serial_code_min_value, 511, serial_code_product, 608, serial_code_sum, 656};
template <std::size_t n>
bool listed(const int32_t (&codes)[n], int32_t code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// The compare-and-update codes: the relation of each, and whether the current value is derived.
struct compare_update {
  int32_t code;
  // Read with the current value on the left and the candidate on the right; the update happens
  // when it holds.
  int32_t relation;
  bool derived_current;
};
// Codes 381 to 386 let a larger candidate win, 387 to 392 a smaller one. The strict relations keep
// the current value on a tie: 5 against 5 updates under op_le but not under op_lt.
constexpr compare_update compare_updates[] = {
    {381, op_lt, false}, {382, op_lt, true}, {383, op_le, true}, {384, op_le, false},
    {385, op_lt, true},  {386, op_le, true}, {387, op_ge, false}, {388, op_gt, true},
    {389, op_ge, true},  {390, op_gt, false}, {391, op_gt, true}, {392, op_ge, true}};
const compare_update* compare_update_of(int32_t code) {
  for (const compare_update& c : compare_updates)
    if (c.code == code) return &c;
  return nullptr;
}

}  // namespace

void serial_init() {
  // Drops the argument pointers without freeing their trees.
  st = serial_state{};
  st.initialised = true;
}
bool serial_initialised() { return st.initialised; }
// Clears the mark alone; the rest of the state stays, unlike after serial_module_reset.
void serial_clear_initialised() { st.initialised = false; }
void serial_module_reset() { st = serial_state{}; }

bool serial_intrinsic_is_max(int32_t code) { return listed(max_forms, code); }
bool serial_intrinsic_is_min(int32_t code) { return listed(min_forms, code); }

bool serial_is_reduction_intrinsic(int32_t code) {
  // Both ranges include their ends; the first one covers exactly the codes of the compare_updates
  // table.
  return listed(reduction_codes, code) || (code >= 381 && code <= 392) || (code >= 396 && code <= 401);
}

int32_t serial_compare_relation(int32_t code) {
  const compare_update* c = compare_update_of(code);
  // Callers test the result against 0, so op_none has to be 0.
  return c != nullptr ? c->relation : op_none;
}

// Of the table's codes this leaves out 385, 386, 391 and 392, whose operands are compared as they
// stand.
bool serial_compare_is_transformed(int32_t code) { return code >= 381 && code <= 390 && code != 385 && code != 386; }

bool serial_compare_has_derived_current(int32_t code) {
  const compare_update* c = compare_update_of(code);
  return c != nullptr && c->derived_current;
}

int32_t serial_find_reduction(expression_node* expression, expression_node* parent, bool is_left, int32_t enclosing) {
  // Cleared first, so a failed search leaves no old place behind for a rewriter.
  st.slot = nullptr;
  st.top_slot = nullptr;
  // With a parent, the field of the parent is searched and the expression argument is not looked
  // at.
  if (parent != nullptr) return find_in(is_left ? parent->left_slot() : parent->right_slot(), nullptr, parent, is_left,
                                        enclosing);
  if (expression == nullptr) return 0;
  if (st.statement != nullptr && st.statement->stmt_expression == expression)
    return find_in(nullptr, &st.statement->stmt_expression, nullptr, false, enclosing);
  // A tree that is no statement's expression: its root cannot be replaced, its fields can.
  const int32_t op = expression->type_of_operation;
  // The root is stepped over by hand, so a reduction at the root itself is not reported here.
  if (op == op_intrinsic_call) enclosing = expression->left_value();
  if (op_has_right(op)) {
    if (const int32_t code = find_in(expression->right_slot(), nullptr, expression, false, enclosing); code != 0)
      return code;
  }
  return op_has_left(op) ? find_in(expression->left_slot(), nullptr, expression, true, enclosing) : 0;
}

void serial_rewrite_elements(expression_node** slot, expression_node* parent, bool is_left, int32_t /*parent_op*/,
                             int32_t enclosing, statement_record* statement, int32_t /*unused*/,
                             expression_node* /*statement_expression*/) {
  // Without a parent the slot is the place of the root; with one, the slot is ignored. The loop is
  // not set here, so the one left in the state by an earlier call decides which reductions count.
  if (parent == nullptr) {
    walk_elements(nullptr, slot, nullptr, false, enclosing, statement);
    return;
  }
  walk_elements(is_left ? parent->left_slot() : parent->right_slot(), nullptr, parent, is_left, enclosing, statement);
}

void serial_rewrite_by_code(int32_t code, block_record* loop, statement_record* statement) {
  // Expects the place from a search that returned this code. A code of none of the three groups
  // changes nothing and leaves rewrote as it was.
  st.loop = loop;
  st.statement = statement;
  if (element_group(code)) {
    // The walk starts at the found node.
    if (st.slot != nullptr) {
      walk_elements(st.slot, nullptr, st.parent, st.is_left, st.enclosing, statement);
    } else {
      walk_elements(nullptr, st.top_slot, nullptr, false, st.enclosing, statement);
    }
  } else if (conditional_code(code)) {
    rewrite_conditional(statement);
  } else if (serial_compare_relation(code) != 0) {
    rewrite_compare_update(code, statement);
  }
}

void serial_rewrite_compare_update(statement_record* statement) {
  expression_node* e = statement->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return;
  expression_node* value = e->right_node();
  // Steps down through nested reduction nodes to the call; the range test relies on the numeric
  // order of the reduction operators.
  while (value != nullptr && value->type_of_operation != op_intrinsic_call && op_has_right(value->type_of_operation) &&
         value->type_of_operation >= op_reduction && value->type_of_operation <= op_a_reduction)
    value = value->right_node();
  if (value == nullptr || value->type_of_operation != op_intrinsic_call) return;
  const int32_t code = value->left_value();
  if (serial_compare_relation(code) == 0) return;
  // No search runs on this path, so the place is filled in by hand for take_assignment_call.
  st.statement = statement;
  st.slot = e->right_slot();
  st.top_slot = nullptr;
  st.parent = e;
  st.is_left = false;
  // The value may be a chain of reduction nodes: the call is what counts.
  if (e->right_node() != value) {
    expression_node* chain = e->right_node();
    // The call lives inside the chain, so it is copied before the chain is freed. Afterwards the
    // assignment holds the bare call.
    e->set_right_node(expr_copy(value));
    expr_dispose(chain);
  }
  rewrite_compare_update(code, statement);
  statement->stmt_flags |= stmt_flag_restructured;
}

void serial_rewrite_reduction(block_record* loop, statement_record* statement, int32_t /*flag*/) {
  st.loop = loop;
  st.statement = statement;
  current_unit_globals.current_statement = statement;
  // For s = R, with R a sum over s and x, round one turns R into s + x and round two finds nothing
  // and stops. Just this statement's expression is searched again, not statements added by a
  // rewrite.
  for (int32_t round = 0; round < max_rewrites_per_statement; ++round) {
    st.rewrote = false;
    const int32_t code = serial_find_reduction(statement->stmt_expression, nullptr, false, 0);
    if (code == 0) break;
    serial_rewrite_by_code(code, loop, statement);
    // Something was found that no rewriter handles; searching again would give the same answer.
    if (!st.rewrote) break;
  }
  // Set even when no reduction was found.
  statement->stmt_flags |= stmt_flag_restructured;
}

// Uses up the call. The mask argument is applied outside the call's own mask: x under masks p and
// q gives select(select(x, 0, p), 0, q).
expression_node* serial_elem_sum(expression_node* call, expression_node* mask) {
  expression_node* e = arithmetic_element(call, op_add, 0);
  return mask != nullptr ? select_under(e, typed_constant_node(0, real_or(e->type, 14)), mask) : e;
}

expression_node* serial_elem_product(expression_node* call, expression_node* mask) {
  expression_node* e = arithmetic_element(call, op_multiply, 1);
  return mask != nullptr ? select_under(e, typed_constant_node(1, real_or(e->type, 14)), mask) : e;
}

expression_node* serial_elem_dot(expression_node* call, expression_node* mask) {
  expression_node* e = arithmetic_element(call, op_multiply, 1);
  return mask != nullptr ? select_under(e, typed_constant_node(1, real_or(e->type, 14)), mask) : e;
}

expression_node* serial_elem_or(expression_node* call, expression_node* mask) {
  expression_node* e = logical_element(call, op_or, false);
  if (mask == nullptr) return e;
  expression_node* f = logical_make_false();
  f->type = 9;
  return select_under(e, f, mask);
}

expression_node* serial_elem_and(expression_node* call, expression_node* mask) {
  expression_node* e = logical_element(call, op_and, true);
  return mask != nullptr ? select_under(e, logical_make_true(), mask) : e;
}

// Puts the call's values in place of what the cell holds and returns the last cell filled. A cell
// R followed by y, with values a and b, becomes a, b, y, and the cell of b is returned.
expression_node* serial_elem_splice(expression_node* cell, expression_node* call) {
  expression_node* mask = nullptr;
  std::vector<expression_node*> values = take_values(call, mask);
  // A mask still in the call is dropped, so a caller that needs it takes it out beforehand.
  expr_dispose(mask);
  if (values.empty()) return cell;
  expression_node* old = cell->left_node();
  expr_dispose(old);
  cell->set_left_node(values.front());
  expression_node* last = cell;
  for (std::size_t k = 1; k < values.size(); ++k) {
    // The new cell takes over the rest of the list before it is linked in, so later arguments are
    // not lost.
    expression_node* next = expr_make_op(values[k], op_list, last->right_node());
    next->type = 0;
    last->set_right_node(next);
    last = next;
  }
  return last;
}

// Unlinks the first mask item and returns its value: a, mask m, b becomes a, b and gives m. The
// list is passed by reference because its head changes when the mask comes first.
expression_node* serial_take_mask(expression_node*& arguments) {
  expression_node* previous = nullptr;
  for (expression_node* cell = arguments; cell != nullptr && cell->type_of_operation == op_list;
       previous = cell, cell = cell->right_node()) {
    expression_node* item = cell->left_node();
    if (item == nullptr || item->type_of_operation != op_mask_item) continue;
    expression_node* value = item->right_node();
    // Cut off so that disposing of the item does not free the mask being returned.
    item->set_right_node(nullptr);
    expr_dispose(item);
    if (previous == nullptr)
      arguments = cell->right_node();
    else
      previous->set_right_node(cell->right_node());
    cell->set_left_node(nullptr);
    cell->set_right_node(nullptr);
    expr_free_node(cell);
    return value;
  }
  return nullptr;
}

void serial_take_arguments(expression_node* arguments) {
  free_arguments();
  // Fills entry 0 so that vector positions match argument numbers.
  st.arguments.push_back(nullptr);
  for (expression_node* cell = arguments; cell != nullptr;) {
    expression_node* next = cell->type_of_operation == op_list ? cell->right_node() : nullptr;
    if (cell->type_of_operation == op_list) {
      // Kept even when nil, since later code picks arguments by number.
      st.arguments.push_back(cell->left_node());
      cell->set_left_node(nullptr);
      cell->set_right_node(nullptr);
      expr_free_node(cell);
    } else {
      // A tail that is not a list cell counts as the last argument.
      st.arguments.push_back(cell);
    }
    cell = next;
  }
}

void serial_emit_assignments(statement_record* s, expression_node* condition, int32_t first_pair, int32_t /*unused*/) {
  statement_record* first = nullptr;
  statement_record* last = nullptr;
  const int32_t count = static_cast<int32_t>(st.arguments.size()) - 1;
  // Takes whole pairs: five arguments from position 2 give (2, 3) and (4, 5), while with four the
  // last has no partner and is left for free_arguments.
  for (int32_t k = first_pair; k + 1 <= count; k += 2) {
    expression_node* target = st.arguments[static_cast<std::size_t>(k)];
    if (target == nullptr) continue;
    expression_node* value = st.arguments[static_cast<std::size_t>(k + 1)];
    st.arguments[static_cast<std::size_t>(k)] = nullptr;
    st.arguments[static_cast<std::size_t>(k + 1)] = nullptr;
    serial_make_target(target);
    serial_make_uses(value);
    expression_node* assignment = expr_make_op(target, op_assign, value);
    assignment->type = target->type;
    assignment->shape = target->shape;
    // The first assignment reuses the statement itself, so pointers to it stay valid; the others
    // follow it in argument order.
    if (first == nullptr) {
      s->stmt_expression = assignment;
      s->type_of_statement = stmt_kind_assignment;
      first = last = s;
    } else {
      statement_record* made = nullptr;
      stmt_create(made, stmt_kind_assignment, assignment, s->line, 0, nullptr, last, false, nullptr, nullptr);
      last = made;
    }
    last->stmt_flags |= stmt_flag_restructured;
  }
  if (first == nullptr) {
    // Nothing to assign: the statement stays as a null statement.
    expr_dispose(condition);
    s->type_of_statement = stmt_kind_null;
    s->stmt_expression = nullptr;
    return;
  }
  statement_record* if_stmt = nullptr;
  // One IF covers the whole run, so the condition is evaluated once, before the first assignment
  // can change a variable it reads.
  stmt_enclose_in_if(first, last, condition, s->line, if_stmt);
}

void serial_make_target(expression_node* expression) {
  expression_node* e = expression;
  while (e != nullptr && e->type_of_operation == op_subscript) e = e->left_node();
  // The base of a plain or subscripted target becomes the definition. For a(i) that is a, while i
  // is turned into a use at the end.
  if (e != nullptr && op_is_reference(e->type_of_operation)) {
    e->type_of_operation = op_ref_def;
  } else {
    // A target through a member or a dereference: its base variable.
    e = expression;
    while (e != nullptr && !op_is_reference(e->type_of_operation)) {
      const int32_t op = e->type_of_operation;
      if (op == op_subscript || op == op_member || op == op_substring) {
        e = e->left_node();
      } else if (op == op_paren || op == op_cast) {
        e = e->right_node();
      } else {
        // Other operators end the search with no reference marked.
        e = nullptr;
      }
    }
    if (e != nullptr) e->type_of_operation = op_ref_def;
  }
  // The subscripts of the target are read.
  for (expression_node* x = expression; x != nullptr && x->type_of_operation == op_subscript; x = x->left_node())
    serial_make_uses(x->right_node());
}

// Needed because trees are moved out of places where a reference may have been a definition. Uses
// its own stack instead of recursion, so a deep tree does not deepen the call stack.
void serial_make_uses(expression_node* expression) {
  expr_walk_stack<expression_node*> pending;
  if (expression != nullptr) pending.push(expression);
  while (!pending.empty()) {
    expression_node* e = pending.pop();
    const int32_t op = e->type_of_operation;
    if (op == op_ref_def || op == op_ref_read) e->type_of_operation = op_ref_use;
    if (op_has_left(op) && e->left_node() != nullptr) pending.push(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push(e->right_node());
  }
}

expression_node* serial_transform_call(expression_node* expression, int32_t code) {
  // The call takes its argument's type, or 0 for a nil argument.
  const int32_t type = expression != nullptr ? expression->type : 0;
  expression_node* call = expr_make_call_n(code, 1, expression);
  call->type = type;
  call->shape = expr_shape_scalar;
  return call;
}

// Walks from the outermost subscript towards the base and replaces the first match with a copy of
// the new subscript; at most one is changed. With new k and old i, a(i) becomes a(k).
bool serial_substitute_subscript(const expression_node* new_subscript, const expression_node* old_subscript,
                                 expression_node** slot) {
  expression_node* e = *slot;
  while (e != nullptr) {
    if (e->type_of_operation == op_subscript) {
      expression_node* sub = e->right_node();
      if (sub != nullptr && sub->type_of_operation == op_list) {
        for (expression_node* cell = sub; cell != nullptr && cell->type_of_operation == op_list;
             cell = cell->right_node()) {
          if (cell->left_node() != nullptr &&
              expr_match(cell->left_node(), old_subscript, false, false, true, false, false, false) == 0) {
            // The copy is in place before the old tree is freed, so the cell does not point at
            // freed nodes.
            expression_node* old = cell->left_node();
            cell->set_left_node(expr_copy(new_subscript));
            expr_dispose(old);
            return true;
          }
        }
      } else if (sub != nullptr && expr_match(sub, old_subscript, false, false, true, false, false, false) == 0) {
        e->set_right_node(expr_copy(new_subscript));
        expr_dispose(sub);
        return true;
      }
      e = e->left_node();
    } else if (e->type_of_operation == op_member || e->type_of_operation == op_substring) {
      e = e->left_node();
    } else if (e->type_of_operation == op_paren || e->type_of_operation == op_cast ||
               e->type_of_operation == op_deref) {
      // These operators keep their operand on the right, unlike subscripts and members.
      e = e->right_node();
    } else {
      e = nullptr;
    }
  }
  return false;
}

// Finds the current value by reading the candidate at the saved position. Candidate a(i, j) with
// the pairs k, i and l, j gives a(k, l). A pair missing either half is skipped, and the candidate
// itself is not changed.
expression_node* serial_derive_current(const expression_node* candidate, const expression_node* variable1,
                                       const expression_node* value1, const expression_node* variable2,
                                       const expression_node* value2) {
  expression_node* current = expr_copy(candidate);
  if (variable1 != nullptr && value1 != nullptr) serial_substitute_subscript(variable1, value1, &current);
  if (variable2 != nullptr && value2 != nullptr) serial_substitute_subscript(variable2, value2, &current);
  // The saved variables are assignment targets elsewhere, and here they are read.
  serial_make_uses(current);
  return current;
}

}  // namespace lor
