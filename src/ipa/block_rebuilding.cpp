/*
 * Puts the copied statements of an expanded routine in place of the call and ties them into the
 * calling unit. rebuild_block drives the work: it settles an entry in front of the call and a join
 * behind it, splices the copy's statement list in, rebuilds the flow links from the saved tables
 * and hangs copies of the saved block and loop trees under the call's block. Its helpers share the
 * file-level rebuild state and the expansion state, whose statement map turns saved statement
 * numbers into copies, so the numbered steps depend on their order. A routine without executable
 * statements goes through rebuild_empty_body instead.
 */
#include "ipa/block_rebuilding.hpp"

#include <algorithm>
#include <vector>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/expansion.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/symbol_translation.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

constexpr int32_t label_kind_value = 14;
// Symbol flags of a reversible expansion's result temporary.
constexpr std::uint32_t reversible_temporary_flags = flag_iteration_local | flag_ipa_copy;

// The state of one rebuild.
struct rebuild_state {
  statement_record* entry = nullptr;  // P0
  statement_record* join = nullptr;   // J
  statement_record* exit = nullptr;   // E
  // Indexed by saved loop number, with slot 0 unused. rebuild_copy_loop_tree fills it and
  // rebuild_copy_block_tree reads it, so the loops have to be copied before the blocks.
  std::vector<original_loop_record*> loop_map;
  // Set once the join label has brought its own reversible end marker, so that step 10 adds no
  // second one.
  bool join_reversible = false;
  int32_t line = 0;
};
rebuild_state st;

expansion_state& ex() { return expansion(); }

void changed(statement_record* s) {
  if (s != nullptr) s->stmt_flags |= stmt_flag_restructured;
}

const int32_t* saved_statement(int32_t s) {
  const expansion_saved_tables& t = ex().saved;
  if (s < 1 || s > t.statement_count) return nullptr;
  return &t.statements[static_cast<size_t>(s - 1) * saved_statement_words];
}

// Saved block numbers run from first_block to block_count, and the records are packed from
// first_block on: with first_block 4, block 6 is the third record and begins at word 2 *
// saved_block_words. Number 0 gives null, which is what ends the recursion of the tree copy.
const int32_t* saved_block(int32_t b) {
  const expansion_saved_tables& t = ex().saved;
  if (b < t.first_block || b > t.block_count || b < 1) return nullptr;
  const size_t at = static_cast<size_t>(b - t.first_block) * saved_block_words;
  return at + saved_block_words <= t.blocks.size() ? &t.blocks[at] : nullptr;
}

const int32_t* saved_loop(int32_t l) {
  const expansion_saved_tables& t = ex().saved;
  if (l < 1 || l > t.loop_count) return nullptr;
  const size_t at = static_cast<size_t>(l - 1) * saved_loop_words;
  return at + saved_loop_words <= t.source_loops.size() ? &t.source_loops[at] : nullptr;
}

statement_record* copy_of(int32_t s) {
  const auto& map = ex().saved.new_statements;
  return s >= 1 && static_cast<size_t>(s) < map.size() ? map[static_cast<size_t>(s)] : nullptr;
}

// The map grows on demand: storing for statement 5 in a map of size 3 makes it size 6. A null copy
// has a meaning of its own, because rebuild_flow_links sends a jump to such a statement to the
// join.
void set_copy(int32_t s, statement_record* c) {
  auto& map = ex().saved.new_statements;
  if (s < 1) return;
  if (map.size() <= static_cast<size_t>(s)) map.resize(static_cast<size_t>(s) + 1, nullptr);
  map[static_cast<size_t>(s)] = c;
}

// A free slot of the array (a null entry within the count), or the array grown by one.
int32_t free_slot(flow_link_array& array, int32_t& count, bool successors) {
  // Holes are used before the array grows: {p, null, q} with count 3 gives index 1 and keeps the
  // count, while a full array of 2 is replaced by one of 3 and gives index 2. The caller has to
  // fill the slot at once, or the next call may hand it out again.
  for (int32_t i = 0; i < count; ++i) {
    if (array != nullptr && array[i] == nullptr) return i;
  }
  flow_link_array grown = successors ? flow_new_succ_array(count + 1) : flow_new_pred_array(count + 1);
  for (int32_t i = 0; i < count && array != nullptr; ++i) grown[i] = array[i];
  array = grown;
  return count++;
}

// Writes the predecessor side only; the caller stores the matching successor, otherwise the two
// directions disagree.
void add_predecessor(statement_record* to, statement_record* from) {
  const int32_t i = free_slot(to->flow_preds, to->flow_pred_count, false);
  to->flow_preds[i] = from;
}

