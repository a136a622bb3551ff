/*
 * Brings one statement into the shape an IF merge expects at its join point. The work depends on
 * the number of flow predecessors: a lone predecessor may lead to a rewrite of the IF around the
 * statement, while several are accepted only for certain kinds. The label is moved off last,
 * whichever path was taken.
 */
#include "restructure/joinprep.hpp"

#include "foundation/report_to_user.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "restructure/convertelse.hpp"

namespace lor {
namespace {

struct joinprep_state_type {
  bool initialised = false;
};
joinprep_state_type state;

}  // namespace

void flow_prepare_join(statement_record* s) {
  const int32_t k = s->type_of_statement;
  if (s->flow_pred_count == 1) {
    statement_record* p = s->flow_preds[0];
    if (s->flow_succ_count == 1 && p != nullptr) {
      const statement_record* q = s->flow_succs[0];
      const int32_t pk = p->type_of_statement;
      const int32_t qk = q != nullptr ? q->type_of_statement : 0;
      if ((pk == stmt_kind_logical_if && qk == stmt_kind_end_logical_if) ||
          (pk == stmt_kind_where && qk == stmt_kind_end_logical_where))
        stmt_if_to_block_form(p);
    }
    // This call may change the kind of s, so the test below reads the kind again instead of using
    // k.
    if (k == stmt_kind_else_if) convertelse_entry(s->block, s, false);
    if (s->type_of_statement == stmt_kind_end_logical_if || s->type_of_statement == stmt_kind_end_if) {
      statement_record* n = nullptr;
      // An END IF with a single way in gets a null statement as a further predecessor, linked in
      // both directions.
      stmt_create(n, stmt_kind_null, nullptr, s->line, 0, nullptr, nullptr, true, s, nullptr);
      *flow_pred_slot(s->flow_preds, s->flow_pred_count) = n;
      *flow_succ_slot(n->flow_succs, n->flow_succ_count) = s;
    }
  } else if (s->flow_pred_count >= 2 && k != stmt_kind_end_logical_if && k != stmt_kind_end_if &&
             k != stmt_kind_do && k != stmt_kind_do_header2 && k != stmt_kind_do_while) {
    msg_report_p1(msg_internal_error, cs("predecessors"));
  }
  if (s->label != 0) {
    statement_record* c = nullptr;
    stmt_create(c, stmt_kind_continue, nullptr, s->line, s->label, s, nullptr, false, nullptr, nullptr);
    // The CONTINUE now carries the label; clearing it here keeps it from being defined twice.
    s->label = 0;
    s->stmt_marks |= stmt_mark_label_moved;
  }
}

void joinprep_module_init() { state.initialised = true; }
bool joinprep_initialised() { return state.initialised; }
void joinprep_module_reset() { state = joinprep_state_type{}; }

}  // namespace lor
