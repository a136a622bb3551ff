#include "loops/stretch_order.hpp"

#include <algorithm>
#include <cstdlib>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/engine_lists.hpp"
#include "loops/order_choice.hpp"
#include "parallel/full_tests.hpp"
#include "symbolic/question_matching.hpp"

namespace lor {

bool order_kind_opens(int32_t kind) {
  return kind == stmt_kind_logical_if || kind == stmt_kind_block_if || kind == stmt_kind_where ||
         kind == stmt_kind_where_block;
}
bool order_kind_closes(int32_t kind) {
  return kind == stmt_kind_end_logical_if || kind == stmt_kind_end_if || kind == stmt_kind_end_logical_where ||
         kind == stmt_kind_end_where;
}
bool order_kind_jumps(int32_t kind) {
  return kind == stmt_kind_goto || kind == stmt_kind_computed_goto || kind == stmt_kind_two_way_if ||
         kind == stmt_kind_arithmetic_if || kind == stmt_kind_two_way_if2;
}

statement_record* order_statement(int32_t item) {
  const dependence_item* it = dep_item(item);
  return it != nullptr ? it->item_statement : nullptr;
}
int32_t order_kind(int32_t item) {
  const statement_record* s = order_statement(item);
  return s != nullptr ? s->type_of_statement : 0;
}
std::uint32_t order_flags(int32_t item) {
  const statement_record* s = order_statement(item);
  return s != nullptr ? s->stmt_flags : 0;
}

int32_t order_matching_end(int32_t item) {
  const statement_record* s = order_statement(item);
  if (s == nullptr) return 0;
  const int32_t kind = s->type_of_statement;
  if (kind != stmt_kind_logical_if && kind != stmt_kind_block_if && kind != stmt_kind_else_if && kind != stmt_kind_else)
    return 0;
  int32_t count = 1;
  for (const statement_record* t = s->lexical_succ; t != nullptr; t = t->lexical_succ) {
    const int32_t k = t->type_of_statement;
    if (order_kind_opens(k)) {
      ++count;
    } else if (order_kind_closes(k) && --count == 0) {
      return std::clamp(t->item_number, 0, dep_item_count());
    }
  }
  return 0;
}

bool order_state4_closer(const full_stmt_states& states, int32_t s) {
  return states.holds(s) && states[s].code == stmt_state_serial && order_kind_closes(order_kind(s));
}

bool order_really_executes(const full_stmt_states& states, int32_t s) {
  if (!states.holds(s)) return false;
  const int32_t code = states[s].code;
  if (code < 0 || code > stmt_state_last_group) rt_report_missing_return("Validloopo4jeri_realexecutxoni4");
  if (code < stmt_state_serial) return false;
  return code != stmt_state_serial || !order_kind_closes(order_kind(s));
}

bool order_lower_levels(full_stmt_state& state, int32_t k) {
  if (k < 0) k = 0;
  if (k >= state.parallel_levels) return false;
  state.parallel_levels = k;
  if (k == 0) state.code = stmt_state_pending;
  return true;
}

void order_make_serial(full_stmt_state& state) {
  state.code = stmt_state_pending;
  state.parallel_levels = 0;
}

namespace {

bool two_versions() { return switch_block.two_version_switch != 0; }

int32_t link_of(int64_t word, int32_t version) {
  if (!two_versions()) return static_cast<int32_t>(word);
  return version == 2 ? stmt_link_second(word) : stmt_link_first(word);
}
void set_link(int64_t& word, int32_t version, int32_t link) {
  if (!two_versions()) {
    word = link;
    return;
  }
  word = version == 2 ? stmt_link_pack(stmt_link_first(word), link) : stmt_link_pack(link, stmt_link_second(word));
}

}  // namespace

int32_t order_prev(const full_stmt_state& state, int32_t version) { return link_of(state.prev_link, version); }
int32_t order_next(const full_stmt_state& state, int32_t version) { return link_of(state.next_link, version); }
void order_set_prev(full_stmt_state& state, int32_t version, int32_t link) { set_link(state.prev_link, version, link); }
void order_set_next(full_stmt_state& state, int32_t version, int32_t link) { set_link(state.next_link, version, link); }

int32_t order_head(const full_stmt_states& states, int32_t s, int32_t version) {
  // The links of a stretch form one chain; the step bound only guards a corrupt word.
  for (int32_t steps = 0; states.holds(s) && steps <= states.high - states.low; ++steps) {
    const int32_t p = order_prev(states[s], version);
    if (p == 0 || !states.holds(p)) return s;
    s = p;
  }
  return s;
}

std::vector<int32_t> order_sequence(const full_stmt_states& states, int32_t s, int32_t version) {
  std::vector<int32_t> out;
  const int32_t bound = states.high - states.low + 1;
  for (int32_t x = order_head(states, s, version); states.holds(x) && static_cast<int32_t>(out.size()) < bound;
       x = order_next(states[x], version))
    out.push_back(x);
  return out;
}

// --- The walk over loop bodies. ---

int32_t order_stretch_end_before(const full_loop_record& inner) { return item_number_before(inner.first_stmt); }
int32_t order_stretch_start_after(const full_loop_record& inner) { return item_number_after(inner.last_stmt, true); }

bool order_body_walk::enter_loop(loop_nest_tree*, int32_t, bool) { return true; }
void order_body_walk::leave_loop(loop_nest_tree*, int32_t) {}

bool order_body_walk::walk(loop_nest_tree* tree, int32_t entry, bool all_siblings, bool in_alternative) {
  for (int32_t e = entry; tree != nullptr && tree->has_entry(e); e = tree->entry(e).next_sibling) {
    const full_loop_record& r = tree->entry(e);
    if (r.current_alternative != nullptr) {
      if (!walk(r.current_alternative, r.level, true, true)) return false;
    } else {
      if (!enter_loop(tree, e, in_alternative)) return false;
      auto take = [&](int32_t a, int32_t b) {
        if (a < 1 || b < a || (a == b && !single_statements_)) return true;
        return stretch(tree, e, a, b, in_alternative);
      };
      int32_t start = r.first_stmt;
      if (order_entry_has_inner(tree, e)) {
        for (int32_t c = e + 1; tree->has_entry(c); c = tree->entry(c).next_sibling) {
          const full_loop_record& inner = tree->entry(c);
          if (!take(start, order_stretch_end_before(inner))) return false;
          if (!walk(tree, c, false, in_alternative)) return false;
          start = order_stretch_start_after(inner);
          if (inner.next_sibling == 0) break;
        }
      }
      if (!take(start, r.last_stmt)) return false;
      leave_loop(tree, e);
    }
    if (!all_siblings) break;
  }
  return true;
}

namespace {

// --- One stretch. ---

struct reorder_node {
  bool on_stack = false;
  int32_t opener = 0;
  int32_t depth = 0;
  int32_t visit = 0;
  int32_t low = 0;
  int32_t component_next = 0;
  int32_t component_root = 0;
  int32_t in_degree = 0;
  std::vector<int32_t> edges;  // ascending targets; 0 a removed edge
  int32_t position = 0;
  int32_t balance = 0;
  int32_t type = 2;  // 0 opener, 1 closer, 2 other
};

class stretch_order {
 public:
  stretch_order(int32_t a, int32_t b, int32_t question, full_stmt_states& states, loop_nest_tree* tree, int32_t entry)
      : a_(a), b_(b), q_(question), version_(question < 0 ? 2 : 1), s_(states), tree_(tree), e_(entry),
        nodes_(static_cast<std::size_t>(b - a + 1)) {}

