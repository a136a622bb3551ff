/*
 * Finds, for each source loop, the first and last of the regions made from it and encloses that
 * run in one box block. box_pairs_bracket drives the work: the collecting walk fills the shared
 * pair list, then each pair is checked for reachability, lifted to a common level and enclosed.
 * Enclosing flags the regions it covers and the reachability check reads that flag, so the order
 * of the pairs decides which boxes are made.
 */
#include "restructure/box_pairs.hpp"

#include <vector>

#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "parallel/fullmake.hpp"
#include "restructure/region_flow_links.hpp"

namespace lor {
namespace {

struct box_pair {
  fullmake_region_record* first = nullptr;
  fullmake_region_record* last = nullptr;
  block_record* key = nullptr;
};

struct box_pairs_state {
  bool initialised = false;
  std::vector<box_pair> pairs;
};
box_pairs_state st;

// Each region before its children, siblings in order; an explicit stack keeps deep trees safe.
void box_pairs_collect(fullmake_region_record* first) {
  std::vector<fullmake_region_record*> stack;
  for (fullmake_region_record* r = first; r != nullptr;) {
    if ((r->flags & region_flag_distributed) != 0) {
      box_pair* found = nullptr;
      for (box_pair& p : st.pairs)
        if (p.key == r->source_block) found = &p;
      // On a repeat just the end moves: pieces A, B, C of one loop give the pair (A, C), a lone
      // piece gives (A, A).
      if (found != nullptr) found->last = r;
      else st.pairs.push_back(box_pair{r, r, r->source_block});
    }
    if (r->first_child != nullptr) {
      // A null next is pushed too; the loop at the bottom pops until it finds a region or the
      // stack is empty.
      stack.push_back(r->next);
      r = r->first_child;
      continue;
    }
    r = r->next;
    while (r == nullptr && !stack.empty()) {
      r = stack.back();
      stack.pop_back();
    }
  }
}

// Descendants are flagged as well, so a later pair nested in this box fails box_pairs_reachable
// and gets no box of its own.
void box_pairs_mark_tree(fullmake_region_record* top) {
  std::vector<fullmake_region_record*> stack{top};
  while (!stack.empty()) {
    fullmake_region_record* r = stack.back();
    stack.pop_back();
    r->flags |= region_flag_in_box;
    for (fullmake_region_record* c = r->first_child; c != nullptr; c = c->next) stack.push_back(c);
  }
}

void box_pairs_enclose(fullmake_region_record* first, fullmake_region_record* last) {
  block_record* box = block_enclose_in_box(first->new_block, last->new_block);
  if (box != nullptr && first->source_block != nullptr) {
    box->orig_loop = first->source_block->orig_loop;
    block_sets_copy(first->source_block, box);
  }
  for (fullmake_region_record* r = first; r != nullptr; r = r->next) {
    box_pairs_mark_tree(r);
    if (r == last) break;
  }
}

}  // namespace

void box_pairs_module_init() { st.initialised = true; }
bool box_pairs_initialised() { return st.initialised; }

bool box_pairs_inside_box(const block_record* block) {
  for (const block_record* b = block != nullptr ? block->block_outer : nullptr; b != nullptr; b = b->block_outer)
    if (b->block_kind == block_kind_box) return true;
  return false;
}

bool box_pairs_reachable(const fullmake_region_record* first, const fullmake_region_record* last) {
  for (const fullmake_region_record* r = first; r != nullptr; r = r->next_same_source) {
    // Tested before the match with LAST, so a LAST that is already boxed also gives false.
    if ((r->flags & region_flag_in_box) != 0) return false;
    if (r == last) return true;
  }
  return false;
}

void box_pairs_same_level(fullmake_region_record*& first, fullmake_region_record*& last) {
  while (first->parent != nullptr && last->level < first->level) first = first->parent;
  while (last->parent != nullptr && last->level > first->level) last = last->parent;
  // With levels 3 and 2, FIRST has climbed once by now; from here both climb in step until they
  // share a parent.
  while (first->parent != last->parent && first->parent != nullptr && last->parent != nullptr) {
    first = first->parent;
    last = last->parent;
  }
}

void box_pairs_bracket(fullmake_region_record* first) {
  fullmake_region_record* top = first;
  while (top != nullptr && !region_nonempty(top)) top = top->next;
  if (top == nullptr) return;
  if (box_pairs_inside_box(top->new_block)) return;
  st.pairs.clear();
  box_pairs_collect(first);
  for (const box_pair& p : st.pairs) {
    if (!box_pairs_reachable(p.first, p.last)) continue;
    fullmake_region_record* f = p.first;
    fullmake_region_record* l = p.last;
    box_pairs_same_level(f, l);
    // A loop left in one piece has the same block at both ends and needs no box.
    if (f->new_block == nullptr || l->new_block == nullptr || f->new_block == l->new_block) continue;
    box_pairs_enclose(f, l);
  }
  st.pairs.clear();
}

void box_pairs_seam_reset() { st = box_pairs_state{}; }

}  // namespace lor
