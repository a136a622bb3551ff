/*
 * Lays one loop nest out as a tree of region records and moves the statements of its loop-body
 * stretches into their new order. fullmake_build resets the shared state st and starts walk, which
 * descends the loop tree and hands the stretches of statements between inner loops to range. range
 * orders a stretch through stretch_chain and reorder, picks a mode from each state code and calls
 * place, which goes from the outermost level inwards and extends a level's record or makes one
 * with new_record. The level cells in st carry the current records between these calls, so one
 * build must end before another starts.
 */
#include "parallel/fullmake.hpp"

#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "dependence/dependence_items.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/stmt_reorder.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/engine_lists.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/stmt_states.hpp"
#include "loops/stretch_order.hpp"
#include "parallel/full_recurrence.hpp"

namespace lor {
namespace {

// One level of the made tree.
struct level_cell {
  // The newest record of this level. It returns to null when the level above gets a new record, so
  // a sibling chain stays under one parent.
  fullmake_region_record* current = nullptr;
  block_record* loop = nullptr;
  condition_node* lower = nullptr;
  condition_node* upper = nullptr;
  // Constructs opened since the current record began and still unclosed; a closer met at 0 was
  // opened elsewhere and does not extend the record.
  int32_t if_count = 0;
  bool open = false;
};

struct fullmake_state {
  int32_t base_level = 0;
  bool second_version = false;
  const full_stmt_states* states = nullptr;
  std::deque<level_cell> levels;  // index 1..; growing keeps references to the cells in use
};
fullmake_state st;

// Makes the cell on first use. new_record keeps its reference to one cell while asking for the
// next level, which may grow the container.
level_cell& cell(int32_t level) {
  if (level >= static_cast<int32_t>(st.levels.size())) st.levels.resize(static_cast<std::size_t>(level) + 1);
  return st.levels[static_cast<std::size_t>(level)];
}

bool is_closer(int32_t k) { return order_kind_closes(k); }
bool is_opener(int32_t k) { return order_kind_opens(k); }

template <class T>
T* heap_new() {
  T* p = nullptr;
  heap_allocate(p, static_cast<std::uint32_t>(sizeof(T)));
  return new (p) T{};
}

statement_record* statement_of(int32_t item) {
  const dependence_item* d = dep_item(item);
  return d != nullptr ? d->item_statement : nullptr;
}

int32_t version_of(bool second) { return second ? 2 : 1; }


// The current records of levels 1..L end with S.
void extend(statement_record* s, int32_t level) {
  for (int32_t l = 1; l <= level; ++l)
    if (fullmake_region_record* r = cell(l).current) r->last_stmt = s;
}

// Starts from the source block's depth and takes one off for each step out to the reference block:
// depth 3 with the parent as reference gives 2.
int32_t outer_count_of(const block_record* source, int32_t depth) {
  const block_record* ref = source->related_block;
  if (ref == nullptr || ref == source) return 0;
  int32_t count = depth;
  for (const block_record* b = source; b != nullptr && b != ref && count >= 0; b = b->block_outer) --count;
  return count;
}

// Links the new record to its sibling, its parent and the end of its source block's chain. The
// outer levels must have been placed for S already, or the record would get the wrong parent.
fullmake_region_record* new_record(int32_t level, statement_record* s, int32_t mode, fullmake_item_list* list,
                                   int32_t code) {
  level_cell& c = cell(level);
  fullmake_region_record* r = heap_new<fullmake_region_record>();
  block_record* source = c.loop;
  r->source_block = source;
  r->first_stmt = s;
  r->last_stmt = s;
  r->prev = c.current;
  if (c.current != nullptr) c.current->next = r;
  fullmake_region_record* parent = level > 1 ? cell(level - 1).current : nullptr;
  r->parent = parent;
  if (parent != nullptr && parent->first_child == nullptr) parent->first_child = r;
  if (source != nullptr) {
    if (fullmake_region_record* last = block_last_region(source); last != nullptr) {
      last->next_same_source = r;
      r->prev_same_source = last;
    } else {
      block_set_first_region(source, r);
    }
    block_set_last_region(source, r);
    r->depth = source->block_depth - st.base_level + 1;
    r->outer_count = outer_count_of(source, r->depth);
  }
  r->level = level;
  r->kind = mode;
  r->item_list = (mode == 6 || mode == 7) ? list : nullptr;
  r->engine_words[0] = reinterpret_cast<std::intptr_t>(c.lower);
  r->engine_words[1] = reinterpret_cast<std::intptr_t>(c.upper);
  s->scratch2 = code;
  c.current = r;
  c.open = true;
  c.if_count = 0;
  // Records one level down belong to the former sibling, so that level starts afresh; deeper
  // levels follow when it makes its own new record.
  level_cell& below = cell(level + 1);
  below.current = nullptr;
  below.open = false;
  extend(s, level - 1);
  return r;
}

// The copy of a statement's list record: its state code and its entries.
fullmake_item_list* list_copy(int32_t code, const void* record) {
  if (record == nullptr) return nullptr;
  const auto* source = static_cast<const full_recurrence_record*>(record);
  fullmake_item_list* l = heap_new<fullmake_item_list>();
  l->class_code = code;
  l->count = source->entries > 0 ? source->entries : 0;
  // A count of 10 leaves 2 entries for the extra array, and band(8) then reads its element 0.
  if (l->count > fullmake_band_capacity) {
    const int32_t extra = l->count - fullmake_band_capacity;
    heap_allocate(l->more, static_cast<std::uint32_t>(sizeof(fullmake_band_entry)) * static_cast<std::uint32_t>(extra));
    for (int32_t k = 0; k < extra; ++k) new (&l->more[k]) fullmake_band_entry{};
  }
  // A recurrence record holds one entry: the reference its statement reads.
  if (l->count >= 1) l->band(0).band = source->read;
  return l;
}

void place(int32_t level, int32_t item, int32_t mode, int32_t k, fullmake_item_list* list, int32_t last_level,
           bool inner, int32_t code);

// The chain of the stretch first..last: its head and the statements in chain order.
std::vector<int32_t> stretch_chain(int32_t first, int32_t last, bool second) {
  const full_stmt_states& states = *st.states;
  const int32_t version = version_of(second);
  // The chain is entered through the first statement whose code is above the serial one, or
  // through the last statement of the stretch if there is none; order_head then finds its start.
  int32_t start = 0;
  for (int32_t s = first; s <= last && start == 0; ++s)
    if (states.holds(s) && states[s].code > stmt_state_serial) start = s;
  if (start == 0) start = last;
  std::vector<int32_t> chain;
  if (!states.holds(start)) return chain;
  const int32_t head = order_head(states, start, version);
  // The walk takes at most as many steps as there are states, so links that form a ring cannot
  // keep it going.
  const int32_t span = states.high - states.low + 1;
  for (int32_t s = head, steps = 0; s != 0 && states.holds(s) && steps < span; ++steps) {
    chain.push_back(s);
    s = order_next(states[s], version);
  }
  return chain;
}

void reorder(int32_t first, int32_t last, const std::vector<int32_t>& chain) {
  bool in_order = static_cast<int32_t>(chain.size()) == last - first + 1;
  for (std::size_t i = 0; in_order && i < chain.size(); ++i)
    if (chain[i] != first + static_cast<int32_t>(i)) in_order = false;
  if (in_order) return;
  std::vector<stmt_reorder_group_pair> pairs;
  for (int32_t s : chain) {
    statement_record* x = statement_of(s);
    if (x == nullptr) continue;
    statement_record* end = x;
    // A conditional assignment held as an IF moves as one group up to its second flow successor;
    // moving the IF alone would part it from its body.
    if ((x->type_of_statement == stmt_kind_logical_if || x->type_of_statement == stmt_kind_block_if) &&
        (x->stmt_flags & stmt_flag_conditional_assignment) != 0 && x->flow_succ_count > 1 && x->flow_succs[1] != nullptr)
      end = x->flow_succs[1];
    pairs.push_back({x, end});
  }
  statement_record* f = statement_of(first);
  statement_record* l = statement_of(last);
  if (pairs.empty() || f == nullptr || l == nullptr) return;
  stmt_reorder_group_list list{static_cast<int32_t>(pairs.size()), pairs.data()};
  stmt_reorder_groups(f, l, list);
}

void range(int32_t first, int32_t last, int32_t level, bool second) {
  if (first < 1 || last < first) return;
  const full_stmt_states& states = *st.states;
  const std::vector<int32_t> chain = stretch_chain(first, last, second);
  reorder(first, last, chain);
  statement_record* last_stmt = statement_of(last);
  int32_t previous_mode = 1;
  for (int32_t i : chain) {
    const full_stmt_state& x = states[i];
    statement_record* s = statement_of(i);
    if (s == nullptr) continue;
    int32_t k = x.parallel_levels;
    int32_t mode = 1;
    fullmake_item_list* list = nullptr;
    const int32_t code = x.code;
    // An inner loop's end can be on the chain of the stretch after it (when an END IF closing the
    // inner loop's body starts that stretch): the loop's own records place it, so it is passed over.
    if (code == stmt_state_loop_head || code == stmt_state_loop_end) continue;
    if (code == 0) {
      msg_report_p1(msg_internal_error, cs("illegal item in fullmake"));
      continue;
    }
    if (code == stmt_state_label) {
      // A label makes no record. It extends the current ones when it ends the stretch; when only
      // the final CONTINUE follows, that CONTINUE becomes their end.
      if (i == last) {
        extend(s, level);
      } else if (last_stmt != nullptr && last_stmt->type_of_statement == stmt_kind_continue && s->lexical_succ == last_stmt) {
        extend(last_stmt, level);
      }
      continue;
    }
    if (code == stmt_state_serial) {
      if (is_closer(s->type_of_statement)) {
        // The level count comes from the construct being closed rather than from the END's own
        // state.
        k = fullmake_if_levels(s, states);
        mode = previous_mode;
      }
    } else if (code == stmt_state_cycle_free || code == stmt_state_cycle_free + 1) {
      mode = 3;
    } else if (code == stmt_state_cycle_broken) {
      mode = 3;
      s->stmt_flags |= stmt_flag_unconditional_def;
    } else if (code >= stmt_state_first_recurrence && code <= 38) {
      mode = 6;
      list = list_copy(code, x.list_record);
    } else if (code >= stmt_state_first_group && code <= stmt_state_last_group) {
      mode = 7;
      list = list_copy(code, x.list_record);
    }
    // Any other code (5, and the codes no step of the engine gives) is serial.
    previous_mode = mode;
    place(level, i, mode, k, list, x.decision_level, false, code);
  }
}

// K counts the innermost levels that take the mode: at level 3 with k 2, levels 3 and 2 get it and
// level 1 is serial. Outer levels go first because new_record links to their current records.
void place(int32_t level, int32_t item, int32_t mode, int32_t k, fullmake_item_list* list, int32_t last_level,
           bool inner, int32_t code) {
  statement_record* s = statement_of(item);
  if (s == nullptr) return;
  // 1. The outer levels first.
  if (level > 1) {
    if (k - 1 > 0) {
      const int32_t lc = list != nullptr ? list->class_code : 0;
      // For these classes the levels outside the described one become mode 3; otherwise the mode
      // is carried outwards unchanged. The description itself stays at the innermost level.
      const bool parallel_outside = (lc >= 39 && lc <= 65) || (lc >= 72 && lc <= 77);
      place(level - 1, item, parallel_outside ? 3 : mode, k - 1, nullptr, last_level, true, code);
    } else {
      place(level - 1, item, 1, 0, nullptr, last_level, true, code);
    }
  }
  // 2.
  level_cell& c = cell(level);
  int32_t effective = k > 0 ? mode : 1;
  // The decision level wins over k, even when k has run out at this level.
  if (last_level == level) effective = 4;
  fullmake_region_record* r = c.current;
  const bool continues = r != nullptr && r->kind == effective && r->source_block == c.loop && c.open;
  const int32_t kind = s->type_of_statement;
  const bool closer = is_closer(kind);
  // 3.
  bool made = false;
  // Modes 6 and 7 get a record per statement, since each carries its own description. A closer or
  // an ELSE never begins a record, as its construct was opened before it.
  if ((r == nullptr || !continues || effective == 6 || effective == 7) && !closer && kind != stmt_kind_else) {
    new_record(level, s, effective, list, code);
    made = true;
  }
  // 4.
  if (!made && !inner && kind != stmt_kind_else && (!closer || c.if_count > 0)) extend(s, level);
  // 5.
  if (is_opener(kind)) ++c.if_count;
  if (closer && c.if_count > 0) --c.if_count;
}

// The statements after the loop body's last placed statement up to the loop's end that close
// constructs of the body (an END IF after the last numbered statement, or after an inner loop)
// stay in the body: the current records of levels 1..L end with the last of them.
void keep_trailing_closers(block_record* loop, int32_t level) {
  fullmake_region_record* r = cell(level).current;
  if (loop == nullptr || r == nullptr || r->source_block != loop || r->last_stmt == nullptr) return;
  statement_record* end = loop->block_last;
  statement_record* last_closer = nullptr;
  // Loop ends, CONTINUE and empty statements are passed over; the first statement of another sort
  // ends the search.
  for (statement_record* s = r->last_stmt->lexical_succ; s != nullptr && s != end; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (is_closer(k)) {
      last_closer = s;
    } else if (!(kind_is_loop_end(k) || k == stmt_kind_end_forall || k == stmt_kind_end_doall ||
                 k == stmt_kind_continue || k == stmt_kind_null || k == stmt_kind_target || k == stmt_kind_deleted)) {
      break;
    }
  }
  if (last_closer != nullptr) extend(last_closer, level);
}

// An entry's first inner loop is the next entry, one level deeper. With ALL set the siblings of
// the start entry are taken too; an inner loop is walked without it, because its caller steps
// through the siblings itself to place the statements between them.
void walk(loop_nest_tree* tree, int32_t n, int32_t level, bool all) {
  for (int32_t e = n; tree != nullptr && tree->has_entry(e); e = tree->entry(e).next_sibling) {
    const full_loop_record& r = tree->entry(e);
    if (r.child_tree != nullptr) {
      // An entry with a child tree is replaced by that tree, which is entered at the entry's level
      // number and laid out at the same level.
      walk(r.child_tree, r.level, level, true);
    } else {
      level_cell& c = cell(level);
      c.loop = r.loop;
      c.lower = r.bounds_rewritten != 0 ? r.lower_bound : nullptr;
      c.upper = r.bounds_rewritten != 0 ? r.upper_bound : nullptr;
      int32_t start = r.first_stmt;
      if (e < tree->count && tree->entry(e + 1).level == r.level + 1) {
        for (int32_t ci = e + 1; tree->has_entry(ci); ci = tree->entry(ci).next_sibling) {
          const full_loop_record& inner = tree->entry(ci);
          // A stretch before an inner loop goes by that loop's question, the stretch after the
          // last one by the question of the enclosing loop.
          range(start, item_number_before(inner.first_stmt), level, st.second_version && inner.question < 0);
          walk(tree, ci, level + 1, false);
          // The inner walk may have set the cell's loop of its own level only.
          cell(level).loop = r.loop;
          cell(level).lower = r.bounds_rewritten != 0 ? r.lower_bound : nullptr;
          cell(level).upper = r.bounds_rewritten != 0 ? r.upper_bound : nullptr;
          start = item_number_after(inner.last_stmt, true);
          if (inner.next_sibling == 0) break;
        }
      }
      if (start >= 1) range(start, r.last_stmt, level, st.second_version && r.question < 0);
      keep_trailing_closers(r.loop, level);
    }
    if (!all) break;
  }
}

}  // namespace

// The pointer shares a scratch word of the block, so block_clear_region_words has to run before
// the first read, or leftovers would pass for a record.
fullmake_region_record* block_first_region(const block_record* block) {
  return reinterpret_cast<fullmake_region_record*>(block->scratch1);
}
fullmake_region_record* block_last_region(const block_record* block) {
  return reinterpret_cast<fullmake_region_record*>(block->scratch2);
}
void block_clear_region_words(block_record* b) {
  blocks_walk_tree(b, [](block_record* x) {
    block_set_first_region(x, nullptr);
    block_set_last_region(x, nullptr);
  });
}

void block_set_first_region(block_record* block, fullmake_region_record* region) {
  block->scratch1 = reinterpret_cast<std::intptr_t>(region);
}
void block_set_last_region(block_record* block, fullmake_region_record* region) {
  block->scratch2 = reinterpret_cast<std::intptr_t>(region);
}

int32_t fullmake_if_levels(const statement_record* end_stmt, const full_stmt_states& states) {
  int32_t count = 0;
  // The END itself brings the count to 1. With an IF nested inside, the counts run 1, 2, 1, 0 and
  // stop at the outer IF. An ELSE also takes one off, so the walk from its own END IF can stop
  // there.
  for (const statement_record* x = end_stmt; x != nullptr; x = x->lexical_pred) {
    const int32_t k = x->type_of_statement;
    if (is_closer(k)) {
      ++count;
    } else if (is_opener(k) || k == stmt_kind_else_if || k == stmt_kind_else) {
      if (--count == 0) {
        const int32_t item = x->item_number;
        return states.holds(item) ? states[item].parallel_levels : 0;
      }
    }
  }
  return 0;
}

// The level 1 cell is not cleared during the walk, so following prev back from its last record
// reaches the first. The result is null when no record was made.
fullmake_region_record* fullmake_build(block_record* outer, loop_nest_tree* tree, const full_stmt_states& states,
                                       bool second_version) {
  // 1.
  st = fullmake_state{};
  st.base_level = outer->block_depth;
  st.second_version = second_version;
  st.states = &states;
  block_clear_region_words(outer);
  cell(1) = level_cell{};
  // 2.
  walk(tree, 1, 1, true);
  // 3.
  fullmake_region_record* r = cell(1).current;
  while (r != nullptr && r->prev != nullptr) r = r->prev;
  st.states = nullptr;
  return r;
}

void fullmake_module_reset() { st = fullmake_state{}; }

// Visits a record, then its children, then its next sibling, which waits on the stack meanwhile.
// For A with children B and C, followed by D, the ordinals are 1, 2, 3 and 4.
int32_t fullmake_region_ordinal(const fullmake_region_record* first, const fullmake_region_record* region) {
  std::vector<const fullmake_region_record*> pending;
  int32_t n = 0;
  for (const fullmake_region_record* r = first; r != nullptr || !pending.empty();) {
    if (r == nullptr) {
      r = pending.back();
      pending.pop_back();
      continue;
    }
    ++n;
    if (r == region) return n;
    if (r->next != nullptr) pending.push_back(r->next);
    r = r->first_child;
  }
  return 0;
}

}  // namespace lor
