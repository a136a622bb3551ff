/*
 * Turns a tree of planned loop regions into real loops by splicing header and end statements
 * around statements that already exist. An explicit stack walks the tree: build_one wires a
 * region, its children follow, and finish_one then redirects block references over the finished
 * range. Lexical position and flow edges are kept apart, because inside expanded routines the
 * place where a statement is inserted can differ from the statement its edge comes from. The old
 * predecessor and successor of a region must be read before its edges are overwritten, so the
 * numbered steps of build_one depend on their order.
 */
#include "restructure/loopstmts.hpp"

#include <string>
#include <vector>

#include "dependence/reference_atoms.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/stmtutil.hpp"
#include "parallel/full_engine.hpp"

namespace lor {
namespace {

// What a region kind asks of its two border statements. header_succs sizes both the predecessor
// and the successor array of the header: 2 leaves room for the back edge and the loop exit, 1 for
// straight flow through the header.
struct kind_row {
  int32_t header;
  int32_t end;
  int32_t header_succs;
  // True when the end branches back to the header, so that the loop is left from the header; false
  // when the end itself leads on to the statement after the loop.
  bool end_to_header;
};

// Kinds without a case of their own, the wrapped loop among them, become a plain DO and ENDDO pair
// with a back edge.
kind_row row_of(int32_t region_kind) {
  switch (region_kind) {
    case block_kind_forall: return {stmt_kind_forall2, stmt_kind_end_forall, 1, false};
    case block_kind_doall:
    case block_kind_doall_group: return {stmt_kind_doall, stmt_kind_end_doall, 1, false};
    case block_kind_reduction: return {stmt_kind_do_reduction, stmt_kind_end_do_reduction, 2, true};
    case block_kind_recurrence: return {stmt_kind_do_recurrence, stmt_kind_end_do_recurrence, 2, true};
    default: return {stmt_kind_do, stmt_kind_enddo, 2, true};
  }
}

// Null for a null statement or an empty edge list, so callers can chain it at the borders of the
// unit.
statement_record* pred0(const statement_record* s) { return s != nullptr && s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr; }
statement_record* succ0(const statement_record* s) { return s != nullptr && s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr; }

bool is_border_marker(const statement_record* s) {
  return s->type_of_statement == stmt_kind_null && (s->stmt_flags & stmt_flag_expanded) != 0 &&
         (s->stmt_marks & stmt_mark_inserted) != 0;
}

// One-entry flow arrays for a statement placed anew.
void ensure_one_entry_arrays(statement_record* s) {
  // An existing array is kept even when it is longer; its count is cut to 1 and entry 0 holds its
  // old value until the caller sets it.
  if (s->flow_preds == nullptr || s->flow_pred_count < 1) s->flow_preds = flow_new_pred_array(1);
  if (s->flow_succs == nullptr || s->flow_succ_count < 1) s->flow_succs = flow_new_succ_array(1);
  s->flow_pred_count = 1;
  s->flow_succ_count = 1;
}

// The region's place in its tree, for the report of a region without statements.
int32_t region_identity(const fullmake_region_record* r) {
  // Climbs to the root and then back to the first root, since the ordinal is counted from the
  // start of the whole forest.
  const fullmake_region_record* top = r;
  while (top->parent != nullptr) top = top->parent;
  while (top->prev != nullptr) top = top->prev;
  return fullmake_region_ordinal(top, r);
}

[[noreturn]] void missing_first_statement(const fullmake_region_record* r, const statement_record* header) {
  const std::string line = "after do stmt nonexistent from lsp = " + std::to_string(region_identity(r)) +
                           " do at line " + std::to_string(header != nullptr ? header->line : 0);
  unit_write_string(unit_output, line.data(), static_cast<int32_t>(line.size()), 0);
  LQQPLN(unit_output);
  ir_internal_error("MODIFY-AFTER_DO_STMT");
}

// Follows left operands through list and subscript nodes down to the reference and returns its
// symbol number, or 0 when the path ends elsewhere. A 0 makes written_in_graph answer false, so
// such a clause is kept.
int32_t clause_symbol(const expression_node* cell) {
  const expression_node* n = cell->left_node();
  while (n != nullptr && (n->type_of_operation == op_list || n->type_of_operation == op_subscript)) n = n->left_node();
  if (n == nullptr || !op_is_reference(n->type_of_operation)) return 0;
  return n->right_value();
}

bool written_in_graph(int32_t symbol) {
  // A symbol without atoms counts as not written; the atoms test comes before the question about
  // writes.
  return symbol > 0 && dep_symbol_has_atoms(symbol) && !dep_symbol_unwritten_in_graph(symbol);
}

// Wraps the cell in a new list node at the tail, so dropped clauses stay in the order in which
// they were taken off.
void append_dropped(expression_node* cell) {
  expression_node* holder = expr_new_node(true);
  holder->type_of_operation = op_list;
  holder->set_left_node(cell);
  expression_node*& list = full_dropped_clauses();
  if (list == nullptr) {
    list = holder;
    return;
  }
  expression_node* tail = list;
  while (tail->right_node() != nullptr) tail = tail->right_node();
  tail->set_right_node(holder);
}

// The building step for one region; the children follow.
void build_one(fullmake_region_record* r) {
  block_record* source = r->source_block;
  const bool reuse = (r->flags & region_flag_reuses_source) != 0;
  const kind_row row = row_of(r->kind);
  block_record* k = nullptr;
  statement_record* h = nullptr;
  statement_record* e = nullptr;
  // 1.
  if (reuse) {
    k = source;
    h = source->block_first;
    e = source->block_last;
  } else {
    // The copy takes over the source's fields, so what belongs to the old loop is reset below. The
    // header expression is copied as well, because finish_one rewrites block references in place
    // and the source's header must keep its own.
    k = block_new_record();
    *k = *source;
    block_sets_copy(source, k);
    stmt_create(h, stmt_kind_do, expr_copy(source->block_first->stmt_expression), source->block_first->line, 0,
                nullptr, nullptr, true, nullptr, nullptr);
    stmt_create(e, stmt_kind_enddo, nullptr, source->block_last->line, 0, nullptr, nullptr, true, nullptr, nullptr);
    k->block_flags &= ~(block_flag_keeps_block_refs | block_flag_formal_marked);
    k->related_block = nullptr;
    for (int32_t& w : k->bound_expressions) w = 0;
    block_set_first_region(k, r);
    block_set_last_region(k, r);
  }
  // Depth and links describe the old nest, so they are cleared for a re-used block too.
  k->block_depth = 0;
  k->block_outer = k->block_inner = k->block_prev = k->block_next = nullptr;
  k->block_kind = r->kind;
  r->new_block = k;
  // 2.
  if ((r->flags & region_flag_maker_64) != 0)
    k->block_flags |= block_flag_formal_marked;
  else if ((r->flags & region_flag_maker_32) != 0)
    k->block_flags |= block_flag_keeps_block_refs;
  // 3, 4.
  statement_record* b = r->first_stmt;
  if (b == nullptr) missing_first_statement(r, h);
  statement_record* q = pred0(b);
  // A label target with the same label directly before the first statement is drawn into the
  // region; the header then goes in front of the target, and q moves back to the statement before
  // it.
  if (q != nullptr && q->type_of_statement == stmt_kind_target && q->label == b->label && q->label > 0) {
    b = q;
    q = pred0(q);
  }
  // 5, 6, 7.
  statement_record* l = r->last_stmt;
  if (l == nullptr) ir_internal_error("MODIFY-AFTER_DO_STMT");
  if ((l->stmt_flags & stmt_flag_conditional_assignment) != 0 &&
      (l->type_of_statement == stmt_kind_logical_if || l->type_of_statement == stmt_kind_block_if) &&
      l->flow_succ_count > 1)
    l = l->flow_succs[1];
  const int32_t lk = l->type_of_statement;
  // Step 12 overwrites successor 0 of l, which on a branch would destroy its target. The end is
  // therefore hung on the next CONTINUE, ENDDO or single-successor null statement in lexical
  // order; if none follows, l stays.
  if (lk == stmt_kind_goto || lk == stmt_kind_two_way_if || lk == stmt_kind_arithmetic_if ||
      lk == stmt_kind_two_way_if2) {
    statement_record* x = l->lexical_succ;
    while (x != nullptr && !(x->type_of_statement == stmt_kind_continue || x->type_of_statement == stmt_kind_enddo ||
                             (x->type_of_statement == stmt_kind_null && x->flow_succ_count == 1)))
      x = x->lexical_succ;
    if (x != nullptr) l = x;
  }
  // From here l is the source of the flow edge into the end, while a is the statement the end is
  // placed after lexically. They differ only when loopstmts_find_region_end moves them apart.
  statement_record* a = l;
  const bool expanded_switch = switch_block.expanded_region_switch != 0 &&
                               (source->block_flags & block_flag_expanded_routine) == 0;
  if (expanded_switch && (a->stmt_flags & stmt_flag_expanded) != 0) loopstmts_find_region_end(l, a);
  // Read after the last change to l and before its successor is replaced, as this is the only hold
  // on the statement that follows the region.
  statement_record* x = succ0(l);
  // 8. The header.
  const int32_t n = row.header_succs;
  h->type_of_statement = row.header;
  // A re-used header keeps its arrays only if both have room for n entries, since a DO turned into
  // another kind, or the reverse, can need a different number.
  if (!(reuse && h->flow_pred_count >= n && h->flow_succ_count >= n && h->flow_preds != nullptr &&
        h->flow_succs != nullptr)) {
    h->flow_preds = flow_new_pred_array(n);
    h->flow_succs = flow_new_succ_array(n);
  }
  h->flow_pred_count = n;
  h->flow_succ_count = n;
  if (row.header == stmt_kind_forall2) h->stmt_flags &= ~stmt_flag_no_serialization;
  // Entry 0 is the way in from q and on to the body; with two entries, entry 1 is the back edge
  // from e and the exit to x. A DO thus runs q, h, b .. l, e, h and leaves by h to x, while a
  // DOALL runs q, h, b .. l, e, x.
  h->flow_preds[0] = q;
  h->flow_succs[0] = b;
  if (n == 2) {
    h->flow_preds[1] = e;
    h->flow_succs[1] = x;
  }
  // 9, 10.
  statement_record* place = b;
  // Only the insertion point moves back to the start of the expanded section; the header's flow
  // edge still leads to b.
  if (expanded_switch && (b->stmt_flags & stmt_flag_expanded) != 0) loopstmts_find_region_start(place);
  stmt_insert(h, place, nullptr, true);
  if (q != nullptr) flow_replace_edge(h, b, q);
  // 11, 12. The end.
  e->type_of_statement = row.end;
  if (r->kind != block_kind_wrapped_loop) msg_report_stmt(loopstmts_msg_parallel_end, e);
  if (!reuse) {
    e->flow_preds = flow_new_pred_array(1);
    e->flow_succs = flow_new_succ_array(1);
  } else {
    ensure_one_entry_arrays(e);
  }
  e->flow_pred_count = 1;
  e->flow_succ_count = 1;
  e->flow_preds[0] = l;
  e->flow_succs[0] = row.end_to_header ? h : x;
  stmt_insert(e, nullptr, a, true);
  if (l->flow_succ_count > 0) l->flow_succs[0] = e;
  if (x != nullptr)
    for (int32_t i = 0; i < x->flow_pred_count; ++i)
      if (x->flow_preds[i] == l) {
        // The exit edge now comes from the header for loops with a back edge, and from the end
        // otherwise. One entry is replaced, so other edges into x keep their sources.
        x->flow_preds[i] = row.end_to_header ? h : e;
        break;
      }
  // 13. The end's label (a new end starts without one).
  const bool target_out = (r->flags & region_flag_target_out) != 0;
  if (l->type_of_statement == stmt_kind_enddo && l->label > 0)
    e->label = l->label;
  else if (!target_out && l->label > 0 && l->lexical_pred != nullptr &&
           l->lexical_pred->type_of_statement == stmt_kind_target)
    e->label = l->label;
  // 14. The continue target put back.
  if (target_out && r->after_do_target != nullptr) {
    statement_record* t = r->after_do_target;
    // loopstmts_insert_before writes entry 0 of both arrays without allocating them, so they must
    // exist first.
    ensure_one_entry_arrays(t);
    if (l->label != 0 && t->label == l->label) {
      if (l->type_of_statement == stmt_kind_end_logical_if && l->flow_pred_count > 1)
        loopstmts_insert_before(t, l->flow_preds[0]);
      else if (l->type_of_statement == stmt_kind_end_if && l->flow_succ_count > 0)
        loopstmts_insert_before(t, l->flow_succs[0]);
      else if (l->flow_pred_count > 0)
        loopstmts_insert_before(t, l);
    } else {
      loopstmts_insert_before(t, e);
      // The sign of scratch4 selects the treatment of a second statement. With 40, statement 40 is
      // put between t and the end; with -40, statement 40 stays where it is and loses its label; 0
      // names none.
      const std::intptr_t after = t->scratch4;
      if (after > 0) {
        statement_record* c = stmt_num_to_ptr(static_cast<int32_t>(after), true);
        if (c != nullptr) {
          ensure_one_entry_arrays(c);
          loopstmts_insert_before(c, e);
        }
      } else if (after < 0) {
        statement_record* c = stmt_num_to_ptr(static_cast<int32_t>(-after), true);
        if (c != nullptr) {
          c->label = 0;
          msg_report_stmt(loopstmts_msg_label_moved, c);
        }
      }
    }
  }
  // 15. A re-used block at another level.
  if (reuse && r->level != r->depth) {
    msg_report_stmt(loopstmts_msg_reused_level, h);
    k->block_flags |= block_flag_inherited_exclusion;
    bool pruned = false;
    // The pruned clauses are judged against the current dependence graph, and the header is marked
    // restructured only if something was really taken off.
    h->stmt_expression = loopstmts_prune_header_clauses(h->stmt_expression, pruned);
    if (pruned) h->stmt_flags |= stmt_flag_restructured;
  }
  // 16.
  for (statement_record* s = h; s != nullptr; s = s->lexical_succ) {
    s->block = k;
    if (s == e) break;
  }
  // 18, 19. Notes.
  if (r->prev_same_source != nullptr || r->next_same_source != nullptr) {
    r->flags |= region_flag_distributed;
    msg_report_stmt(loopstmts_msg_distributed, h);
  }
  switch (r->kind) {
    case block_kind_forall:
    case block_kind_reduction:
    case block_kind_recurrence: msg_report_stmt(loopstmts_msg_vector, h); break;
    case block_kind_doall: msg_report_stmt(loopstmts_msg_concurrent, h); break;
    case block_kind_doall_group:
      msg_report_stmt(loopstmts_msg_vector, h);
      msg_report_stmt(loopstmts_msg_concurrent, h);
      break;
    default: break;
  }
  // The region now spans its header and end.
  r->first_stmt = h;
  r->last_stmt = e;
  // Until here a copied block still names the source's header and end; finish_one relies on the
  // new pair to bound its walk.
  k->block_first = h;
  k->block_last = e;
}

// 21, after the children: block references follow the new block.
void finish_one(fullmake_region_record* r) {
  block_record* k = r->new_block;
  // A re-used block needs no redirection, because the references already name it.
  if (k == nullptr || (r->flags & region_flag_maker_32) != 0 || k == r->source_block) return;
  if (k->block_first != nullptr && k->block_first->type_of_statement == stmt_kind_do)
    msg_report_stmt(loopstmts_msg_new_do, k->block_first);
  // The walk runs over the headers and ends of the children as well, which is why it has to wait
  // until they are in place.
  for (statement_record* s = k->block_first; s != nullptr; s = s->lexical_succ) {
    loopstmts_replace_block_refs(s->stmt_expression, r->source_block, k);
    if (s == k->block_last) break;
  }
}

}  // namespace

void loopstmts_build_blocks(fullmake_region_record* first) {
  // Each region before its children, the block references after them.
  std::vector<std::pair<fullmake_region_record*, bool>> pending;
  if (first != nullptr) pending.push_back({first, false});
  while (!pending.empty()) {
    auto [r, done] = pending.back();
    pending.pop_back();
    if (done) {
      finish_one(r);
      continue;
    }
    // The sibling is pushed first and so comes off the stack after the whole subtree of r. It is
    // pushed before the emptiness test, so an empty region is skipped with its children but not
    // its siblings.
    if (r->next != nullptr) pending.push_back({r->next, false});
    if (!region_nonempty(r)) continue;
    build_one(r);
    pending.push_back({r, true});
    if (r->first_child != nullptr) pending.push_back({r->first_child, false});
  }
}

// X must already have one-entry flow arrays. All successor entries of the first predecessor that
// name T are turned to X, so a branch with two edges to T keeps both together; other predecessors
// of T still lead straight to it. Without a predecessor, T is given a one-entry array to hold X.
void loopstmts_insert_before(statement_record* x, statement_record* t) {
  stmt_insert(x, t, nullptr, true);
  x->block = t->block;
  statement_record* p = pred0(t);
  x->flow_preds[0] = p;
  x->flow_succs[0] = t;
  if (p != nullptr)
    for (int32_t i = 0; i < p->flow_succ_count; ++i)
      if (p->flow_succs[i] == t) p->flow_succs[i] = x;
  if (t->flow_pred_count > 0)
    t->flow_preds[0] = x;
  else {
    t->flow_preds = flow_new_pred_array(1);
    t->flow_pred_count = 1;
    t->flow_preds[0] = x;
  }
}

void loopstmts_replace_block_refs(expression_node* expression, const block_record* from, block_record* to) {
  std::vector<expression_node*> pending;
  if (expression != nullptr) pending.push_back(expression);
  while (!pending.empty()) {
    expression_node* n = pending.back();
    pending.pop_back();
    const int32_t op = n->type_of_operation;
    // These operators without a left operand keep a block in the left slot, so it must not be
    // followed as an expression node.
    if (op >= op_loop_sdi && op <= op_raw_tripcount && !op_has_left(op)) {
      if (n->left.block() == from) n->set_left_block(to);
      continue;
    }
    if (op_has_left(op) && n->left_node() != nullptr) pending.push_back(n->left_node());
    if (op_has_right(op) && n->right_node() != nullptr) pending.push_back(n->right_node());
  }
}

expression_node* loopstmts_prune_header_clauses(expression_node* expression, bool& pruned) {
  pruned = false;
  expression_node* root = expression;
  // (holder, side) pairs: the slots that hold a subtree.
  std::vector<expr_word*> slots;
  // Works on the slot that holds a subtree rather than on the node, so a cell can be unlinked
  // without knowing its parent. For a slot holding A, B, rest with A written, the slot first takes
  // B and B is tested in turn; the first cell that stays is queued for its operands.
  auto visit_slot = [&](expr_word* slot) {
    while (slot->node() != nullptr && slot->node()->type_of_operation == op_substituted_pair &&
           written_in_graph(clause_symbol(slot->node()))) {
      expression_node* cell = slot->node();
      slot->set_node(cell->right_node());
      // Cut before the cell is handed over, or the dropped list would still reach the clauses that
      // remain.
      cell->set_right_node(nullptr);
      append_dropped(cell);
      pruned = true;
    }
    if (slot->node() != nullptr) slots.push_back(slot);
  };
  // A local slot stands above the root, so the root itself can be taken off like any other cell;
  // the result may be null.
  expr_word top;
  top.set_node(root);
  visit_slot(&top);
  while (!slots.empty()) {
    expression_node* n = slots.back()->node();
    slots.pop_back();
    if (op_has_left(n->type_of_operation)) visit_slot(n->left_slot());
    if (op_has_right(n->type_of_operation)) visit_slot(n->right_slot());
  }
  return top.node();
}

// Moves the end past the expanded section that the anchor lies in. Depth starts at 1 for that
// section, and nested begin and end markers are counted. After S1 as anchor, the sequence begin,
// S2, end, S3, end gives depths 2, 1, 0: the anchor becomes the last end marker and last becomes
// S3. If the expanded run stops before depth 0, both arguments stay unchanged.
void loopstmts_find_region_end(statement_record*& last, statement_record*& anchor) {
  statement_record* candidate = nullptr;
  statement_record* last_exec_before = nullptr;
  statement_record* last_exec = anchor;
  int32_t depth = 1;
  // The anchor already closes the section, so the search is skipped and last keeps its value.
  if (anchor->type_of_statement == stmt_kind_end_expanded_reversible) {
    depth = 0;
    candidate = anchor;
    last_exec_before = last;
  }
  for (statement_record* s = anchor->lexical_succ;
       candidate == nullptr && s != nullptr &&
       ((s->stmt_flags & stmt_flag_expanded) != 0 || s->type_of_statement == stmt_kind_deleted);
       s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_begin_expanded_reversible) {
      ++depth;
    } else if (k == stmt_kind_end_expanded_reversible) {
      --depth;
      if (depth == 0 || depth < 0) {
        if (depth < 0) depth = 0;
        candidate = s;
        last_exec_before = last_exec;
        break;
      }
    } else if (depth == 0 && is_border_marker(s)) {
      candidate = s;
      last_exec_before = last_exec;
      break;
    }
    // Null, deleted and nonexecutable statements are passed over, because last must be able to
    // carry the flow edge into the loop's end.
    if (k < stmt_kind_first_nonexecutable && k != stmt_kind_null && k != stmt_kind_deleted) last_exec = s;
  }
  if (candidate == nullptr) return;
  anchor = candidate;
  last = is_border_marker(candidate) ? candidate : last_exec_before;
}

