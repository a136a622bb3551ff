/*
 * Finds IFs that jump around contiguous stretches of basic blocks and turns them into block IFs.
 * iftoblockif_phase first normalises the IFs with iftoblockif_prepare and computes dominators,
 * then scans the statements: iftoblockif_first_test finds where both branches lead,
 * iftoblockif_second_test checks that the stretches can be a THEN and an ELSE part with one join,
 * and iftoblockif_record_group adds the result to a tree. The tree goes to iftoblockif_rewrite,
 * and iftoblockif_restore puts back the end statements that were taken out. The shared state holds
 * the tree, the parts still open and the current jump chain, so the first test has to run before
 * the second.
 */
#include "restructure/iftoblockif.hpp"

#include <new>
#include <utility>
#include <vector>

#include "foundation/bitset.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/dataflow.hpp"
#include "messages/message_reporter.hpp"
#include "restructure/blockifrewrite.hpp"
#include "restructure/condtranslate.hpp"

namespace lor {
namespace {

struct iftoblockif_state_type {
  bool initialised = false;
  ifgroup_record* root = nullptr;
  ifgroup_record* last_top = nullptr;
  // The parts around the statement being scanned, innermost last; depth is the number in use.
  ifgroup_record* stack[iftoblockif_max_open_parts] = {};
  int32_t depth = 0;
  statement_record* free_list = nullptr;  // removed end logical IFs, chained through lexical_succ
  // Blocks if_block..chain_last hold the IF and the jumps that only pass its branches on. An entry
  // from there does not count as coming from outside.
  int32_t if_block = 0;
  int32_t chain_last = 0;
};
iftoblockif_state_type state;

// Mode for the opposite branch. The table is its own inverse: 0 pairs with 1, 2 with 7, 3 with 6
// and 4 with 5, so swapping the branches twice restores the mode.
constexpr int32_t mode_complement[8] = {1, 0, 7, 6, 5, 4, 3, 2};

// During the scan scratch3 holds the basic block number; iftoblockif_restore later overwrites it
// with statement ordinals, after which this is no longer valid.
int32_t blk(const statement_record* s) { return s != nullptr ? static_cast<int32_t>(s->scratch3) : -1; }
statement_record* succ(const statement_record* s, int32_t i) {
  return s != nullptr && i < s->flow_succ_count ? s->flow_succs[i] : nullptr;
}
bool logical_type(int32_t t) { return t == 7 || t == 8 || t == 9; }
// The integer type codes, of each size and signedness.
bool is_integer_type(int32_t t) { return t >= 11 && t <= 16; }

bool has_unmapped_operator(const expression_node* root) {
  // An explicit stack: conditions can be arbitrarily long chains.
  std::vector<const expression_node*> todo;
  if (root != nullptr) todo.push_back(root);
  while (!todo.empty()) {
    const expression_node* x = todo.back();
    todo.pop_back();
    if (x->type_of_operation == op_unused) return true;
    if (op_has_left(x->type_of_operation) && x->left_node() != nullptr) todo.push_back(x->left_node());
    if (op_has_right(x->type_of_operation) && x->right_node() != nullptr) todo.push_back(x->right_node());
  }
  return false;
}

const expression_node* left_of(const expression_node* x) {
  return op_has_left(x->type_of_operation) ? x->left_node() : nullptr;
}
const expression_node* right_of(const expression_node* x) {
  return op_has_right(x->type_of_operation) ? x->right_node() : nullptr;
}

// Takes c out of the lexical list only. Flow links stay untouched, so the caller must have
// rerouted them.
void lexical_unlink_raw(statement_record* c) {
  if (c->lexical_pred != nullptr) c->lexical_pred->lexical_succ = c->lexical_succ;
  if (c->lexical_succ != nullptr) c->lexical_succ->lexical_pred = c->lexical_pred;
  if (current_unit_globals.last_statement == c) current_unit_globals.last_statement = c->lexical_pred;
  c->lexical_pred = nullptr;
  c->lexical_succ = nullptr;
}

// Used when the THEN part ends in a jump, RETURN or STOP. Nothing falls out of it, so the ELSE can
// become the END IF and the former ELSE statements simply follow; the old END IF is then bypassed
// and deleted.
void drop_else(statement_record* x) {
  x->type_of_statement = stmt_kind_end_if;
  x->stmt_flags |= stmt_flag_restructured;
  msg_report_stmt(iftoblockif_msg_else_dropped, x);
  statement_record* y = flow_matching_end_if(x, false);
  if (y->flow_pred_count > 1) msg_report_p1(msg_internal_error, cs("too many predecessors"));
  if (y->flow_succ_count > 1) msg_report_p1(msg_internal_error, cs("too many successors"));
  if (y->flow_pred_count == 0) {
    statement_record* n = nullptr;
    stmt_create(n, stmt_kind_null, nullptr, y->line, 0, nullptr, y, false, nullptr, nullptr);
  }
  statement_record* p = y->flow_pred_count == 1 ? y->flow_preds[0] : nullptr;
  statement_record* q = y->flow_succ_count == 1 ? y->flow_succs[0] : nullptr;
  if (p != nullptr || q != nullptr) flow_bypass_range(p, y, y, q);
  delete_statement(y);
}

// Whether some entry statement of block b is a unit entry or is reached from outside lo..hi and
// the IF's chain, or some statement of b has known or unknown side effects.
bool block_entered_from_outside(int32_t b, int32_t lo, int32_t hi) {
  const basic_block_entry& e = dataflow_state.block_table[b];
  statement_record* s = e.first;
  while (s != nullptr) {
    if (s->type_of_statement == stmt_kind_entry_heading) return true;
    for (int32_t i = 0; i < s->flow_pred_count; ++i) {
      const statement_record* p = s->flow_preds[i];
      if (p == nullptr) continue;
      const int32_t pb = blk(p);
      // A predecessor is acceptable inside the stretch itself or in the IF's own jump chain.
      if ((pb < lo || pb > hi) && (pb < state.if_block || pb > state.chain_last)) return true;
    }
    const int32_t k = s->type_of_statement;
    // Labels and CONTINUEs at the head of a block can each be jumped to, so the check runs on to
    // the first other statement.
    if ((k != stmt_kind_continue && k != stmt_kind_target) || s == e.last) break;
    s = s->lexical_succ;
  }
  for (statement_record* x = e.first; x != nullptr; x = x->lexical_succ) {
    if (x->type_of_statement == stmt_kind_switch || x->type_of_statement == stmt_kind_unknown_side_effects) return true;
    if (x == e.last) break;
  }
  return false;
}

bool entered_from_outside(int32_t lo, int32_t hi) {
  for (int32_t b = lo; b <= hi; ++b)
    if (block_entered_from_outside(b, lo, hi)) return true;
  return false;
}

// Looks only at the last statement of each block, the one that passes control on to another block.
bool reaches(int32_t lo, int32_t hi, int32_t j) {
  for (int32_t b = lo; b <= hi; ++b) {
    const statement_record* l = dataflow_state.block_table[b].last;
    for (int32_t i = 0; l != nullptr && i < l->flow_succ_count; ++i)
      if (l->flow_succs[i] != nullptr && blk(l->flow_succs[i]) == j) return true;
  }
  return false;
}

// True when nothing in the stretch leads to a block after hi. Successors in earlier blocks do not
// count against it.
bool closed(int32_t lo, int32_t hi) {
  for (int32_t b = lo; b <= hi; ++b) {
    const basic_block_entry& e = dataflow_state.block_table[b];
    for (statement_record* x = e.first; x != nullptr; x = x->lexical_succ) {
      for (int32_t i = 0; i < x->flow_succ_count; ++i)
        if (x->flow_succs[i] != nullptr && blk(x->flow_succs[i]) > hi) return false;
      if (x == e.last) break;
    }
  }
  return true;
}

// The range check also covers the -1 that blk gives for a missing statement.
bool dominates(int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x > dataflow_state.last_block || y > dataflow_state.last_block) return false;
  return dataflow_dominates(x, y);
}

// The largest y such that every block from x to y is dominated by x.
int32_t region_end(int32_t x) {
  int32_t y = x;
  while (y + 1 <= dataflow_state.last_block && dominates(x, y + 1)) ++y;
  return y;
}

bool is_forwarding(int32_t k) { return k == stmt_kind_goto || k == stmt_kind_continue || k == stmt_kind_target; }

// One predecessor may appear several times, as when two branches of an arithmetic IF share a
// target; that still counts as a single origin.
bool preds_all_same(const statement_record* t) {
  const statement_record* first = nullptr;
  for (int32_t i = 0; i < t->flow_pred_count; ++i) {
    if (t->flow_preds[i] == nullptr) continue;
    if (first == nullptr) first = t->flow_preds[i];
    else if (t->flow_preds[i] != first) return false;
  }
  return true;
}

}  // namespace

