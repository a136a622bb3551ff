#include "loops/order_expand.hpp"

#include <algorithm>
#include <vector>

#include "dependence/dependence_items.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "loops/order_choice.hpp"
#include "loops/order_search.hpp"
#include "parallel/full_tests.hpp"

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

// --- Distribution around the inner loops. ---

// An inner loop of the body as the trees have it: an entry of the tree, or of the current
// alternative that replaces one.
struct inner_part {
  const loop_nest_tree* tree;
  int32_t entry;
  int32_t first, last;
};

bool significant(int32_t s) {
  const dependence_item* item = dep_item(s);
  return item != nullptr && full_stmt_significant(item->item_statement, true);
}
const statement_record* statement_of(int32_t s) { return dep_item(s)->item_statement; }

// The first significant statement after s (last + 1 when none up to last).
int32_t next_significant(int32_t s, int32_t last) {
  for (++s; s <= last; ++s)
    if (significant(s)) return s;
  return last + 1;
}

// The number of the statement that closes the IF construct opened at s (counting logical and
// block IFs as openings, their ends as closings); 0 when none is found.
int32_t construct_end(int32_t s) {
  int32_t open = 0;
  for (const statement_record* x = statement_of(s); x != nullptr; x = x->lexical_succ) {
    const int32_t k = x->type_of_statement;
    if (k == stmt_kind_logical_if || k == stmt_kind_block_if) ++open;
    else if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if) --open;
    if (open <= 0 && x != statement_of(s)) return x->item_number;
    if (open <= 0) open = 1;  // an ELSE IF opens its own arm
  }
  return 0;
}

bool opens_construct(const statement_record* st) {
  const int32_t k = st->type_of_statement;
  return (k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_else_if) &&
         (st->stmt_flags & stmt_flag_conditional_assignment) == 0;
}
bool tied_to_neighbours(const statement_record* st) {
  return (st->stmt_flags & (stmt_flag_fwdsub_definition | stmt_flag_induction_update)) != 0;
}

// The entries that make up the body's inner loops, each inner entry replaced by the entries of
// its current alternative (from the position of its level).
void collect_parts(const loop_nest_tree* t, int32_t first, std::vector<inner_part>& out) {
  for (int32_t c = first; c != 0 && t->has_entry(c); c = t->entry(c).next_sibling) {
    const full_loop_record& r = t->entry(c);
    if (r.current_alternative != nullptr && r.current_alternative->has_entry(r.level))
      collect_parts(r.current_alternative, r.level, out);
    else
      out.push_back({t, c, r.first_stmt, r.last_stmt});
  }
}

// Fills the entries of a new tree: each copy goes after the last entry made at its level.
struct tree_filler {
  loop_nest_tree* tree;
  int32_t made = 0;
  std::vector<int32_t> last;  // per level: the last entry made there, 0 none
  full_loop_record& add(const full_loop_record& from, int32_t level, int32_t first, int32_t last_stmt,
                        bool keep_alternatives) {
    if (static_cast<std::size_t>(level) + 1 >= last.size()) last.resize(static_cast<std::size_t>(level) + 2, 0);
    full_loop_record& r = tree->entry(++made);
    r.loop = from.loop;
    r.lower_bound = from.lower_bound != nullptr ? cond_tree_copy(from.lower_bound) : nullptr;
    r.upper_bound = from.upper_bound != nullptr ? cond_tree_copy(from.upper_bound) : nullptr;
    r.bounds_rewritten = from.bounds_rewritten;
    r.flags = from.flags;
    r.level = level;
    r.first_stmt = first;
    r.last_stmt = last_stmt;
    r.prev_sibling = last[static_cast<std::size_t>(level)];
    r.parent = level > 1 ? last[static_cast<std::size_t>(level) - 1] : 0;
    r.next_sibling = 0;
    r.choice_state = 2;
    r.first_alternative = keep_alternatives ? from.first_alternative : nullptr;
    if (r.prev_sibling != 0) tree->entry(r.prev_sibling).next_sibling = made;
    last[static_cast<std::size_t>(level)] = made;
    last[static_cast<std::size_t>(level) + 1] = 0;
    return r;
  }
  // An entry with everything inside it, at its own levels.
  void add_subtree(const loop_nest_tree* from, int32_t e) {
    const int32_t end = subtree_end(from, e);
    for (int32_t x = e; x <= end; ++x) {
      const full_loop_record& r = from->entry(x);
      add(r, r.level, r.first_stmt, r.last_stmt, true);
    }
  }
};

int32_t subtree_size(const loop_nest_tree* t, int32_t e) { return subtree_end(t, e) - e + 1; }

}  // namespace

order_expand_switches& order_expand_settings() { return es().switches; }