// The block a statement put just in front of s belongs to: s's own, or the one around it when s
// opens its block.
block_record* block_around(statement_record* s) {
  block_record* b = s->block;
  while (b != nullptr && b->block_first == s && b->block_outer != nullptr) b = b->block_outer;
  return b;
}

bool is_reversible_ipa() { return switch_block.ipa_mode != 0 && ex().reversible; }

statement_record* make_statement(int32_t kind, expression_node* expression, statement_record* before,
                                 statement_record* after) {
  statement_record* s = nullptr;
  stmt_create(s, kind, expression, st.line, 0, nullptr, nullptr, true, before, after);
  return s;
}

// A value for the result temporary, or the value kept as an expression statement when no
// temporary exists (its effects stay).
void value_into(statement_record* s, expression_node* value) {
  const int32_t t = ex().result_temporary;
  s->type_of_statement = stmt_kind_assignment;
  s->stmt_expression = t > 0 ? expr_make_op(expr_make_symref(t, op_ref_def), op_assign, value) : value;
}

// Step 2: the function reference in the statement's expression.
void replace_function_reference() {
  expansion_state& e = ex();
  expression_node* c = e.call_node;
  if (c == nullptr || e.result_temporary <= 0) return;
  const symbol_record* temporary = sym_fetch(e.result_temporary);
  if (e.reversible) {
    // The call node turns into a pair: k takes over its operands and remains the original
    // reference, q is a copy whose callee is the result temporary. The copy is taken before the
    // callee is changed, so k still names the routine, and c is overwritten last because its
    // operands are read first.
    expression_node* k = expr_new_node(true);
    k->type_of_operation = c->type_of_operation;
    k->type = c->type;
    k->shape = c->shape;
    k->left = c->left;
    k->right = c->right;
    expression_node* q = expr_copy(k);
    expression_node* callee = q->left_node();
    if (callee != nullptr) {
      callee->right.set_value(e.result_temporary);
      callee->type = temporary->type;
    }
    symbol_record* r = sym_fetch(e.result_temporary);
    r->flags |= reversible_temporary_flags;
    sym_put(r);
    c->type_of_operation = op_substituted_pair;
    c->left.set_node(k);
    c->right.set_node(q);
    return;
  }
  // The node is changed in place, so whatever points to it now sees a use of the temporary. The
  // operator says whether a side holds a tree to free, so both tests must come before the operator
  // is overwritten.
  if (op_has_left(c->type_of_operation)) expr_free_tree(c->left_node());
  if (op_has_right(c->type_of_operation)) expr_free_tree(c->right_node());
  c->left.clear();
  c->right.clear();
  c->type_of_operation = op_ref_use;
  c->type = temporary->type;
  c->shape = temporary->shape;
  c->right.set_value(e.result_temporary);
  msg_report_stmt(msg_call_replaced, e.call_statement);
}