  bool run();

 private:
  bool in(int32_t t) const { return t >= a_ && t <= b_; }
  reorder_node& node(int32_t s) { return nodes_[static_cast<std::size_t>(s - a_)]; }
  int32_t levels(int32_t s) const { return s_.holds(s) ? s_[s].parallel_levels : 0; }
  int32_t code(int32_t s) const { return s_.holds(s) ? s_[s].code : 0; }
  bool placeable(int32_t s) const { return code(s) >= stmt_state_serial && !order_state4_closer(s_, s); }
  bool counted_opener(int32_t s) const {
    return order_kind_opens(order_kind(s)) && (order_flags(s) & stmt_flag_conditional_assignment) == 0;
  }

  void keep_lexical_order();
  bool has_edge(int32_t s, int32_t t);
  void add_edge(int32_t s, int32_t t);
  void dependence_edges(int32_t root);
  void arc_edges(int32_t s, std::vector<int32_t>& stack);
  bool less_in_parallel_loops(int32_t m, std::uint32_t directions) const;
  int32_t serial_carrier(int32_t m, std::uint32_t directions) const;
  void cut_cycle(int32_t t, std::vector<int32_t>& stack);
  void serial_scc_edges();
  void serial_scc_visit(int32_t root, int32_t& counter);
  void construct_edges();
  int32_t split_point(int32_t x, int32_t y);
  bool place();
  void link_unplaced();
  void link_after_predecessor(int32_t x, int32_t y);
  void link_after_last_before(int32_t x, int32_t y);
  bool opened_before_stretch(int32_t s);
  void link_run_in_front(int32_t x, int32_t y, int32_t r);
  void link_tail(int32_t x, int32_t y);
  int32_t chain_tail();
  bool constructs_kept();
  bool shared_loops_kept();

  int32_t prev(int32_t s) { return order_prev(s_[s], version_); }
  int32_t next(int32_t s) { return order_next(s_[s], version_); }
  void set_prev(int32_t s, int32_t v) { order_set_prev(s_[s], version_, v); }
  void set_next(int32_t s, int32_t v) { order_set_next(s_[s], version_, v); }

