// Loop invariance targets: for each loop of a region, the outermost enclosing block over which the
// loop's initial value, limit and step stay defined by none of that block's statements, as data
// flow's sets of defining statements tell.
#include "ir_analysis/loop_invariance.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "foundation/bitset.hpp"
#include "foundation/heap.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_copy.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/dataflow.hpp"

namespace lor {
namespace {

// The walk's words, live during loop_invariance_targets: the region's top and the two statement
// sets.
struct invariance_state {
  block_record* top = nullptr;
  bit_word* block_set = nullptr;
  bit_word* scratch_set = nullptr;
};
invariance_state state;

bool is_loop_block(int32_t kind) { return block_kind_is_do_loop(kind); }

// The referenced symbols of a loop, with the loop's range as it stood when they were collected.
struct loop_refset {
  const block_record* loop = nullptr;
  const statement_record* first = nullptr;
  const statement_record* last = nullptr;
  std::vector<int32_t> symbols;
};
std::vector<loop_refset> refsets;

block_record* outermost_box(block_record* b) {
  block_record* top = b;
  for (block_record* a = b; a != nullptr; a = a->block_outer)
    if (a->block_kind == block_kind_box) top = a;
  return top;
}

}  // namespace

void loop_refsets_build(block_record* b) {
  block_record* top = b != nullptr ? outermost_box(b) : nullptr;
  loop_invariance_targets(top);
  // Entries are matched by pointer only: a loop freed since the last build is never looked at.
  if (top == nullptr) refsets.clear();
  auto collect = [](block_record* x, auto& self) -> void {
    for (block_record* c = x->block_inner; c != nullptr; c = c->block_next) self(c, self);
    if (!is_loop_block(x->block_kind)) return;
    loop_refset r{x, x->block_first, x->block_last, stmt_range_collect_symbols(x->block_first, x->block_last)};
    for (loop_refset& old : refsets)
      if (old.loop == x) return void(old = std::move(r));
    refsets.push_back(std::move(r));
  };
  if (block_record* from = top != nullptr ? top : current_unit_globals.root_block) collect(from, collect);
}

const std::vector<int32_t>* loop_refset_of(const block_record* loop) {
  for (const loop_refset& r : refsets)
    if (r.loop == loop && r.first == loop->block_first && r.last == loop->block_last) return &r.symbols;
  return nullptr;
}

bool loop_refset_contains(const block_record* loop, int32_t symbol) {
  const std::vector<int32_t>* set = loop_refset_of(loop);
  return set == nullptr || std::binary_search(set->begin(), set->end(), symbol);
}

void loop_invariance_targets(block_record* b) {
  Lqqmrk();
  block_record* top = b != nullptr ? outermost_box(b) : current_unit_globals.root_block;
  state.top = top;
  // The definition sets made here live under this mark: the caller's data-flow state comes back.
  const dataflow_state_type saved = dataflow_state;
  block_fill_scratch1(0);
  if (top != nullptr && dataflow_compute_gen(top, nullptr, nullptr)) {
    const int32_t words = dataflow_state.stmt_set_words;
    const std::uint32_t bytes =
        static_cast<std::uint32_t>(sizeof(bit_word)) * static_cast<std::uint32_t>(words > 0 ? words : 1);
    heap_allocate(state.block_set, bytes);
    heap_allocate(state.scratch_set, bytes);
    loop_invariance_walk(b != nullptr ? b : current_unit_globals.root_block);
    heap_free(state.scratch_set);
    heap_free(state.block_set);
    state.scratch_set = state.block_set = nullptr;
  }
  state.top = nullptr;
  heap_release();
  dataflow_state = saved;
}

void loop_invariance_walk(block_record* first) {
  // The block the walk starts at is visited without its siblings; inner lists are walked whole.
  auto visit = [](block_record* x, auto& self) -> void {
    for (block_record* c = x->block_inner; c != nullptr; c = c->block_next) self(c, self);
    if (is_loop_block(x->block_kind)) loop_invariance_target_of(x);
  };
  if (first != nullptr) visit(first, visit);
}

void loop_invariance_target_of(block_record* loop) {
  loop->related_block = loop;
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, index, initial, limit, step);
  if (loop == state.top) return;
  for (block_record* a = loop->block_outer; a != nullptr && a->block_kind >= block_kind_wrapped_loop &&
      a->block_kind <= block_kind_box;
       a = a->block_outer) {
    if (!loop_bounds_invariant_in(a, limit, initial, step)) return;
    loop->related_block = a;
    if (a == state.top) return;
  }
}

bool loop_bounds_invariant_in(const block_record* block, const expression_node* limit,
                              const expression_node* initial, const expression_node* step) {
  const int32_t words = dataflow_state.stmt_set_words;
  const int32_t bits = words * 32;
  if (state.block_set == nullptr) return false;
  bitset_clear(state.block_set, words);
  for (const statement_record* s = block->block_first; s != nullptr; s = s->lexical_succ) {
    const int32_t n = stmt_ptr_to_num(s, true);
    if (n >= 0 && n < bits) bitset_add(state.block_set, n);
    if (s == block->block_last) break;
  }
  if (expr_defined_in_set(limit, block, state.block_set)) return false;
  if (expr_defined_in_set(initial, block, state.block_set)) return false;
  return step == nullptr || !expr_defined_in_set(step, block, state.block_set);
}

bool expr_defined_in_set(const expression_node* e, const block_record* block, const std::uint32_t* set) {
  const int32_t words = dataflow_state.stmt_set_words;
  // Left operands wait on an explicit stack, so a long left-leaning sum needs no deep recursion.
  expr_walk_stack<const expression_node*> pending;
  if (e != nullptr) pending.push(e);
  while (!pending.empty()) {
    e = pending.pop();
    while (e != nullptr) {
      const int32_t op = e->type_of_operation;
      if (op_is_reference(op)) {
        // A symbol without a set (made after the sets) counts as defined.
        const bit_word* gen = dataflow_symbol_gen_set(e->right_value());
        if (gen == nullptr || state.scratch_set == nullptr) return true;
        bitset_intersect(state.scratch_set, gen, set, words);
        if (bitset_count(state.scratch_set, words) > 0) return true;
        break;
      }
      if ((op >= op_loop_sdi && op <= op_raw_tripcount) || op == op_vstride) {
        if (e->left_block() == block) return true;
        break;
      }
      if (op_has_left(op) && e->left_node() != nullptr) pending.push(e->left_node());
      e = op_has_right(op) ? e->right_node() : nullptr;
    }
  }
  return false;
}

}  // namespace lor
