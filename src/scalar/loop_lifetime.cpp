/*
 * Fills the two symbol sets of each loop block from the references inside the loop, then narrows
 * or replaces them with the result of a backward liveness solution. lifetime_analysis drives it:
 * lifetime_allocate_block_sets collects, lifetime_select_symbols gives the collected symbols bit
 * positions, the solver runs over the basic blocks, and lifetime_apply_to_loop_sets rewrites the
 * sets. The first set is matched against the flow edges that leave a loop, the second against
 * those that enter it. The set tables stay in current_unit_globals for later users, while the
 * range tables, data-flow state and live sets are released at the end, so the rewrite has to come
 * before that.
 */
#include "scalar/loop_lifetime.hpp"

#include <vector>

#include "foundation/bitset.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/dataflow.hpp"
#include "scalar/lifetime.hpp"
#include "symbolic/asksym.hpp"

namespace lor {
namespace {

// One of these bits is enough. The same mask is tested on single loops in lifeset_tree_needs_sets
// and on the root block in lifetime_analysis.
constexpr std::uint32_t feature_needs_sets = 0x8000 | 0x800 | 0x2;
constexpr int32_t collect_stack_entries = 15;

current_unit_globals_type& g() { return current_unit_globals; }

// A kind listed here pushes a block on the loop stack of lifetime_allocate_block_sets and a kind
// in closes pops one. A new construct has to be added to both, or later references are charged to
// the wrong loops.
bool opens(int32_t k) {
  switch (k) {
    case stmt_kind_do: case stmt_kind_forall: case stmt_kind_forall2: case stmt_kind_doall: case stmt_kind_cloop:
    case stmt_kind_doacross: case stmt_kind_do_reduction: case stmt_kind_do_recurrence: case stmt_kind_do_header3:
    case stmt_kind_do_while: case stmt_kind_unit_header: case stmt_kind_begin_box: case stmt_kind_begin_copy:
      return true;
    default:
      return false;
  }
}

bool closes(int32_t k) {
  switch (k) {
    case stmt_kind_enddo: case stmt_kind_end_forall: case stmt_kind_end_doall: case stmt_kind_endcloop:
    case stmt_kind_end_doacross: case stmt_kind_end_do_reduction: case stmt_kind_end_do_recurrence:
    case stmt_kind_end_do: case stmt_kind_unit_end: case stmt_kind_end_box: case stmt_kind_end_copy:
      return true;
    default:
      return false;
  }
}

int32_t ref_symbol(const expression_node* n) { return n->right.value(); }
bool valid(int32_t s) { return s >= 1 && s <= sym_count(); }

// The symbol a reference enters the sets as (0: none).
int32_t collected_symbol(int32_t s) {
  // A scalar enters under its own number. A non-scalar enters only with flag_expansion set, and
  // then under its original symbol, so that different descendants of one variable share a single
  // entry.
  if (!valid(s)) return 0;
  const symbol_record* r = sym_fetch(s);
  if (r->symbol_class != 2 && r->symbol_class != 6 && r->symbol_class != sym_class_variable) return 0;
  if ((r->flags & flag_expansion) == 0 && r->shape != shape_scalar) return 0;
  if (r->shape == shape_scalar) return s;
  return lifeset_original_symbol(s);
}

// The symbol goes into the set of each open loop, not just the innermost: a write inside an inner
// loop is also a write of the loops around it.
void collect_into(int32_t s, bool first_set, const std::vector<block_record*>& loops) {
  for (block_record* b : loops) {
    if (first_set) {
      // With assertions on, a symbol that has this property for the loop stays out of its first
      // set. refill repeats the test, so the rewrite cannot bring the symbol back.
      if (switch_block.assertions_on != 0 && asksym_has_property64(s, b)) continue;
      block_set_add(s, b);
    } else {
      block_set2_add(s, b);
    }
  }
}

// An explicit stack of 15 entries; beyond that depth an operand is handled by a nested call.
void lifeset_collect_expression(const expression_node* root, const std::vector<block_record*>& loops) {
  const expression_node* stack[collect_stack_entries];
  int32_t top = 0;
  stack[top++] = root;
  while (top > 0) {
    const expression_node* n = stack[--top];
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op >= op_ref_use && op <= op_ref_read) {
      const int32_t s = collected_symbol(ref_symbol(n));
      if (s == 0) continue;
      // op_ref_use goes to the second set only and op_ref_def to the first only. The other kinds
      // in the range, op_ref_read among them, go to both.
      if (op != op_ref_def) collect_into(s, false, loops);
      if (op != op_ref_use) collect_into(s, true, loops);
      continue;
    }
    const expression_node* kids[2] = {op_has_left(op) ? n->left_node() : nullptr,
                                      op_has_right(op) ? n->right_node() : nullptr};
    for (const expression_node* k : kids) {
      if (k == nullptr) continue;
      if (top < collect_stack_entries) {
        stack[top++] = k;
      } else {
        lifeset_collect_expression(k, loops);  // bounded: each level holds 15 entries first
      }
    }
  }
}

struct selection {
  bool changed = false;
  int32_t mode = 0;
  // The block whose sets the walk is in (0: none) and, per block and set, whether the aliased
  // symbols have been spread into it: a second spread into the same set adds nothing, and
  // without the marks every aliased member of a set would walk every symbol again.
  int32_t block_number = 0;
  // Index 1 stands for the first set and 0 for the second. The vectors grow on demand, and a block
  // number beyond the end counts as not yet spread.
  std::vector<bool> spread_done[2];
};

void track(int32_t s, block_record* block, bool first_set, bool spread, selection& sel);

// Gives one symbol a position and, when a block is passed, a place in one of its sets. It follows
// neither equivalence chains nor aliases, so track can call it for related symbols without
// recursion.
void track_one(int32_t s, block_record* block, bool first_set, selection& sel) {
  if (range_position(s) < 0) {
    range_track(s);
    sel.changed = true;
  }
  if (block != nullptr) {
    if (first_set) {
      block_set_add(s, block);
    } else {
      block_set2_add(s, block);
    }
  }
}

void track(int32_t s, block_record* block, bool first_set, bool spread, selection& sel) {
  if (!valid(s)) return;
  if (range_position(s) < 0) {
    range_track(s);
    sel.changed = true;
  }
  // Equivalenced symbols share storage, so the whole chain is tracked and joins the same set as s.
  // The guard ends the walk after sym_count() + 1 steps even if the chain should loop.
  const int32_t group = equiv_chain_group(s);
  if (group > 0) {
    int32_t guard = 0;
    for (int32_t m = equiv_group_head(group); m > 0 && guard <= sym_count(); m = equiv_chain_next(m), ++guard) {
      track_one(m, block, first_set, sel);
    }
  }
  const bit_word* aliased = range_property_set(range_addressed);
  const int32_t ps = range_index(s);
  // Only a symbol in the addressed set pulls in the others, and only when the caller asked for the
  // spread.
  if (!spread || aliased == nullptr || !bitset_test(aliased, ps, range_sets_words())) return;
  if (sel.block_number > 0) {
    std::vector<bool>& done = sel.spread_done[first_set ? 1 : 0];
    const auto k = static_cast<std::size_t>(sel.block_number);
    if (k >= done.size()) done.resize(k + 1, false);
    if (done[k]) return;
    done[k] = true;
  }
  // s itself is taken off the count, so with 4 bits set the scan can stop after finding 3 other
  // symbols instead of running to the last symbol.
  int32_t remaining = bitset_count(aliased, range_sets_words()) - 1;
  for (int32_t i = 1; i <= sym_count() && remaining > 0; ++i) {
    if (i == s) continue;
    const int32_t pi = range_index(i);
    // range_symbol has to lead back to i. Otherwise the position belongs to a different symbol,
    // and i would be added and counted by mistake.
    if (range_symbol(pi) != i || !bitset_test(aliased, pi, range_sets_words())) continue;
    --remaining;
    track_one(i, block, first_set, sel);
  }
}

// The target of a statement with flag 0x800: through left operands, the right of 44 and 55, and
// the left of 43 (remembering the first 43's member); 0 when none. With `strict`, a cast or a
// dereference ends the look.
int32_t flagged_target(const statement_record* s, bool strict, const expression_node** value) {
  const expression_node* n = s->stmt_expression;
  int32_t member = 0;
  *value = nullptr;
  // The value is the right operand of the root. It is handed back even when the walk below finds
  // no target, so callers test the result first.
  if (n != nullptr && op_has_right(n->type_of_operation)) *value = n->right_node();
  while (n != nullptr) {
    const int32_t op = n->type_of_operation;
    if (op == op_ref_def) return member != 0 ? member : ref_symbol(n);
    // A cast ends the walk whether strict is set or not; strict adds the dereference. The
    // selection pass looks through dereferences, the final pass over the rewritten sets does not.
    if (op == op_cast || (strict && op == op_deref)) return 0;
    if (op == op_deref || op == op_paren) {
      n = op_has_right(op) ? n->right_node() : nullptr;
    } else if (op == op_member) {
      const expression_node* r = op_has_right(op) ? n->right_node() : nullptr;
      // Only the first member met, the outermost, is kept. For member(member(a, b), c) the walk
      // notes c, passes b and returns c when it reaches a, provided a is an op_ref_def; with any
      // other leaf the result is 0.
      if (member == 0 && r != nullptr && r->type_of_operation >= op_ref_use &&
          r->type_of_operation <= op_ref_read) member = ref_symbol(r);
      n = op_has_left(op) ? n->left_node() : nullptr;
    } else {
      n = op_has_left(op) ? n->left_node() : nullptr;
    }
  }
  return 0;
}

// Algorithm of the tracked symbols; false when none (the tables are then released).
bool lifetime_select_symbols(int32_t mode) {
  equiv_range_set(0, 0);
  equiv_setup_all();
  range_track_begin(mode == 1);
  selection sel;
  sel.mode = mode;
  // Mode 1 goes on to the solver in any case. Mode 0 does so only if at least one symbol receives
  // a new position below.
  sel.changed = mode == 1;
  for (int32_t n = 1; n <= g().block_count; ++n) {
    block_record* b = block_num_to_ptr(n, true);
    if (b == nullptr) continue;
    sel.block_number = n;
    // track may add chain members and aliased symbols to the very set being walked. The walk
    // continues from the symbol s, not from a saved copy of the set.
    for (int32_t s = block_set2_next(0, b); s != 0; s = block_set2_next(s, b)) track(s, b, false, true, sel);
    for (int32_t s = block_set_next(0, b); s != 0; s = block_set_next(s, b)) track(s, b, true, true, sel);
  }
  sel.block_number = 0;
  for (statement_record* s = g().first_statement; s != nullptr; s = s->lexical_succ) {
    if ((s->stmt_flags & stmt_flag_unconditional_def) == 0) continue;
    const expression_node* value = nullptr;
    const int32_t t = flagged_target(s, false, &value);
    if (!valid(t) || s->block == nullptr) continue;
    // The target is entered directly, without the class and shape tests of collected_symbol, and
    // into the first set of the statement's own block only, not of the blocks around it.
    block_set_add(t, s->block);
    track(t, s->block, false, false, sel);
  }
  // On false the caller skips the solver and the rewrite, and the loop sets stay as they were
  // collected.
  if (!sel.changed) {
    lifetime_release_tables();
    return false;
  }
  return true;
}

// Follows the outer links, so a statement in a nested loop counts as inside b as well. A null
// statement, or one without a block, is outside.
bool within(const statement_record* s, const block_record* b) {
  for (const block_record* p = s != nullptr ? s->block : nullptr; p != nullptr; p = p->block_outer) {
    if (p == b) return true;
  }
  return false;
}

// scratch3 carries the basic-block number of a statement. A value outside the range of the
// allocated sets becomes -1, which also ends the block loop in lifetime_apply_to_loop_sets before
// it starts.
int32_t bb_number(const statement_record* s) {
  if (s == nullptr) return -1;
  const std::intptr_t v = s->scratch3;
  return v >= 0 && v < lifetime_block_count() ? static_cast<int32_t>(v) : -1;
}

// The source needs at least x.size() words; both sides use the width W of the lifetime sets. A
// null source adds nothing.
void or_into(std::vector<bit_word>& x, const bit_word* a) {
  if (a == nullptr) return;
  for (std::size_t i = 0; i < x.size(); ++i) x[i] |= a[i];
}

// Starts the set over and adds the symbols of r. The caller has to copy the old members into a bit
// vector beforehand, since they are gone after the first step.
void refill(block_record* b, bool first_set, const std::vector<bit_word>& r) {
  if (first_set) {
    block_set_init(b, nullptr);
  } else {
    block_set2_init(b, nullptr);
  }
  const int32_t w = static_cast<int32_t>(r.size());
  for (int32_t p = bitset_next(r.data(), -1, w); p >= 0; p = bitset_next(r.data(), p, w)) {
    const int32_t s = range_symbol(p);
    if (!valid(s)) continue;
    if (first_set) {
      if (switch_block.assertions_on != 0 && asksym_has_property64(s, b)) continue;
      block_set_add(s, b);
    } else {
      block_set2_add(s, b);
    }
  }
}

// Adds the symbols with flag_expansion that the value reads to the first set of b. Definitions
// inside the value are passed over, and nothing below a reference is visited.
void add_value_symbols(const expression_node* value, block_record* b) {
  std::vector<const expression_node*> stack{value};
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_ref_use || op == op_ref_read) {
      const int32_t s = ref_symbol(n);
      if (valid(s) && (sym_fetch(s)->flags & flag_expansion) != 0) block_set_add(s, b);
      continue;
    }
    if (op == op_ref_def) continue;
    if (op_has_left(op)) stack.push_back(n->left_node());
    if (op_has_right(op)) stack.push_back(n->right_node());
  }
}

