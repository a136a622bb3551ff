/*
 * Turns a reduction assignment such as s = s + e into s = SUM over the list (s, e), wrapped in a
 * node that carries the loop's block. reduction_to_call_form recognises the shape of the right
 * side and picks the intrinsic; split takes the operand equal to the target out of the operator
 * chain and rebuilds the remainder in place. Calls of the minimum and maximum family keep their
 * call and only have the target moved to the front of the arguments. The working values sit in one
 * static record that is reset at the start of each conversion, so conversions must not overlap.
 */
#include "scalar/reduction_form.hpp"

#include "foundation/report_to_user.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

constexpr int32_t intrinsic_sum = 638;
constexpr int32_t intrinsic_product = 520;
constexpr int32_t intrinsic_all = 22;
constexpr int32_t intrinsic_any = 35;
constexpr int32_t msg_concurrentized = 260001;
// Deeper trees are not searched: the statement then stays as it was.
constexpr int32_t split_depth_limit = 2000;

// The pointers refer to nodes of the statement's tree and own nothing. They stay set after a
// conversion, until the next reset.
struct reduction_form_state {
  bool initialised = false;
  expression_node* assignment = nullptr;
  const expression_node* target = nullptr;
  expression_node* right_side = nullptr;
  int32_t chain_operator = 0;
  int32_t intrinsic = 0;
  bool wrapped = false;
  bool failed = false;
  expression_node* occurrence = nullptr;
  expression_node* rest = nullptr;
};

reduction_form_state& st() {
  static reduction_form_state s;
  if (!s.initialised) s.initialised = true;
  return s;
}

// On success t is the matched operand and r what is left, null when nothing is. On failure both
// are null and the tree is unchanged, because nodes are altered only after a deeper call has
// succeeded. The left side is tried first and one occurrence is taken: s + s gives t = s and r =
// s.
bool split(const expression_node* x, expression_node* n, int32_t chain, expression_node*& t, expression_node*& r,
           int32_t depth) {
  t = r = nullptr;
  if (n == nullptr || depth > split_depth_limit) return false;
  const int32_t op = n->type_of_operation;
  if (op == chain) {
    expression_node* sub_t = nullptr;
    expression_node* sub_r = nullptr;
    if (split(x, n->left_node(), chain, sub_t, sub_r, depth + 1)) {
      t = sub_t;
      // For (a + s) + b the inner call returns a as its rest, and this node is reused as a + b. If
      // the left operand was the target itself, the node is freed and its right operand is the
      // rest. In a list the matched cell is dropped and the next cell takes its place.
      if (sub_r != nullptr && chain != op_list) {
        n->set_left_node(sub_r);
        r = n;
      } else {
        r = n->right_node();
        expr_free_node(n);
      }
      return true;
    }
    if (!split(x, n->right_node(), chain, sub_t, sub_r, depth + 1)) return false;
    t = sub_t;
    // For e + s the operator has lost its second operand, so e alone remains. A list cell must
    // stay even then: in (a, s) the cell of a becomes the last one, with a null successor.
    if (sub_r == nullptr && chain != op_list) {
      r = n->left_node();
      expr_free_node(n);
    } else {
      n->set_right_node(sub_r);
      r = n;
    }
    return true;
  }
  if (op == op_paren || op == op_unary_plus) {
    expression_node* sub_t = nullptr;
    expression_node* sub_r = nullptr;
    // A wrapper around more than the target survives: (s + e) yields s and the rest (e).
    if (!split(x, n->right_node(), chain, sub_t, sub_r, depth + 1)) return false;
    if (sub_r == nullptr) {
      // The wrapper counts as the occurrence.
      t = n;
    } else {
      t = sub_t;
      n->set_right_node(sub_r);
      r = n;
    }
    return true;
  }
  if (chain == op_add && op == op_subtract) {
    expression_node* sub_t = nullptr;
    expression_node* sub_r = nullptr;
    // Only the left side is searched, since in e - s the target carries a minus sign and the
    // statement is no sum over s. For (s - a) - b the inner node turns into -a and the outer one
    // into -a - b.
    if (!split(x, n->left_node(), chain, sub_t, sub_r, depth + 1)) return false;
    t = sub_t;
    if (sub_r != nullptr) {
      n->set_left_node(sub_r);
    } else {
      // x - e inside a sum: the rest is -e.
      n->type_of_operation = op_negate;
      n->left.clear();
    }
    r = n;
    return true;
  }
  // expr_match answers 0 for equal trees, so any other result means this leaf is not the target.
  if (expr_match(n, x, false, false, true, false, false, false) != 0) return false;
  t = n;
  return true;
}

bool min_max_family(int32_t code) {
  // This range counts directly; other codes are first mapped to their generic code, so specific
  // variants need no entries of their own.
  if (code >= 381 && code <= 392) return true;
  switch (intrinsic_generic_code(code)) {
    case 28: case intrinsic_max: case intrinsic_max0: case 466:
    case 30: case intrinsic_min: case intrinsic_min0: case 476:
      return true;
    default: return false;
  }
}

bool absolute_extreme(int32_t code) { return code == 381 || code == 384 || code == 387 || code == 390; }

// The block sits on the left and the operand on the right. Type and shape are copied so that the
// node can replace its operand under the assignment.
expression_node* block_node(expression_node* operand, block_record* block) {
  expression_node* n = expr_make_op(nullptr, op_c_reduction, operand);
  n->set_left_block(block);
  n->type = operand->type;
  n->shape = operand->shape;
  return n;
}

