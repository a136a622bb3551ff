/*
 * Decides from the shape of an assignment's expression tree whether it updates a variable as a
 * reduction, and of which class. The classifier strips the guard and the parentheses around the
 * right side, picks a class from the top operator, checks the types, and then searches the
 * operands for the variable's own node. Finding that node comes last and turns a candidate class
 * into an answer; each earlier failure gives reduction_class_none. The switches are the one piece
 * of shared state, so a change to them affects later classifications.
 */
#include "ir_analysis/reduction_classify.hpp"

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/reduction_class_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

// Handed out by reference through reduction_switches, so a caller's write takes effect at the next
// classification and lasts until reduction_classify_reset.
reduction_classify_switches switches_state;

bool integer_type(int32_t t) { return type_is_integer(t); }
bool real_type(int32_t t) { return type_is_real(t); }
bool complex_type(int32_t t) { return type_is_complex(t); }

// The class of an intrinsic by its generic code (its own code when it has none).
int32_t intrinsic_class(int32_t code) {
  // A generic code of 0 means that the intrinsic has none, and its own code is looked up instead.
  const int32_t generic = intrinsic_generic_code(code);
  switch (generic != 0 ? generic : code) {
    case 28: case intrinsic_max: case intrinsic_max0: case 466: return reduction_class_maximum;
    case 30: case intrinsic_min: case intrinsic_min0: case 476: return reduction_class_minimum;
    case 381: return reduction_class_intrinsic_381;
    case 384: return reduction_class_intrinsic_384;
    case 387: return reduction_class_intrinsic_387;
    case 390: return reduction_class_intrinsic_390;
    case 385: return reduction_class_maximum_first;
    case 386: return reduction_class_maximum_last;
    case 391: return reduction_class_minimum_first;
    case 392: return reduction_class_minimum_last;
    default: return reduction_class_none;  // 382, 383, 388, 389, 487, 510, 660 and the rest
  }
}

// The type masks have a bit per type code.
constexpr int32_t type_mask_bits = 32;

bool type_allowed(int32_t cls, int32_t type) {
  // The range checks must come before the shift and the table access: a shift by 32 or more is
  // undefined for a 32-bit mask, and the class indexes the table directly.
  if (cls < 0 || cls >= reduction_class_count || type < type_none || type >= type_mask_bits) return false;
  return (reduction_class_type_mask[cls] & (1u << type)) != 0;
}

}  // namespace

reduction_classify_switches& reduction_switches() { return switches_state; }

const expression_node* reduction_last_wrapper(const expression_node* node) {
  while (node != nullptr && node->type_of_operation == op_paren) {
    const expression_node* next = node->right_node();
    // Stops on the innermost parenthesis and not on what it encloses, so the caller can still take
    // the enclosed expression as its right operand.
    if (next == nullptr || next->type_of_operation != op_paren) break;
    node = next;
  }
  return node;
}

bool reduction_modes_mismatch(const expression_node* target, const expression_node* value) {
  if (target == nullptr || value == nullptr) return false;
  const int32_t a = target->type;
  const int32_t b = value->type;
  // Only a target whose type code is lower than the value's can mismatch; equal or higher codes
  // pass whatever the switches say.
  if (a >= b) return false;
  const reduction_classify_switches& sw = switches_state;
  if (sw.same_class_widening &&
      ((complex_type(a) && complex_type(b)) || (real_type(a) && real_type(b)) || (integer_type(a) && integer_type(b))))
    return false;
  if (sw.integer_from_real && integer_type(a) && real_type(b)) return false;
  return true;
}

