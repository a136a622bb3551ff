/*
 * Works out which loops of a component's skeleton carry a dependence and picks their forms from
 * that. The marking resets the nodes, ORs each member's direction bits into the loops on its
 * parent chain and, on request, passes the marked nodes on to the choice of forms.
 * sccrec_module_init must have filled scc_level_masks first, and the members need their reduction
 * classes by then, because the class decides which bits of a reduction arc count.
 */
#include "ir_analysis/scc_arc_flags.hpp"

#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "ir/blocks.hpp"
#include "ir_analysis/analysis_hooks.hpp"
#include "ir_analysis/scc_records.hpp"

namespace lor {
namespace {

constexpr std::uint32_t form_not_carried = 0x300000;

bool loop_kind(int32_t k) { return k == block_kind_wrapped_loop || (k >= block_kind_forall && k <= block_kind_recurrence); }
bool reduction_class(int32_t c) { return c >= 11 && c <= 65; }

// Every node of the list and below it, parents before children.
template <class F>
void each_node(scc_node* list, F&& f) {
  std::vector<scc_node*> work{list};
  while (!work.empty()) {
    scc_node* n = work.back();
    work.pop_back();
    // A sibling list is finished before a child list below it starts, so a parent's kind is
    // settled by the time its children look up at it in scc_choose_loop_forms.
    for (; n != nullptr; n = n->next) {
      f(n);
      if (n->children != nullptr) work.push_back(n->children);
    }
  }
}

template <class Cell, class Item, class Class, class Node>
void mark(scc_node* nodes, Cell* cells, int32_t decide, Item item_of, Class class_of, Node node_of) {
  if (nodes == nullptr) return;
  each_node(nodes, [](scc_node* n) {
    n->carried = 0;
    n->directions = 0;
    n->block_flags = 0;
    n->reduction_mark = 0;
    // Drops the kind an earlier choice may have left, so a repeated marking decides again from the
    // same start.
    if (loop_kind(n->construct_class)) n->construct_class = block_kind_wrapped_loop;
  });
  const int32_t first = nodes->first_item;
  int32_t last = nodes->last_item;
  for (const scc_node* n = nodes; n != nullptr; n = n->next) last = n->last_item;
  for (Cell* c = cells; c != nullptr; c = c->next) {
    const int32_t item = item_of(c);
    if (item < first || item > last) continue;
    const std::uint32_t bits = scc_item_direction_bits(item, class_of(c));
    // One item marks the loops around it, each with the directions of its own depth: the word 0x14
    // ("=" at level 1, "<" at level 2) gives the loop at depth 1 carried 2 and the loop at depth 2
    // carried 1.
    for (scc_node* n = node_of(c); n != nullptr; n = n->parent) {
      if (!loop_kind(n->construct_class) || n->block == nullptr) continue;
      const int32_t level = n->block->block_depth;
      if (level < 1 || level > 10) continue;
      const std::uint32_t d = dep_level_dirs(bits, level);
      n->carried |= static_cast<std::uint8_t>(d);
      n->directions |= bits & scc_level_masks[level];
      if (reduction_class(class_of(c))) n->reduction_mark = 1;
    }
  }
  if (decide != 0) scc_choose_loop_forms(nodes);
}


}  // namespace

std::uint32_t scc_item_direction_bits(int32_t item, int32_t class_code) {
  const dependence_item* d = dep_item(item);
  std::uint32_t bits = 0;
  const int32_t own = upcall::scc_component_of(item);
  for (const dependence_arc* a = d != nullptr ? d->dependences_from : nullptr; a != nullptr; a = a->next_out) {
    if (sccrec_node_class_test(a, 0) || upcall::scc_component_of(a->sink_item) != own) continue;
    const bool reduction_arc = (a->kind_state & dep_state_reduction) != 0;
    // For a reduction member, a reduction arc with "<" and "=" at level 1 (word 6) is cut to 4, so
    // the update itself does not make the loop count as carrying.
    bits |= reduction_arc && reduction_class(class_code) ? a->directions & scc_middle_bits : a->directions;
  }
  return bits;
}

void scc_mark_direction_flags(scc_node* nodes, scc_member* members, int32_t decide) {
  mark(nodes, members, decide, [](scc_member* m) { return m->item; }, [](scc_member* m) { return m->class_code; },
       [](scc_member* m) { return m->node; });
}

void scc_mark_direction_flags(scc_node* nodes, scc_item_cell* items, int32_t decide) {
  mark(nodes, items, decide, [](scc_item_cell* c) { return c->item; }, [](scc_item_cell* c) { return c->code; },
       [nodes](scc_item_cell* c) {
         // The deepest node whose item range holds the cell's item.
         scc_node* found = nullptr;
         // An item that lies in a gap between the children stays with the parent found last; one
         // outside the outer ranges gets no node and marks nothing.
         for (scc_node* n = nodes; n != nullptr;) {
           if (c->item < n->first_item || c->item > n->last_item) {
             n = n->next;
             continue;
           }
           found = n;
           n = n->children;
         }
         return found;
       });
}

void scc_choose_loop_forms(scc_node* nodes) {
  each_node(nodes, [](scc_node* n) {
    const int32_t k = n->construct_class;
    if (!loop_kind(k)) return;
    bool under_concurrent = false;
    for (const scc_node* p = n->parent; p != nullptr && !under_concurrent; p = p->parent)
      under_concurrent = p->construct_class == block_kind_doall;
    // "=" alone joins references of the same iteration, so it leaves the loop clean.
    const bool clean = (n->carried & (dep_dir_less | dep_dir_greater)) == 0;
    const block_record* b = n->block;
    if (under_concurrent) {
      // A loop below a concurrent one is not made concurrent as well.
      if (k == block_kind_wrapped_loop || k == block_kind_doall || k == block_kind_doall_group) n->construct_class = block_kind_wrapped_loop;
      if (clean && n->reduction_mark == 0) n->block_flags = form_not_carried;
    } else if (b == nullptr || (b->block_flags & block_flag_concurrent_candidate) == 0 ||
               (b->block_flags2 & block_flag2_prefer_serial) != 0) {
      if (clean && n->reduction_mark == 0) n->block_flags = form_not_carried;
    } else if (clean && !(upcall::scc_outer_only_concurrency() && n->children == nullptr)) {
      // The reduction mark is not tested here: a loop whose carried arcs were all reduction arcs
      // of reduction members still becomes concurrent. A clean innermost loop held back by the
      // outer-only switch keeps its kind and gets no form flags.
      n->construct_class = block_kind_doall;
      n->block_flags = 0;
    }
  });
}

}  // namespace lor