// The closer of an IF annotated with its governed assignment (its second flow successor).
statement_record* governed_closer(const statement_record* if_stmt) {
  // An IF whose second successor is some other statement gives null, and the caller then deletes
  // no governed statements.
  statement_record* c = if_stmt->flow_succ_count > 1 ? if_stmt->flow_succs[1] : nullptr;
  if (c == nullptr || (c->type_of_statement != stmt_kind_end_if && c->type_of_statement != stmt_kind_end_logical_if))
    return nullptr;
  return c;
}

// The IF become its governed assignment: the statements it still governs and its closer go, the
// assignment (the call) does all they did.
void remove_governed(statement_record* stmt, statement_record* closer) {
  // The direct edge between the IF and its closer is cut on both sides first. The first successor
  // left is then the start of the governed statements.
  flow_purge_pred(stmt, closer);
  flow_purge_succ(closer, stmt);
  for (statement_record* s = stmt->flow_succ_count > 0 ? stmt->flow_succs[0] : nullptr; s != nullptr;) {
    // The successor is read before the statement is deleted. The closer is the last to go, so it
    // has to be reachable along the lexical chain.
    statement_record* next = s == closer ? nullptr : s->lexical_succ;
    expr_dispose(s->stmt_expression);
    delete_statement(s);
    s = next;
  }
}

expression_node* cell(expression_node* element, expression_node* next) {
  expression_node* c = expr_make_op(element, op_list, next);
  c->type = 0;
  return c;
}

}  // namespace

// Works on the holder in place. After success some of its nodes may be freed or changed, so the
// caller must go on with occurrence and rest, not with holder.
bool reduction_split_target(const expression_node* target, expression_node* holder, int32_t chain_operator,
                            expression_node*& occurrence, expression_node*& rest) {
  return split(target, holder, chain_operator, occurrence, rest, 0);
}

void reduction_form_reset() { st() = reduction_form_state{}; }

void reduction_to_call_form(statement_record* stmt, block_record* block) {
  reduction_form_reset();
  reduction_form_state& g = st();
  if (stmt == nullptr || stmt->stmt_expression == nullptr) return;
  expression_node* e = stmt->stmt_expression;
  if (e->type_of_operation == op_conditional_assignment) {
    g.wrapped = true;
    e = e->right_node();
  }
  if (e == nullptr || e->type_of_operation != op_assign) return;
  g.assignment = e;
  g.target = e->left_node();
  g.right_side = e->right_node();
  if (g.target == nullptr || g.right_side == nullptr) return;
  switch (g.right_side->type_of_operation) {
    case op_add: case op_subtract: case op_multiply: case op_and: case op_or: {
      const int32_t op = g.right_side->type_of_operation;
      // A difference is searched as a sum: s - e splits into s and -e and becomes a SUM of the
      // two.
      g.chain_operator = op == op_subtract ? op_add : op;
      g.intrinsic = op == op_multiply ? intrinsic_product
                    : op == op_and    ? intrinsic_all
                    : op == op_or     ? intrinsic_any
                                      : intrinsic_sum;
      // Saved before the split, which frees the root node when the target is a direct operand of
      // an addition, as in s + e.
      const int32_t type = g.right_side->type, shape = g.right_side->shape;
      if (!split(g.target, g.right_side, g.chain_operator, g.occurrence, g.rest, 0)) {
        g.failed = true;
        return;
      }
      // The rest is a plain expression here, so it needs a list cell of its own.
      expression_node* list = cell(g.occurrence, g.rest != nullptr ? cell(g.rest, nullptr) : nullptr);
      expression_node* call = expr_make_call(g.intrinsic, list, false);
      call->type = type;
      call->shape = shape;
      g.assignment->set_right_node(block_node(call, block));
      break;
    }
    case op_intrinsic_call: {
      expression_node* call = g.right_side;
      g.intrinsic = call->left_value();
      if (!min_max_family(g.intrinsic)) return;
      g.chain_operator = op_list;
      // Looked up while the statement is still the IF with both of its successors.
      statement_record* closer = g.wrapped ? governed_closer(stmt) : nullptr;
      if (split(g.target, call->right_node(), op_list, g.occurrence, g.rest, 0)) {
        if (g.wrapped) {
          expression_node* wrapper = stmt->stmt_expression;
          expression_node* condition = wrapper->left_node();
          // The condition goes as a whole tree, but the wrapper only as a single node: its right
          // operand is the assignment, which lives on as the statement's expression.
          expr_dispose(condition);
          expr_free_node(wrapper);
          stmt->type_of_statement = stmt_kind_assignment;
          stmt->stmt_expression = g.assignment;
          stmt->stmt_flags &= ~stmt_flag_conditional_assignment;
          if (closer != nullptr) remove_governed(stmt, closer);
        }
        // The rest is already a list here and serves directly as the tail: MAX(a, s, b) leaves (a,
        // b) and becomes MAX(s, a, b).
        call->set_right_node(cell(g.occurrence, g.rest));
        g.assignment->set_right_node(block_node(call, block));
      }
      break;
    }
    case op_reduction: {
      expression_node* call = g.right_side->right_node();
      if (call == nullptr || call->type_of_operation != op_intrinsic_call || !absolute_extreme(call->left_value()))
        return;
      g.intrinsic = call->left_value();
      g.chain_operator = op_list;
      if (split(g.target, call->right_node(), op_list, g.occurrence, g.rest, 0)) {
        call->set_right_node(cell(g.occurrence, g.rest));
        // The block node goes around the whole op_reduction node, not just the call inside it, and
        // a conditional wrapper stays in place.
        g.assignment->set_right_node(block_node(g.right_side, block));
      }
      break;
    }
    default:
      return;
  }
  msg_report_stmt(msg_concurrentized, stmt);
}

}  // namespace lor