// The flow links of the copy from the saved links (step 13).
void rebuild_flow_links() {
  expansion_state& e = ex();
  const expansion_saved_tables& t = e.saved;
  statement_record* sink = current_unit_globals.flow_sink;
  const int32_t* h = saved_statement(e.header_statement);
  size_t guard = static_cast<size_t>(t.statement_count) + 1;
  // Word 4 leads to the next saved statement. The walk starts behind the header because the
  // header's copy is the entry, a statement of the calling unit whose own links must stay. The
  // guard ends the loop should the saved chain run in a circle.
  for (int32_t s = h != nullptr ? h[4] : 0; s > 0 && guard-- > 0; s = saved_statement(s)[4]) {
    const int32_t* w = saved_statement(s);
    if (w == nullptr) break;
    statement_record* c = copy_of(s);
    if (c == nullptr) continue;
    changed(c);
    // The saved kind is tested, not the copy's. Steps 8 and 9 have already linked the END's
    // CONTINUE and the last RETURN to the join, and that RETURN may be an assignment by now;
    // resetting its successors here would lose the edge.
    if (w[0] != stmt_kind_return && w[0] != stmt_kind_end) {
      c->flow_succ_count = 0;
      c->flow_succs = nullptr;
      // An executable statement saved without successors leaves the routine for good, so its copy
      // is linked to the unit's flow sink, in both directions.
      if (w[6] == 0) {
        if (c->type_of_statement >= stmt_kind_none && c->type_of_statement < stmt_kind_first_nonexecutable &&
            sink != nullptr) {
          add_predecessor(sink, c);
          c->flow_succs = flow_new_succ_array(1);
          c->flow_succs[0] = sink;
          c->flow_succ_count = 1;
        }
      } else {
        c->flow_succs = flow_new_succ_array(w[6]);
        c->flow_succ_count = w[6];
        for (int32_t k = 0; k < w[6]; ++k) {
          statement_record* to = copy_of(t.succ_links[static_cast<size_t>(w[8] - 1 + k)]);
          // A target without a copy, such as an END dropped in step 8, is replaced by the join.
          // Only here is the predecessor added by hand: a copied target gets its predecessors from
          // its own saved links, and adding them here too would enter the edge twice.
          if (to == nullptr) {
            to = st.join;
            add_predecessor(to, c);
          }
          changed(to);
          c->flow_succs[k] = to;
        }
      }
    }
    c->flow_pred_count = 0;
    c->flow_preds = nullptr;
    // Word 5 is the number of links and word 7 the position of the first, counted from 1: with
    // w[5] = 2 and w[7] = 5 the links are pred_links[4] and pred_links[5].
    if (w[5] > 0) {
      c->flow_preds = flow_new_pred_array(w[5]);
      c->flow_pred_count = w[5];
      for (int32_t k = 0; k < w[5]; ++k) {
        const int32_t link = t.pred_links[static_cast<size_t>(w[7] - 1 + k)];
        // A free slot of the routine's own array (a case label a removed jump reached) stays one.
        if (link == 0) continue;
        statement_record* from = copy_of(link);
        if (from == nullptr) ir_internal_error("Rebuild_block: pred with no correspondent");
        changed(from);
        c->flow_preds[k] = from;
      }
    }
  }
}

// Step 14: J's predecessors packed; the first hole gets a null statement of its own.
void tidy_join() {
  statement_record* j = st.join;
  int32_t kept = 0;
  bool filled_hole = false;
  // Packs in place, which works because kept never runs ahead of i. Predecessors {null, p, null,
  // q} become {n, p, q} with count 3, n being the null statement made for the first hole.
  for (int32_t i = 0; i < j->flow_pred_count; ++i) {
    statement_record* p = j->flow_preds[i];
    if (p == nullptr) {
      if (filled_hole) continue;
      filled_hole = true;
      statement_record* n = nullptr;
      stmt_create(n, stmt_kind_null, nullptr, j->line, 0, nullptr, nullptr, true, j, nullptr);
      n->block = block_around(j);
      n->flow_succs = flow_new_succ_array(1);
      n->flow_succs[0] = j;
      n->flow_succ_count = 1;
      p = n;
    }
    j->flow_preds[kept++] = p;
  }
  j->flow_pred_count = kept;
}

// Step 17: the RETURNs of the chain still standing become jumps to the join.
void returns_to_join() {
  expansion_state& e = ex();
  size_t guard = static_cast<size_t>(e.return_count) + 1;
  for (statement_record* r = e.return_chain; r != nullptr && guard-- > 0;
       r = reinterpret_cast<statement_record*>(r->scratch2)) {
    // A RETURN that step 9 turned into an assignment or a null statement is still on the chain,
    // but it already has its edge to the join and must not get another.
    if (r->type_of_statement != stmt_kind_return) continue;
    r->type_of_statement = stmt_kind_goto;
    rebuild_add_edge(r, st.join);
    if (r->stmt_expression == nullptr && e.mode == 2) r->stmt_expression = expr_make_int_constant(0);
    if (r->stmt_expression != nullptr) {
      expression_node* value = r->stmt_expression;
      r->stmt_expression = nullptr;
      statement_record* a = nullptr;
      stmt_create(a, stmt_kind_assignment, nullptr, r->line, 0, r, nullptr, false, nullptr, nullptr);
      // The value has to be stored before the jump, so the assignment goes in front of it and into
      // the same block. For a RETURN in a nested block that block was set by munch_block, which
      // therefore has to run first.
      a->block = r->block;
      value_into(a, value);
      a->stmt_flags |= r->stmt_flags & stmt_flag_expanded;
    }
  }
}

void block_bit_subtree(block_record* chain, int32_t bit, bool set) {
  const std::uint32_t mask = 1u << bit;
  blocks_walk_preorder(chain, [&](block_record* b) {
    b->block_flags = set ? (b->block_flags | mask) : (b->block_flags & ~mask);
  });
}

