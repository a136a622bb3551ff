// Stmtcopy: copying a statement range with its flow and its blocks.
#include "ir/stmt_copy.hpp"

#include <algorithm>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/adjust_flow_links.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"

namespace lor {
namespace {

constexpr int32_t class_inserted = 18;

// One pair per copied statement, chained in lexical order. The cells come from heap_allocate and
// must not be used after stmt_range_copy calls heap_release.
struct copy_cell {
  copy_cell* next;
  statement_record* original;
  statement_record* copy;
};

// Filled in stages: stmtcopy_resolve_place sets the neighbours and the flow edge,
// stmtcopy_copy_statements adds the cells, the ends of the copies and the entry and exit. The flow
// and block steps then read it. P0, N0, entry and exit may each be null.
struct copy_place {
  statement_record* lexical_pred = nullptr;  // the copies go between these two
  statement_record* lexical_succ = nullptr;
  statement_record* p0 = nullptr;  // the flow edge P0 -> N0 the copy is spliced into
  statement_record* n0 = nullptr;
  copy_cell* cells = nullptr;
  statement_record* entry = nullptr;
  statement_record* exit = nullptr;
  statement_record* first_copy = nullptr;
  statement_record* last_copy = nullptr;
};

bool not_copied(int32_t kind) { return kind == stmt_kind_data || kind == stmt_kind_format ||
    kind == stmt_kind_deleted; }
bool opens_block(int32_t kind) {
  return kind == stmt_kind_do || kind == stmt_kind_forall || kind == stmt_kind_forall2 || kind == stmt_kind_doall ||
         kind == stmt_kind_do_reduction || kind == stmt_kind_do_recurrence || kind == stmt_kind_do_header3 ||
         kind == stmt_kind_do_while || kind == stmt_kind_begin_box;
}
bool copy_do_header(int32_t kind) { return kind == stmt_kind_do || kind == stmt_kind_do_reduction ||
    kind == stmt_kind_do_recurrence || kind == stmt_kind_do_while; }

// A null result also serves callers as the test that a statement lies outside the copied range.
// The search is linear, so its cost grows with the range.
statement_record* stmtcopy_find_copy(const statement_record* s, const copy_cell* cells) {
  if (s == nullptr) return nullptr;
  for (const copy_cell* c = cells; c != nullptr; c = c->next)
    if (c->original == s) return c->copy;
  return nullptr;
}

// With x given the copies go after it and z is N0; otherwise they go before y and z is P0. The
// anchor thus names the far end of the flow edge, the end which the lexical position does not
// supply.
void stmtcopy_resolve_place(statement_record* x, statement_record* y, statement_record* z, copy_place& place) {
  if (x != nullptr) {
    place.lexical_pred = x;
    place.lexical_succ = x->lexical_succ;
    // After a loop end, control goes on from the statement that the loop end leads back to, so its
    // first successor is taken as P0 instead of x.
    place.p0 = kind_is_loop_end(x->type_of_statement) && x->flow_succ_count > 0 ? x->flow_succs[0] : x;
    place.n0 = z;
  } else {
    place.lexical_pred = y != nullptr ? y->lexical_pred : nullptr;
    place.lexical_succ = y;
    place.p0 = z;
    place.n0 = y;
  }
}

flow_link_array fresh_array(int32_t n, bool preds) {
  if (n <= 0) return nullptr;
  return preds ? flow_new_pred_array(n) : flow_new_succ_array(n);
}

// Works in two passes: the first lists the originals, the second makes and chains the records.
// Flow arrays are only allocated here; stmtcopy_link_flow fills them once every copy exists.
void stmtcopy_copy_statements(statement_record* first, statement_record* last, bool keep_scratch,
                              copy_place& place) {
  // The originals first, so that a placement inside the range never meets a copy.
  copy_cell* tail = nullptr;
  for (statement_record* s = first;; s = s->lexical_succ) {
    // The last statement must be reachable from the first through lexical_succ; running off the
    // list is an internal error.
    if (s == nullptr) ir_internal_error("stmt out of range");
    if (!not_copied(s->type_of_statement)) {
      copy_cell* c = nullptr;
      heap_allocate(c, sizeof(copy_cell));
      *c = copy_cell{nullptr, s, nullptr};
      if (tail == nullptr)
        place.cells = c;
      else
        tail->next = c;
      tail = c;
    }
    if (s == last) break;
  }
  // The copies join the block of the statement that follows them. If that statement opens its
  // block, they stand in front of the block, so the search moves outward. Example: before the
  // header of an inner loop, the copies get the outer loop's block.
  block_record* b = place.lexical_succ != nullptr ? place.lexical_succ->block : nullptr;
  while (b != nullptr && b->block_first == place.lexical_succ) b = b->block_outer;

  statement_record* previous = nullptr;
  for (copy_cell* cell = place.cells; cell != nullptr; cell = cell->next) {
    const statement_record* s = cell->original;
    statement_record* c = stmt_new_record();
    cell->copy = c;
    c->type_of_statement = s->type_of_statement;
    c->line = s->line;
    c->line_extra = s->line_extra;
    c->lexical_pred = previous != nullptr ? previous : place.lexical_pred;
    if (previous != nullptr)
      previous->lexical_succ = c;
    else if (place.lexical_pred != nullptr)
      place.lexical_pred->lexical_succ = c;
    // The copy gets an expression of its own, so that stmtcopy_remap_expr can later change block
    // references in it without touching the original.
    c->stmt_expression = expr_copy(s->stmt_expression);
    c->stmt_flags = s->stmt_flags & ~stmt_flag_keep;
    if (keep_scratch) {
      c->scratch1 = s->scratch1;
      c->scratch2 = s->scratch2;
      c->scratch3 = s->scratch3;
      c->scratch4 = s->scratch4;
    }
    c->item_number = -1;  // a copy is no item of the graph in force
    c->aux_word1 = 0;
    c->stmt_marks = stmt_mark_inserted | (s->stmt_marks & stmt_marks_copied);
    // A copied target needs a label of its own, as two statements cannot share one; other kinds
    // get 0.
    c->label = s->type_of_statement == stmt_kind_target ? sym_new_label(0) : 0;
    c->flow_pred_count = s->flow_pred_count;
    c->flow_succ_count = s->flow_succ_count;
    c->flow_preds = fresh_array(s->flow_pred_count, true);
    c->flow_succs = fresh_array(s->flow_succ_count, false);
    c->block = b;
    msg_report_class_stmt(class_inserted, c);
    previous = c;
    if (place.first_copy == nullptr) place.first_copy = c;
    place.last_copy = c;
  }
  if (previous == nullptr) return;
  // Closes the chain behind the last copy. Where there is no neighbour on one side, the unit's own
  // list end is moved to the copies instead.
  previous->lexical_succ = place.lexical_succ;
  if (place.lexical_succ != nullptr)
    place.lexical_succ->lexical_pred = previous;
  else
    current_unit_globals.last_statement = previous;  // the list would otherwise end before the copies
  if (place.lexical_pred == nullptr) current_unit_globals.first_statement = place.first_copy;

  // Entry and exit are the first and last copies whose kind is below
  // stmt_kind_first_nonexecutable. If there is none, both stay null.
  for (copy_cell* cell = place.cells; cell != nullptr; cell = cell->next) {
    if (cell->copy->type_of_statement >= stmt_kind_first_nonexecutable) continue;
    if (place.entry == nullptr) place.entry = cell->copy;
    place.exit = cell->copy;
  }
  // A loop end hands control back to its header, so the range is really left from there. The exit
  // becomes the copy of the original loop end's first successor, or null if that statement was not
  // copied.
  if (place.exit != nullptr && kind_is_loop_end(place.exit->type_of_statement)) {
    const statement_record* original_end = nullptr;
    for (copy_cell* cell = place.cells; cell != nullptr; cell = cell->next)
      if (cell->copy == place.exit) original_end = cell->original;
    place.exit = original_end->flow_succ_count > 0 ? stmtcopy_find_copy(original_end->flow_succs[0], place.cells)
                                                   : nullptr;
  }
}

int32_t count_entries(const flow_link_array a, int32_t n, const statement_record* s) {
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i)
    if (a[i] == s) ++k;
  return k;
}

// Removes up to `how_many` entries equal to s from the array, compacting it.
void drop_entries(flow_link_array a, int32_t& n, const statement_record* s, int32_t how_many) {
  // Example: dropping one p from [p, q, p] gives [q, p, null] with n = 2. The order of the
  // remaining entries is kept.
  int32_t out = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (a[i] == s && how_many > 0) {
      --how_many;
      continue;
    }
    a[out++] = a[i];
  }
  for (int32_t i = out; i < n; ++i) a[i] = nullptr;
  n = out;
}

