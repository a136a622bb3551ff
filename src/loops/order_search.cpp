#include "loops/order_search.hpp"

#include <algorithm>
#include <deque>

#include "dependence/address_taken.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/report_to_user.hpp"
#include "induction/lastvalue.hpp"
#include "ir/blocks.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "loops/order_choice.hpp"
#include "parallel/full_tests.hpp"

namespace lor {

namespace {

constexpr int32_t band_limit = 10;  // the nesting limit
constexpr std::uint32_t mark_band_placeholder = 0x10;

// One loop level of a statement in the distribution analysis.
struct level_cell {
  int32_t new_element = -1;  // the element that holds the statement in the distributed tree
  int32_t element = -1;      // the element that holds it at this level
  std::uint8_t joined_prev = 0;
  std::uint8_t joined_next = 0;
  std::uint8_t split_prev = 0;  // the joins of one distribution, with the inner loops kept whole
  std::uint8_t split_next = 0;
  std::uint8_t inside = 0;
};

// The significant statements of the graph as a chain, and their level cells.
struct statement_tables {
  int32_t count = 0;   // items
  int32_t levels = 0;  // the deepest level of the nest
  std::vector<std::uint8_t> significant;
  std::vector<int32_t> next;   // next significant statement, 0 none
  std::vector<int32_t> prev;   // previous significant statement, 0 none
  std::vector<int32_t> depth;  // level of the innermost element that holds the statement, 0 none
  std::vector<level_cell> cells;
  level_cell& cell(int32_t s, int32_t level) {
    return cells[static_cast<std::size_t>(s) * static_cast<std::size_t>(levels + 1) + static_cast<std::size_t>(level)];
  }
};

// A candidate ordering and the index of its first outermost element.
struct element_tree {
  ordering_elements els;
  int32_t root = -1;
};

struct search_state {
  bool initialised = false;
  order_search_counts counts;
  statement_tables tables;
  std::deque<element_tree> distribution_queue;
  std::deque<element_tree> permutation_queue;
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

void free_bounds(ordering_elements& els) {
  for (ordering_loop_element& e : els) {
    cond_tree_dispose(e.lower);
    cond_tree_dispose(e.upper);
  }
  els.clear();
}

element_tree copy_tree(const element_tree& t) {
  element_tree c = t;
  for (ordering_loop_element& e : c.els) {
    e.lower = copy_of(e.lower);
    e.upper = copy_of(e.upper);
  }
  return c;
}

ordering_loop_element& at(ordering_elements& els, int32_t x) { return els[static_cast<std::size_t>(x)]; }
const ordering_loop_element& at(const ordering_elements& els, int32_t x) { return els[static_cast<std::size_t>(x)]; }

// --- Distribution analysis. ---

statement_tables& tables() { return ss().tables; }

// The first significant statement at or after s, 0 when none.
int32_t first_significant_from(int32_t s) {
  statement_tables& t = tables();
  for (s = std::max(s, 1); s <= t.count; ++s)
    if (t.significant[static_cast<std::size_t>(s)] != 0) return s;
  return 0;
}

void join(int32_t a, int32_t b, int32_t level) {
  if (a == 0 || b == 0) return;
  tables().cell(a, level).joined_next = 1;
  tables().cell(b, level).joined_prev = 1;
}
void split_join(int32_t a, int32_t b, int32_t level) {
  if (a == 0 || b == 0) return;
  tables().cell(a, level).split_next = 1;
  tables().cell(b, level).split_prev = 1;
}

// Joins every pair of consecutive significant statements from the first at or after `from` up to
// `to`; a run that would end on a statement outside the chain (a loop head) goes on to the next
// significant statement.
void join_run(int32_t from, int32_t to, int32_t level) {
  statement_tables& t = tables();
  if (to >= 1 && to <= t.count && t.significant[static_cast<std::size_t>(to)] == 0) {
    const int32_t after = first_significant_from(to);
    to = after != 0 ? after : t.count;
  }
  for (int32_t a = first_significant_from(from); a != 0 && a < to; a = t.next[static_cast<std::size_t>(a)]) {
    const int32_t b = t.next[static_cast<std::size_t>(a)];
    if (b == 0 || b > to) break;
    join(a, b, level);
  }
}

// The significant statements in chain order from the first at or after `first` to `last`.
template <class F>
void for_range(int32_t first, int32_t last, F f) {
  statement_tables& t = tables();
  for (int32_t s = first_significant_from(first); s != 0 && s <= last; s = t.next[static_cast<std::size_t>(s)]) f(s);
}

// The chain of significant statements (END IF included), once per search.
void make_statement_tables(int32_t levels) {
  statement_tables& t = tables();
  t = statement_tables{};
  t.count = dep_item_count();
  t.levels = std::max(levels, 1);
  const std::size_t n = static_cast<std::size_t>(t.count) + 1;
  t.significant.assign(n, 0);
  t.next.assign(n, 0);
  t.prev.assign(n, 0);
  t.depth.assign(n, 0);
  t.cells.assign(n * static_cast<std::size_t>(t.levels + 1), level_cell{});
  int32_t last = 0;
  for (int32_t s = 1; s <= t.count; ++s) {
    if (!full_stmt_significant(dep_item(s)->item_statement, true)) continue;
    t.significant[static_cast<std::size_t>(s)] = 1;
    t.prev[static_cast<std::size_t>(s)] = last;
    if (last != 0) t.next[static_cast<std::size_t>(last)] = s;
    last = s;
  }
}

// Loop membership, bottom up: each statement of an element's range is held by it at its level; a
// statement no inner element holds lies directly in it, and consecutive direct statements are
// joined.
void mark_membership(const element_tree& tree, int32_t x) {
  for (; x != -1; x = at(tree.els, x).next) {
    const ordering_loop_element& e = at(tree.els, x);
    mark_membership(tree, e.first_inner);
    const int32_t level = e.level;
    if (level < 1 || level > tables().levels) continue;
    int32_t previous_direct = 0;
    for_range(e.first_stmt, e.last_stmt, [&](int32_t s) {
      statement_tables& t = tables();
      t.cell(s, level).element = x;
      int32_t& depth = t.depth[static_cast<std::size_t>(s)];
      if (depth != 0) {
        previous_direct = 0;
        return;
      }
      depth = level;
      for (int32_t l = 1; l <= level; ++l) t.cell(s, l).inside = 1;
      join(previous_direct, s, level);
      previous_direct = s;
    });
  }
}

// The scratch tree of every element (pre-order, parents as entry numbers), for the carried-level
// query of the far reach; entry_of maps each element to its entry.
void add_scratch_entries(const element_tree& tree, int32_t x, int32_t parent, loop_nest_tree& t,
                         std::vector<int32_t>& entry_of) {
  for (; x != -1; x = at(tree.els, x).next) {
    const ordering_loop_element& e = at(tree.els, x);
    full_loop_record r;
    r.loop = e.loop;
    r.level = e.level;
    r.parent = parent;
    r.first_stmt = e.first_stmt;
    r.last_stmt = e.last_stmt;
    t.entries.push_back(r);
    t.count = static_cast<int32_t>(t.entries.size());
    entry_of[static_cast<std::size_t>(x)] = t.count;
    add_scratch_entries(tree, e.first_inner, t.count, t, entry_of);
  }
}

void analyse_distribution(const element_tree& tree) {
  statement_tables& t = tables();
  std::fill(t.cells.begin(), t.cells.end(), level_cell{});
  std::fill(t.depth.begin(), t.depth.end(), 0);
  mark_membership(tree, tree.root);
  // A dependence carried backward by an element's loop keeps its statements in one piece.
  loop_nest_tree scratch;
  scratch.number = loop_nest_scratch_tree_number;
  std::vector<int32_t> entry_of(tree.els.size(), 0);
  add_scratch_entries(tree, tree.root, 0, scratch, entry_of);
  for (std::size_t x = 0; x < tree.els.size(); ++x) {
    const int32_t e = entry_of[x];
    if (e == 0) continue;
    const ordering_loop_element& el = tree.els[x];
    if (el.level < 1 || el.level > t.levels) continue;
    const std::vector<int32_t> far = order_far_reach(&scratch, e, el.first_stmt, el.last_stmt);
    for (int32_t s = el.first_stmt; s <= el.last_stmt; ++s) {
      const int32_t reach = far[static_cast<std::size_t>(s - el.first_stmt)];
      if (reach > 0) join_run(s, reach, el.level);
    }
  }
  // Statements that forward substitution or an induction update tie to their neighbours.
  for (int32_t s = first_significant_from(1); s != 0; s = t.next[static_cast<std::size_t>(s)]) {
    const statement_record* st = dep_item(s)->item_statement;
    const int32_t level = t.depth[static_cast<std::size_t>(s)];
    if (level == 0 || (st->stmt_flags & (stmt_flag_fwdsub_definition | stmt_flag_induction_update)) == 0) continue;
    const int32_t element = t.cell(s, level).element;
    const int32_t n = t.next[static_cast<std::size_t>(s)];
    const int32_t p = t.prev[static_cast<std::size_t>(s)];
    if (n != 0 && t.cell(n, level).element == element) join(s, n, level);
    if (p != 0 && t.cell(p, level).element == element) join(p, s, level);
  }
  // An IF construct stays whole: from its IF to the statement that closes it.
  for (int32_t s = first_significant_from(1); s != 0; s = t.next[static_cast<std::size_t>(s)]) {
    const statement_record* st = dep_item(s)->item_statement;
    const int32_t kind = st->type_of_statement;
    const int32_t level = t.depth[static_cast<std::size_t>(s)];
    if (level == 0 || (kind != stmt_kind_logical_if && kind != stmt_kind_block_if && kind != stmt_kind_else_if) ||
        (st->stmt_flags & stmt_flag_conditional_assignment) != 0)
      continue;
    int32_t open = 1;
    for (int32_t a = s, b = t.next[static_cast<std::size_t>(s)]; b != 0 && open > 0;
         a = b, b = t.next[static_cast<std::size_t>(b)]) {
      const int32_t k = dep_item(b)->item_statement->type_of_statement;
      if (k == stmt_kind_logical_if || k == stmt_kind_block_if) ++open;
      else if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if) --open;
      join(a, b, level);
    }
  }
}

// --- Distribution. ---

// Joins at an inner level hold at every level outside it: for each statement, from its depth
// outward, the joins of the level inside are made at the level too (with the same partner, so
// that both ends of every join agree).
void propagate_joins(bool split) {
  statement_tables& t = tables();
  for (int32_t s = first_significant_from(1); s != 0; s = t.next[static_cast<std::size_t>(s)]) {
    for (int32_t l = t.depth[static_cast<std::size_t>(s)] - 1; l >= 1; --l) {
      const level_cell& inner = t.cell(s, l + 1);
      const bool with_next = split ? inner.split_next != 0 : inner.joined_next != 0;
      const bool with_prev = split ? inner.split_prev != 0 : inner.joined_prev != 0;
      const int32_t n = t.next[static_cast<std::size_t>(s)];
      const int32_t p = t.prev[static_cast<std::size_t>(s)];
      if (with_next) split ? split_join(s, n, l) : join(s, n, l);
      if (with_prev) split ? split_join(p, s, l) : join(p, s, l);
    }
  }
}

// Whether some statement may be cut from the next one at the level: not joined with it, and both
// held by one element there.
bool has_cut(int32_t level, bool split) {
  statement_tables& t = tables();
  for (int32_t s = first_significant_from(1); s != 0; s = t.next[static_cast<std::size_t>(s)]) {
    const int32_t n = t.next[static_cast<std::size_t>(s)];
    if (n == 0 || t.depth[static_cast<std::size_t>(s)] < level) continue;
    const level_cell& c = t.cell(s, level);
    if ((split ? c.split_next : c.joined_next) == 0 && c.element != -1 && t.cell(n, level).element == c.element)
      return true;
  }
  return false;
}

// The tree distributed at the level: loops at that level and outside it are cut wherever no join
// holds, loops inside it stay whole.
element_tree distribute_at(const element_tree& tree, int32_t level) {
  statement_tables& t = tables();
  for (level_cell& c : t.cells) {
    c.new_element = -1;
    c.split_next = c.joined_next;
    c.split_prev = c.joined_prev;
  }
  for (int32_t s = first_significant_from(1); s != 0; s = t.next[static_cast<std::size_t>(s)]) {
    const int32_t depth = t.depth[static_cast<std::size_t>(s)];
    const int32_t n = t.next[static_cast<std::size_t>(s)];
    for (int32_t l = level + 1; l <= depth; ++l)
      if (n != 0 && t.cell(s, l).element != -1 && t.cell(n, l).element == t.cell(s, l).element) split_join(s, n, l);
  }
  propagate_joins(true);
  element_tree out;
  // Keeping the inner loops whole may leave no cut at the level: that tree is made elsewhere.
  if (!has_cut(level, true)) return out;
  // New elements: a statement joined with the one before it shares its element, else starts one.
  for (int32_t s = first_significant_from(1); s != 0; s = t.next[static_cast<std::size_t>(s)]) {
    const int32_t p = t.prev[static_cast<std::size_t>(s)];
    for (int32_t l = t.depth[static_cast<std::size_t>(s)]; l >= 1; --l) {
      level_cell& c = t.cell(s, l);
      if (c.new_element != -1 || c.element == -1) continue;
      if (c.split_prev != 0 && p != 0 && t.cell(p, l).new_element != -1 && t.cell(p, l).element == c.element) {
        c.new_element = t.cell(p, l).new_element;
        at(out.els, c.new_element).last_stmt = s;
        continue;
      }
      ordering_loop_element e = at(tree.els, c.element);
      e.first_inner = e.outer = e.prev = e.next = -1;
      e.level = l;
      e.first_stmt = e.last_stmt = s;
      e.lower = copy_of(e.lower);
      e.upper = copy_of(e.upper);
      e.marks = 0;
      e.band = 0;
      c.new_element = static_cast<int32_t>(out.els.size());
      out.els.push_back(e);
    }
  }
  // Links in statement order: below the deepest level a statement shares with the current
  // elements, its new elements are the next children of the current ones.
  std::vector<int32_t> current(static_cast<std::size_t>(t.levels) + 2, -1);
  std::vector<int32_t> last_child(out.els.size(), -1);
  int32_t last_root = -1;
  for (int32_t s = first_significant_from(1); s != 0; s = t.next[static_cast<std::size_t>(s)]) {
    const int32_t depth = t.depth[static_cast<std::size_t>(s)];
    if (depth == 0) continue;
    int32_t shared = 0;
    while (shared < depth && current[static_cast<std::size_t>(shared + 1)] == t.cell(s, shared + 1).new_element)
      ++shared;
    for (int32_t l = shared + 1; l <= depth; ++l) {
      const int32_t x = t.cell(s, l).new_element;
      const int32_t parent = l == 1 ? -1 : current[static_cast<std::size_t>(l - 1)];
      int32_t& previous = parent == -1 ? last_root : last_child[static_cast<std::size_t>(parent)];
      at(out.els, x).outer = parent;
      if (previous != -1) {
        at(out.els, previous).next = x;
        at(out.els, x).prev = previous;
      } else if (parent != -1) {
        at(out.els, parent).first_inner = x;
      } else {
        out.root = x;
      }
      previous = x;
      current[static_cast<std::size_t>(l)] = x;
    }
    for (int32_t l = depth + 1; l <= t.levels; ++l) current[static_cast<std::size_t>(l)] = -1;
  }
  return out;
}

// Every distributable level in increasing order gives a distributed tree for the permutations.
void distribute(const element_tree& tree) {
  analyse_distribution(tree);
  propagate_joins(false);
  statement_tables& t = tables();
  for (int32_t level = 1; level <= t.levels; ++level) {
    if (!has_cut(level, false)) continue;
    element_tree d = distribute_at(tree, level);
    if (d.root == -1) {
      free_bounds(d.els);
      continue;
    }
    ++ss().counts.distributions;
    ss().permutation_queue.push_back(std::move(d));
  }
}

// --- Bands. ---

bool block_within(const block_record* b, const block_record* loop) {
  for (; b != nullptr; b = b->block_outer)
    if (b == loop) return true;
  return false;
}

int32_t index_of(const block_record* loop) {
  int32_t index = 0;
  expression_node *lo = nullptr, *hi = nullptr, *step = nullptr;
  if (loop != nullptr && loop->block_first != nullptr && loop->block_first->type_of_statement == stmt_kind_do)
    do_loop_control(loop->block_first, index, lo, hi, step);
  return index >= 1 && index <= sym_count() ? index : 0;
}

bool controls_read(const block_record* loop, int32_t symbol) {
  int32_t index = 0;
  expression_node *lo = nullptr, *hi = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, index, lo, hi, step);
  return lastvalue_expr_reads_symbol(symbol, lo) || lastvalue_expr_reads_symbol(symbol, hi) ||
         lastvalue_expr_reads_symbol(symbol, step);
}

// A statement outside the loop that may read the index's value after it. A read in the body of
// another loop over the same index that does not hold this loop sees that loop's own value.
bool index_read_after(const block_record* loop, int32_t x) {
  const symbol_record* r = sym_fetch(x);
  if ((r->cflags & (cflag_extern | cflag_static)) != 0 || r->level == 0 || (r->flags & flag_volatile) != 0 ||
      ptr_symbol_is_address_taken(x))
    return true;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s->stmt_expression == nullptr || block_within(s->block, loop)) continue;
    bool covered = false;
    for (const block_record* b = s->block; b != nullptr && !covered; b = b->block_outer)
      covered = s != b->block_first && index_of(b) == x && !block_within(loop, b);
    if (covered) continue;
    // The header of another loop over the index reads it only through its controls.
    const bool own_header = s->type_of_statement == stmt_kind_do && s->block != nullptr &&
                            s->block->block_first == s && index_of(s->block) == x;
    if (own_header ? controls_read(s->block, x) : lastvalue_expr_reads_symbol(x, s->stmt_expression)) return true;
  }
  return false;
}