// Goes from the given block outward and stops short of the unit's root block, whose flags stay as
// they are. The guard bounds the walk if the outer links form a circle.
void block_bit_chain(block_record* b, int32_t bit, bool set) {
  const std::uint32_t mask = 1u << bit;
  for (size_t guard = 100000; b != nullptr && b != current_unit_globals.root_block && guard-- > 0; b = b->block_outer) {
    b->block_flags = set ? (b->block_flags | mask) : (b->block_flags & ~mask);
  }
}

}  // namespace

// Turns the edge a to b into a to c, first match only. The successor keeps its position in a, so a
// branch keeps its meaning. In b the predecessor slot becomes null and the count stays: {x, a, y}
// becomes {x, null, y}, a hole that free_slot can reuse and tidy_join removes. The predecessors of
// c are not touched; the caller has to see to them. With c null the edge is just cut.
void rebuild_redirect_edge(statement_record* a, statement_record* b, statement_record* c) {
  for (int32_t i = 0; i < a->flow_succ_count; ++i) {
    if (a->flow_succs[i] == b) {
      a->flow_succs[i] = c;
      break;
    }
  }
  for (int32_t i = 0; i < b->flow_pred_count; ++i) {
    if (b->flow_preds[i] == a) {
      b->flow_preds[i] = nullptr;
      break;
    }
  }
  changed(a);
  changed(b);
}

void rebuild_add_edge(statement_record* a, statement_record* b) {
  const int32_t i = free_slot(a->flow_succs, a->flow_succ_count, true);
  a->flow_succs[i] = b;
  add_predecessor(b, a);
  changed(a);
  changed(b);
}

void rebuild_make_join_label(statement_record*& join) {
  expansion_state& e = ex();
  statement_record* call = e.call_statement;
  for (statement_record* s = call->lexical_succ; s != nullptr && s->type_of_statement == stmt_kind_enddo;
       s = s->lexical_succ) {
    if (s->flow_succ_count > 0) changed(s->flow_succs[0]);
  }
  const bool reversible = e.reversible;
  statement_record* label = nullptr;
  // With the join at the call itself the label goes in front of the call, since that statement
  // still has to run after the copy; otherwise the label goes behind the call.
  if (join == call) {
    label = make_statement(stmt_kind_target, nullptr, call, nullptr);
    label->block = block_around(call);
    if (reversible) {
      statement_record* n = make_statement(stmt_kind_continue, nullptr, nullptr, label);
      statement_record* m = make_statement(stmt_kind_end_expanded_reversible, nullptr, nullptr, n);
      n->block = m->block = label->block;
      n->stmt_flags |= stmt_flag_expanded;
      m->stmt_flags |= stmt_flag_expanded;
    }
  } else {
    statement_record* n = nullptr;
    stmt_create(n, stmt_kind_continue, nullptr, st.line, 0, nullptr, call, false, nullptr, nullptr);
    if (reversible) {
      n->stmt_flags |= stmt_flag_expanded;
      statement_record* m = make_statement(stmt_kind_end_expanded_reversible, nullptr, nullptr, n);
      m->block = n->block;
      m->stmt_flags |= stmt_flag_expanded;
    }
    stmt_create(label, stmt_kind_target, nullptr, st.line, 0, nullptr, call, false, nullptr, nullptr);
  }
  if (is_reversible_ipa()) {
    label->stmt_flags |= stmt_flag_expanded;
    st.join_reversible = true;
  }
  label->label = sym_new_label(label_kind_value);
  symbol_record* l = sym_fetch(label->label);
  // The symbol's value_expr holds the label statement, not an expression, so a reader has to cast
  // it back. This is how a label number leads to its statement.
  l->value_expr = reinterpret_cast<expression_node*>(label);
  sym_put(l);
  changed(label);
  join = label;
}