void add_pred(statement_record* s, statement_record* p) { *flow_pred_slot(s->flow_preds, s->flow_pred_count) = p; }
void add_succ(statement_record* s, statement_record* t) { *flow_succ_slot(s->flow_succs, s->flow_succ_count) = t; }

// First fills each copy's arrays from its original's, mapping statements inside the range to their
// copies, then splices entry and exit into the P0 -> N0 edge. Edges are kept at both ends, and
// parallel edges count separately, so each entry changed on one side needs its match on the other.
void stmtcopy_link_flow(copy_place& place) {
  statement_record* const p0 = place.p0;
  statement_record* const n0 = place.n0;
  for (copy_cell* cell = place.cells; cell != nullptr; cell = cell->next) {
    const statement_record* o = cell->original;
    statement_record* c = cell->copy;
    for (int32_t i = 0; i < c->flow_succ_count; ++i) {
      statement_record* t = o->flow_succs[i];
      if (statement_record* ct = stmtcopy_find_copy(t, place.cells)) {
        c->flow_succs[i] = ct;
        continue;
      }
      if (t == nullptr) continue;
      if (c == place.exit && !kind_is_terminal(c->type_of_statement)) {
        // For an exit that is a loop header, a successor outside the range is the way out of the
        // loop, so it leads to N0.
        if (copy_do_header(c->type_of_statement)) {
          c->flow_succs[i] = n0;
          continue;
        }
        // When the copies were placed directly behind the range, the original's lexical successor
        // is now the first copy. The search for its fall-through has to start beyond the copies.
        statement_record* from = o->lexical_succ == place.first_copy ? place.lexical_succ : o->lexical_succ;
        const statement_record* fall = from != nullptr ? flow_next_lexical_executable(from, false) : nullptr;
        // A successor that is no target statement, or is the one reached by falling through, is
        // the normal way on and becomes N0. A jump to some other target is kept below.
        if (t->type_of_statement != stmt_kind_target || t == fall) {
          c->flow_succs[i] = n0;
          continue;
        }
      }
      // A way out of the range keeps its target, which gains the copy as a predecessor.
      c->flow_succs[i] = t;
      add_pred(t, c);
    }
    for (int32_t i = 0; i < c->flow_pred_count; ++i) {
      statement_record* p = o->flow_preds[i];
      if (statement_record* cp = stmtcopy_find_copy(p, place.cells)) {
        c->flow_preds[i] = cp;
      } else if (p == nullptr) {
      } else if (c == place.entry) {
        // Each outside predecessor of the entry turns into P0, so several can give repeated
        // entries; the count is corrected after this loop.
        c->flow_preds[i] = p0;
      } else {
        // A jump into the middle of the range now reaches the copy as well, so its source gains
        // the copy as a successor.
        c->flow_preds[i] = p;
        add_succ(p, c);
      }
    }
  }
  // The edge P0 -> N0 becomes P0 -> entry and exit -> N0, with as many entries on both sides.
  statement_record* entry = place.entry;
  statement_record* exit = place.exit;
  // Counts parallel edges, as a branch may name N0 more than once. With either end missing there
  // is no edge to split and the count is 0.
  const int32_t edges = p0 != nullptr && n0 != nullptr ? count_entries(p0->flow_succs, p0->flow_succ_count, n0) : 0;
  if (entry != nullptr && p0 != nullptr) {
    // Brings the entry's P0 entries to the number of split edges. Example: with have = 3 and edges
    // = 1 two are dropped; with have = 0 and edges = 2 two are added.
    const int32_t have = count_entries(entry->flow_preds, entry->flow_pred_count, p0);
    if (have > edges) drop_entries(entry->flow_preds, entry->flow_pred_count, p0, have - edges);
    for (int32_t i = have; i < edges; ++i) add_pred(entry, p0);
    if (n0 != nullptr)
      for (int32_t i = 0; i < p0->flow_succ_count; ++i)
        if (p0->flow_succs[i] == n0) p0->flow_succs[i] = entry;
  }
  if (n0 != nullptr && p0 != nullptr) {
    // Reuses P0's places in N0's predecessors for the exit, drops the P0 entries left over and
    // adds what is still lacking. Example: edges = 2 and out = 1 replaces one and drops one; edges
    // = 1 and out = 3 replaces one and adds two. Without an entry there is no exit either, and the
    // P0 -> N0 edge stays.
    const int32_t out = exit != nullptr ? count_entries(exit->flow_succs, exit->flow_succ_count, n0) : 0;
    int32_t replaced = 0;
    for (int32_t i = 0; i < n0->flow_pred_count && replaced < out; ++i) {
      if (n0->flow_preds[i] == p0) {
        n0->flow_preds[i] = exit;
        ++replaced;
      }
    }
    if (entry != nullptr) drop_entries(n0->flow_preds, n0->flow_pred_count, p0, edges - replaced);
    for (int32_t i = replaced; i < out; ++i) add_pred(n0, exit);
  } else if (n0 != nullptr && exit != nullptr) {
    // No P0 means nothing to replace, so only the exit entries still lacking are added.
    const int32_t out = count_entries(exit->flow_succs, exit->flow_succ_count, n0);
    for (int32_t i = count_entries(n0->flow_preds, n0->flow_pred_count, exit); i < out; ++i) add_pred(n0, exit);
  }
}