void lifetime_apply_to_loop_sets(int32_t mode) {
  const int32_t w = lifetime_set_words();
  for (int32_t n = 1; n <= g().block_count; ++n) {
    block_record* b = block_num_to_ptr(n, true);
    if (b == nullptr || b->block_first == nullptr) continue;
    std::vector<bit_word> r1(static_cast<std::size_t>(w)), r2(r1), p(r1), q(r1);
    for (int32_t s = block_set2_next(0, b); s != 0; s = block_set2_next(s, b)) {
      const int32_t pos = range_position(s);
      // A symbol without a position is not copied, so it disappears from the set when refill
      // rebuilds it.
      if (pos >= 0 && pos / 32 < w) bitset_add(r2.data(), pos);
    }
    for (int32_t s = block_set_next(0, b); s != 0; s = block_set_next(s, b)) {
      const int32_t pos = range_position(s);
      if (pos >= 0 && pos / 32 < w) bitset_add(r1.data(), pos);
    }
    const bool has2 = !bitset_is_empty(r2.data(), w), has1 = !bitset_is_empty(r1.data(), w);
    if (!has1 && !has2) continue;
    // Starts at the loop's first basic block and stops at the first one outside, which relies on
    // the blocks of a loop being numbered consecutively.
    for (int32_t bb = bb_number(b->block_first); bb >= 0 && bb < lifetime_block_count(); ++bb) {
      const basic_block_entry& e = dataflow_state.block_table[bb];
      if (!within(e.first, b)) break;
      if (has2) {
        for (int32_t i = 0; i < e.first->flow_pred_count; ++i) {
          const statement_record* pr = e.first->flow_preds[i];
          // Only edges from outside count. The live_out of the predecessor is used, so p gathers
          // what is live on the way into the loop and the back edge adds nothing.
          if (pr != nullptr && !within(pr, b)) or_into(p, lifetime_set(lifetime_live_out, bb_number(pr)));
        }
      }
      if (has1 && e.last != nullptr) {
        for (int32_t i = 0; i < e.last->flow_succ_count; ++i) {
          const statement_record* su = e.last->flow_succs[i];
          // The mirror image for exits: q gathers what is live at entry of the statements reached
          // by leaving the loop, whichever block of the loop the exit starts from.
          if (su != nullptr && !within(su, b)) or_into(q, lifetime_set(lifetime_live_in, bb_number(su)));
        }
      }
    }
    if (has2) {
      // With collected positions 3 and 5 and live positions 5 and 9, mode 0 keeps 5 while mode 1
      // takes 5 and 9. A set that held no tracked symbol is not touched, even in mode 1.
      for (int32_t i = 0; i < w; ++i) r2[i] = mode == 1 ? p[i] : (r2[i] & p[i]);
      refill(b, false, r2);
    }
    if (has1) {
      for (int32_t i = 0; i < w; ++i) r1[i] = mode == 1 ? q[i] : (r1[i] & q[i]);
      refill(b, true, r1);
    }
  }
  for (statement_record* s = g().first_statement; s != nullptr; s = s->lexical_succ) {
    if ((s->stmt_flags & stmt_flag_unconditional_def) == 0 || s->block == nullptr) continue;
    const expression_node* value = nullptr;
    const int32_t t = flagged_target(s, true, &value);
    // Runs after all loops are rewritten, so it sees the final sets: the symbols of the value are
    // added only if the target is still in the first set.
    if (valid(t) && block_set_contains(t, s->block) && block_set_nonempty(s->block)) add_value_symbols(value, s->block);
  }
}

}  // namespace