void rebuild_empty_body() {
  expansion_state& e = ex();
  statement_record* call = e.call_statement;
  if (e.mode == 2) {
    expansion_report_callee(msg_not_inlined_empty, nullptr);
    return;
  }
  statement_record* begin = nullptr;
  if (e.reversible) {
    stmt_create(begin, stmt_kind_begin_expanded_reversible, call->stmt_expression, call->line, 0, nullptr, nullptr, true,
                nullptr, nullptr);
    // The begin marker has taken over the call's expression. Clearing it here keeps the disposal
    // further down from releasing a tree the marker still uses.
    call->stmt_expression = nullptr;
    begin->stmt_flags |= stmt_flag_expanded;
    statement_record* p = call->flow_pred_count > 0 ? call->flow_preds[0] : nullptr;
    // When the call opens a DO body its predecessor is the loop header, and the header's second
    // predecessor is recorded in its place. A DO WHILE header, or one with fewer than two
    // predecessors, is recorded itself.
    if (p != nullptr && kind_is_do_header(p->type_of_statement) && p->type_of_statement != stmt_kind_do_while &&
        p->flow_succ_count > 0 && p->flow_succs[0] == call && p->flow_pred_count > 1) {
      p = p->flow_preds[1];
    }
    e.empty_predecessor = p;
    e.empty_begin_marker = begin;
  } else {
    stmt_create(begin, stmt_kind_begin_expanded, nullptr, call->line, 0, nullptr, nullptr, true, nullptr, nullptr);
  }
  stmt_insert(begin, call, nullptr, true);
  begin->block = call->block;
  changed(begin);
  statement_record* end = nullptr;
  stmt_create(end, e.reversible ? stmt_kind_end_expanded_reversible : stmt_kind_end_expanded, nullptr, call->line, 0,
              nullptr, nullptr, true, nullptr, call);
  end->block = call->block;
  changed(end);
  if (e.reversible) end->stmt_flags |= stmt_flag_expanded;
  changed(call);
  if (call->stmt_expression != nullptr) expr_dispose(call->stmt_expression);
  delete_statement(call);
  if (e.new_list_head != nullptr) {
    expansion_discard(e.new_list_head);
    e.tables_released = true;
  }
}

void rebuild_copy_block_record(int32_t b, block_record* to) {
  const int32_t* w = saved_block(b);
  if (w == nullptr) return;
  to->block_kind = w[0];
  to->block_depth = w[3];
  // The flag for kept clauses is dropped because kept_do_clauses is set to null below, and the
  // flag would announce a list that is not there.
  to->block_flags = static_cast<std::uint32_t>(w[11]) & ~block_flag_keeps_clauses;
  to->block_flags2 = static_cast<std::uint32_t>(w[12]);
  to->block_flags3 = static_cast<std::uint32_t>(w[13]);
  to->feature_flags = static_cast<std::uint32_t>(w[14]);
  std::intptr_t* options[] = {&to->strip_length, &to->collapse_value, &to->cthreshold, &to->order_limit,
                              &to->min_vector_length, &to->minconcurrent, &to->minvectorconcurrent,
                              &to->inherited_word, &to->unroll, &to->unroll2, &to->unroll3, &to->arc_limit};
  // Words 16 to 27 fill the option fields in array order, from w[16] for strip_length to w[27] for
  // arc_limit. Reordering the array would silently swap options.
  for (int i = 0; i < 12; ++i) *options[i] = w[16 + i];
  // The saved trip-count words name the saved routine's symbols and expressions: not computed.
  for (int32_t& bound : to->bound_expressions) bound = 0;
  to->kept_do_clauses = nullptr;
  to->bounds_tail_word = 0;
  to->block_number_word = -1;
  to->max_invariant_if_growth = w[34];
  to->each_invariant_if_growth = w[35];
}

block_record* rebuild_copy_block_tree(int32_t b, block_record* parent, block_record* previous) {
  const int32_t* w = saved_block(b);
  if (w == nullptr) return nullptr;
  expansion_state& e = ex();
  block_record* n = block_new_record();
  rebuild_copy_block_record(b, n);
  n->block_first = copy_of(w[1]);
  n->block_last = copy_of(w[2]);
  // The saved depth is relative to the copied routine, so the depth of the block around the call
  // is added: 1 saved under a block of depth 2 gives 3. This replaces the plain value set by
  // rebuild_copy_block_record.
  const int32_t base = e.block != nullptr ? e.block->block_depth : 0;
  n->block_depth = w[3] + base;
  current_unit_globals.max_loop_depth = std::max(current_unit_globals.max_loop_depth, n->block_depth);
  if (n->block_first != nullptr && n->block_last != nullptr) {
    // Every statement from first to last is assigned to this block, nested ones included. The
    // recursion into the inner blocks comes afterwards and overwrites theirs, so each ends up in
    // its innermost block; copying the children first would undo that.
    for (statement_record* s = n->block_first; s != nullptr; s = s->lexical_succ) {
      s->block = n;
      if (s == n->block_last) break;
    }
  }
  n->block_outer = parent;
  n->block_prev = previous;
  n->scratch1 = 0;
  n->scratch2 = 0;
  n->related_block = block_kind_is_loop_level(n->block_kind) ? n : (parent != nullptr ? parent->related_block : nullptr);
  n->orig_loop = w[10] >= 1 && static_cast<size_t>(w[10]) < st.loop_map.size() ? st.loop_map[static_cast<size_t>(w[10])]
                                                                                : nullptr;
  if (e.reversible) n->block_flags |= block_flag_expanded_routine;
  n->block_inner = rebuild_copy_block_tree(w[5], n, nullptr);
  n->block_next = rebuild_copy_block_tree(w[7], parent, n);
  return n;
}