  int32_t a_, b_, q_, version_;
  full_stmt_states& s_;
  loop_nest_tree* tree_;
  int32_t e_;
  std::vector<reorder_node> nodes_;
  std::vector<std::uint8_t> linked_;  // link_unplaced: statements linked there
  // Orders the edges do not carry: arcs left to a loop outside the parallel levels of both their
  // statements (the loop, given by its level, must stay one loop around both), and cut edges.
  struct shared_loop_arc {
    int32_t source, sink, loop_level;
  };
  std::vector<shared_loop_arc> outer_arcs_;
  std::vector<std::pair<int32_t, int32_t>> cut_edges_;
  bool need_reorder_ = false;
  bool parallel_to_serial_ = false;
  int32_t visit_counter_ = 0;
  int32_t lowest_balance_ = 0;
  int32_t final_balance_ = 0;
  int32_t head_ = 0;  // the first statement of the placement's chain
};

void stretch_order::keep_lexical_order() {
  for (int32_t s = a_; s <= b_; ++s) {
    set_prev(s, s == a_ ? 0 : s - 1);
    set_next(s, s == b_ ? 0 : s + 1);
  }
}

bool stretch_order::has_edge(int32_t s, int32_t t) {
  const std::vector<int32_t>& edges = node(s).edges;
  return std::find(edges.begin(), edges.end(), t) != edges.end();
}

void stretch_order::add_edge(int32_t s, int32_t t) {
  if (s == t || !in(s) || !in(t)) return;
  if (code(t) > stmt_state_serial && levels(s) > 0 && levels(t) == 0) parallel_to_serial_ = true;
  std::vector<int32_t>& edges = node(s).edges;
  auto at = edges.begin();
  for (; at != edges.end(); ++at) {
    if (*at == t) return;
    if (*at > t) break;
  }
  // A removed edge (0) may sit before a larger target; the targets above 0 stay ascending.
  if (std::find(at, edges.end(), t) != edges.end()) return;
  edges.insert(at, t);
  ++node(t).in_degree;
}

// Whether one of the m loops from the entry outward, not in vector form, has "<" at its depth.
bool stretch_order::less_in_parallel_loops(int32_t m, std::uint32_t directions) const {
  int32_t e = e_;
  for (int32_t k = 0; k < m && tree_->has_entry(e); ++k, e = tree_->entry(e).parent) {
    const block_record* loop = tree_->entry(e).loop;
    if (loop == nullptr || loop->block_kind == block_kind_forall) continue;
    const int32_t depth = loop->block_depth;
    if (depth >= 1 && depth <= dep_max_levels && (dep_level_dirs(directions, depth) & dep_dir_less) != 0) return true;
  }
  return false;
}

// The level of the innermost loop outside the m loops from the entry outward that has "<" at its
// depth; 0 when none has.
int32_t stretch_order::serial_carrier(int32_t m, std::uint32_t directions) const {
  int32_t e = e_;
  for (int32_t k = 0; k < m && tree_->has_entry(e); ++k) e = tree_->entry(e).parent;
  for (; e != 0 && tree_->has_entry(e); e = tree_->entry(e).parent) {
    const block_record* loop = tree_->entry(e).loop;
    if (loop == nullptr) continue;
    const int32_t depth = loop->block_depth;
    if (depth >= 1 && depth <= dep_max_levels && (dep_level_dirs(directions, depth) & dep_dir_less) != 0)
      return tree_->entry(e).level;
  }
  return 0;
}

// The edge s -> t closes a cycle through the stack from t up to s: the edge where the path steps
// back in statement order lowest on the stack is removed.
void stretch_order::cut_cycle(int32_t t, std::vector<int32_t>& stack) {
  if (stack.size() < 2) return;
  const auto at = std::find(stack.begin(), stack.end(), t);
  const std::size_t bottom = at == stack.end() ? 0 : static_cast<std::size_t>(at - stack.begin());
  std::size_t cut = stack.size();
  for (std::size_t p = stack.size() - 1; p > bottom;) {
    --p;
    if (stack[p + 1] < stack[p]) cut = p;
  }
  if (cut == stack.size()) return;
  for (int32_t& target : node(stack[cut]).edges) {
    if (target == stack[cut + 1]) {
      target = 0;
      --node(stack[cut + 1]).in_degree;
      cut_edges_.emplace_back(stack[cut], stack[cut + 1]);
      return;
    }
  }
}

void stretch_order::arc_edges(int32_t s, std::vector<int32_t>& stack) {
  const dependence_item* item = dep_item(s);
  if (item == nullptr) return;
  // Every arc counts: two arcs of one pair may differ in the loops that carry them.
  for (const dependence_arc* arc = item->dependences_from; arc != nullptr; arc = arc->next_out) {
    const int32_t t = arc->sink_item;
    if (!in(t) || t == s) continue;
    const int32_t m = std::max(levels(s), levels(t));
    int32_t limit = e_;
    for (int32_t k = 1; k < m && tree_->has_entry(limit) && tree_->entry(limit).parent != 0; ++k)
      limit = tree_->entry(limit).parent;
    const int32_t carrier = full_find_outer_free_level(tree_, limit, arc->directions);
    if (carrier != 0) {
      outer_arcs_.push_back(shared_loop_arc{s, t, carrier});
      continue;
    }
    bool impose = t > s;
    if (!impose) {
      need_reorder_ = true;
      impose = less_in_parallel_loops(m, arc->directions);
      // A backward arc that no parallel loop of the two carries is left to a serial loop around
      // both (the stretch's own loop when both run it serially), which must stay one loop.
      if (!impose) {
        const int32_t left_to = serial_carrier(m, arc->directions);
        if (left_to != 0) outer_arcs_.push_back(shared_loop_arc{s, t, left_to});
      }
    }
    if (impose && two_versions() && questions_arc_covered(std::abs(q_), arc, q_ < 0)) impose = false;
    if (!impose || has_edge(s, t)) continue;
    const bool t_on_stack = node(t).on_stack;
    if (t_on_stack && t > s) cut_cycle(t, stack);
    if (!(t_on_stack && t <= s)) add_edge(s, t);
  }
}

// Depth-first over the precedence edges, each statement's edges made when it is reached.
void stretch_order::dependence_edges(int32_t root) {
  struct frame {
    int32_t s;
    std::size_t next;
  };
  std::vector<frame> frames;
  std::vector<int32_t> stack;
  auto open = [&](int32_t s) {
    reorder_node& n = node(s);
    n.visit = n.low = ++visit_counter_;
    stack.push_back(s);
    n.on_stack = true;
    arc_edges(s, stack);
    frames.push_back(frame{s, 0});
  };
  open(root);
  while (!frames.empty()) {
    const std::size_t f = frames.size() - 1;
    const int32_t s = frames[f].s;
    int32_t child = 0;
    while (frames[f].next < node(s).edges.size()) {
      const int32_t t = node(s).edges[frames[f].next++];
      if (t > 0 && node(t).visit == 0) {
        child = t;
        break;
      }
    }
    if (child != 0) {
      open(child);
      continue;
    }
    node(s).on_stack = false;
    stack.pop_back();
    frames.pop_back();
  }
}

// Tarjan's components over the arcs between serial statements of the stretch.
void stretch_order::serial_scc_visit(int32_t root, int32_t& counter) {
  struct frame {
    int32_t s;
    const dependence_arc* arc;
    int32_t pending;  // the sink visited from here, whose low link comes back
  };
  std::vector<frame> frames;
  std::vector<int32_t> stack;
  auto open = [&](int32_t s) {
    reorder_node& n = node(s);
    n.visit = n.low = ++counter;
    stack.push_back(s);
    n.on_stack = true;
    const dependence_item* item = dep_item(s);
    frames.push_back(frame{s, item != nullptr ? item->dependences_from : nullptr, 0});
  };
  open(root);
  while (!frames.empty()) {
    const std::size_t f = frames.size() - 1;
    const int32_t s = frames[f].s;
    if (frames[f].pending != 0) {
      node(s).low = std::min(node(s).low, node(frames[f].pending).low);
      frames[f].pending = 0;
    }
    int32_t child = 0;
    while (frames[f].arc != nullptr) {
      const int32_t t = frames[f].arc->sink_item;
      frames[f].arc = frames[f].arc->next_out;
      if (!in(t) || t == s || code(s) != stmt_state_pending || code(t) != stmt_state_pending) continue;
      if (node(t).visit != 0) {
        if (node(t).visit < node(s).visit && node(t).on_stack) node(s).low = std::min(node(s).low, node(t).visit);
      } else {
        child = t;
        break;
      }
    }
    if (child != 0) {
      frames[f].pending = child;
      open(child);
      continue;
    }
    if (node(s).low == node(s).visit) {
      int32_t before = 0;
      for (;;) {
        const int32_t x = stack.back();
        stack.pop_back();
        node(x).on_stack = false;
        node(x).component_next = before;
        node(x).component_root = s;
        before = x;
        if (x == s) break;
      }
    }
    frames.pop_back();
  }
}

// A parallel statement that must precede a member of a serial recurrence precedes all of it.
void stretch_order::serial_scc_edges() {
  int32_t counter = 0;
  for (int32_t s = a_; s <= b_; ++s) node(s).visit = 0;
  for (int32_t s = a_; s <= b_; ++s)
    if (node(s).visit == 0) serial_scc_visit(s, counter);
  for (int32_t s = a_; s <= b_; ++s) {
    if (code(s) < stmt_state_cycle_free) continue;
    const std::vector<int32_t> targets = node(s).edges;
    for (const int32_t t : targets) {
      if (t <= 0) continue;
      const int32_t root = node(t).component_root;
      if (root == 0 || (root == t && node(t).component_next == 0)) continue;
      for (int32_t m = root; m != 0; m = node(m).component_next) add_edge(s, m);
    }
  }
}

// The opener of the outermost construct that holds y and not x; 0 when none.
int32_t stretch_order::split_point(int32_t x, int32_t y) {
  const int32_t m = std::min(node(x).depth, node(y).depth);
  int32_t cx = x;
  while (cx != 0 && node(cx).depth > m) cx = node(cx).opener;
  int32_t answer = 0;
  int32_t cy = y;
  while (cy != 0 && node(cy).depth > m) {
    answer = node(cy).opener;
    cy = node(cy).opener;
  }
  while (cx != 0 && cy != 0 && node(cx).opener != node(cy).opener) {
    answer = node(cy).opener;
    cx = node(cx).opener;
    cy = node(cy).opener;
  }
  return answer;
}

// Edges that keep conditional constructs whole.
void stretch_order::construct_edges() {
  std::vector<int32_t> openers{0};  // position 0 holds 0; grows with the nesting of the stretch
  int32_t balance = 0;
  for (int32_t s = a_; s <= b_; ++s) {
    reorder_node& n = node(s);
    n.depth = static_cast<int32_t>(openers.size()) - 1;
    n.opener = openers.back();
    n.balance = balance;
    n.type = 2;
    const int32_t kind = order_kind(s);
    if (counted_opener(s)) {
      openers.push_back(s);
      n.balance = ++balance;
      n.type = 0;
    } else if (order_kind_closes(kind)) {
      if (openers.size() > 1) openers.pop_back();
      --balance;
      n.type = 1;
      lowest_balance_ = std::min(lowest_balance_, balance);
    }
  }
  final_balance_ = balance;

  // An edge into a construct from outside it also reaches the construct's opener.
  for (int32_t s = b_; s >= a_; --s) {
    const std::vector<int32_t> targets = node(s).edges;
    for (const int32_t t : targets) {
      if (t <= 0 || node(t).opener == 0) continue;
      const int32_t o = split_point(s, t);
      if (o != 0) add_edge(s, o);
    }
  }
  // A construct's opener precedes its statements.
  for (int32_t s = b_; s >= a_; --s)
    if (node(s).opener != 0) add_edge(node(s).opener, s);

  if (lowest_balance_ < 0) {
    const int32_t raise = -lowest_balance_;
    for (int32_t s = a_; s <= b_; ++s) node(s).balance += raise;
    final_balance_ += raise;
  } else if (final_balance_ < 1) {
    return;
  }
  auto is_opener = [&](int32_t u) { return node(u).type == 0; };
  auto is_closer = [&](int32_t u) { return node(u).type == 1; };

  // Constructs opened before a: their statements precede their closers, and what follows the
  // outermost closer follows it.
  if (node(a_).balance > 0 && !(is_opener(a_) && node(a_).balance == 1)) {
    int32_t l = node(a_).balance - (is_opener(a_) ? 1 : 0);
    int32_t start = a_;
    int32_t last_t = 0;
    while (l >= 1 && start <= b_) {
      int32_t t = b_;
      for (int32_t u = start; u <= b_; ++u) {
        if (is_closer(u) && node(u).balance <= l) {
          t = u;
          break;
        }
      }
      for (int32_t u = t - 1; u >= a_; --u)
        if (node(u).balance == l || (is_closer(u) && node(u).balance == l + 1)) add_edge(u, t);
      last_t = t;
      --l;
      start = t + 1;
    }
    if (last_t != 0)
      for (int32_t u = last_t + 1; u <= b_; ++u)
        if (node(u).balance == 0 || (is_opener(u) && node(u).balance == 1)) add_edge(last_t, u);
  }
  // Constructs left open after b: their openers follow what precedes them.
  if (node(b_).balance > 0 && !(is_closer(b_) && node(b_).balance == 1)) {
    int32_t l = node(b_).balance - (is_closer(b_) ? 1 : 0);
    int32_t end = b_;
    int32_t inner = 0;
    while (l > 0 && end >= a_) {
      int32_t t = a_;
      for (int32_t u = end; u >= a_; --u) {
        if (is_opener(u) && node(u).balance <= l) {
          t = u;
          break;
        }
      }
      if (inner != 0)
        for (int32_t u = t; u <= b_; ++u)
          if (node(u).balance == l || (is_closer(u) && node(u).balance == l + 1)) add_edge(u, inner);
      inner = t;
      --l;
      end = t - 1;
    }
    if (inner != 0)
      for (int32_t u = a_; u < inner; ++u)
        if (node(u).balance == 0 || (is_closer(u) && node(u).balance == 1)) add_edge(u, inner);
  }
}

// Placement by level count: the statements free of waiting edges, those of the current level
// first in statement order, then the lowest statement of the nearest level below, then above.
bool stretch_order::place() {
  int32_t top = 7;
  for (int32_t s = a_; s <= b_; ++s) top = std::max(top, levels(s));
  std::vector<int32_t> buckets(static_cast<std::size_t>(top + 1));
  int32_t current = parallel_to_serial_ ? top : 0;
  int32_t previous = 0;
  int32_t counter = 0;
  int32_t first = a_;
  bool all_free = true;
  for (;;) {
    std::fill(buckets.begin(), buckets.end(), b_ + 1);
    all_free = true;
    int32_t chosen = 0;
    for (int32_t s = first; s <= b_; ++s) {
      reorder_node& n = node(s);
      if (!placeable(s) || n.position != 0) {
        if (s == first) ++first;
        continue;
      }
      if (n.in_degree >= 1) {
        all_free = false;
        continue;
      }
      const int32_t level = std::clamp(levels(s), 0, top);
      if (level == current) {
        chosen = s;
        break;
      }
      int32_t& bucket = buckets[static_cast<std::size_t>(level)];
      if (s < bucket) bucket = s;
    }
    if (chosen == 0) {
      auto take = [&](int32_t l) {
        const int32_t w = buckets[static_cast<std::size_t>(l)];
        if (w > b_) return false;
        chosen = w;
        current = l;
        return true;
      };
      bool found = false;
      for (int32_t l = current; l >= 0 && !found; --l) found = take(l);
      for (int32_t l = current; l <= top && !found; ++l) found = take(l);
    }
    if (chosen == 0) break;
    node(chosen).position = ++counter;
    set_prev(chosen, previous);
    if (previous != 0) {
      set_next(previous, chosen);
    } else {
      head_ = chosen;
    }
    previous = chosen;
    for (const int32_t t : node(chosen).edges)
      if (t > 0) --node(t).in_degree;
  }
  if (previous != 0) set_next(previous, 0);
  if (!all_free) return false;
  // Statements inside a construct keep their lexical order.
  int32_t depth = 0;
  int32_t before = 0;
  for (int32_t s = a_; s <= b_; ++s) {
    if (counted_opener(s)) {
      ++depth;
    } else if (order_kind_closes(order_kind(s))) {
      --depth;
    }
    const int32_t pos = node(s).position;
    if (pos == 0) continue;
    if (depth > 0 && pos < before) return false;
    before = pos;
  }
  return true;
}

int32_t stretch_order::chain_tail() {
  int32_t x = head_;
  for (int32_t steps = 0; x != 0 && next(x) != 0 && steps <= b_ - a_; ++steps) x = next(x);
  return x;
}

// x..y linked right after the statement before x; at the head of the stretch, in front of the
// chain (the statement before a belongs to another stretch).
void stretch_order::link_after_predecessor(int32_t x, int32_t y) {
  const int32_t p = x - 1;
  if (p < a_) {
    set_prev(x, 0);
    set_next(y, head_);
    if (head_ != 0) set_prev(head_, y);
    head_ = x;
    return;
  }
  const int32_t n = next(p);
  set_next(p, x);
  set_prev(x, p);
  set_next(y, n);
  if (n != 0) set_prev(n, y);
}

// Whether the construct that the closer s ends opened before the stretch.
bool stretch_order::opened_before_stretch(int32_t s) {
  const statement_record* st = order_statement(s);
  int32_t count = 1;
  for (const statement_record* t = st != nullptr ? st->lexical_pred : nullptr; t != nullptr; t = t->lexical_pred) {
    const int32_t kind = t->type_of_statement;
    if (order_kind_closes(kind)) {
      ++count;
    } else if (order_kind_opens(kind) && --count == 0) {
      return t->item_number < a_;
    }
  }
  return true;
}

// The closers x..y of constructs opened before the stretch: everything before them in the
// stretch lies inside those constructs, so they follow the last of it in the new order (the
// statement before x may have been placed earlier than others of it).
void stretch_order::link_after_last_before(int32_t x, int32_t y) {
  int32_t last = 0;
  for (int32_t r = head_, steps = 0; r != 0 && steps <= b_ - a_; r = next(r), ++steps)
    if (r >= a_ && r < x) last = r;
  if (last == 0) {
    link_after_predecessor(x, y);  // nothing before x: at the head
    return;
  }
  const int32_t n = next(last);
  set_next(last, x);
  set_prev(x, last);
  set_next(y, n);
  if (n != 0) set_prev(n, y);
}

void stretch_order::link_run_in_front(int32_t x, int32_t y, int32_t r) {
  const int32_t p = prev(r);
  set_prev(x, p);
  if (p != 0) {
    set_next(p, x);
  } else {
    head_ = x;
  }
  set_next(y, r);
  set_prev(r, y);
}

void stretch_order::link_tail(int32_t x, int32_t y) {
  if (y == x + 1 && code(x) == stmt_state_label && code(y) == stmt_state_label) {
    // Two labels at the end: after the serial statements that lead to them, before the parallel
    // ones that follow those. Only a statement of this chain can lead the way.
    const statement_record* st = order_statement(x);
    int32_t from = 0;
    for (int32_t k = 0; st != nullptr && k < st->flow_pred_count && from == 0; ++k) {
      const statement_record* p = st->flow_preds[k];
      const int32_t n = p != nullptr ? p->item_number : 0;
      if (in(n) && node(n).position != 0 && code(n) < stmt_state_cycle_free) from = n;
    }
    if (from != 0) {
      for (int32_t r = next(from); r != 0; r = next(r)) {
        if (code(r) >= stmt_state_cycle_free) {
          link_run_in_front(x, y, r);
          return;
        }
      }
      const int32_t tail = chain_tail();
      set_prev(x, tail);
      set_next(tail, x);
      set_next(y, 0);
      return;
    }
  }
  const int32_t tail = chain_tail();
  set_prev(x, tail);
  if (tail != 0) {
    set_next(tail, x);
  } else {
    head_ = x;
  }
  set_next(y, 0);
}

// Statements the placement left without links (heads, ends, labels, state-4 closers).
void stretch_order::link_unplaced() {
  linked_.assign(nodes_.size(), 0);
  auto linked = [&](int32_t s) { return node(s).position != 0 || linked_[static_cast<std::size_t>(s - a_)] != 0; };
  int32_t s = a_;
  while (s <= b_) {
    if (linked(s)) {
      ++s;
      continue;
    }
    if (s == b_) {
      if (order_state4_closer(s_, b_) && opened_before_stretch(b_)) {
        link_after_last_before(b_, b_);
      } else {
        link_after_predecessor(b_, b_);
      }
      linked_[static_cast<std::size_t>(b_ - a_)] = 1;
      break;
    }
    int32_t e = s;
    while (e + 1 <= b_ && !linked(e + 1)) ++e;
    for (int32_t u = s; u <= e; ++u) {
      if (u > s) set_prev(u, u - 1);
      if (u < e) set_next(u, u + 1);
      linked_[static_cast<std::size_t>(u - a_)] = 1;
    }
    const bool closer = order_state4_closer(s_, s);
    if (closer && opened_before_stretch(s)) {
      link_after_last_before(s, e);
    } else if (closer) {
      link_after_predecessor(s, e);
    } else if (e == b_) {
      link_tail(s, e);
    } else {
      link_run_in_front(s, e, e + 1);
    }
    s = e + 1;
  }
}

// Whether the chain keeps every statement in its construct and branch: walking the new order
// with a stack of constructs must meet each statement in the construct branch it has in lexical
// order, and close and divide the constructs it opened. Constructs opened before a (or around the
// whole stretch, when an ELSE divides it) count as well. An IF whose body has no statement numbers
// (a governed assignment made one item with its IF) is one statement.
bool stretch_order::constructs_kept() {
  const int32_t n = b_ - a_ + 1;
  std::vector<int32_t> chain;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(n), 0);
  for (int32_t x = head_; x != 0; x = next(x)) {
    if (!in(x) || seen[static_cast<std::size_t>(x - a_)] != 0) return false;
    seen[static_cast<std::size_t>(x - a_)] = 1;
    chain.push_back(x);
  }
  if (static_cast<int32_t>(chain.size()) != n) return false;

