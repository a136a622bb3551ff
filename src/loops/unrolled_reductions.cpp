// Unrolled reductions (see the header).
#include "loops/unrolled_reductions.hpp"

#include <cstdint>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "dependence/cdata.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/expr_calls.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/ir_hooks.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "loops/perfect_nesting.hpp"
#include "loops/temputil.hpp"
#include "loops/unroll_candidate.hpp"
#include "loops/unroll_statements.hpp"

namespace lor {
namespace {

constexpr int32_t code_dot_product = 174;
constexpr int32_t code_sum = 638;
constexpr int32_t code_product = 520;

struct reduction_state {
  statement_record* statement = nullptr;
  int32_t variable = 0;
  int32_t code = 0;
  int32_t combine = 0;  // the combining operator
};
reduction_state red;

bool reduction_form(const expression_node* e) {
  if (e == nullptr || e->type_of_operation != op_assign) return false;
  const expression_node* target = e->left_node();
  const expression_node* x = e->right_node();
  if (target == nullptr || target->type_of_operation != op_ref_def || target->shape != shape_scalar) return false;
  if (x == nullptr || !op_has_right(x->type_of_operation)) return false;
  const expression_node* r = x->right_node();
  if (r == nullptr || r->type_of_operation != op_reduction) return false;
  const expression_node* call = r->right_node();
  if (call == nullptr || call->type_of_operation != op_intrinsic_call) return false;
  const int32_t code = call->left_value();
  if (code != code_dot_product && code != code_sum && code != code_product) return false;
  red.variable = target->right_value();
  red.code = code;
  red.combine = code == code_product ? op_multiply : op_add;
  return true;
}

// The one assignment of the loop's body, whose other statements are END DO REDUCTION, CONTINUE,
// null statements and jump targets; nil for any other body.
statement_record* only_assignment(const block_record* loop) {
  statement_record* found = nullptr;
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr && s != loop->block_last;
       s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_assignment) {
      if (found != nullptr) return nullptr;
      found = s;
    } else if (k != stmt_kind_end_do_reduction && k != stmt_kind_continue && k != stmt_kind_null &&
               k != stmt_kind_target) {
      return nullptr;
    }
  }
  return found;
}

// The sum's kept operand and term in a C loop's floating sum into the scalar v: in a serial loop
// v = v + X or v = v - X; in a concurrent one the reduction the parallel back end will expand,
// v = C_REDUCTION(loop)<SUM(v, X)>. nil when the statement has neither form.
const expression_node* sum_term(const expression_node* e, const block_record* loop, int32_t& v) {
  if (e == nullptr || e->type_of_operation != op_assign) return nullptr;
  const expression_node* target = e->left_node();
  const expression_node* sum = e->right_node();
  if (target == nullptr || target->type_of_operation != op_ref_def || target->shape != shape_scalar || sum == nullptr)
    return nullptr;
  v = target->right_value();
  const expression_node* kept = nullptr;
  const expression_node* term = nullptr;
  if (loop->block_kind == block_kind_wrapped_loop) {
    if (sum->type_of_operation != op_add && sum->type_of_operation != op_subtract) return nullptr;
    kept = sum->left_node();
    term = sum->right_node();
  } else {
    if (sum->type_of_operation != op_c_reduction || sum->left_block() != loop) return nullptr;
    sum = sum->right_node();
    if (sum == nullptr || sum->type_of_operation != op_intrinsic_call || sum->left_value() != code_sum) return nullptr;
    const expression_node* arguments = sum->right_node();
    if (arguments == nullptr || arguments->type_of_operation != op_list) return nullptr;
    const expression_node* rest = arguments->right_node();
    if (rest == nullptr || rest->type_of_operation != op_list || rest->right_node() != nullptr) return nullptr;
    kept = arguments->left_node();
    term = rest->left_node();
  }
  if (kept == nullptr || kept->type_of_operation != op_ref_use || kept->right_value() != v || term == nullptr)
    return nullptr;
  // No conversion rounds between the additions.
  if (sum->type != target->type || kept->type != target->type) return nullptr;
  return term;
}

// A C loop whose body is one floating sum into a scalar (sum_term): the sum that a reduction
// loop's DOT PRODUCT or SUM states, written out. X is free of v and of effects; v is an automatic
// variable whose address is never taken, so no pointer read of X reaches it; the loop allows
// floating sums to be reordered (roundoff 2 and above). Records it for the split as a sum.
bool floating_sum_loop(block_record* loop) {
  if (loop->block_kind != block_kind_wrapped_loop && loop->block_kind != block_kind_doall) return false;
  if ((loop->feature_flags & feature_roundoff_2) == 0) return false;
  statement_record* found = only_assignment(loop);
  if (found == nullptr) return false;
  int32_t v = 0;
  const expression_node* term = sum_term(found->stmt_expression, loop, v);
  // No call in X, nor an update, which C's nested assignments and increments are (their
  // pseudo-intrinsics): a routine may read v, an update may feed the next copy.
  if (term == nullptr || expr_references_symbol(v, term) || expr_holds_call(term, call_meaning::any_form)) return false;
  const c_type_node* t = ctype_of_symbol(v, true);
  if (t == nullptr || (t->kind != ctype_float && t->kind != ctype_double && t->kind != ctype_long_double) ||
      (t->qualifiers & ctype_qualifier_volatile) != 0)
    return false;
  if (cdata_classify_symbol(v) != cdata_class_local || upcall::ptr_symbol_is_address_taken(v)) return false;
  red.statement = found;
  red.variable = v;
  red.code = code_sum;
  red.combine = op_add;
  return true;
}

}  // namespace