original_loop_record* rebuild_copy_loop_tree(int32_t l, original_loop_record* parent, original_loop_record* previous) {
  const int32_t* w = saved_loop(l);
  if (w == nullptr) return nullptr;
  expansion_state& e = ex();
  original_loop_record* n = origloop_new_record();
  const int32_t offset = parent != nullptr ? parent->origloop_depth : 0;
  n->origloop_header_line = st.line;
  n->origloop_end_line = st.line;
  n->origloop_index = w[2] > 0 ? get_new_symbol(w[2]) : 0;
  n->origloop_word = w[3] > 0 ? get_new_symbol(w[3]) : 0;
  n->origloop_depth = w[4] + offset;
  n->vector_reason = w[9];
  n->concurrent_reason = w[10];
  n->vector_reason_parameter = w[13];
  n->concurrent_reason_parameter = w[14];
  n->origloop_flags = (static_cast<std::uint32_t>(w[15]) & ~origloop_flag_partly_vector) | origloop_flag_expanded;
  n->vector_threshold = w[16];
  n->concurrent_threshold = w[17];
  n->work_per_iteration = w[18];
  n->unroll_figure = w[19];
  for (int i = 0; i < 2; ++i) {
    // The loop record keeps statement numbers rather than pointers, and 0 stands for a statement
    // that has no copy.
    const statement_record* c = copy_of(w[11 + i]);
    n->statement_words[i] = c != nullptr ? stmt_ptr_to_num(c, true) : 0;
  }
  current_unit_globals.max_loop_depth = std::max(current_unit_globals.max_loop_depth, n->origloop_depth);
  if (static_cast<size_t>(l) < st.loop_map.size()) st.loop_map[static_cast<size_t>(l)] = n;
  n->origloop_outer = parent;
  n->origloop_prev = previous;
  n->origloop_inner = rebuild_copy_loop_tree(w[6], n, nullptr);
  n->origloop_next = rebuild_copy_loop_tree(w[8], parent, n);
  (void)e;
  return n;
}

// Hangs the children of the saved root block, not the root itself, under the block that holds the
// call, at the place that matches statement order. It reads the lexical links around the copy, so
// the splice of step 11 must be done.
void munch_block() {
  expansion_state& e = ex();
  block_record* b = e.block != nullptr ? e.block : e.call_statement->block;
  if (b == nullptr) return;
  original_loop_record* l = b->orig_loop;
  const int32_t* root = saved_block(e.saved.first_block);
  const int32_t first = root != nullptr ? root[5] : 0;
  original_loop_record* loops = nullptr;
  if (first > 0) {
    // The saved routine's outermost first loop (the first child block need not be a loop).
    int32_t top = 0;
    for (int32_t k = 1; k <= e.saved.loop_count && top == 0; ++k) {
      const int32_t* w = saved_loop(k);
      if (w != nullptr && w[5] == 0 && w[7] == 0) top = k;
    }
    if (top > 0) loops = rebuild_copy_loop_tree(top, l, nullptr);
  }
  block_record* t = rebuild_copy_block_tree(first, b, nullptr);
  if (t == nullptr) return;
  block_record* last = t;
  while (last->block_next != nullptr) last = last->block_next;
  original_loop_record* last_loop = loops;
  while (last_loop != nullptr && last_loop->origloop_next != nullptr) last_loop = last_loop->origloop_next;
  const bool unit_level = b->block_kind == block_kind_unit;
  // A reference to the head of the list, so that loops_in_front changes the tree itself. Without
  // an enclosing source loop the head is the unit's list of outermost loops.
  original_loop_record*& loop_children = unit_level || l == nullptr ? current_unit_globals.origloop_root : l->origloop_inner;
  const auto loops_in_front = [&] {
    if (loops == nullptr) return;
    last_loop->origloop_next = loop_children;
    if (loop_children != nullptr) loop_children->origloop_prev = last_loop;
    loop_children = loops;
  };
  if (b->block_inner == nullptr) {
    b->block_inner = t;
    loops_in_front();
    return;
  }
  // Walks back from the statement in front of the copy over statements that lie directly in b.
  // With child blocks A and B and the call between them it stops inside A, and the new blocks go
  // between A and B. If it reaches b's first statement, no child precedes the copy and the new
  // blocks go in front.
  statement_record* s = e.new_list_head != nullptr ? e.new_list_head->lexical_pred : nullptr;
  while (s != nullptr && s != b->block_first && s->block == b) s = s->lexical_pred;
  if (s == nullptr) ir_internal_error("Munch_block: cannot find top of containing block");
  if (s == b->block_first) {
    last->block_next = b->block_inner;
    b->block_inner->block_prev = last;
    b->block_inner = t;
    loops_in_front();
    return;
  }
  // The statement found may lie several levels down, so this climbs to the ancestor that is a
  // direct child of b; only that one is a sibling of the new blocks.
  block_record* c = s->block;
  while (c != nullptr && c->block_outer != b) c = c->block_outer;
  if (c == nullptr) ir_internal_error("Munch_block: cannot find top of containing block");
  last->block_next = c->block_next;
  if (c->block_next != nullptr) c->block_next->block_prev = last;
  c->block_next = t;
  t->block_prev = c;
  if (loops == nullptr) return;
  // After the source loop of c or of the nearest sibling before it that has one.
  original_loop_record* after = nullptr;
  for (block_record* x = c; x != nullptr && after == nullptr; x = x->block_prev) after = x->orig_loop;
  if (after == nullptr) {
    loops_in_front();
    return;
  }
  last_loop->origloop_next = after->origloop_next;
  if (after->origloop_next != nullptr) after->origloop_next->origloop_prev = last_loop;
  after->origloop_next = loops;
  loops->origloop_prev = after;
}