// Walks back to the begin marker of the outermost expanded section around first, which stays
// unchanged if it is not expanded itself. Reaching unexpanded code or the start of the list
// without such a marker is an internal error.
void loopstmts_find_region_start(statement_record*& first) {
  if ((first->stmt_flags & stmt_flag_expanded) == 0) return;
  statement_record* start = nullptr;
  int32_t depth = 1;
  for (statement_record* s = first->lexical_pred; s != nullptr; s = s->lexical_pred) {
    const int32_t k = s->type_of_statement;
    if ((s->stmt_flags & stmt_flag_expanded) == 0 && k != stmt_kind_begin_expanded_reversible &&
        k != stmt_kind_end_expanded_reversible) {
      if (depth > 0 && start == nullptr) ir_internal_error("FIND 2");
      break;
    }
    if (k == stmt_kind_end_expanded_reversible) {
      ++depth;
    } else if (k == stmt_kind_begin_expanded_reversible) {
      --depth;
      // A begin marker met at depth 0 encloses the one already found, so the start moves out to
      // it. A closed neighbouring section goes from 0 to 1 and back to 0 with the start already
      // set, and does not move it.
      if ((depth == 0 && start == nullptr) || depth < 0) {
        start = s;
        if (depth < 0) depth = 0;
      }
    } else if (depth == 0) {
      // An ordinary expanded statement before the marker shows that an outer section is still
      // open, so the search begins again. In begin B1, S1, begin B2, S2, first, the walk finds B2,
      // drops it at S1 and ends with B1.
      depth = 1;
      start = nullptr;
    }
  }
  if (start == nullptr) ir_internal_error("FIND 1");
  first = start;
}

}  // namespace lor
