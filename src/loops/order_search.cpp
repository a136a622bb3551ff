#include "loops/order_search.hpp"

#include <algorithm>

#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "loops/order_choice.hpp"
#include "parallel/full_tests.hpp"
#include "parallel/loop_records.hpp"

namespace lor {

namespace {

constexpr int32_t band_limit = 10;  // the nesting limit
constexpr std::uint32_t mark_band_placeholder = 0x10;

struct search_state {
  bool initialised = false;
  order_search_counts counts;
};
search_state& ss() {
  static search_state s;
  return s;
}

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

condition_node* copy_of(const condition_node* t) { return t == nullptr ? nullptr : cond_tree_copy(t); }

bool inside(const ordering_loop_element& x, int32_t lo, int32_t hi) { return x.first_stmt >= lo && x.last_stmt <= hi; }

bool interchangeable(const block_record* b) {
  return b != nullptr && (b->block_flags2 & block_flag2_no_interchange) == 0;
}

// One loop of a band as a permutation places it.
struct band_member {
  block_record* loop = nullptr;
  condition_node* lower = nullptr;
  condition_node* upper = nullptr;
  std::uint8_t bounds_rewritten = 0;
  std::uint32_t flags = 0;
};
using band_order = std::vector<band_member>;

struct band {
  std::vector<int32_t> chain;      // element indexes, outermost first
  std::vector<band_order> orders;  // the legal permutations kept, the written order first
};

// --- Bands. ---

void find_bands(const ordering_elements& els, int32_t x, std::vector<band>& bands, std::vector<int32_t>& band_of) {
  for (; x != -1; x = els[static_cast<std::size_t>(x)].next) {
    std::vector<int32_t> chain{x};
    if (interchangeable(els[static_cast<std::size_t>(x)].loop)) {
      while (static_cast<int32_t>(chain.size()) < band_limit) {
        const ordering_loop_element& last = els[static_cast<std::size_t>(chain.back())];
        const int32_t fi = last.first_inner;
        if (fi == -1) break;
        const ordering_loop_element& inner = els[static_cast<std::size_t>(fi)];
        if (inner.first_stmt != last.first_stmt || inner.last_stmt != last.last_stmt || !interchangeable(inner.loop))
          break;
        chain.push_back(fi);
      }
    }
    if (chain.size() >= 2) {
      band_of[static_cast<std::size_t>(x)] = static_cast<int32_t>(bands.size()) + 1;
      bands.push_back(band{chain, {}});
    } else {
      chain.resize(1);
    }
    find_bands(els, els[static_cast<std::size_t>(chain.back())].first_inner, bands, band_of);
  }
}

// --- Permutations of one band. ---

// The scratch tree of a band: the ancestors and the members, entry n at level n.
loop_nest_tree scratch_tree(const ordering_elements& els, const band& b) {
  const ordering_loop_element& top = els[static_cast<std::size_t>(b.chain.front())];
  const int32_t depth = top.level + static_cast<int32_t>(b.chain.size()) - 1;
  loop_nest_tree t;
  t.number = loop_nest_scratch_tree_number;
  t.count = depth;
  t.entries.assign(static_cast<std::size_t>(depth), full_loop_record{});
  for (int32_t a = top.outer; a != -1; a = els[static_cast<std::size_t>(a)].outer) {
    const ordering_loop_element& e = els[static_cast<std::size_t>(a)];
    if (e.level < 1 || e.level > depth) continue;
    full_loop_record& r = t.entry(e.level);
    r.loop = e.loop;
    r.first_stmt = e.first_stmt;
    r.last_stmt = e.last_stmt;
    r.lower_bound = e.lower;
    r.upper_bound = e.upper;
  }
  for (int32_t n = 1; n <= depth; ++n) {
    t.entry(n).level = n;
    t.entry(n).parent = n - 1;
  }
  return t;
}

void reset_members(loop_nest_tree& t, const ordering_elements& els, const band& b, int32_t top_level) {
  for (std::size_t m = 0; m < b.chain.size(); ++m) {
    const ordering_loop_element& e = els[static_cast<std::size_t>(b.chain[m])];
    full_loop_record& r = t.entry(top_level + static_cast<int32_t>(m));
    r.loop = e.loop;
    r.first_stmt = e.first_stmt;
    r.last_stmt = e.last_stmt;
    r.lower_bound = copy_of(e.lower);
    r.upper_bound = copy_of(e.upper);
    r.bounds_rewritten = e.bounds_rewritten;
    r.flags = e.flags;
  }
}

void free_member_bounds(loop_nest_tree& t, int32_t top_level, int32_t n) {
  for (int32_t m = 0; m < n; ++m) {
    full_loop_record& r = t.entry(top_level + m);
    cond_tree_dispose(r.lower_bound);
    cond_tree_dispose(r.upper_bound);
  }
}

// Exchanges the loops at entries i and i + 1 when the test allows it.
bool exchange(loop_nest_tree& t, int32_t i) {
  full_loop_record& outer = t.entry(i);
  full_loop_record& inner = t.entry(i + 1);
  full_exchange_bounds out;
  if (!full_test_order_legal(&t, i, inner.loop, inner.lower_bound, inner.upper_bound, out, true)) {
    full_tests_dispose_outputs(out);
    return false;
  }
  std::swap(outer.loop, inner.loop);
  std::swap(outer.flags, inner.flags);
  cond_tree_dispose(outer.lower_bound);
  cond_tree_dispose(outer.upper_bound);
  cond_tree_dispose(inner.lower_bound);
  cond_tree_dispose(inner.upper_bound);
  outer.lower_bound = out.inner_lower;  // the former inner loop, now outside
  outer.upper_bound = out.inner_upper;
  inner.lower_bound = out.outer_lower;
  inner.upper_bound = out.outer_upper;
  std::swap(outer.bounds_rewritten, inner.bounds_rewritten);
  outer.bounds_rewritten |= out.bounds_rewritten;
  inner.bounds_rewritten |= out.bounds_rewritten;
  return true;
}

void enumerate_permutations(const ordering_elements& els, band& b, int32_t budget) {
  const int32_t n = static_cast<int32_t>(b.chain.size());
  const int32_t top_level = els[static_cast<std::size_t>(b.chain.front())].level;
  loop_nest_tree t = scratch_tree(els, b);
  std::vector<int32_t> p(static_cast<std::size_t>(n + 2)), q(static_cast<std::size_t>(n + 2)), d(static_cast<std::size_t>(n + 2));
  p[0] = p[static_cast<std::size_t>(n + 1)] = n + 1;
  for (int32_t k = 1; k <= n; ++k) {
    p[static_cast<std::size_t>(k)] = k;
    q[static_cast<std::size_t>(k)] = k;
    d[static_cast<std::size_t>(k)] = k == 1 ? 0 : -1;
  }
  while (static_cast<int32_t>(b.orders.size()) < budget) {
    // Realise the permutation by adjacent exchanges from the written order.
    std::vector<int32_t> inversions(static_cast<std::size_t>(n + 1), 0);
    for (int32_t k = 1; k <= n; ++k)
      for (int32_t j = 1; j < k; ++j)
        if (p[static_cast<std::size_t>(j)] > p[static_cast<std::size_t>(k)]) ++inversions[static_cast<std::size_t>(k)];
    reset_members(t, els, b, top_level);
    bool legal = true;
    for (int32_t k = n; k >= 2 && legal; --k)
      for (int32_t i = k - inversions[static_cast<std::size_t>(k)]; i <= k - 1 && legal; ++i)
        legal = exchange(t, top_level + i - 1);
    if (legal) {
      band_order order;
      for (int32_t m = 0; m < n; ++m) {
        full_loop_record& r = t.entry(top_level + m);
        order.push_back({r.loop, r.lower_bound, r.upper_bound, r.bounds_rewritten, r.flags});
        r.lower_bound = r.upper_bound = nullptr;  // taken over by the order
      }
      b.orders.push_back(std::move(order));
    } else {
      free_member_bounds(t, top_level, n);
    }
    // The next permutation: the largest loop that can move in its direction moves; every larger
    // loop turns round.
    int32_t mover = 0;
    for (int32_t k = n; k >= 2; --k) {
      const int32_t dir = d[static_cast<std::size_t>(k)];
      if (dir != 0 && p[static_cast<std::size_t>(q[static_cast<std::size_t>(k)] + dir)] < k) {
        mover = k;
        break;
      }
    }
    if (mover == 0) break;
    const int32_t from = q[static_cast<std::size_t>(mover)];
    const int32_t to = from + d[static_cast<std::size_t>(mover)];
    const int32_t other = p[static_cast<std::size_t>(to)];
    std::swap(p[static_cast<std::size_t>(from)], p[static_cast<std::size_t>(to)]);
    q[static_cast<std::size_t>(mover)] = to;
    q[static_cast<std::size_t>(other)] = from;
    for (int32_t k = mover + 1; k <= n; ++k) d[static_cast<std::size_t>(k)] = d[static_cast<std::size_t>(k)] == 0 ? -1 : -d[static_cast<std::size_t>(k)];
  }
}

// --- Instantiating a combination of band choices. ---

int32_t instantiate(const ordering_elements& els, int32_t x, int32_t outer, const std::vector<band>& bands,
                    const std::vector<int32_t>& band_of, const std::vector<int32_t>& choice, ordering_elements& out) {
  int32_t first = -1;
  int32_t prev = -1;
  for (; x != -1; x = els[static_cast<std::size_t>(x)].next) {
    const ordering_loop_element& e = els[static_cast<std::size_t>(x)];
    const int32_t bn = band_of[static_cast<std::size_t>(x)];
    std::vector<ordering_loop_element> chain;
    int32_t innermost = x;
    if (bn != 0) {
      const band& b = bands[static_cast<std::size_t>(bn - 1)];
      const band_order& order = b.orders[static_cast<std::size_t>(choice[static_cast<std::size_t>(bn - 1)])];
      for (std::size_t m = 0; m < order.size(); ++m) {
        ordering_loop_element c = e;
        c.loop = order[m].loop;
        c.level = e.level + static_cast<int32_t>(m);
        c.lower = copy_of(order[m].lower);
        c.upper = copy_of(order[m].upper);
        c.bounds_rewritten = order[m].bounds_rewritten;
        c.flags = order[m].flags;
        chain.push_back(c);
      }
      innermost = b.chain.back();
    } else {
      ordering_loop_element c = e;
      c.lower = copy_of(e.lower);
      c.upper = copy_of(e.upper);
      chain.push_back(c);
    }
    int32_t up = outer;
    int32_t top = -1;
    for (ordering_loop_element& c : chain) {
      c.outer = up;
      c.prev = c.next = c.first_inner = -1;
      c.marks &= ~mark_band_placeholder;
      const int32_t index = static_cast<int32_t>(out.size());
      out.push_back(c);
      if (up != -1 && top != -1) out[static_cast<std::size_t>(up)].first_inner = index;
      if (top == -1) top = index;
      up = index;
    }
    const int32_t inner =
        instantiate(els, els[static_cast<std::size_t>(innermost)].first_inner, up, bands, band_of, choice, out);
    out[static_cast<std::size_t>(up)].first_inner = inner;
    if (prev != -1) {
      out[static_cast<std::size_t>(prev)].next = top;
      out[static_cast<std::size_t>(top)].prev = prev;
    } else {
      first = top;
    }
    prev = top;
  }
  return first;
}

// --- Recording. ---

// An entry of a new alternative from an element, with fresh copies of its bounds.
void fill_entry(full_loop_record& r, const ordering_loop_element& e, int32_t parent) {
  r.loop = e.loop;
  r.level = e.level;
  r.parent = parent;
  r.first_stmt = e.first_stmt;
  r.last_stmt = e.last_stmt;
  r.lower_bound = copy_of(e.lower);
  r.upper_bound = copy_of(e.upper);
  r.bounds_rewritten = e.bounds_rewritten;
  r.flags = e.flags;
}

void add_subtree(loop_nest_tree* t, int32_t& n, const ordering_elements& els, int32_t x, int32_t parent);

// Adds the run of siblings from x (those inside [lo, hi] when hi is not negative) under the parent
// entry, linking them as siblings.
void add_run(loop_nest_tree* t, int32_t& n, const ordering_elements& els, int32_t x, int32_t parent, int32_t hi,
             int32_t lo) {
  int32_t prev = 0;
  for (int32_t s = x; s != -1 && (hi < 0 || inside(els[static_cast<std::size_t>(s)], lo, hi));
       s = els[static_cast<std::size_t>(s)].next) {
    const int32_t number = n + 1;
    add_subtree(t, n, els, s, parent);
    t->entry(number).prev_sibling = prev;
    if (prev != 0) t->entry(prev).next_sibling = number;
    prev = number;
  }
}

// Entries of a new alternative: x's enclosing elements, then x, its following siblings inside
// [lo, hi] and everything inside them, in pre-order.
void add_subtree(loop_nest_tree* t, int32_t& n, const ordering_elements& els, int32_t x, int32_t parent) {
  const ordering_loop_element& e = els[static_cast<std::size_t>(x)];
  fill_entry(t->entry(++n), e, parent);
  add_run(t, n, els, e.first_inner, n, -1, 0);
}

int32_t subtree_size(const ordering_elements& els, int32_t x) {
  int32_t n = 1;
  for (int32_t c = els[static_cast<std::size_t>(x)].first_inner; c != -1; c = els[static_cast<std::size_t>(c)].next)
    n += subtree_size(els, c);
  return n;
}

void new_alternative(loop_nest_tree* owner, int32_t entry, const ordering_elements& els, int32_t x, int32_t lo,
                     int32_t hi) {
  std::vector<int32_t> enclosing;
  for (int32_t a = els[static_cast<std::size_t>(x)].outer; a != -1; a = els[static_cast<std::size_t>(a)].outer)
    enclosing.insert(enclosing.begin(), a);
  int32_t count = static_cast<int32_t>(enclosing.size());
  for (int32_t s = x; s != -1 && inside(els[static_cast<std::size_t>(s)], lo, hi); s = els[static_cast<std::size_t>(s)].next)
    count += subtree_size(els, s);
  loop_nest_tree* t = order_new_nest_tree(count);
  int32_t n = 0;
  for (int32_t a : enclosing) {
    ++n;
    fill_entry(t->entry(n), els[static_cast<std::size_t>(a)], n - 1);
  }
  add_run(t, n, els, x, n, hi, lo);
  t->parent_tree = owner;
  loop_nest_tree** tail = &owner->entry(entry).first_alternative;
  while (*tail != nullptr) tail = &(*tail)->next_alternative;
  *tail = t;
}

bool alternative_matches(const loop_nest_tree* a, int32_t position, const ordering_elements& els, int32_t x, int32_t lo,
                         int32_t hi) {
  if (!a->has_entry(position)) return false;
  for (int32_t e = position; e != 0 && x != -1 && inside(els[static_cast<std::size_t>(x)], lo, hi);
       e = a->entry(e).next_sibling, x = els[static_cast<std::size_t>(x)].next) {
    const full_loop_record& r = a->entry(e);
    const ordering_loop_element& el = els[static_cast<std::size_t>(x)];
    if (r.loop != el.loop || r.first_stmt != el.first_stmt || r.last_stmt != el.last_stmt) return false;
  }
  return true;
}

bool merge(loop_nest_tree* t, int32_t e, const ordering_elements& els, int32_t x, int32_t lo, int32_t hi) {
  bool made = false;
  while (x != -1 && e != 0) {
    const ordering_loop_element& el = els[static_cast<std::size_t>(x)];
    if (!inside(el, lo, hi)) return made;
    full_loop_record& r = t->entry(e);
    if (r.first_stmt != el.first_stmt || r.last_stmt != el.last_stmt || r.loop != el.loop) {
      for (loop_nest_tree* a = r.first_alternative; a != nullptr; a = a->next_alternative)
        if (alternative_matches(a, r.level, els, x, r.first_stmt, r.last_stmt))
          return merge(a, r.level, els, x, r.first_stmt, r.last_stmt) || made;
      new_alternative(t, e, els, x, r.first_stmt, r.last_stmt);
      return true;
    }
    const bool next_inside = el.next != -1 && inside(els[static_cast<std::size_t>(el.next)], lo, hi);
    if (next_inside && r.next_sibling == 0) internal_error("Missing old next loop");
    if (!next_inside && r.next_sibling != 0) internal_error("Missing new next loop");
    const bool entry_inner = order_entry_has_inner(t, e);
    if (el.first_inner == -1) {
      if (entry_inner) internal_error("Missing new inner loop");
    } else if (!entry_inner) {
      internal_error("Missing old inner loop");
    } else if (merge(t, e + 1, els, el.first_inner, r.first_stmt, r.last_stmt)) {
      made = true;
    }
    if (!next_inside) return made;
    x = el.next;
    e = r.next_sibling;
  }
  return made;
}

bool reached_limit() {
  const order_search_counts& c = ss().counts;
  return c.new_orderings + c.duplicate_orderings >= c.limit;
}

void record(const ordering_elements& els, int32_t root) {
  if (order_record_ordering(els, root)) ++ss().counts.new_orderings;
  else ++ss().counts.duplicate_orderings;
}

void combine(const ordering_elements& els, int32_t root, const std::vector<band>& bands,
             const std::vector<int32_t>& band_of) {
  order_search_counts& c = ss().counts;
  if (c.new_orderings + c.duplicate_orderings > c.limit || c.done) return;
  int64_t product = 1;
  for (const band& b : bands) {
    if (product > c.limit) break;
    product *= static_cast<int64_t>(b.orders.size());
  }
  if (c.new_orderings + c.duplicate_orderings + product > c.limit) {
    c.done = true;
    return;
  }
  std::vector<int32_t> choice(bands.size(), 0);
  while (!reached_limit()) {
    ordering_elements out;
    const int32_t r = instantiate(els, root, -1, bands, band_of, choice, out);
    record(out, r);
    // The odometer: the highest band turns fastest; the first band's wrap ends it.
    std::size_t k = bands.size();
    while (k > 0) {
      --k;
      if (++choice[k] < static_cast<int32_t>(bands[k].orders.size())) break;
      choice[k] = 0;
      if (k == 0) {
        k = bands.size() + 1;
        break;
      }
    }
    if (k == bands.size() + 1) break;
  }
  if (reached_limit()) c.done = true;
}

}  // namespace

order_search_counts& order_search_state() { return ss().counts; }

ordering_elements order_elements_of_tree(const loop_nest_tree* tree) {
  ordering_elements els(static_cast<std::size_t>(tree->count));
  for (int32_t n = 1; n <= tree->count; ++n) {
    const full_loop_record& r = tree->entry(n);
    ordering_loop_element& e = els[static_cast<std::size_t>(n - 1)];
    e.loop = r.loop;
    e.level = r.level;
    e.first_stmt = r.first_stmt;
    e.last_stmt = r.last_stmt;
    e.flags = r.flags;
    e.lower = copy_of(r.lower_bound);
    e.upper = copy_of(r.upper_bound);
    e.bounds_rewritten = r.bounds_rewritten;
    e.outer = r.parent - 1;
    e.prev = r.prev_sibling - 1;
    e.next = r.next_sibling - 1;
    if (order_entry_has_inner(tree, n)) e.first_inner = n;
  }
  return els;
}

bool order_record_ordering(const ordering_elements& elements, int32_t root) {
  loop_nest_tree* first = full_nest_trees().first;
  if (first == nullptr || root < 0) return false;
  return merge(first, 1, elements, root, 0, 1000000000);
}

void order_search_queues(int32_t limit) {
  ss().counts = order_search_counts{};
  order_search_counts& c = ss().counts;
  c.limit = limit;
  loop_nest_tree* first = full_nest_trees().first;
  if (first == nullptr || first->count < 1) return;
  const ordering_elements els = order_elements_of_tree(first);
  std::vector<band> bands;
  std::vector<int32_t> band_of(els.size(), 0);
  find_bands(els, 0, bands, band_of);
  c.bands = static_cast<int32_t>(bands.size());
  if (bands.empty()) {
    record(els, 0);
    return;
  }
  int32_t budget = std::max(c.limit - (c.new_orderings + c.duplicate_orderings), 1);
  for (band& b : bands) {
    enumerate_permutations(els, b, budget);
    budget = std::max(budget / std::max(static_cast<int32_t>(b.orders.size()), 1), 1);
  }
  combine(els, 0, bands, band_of);
}

void newfindloops_module_init() { ss().initialised = true; }
void newfindloops_module_reset() { ss() = search_state{}; }

}  // namespace lor
