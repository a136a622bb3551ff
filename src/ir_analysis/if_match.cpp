// Ifmatch: IF matching and the comparison of branch bodies.
#include "ir_analysis/if_match.hpp"

#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/analysis_hooks.hpp"

namespace lor {
namespace {

struct if_match_state {
  bool initialised = false;
  std::intptr_t cell = 0;
};
if_match_state state;

// The next statement after S that is neither deleted nor null, stopping at last; nil when the list
// ends first.
const statement_record* next_significant(const statement_record* s, const statement_record* last) {
  // S must not be nil. Last is tested before the kind, so a last statement that is itself null or
  // deleted still ends the scan and keeps the comparison in step.
  s = s->lexical_succ;
  while (s != nullptr && s != last &&
         (s->type_of_statement == stmt_kind_deleted || s->type_of_statement == stmt_kind_null))
    s = s->lexical_succ;
  return s;
}

const statement_record* first_pred(const statement_record* s) {
  // Accepting nil lets the callers chain lookups without testing each step.
  return s != nullptr && s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr;
}

}  // namespace

statement_record* stmt_after_matching_endif(statement_record* s) {
  // Nested IFs cancel out: from inside a body holding one complete IF, open goes 1, 0, and then -1
  // at the END IF that closes the body. An S that is itself a block IF counts as nested.
  int32_t open = 0;
  for (statement_record* t = s; t != nullptr;) {
    if (t->type_of_statement == stmt_kind_block_if) ++open;
    if (t->type_of_statement == stmt_kind_end_if) --open;
    t = t->lexical_succ;
    if (open < 0) return t;
  }
  return nullptr;
}

bool stmt_ranges_equal(const block_record* x, const block_record* y) {
  const statement_record* a = x->block_first;
  const statement_record* b = y->block_first;
  // Two blocks of one statement each skip the loop and compare equal, since both start on their
  // last statement.
  while (a != nullptr && b != nullptr && a != x->block_last && b != y->block_last) {
    if (a->type_of_statement != b->type_of_statement) return false;
    if (expr_match(a->stmt_expression, b->stmt_expression, false, false, true, true, false, true) != 0) return false;
    a = next_significant(a, x->block_last);
    b = next_significant(b, y->block_last);
  }
  // Equal only when both bodies end at the same step.
  return a == x->block_last && b == y->block_last;
}

statement_record* block_if_with_equal_branches(const block_record* x) {
  const block_record* y = x->block_next;
  if (y == nullptr || (x->block_flags & block_flag_two_version) == 0 || (y->block_flags & block_flag_two_version) == 0)
    return nullptr;
  statement_record* i = const_cast<statement_record*>(first_pred(x->block_first));
  const statement_record* e = first_pred(y->block_first);
  if (i == nullptr || e == nullptr) return nullptr;
  // Both bodies must hang on the same IF: X follows the IF directly, and Y follows an ELSE whose
  // first predecessor is that IF.
  if (e->type_of_statement != stmt_kind_else || i->type_of_statement != stmt_kind_block_if ||
      (i->stmt_flags & stmt_flag_branches_comparable) == 0 || first_pred(e) != i)
    return nullptr;
  return stmt_ranges_equal(x, y) ? i : nullptr;
}

void block_find_equal_if_ranges(block_record* first) {
  for (block_record* x = first; x != nullptr; x = x->block_next) {
    // Blocks nested in x are handled before x is compared with its sibling; the sibling's own
    // nested blocks follow when the loop reaches it.
    block_find_equal_if_ranges(x->block_inner);
    if (statement_record* i = block_if_with_equal_branches(x)) {
      // A nonnull i implies that the sibling exists. Scanning from the ELSE body's first statement
      // makes the first unmatched END IF the one that closes this IF.
      statement_record* next = stmt_after_matching_endif(x->block_next->block_first);
      upcall::dead_code_remove_if_test(i, next, false);
    }
  }
}

void if_match_module_init() {
  state.initialised = true;
  state.cell = 0;
}

bool if_match_initialised() { return state.initialised; }

void if_match_module_reset() { state = if_match_state{}; }

}  // namespace lor