  auto opens = [](int32_t s) {
    return order_kind_opens(order_kind(s)) &&
           ((order_flags(s) & stmt_flag_conditional_assignment) == 0 || order_matching_end(s) != 0);
  };
  auto divides = [](int32_t kind) { return kind == stmt_kind_else_if || kind == stmt_kind_else; };
  // Branch identities: an opener or ELSE by its number, a construct opened before a by minus its
  // nesting there; key: the construct a branch belongs to.
  struct branch {
    int32_t id;
    int32_t key;
  };
  int32_t depth = 0;
  int32_t lowest = 0;
  for (int32_t s = a_; s <= b_; ++s) {
    const int32_t kind = order_kind(s);
    if (order_kind_closes(kind)) lowest = std::min(lowest, --depth);
    if (divides(kind) && depth <= 0) lowest = std::min(lowest, depth - 1);
    if (opens(s)) ++depth;
  }
  std::vector<branch> start;
  for (int32_t k = -lowest; k >= 1; --k) start.push_back(branch{-k, -k});
  std::vector<int32_t> context(static_cast<std::size_t>(n));
  std::vector<int32_t> key_of(static_cast<std::size_t>(n), 0);
  std::vector<branch> stack = start;
  for (int32_t s = a_; s <= b_; ++s) {
    const int32_t kind = order_kind(s);
    const std::size_t i = static_cast<std::size_t>(s - a_);
    if (order_kind_closes(kind) || divides(kind)) {
      if (stack.empty()) return false;
      key_of[i] = stack.back().key;
      stack.pop_back();
    }
    context[i] = stack.empty() ? 0 : stack.back().id;
    if (opens(s)) stack.push_back(branch{s, s});
    if (divides(kind)) stack.push_back(branch{s, key_of[i]});
  }
  stack = start;
  for (const int32_t s : chain) {
    const int32_t kind = order_kind(s);
    const std::size_t i = static_cast<std::size_t>(s - a_);
    if (order_kind_closes(kind) || divides(kind)) {
      if (stack.empty() || stack.back().key != key_of[i]) return false;
      stack.pop_back();
    }
    if ((stack.empty() ? 0 : stack.back().id) != context[i]) return false;
    if (opens(s)) stack.push_back(branch{s, s});
    if (divides(kind)) stack.push_back(branch{s, key_of[i]});
  }
  return true;
}

// Whether the order keeps what the edges leave to the loops: a statement running in parallel a
// loop that carries an arc left to it, placed between the arc's two statements, would divide
// that loop into two (the rebuild makes one loop per run of statements of one mode), and a cut
// edge must still point forward.
bool stretch_order::shared_loops_kept() {
  if (outer_arcs_.empty() && cut_edges_.empty()) return true;
  const int32_t n = b_ - a_ + 1;
  std::vector<int32_t> position(static_cast<std::size_t>(n), 0);
  std::vector<int32_t> levels_at;  // by position: the levels of a placed statement, else 0
  int32_t p = 0;
  for (int32_t x = need_reorder_ ? head_ : a_; x != 0 && in(x) && p < n; x = need_reorder_ ? next(x) : x + 1) {
    position[static_cast<std::size_t>(x - a_)] = p++;
    levels_at.push_back(placeable(x) ? levels(x) : 0);
    if (!need_reorder_ && x == b_) break;
  }
  if (p != n) return false;
  // Range maxima of the levels over positions (a sparse table).
  std::vector<std::vector<int32_t>> most{levels_at};
  for (int32_t w = 1; 2 * w <= n; w *= 2) {
    const std::vector<int32_t>& below = most.back();
    std::vector<int32_t> row(static_cast<std::size_t>(n - 2 * w + 1));
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = std::max(below[i], below[i + static_cast<std::size_t>(w)]);
    most.push_back(std::move(row));
  }
  auto max_between = [&](int32_t x, int32_t y) {  // positions x < y, exclusive
    const int32_t lo = x + 1, hi = y - 1;
    if (lo > hi) return 0;
    int32_t k = 0;
    while ((2 << k) <= hi - lo + 1) ++k;
    const std::vector<int32_t>& row = most[static_cast<std::size_t>(k)];
    return std::max(row[static_cast<std::size_t>(lo)], row[static_cast<std::size_t>(hi - (1 << k) + 1)]);
  };
  const int32_t level = tree_->entry(e_).level;
  for (const shared_loop_arc& o : outer_arcs_) {
    const int32_t x = position[static_cast<std::size_t>(o.source - a_)];
    const int32_t y = position[static_cast<std::size_t>(o.sink - a_)];
    if (max_between(std::min(x, y), std::max(x, y)) >= level - o.loop_level + 1) return false;
  }
  for (const auto& [from, to] : cut_edges_)
    if (position[static_cast<std::size_t>(from - a_)] > position[static_cast<std::size_t>(to - a_)]) return false;
  return true;
}

bool stretch_order::run() {
  for (int32_t s = a_; s <= b_; ++s)
    if (node(s).visit == 0) dependence_edges(s);
  if (!need_reorder_) {
    keep_lexical_order();
    return shared_loops_kept();
  }
  serial_scc_edges();
  construct_edges();
  if (!place()) return false;
  link_unplaced();
  return constructs_kept() && shared_loops_kept();
}

}  // namespace

bool order_reorder_stretch(int32_t a, int32_t b, int32_t question, full_stmt_states& states, loop_nest_tree* tree,
                           int32_t entry) {
  if (a < states.low || b > states.high || b < a || tree == nullptr || !tree->has_entry(entry)) return true;
  stretch_order order(a, b, question, states, tree, entry);
  return order.run();
}

namespace {

class reorder_walk final : public order_body_walk {
 public:
  explicit reorder_walk(full_stmt_states& states) : order_body_walk(false), states_(states) {}

 protected:
  bool stretch(loop_nest_tree* tree, int32_t entry, int32_t a, int32_t b, bool) override {
    const int32_t q = tree->entry(entry).question;
    if (!order_reorder_stretch(a, b, std::abs(q), states_, tree, entry)) return false;
    if (q < 0 && switch_block.two_version_switch != 0 && !order_reorder_stretch(a, b, q, states_, tree, entry))
      return false;
    return true;
  }

 private:
  full_stmt_states& states_;
};

}  // namespace

bool order_reorder_loop_bodies(loop_nest_tree* tree, int32_t entry, full_stmt_states& states, bool all_siblings) {
  reorder_walk walk(states);
  return walk.walk(tree, entry, all_siblings);
}

}  // namespace lor