// Comparison and logical operators are accepted by operator alone, parentheses by their content,
// the rest by type. For a subscripted reference the type is read from the base under all its
// subscripts.
bool iftoblockif_condition_usable(const expression_node* c) {
  if (c == nullptr || has_unmapped_operator(c)) return false;
  const int32_t op = c->type_of_operation;
  if ((op >= op_ref_use && op <= op_ref_read) || op == op_subscript || op == op_call || op == op_intrinsic_call ||
      op == op_reference_form || op == op_function_call) {
    const expression_node* x = c;
    while (x != nullptr && x->type_of_operation == op_subscript) x = left_of(x);
    return x != nullptr && logical_type(x->type);
  }
  if ((op >= op_lt && op <= op_and) || (op >= op_or && op <= op_neqv)) return true;
  if (op == op_paren) return iftoblockif_condition_usable(right_of(c));
  return logical_type(c->type);
}

bool iftoblockif_integer_selector(const expression_node* c) {
  return c != nullptr && !has_unmapped_operator(c) && is_integer_type(c->type) &&
         c->shape == expr_shape_scalar;
}

// Counts constructs opened and closed from x up to t. An IF with its END IF in between gives 0 and
// passes; an END DO alone gives -1 and fails. It is also false when t does not follow x lexically.
bool iftoblockif_range_balanced(statement_record* x, statement_record* t) {
  // The target itself is not counted: a jump to the END IF or loop end of the construct it is
  // in, or to the DO of a loop it precedes, stays balanced.
  int32_t count = 0;
  for (statement_record* s = x; s != nullptr; s = s->lexical_succ) {
    if (s == t) return count == 0;
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_block_if || k == stmt_kind_do || k == stmt_kind_do_while) ++count;
    if (k == stmt_kind_end_if || k == stmt_kind_enddo || k == stmt_kind_end_do) --count;
  }
  return false;
}