int32_t lifeset_original_symbol(int32_t symbol) { return lifetime_original_symbol(symbol); }

int32_t lifetime_block_set_capacity(int32_t n_blocks) {
  // The branch is chosen by the real count, but the formula uses at least 128. So 10 blocks give
  // 16 * 128 = 2048 sets, 11 blocks 8 * 128 + 80 = 1104, and 1000 blocks (5000 - 1500) / 4 + 1400
  // = 2275. The 64-bit type keeps 8 * n from overflowing.
  const int64_t n = n_blocks > 128 ? n_blocks : 128;
  int64_t c;
  if (n_blocks <= 10) {
    c = 16 * n;
  } else if (n_blocks <= 30) {
    c = 8 * n + 80;
  } else if (n_blocks <= 100) {
    c = 4 * n + 280;
  } else if (n_blocks <= 300) {
    c = 2 * n + 600;
  } else if (n_blocks <= 1000) {
    c = (5 * n - 1500) / 4 + 1400;
  } else {
    c = (8 * n - 8000) / 7 + 2650;
  }
  // Capped one below the largest value, because the tables hold C + 1 sets and that sum has to fit
  // as well.
  return c > INT32_MAX - 1 ? INT32_MAX - 1 : static_cast<int32_t>(c);
}

bool lifeset_tree_needs_sets(const block_record* block) {
  return blocks_find_preorder(block, [](const block_record* b) {
           return b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_recurrence &&
                  (b->feature_flags & feature_needs_sets) != 0;
         }) != nullptr;
}