// Follows right operands in the loop and recurses only into left ones, so a long right chain does
// not deepen the call stack.
void stmtcopy_remap_expr(expression_node* e, block_record** table, int32_t table_size) {
  auto map = [&](expression_node* n) {
    block_record* b = n->left_block();
    const int32_t number = block_ptr_to_num(b, true);
    // Table entries of blocks that were not copied point to the block itself, so those references
    // keep their value. Numbers outside 1 to table_size - 1 are left alone.
    if (number >= 1 && number < table_size) n->set_left_block(table[number]);
  };
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    // In these operations the left operand is a block, not an expression, so the walk ends here.
    if (op >= op_loop_sdi && op <= op_raw_tripcount) {
      map(e);
      return;
    }
    if ((op >= op_c_reduction && op <= op_a_reduction) || op == op_v_reduction) map(e);
    if (op_has_left(op)) stmtcopy_remap_expr(e->left_node(), table, table_size);
    e = op_has_right(op) ? e->right_node() : nullptr;
  }
}

// The table maps old block numbers to blocks. Example: with block_count 4 its size is 5; if block
// 2 is copied, table[2] becomes the new block, and copied expressions naming block 2 are changed
// to it.
void stmtcopy_copy_blocks(copy_place& place) {
  // Taken before add_block is called, so the table covers just the blocks that existed when the
  // copy began.
  const int32_t size = current_unit_globals.block_count + 1;
  block_record** table = nullptr;
  heap_allocate(table, static_cast<std::uint32_t>(sizeof(block_record*)) * static_cast<std::uint32_t>(size));
  table[0] = nullptr;
  for (int32_t i = 1; i < size; ++i) table[i] = block_num_to_ptr(i, true);
  bool made = false;
  for (copy_cell* cell = place.cells; cell != nullptr; cell = cell->next) {
    const statement_record* s = cell->original;
    if (!opens_block(s->type_of_statement)) continue;
    block_record* ob = s->block;
    // Only the statement that is its block's first one stands for the block.
    if (ob == nullptr || ob->block_first != s) continue;
    // A block is copied only if its last statement was copied too; otherwise the copied header
    // stays in the surrounding block.
    statement_record* last = stmtcopy_find_copy(ob->block_last, place.cells);
    if (last == nullptr) continue;
    block_record* nb = add_block(ob->block_kind, cell->copy, last);
    block_sets_copy(ob, nb);
    block_take_record(nb, ob);
    if (ob->related_block != nullptr) {
      const int32_t r = block_ptr_to_num(ob->related_block, true);
      // The table gives the copy if the related block was handled earlier in this loop, and
      // otherwise the block itself.
      nb->related_block = r >= 1 && r < size ? table[r] : ob->related_block;
    } else {
      nb->related_block = nb;
    }
    // Cleared after block_take_record, so that nothing taken over from the original remains in
    // these words.
    for (int32_t& word : nb->bound_expressions) word = 0;
    const int32_t number = block_ptr_to_num(ob, true);
    if (number >= 1 && number < size) table[number] = nb;
    cell->copy->block = nb;
    made = true;
  }
  // Without a new block the table still maps each number to its own block, so the walk over the
  // expressions would change nothing.
  if (!made) return;
  for (statement_record* c = place.first_copy; c != nullptr; c = c->lexical_succ) {
    stmtcopy_remap_expr(c->stmt_expression, table, size);
    if (c == place.last_copy) break;
  }
}