// Removes g only if control would reach the target without it; false means the jump is still there
// and needed.
bool iftoblockif_delete_redundant_goto(statement_record* g) {
  statement_record* t = nullptr;
  if (!flow_if_falls_to_target(g, t) || t == nullptr) return false;
  flow_remove_statement_relink(g, t);
  return true;
}

// Brings the IFs into one shape for the scan. An IF changed by one step is looked at again by the
// next, which is why k is updated along with the statement's kind.
void iftoblockif_prepare() {
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    // scratch4 later tells iftoblockif_restore which IFs were block IFs; a leftover value would
    // convert the wrong ones.
    s->scratch1 = 0;
    s->scratch4 = 0;
    int32_t k = s->type_of_statement;
    if (k == stmt_kind_logical_if && s->flow_succ_count >= 2) {
      statement_record* first = s->flow_succs[0];
      statement_record* end = s->flow_succs[1];
      if (end != nullptr && end->type_of_statement == stmt_kind_end_logical_if) {
        int32_t count = 0;
        for (statement_record* x = first; x != nullptr && x != end; x = x->lexical_succ) ++count;
        // A logical IF controls a single statement, so with two or more before its end it has to
        // be a block IF.
        if (count > 1) {
          s->type_of_statement = k = stmt_kind_block_if;
          end->type_of_statement = stmt_kind_end_if;
          for (statement_record* x = s; x != nullptr; x = x->lexical_succ) {
            x->stmt_flags |= stmt_flag_restructured;
            if (x == end) break;
          }
          if (first != nullptr) first->stmt_flags &= ~std::uint32_t{0x8000};
        }
      }
    }
    if (k == stmt_kind_block_if) {
      statement_record* second = succ(s, 1);
      if (second != nullptr && second->type_of_statement == stmt_kind_else) {
        statement_record* last = second->lexical_pred;
        const int32_t lk = last != nullptr ? last->type_of_statement : 0;
        // A GOTO that merely skips to where control goes anyway is deleted, and the ELSE stays.
        // Only a THEN part that really leaves allows the ELSE to be dropped.
        if ((lk == stmt_kind_goto && !iftoblockif_delete_redundant_goto(last)) || lk == stmt_kind_return ||
            lk == stmt_kind_stop)
          drop_else(second);
      }
      statement_record* two = s->lexical_succ != nullptr ? s->lexical_succ->lexical_succ : nullptr;
      statement_record* first = succ(s, 0);
      // A block IF around nothing but a GOTO is treated as a logical IF, the form
      // iftoblockif_first_test accepts.
      if (two != nullptr && two->type_of_statement == stmt_kind_end_if && first != nullptr &&
          first->type_of_statement == stmt_kind_goto && first == s->lexical_succ) {
        s->type_of_statement = k = stmt_kind_logical_if;
        two->type_of_statement = stmt_kind_end_logical_if;
        s->scratch4 = two->line > 1 ? two->line : 1;
      }
    }
    if (k == stmt_kind_logical_if && s->flow_succ_count >= 2) {
      statement_record* first = s->flow_succs[0];
      statement_record* c = s->flow_succs[1];
      const int32_t fk = first != nullptr ? first->type_of_statement : 0;
      if ((fk == stmt_kind_goto || fk == stmt_kind_return || fk == stmt_kind_stop) && c != nullptr &&
          c->type_of_statement == stmt_kind_end_logical_if && c->flow_succ_count >= 1) {
        // The controlled statement never falls through, so the end statement is reached only by
        // the false branch. Linking s straight to what follows lets the scan see the real
        // fall-through target.
        statement_record* after = c->flow_succs[0];
        s->flow_succs[1] = after;
        for (int32_t i = 0; after != nullptr && i < after->flow_pred_count; ++i)
          if (after->flow_preds[i] == c) after->flow_preds[i] = s;
        c->flow_pred_count = 0;
        c->flow_succ_count = 0;
        lexical_unlink_raw(c);
        // lexical_succ is free after the unlinking and now chains the statement for reuse in
        // iftoblockif_restore.
        c->lexical_succ = state.free_list;
        state.free_list = c;
      }
    }
  }
}

