/*
 * Turns a statement's condition into the one a mode asks for, reusing its nodes where it can.
 * cond_translate takes the expression from the statement, hands it to cond_translate_condition and
 * stores back the returned root, which may be another node than the one that went in. Negation
 * first counts logical leaves, then either rewrites operators slot by slot or works on a single
 * .NOT. at the top. Wrappers and .NOT. nodes dropped on the way are freed, so a caller must go on
 * with the returned pointer, not the old one.
 */
#include "restructure/condtranslate.hpp"

#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"
#include "foundation/switch_block.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

// The statement being translated and two scratch nodes, cleared at each call.
struct condtranslate_state {
  statement_record* stmt = nullptr;
  expression_node* scratch_a = nullptr;
  expression_node* scratch_b = nullptr;
};
condtranslate_state state;

bool logical_type(int32_t t) { return type_is_logical(t); }

// The walks below stop at these nodes: what lies under them, such as arguments, is not part of the
// condition's logic.
bool counted_leaf(int32_t op) {
  return op_is_reference(op) || op == op_call || op == op_intrinsic_call ||
         op == op_function_call;
}

// A place that holds a condition: the caller's root variable or an operand word of a node.
class condition_slot {
 public:
  // A slot made this way has neither pointer set; get and set need one of the other two
  // constructors.
  condition_slot() = default;
  explicit condition_slot(expression_node*& root) : root_(&root) {}
  explicit condition_slot(expr_word& word) : word_(&word) {}
  expression_node* get() const { return root_ != nullptr ? *root_ : word_->node(); }
  void set(expression_node* n) const {
    if (root_ != nullptr)
      *root_ = n;
    else
      word_->set_node(n);
  }

 private:
  expression_node** root_ = nullptr;
  expr_word* word_ = nullptr;
};

// The node under a chain of operator-55 wrappers, which are freed.
expression_node* drop_wrappers(expression_node* n) {
  while (n != nullptr && n->type_of_operation == op_paren) {
    expression_node* operand = n->right.node();
    expr_free_node(n);
    n = operand;
  }
  return n;
}

// Gives 0 for a mode that names no relation, which the caller reports as an error.
int32_t relation_of_mode(int32_t mode) {
  switch (mode) {
    case cond_mode_lt_zero:
      return op_lt;
    case cond_mode_gt_zero:
      return op_gt;
    case cond_mode_eq_zero:
      return op_eq;
    case cond_mode_ne_zero:
      return op_ne;
    case cond_mode_le_zero:
      return op_le;
    case cond_mode_ge_zero:
      return op_ge;
    default:
      return 0;
  }
}

}  // namespace

int32_t cond_count_logical_leaves(const expression_node* condition) {
  int32_t count = 0;
  expr_walk_stack<const expression_node*> todo;
  if (condition != nullptr) todo.push(condition);
  while (!todo.empty()) {
    const expression_node* n = todo.pop();
    const int32_t op = n->type_of_operation;
    if (counted_leaf(op)) {
      // Numeric leaves add nothing: I .GT. 0 .AND. J .GT. 0 counts 0 for integer variables, while
      // L1 .AND. L2 with logical ones counts 2.
      if (logical_type(n->type)) ++count;
      continue;
    }
    // A .NOT. is not entered, since negating it just takes it off and leaves its operand alone.
    if (op == op_not) continue;
    if (op_has_right(op) && n->right.node() != nullptr) todo.push(n->right.node());
    if (op_has_left(op) && n->left.node() != nullptr) todo.push(n->left.node());
  }
  return count;
}

expression_node* cond_negate_with_not(expression_node* condition) {
  expression_node* n = drop_wrappers(condition);
  if (n == nullptr) return nullptr;
  if (n->type_of_operation == op_not) {
    expression_node* operand = n->right.node();
    expr_free_node(n);
    return drop_wrappers(operand);
  }
  return expr_make_not(n);
}

