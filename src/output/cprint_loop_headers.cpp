/*
 * Turns the clause chain of a DO into one C for header, and rewrites assignments that repeat their
 * target as increments or compound forms. Both decide from the operator codes in the tree, then
 * send punctuation to the output line and operands to the expression printer. The header takes the
 * loop's direction from the block of the current trace statement, so that statement must be set
 * first when there is an upper bound.
 */
#include "output/cprint_loop_headers.hpp"

#include "c_layer/c_for_loops.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/type_codes.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_output.hpp"

namespace lor {

namespace {

// The flags the callers of the C layer's constant evaluation pass.
constexpr int32_t constant_eval_mask = 0x7ffff;

// Operand fields read only where the operand tables mark them, so that a payload is never taken
// for a node.
const expression_node* left_of(const expression_node* e) {
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left_node() : nullptr;
}
const expression_node* right_of(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
}

bool is_constant_one(const expression_node* e) {
  return e != nullptr && e->type_of_operation == op_constant && e->left_value() == 1;
}

// The type test reserves ++ and -- for integer constants; a constant of another type goes on to
// the compound form.
bool is_integer_constant_one(const expression_node* e) {
  return is_constant_one(e) && type_is_integer(e->type);
}

// Two trees are the same when they match with the four reference operators taken alike.
bool same_tree(const expression_node* a, const expression_node* b) {
  return expr_match(a, b, false, false, true, false, false, false) == 0;
}

void text(const char* t) { cprint_append(cs(t)); }

}  // namespace

// Collects the clause operands first and prints afterwards, so the order of the chain does not
// matter. A constant step of 1 or -1 gives ++ or --, 2 gives "i+=2", and a non-constant -n gives
// "i-=n".
void cprint_do_header(const expression_node* clauses) {
  const expression_node* index = nullptr;
  const expression_node* lower = nullptr;
  const expression_node* upper = nullptr;
  const expression_node* step = nullptr;
  bool step_cell = false;
  for (const expression_node* c = clauses; c != nullptr; c = right_of(c)) {
    switch (c->type_of_operation) {
      case op_do_index: index = left_of(c); break;
      case op_do_initial: lower = left_of(c); break;
      case op_do_limit: upper = left_of(c); break;
      case op_do_step:
        step_cell = true;
        step = left_of(c);
        break;
      default: break;  // run-time conditions, local lists: not part of the header
    }
  }
  int32_t step_value = 1;
  bool negative = false;
  if (step_cell && step != nullptr) {
    int32_t value = 0;
    if (expr_constant_value(step, value, constant_eval_mask)) {
      step_value = value;
    } else {
      // 0 marks a step whose value is not known here, which keeps it out of the ++ and --
      // branches. A leading negation is peeled off and remembered, so that its operand can follow
      // "-=".
      step_value = 0;
      if (step->type_of_operation == op_negate) {
        step = right_of(step);
        negative = true;
      }
    }
  }
  if (index == nullptr) {
    text("for ( ; ; ) {");
    return;
  }
  text("for ( ");
  if (lower != nullptr && cprint_lower_bound_needed(index, lower)) {
    cprint_expression(index);
    text(" = ");
    cprint_expression(lower);
  }
  text("; ");
  if (upper != nullptr) {
    // The block tells which way the loop runs; without one the header stops here after an internal
    // error.
    const statement_record* stmt = cprint_trace_statement();
    if (stmt == nullptr || stmt->block == nullptr) {
      msg_report_p1(msg_internal_error, cs("cprint: DO without loop block"));
      return;
    }
    const block_record* block = stmt->block;
    const int32_t relation = c_for_loops_continuation_relation(block);
    cprint_expression(index);
    // Must run before the bound is printed, because on success it replaces upper: n - 1 under
    // op_le comes out as "i<n".
    const bool strict = cprint_strict_bound(block, relation, upper);
    if (relation == op_le)
      text(strict ? "<" : "<=");
    else
      text(strict ? ">" : ">=");
    cprint_expression(upper);
  }
  text("; ");
  cprint_expression(index);
  if (step_value == 1 || step == nullptr) {
    text("++");
  } else if (step_value == -1) {
    text("--");
  } else {
    text(negative ? "-=" : "+=");
    cprint_expression(step);
  }
  text(" ) {");
}

bool cprint_lower_bound_needed(const expression_node* index, const expression_node* lower) {
  if (index == nullptr || lower == nullptr) return true;
  return !(index->type_of_operation == op_ref_def && lower->type_of_operation == op_ref_use &&
           index->right_value() == lower->right_value());
}

// Rests on integer arithmetic: i <= n - 1 holds exactly when i < n, and i >= n + 1 exactly when i
// > n. On false, upper is left unchanged.
bool cprint_strict_bound(const block_record* /*block*/, int32_t relation, const expression_node*& upper) {
  const expression_node* candidate = nullptr;
  if (upper == nullptr) return false;
  if (relation == op_le && upper->type_of_operation == op_subtract) {
    if (is_constant_one(right_of(upper))) candidate = left_of(upper);
  } else if (relation == op_ge && upper->type_of_operation == op_add) {
    const expression_node* left = left_of(upper);
    const expression_node* right = right_of(upper);
    // A constant on the left settles the case: 1 + n offers n, while 2 + n offers nothing and the
    // right side is not tried.
    if (left != nullptr && left->type_of_operation == op_constant) {
      if (is_constant_one(left)) candidate = right;
    } else if (is_constant_one(right)) {
      candidate = left;
    }
  }
  const expression_node* single = nullptr;
  // A longer remainder, such as a + b in a + b - 1, fails here and keeps the non-strict
  // comparison.
  if (candidate == nullptr || !cprint_single_operand(candidate, single)) return false;
  upper = single;
  return true;
}

bool cprint_single_operand(const expression_node* expression, const expression_node*& result) {
  if (expression == nullptr) return false;
  const int32_t op = expression->type_of_operation;
  if (op != op_ref_use && op != op_member && op != op_subscript) return false;
  result = expression;
  return true;
}

// All tests come before the first write, so on false the caller can still print the assignment in
// full. Only the value's left operand is compared with the target: x = x * 2 becomes "x *=  2", x
// = 2 * x does not.
bool cprint_assignment_shorthand(const expression_node* expression) {
  if (expression == nullptr || expression->type_of_operation != op_assign) return false;
  const expression_node* target = left_of(expression);
  const expression_node* value = right_of(expression);
  if (target == nullptr || value == nullptr) return false;
  const int32_t op = value->type_of_operation;
  const expression_node* value_left = left_of(value);
  const expression_node* value_right = right_of(value);
  if ((op == op_add || op == op_subtract) && is_integer_constant_one(value_right) &&
      same_tree(value_left, target)) {
    const int32_t t = target->type_of_operation;
    // Postfix ++ binds tighter than unary operators, so a target such as a dereference needs
    // parentheses.
    const bool plain = (t >= op_ref_use && t <= op_ref_list) || t == op_subscript;
    if (plain) {
      cprint_expression(target);
      text(op == op_add ? "++" : "--");
    } else {
      text(" (");
      cprint_expression(target);
      text(op == op_add ? ")++ " : ")-- ");
    }
    return true;
  }
  const char* compound = nullptr;
  switch (op) {
    case op_add: compound = " +=  "; break;
    case op_subtract: compound = " -=  "; break;
    case op_multiply: compound = " *=  "; break;
    case op_divide: compound = " /=  "; break;
    case op_mod: compound = " %=  "; break;
    case op_left_shift: compound = " <<= "; break;
    case op_right_shift: compound = " >>= "; break;
    default: return false;
  }
  if (value_left == nullptr || !same_tree(value_left, target)) return false;
  cprint_expression(target);
  text(compound);
  // A compound assignment applies to the whole right side, so x = x * (a + b) keeps its meaning
  // without parentheses.
  cprint_expression(value_right);
  return true;
}

}  // namespace lor