// Gives each logical IF its end statement back, whether or not it was touched by the rewriting,
// and undoes the block-to-logical change where scratch4 marks it.
void iftoblockif_restore() {
  std::intptr_t ordinal = 1;
  for (statement_record* s = current_unit_globals.flow_source; s != nullptr; s = s->lexical_succ) s->scratch3 = ordinal++;
  for (statement_record* s = current_unit_globals.flow_source; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement != stmt_kind_logical_if || s->flow_succ_count < 2) continue;
    statement_record* x = s->flow_succs[1];
    // This IF never lost its end statement.
    if (x != nullptr && x->type_of_statement == stmt_kind_end_logical_if) continue;
    statement_record* c = state.free_list;
    if (c != nullptr) {
      state.free_list = c->lexical_succ;
      c->lexical_succ = nullptr;
      c->type_of_statement = stmt_kind_end_logical_if;
    } else {
      stmt_create(c, stmt_kind_end_logical_if, nullptr, s->line, 0, nullptr, nullptr, true, nullptr, nullptr);
    }
    // A reused statement had its counts set to 0 in iftoblockif_prepare, so both link arrays are
    // made anew before their first slot is written.
    if (c->flow_preds == nullptr || c->flow_pred_count < 1) c->flow_preds = flow_new_pred_array(1);
    if (c->flow_succs == nullptr || c->flow_succ_count < 1) c->flow_succs = flow_new_succ_array(1);
    c->stmt_flags = stmt_flag_restructured | (s->stmt_flags & stmt_flag_expanded);
    c->line = s->line;
    // The end belongs behind the one controlled statement, which directly follows the IF.
    statement_record* anchor = s->lexical_succ != nullptr ? s->lexical_succ : s;
    stmt_insert(c, nullptr, anchor, true);
    c->block = s->block;
    s->flow_succs[1] = c;
    c->flow_preds[0] = s;
    c->flow_pred_count = 1;
    c->flow_succs[0] = x;
    c->flow_succ_count = 1;
    // The edge from s to x now runs through c. Only one entry is changed, matching the one
    // successor slot that was rerouted.
    for (int32_t i = 0; x != nullptr && i < x->flow_pred_count; ++i)
      if (x->flow_preds[i] == s) {
        x->flow_preds[i] = c;
        break;
      }
    // Was a block IF before iftoblockif_prepare; its kind and the line of its END IF come back.
    if (s->scratch4 > 0) {
      s->type_of_statement = stmt_kind_block_if;
      c->type_of_statement = stmt_kind_end_if;
      c->line = static_cast<int32_t>(s->scratch4);
    }
  }
  while (state.free_list != nullptr) {
    statement_record* c = state.free_list;
    // The next link must be read before the insertion, which reuses lexical_succ.
    state.free_list = c->lexical_succ;
    stmt_insert(c, nullptr, current_unit_globals.flow_source, true);
    stmt_free(c);
  }
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s->flow_preds != nullptr) flow_compact_preds(s->flow_preds, s->flow_pred_count);
    if (s->flow_succs != nullptr) flow_compact_succs(s->flow_succs, s->flow_succ_count);
  }
  flow_order_preds();
}