namespace {
void drop_tables() {
  block_sets_release();
  g().block_set_max_block = 0;
}

}  // namespace

bool lifetime_allocate_block_sets() {
  if (!lifeset_tree_needs_sets(g().root_block)) {
    drop_tables();
    return false;
  }
  drop_tables();
  const int32_t base = sym_count();
  // Symbols count from 1 to base, and bit number base needs a word too: 64 symbols give 3 words,
  // since bit 64 is the first of the third.
  const int32_t s = base / 32 + 1;
  const int32_t c = lifetime_block_set_capacity(g().block_count);
  // C + 1 sets of S words each, cleared; a block gets storage of its own with its first member.
  g().block_set_words = s;
  // Both tables or neither: if one cannot be made, whatever exists is dropped and
  // lifetime_analysis finds no tables to work on.
  if (!block_set_table_make(g().block_set2_table, c, s) || !block_set_table_make(g().block_set_table, c, s)) {
    drop_tables();
    return false;
  }
  g().block_set_max_block = c;
  g().block_set_words = s;
  std::vector<block_record*> loops;
  loops.reserve(static_cast<std::size_t>(g().max_loop_depth) + 1);
  for (statement_record* st = g().first_statement; st != nullptr && st != g().last_statement; st = st->lexical_succ) {
    const int32_t k = st->type_of_statement;
    if (k >= stmt_kind_first_nonexecutable) continue;
    // The push comes before the collection and the pop after it, so expressions in a loop's
    // opening and closing statements are charged to that loop too.
    if (opens(k) && st->block != nullptr) loops.push_back(st->block);
    if (st->stmt_expression != nullptr && !loops.empty()) lifeset_collect_expression(st->stmt_expression, loops);
    if (closes(k) && !loops.empty()) loops.pop_back();
  }
  return true;
}