bool interchange_keeps_values(const ordering_elements& els, const std::vector<int32_t>& chain) {
  std::vector<const block_record*> loops;
  for (int32_t x : chain) loops.push_back(els[static_cast<std::size_t>(x)].loop);
  return order_band_keeps_index_values(loops);
}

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
    if (chain.size() >= 2 && interchange_keeps_values(els, chain)) {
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

bool record(const ordering_elements& els, int32_t root) {
  const bool made = order_record_ordering(els, root);
  if (made) ++ss().counts.new_orderings;
  else ++ss().counts.duplicate_orderings;
  return made;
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
    element_tree out;
    out.root = instantiate(els, root, -1, bands, band_of, choice, out.els);
    // A new ordering that moves the loops of one band may open distributions the written one has
    // not: it waits for the distribution analysis.
    const bool made = record(out.els, out.root);
    if (made && std::count_if(choice.begin(), choice.end(), [](int32_t k) { return k != 0; }) == 1)
      ss().distribution_queue.push_back(std::move(out));
    else
      free_bounds(out.els);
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

// The bands of an ordering, their legal permutations within the budget, and every combination
// of them recorded; the first call counts the bands of the nest as written.
void permute_bands(const element_tree& t, bool count_bands) {
  order_search_counts& c = ss().counts;
  std::vector<band> bands;
  std::vector<int32_t> band_of(t.els.size(), 0);
  find_bands(t.els, t.root, bands, band_of);
  if (count_bands) c.bands = static_cast<int32_t>(bands.size());
  if (bands.empty()) {
    record(t.els, t.root);
    return;
  }
  int32_t budget = std::max(c.limit - (c.new_orderings + c.duplicate_orderings), 1);
  for (band& b : bands) {
    enumerate_permutations(t.els, b, budget);
    budget = std::max(budget / std::max(static_cast<int32_t>(b.orders.size()), 1), 1);
  }
  combine(t.els, t.root, bands, band_of);
  for (band& b : bands)
    for (band_order& o : b.orders)
      for (band_member& m : o) {
        cond_tree_dispose(m.lower);
        cond_tree_dispose(m.upper);
      }
}

}  // namespace

order_search_counts& order_search_state() { return ss().counts; }

std::vector<int32_t> order_far_reach(const loop_nest_tree* tree, int32_t entry, int32_t first, int32_t last) {
  std::vector<int32_t> far(static_cast<std::size_t>(std::max(last - first + 1, 0)), 0);
  if (tree == nullptr || !tree->has_entry(entry) || tree->entry(entry).loop == nullptr || last < first) return far;
  const int32_t depth = tree->entry(entry).loop->block_depth;
  if (depth < 1 || depth > dep_max_levels) return far;
  for (int32_t v = std::max(first, 1); v <= last && v <= dep_item_count(); ++v) {
    for (const dependence_arc* a = dep_item(v)->dependences_from; a != nullptr; a = a->next_out) {
      const int32_t p = a->sink_item;
      if (p < first || p >= v || (a->kind_state & dep_state_broken) != 0) continue;
      if ((dep_level_dirs(a->directions, depth) & dep_dir_less) == 0) continue;
      if (full_find_outer_free_level(tree, entry, a->directions) != 0) continue;
      int32_t& reach = far[static_cast<std::size_t>(p - first)];
      reach = std::max(reach, v);
      const statement_record* sink = dep_item(p)->item_statement;
      if (sink == nullptr || sink->type_of_statement != stmt_kind_block_if) continue;
      int32_t open = 0;
      for (const statement_record* x = sink; x != nullptr; x = x->lexical_succ) {
        const int32_t k = x->type_of_statement;
        if (k == stmt_kind_block_if || k == stmt_kind_where_block) ++open;
        else if (k == stmt_kind_end_if || k == stmt_kind_end_where) --open;
        if (open == 0) {
          reach = std::max(reach, x->item_number);
          break;
        }
      }
    }
  }
  return far;
}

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
  search_state& st = ss();
  st.counts = order_search_counts{};
  order_search_counts& c = st.counts;
  c.limit = limit;
  loop_nest_tree* first = full_nest_trees().first;
  if (first == nullptr || first->count < 1) return;
  element_tree written{order_elements_of_tree(first), 0};
  int32_t levels = 1;
  for (const ordering_loop_element& e : written.els) levels = std::max(levels, e.level);
  make_statement_tables(levels);
  st.distribution_queue.clear();
  st.permutation_queue.clear();
  st.distribution_queue.push_back(copy_tree(written));
  st.permutation_queue.push_back(std::move(written));
  bool first_permutation = true;
  while (!c.done) {
    while (!st.distribution_queue.empty() && !c.done) {
      element_tree t = std::move(st.distribution_queue.front());
      st.distribution_queue.pop_front();
      distribute(t);
      free_bounds(t.els);
    }
    if (st.permutation_queue.empty() || c.done) break;
    while (!st.permutation_queue.empty() && !c.done) {
      element_tree t = std::move(st.permutation_queue.front());
      st.permutation_queue.pop_front();
      permute_bands(t, first_permutation);
      first_permutation = false;
      free_bounds(t.els);
    }
  }
  for (std::deque<element_tree>* q : {&st.distribution_queue, &st.permutation_queue}) {
    for (element_tree& t : *q) free_bounds(t.els);
    q->clear();
  }
  st.tables = statement_tables{};
}

void order_search_module_init() { ss().initialised = true; }
void order_search_module_reset() { ss() = search_state{}; }

bool order_band_keeps_index_values(const std::vector<const block_record*>& band_loops) {
  bool every_loop_runs = true, controls_independent = true;
  for (const block_record* loop : band_loops) {
    if (!do_loop_runs_once_or_more(loop)) every_loop_runs = false;
    const int32_t x = index_of(loop);
    if (x == 0) continue;
    for (const block_record* other : band_loops)
      if (other != loop && index_of(other) != 0 && controls_read(other, x)) controls_independent = false;
  }
  if (every_loop_runs && controls_independent) return true;
  for (const block_record* loop : band_loops) {
    const int32_t x = index_of(loop);
    if (x != 0 && index_read_after(loop, x)) return false;
  }
  return true;
}

}  // namespace lor