void order_build_nest_trees(loop_nest_tree* tree, int32_t n) {
  if (tree == nullptr || !tree->has_entry(n) || !order_entry_has_inner(tree, n)) return;
  const full_loop_record& e = tree->entry(n);
  const int32_t first = e.first_stmt;
  const int32_t last = e.last_stmt;
  if (first < 1 || last < first) return;
  std::vector<inner_part> parts;
  collect_parts(tree, n + 1, parts);
  // What ties each statement to later ones: a dependence carried backward by the loop, the end of
  // an IF construct it opens, the neighbours of a statement tied to them.
  std::vector<int32_t> reach = order_far_reach(tree, n, first, last);
  auto tie = [&](int32_t s) -> int32_t& { return reach[static_cast<std::size_t>(s - first)]; };
  for (int32_t s = first; s <= last; ++s) {
    if (!significant(s)) continue;
    const statement_record* st = statement_of(s);
    if (opens_construct(st)) tie(s) = std::max(tie(s), std::min(construct_end(s), last));
    if (tied_to_neighbours(st)) {
      const int32_t nx = next_significant(s, last);
      if (nx <= last) tie(s) = std::max(tie(s), nx);
      for (int32_t p = s - 1; p >= first; --p)
        if (significant(p)) {
          tie(p) = std::max(tie(p), s);
          break;
        }
    }
  }
  auto reach_of = [&](int32_t a, int32_t b) {
    int32_t r = 0;
    for (int32_t s = a; s <= b && s <= last; ++s) r = std::max(r, tie(s));
    return r;
  };
  // Pieces: a run of statements before an inner loop, an inner loop with what is tied to it and
  // the inner loops that start before its end, the statements after the last inner loop.
  struct piece {
    int32_t first, last;
    std::size_t parts_begin, parts_end;
  };
  std::vector<piece> pieces;
  int32_t pos = first;
  std::size_t k = 0;
  while (k < parts.size()) {
    int32_t gap_end = parts[k].first - 1;
    bool own_copy = false;
    for (int32_t s = pos; s <= gap_end; ++s)
      if (significant(s) && !opens_construct(statement_of(s)) && !tied_to_neighbours(statement_of(s))) own_copy = true;
    // Shortened from the end while a statement in it reaches past it.
    while (own_copy && gap_end >= pos && reach_of(pos, gap_end) > gap_end) --gap_end;
    while (gap_end >= pos && !significant(gap_end)) --gap_end;
    if (own_copy && gap_end >= pos) {
      pieces.push_back({pos, gap_end, k, k});
      pos = next_significant(gap_end, last);
    }
    if (!significant(pos)) pos = next_significant(pos, last);
    int32_t end = parts[k].last;
    std::size_t kend = k + 1;
    for (bool grew = true; grew;) {
      grew = false;
      const int32_t r = reach_of(pos, end);
      if (r > end) {
        end = std::min(r, last);
        grew = true;
      }
      if (end < last && !significant(end)) {
        end = std::min(next_significant(end, last), last);
        grew = true;
      }
      while (kend < parts.size() && parts[kend].first <= end) {
        end = std::max(end, parts[kend].last);
        ++kend;
        grew = true;
      }
    }
    pieces.push_back({pos, end, k, kend});
    k = kend;
    pos = next_significant(end, last);
  }
  if (pos <= last) pieces.push_back({pos, last, parts.size(), parts.size()});
  if (pieces.size() <= 1) return;
  // The tree: the ancestors, then a copy of the loop per piece around its inner loops.
  std::vector<int32_t> ancestors;
  for (int32_t a = e.parent; a != 0; a = tree->entry(a).parent) ancestors.insert(ancestors.begin(), a);
  int32_t count = static_cast<int32_t>(ancestors.size() + pieces.size());
  for (const inner_part& p : parts) count += subtree_size(p.tree, p.entry);
  loop_nest_tree* nt = order_new_nest_tree(count);
  nt->parent_tree = tree;
  tree_filler fill{nt, 0, {}};
  for (int32_t a : ancestors) {
    const full_loop_record& r = tree->entry(a);
    fill.add(r, r.level, r.first_stmt, r.last_stmt, false);
  }
  for (const piece& p : pieces) {
    fill.add(tree->entry(n), e.level, p.first, p.last, false);
    for (std::size_t q = p.parts_begin; q < p.parts_end; ++q) fill.add_subtree(parts[q].tree, parts[q].entry);
  }
  nt->count = fill.made;
  nt->entries.resize(static_cast<std::size_t>(fill.made));
  full_loop_record& owner = tree->entry(n);
  nt->next_alternative = owner.first_alternative;
  owner.first_alternative = nt;
}

void order_expand_nest_tree(loop_nest_tree* t, int32_t n) {
  if (t == nullptr || !t->has_entry(n) || !order_entry_has_inner(t, n)) return;
  const int32_t c = n + 1;
  if (full_nest_trees().tree_count >= es().switches.limit) {
    for (int32_t e = c; e != 0; e = t->entry(e).next_sibling) order_expand_nest_tree(t, e);
    return;
  }
  full_loop_record& outer = t->entry(n);
  full_loop_record& inner = t->entry(c);
  // The one inner loop must make up the whole body, both loops allow interchange, and the indices
  // keep the final values the written order gives them.
  const bool whole_body = inner.next_sibling == 0 && inner.first_stmt == outer.first_stmt &&
                          inner.last_stmt == outer.last_stmt;
  if (whole_body && interchange_on(outer.loop) && interchange_on(inner.loop) &&
      order_band_keeps_index_values({outer.loop, inner.loop})) {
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
  // Interchanges with inner loops cut into copies, and the repetition over the inner parts'
  // further alternatives without the first-round switch, are not built: the written inner loop is
  // the only one tried.
}

void order_expand_module_init() { es().initialised = true; }
void order_expand_module_reset() { es() = expand_state{}; }

}  // namespace lor