void rebuild_block() {
  expansion_state& e = ex();
  // Starts from a fresh state: a join_reversible left over from the previous call would suppress
  // this call's end marker.
  st = rebuild_state{};
  statement_record* call = e.call_statement;
  st.line = call->line;
  if (e.mode == 2) replace_function_reference();
  if (e.first_new_executable == nullptr) {
    rebuild_empty_body();
    return;
  }
  // 4. The entry.
  st.entry = call->flow_pred_count > 0 ? call->flow_preds[0] : nullptr;
  // Step 7 redirects an existing edge from the entry to the call, so a call without a predecessor
  // first gets a null statement in front of it that carries such an edge.
  if (st.entry == nullptr) {
    statement_record* n = make_statement(stmt_kind_null, nullptr, call, nullptr);
    n->block = e.block != nullptr ? e.block : call->block;
    n->stmt_marks |= stmt_mark_inserted;
    n->flow_succs = flow_new_succ_array(1);
    n->flow_succs[0] = call;
    n->flow_succ_count = 1;
    if (call->flow_pred_count == 0 || call->flow_preds == nullptr) {
      call->flow_preds = flow_new_pred_array(1);
      call->flow_pred_count = 1;
    }
    call->flow_preds[0] = n;
    st.entry = n;
  }
  // 5. The join.
  st.join = call->flow_succ_count > 0 ? call->flow_succs[0] : nullptr;
  // A logical IF governs one statement, but the copy may have many, so it becomes a block IF
  // closed at the call's successor. This precedes the next step, which in mode 2 makes the call
  // its own join.
  if (st.entry->type_of_statement == stmt_kind_logical_if && st.join != nullptr) {
    st.entry->type_of_statement = stmt_kind_block_if;
    st.join->type_of_statement = stmt_kind_end_if;
    st.entry->stmt_flags = (st.entry->stmt_flags & ~stmt_flag_keep) | stmt_flag_restructured;
    st.join->stmt_flags = (st.join->stmt_flags & ~stmt_flag_keep) | stmt_flag_restructured;
  }
  // In mode 2 the statement holding the reference still has to run with the result, so the copy
  // flows into it and not past it.
  if (e.mode == 2) st.join = call;
  st.exit = call;
  // 6. A join label when a RETURN does not end the body.
  const bool needs_label =
      e.return_count > 1 || (e.return_count == 1 && e.return_chain != e.last_new_executable);
  // A jump reaches its target through the target's label: a label statement without one is no join.
  if (needs_label && (e.reversible || st.join == nullptr || st.join->type_of_statement != stmt_kind_target ||
                      st.join->label <= 0)) {
    // A single RETURN at the very end simply falls through. Two RETURNs, or one in the middle,
    // need a place to jump to. The exit moves to the label so that the copy is spliced in front of
    // it.
    rebuild_make_join_label(st.join);
    st.exit = st.join;
  }
  if (st.join == nullptr) ir_internal_error("Rebuild_block: no join");
  // 7. The entry leads into the copy.
  rebuild_redirect_edge(st.entry, call, e.first_new_executable);
  // Takes the call out of the flow. The slot this empties among the join's predecessors is filled
  // by the next edge added to the join.
  if (e.mode == 3) {
    rebuild_redirect_edge(call, st.join, nullptr);
  } else if (st.join != call) {
    // The join label falls through into the statement that holds the call.
    rebuild_add_edge(st.join, call);
  }
  // 8. The END statement.
  if (const int32_t* end = saved_statement(e.end_statement); end != nullptr && end[5] > 0) {
    const int32_t first_pred = e.saved.pred_links[static_cast<size_t>(end[7] - 1)];
    const int32_t* p = saved_statement(first_pred);
    if (p != nullptr && p[0] == stmt_kind_target) {
      statement_record* c = symbol_translation_new_statement(stmt_kind_continue, nullptr, e.end_statement);
      rebuild_add_edge(c, st.join);
    } else {
      // Without a copy of the END, rebuild_flow_links turns each saved link to it into a link to
      // the join.
      set_copy(e.end_statement, nullptr);
    }
  }
  // 9. The last RETURN.
  statement_record* last = e.last_new_executable;
  // Nothing of the copy follows this RETURN, so it needs no jump: it becomes the assignment of its
  // value or a null statement. In mode 2 a missing value counts as 0, so that there is something
  // to assign.
  if (last != nullptr && last->type_of_statement == stmt_kind_return) {
    if (last->stmt_expression == nullptr && e.mode == 2) last->stmt_expression = expr_make_int_constant(0);
    if (last->stmt_expression != nullptr) {
      expression_node* value = last->stmt_expression;
      last->stmt_expression = nullptr;
      value_into(last, value);
    } else {
      last->type_of_statement = stmt_kind_null;
    }
    rebuild_add_edge(last, st.join);
  }
  // 10. The end marker.
  const bool ipa_end = is_reversible_ipa();
  if (!(ipa_end && st.join_reversible)) {
    statement_record* m = symbol_translation_new_statement(ipa_end ? stmt_kind_end_expanded_reversible : stmt_kind_end_expanded,
                                              nullptr, 0);
    if (ipa_end) m->stmt_flags |= stmt_flag_expanded;
  }
  // 11. The splice before E.
  statement_record* before = st.exit->lexical_pred;
  // Both directions of the lexical list are joined at both ends of the copy. If the exit was the
  // unit's first statement, the copy's head takes over that place.
  e.new_list_head->lexical_pred = before;
  if (before != nullptr) {
    before->lexical_succ = e.new_list_head;
  } else {
    current_unit_globals.first_statement = e.new_list_head;
  }
  e.new_list_tail->lexical_succ = st.exit;
  st.exit->lexical_pred = e.new_list_tail;
  // 12, 13. The flow links.
  set_copy(e.header_statement, st.entry);
  rebuild_flow_links();
  // 14, 15.
  tidy_join();
  changed(st.entry);
  changed(st.join);
  // 16. The block and loop trees.
  st.loop_map.assign(static_cast<size_t>(std::max(0, e.saved.loop_count)) + 1, nullptr);
  munch_block();
  st.loop_map.clear();
  // 17. The RETURN chain.
  returns_to_join();
  // 19. The CALL statement goes.
  if (e.mode == 3) {
    call->type_of_statement = stmt_kind_deleted;
    // The neighbours' links were moved away in step 7; clearing the call's own side leaves the
    // deleted statement outside the flow graph.
    call->flow_pred_count = call->flow_succ_count = 0;
    call->flow_preds = call->flow_succs = nullptr;
    if (call->stmt_expression != nullptr) expr_dispose(call->stmt_expression);
  }
}

// In these four functions the bit is a position from 0 to 31, not a mask: bit 3 changes the flag
// value 8.
void rebuild_clear_block_bit_subtree(block_record* chain, int32_t bit) { block_bit_subtree(chain, bit, false); }
void rebuild_set_block_bit_subtree(block_record* chain, int32_t bit) { block_bit_subtree(chain, bit, true); }
void rebuild_clear_block_bit_chain(block_record* block, int32_t bit) { block_bit_chain(block, bit, false); }
void rebuild_set_block_bit_chain(block_record* block, int32_t bit) { block_bit_chain(block, bit, true); }

}  // namespace lor
