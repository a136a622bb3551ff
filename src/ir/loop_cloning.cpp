// Loopcloning: loop clone groups and invariance targets.
#include "ir/loop_cloning.hpp"

#include "foundation/bitset.hpp"
#include "foundation/heap.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "restructure/dataflow_gen.hpp"

namespace lor {
namespace {

struct loopcloning_state {
  bool initialised = false;
  typed_registry<loop_clone_member> registry;
  loop_clone_member* first_group = nullptr;
  loop_clone_member* last_group = nullptr;
  // The invariance walk's words: the region's top and the two statement sets.
  block_record* top = nullptr;
  bit_word* block_set = nullptr;
  bit_word* scratch_set = nullptr;
};
loopcloning_state state;

bool is_loop_block(int32_t kind) { return block_kind_is_do_loop(kind); }

}  // namespace

void loopclone_pool_init() {
  state.registry.register_type(cs("floattc.loop_cloning_id"), 100);
  state.first_group = state.last_group = nullptr;
}

void loopclone_pool_release() {
  if (state.registry.id() != nullptr) state.registry.deregister();
  state.first_group = state.last_group = nullptr;
}

void loopclone_module_init() {
  state.initialised = true;
  state.first_group = state.last_group = nullptr;
  state.top = nullptr;
  state.block_set = state.scratch_set = nullptr;
}

bool loopclone_initialised() { return state.initialised; }
loop_clone_member* loopclone_first_group() { return state.first_group; }

loop_clone_member* loopclone_new_member(statement_record* loop_id) {
  loop_clone_member* m = state.registry.take();
  *m = loop_clone_member{nullptr, loop_id, nullptr, nullptr};
  return m;
}

loop_clone_member* loopclone_find(const statement_record* loop_id) {
  for (loop_clone_member* g = state.first_group; g != nullptr; g = g->next_group)
    for (loop_clone_member* m = g; m != nullptr; m = m->next)
      if (m->loop_id == loop_id) return m;
  return nullptr;
}

void loopclone_add_pair(statement_record* a, statement_record* b) {
  if (loop_clone_member* m = loopclone_find(a)) {
    while (m->next != nullptr) m = m->next;
    loop_clone_member* n = loopclone_new_member(b);
    n->previous = m;
    m->next = n;
    return;
  }
  loop_clone_member* head = loopclone_new_member(a);
  loop_clone_member* second = loopclone_new_member(b);
  head->next = second;
  second->previous = head;
  if (state.last_group == nullptr)
    state.first_group = head;
  else
    state.last_group->next_group = head;
  state.last_group = head;
}

void loopclone_remove(statement_record* loop_id) {
  if (state.registry.id() == nullptr) return;
  loop_clone_member* before = nullptr;  // the group before m's group
  loop_clone_member* group = nullptr;
  loop_clone_member* m = nullptr;
  for (loop_clone_member* g = state.first_group; g != nullptr && m == nullptr; g = g->next_group) {
    for (loop_clone_member* x = g; x != nullptr; x = x->next) {
      if (x->loop_id == loop_id) {
        m = x;
        group = g;
        break;
      }
    }
    if (m == nullptr) before = g;
  }
  if (m == nullptr) return;
  if (m->previous != nullptr) {
    m->previous->next = m->next;
    if (m->next != nullptr) m->next->previous = m->previous;
  } else {
    loop_clone_member* x = m->next;
    loop_clone_member* after = group->next_group;
    loop_clone_member* replacement = after;
    if (x != nullptr) {
      x->previous = nullptr;
      x->next_group = after;
      replacement = x;
    }
    if (before == nullptr)
      state.first_group = replacement;
    else
      before->next_group = replacement;
    if (state.last_group == group) state.last_group = x != nullptr ? x : before;
  }
  *m = loop_clone_member{};
  state.registry.free(m);
}

// --- Invariance targets. ---

void loop_invariance_targets(block_record* b) {
  Lqqmrk();
  block_record* top = b;
  if (b != nullptr) {
    for (block_record* a = b; a != nullptr; a = a->block_outer)
      if (a->block_kind == block_kind_box) top = a;
  } else {
    top = current_unit_globals.root_block;
  }
  state.top = top;
  block_fill_scratch1(0);
  if (top != nullptr && dataflow_compute_gen(top, 0, 0)) {
    const int32_t words = dataflow_state.statement_set_words;
    const std::uint32_t bytes = static_cast<std::uint32_t>(sizeof(bit_word)) * static_cast<std::uint32_t>(words > 0 ? words : 1);
    heap_allocate(state.block_set, bytes);
    heap_allocate(state.scratch_set, bytes);
    loop_invariance_walk(b != nullptr ? b : current_unit_globals.root_block);
    heap_free(state.scratch_set);
    heap_free(state.block_set);
  }
  state.top = nullptr;
  heap_release();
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
  for (block_record* a = loop->block_outer; a != nullptr && a->block_kind >= 1 && a->block_kind <= 8;
       a = a->block_outer) {
    if (!loop_bounds_invariant_in(a, limit, initial, step)) return;
    loop->related_block = a;
    if (a == state.top) return;
  }
}

bool loop_bounds_invariant_in(const block_record* block, const expression_node* limit,
                              const expression_node* initial, const expression_node* step) {
  const int32_t words = dataflow_state.statement_set_words;
  const int32_t bits = dataflow_state.statement_set_bits;
  if (state.block_set == nullptr) return false;
  bitset_clear(state.block_set, words);
  for (const statement_record* s = block->block_first; s != nullptr; s = s->lexical_succ) {
    const int32_t n = Stmtutil_stmtptrtonum(s, true);
    if (n >= 0 && n < bits) bitset_add(state.block_set, n);
    if (s == block->block_last) break;
  }
  if (expr_defined_in_set(limit, block, state.block_set)) return false;
  if (expr_defined_in_set(initial, block, state.block_set)) return false;
  return step == nullptr || !expr_defined_in_set(step, block, state.block_set);
}

bool expr_defined_in_set(const expression_node* e, const block_record* block, const std::uint32_t* set) {
  const int32_t words = dataflow_state.statement_set_words;
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op >= 1 && op <= 4) {
      const bit_word* gen = dataflow_symbol_gen_set(e->right.value());
      if (gen == nullptr || state.scratch_set == nullptr) return false;
      bitset_intersect(state.scratch_set, gen, set, words);
      return bitset_count(state.scratch_set, words) > 0;
    }
    if ((op >= 175 && op <= 181) || op == 211) return e->left.block() == block;
    if (op_has_left(op) && expr_defined_in_set(e->left.node(), block, set)) return true;
    e = op_has_right(op) ? e->right.node() : nullptr;
  }
  return false;
}

}  // namespace lor
