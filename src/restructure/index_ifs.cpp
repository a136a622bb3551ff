// Indexifs: IF statements settled at the ends of a counted loop (see the header).
#include "restructure/index_ifs.hpp"

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "restructure/substexpr.hpp"
#include "scalar/simplifier.hpp"

namespace lor {
namespace {

bool do_like_header(int32_t kind) {
  return kind == stmt_kind_do || kind == stmt_kind_forall || kind == stmt_kind_forall2 || kind == stmt_kind_doall ||
         kind == stmt_kind_cloop || kind == stmt_kind_doacross || kind == stmt_kind_do_reduction ||
         kind == stmt_kind_do_recurrence;
}
bool integer_type(int32_t t) { return t >= 11 && t <= 16; }
bool if_kind(int32_t kind) {
  return kind == stmt_kind_logical_if || kind == stmt_kind_block_if || kind == stmt_kind_else_if;
}

// The condition of an IF statement: the expression itself, or the left operand of a logical IF's
// condition-and-statement pair.
expression_node* condition_of(statement_record* s) { return s->stmt_expression; }

// The iterations, from k = 0 up to the peel limit, whose bound + k x step makes the condition
// false; stops at the first one that is unknown or true.
int32_t count_false_iterations(const expression_node* condition, int32_t index, const expression_node* bound,
                               int32_t step, int32_t sign, int32_t limit, uint32_t mask) {
  // For DO I = 1, 10 and the condition I > 2, counting from the initial value tests 1 > 2 and 2 >
  // 2, both false, then 3 > 2, which is true and ends the count at 2.
  int32_t counted = 0;
  // The bound is inclusive, so the count can reach limit + 1. The caller takes such a total as too
  // many and drops the IF, instead of settling for a capped count.
  for (int32_t k = 0; k <= limit; ++k) {
    expression_node* copy = expr_copy(condition);
    expression_node* value =
        expr_make_op(expr_copy(bound), sign > 0 ? op_add : op_subtract, expr_make_int_constant(k * step));
    // The parenthesis node gives the condition a parent, so the root of the condition can itself
    // be replaced, by the substitution or by the simplifier.
    expression_node* wrapper = expr_make_op(nullptr, op_paren, copy);
    expression_node* slot = wrapper;
    expr_substitute_symbol(value, slot, index, nullptr);
    expr_dispose(value);
    expression_node* result = wrapper->right_node();
    const bool changed = simplify_expr(result, 0, static_cast<int32_t>(mask));
    // The simplified root goes back under the wrapper, so that disposing of the wrapper also frees
    // what simplification left there.
    wrapper->set_right_node(result);
    int32_t v = 0;
    const bool constant = result != nullptr && result->type_of_operation == op_constant && expr_constant_value(result, v, 0);
    const int32_t type = result != nullptr ? result->type : 0;
    expr_dispose(wrapper);
    // A condition the simplifier did not change, or did not bring down to a constant, has an
    // unknown outcome, and the run of known false iterations ends here.
    if (!changed || !constant) break;
    if (logical_truth_of_value(v, type) != truth_false) break;
    ++counted;
  }
  return counted;
}

}  // namespace

// Walks the statements of the loop's own block, tries each IF condition at both ends of the index
// range and keeps the largest count found for each end. The counts are raised from what the caller
// passed in, so they should start at 0.
bool doloop_mark_index_ifs(block_record* b, int32_t& leading, int32_t& trailing) {
  // The substitution module is released at the end only if it was set up here; a caller that
  // already had it running keeps its state.
  const bool own_setup = !subst_initialised();
  if (own_setup) subst_module_init();
  bool marked = false;
  statement_record* head = b != nullptr ? b->block_first : nullptr;
  int32_t index = 0;
  expression_node* initial = nullptr;
  expression_node* limit = nullptr;
  expression_node* step = nullptr;
  bool ok = head != nullptr && do_like_header(head->type_of_statement);
  if (ok) do_loop_control(head, index, initial, limit, step);
  int32_t step_value = 1;
  // A loop without a step expression keeps the step 1 set above.
  if (ok && step != nullptr)
    ok = step->type_of_operation == op_constant && integer_type(step->type) && expr_constant_value(step, step_value, 0);
  if (ok) ok = initial != nullptr && limit != nullptr && integer_type(initial->type) && integer_type(limit->type);
  if (ok) {
    const int32_t peel_limit = subst_peel_limit();
    const uint32_t mask = b->feature_flags;
    statement_record* s = head->lexical_succ;
    while (s != nullptr) {
      statement_record* next = s->lexical_succ;
      if (s->block != b && s->block != nullptr && s != b->block_last) {
        // An inner block is passed over.
        const block_record* inner = s->block;
        while (inner->block_outer != nullptr && inner->block_outer != b) inner = inner->block_outer;
        // The climb ends at the block directly inside b, and the walk resumes after that block's
        // last statement. IFs of inner loops therefore keep their scratch word.
        next = inner->block_last != nullptr ? inner->block_last->lexical_succ : nullptr;
      } else {
        s->scratch1 = 0;
        if (if_kind(s->type_of_statement) && condition_of(s) != nullptr) {
          const expression_node* q = condition_of(s);
          int32_t lead = count_false_iterations(q, index, initial, step_value, 1, peel_limit, mask);
          int32_t trail = 0;
          // The limit is sure to be an iteration only for a step of 1 or -1 that runs at all: DO I
          // = 1, 10, 4 takes 1, 5 and 9 and never reaches 10.
          if (step_value == 1 || step_value == -1)
            trail = count_false_iterations(q, index, limit, step_value, -1, peel_limit, mask);
          // An IF that would need more peeling than allowed is dropped altogether, not marked for
          // one end.
          if (lead + trail > peel_limit) lead = trail = 0;
          if (lead + trail > 0) {
            s->scratch1 = 1;
            marked = true;
            if (lead > leading) leading = lead;
            if (trail > trailing) trailing = trail;
          }
        }
      }
      if (s == b->block_last) break;
      s = next;
    }
  }
  // Without a mark, the caller's incoming values are cleared too.
  if (!marked) leading = trailing = 0;
  if (own_setup) {
    subst_module_release();
    subst_clear_initialised();
  }
  return marked;
}

}  // namespace lor