// Leaves each pair pointing at each other through scratch1, so that a caller can go from original
// to copy and back once the cells are released.
void stmtcopy_link_originals(const copy_place& place) {
  for (const copy_cell* cell = place.cells; cell != nullptr; cell = cell->next) {
    cell->original->scratch1 = reinterpret_cast<std::intptr_t>(cell->copy);
    cell->copy->scratch1 = reinterpret_cast<std::intptr_t>(cell->original);
  }
}

}  // namespace

// Resolves the place, copies the statements, then links flow and blocks. If the range holds
// nothing to copy, the result is null and the statement list and flow are unchanged.
statement_record* stmt_range_copy(statement_record* first, statement_record* last, statement_record* after_x,
                                  statement_record* before_y, statement_record* anchor_z,
                                  statement_record*& result, bool keep_scratch, bool link_originals) {
  // Both options use scratch1 of the copies: the links would overwrite the values just kept.
  if (keep_scratch && link_originals) ir_internal_error("Only one option makes sense");
  Lqqmrk();
  result = nullptr;
  copy_place place;
  stmtcopy_resolve_place(after_x, before_y, anchor_z, place);
  // An original that is not copied (a deleted statement, DATA, FORMAT) links to no copy: its
  // scratch word may hold what an earlier phase left there.
  if (link_originals) {
    for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
      s->scratch1 = 0;
      if (s == last) break;
    }
  }
  stmtcopy_copy_statements(first, last, keep_scratch, place);
  if (place.first_copy != nullptr) {
    result = place.first_copy;
    stmtcopy_link_flow(place);
    stmtcopy_copy_blocks(place);
    if (link_originals) stmtcopy_link_originals(place);
  }
  // Gives back the cells and the block table, so it must come after the last step that searches
  // them.
  heap_release();
  return result;
}

// Returns the symbol numbers in rising order without duplicates. The range includes its last
// statement; if that is never met, the walk goes on to the end of the list.
std::vector<int32_t> stmt_range_collect_symbols(const statement_record* first, const statement_record* last) {
  std::vector<int32_t> symbols;
  for (const statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (kind_is_executable(s->type_of_statement)) {
      expr_walk_stack<const expression_node*> pending;
      if (s->stmt_expression != nullptr) pending.push(s->stmt_expression);
      while (!pending.empty()) {
        const expression_node* n = pending.pop();
        const int32_t op = n->type_of_operation;
        // Reference nodes carry the symbol number as the value of their right operand.
        if (op_is_reference(op) || op == op_ref_other) symbols.push_back(n->right_value());
        if (op_has_right(op) && n->right.is_set()) pending.push(n->right_node());
        if (op_has_left(op) && n->left.is_set()) pending.push(n->left_node());
      }
    }
    if (s == last) break;
  }
  // std::unique removes only neighbouring duplicates, so the sort must come first: 7, 3, 7 becomes
  // 3, 7, 7 and then 3, 7.
  std::sort(symbols.begin(), symbols.end());
  symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
  return symbols;
}

}  // namespace lor