// On success a is the first block of the nearer branch, b that of the farther one, and mode the
// condition for entering a. It also sets state.if_block and state.chain_last for the second test.
// On false the outputs must not be used.
bool iftoblockif_first_test(statement_record* s, int32_t& a, int32_t& b, int32_t& mode) {
  state.if_block = blk(s);
  statement_record* t = nullptr;
  statement_record* f = nullptr;
  switch (s->type_of_statement) {
    case stmt_kind_logical_if:
      if (succ(s, 0) == nullptr || succ(s, 0)->type_of_statement != stmt_kind_goto) return false;
      if (iftoblockif_condition_usable(s->stmt_expression)) {
        mode = 0;
      } else if (iftoblockif_integer_selector(s->stmt_expression)) {
        // C's if (c) on an integer is the two-way IF on a selector: the jump is taken when c is
        // not zero, and the part that the fall-through starts gets c == 0.
        mode = cond_mode_ne_zero;
      } else {
        return false;
      }
      t = succ(s, 0), f = succ(s, 1);
      break;
    case stmt_kind_two_way_if:
      if (!iftoblockif_condition_usable(s->stmt_expression)) return false;
      t = succ(s, 0), f = succ(s, 1), mode = 0;
      break;
    // The successors are the targets for negative, zero and positive. Only two distinct targets
    // can make an IF with two parts, so three different ones are refused.
    case stmt_kind_arithmetic_if: {
      if (has_unmapped_operator(s->stmt_expression)) return false;
      statement_record* n = succ(s, 0);
      statement_record* z = succ(s, 1);
      statement_record* p = succ(s, 2);
      if (n == z) {
        // All three targets are the same, so there is nothing to choose between.
        if (p == n) return false;
        t = n, f = p, mode = 6;
      } else if (n == p) {
        t = n, f = z, mode = 5;
      } else if (z == p) {
        t = n, f = z, mode = 2;
      } else if (n != nullptr && n->type_of_statement == stmt_kind_target && succ(n, 0) != nullptr &&
                 succ(n, 0)->type_of_statement == stmt_kind_continue && succ(succ(n, 0), 0) == z && p != n) {
        // The negative branch passes through an empty label and CONTINUE into the zero branch, so
        // this equals the case of n and z being the same.
        t = n, f = p, mode = 6;
      } else {
        return false;
      }
      break;
    }
    case stmt_kind_two_way_if2:
      if (has_unmapped_operator(s->stmt_expression)) return false;
      t = succ(s, 0), f = succ(s, 1), mode = 4;
      break;
    default:
      return false;
  }
  if (t == nullptr || f == nullptr) return false;
  // k is the block number the jump chain should occupy next; the chain must follow the IF without
  // a gap.
  int32_t k = state.if_block + 1;
  state.chain_last = state.if_block;
  // Example: an IF in block 3, its GOTO in block 4, other code from block 5, the label in block 7.
  // t starts at 4 and f at 5; following the GOTO puts t at 7 and k at 5. The swap then makes t 5,
  // f 7 and mode 1, so the result is a = 5, b = 7. The guard bounds the walk if jumps form a
  // cycle.
  for (int32_t guard = 0; guard < 1000000; ++guard) {
    if (blk(f) < blk(t)) {
      std::swap(t, f);
      mode = mode_complement[mode];
    }
    // A forwarding statement that others reach too cannot be absorbed into the chain, since it
    // must stay for them.
    if (!is_forwarding(t->type_of_statement) || !preds_all_same(t)) break;
    if (blk(t) != k) return false;
    state.chain_last = k;
    if (t->type_of_statement == stmt_kind_goto) ++k;
    statement_record* next = succ(t, 0);
    // Following a jump into or out of a construct would give parts that cut through it.
    if (next == nullptr || !iftoblockif_range_balanced(t, next)) return false;
    t = next;
  }
  if (blk(t) != k && blk(t) != k + 1) return false;
  // Block k lies between the chain and the branch, so it counts as part of the chain.
  if (blk(t) == k + 1) state.chain_last = k;
  a = blk(t);
  b = blk(f);
  return true;
}