bool reduction_operand_search(int32_t op, const expression_node* e, const expression_node* variable) {
  // Iterative down the right spine; the left operands recurse (their depth is the tree's).
  while (e != nullptr) {
    // Identity is tested before the operator, so the bare variable counts as found for every op.
    // Another reference to the same variable is a different node and does not count.
    if (e == variable) return true;
    const int32_t eop = e->type_of_operation;
    if (eop == op) {
      if (reduction_operand_search(op, e->left_node(), variable)) return true;
      e = e->right_node();
    } else if (eop == op_paren || eop == op_unary_plus) {
      e = e->right_node();
    } else if (op == op_add && eop == op_subtract) {
      // In a sum, v - x leads to v and is found, while x - v leads to x and is not, because the
      // subtrahend is never visited.
      e = e->left_node();
    } else {
      return false;
    }
  }
  return false;
}

int32_t reduction_classify(const expression_node* node, const expression_node* variable, bool /*flag*/) {
  if (node == nullptr) return reduction_class_none;
  const expression_node* passed = node;
  if (node->type_of_operation == op_conditional_assignment) node = node->right_node();
  if (node == nullptr || node->type_of_operation != op_assign) return reduction_class_none;
  const expression_node* work = node;
  const expression_node* value = node->right_node();
  // For v = ((v + x)) work becomes the inner parenthesis, so that r below is the sum itself.
  // Without parentheses work stays the assignment and r is its right side.
  if (value != nullptr && value->type_of_operation == op_paren) work = reduction_last_wrapper(value);
  if (node->shape == expr_shape_array) return reduction_class_none;
  const expression_node* r = work->right_node();
  if (r == nullptr) return reduction_class_none;
  const reduction_classify_switches& sw = switches_state;
  int32_t cls = reduction_class_none;
  int32_t class_op = 0;
  const expression_node* searched = nullptr;
  bool mode_check = true;
  switch (r->type_of_operation) {
    case op_add:
    case op_subtract:
      if (sw.sums) {
        cls = reduction_class_sum;
        // A subtraction is searched as a sum too, which lets v = v - x through as class 11.
        class_op = op_add;
        searched = r;
      }
      break;
    case op_multiply:
      if (sw.products) {
        const expression_node* l = r->left_node();
        const expression_node* rr = r->right_node();
        // An integer left factor with a real right factor leaves the class at none; the opposite
        // order goes on to the checks below.
        if (l != nullptr && rr != nullptr && integer_type(l->type) && real_type(rr->type)) break;
        cls = reduction_class_product;
        class_op = op_multiply;
        // The right operand of the node as passed: under an operator-79 wrapper that is the
        // assignment itself, so a product there is never found.
        searched = op_has_right(passed->type_of_operation) ? passed->right_node() : nullptr;
      }
      break;
    case op_intrinsic_call:
      if (sw.intrinsics) {
        cls = intrinsic_class(r->left_value());
        // The arguments form a chain of op_list nodes, so the variable must itself be an argument,
        // possibly in parentheses or under a unary plus; max(v + 1, x) is not found.
        class_op = op_list;
        searched = r->right_node();
        mode_check = false;
      }
      break;
    default:
      break;
  }
  if (mode_check && op_has_left(work->type_of_operation) && work->left_node() != nullptr &&
      reduction_modes_mismatch(work->left_node(), work->right_node()))
    return reduction_class_none;
  // The mask is tested with the type of the operation on the right side, not with that of the
  // target.
  if (!type_allowed(cls, r->type)) cls = reduction_class_none;
  if (cls == reduction_class_none || variable == nullptr) return reduction_class_none;
  return reduction_operand_search(class_op, searched, variable) ? cls : reduction_class_none;
}

bool reduction_reassociation_allowed(const statement_record* stmt, int32_t type_code) {
  // Types other than real and complex pass without a look at the statement; for those two a
  // missing statement or block means no.
  if (!real_type(type_code) && !complex_type(type_code)) return true;
  return stmt != nullptr && stmt->block != nullptr && (stmt->block->feature_flags & feature_roundoff_2) != 0;
}

void reduction_classify_reset() { switches_state = reduction_classify_switches{}; }

}  // namespace lor
