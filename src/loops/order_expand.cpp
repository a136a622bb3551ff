#include "loops/order_expand.hpp"

#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "loops/order_choice.hpp"
#include "parallel/full_tests.hpp"
#include "parallel/loop_records.hpp"

namespace lor {

namespace {

struct expand_state {
  bool initialised = false;
  order_expand_switches switches;
};
expand_state& es() {
  static expand_state s;
  return s;
}

bool interchange_on(const block_record* b) {
  return b != nullptr && (b->block_flags2 & block_flag2_no_interchange) == 0;
}

// The entries of the subtree of entry n (n and everything inside it).
int32_t subtree_end(const loop_nest_tree* t, int32_t n) {
  int32_t last = n;
  while (last < t->count && t->entry(last + 1).level > t->entry(n).level) ++last;
  return last;
}

// The tree in which the loop of entry n and its one inner loop c have exchanged places, with the
// bounds the test returned: n's ancestors, c's loop at n's level, n's loop inside it, then c's
// inner entries.
loop_nest_tree* interchanged_tree(loop_nest_tree* t, int32_t n, const full_exchange_bounds& b) {
  const int32_t c = n + 1;
  const int32_t level = t->entry(n).level;
  std::vector<int32_t> ancestors;
  for (int32_t a = t->entry(n).parent; a != 0; a = t->entry(a).parent) ancestors.insert(ancestors.begin(), a);
  const int32_t inner_last = subtree_end(t, c);
  loop_nest_tree* nt = order_new_nest_tree(static_cast<int32_t>(ancestors.size()) + 2 + (inner_last - c));
  nt->parent_tree = t;
  int32_t k = 0;
  auto copy_entry = [&](const full_loop_record& from, int32_t parent) -> full_loop_record& {
    full_loop_record& r = nt->entry(++k);
    r.loop = from.loop;
    r.level = from.level;
    r.parent = parent;
    r.first_stmt = from.first_stmt;
    r.last_stmt = from.last_stmt;
    r.lower_bound = from.lower_bound;
    r.upper_bound = from.upper_bound;
    r.bounds_rewritten = from.bounds_rewritten;
    r.flags = from.flags;
    return r;
  };
  for (int32_t a : ancestors) copy_entry(t->entry(a), k);
  full_loop_record& outside = copy_entry(t->entry(c), k);
  outside.level = level;
  outside.lower_bound = b.inner_lower;
  outside.upper_bound = b.inner_upper;
  outside.bounds_rewritten |= b.bounds_rewritten;
  full_loop_record& inside = copy_entry(t->entry(n), k);
  inside.level = level + 1;
  inside.lower_bound = b.outer_lower;
  inside.upper_bound = b.outer_upper;
  inside.bounds_rewritten |= b.bounds_rewritten;
  // c's inner entries keep their levels and hang below the moved outer loop.
  const int32_t base = k;  // the entry number of the moved outer loop
  const int32_t shift = base - c;
  for (int32_t e = c + 1; e <= inner_last; ++e) {
    const full_loop_record& from = t->entry(e);
    full_loop_record& r = copy_entry(from, from.parent == c ? base : from.parent + shift);
    r.prev_sibling = from.prev_sibling != 0 ? from.prev_sibling + shift : 0;
    r.next_sibling = from.next_sibling != 0 && from.next_sibling <= inner_last ? from.next_sibling + shift : 0;
  }
  return nt;
}

}  // namespace

order_expand_switches& order_expand_settings() { return es().switches; }

void order_build_nest_trees(loop_nest_tree* /*tree*/, int32_t /*n*/) {}

void order_expand_nest_tree(loop_nest_tree* t, int32_t n) {
  if (t == nullptr || !t->has_entry(n) || !order_entry_has_inner(t, n)) return;
  const int32_t c = n + 1;
  if (full_nest_trees().tree_count >= es().switches.limit) {
    for (int32_t e = c; e != 0; e = t->entry(e).next_sibling) order_expand_nest_tree(t, e);
    return;
  }
  full_loop_record& outer = t->entry(n);
  full_loop_record& inner = t->entry(c);
  // The one inner loop must make up the whole body, and both loops allow interchange.
  const bool whole_body = inner.next_sibling == 0 && inner.first_stmt == outer.first_stmt &&
                          inner.last_stmt == outer.last_stmt;
  if (whole_body && interchange_on(outer.loop) && interchange_on(inner.loop)) {
    full_exchange_bounds b;
    if (full_test_order_legal(t, n, inner.loop, inner.lower_bound, inner.upper_bound, b, false)) {
      loop_nest_tree* nt = interchanged_tree(t, n, b);
      loop_nest_tree** tail = &t->entry(n).first_alternative;
      while (*tail != nullptr) tail = &(*tail)->next_alternative;
      *tail = nt;
      // Inward in the new tree: from the moved outer loop on.
      order_expand_nest_tree(nt, t->entry(n).level + 1);
    } else {
      full_tests_dispose_outputs(b);
    }
  }
  // Without the first-round switch the test would be repeated with the inner parts' next
  // alternatives; the distribution that makes them is not built, so there are none.
}

void order_search_module_init() { es().initialised = true; }
void order_search_module_reset() { es() = expand_state{}; }

}  // namespace lor