// Fixes the block ranges of both parts. else_start and else_end stay -1 when there is no ELSE
// part. A range is accepted only if it is entered through the IF alone, because a jump into the
// middle of a block IF is not possible.
bool iftoblockif_second_test(statement_record* s, int32_t a, int32_t b, int32_t& then_start, int32_t& then_end,
                             int32_t& else_start, int32_t& else_end, int32_t& join) {
  const int32_t sb = blk(s);
  if (!dominates(sb, a)) return false;
  // The THEN part is the longest unbroken stretch dominated by its first block.
  const int32_t e1 = region_end(a);
  if (entered_from_outside(a, e1)) return false;
  then_start = a;
  then_end = e1;
  else_start = else_end = -1;
  ifgroup_record* open = state.depth > 0 ? state.stack[state.depth - 1] : nullptr;
  if (e1 + 1 == b) {
    // Without an ELSE, the farther branch is the join. With a = 5, e1 = 6 and b = 7, block 6
    // running into 7 gives THEN 5..6 and join 7.
    if (reaches(a, e1, b) || closed(a, e1) || !dominates(sb, b)) {
      join = b;
      return true;
    }
    // The THEN part jumps past b, and b belongs to this IF too, so b starts an ELSE part. With b =
    // 7 and e2 = 8, a THEN part that jumps to 9 gives join 9.
    const int32_t e2 = region_end(b);
    if (entered_from_outside(b, e2)) return false;
    int32_t j = e2 + 1;
    // Each part must either reach the join or have no forward exit at all.
    auto fits = [&](int32_t jj) {
      return (reaches(a, e1, jj) || closed(a, e1)) && (reaches(b, e2, jj) || closed(b, e2));
    };
    if (!fits(j)) {
      // The ELSE part ends together with the enclosing part, so control may go straight to the
      // enclosing join instead of the next block.
      if (open == nullptr || open->end_block != e2) return false;
      j = open->join_block;
      if (!fits(j)) return false;
    }
    else_start = b;
    else_end = e2;
    join = j;
    return true;
  }
  // The THEN part stops short of b. That is allowed only when it leaves by GOTO, RETURN or STOP
  // and is the tail of the enclosing part, sharing its last block and its join.
  const statement_record* last = dataflow_state.block_table[e1].last;
  const int32_t lk = last != nullptr ? last->type_of_statement : 0;
  if ((lk != stmt_kind_goto && lk != stmt_kind_return && lk != stmt_kind_stop) || open == nullptr) return false;
  const bool plain = open->join_block == b && open->end_block == e1;
  const bool via_goto = lk == stmt_kind_goto && blk(succ(last, 0)) == open->join_block && open->end_block == e1 &&
                        open->join_block == b;
  if (!plain && !via_goto) return false;
  join = open->join_block;
  return true;
}

void iftoblockif_record_group(statement_record* s, int32_t mode, int32_t then_start, int32_t then_end,
                              int32_t else_start, int32_t else_end, int32_t join) {
  // With the stack full the group is not recorded, and this IF keeps its form.
  if (state.depth >= iftoblockif_max_open_parts) return;
  void* mem = nullptr;
  heap_allocate(mem, sizeof(ifgroup_record));
  ifgroup_record* g = new (mem) ifgroup_record{};
  ifgroup_record* open = state.depth > 0 ? state.stack[state.depth - 1] : nullptr;
  g->kind = 0;
  g->if_stmt = s;
  g->mode = mode;
  g->start_block = then_start;
  g->end_block = then_end;
  g->join_block = join;
  g->enclosing = open;
  // The ELSE part gets a record of its own so that it can hold inner groups. It is reached through
  // else_part and is not put on the stack here.
  if (else_start >= 0) {
    void* em = nullptr;
    heap_allocate(em, sizeof(ifgroup_record));
    ifgroup_record* e = new (em) ifgroup_record{};
    e->kind = 1;
    e->if_stmt = s;
    e->enclosing = open;
    e->mode = mode;
    e->start_block = else_start;
    e->end_block = else_end;
    e->join_block = join;
    g->else_part = e;
  }
  ifgroup_record* earlier = nullptr;
  if (open == nullptr) {
    // Top-level groups are appended through last_top; inner ones are found by walking the
    // enclosing part's list to its end.
    earlier = state.last_top;
    state.last_top = g;
  } else if (open->first_inner == nullptr) {
    open->first_inner = g;
  } else {
    earlier = open->first_inner;
    while (earlier->next != nullptr) earlier = earlier->next;
  }
  if (earlier != nullptr) {
    g->previous = earlier;
    earlier->next = g;
    // Both records of a group carry the sibling links, so a walk can go on from either part.
    if (earlier->else_part != nullptr) earlier->else_part->next = g;
  }
  if (g->else_part != nullptr) g->else_part->previous = g->previous;
  state.stack[state.depth++] = g;
  if (state.root == nullptr) state.root = g;
}