void expr_rename_symbol(int32_t old_symbol, int32_t new_symbol, expression_node* tree) {
  if (tree == nullptr) return;
  const int32_t op = tree->type_of_operation;
  if (op_is_reference(op)) {
    if (tree->right_value() == old_symbol) tree->set_right_value(new_symbol);
    return;
  }
  if (op_has_left(op)) expr_rename_symbol(old_symbol, new_symbol, tree->left_node());
  if (op_has_right(op)) expr_rename_symbol(old_symbol, new_symbol, tree->right_node());
}

bool unroll_reduction_mismatch(block_record* loop) {
  if (loop->block_kind != block_kind_reduction) return true;
  statement_record* s = only_assignment(loop);
  if (s == nullptr || !reduction_form(s->stmt_expression)) return true;
  red.statement = s;
  return false;
}

void unroll_split_reduction(block_record* loop, int32_t amount) {
  const int32_t v = red.variable;
  const int32_t line = red.statement != nullptr ? red.statement->line : loop->block_first->line;
  expression_node* combination = nullptr;
  int32_t j = 0;
  for (statement_record* s = loop->block_first->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_assignment && j++ > 0) {
      if (j - 1 >= amount) msg_report_p1(msg_internal_error, cs("Too many unrolled reductions"));
      symbol_record* r = sym_new(v, false);
      r->shape = shape_scalar;
      r->origin = 0;
      const int32_t p = r->number;
      sym_copy_ctype(v, p);
      looplist_add_local_to_loops(p, loop->block_outer, 0);
      if (red.code != code_dot_product && red.code != code_sum && red.code != code_product)
        msg_report_p1(msg_internal_error, cs("unexpected reduction"));
      expression_node* start =
          red.combine == op_multiply ? expr_make_int_constant(1) : expr_make_sum_identity(sym_fetch(v)->type);
      statement_record* init = nullptr;
      stmt_create(init, stmt_kind_assignment, expr_make_op(expr_make_symref(p, op_ref_def), op_assign, start), line, 0,
                  loop->block_first, nullptr, false, nullptr, nullptr);
      combination = combination == nullptr ? expr_make_symref(p, op_ref_use)
                                           : expr_make_op(expr_make_symref(p, op_ref_use), red.combine, combination);
      expr_rename_symbol(v, p, s->stmt_expression);
    }
    if (s == loop->block_last) break;
  }
  if (combination == nullptr) return;
  statement_record* after = nullptr;
  stmt_create(after, stmt_kind_assignment,
              expr_make_op(expr_make_symref(v, op_ref_def), op_assign,
                           expr_make_op(expr_make_symref(v, op_ref_use), red.combine, combination)),
              line, 0, nullptr, loop->block_last, false, nullptr, nullptr);
}

void unroll_apply_candidate(const unroll_candidate& record) {
  red = reduction_state{};
  block_record* loop = record.loop;
  const bool reductions = switch_block.unroll_reductions != 0;
  if (reductions && loop->block_kind == block_kind_reduction && unroll_reduction_mismatch(loop)) return;
  const bool ran_temputil = !temputil_initialised();
  if (ran_temputil) temputil_module_init();
  const bool ran_looplist = !looplist_initialised();
  if (ran_looplist) looplist_init();
  if (!global_utilities_initialised()) global_utilities_module_init();
  const bool ran_nesting = !perfect_nesting_initialised();
  if (ran_nesting) perfect_nesting_module_reset();
  const int32_t a = record.amount;
  const bool interleave = record.method == unroll_method_interleaved;
  const int32_t group = switch_block.interleave_group_size;
  block_record* remainder = nullptr;
  // A C sum is split as a reduction loop's: its plain copies each take a partial result.
  const bool sum = reductions && !interleave && floating_sum_loop(loop);
  unroll_statements(loop, a, remainder, interleave, group, false);
  if (reductions && (loop->block_kind == block_kind_reduction || sum)) unroll_split_reduction(loop, a);
  if (remainder != nullptr) {
    if (a == 2) unroll_guard_one_trip(remainder);
    if (a > 8) {
      block_record* second = nullptr;
      unroll_statements(remainder, 2, second, interleave, group, false);
      if (reductions && (remainder->block_kind == block_kind_reduction || sum)) unroll_split_reduction(remainder, 2);
      if (second != nullptr) unroll_guard_one_trip(second);
    }
  }
  if (ran_nesting) perfect_nesting_clear_initialised();
  if (ran_looplist) looplist_clear_initialised();
  if (ran_temputil) temputil_clear_initialised();
}

}  // namespace lor