expression_node* cond_negate_by_operators(expression_node*& slot) {
  // The conditions still to negate wait on an explicit stack: a long .AND. chain needs no deep
  // recursion. Each is negated in its own slot; the subtrees are independent of one another.
  expr_walk_stack<condition_slot> todo;
  todo.push(condition_slot(slot));
  while (!todo.empty()) {
    const condition_slot x = todo.pop();
    expression_node* top = x.get();
    if (top == nullptr) continue;
    condition_slot at = x;
    expression_node* n = top;
    // The node underneath decides the case, but X still names the outer place, so a new .NOT. goes
    // round the whole subscripted operand.
    while (n != nullptr && n->type_of_operation == op_subscript) {
      at = condition_slot(n->left);
      n = at.get();
    }
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (counted_leaf(op) || op == op_reference_form) {
      x.set(expr_make_not(top));
      continue;
    }
    switch (op) {
      case op_cast:
      case op_paren:
        todo.push(condition_slot(n->right));
        break;
      case op_lt:
        n->type_of_operation = op_ge;
        break;
      case op_le:
        n->type_of_operation = op_gt;
        break;
      case op_eq:
        n->type_of_operation = op_ne;
        break;
      case op_ne:
        n->type_of_operation = op_eq;
        break;
      case op_gt:
        n->type_of_operation = op_le;
        break;
      case op_ge:
        n->type_of_operation = op_lt;
        break;
      case op_not: {
        expression_node* operand = n->right.node();
        // The operand moves into the slot before its .NOT. node is freed, so the slot does not
        // keep a freed node.
        at.set(operand);
        expr_free_node(n);
        break;
      }
      case op_and:
      case op_or:
        // De Morgan: A .LT. B .AND. L becomes A .GE. B .OR. .NOT. L, so both operands must be
        // negated too.
        n->type_of_operation = op == op_and ? op_or : op_and;
        todo.push(condition_slot(n->left));
        todo.push(condition_slot(n->right));
        break;
      case op_xor:
        if (switch_block.negation_switch != 0)
          n->type_of_operation = op_eqv;
        else
          x.set(cond_negate_with_not(top));
        break;
      case op_eqv:
        n->type_of_operation = op_neqv;
        break;
      case op_neqv:
        n->type_of_operation = op_eqv;
        break;
      default:
        x.set(cond_negate_with_not(top));
        break;
    }
  }
  // Read again through the reference, because the root itself may have been replaced.
  return slot;
}

expression_node* cond_translate_condition(expression_node*& condition, int32_t mode) {
  expression_node* c = condition;
  if (mode == cond_mode_keep) return c;
  if (mode == cond_mode_negate) {
    if (cond_count_logical_leaves(c) < 3) return cond_negate_by_operators(condition);
    return cond_negate_with_not(c);
  }
  const int32_t relation = relation_of_mode(mode);
  if (relation == 0) {
    msg_report_p1(msg_internal_error, cs("ERROR IN treatment"));
    return c;
  }
  if (c == nullptr) return c;
  expression_node* result = nullptr;
  if (c->type_of_operation == op_subtract) {
    // The difference node is reused: I - J tested with .LT. against zero becomes I .LT. J, with no
    // zero constant.
    c->type_of_operation = relation;
    result = c;
  } else {
    expression_node* zero = expr_make_int_constant(0);
    // The zero takes the selector's type so that both operands agree; a logical selector gets an
    // integer zero.
    zero->type = logical_type(c->type) ? type_int : c->type;
    zero->shape = expr_shape_scalar;
    state.scratch_a = zero;
    result = expr_make_op(c, relation, zero);
  }
  // A reused subtraction still carries its arithmetic type, so the result is typed anew.
  result->type = type_logical;
  result->shape = expr_shape_scalar;
  state.scratch_b = result;
  return result;
}

void cond_translate(statement_record* s, int32_t mode) {
  state = condtranslate_state{};
  if (s == nullptr) return;
  state.stmt = s;
  expression_node* e = s->stmt_expression;
  s->stmt_expression = cond_translate_condition(e, mode);
  // On negation a weight of 30 becomes 70; 99 and 100 both become 1, the lowest result allowed. A
  // weight below 1 is left as it is.
  const std::intptr_t w = s->aux_word2;
  const int32_t k = s->type_of_statement;
  if (w >= 1 && (k == stmt_kind_logical_if || k == stmt_kind_two_way_if) && mode == cond_mode_negate)
    s->aux_word2 = 100 - w > 1 ? 100 - w : 1;
}

void condtranslate_module_reset() { state = condtranslate_state{}; }

}  // namespace lor
