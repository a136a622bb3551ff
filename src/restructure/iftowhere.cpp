/*
 * Turns the IF statements of a loop block into WHERE statements in place, when Variant accepts
 * their condition for the loop's index. The index comes from the block's header, and without one
 * nothing is changed. For a block IF the ELSE and END IF are located first, then the statement
 * kinds are rewritten and the flow edges are reduced from a branch to a straight line. Lexical
 * links stay as they are; only kinds and flow edges change.
 */
#include "restructure/iftowhere.hpp"

#include "c_layer/variant.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/stmtutil.hpp"

namespace lor {
namespace {

constexpr int32_t iftowhere_msg_where = 110001;

// The index symbol of the block's header: the operand of its first index clause; 0 without one.
int32_t iftowhere_index(const block_record* block) {
  const statement_record* header = block->block_first;
  if (header == nullptr) return 0;
  for (const expression_node* c = header->stmt_expression; c != nullptr;) {
    if (c->type_of_operation == op_do_index) {
      const expression_node* ref = c->left_node();
      if (ref == nullptr || (ref->type_of_operation != op_ref_use && ref->type_of_operation != op_ref_def))
        ir_internal_error("FULLIFTO - do index not in/out in block converter");
      return ref->right_value();
    }
    // The clauses are chained through their right operands; the first operator outside the clause
    // range ends the search with no index.
    if (c->type_of_operation < op_do_index || c->type_of_operation > op_do_reduction) return 0;
    c = c->right_node();
  }
  return 0;
}

// Keeps only the array's first `keep` entries (the count is the logical length).
void keep_succs(statement_record* s, int32_t keep) {
  if (s->flow_succ_count > keep) s->flow_succ_count = keep;
}

}  // namespace

// Relies on the second flow successor of the block IF being its false branch: an ELSE or the END
// IF itself. On return end_if is set, and else_stmt is null when there is no ELSE; an ELSE IF or
// any other kind stops the run.
void iftowhere_find_parts(const statement_record* block_if, statement_record*& else_stmt, statement_record*& end_if) {
  else_stmt = nullptr;
  end_if = nullptr;
  statement_record* second = block_if->flow_succ_count >= 2 ? block_if->flow_succs[1] : nullptr;
  if (second == nullptr) ir_internal_error("IFTOWHERE-no_endif");
  switch (second->type_of_statement) {
    case stmt_kind_else_if:
      ir_internal_error("IFTOWHERE-elseif");
    case stmt_kind_else: {
      else_stmt = second;
      // The IF being matched counts as open, so nested ones are skipped: for ELSE, IF, END IF, END
      // IF the depth runs 1, 2, 1, 0 and the last END IF is taken.
      int32_t depth = 1;
      for (statement_record* s = second->lexical_succ; s != nullptr; s = s->lexical_succ) {
        if (s->type_of_statement == stmt_kind_block_if) ++depth;
        if (s->type_of_statement == stmt_kind_end_if && --depth == 0) {
          end_if = s;
          return;
        }
      }
      ir_internal_error("IFTOWHERE-no_endif");
    }
    case stmt_kind_end_if:
      end_if = second;
      return;
    default:
      ir_internal_error("IFTOWHERE-unknown_stmt");
  }
}

// A WHERE does not branch, so control runs opener, first part, ELSE if present, second part,
// closer. With closer predecessors [A, B] and an ELSE, A now leads to the ELSE and the closer
// keeps only B.
void iftowhere_straighten(statement_record* opener, statement_record* closer, statement_record* else_stmt) {
  keep_succs(opener, 1);
  if (else_stmt != nullptr && closer->flow_pred_count > 0) {
    statement_record* then_end = closer->flow_preds[0];
    if (then_end != nullptr && then_end != else_stmt) {
      then_end->flow_succs[0] = else_stmt;
      keep_succs(then_end, 1);
      if (else_stmt->flow_pred_count < 1) {
        else_stmt->flow_preds = flow_new_pred_array(1);
      }
      else_stmt->flow_preds[0] = then_end;
      else_stmt->flow_pred_count = 1;
    }
  }
  // Must come after the ELSE is linked, since it overwrites slot 0, from which the end of the
  // first part was read.
  if (closer->flow_pred_count > 1) {
    closer->flow_preds[0] = closer->flow_preds[closer->flow_pred_count - 1];
    closer->flow_pred_count = 1;
  }
}

void iftowhere_convert(block_record* block) {
  if (block == nullptr) return;
  const int32_t index = iftowhere_index(block);
  if (index == 0) return;
  for (statement_record* s = block->block_first; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_logical_if && Variant(s->stmt_expression, block, index, true)) {
      statement_record* end = s->flow_succ_count >= 2 ? s->flow_succs[1] : nullptr;
      s->type_of_statement = stmt_kind_where;
      if (end != nullptr) {
        end->type_of_statement = stmt_kind_end_logical_where;
        iftowhere_straighten(s, end, nullptr);
      }
    } else if (s->type_of_statement == stmt_kind_block_if && Variant(s->stmt_expression, block, index, true)) {
      statement_record* else_stmt = nullptr;
      statement_record* end_if = nullptr;
      // The search recognises statements by their IF kinds, so it has to run before any of them is
      // rewritten.
      iftowhere_find_parts(s, else_stmt, end_if);
      s->type_of_statement = stmt_kind_where_block;
      msg_report_stmt(iftowhere_msg_where, s);
      if (else_stmt != nullptr) {
        else_stmt->type_of_statement = stmt_kind_otherwise;
        iftowhere_straighten(s, end_if, else_stmt);
        msg_report_stmt(iftowhere_msg_where, else_stmt);
      } else {
        iftowhere_straighten(s, end_if, nullptr);
      }
      end_if->type_of_statement = stmt_kind_end_where;
      msg_report_stmt(iftowhere_msg_where, end_if);
    }
    // Tested after the conversion, so the block's last statement is handled too.
    if (s == block->block_last) break;
  }
}

}  // namespace lor