void lifetime_analysis(int32_t mode) {
  if (sym_count() == 0) return;
  lifetime_allocate_block_sets();
  // Here the root block itself must carry a feature bit. If it does not, the collected sets remain
  // in place without being narrowed.
  const block_record* root = g().root_block;
  if (root == nullptr || (root->feature_flags & feature_needs_sets) == 0 || !g().block_set_table.exists() ||
      !g().block_set2_table.exists())
    return;
  Lqqmrk();
  block_sets_module_init();
  global_utilities_module_init();
  if (lifetime_select_symbols(mode)) {
    dataflow_module_init();
    // The marks of an earlier run have to go first, as lifetime_mark_blocks and the solver read
    // scratch1.
    for (int32_t n = 0; n <= g().block_count; ++n) {
      block_record* b = block_num_to_ptr(n, true);
      if (b != nullptr) b->scratch1 = 0;
    }
    if (g().root_block != nullptr) g().root_block->scratch1 = 0;
    lifetime_mark_blocks(g().root_block);
    // If numbering, allocation or ordering fails, the rewrite is skipped and the sets keep their
    // collected contents.
    if (dataflow_number_blocks(nullptr) && lifetime_alloc_sets()) {
      // This mode belongs to lifetime_block_sets and is 0 whatever mode the analysis itself runs
      // in.
      lifetime_block_sets(0);
      if (dataflow_block_dfs_order()) {
        lifetime_propagate();
        lifetime_apply_to_loop_sets(mode);
      }
    }
  }
  lifetime_release_tables();
  dataflow_clear_initialised();
  heap_release();
}

}  // namespace lor