// The order is fixed: dominators must describe the normalised unit, and all groups are recorded
// before any rewriting, since their block numbers refer to the unit as scanned.
void iftoblockif_phase() {
  state = iftoblockif_state_type{};
  state.initialised = true;
  Lqqmrk();
  dataflow_module_init();
  iftoblockif_prepare();
  if (!dataflow_compute_dominators(false)) {
    // Reported on the unit's first statement that a report can be placed on: the reporter drops
    // reports on the flow source and the other phantom kinds. A unit of such statements alone
    // has nothing to convert and no place for the report.
    statement_record* at = current_unit_globals.first_statement;
    while (at != nullptr && msg_is_phantom_statement(at)) at = at->lexical_succ;
    if (at != nullptr) msg_report_stmt_p2(iftoblockif_msg_overflow, at, cs("IF-TO-BLOCK-IF"), msg_no_param());
  } else {
    for (statement_record* s = current_unit_globals.flow_source; s != nullptr; s = s->lexical_succ) {
      // Closes the parts that end before this statement. A finished THEN part is replaced by its
      // ELSE part, so groups found there are attached to it; the loop then checks whether that
      // part has ended too.
      while (state.depth > 0 && state.stack[state.depth - 1]->end_block < blk(s)) {
        ifgroup_record* top = state.stack[state.depth - 1];
        if (top->else_part != nullptr && top->kind == 0) state.stack[state.depth - 1] = top->else_part;
        else --state.depth;
      }
      const int32_t k = s->type_of_statement;
      if (k != stmt_kind_logical_if && (k < stmt_kind_two_way_if || k > stmt_kind_two_way_if2)) continue;
      if (s->block == nullptr || (s->block->feature_flags & (feature_optimize_1 | feature_scalaropt_1)) == 0)
        continue;
      int32_t a = 0, b = 0, mode = 0;
      if (!iftoblockif_first_test(s, a, b, mode)) continue;
      int32_t ts = 0, te = 0, es = -1, ee = -1, j = 0;
      if (!iftoblockif_second_test(s, a, b, ts, te, es, ee, j)) continue;
      if (j < 0 || j > dataflow_state.last_block) continue;
      const statement_record* jf = dataflow_state.block_table[j].first;
      // The join must lie in the same block record as the IF; a join in another one, such as
      // behind the loop the IF is in, is refused.
      if (jf == nullptr || jf->block != s->block) continue;
      iftoblockif_record_group(s, mode, ts, te, es, ee, j);
    }
    if (state.root != nullptr) iftoblockif_rewrite(state.root, nullptr);
    state.root = nullptr;
  }
  // Needed even when the dominators could not be computed, because iftoblockif_prepare has already
  // taken end statements out.
  iftoblockif_restore();
  dataflow_clear_initialised();
  heap_release();
}

// Null once iftoblockif_phase is done, as the tree is only held until it is rewritten.
ifgroup_record* iftoblockif_root() { return state.root; }
int32_t iftoblockif_open_parts() { return state.depth; }
// Sets the chain that iftoblockif_second_test relies on without a preceding
// iftoblockif_first_test.
void iftoblockif_set_chain(int32_t if_block, int32_t chain_last) {
  state.if_block = if_block;
  state.chain_last = chain_last;
}

void iftoblockif_module_reset() { state = iftoblockif_state_type{}; }

}  // namespace lor
