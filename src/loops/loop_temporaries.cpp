/*
 * Tests whether a chosen arrangement of a loop nest keeps its statement groups workable, and
 * lowers statement states to serial forms where it does not. Walks over the loop trees call back
 * on entering a loop and for each stretch of statements, and a false answer ends the walk as a
 * rejection. One shared state holds the usage records per loop, the loop currently at each level,
 * the jump marks and the position table. The tables must be made before a walk uses them, the jump
 * marks before the jump check, and the serial ranges must be recorded before levels are limited by
 * them.
 */
#include "loops/loop_temporaries.hpp"

#include <algorithm>
#include <cstdlib>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "loops/order_choice.hpp"
#include "loops/stretch_order.hpp"

namespace lor {

namespace {

// The vectors outlive single walks. positions must be all zero between two fusibility checks, and
// entry 0 of usage is not used because loop numbers start at 1.
struct loop_temporaries_state {
  bool initialised = false;
  loop_nest_tree* tree = nullptr;  // the first tree of the combination
  int32_t last = 0;                // the nest's last statement
  bool loop_temporaries_seen = false;
  bool class4_after_temporaries = false;
  int32_t deepest = 0;             // the deepest level met since temporaries were seen
  std::vector<loop_usage_record> usage;  // records 1..loops at positions 1..loops
  std::vector<block_record*> levels;     // per nest level
  std::vector<int32_t> jump_marks;       // per statement of the graph
  std::vector<int32_t> positions;        // fusibility scratch: per statement, 0 off the order
};
loop_temporaries_state& ts() {
  static loop_temporaries_state s;
  return s;
}

// The mark of the temporaries walk: a block that is in no tree.
block_record* marker_block() {
  // Only the address counts. It equals no loop of a tree, so a level holding it compares as a
  // different loop, and usage_has answers false for it.
  static block_record marker;
  return &marker;
}

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

// Grows the array on demand: level 5 in an array of four makes it seven long. Growing can move the
// storage, so a reference from here must not be held across another call.
block_record*& level_at(int32_t level) {
  std::vector<block_record*>& levels = ts().levels;
  if (level < 0) level = 0;
  if (static_cast<std::size_t>(level) >= levels.size()) levels.resize(static_cast<std::size_t>(level) + 2, nullptr);
  return levels[static_cast<std::size_t>(level)];
}

bool two_versions() { return switch_block.two_version_switch != 0; }

// A statement outside the states reads as code 0, which spares callers the range test.
int32_t code_of(const full_stmt_states& states, int32_t s) { return states.holds(s) ? states[s].code : 0; }
bool group_form(int32_t code) { return code >= stmt_state_first_group && code <= stmt_state_last_group; }

// State 5, levels 0 and decision level 0; true when the form or the levels were above that.
bool lower_form(full_stmt_state& state) {
  // Has to be worked out before the assignments wipe the old values. A decision level that was the
  // only thing set is cleared without being reported as a change.
  const bool changed = state.code > stmt_state_pending || state.parallel_levels > 0;
  state.code = std::min(state.code, stmt_state_pending);
  state.parallel_levels = 0;
  state.decision_level = 0;
  return changed;
}

// The negative sign makes the statement count as a temporaries statement even when the word named
// the statement itself. Words already negative, or 0, stay as they are, so marking twice does no
// harm.
void mark_group_word(int32_t s) {
  const int32_t w = full_group_word(s);
  if (w > 0) full_group_set_word(s, -w);
}

// The next member of a ring; a ring that never closes stops the run.
class ring_walk {
 public:
  // A sound ring passes each statement at most once, so more steps than items plus one means the
  // links are broken.
  explicit ring_walk(int32_t start) : bound_(dep_item_count() + 1), start_(start) {}
  int32_t next(int32_t m) {
    if (++steps_ > bound_) internal_error("group ring does not close");
    return full_group_next(m);
  }
  int32_t start() const { return start_; }

 private:
  int32_t bound_;
  int32_t start_;
  int32_t steps_ = 0;
};

bool in_range(int32_t x, int32_t lo, int32_t hi) { return x >= lo && x <= hi; }

// The entry is compared as well, so the same loop standing at two places of a tree counts as two
// outer loops.
bool same_outer_loop(const loop_temporaries_outer_loop& x, const loop_temporaries_outer_loop& y) {
  return x.loop == y.loop && x.entry == y.entry;
}

bool loop_temporaries_group_same_outer_loop(loop_nest_tree* tree, int32_t s, const order_statement_owners& owners,
                                 const full_stmt_states& states) {
  // The statement's own outer loop is the measure for the rest of the ring. A ring of one returns
  // to s at once and passes; a zero link ends the walk.
  const loop_temporaries_outer_loop own = loop_temporaries_outer_loop_of(tree, states, s, owners);
  ring_walk ring(s);
  for (int32_t m = full_group_next(s); m != s && m != 0; m = ring.next(m))
    if (!same_outer_loop(loop_temporaries_outer_loop_of(tree, states, m, owners), own)) return false;
  return true;
}

// Marks the statements of the construct that the opener x begins, up to its matching closer.
void mark_construct(int32_t x) {
  // Openers count up and closers down: IF, IF, END IF, END IF runs 1, 2, 1, 0 and stops at the
  // outer closer. If x opens nothing the count is 0 at once and only x is marked.
  int32_t count = 0;
  for (int32_t t = x; t <= ts().last && t <= dep_item_count(); ++t) {
    mark_group_word(t);
    const int32_t kind = order_kind(t);
    if (order_kind_opens(kind)) {
      ++count;
    } else if (order_kind_closes(kind)) {
      --count;
    }
    if (count == 0) break;
  }
}

bool usage_has(int32_t level, int32_t bit) {
  block_record* b = level_at(level);
  if (b == nullptr || b == marker_block()) return false;
  return (loop_temporaries_usage(b).open_bits & bit) != 0;
}

// Looks for the order temporaries, group form, temporaries, which is rejected. The flags live in
// the shared state and carry over from stretch to stretch, so the three may lie in different
// stretches. A group form before the first temporaries statement does no harm.
bool loop_temporaries_check_stretch(int32_t a, const full_stmt_states& states, int32_t level, int32_t version) {
  loop_temporaries_state& t = ts();
  for (const int32_t x : order_sequence(states, a, version)) {
    // An IF that is no conditional assignment, or that reads a temporary, has its whole construct
    // marked first. From then on its statements count as temporaries statements, this IF included,
    // so the marking must come before the test below.
    const int32_t kind = order_kind(x);
    const std::uint32_t flags = order_flags(x);
    if ((kind == stmt_kind_logical_if || kind == stmt_kind_block_if) &&
        ((flags & stmt_flag_conditional_assignment) == 0 || (flags & stmt_flag_reads_temporary) != 0))
      mark_construct(x);
    const bool group = group_form(code_of(states, x));
    if (loop_temporaries_is_temporaries_statement(x)) {
      if (t.class4_after_temporaries || group) return false;
      t.loop_temporaries_seen = true;
      // Every level from 1 down to this one must hold a loop still open for temporaries.
      // validate_walk closes loops it has left, so this is where a return to one of them is
      // rejected.
      for (int32_t d = 1; d <= level; ++d)
        if (!usage_has(d, usage_open_temporaries)) return false;
    }
    if (group && t.loop_temporaries_seen) t.class4_after_temporaries = true;
  }
  return true;
}

bool loop_temporaries_serialize_before(int32_t head, int32_t x, full_stmt_states& states, int32_t version) {
  // Walking backwards, closers add 1 and openers take 1 off. A complete IF construct before x sums
  // to 0; an IF whose end was not passed leaves -1, which means that x lies inside it.
  int32_t sum = 0;
  std::vector<int32_t> path;
  for (int32_t p = order_prev(states[x], version); states.holds(p) && p != 0;) {
    const int32_t kind = order_kind(p);
    if (kind == stmt_kind_logical_if || kind == stmt_kind_block_if) {
      --sum;
    } else if (kind == stmt_kind_end_logical_if || kind == stmt_kind_end_if) {
      ++sum;
    }
    path.push_back(p);
    // The path length is bounded by the number of states, so order links that run in a circle
    // cannot hold the walk.
    if (p == head || path.size() > states.cells.size()) break;
    p = order_prev(states[p], version);
  }
  if (sum == 0) return false;
  bool any = false;
  // With the IF still open at x, the statements from the head up to x are all lowered to pending,
  // not only those inside the IF. The answer says whether one of them was above that.
  for (const int32_t p : path)
    if (states[p].code > stmt_state_pending) any = lower_form(states[p]) || any;
  return any;
}

// Fusibility of the temporaries statements of one stretch's order with the rest of the loop
// a..e: 0 rejects, 1 nothing lowered, 2 something lowered.
class fusibility {
 public:
  fusibility(loop_nest_tree* tree, int32_t a, int32_t e, full_stmt_states& states,
             const order_statement_owners& owners, int32_t version, bool in_alternative)
      : tree_(tree), a_(a), e_(e), s_(states), owners_(owners), version_(version), in_alternative_(in_alternative) {}
  ~fusibility() {
    // The position table is shared, so the entries of this order go back to 0; otherwise the next
    // check would take these statements to be on its own order.
    for (const int32_t x : order_) pos(x) = 0;
  }
  int32_t run();

 private:
  // A statement's position on the order, 0 off it.
  int32_t& pos(int32_t x) {
    std::vector<int32_t>& p = ts().positions;
    // A statement outside the table gets a scratch cell set to 0, so it reads as off the order and
    // a write to it is lost.
    if (x < 0 || static_cast<std::size_t>(x) >= p.size()) {
      off_order_ = 0;
      return off_order_;
    }
    return p[static_cast<std::size_t>(x)];
  }
  // A mark means not handled yet. Statements outside the window lo_ to hi_ read as unmarked, and
  // unmarking them does nothing.
  bool marked(int32_t x) const { return in_range(x, lo_, hi_) && marks_[static_cast<std::size_t>(x - lo_)] != 0; }
  void unmark(int32_t x) {
    if (in_range(x, lo_, hi_)) marks_[static_cast<std::size_t>(x - lo_)] = 0;
  }
  bool in_loop(int32_t x) const { return in_range(x, a_, e_); }
  int32_t form_of(int32_t x) { return loop_temporaries_execution_form(s_[x].code); }
  bool first_sweep();
  bool second_sweep();
  bool examine_group(int32_t x);

  loop_nest_tree* tree_;
  int32_t a_, e_;
  full_stmt_states& s_;
  const order_statement_owners& owners_;
  int32_t version_;
  bool in_alternative_;
  std::vector<int32_t> order_;
  std::vector<std::uint8_t> marks_;
  int32_t lo_ = 0, hi_ = -1;
  // The first and last temporaries statements on the order, and the statement that the first sweep
  // must also have passed before it may stop.
  int32_t first_t_ = 0, last_t_ = 0, end_ref_ = 0;
  bool lowered_ = false;
  int32_t off_order_ = 0;
};

// The statements of a construct opened at m must lie in the loop; they run serially.
bool serialize_construct_of(int32_t m, full_stmt_states& states, int32_t a, int32_t e, bool in_alternative,
                            bool& lowered) {
  // An opener without a matching end is taken to run to the last item, and the end is then cut to
  // the statements that have states. The opener itself is left to the caller.
  int32_t c = order_matching_end(m);
  const int32_t count = dep_item_count();
  if (c > count || c < 1) c = count;
  if (c > states.high) c = states.high;
  for (int32_t u = m + 1; u <= c; ++u) {
    // A statement of the construct beyond the loop rejects, except in an alternative, where it is
    // lowered like the others.
    if (!in_range(u, a, e) && !in_alternative) return false;
    if (!states.holds(u)) continue;
    full_stmt_state& st = states[u];
    // Tested before the levels are cleared, since afterwards the change could no longer be seen.
    if (st.parallel_levels > 0 || st.code > stmt_state_pending) lowered = true;
    st.parallel_levels = 0;
    st.decision_level = 0;
    if (st.code > stmt_state_pending) st.code = stmt_state_pending;
  }
  return true;
}

bool divides_or_opens(int32_t m, bool with_else_if) {
  const int32_t kind = order_kind(m);
  // A conditional assignment's IF is treated as a plain statement, not as a construct with
  // branches.
  if ((order_flags(m) & stmt_flag_conditional_assignment) != 0) return false;
  return kind == stmt_kind_logical_if || kind == stmt_kind_block_if || kind == stmt_kind_else ||
         (with_else_if && kind == stmt_kind_else_if);
}

// Spreads the pending form: once one temporaries statement of a ring is pending, the ring's other
// members in the loop are lowered too, along with the constructs that they open or divide. Only a
// construct reaching out of the loop rejects.
bool fusibility::first_sweep() {
  bool reached_last = false, reached_end = false;
  for (std::size_t i = static_cast<std::size_t>(pos(first_t_) - 1); i < order_.size(); ++i) {
    const int32_t x = order_[i];
    if (marked(x) && loop_temporaries_is_temporaries_statement(x) && s_.holds(x)) {
      full_stmt_state& st = s_[x];
      // The next test reads the state after this lowering, so a statement that has just become
      // pending pulls its ring down in the same step.
      if (st.code >= stmt_state_first_recurrence && st.code <= stmt_state_last_group) lowered_ = lower_form(st) || lowered_;
      if (st.code == stmt_state_pending) {
        unmark(x);
        ring_walk ring(x);
        // The walk ends at the first member outside the loop. Unmarking each member keeps the
        // sweep from working through the same ring again from another of its statements.
        for (int32_t m = full_group_next(x); m != x && m != 0 && in_loop(m);) {
          unmark(m);
          if (s_.holds(m) && s_[m].code > stmt_state_pending) lowered_ = lower_form(s_[m]) || lowered_;
          if (divides_or_opens(m, true) && !serialize_construct_of(m, s_, a_, e_, in_alternative_, lowered_))
            return false;
          const int32_t n = ring.next(m);
          if (n == m) break;
          m = n;
        }
      }
    }
    if (x == last_t_) reached_last = true;
    if (x == end_ref_) reached_end = true;
    // Both must have been passed, because the end of an IF construct can lie after the last
    // temporaries statement on the order.
    if (reached_last && reached_end) break;
  }
  return true;
}

// The group of the temporaries statement x must keep one form along the order; false rejects.
bool fusibility::examine_group(int32_t x) {
  // Finds the group's extent on the order, takes the first member's state as the measure, and
  // compares every statement in between. A mismatch does not reject; it lowers the whole extent.
  // Rejection comes only from a member off the order or outside the loop whose ring does not share
  // one outer loop.
  unmark(x);
  int32_t first = x, last = x, end_ref = x;
  ring_walk ring(x);
  for (int32_t m = x; m != 0;) {
    if (pos(m) < pos(first)) first = m;
    if (pos(m) > pos(last)) last = m;
    if (pos(m) == 0 || !in_loop(m)) {
      if (!loop_temporaries_group_same_outer_loop(tree_, x, owners_, s_)) return false;
      break;
    }
    unmark(m);
    // A member that opens or divides an IF construct extends the range to be compared up to the
    // end of that construct.
    if (divides_or_opens(m, false)) {
      const int32_t c = order_matching_end(m);
      if (c >= 1) end_ref = c;
    }
    const int32_t n = ring.next(m);
    if (n == x || n == m) break;
    m = n;
  }
  if (!s_.holds(first)) return true;
  const full_stmt_state& ref = s_[first];
  const int32_t ref_levels = ref.parallel_levels;
  const int32_t ref_decision = ref.decision_level;
  const int32_t ref_form =
      ref.code < stmt_state_serial || order_kind_closes(order_kind(first_t_)) ? ref.code : form_of(first);
  bool reached_last = false, reached_end = false;
  // Bounds both walks along the order links, so links that form a circle end after one step per
  // state.
  const int32_t bound = static_cast<int32_t>(s_.cells.size());
  int32_t steps = 0;
  for (int32_t y = first; s_.holds(y) && steps <= bound; y = order_next(s_[y], version_), ++steps) {
    const full_stmt_state& st = s_[y];
    // Statements below the serial state, cycle-broken ones and closers are passed over, as they
    // need not match. If the first member has 2 parallel levels and a later statement 1,
    // everything from first to the stop becomes pending with 0 levels.
    if (st.code >= stmt_state_serial && st.code != stmt_state_cycle_broken && !order_kind_closes(order_kind(y)) &&
        (st.parallel_levels != ref_levels || st.decision_level != ref_decision || form_of(y) != ref_form)) {
      // Whichever lies later on the order, so that an IF construct is not lowered in part.
      const int32_t stop = pos(end_ref) > pos(last_t_) ? end_ref : last_t_;
      int32_t guard = 0;
      for (int32_t z = first; s_.holds(z) && in_loop(z) && guard <= bound; z = order_next(s_[z], version_), ++guard) {
        unmark(z);
        if (s_[z].code > stmt_state_pending) lowered_ = lower_form(s_[z]) || lowered_;
        if (z == stop) break;
      }
      // One mismatch is enough: the extent has been lowered as a whole, so comparing further would
      // use an outdated measure.
      break;
    }
    if (y == last) reached_last = true;
    if (y == end_ref) reached_end = true;
    if (reached_last && reached_end) break;
  }
  return true;
}

bool fusibility::second_sweep() {
  // The first sweep used up the marks, and each group has to be examined again in its lowered
  // state.
  std::fill(marks_.begin(), marks_.end(), 1);
  for (std::size_t i = static_cast<std::size_t>(pos(first_t_) - 1); i < order_.size(); ++i) {
    const int32_t x = order_[i];
    if (marked(x) && loop_temporaries_is_temporaries_statement(x) && !examine_group(x)) return false;
    if (x == e_) break;
  }
  return true;
}

int32_t fusibility::run() {
  order_ = order_sequence(s_, a_, version_);
  const int32_t head = order_.empty() ? a_ : order_.front();
  // The table grows only when it is too short. Otherwise it is taken over as it is, which works
  // because the destructor zeroes the entries of each check.
  if (ts().positions.size() < static_cast<std::size_t>(dep_item_count()) + 1)
    ts().positions.assign(static_cast<std::size_t>(dep_item_count()) + 1, 0);
  for (std::size_t i = 0; i < order_.size(); ++i) {
    // Positions start at 1, so that 0 can stand for off the order: the third statement has
    // position 3.
    pos(order_[i]) = static_cast<int32_t>(i + 1);
    if (loop_temporaries_is_temporaries_statement(order_[i])) {
      if (first_t_ == 0) first_t_ = order_[i];
      last_t_ = order_[i];
    }
  }
  // Without a temporaries statement in the stretch there is nothing to fuse or lower.
  if (first_t_ == 0) return 1;
  lo_ = std::min(a_, head);
  hi_ = e_;
  end_ref_ = last_t_;
  // The end of an IF may lie outside the loop's own statements. The window is widened to take it
  // in, and end_ref_ ends up at the end of the last such IF on the order.
  for (std::size_t i = static_cast<std::size_t>(pos(first_t_) - 1); i < static_cast<std::size_t>(pos(last_t_)); ++i) {
    const int32_t x = order_[i];
    const int32_t kind = order_kind(x);
    if ((kind == stmt_kind_logical_if || kind == stmt_kind_block_if) &&
        (order_flags(x) & stmt_flag_conditional_assignment) == 0) {
      const int32_t c = order_matching_end(x);
      if (c >= 1) {
        lo_ = std::min(lo_, c);
        hi_ = std::max(hi_, c);
        end_ref_ = c;
      }
    }
  }
  // One mark per statement of the window: with lo_ 10 and hi_ 14 there are five, and statement 12
  // uses index 2.
  marks_.assign(static_cast<std::size_t>(hi_ - lo_ + 1), 1);
  // A single temporaries statement skips the first sweep, while the second sweep runs in either
  // case.
  if (first_t_ != last_t_ && !first_sweep()) return 0;
  if (!second_sweep()) return 0;
  // Tested last, because the sweeps may have just made the first temporaries statement pending. If
  // it lies in an open IF, the statements before it are lowered as well.
  if (s_.holds(first_t_) && s_[first_t_].code == stmt_state_pending &&
      loop_temporaries_serialize_before(head, first_t_, s_, version_))
    lowered_ = true;
  return lowered_ ? 2 : 1;
}

// --- The walks. ---

class validate_walk final : public order_body_walk {
 public:
  validate_walk(full_stmt_states& states, const order_statement_owners& owners)
      : order_body_walk(true), states_(states), owners_(owners) {}
  bool lowered = false;

 protected:
  bool enter_loop(loop_nest_tree* tree, int32_t entry, bool) override {
    loop_temporaries_state& t = ts();
    const full_loop_record& r = tree->entry(entry);
    if (t.loop_temporaries_seen && r.level <= t.deepest && level_at(r.level) != r.loop) {
      for (int32_t d = r.level; d <= t.deepest; ++d) {
        block_record*& b = level_at(d);
        if (b == nullptr || b == marker_block()) continue;
        loop_temporaries_usage(b).open_bits &= ~usage_open_temporaries;
        b = marker_block();
      }
    }
    level_at(r.level) = r.loop;
    t.deepest = std::max(t.deepest, r.level);
    return true;
  }
  bool stretch(loop_nest_tree* tree, int32_t entry, int32_t a, int32_t, bool in_alternative) override {
    const full_loop_record& r = tree->entry(entry);
    // Goes first, because it marks the group words of IF constructs, and the fusibility check
    // reads those words to find its temporaries statements.
    if (!loop_temporaries_check_stretch(a, states_, r.level, 1)) return false;
    fusibility check(tree, a, r.last_stmt, states_, owners_, 1, in_alternative);
    const int32_t answer = check.run();
    if (answer == 0) return false;
    if (answer == 2) lowered = true;
    return true;
  }

 private:
  full_stmt_states& states_;
  const order_statement_owners& owners_;
};

bool loop_temporaries_record_serial_ranges(int32_t a, const full_stmt_states& states, const order_statement_owners& owners,
                                int32_t version) {
  for (const int32_t s : order_sequence(states, a, version)) {
    // The first k enclosing loops visited are those the statement runs in parallel, and they are
    // passed over. With one parallel level in a nest of three, the other two loops get s into
    // their ranges.
    int32_t k = states[s].parallel_levels;
    const bool executes = order_really_executes(states, s);
    bool ok = true;
    order_each_enclosing_loop(owners, s, [&](loop_nest_tree* tree, int32_t e) {
      if (k > 0) {
        --k;
        return true;
      }
      const full_loop_record& r = tree->entry(e);
      loop_usage_record& u = loop_temporaries_usage(r.loop);
      // The first statement recorded fixes the loop's level; meeting the loop at another level
      // later rejects the arrangement.
      if (u.level == 0) {
        u.level = r.level;
      } else if (u.level != r.level) {
        ok = false;
        return false;
      }
      if (executes) {
        // An executing statement may not fall to a loop whose range was closed when the loop was
        // entered a second time.
        if ((u.open_bits & usage_open_range) == 0) {
          ok = false;
          return false;
        }
        // range_first keeps the first statement met along the order, range_last the highest
        // number.
        if (u.range_first == 0) u.range_first = s;
        u.range_last = std::max(u.range_last, s);
      }
      return true;
    });
    if (!ok) return false;
  }
  return true;
}

class serial_ranges_walk final : public order_body_walk {
 public:
  serial_ranges_walk(const full_stmt_states& states, const order_statement_owners& owners)
      : order_body_walk(true), states_(states), owners_(owners) {}

 protected:
  bool enter_loop(loop_nest_tree* tree, int32_t entry, bool) override {
    const full_loop_record& r = tree->entry(entry);
    // The level holds another loop, so this one is entered anew. If it already has a range, the
    // range is closed and no further executing statement may join it. Clearing the next level
    // makes the inner loops count as newly entered too.
    if (level_at(r.level) != r.loop) {
      loop_usage_record& u = loop_temporaries_usage(r.loop);
      if (u.range_first > 0) u.open_bits &= ~usage_open_range;
      level_at(r.level + 1) = nullptr;
    }
    level_at(r.level) = r.loop;
    return true;
  }
  bool stretch(loop_nest_tree* tree, int32_t entry, int32_t a, int32_t, bool) override {
    if (!loop_temporaries_record_serial_ranges(a, states_, owners_, 1)) return false;
    // The second version of the order is recorded only with the two-version switch on and for an
    // entry whose question is negative. Both versions widen the same ranges.
    if (two_versions() && tree->entry(entry).question < 0 && !loop_temporaries_record_serial_ranges(a, states_, owners_, 2))
      return false;
    return true;
  }

 private:
  const full_stmt_states& states_;
  const order_statement_owners& owners_;
};

void loop_temporaries_limit_levels_by_ranges(int32_t a, full_stmt_states& states, const order_statement_owners& owners,
                                  bool& changed, int32_t version) {
  for (const int32_t s : order_sequence(states, a, version)) {
    if (states[s].code < stmt_state_serial || order_state4_closer(states, s)) continue;
    // Counts the enclosing loops up to the first whose serial range holds s. If the inner loop has
    // no range and the outer one has 5 to 9, statement 7 counts the inner loop, stops at the outer
    // and keeps at most one parallel level.
    int32_t k = 0;
    order_each_enclosing_loop(owners, s, [&](loop_nest_tree* tree, int32_t e) {
      const loop_usage_record& u = loop_temporaries_usage(tree->entry(e).loop);
      if (u.range_first > 0 && s >= u.range_first && s <= u.range_last) return false;
      ++k;
      return true;
    });
    // changed is only ever set here, so it gathers the result over all stretches; the caller has
    // to clear it.
    if (order_lower_levels(states[s], k)) changed = true;
  }
}

class limit_levels_walk final : public order_body_walk {
 public:
  limit_levels_walk(full_stmt_states& states, const order_statement_owners& owners, bool& changed)
      : order_body_walk(true), states_(states), owners_(owners), changed_(changed) {}

 protected:
  bool stretch(loop_nest_tree* tree, int32_t entry, int32_t a, int32_t, bool) override {
    loop_temporaries_limit_levels_by_ranges(a, states_, owners_, changed_, 1);
    if (two_versions() && tree->entry(entry).question < 0)
      loop_temporaries_limit_levels_by_ranges(a, states_, owners_, changed_, 2);
    return true;
  }

 private:
  full_stmt_states& states_;
  const order_statement_owners& owners_;
  bool& changed_;
};

int32_t& jump_mark(int32_t s) {
  static int32_t none = 0;
  std::vector<int32_t>& marks = ts().jump_marks;
  // Without a table, or beyond it, a mark reads 0 and a write is lost. The cell is set to 0 each
  // time, so an earlier write cannot show through.
  if (s < 0 || static_cast<std::size_t>(s) >= marks.size()) {
    none = 0;
    return none;
  }
  return marks[static_cast<std::size_t>(s)];
}

bool loop_temporaries_check_stretch_jumps(loop_nest_tree* tree, const order_statement_owners& owners, int32_t a,
                               const full_stmt_states& states, int32_t level, int32_t version) {
  for (const int32_t s : order_sequence(states, a, version)) {
    const int32_t r = loop_temporaries_jump_reach(s);
    if (r > s) {
      // All statements between the two ends of a jump carry the level, or a deeper one already
      // there. A jump between 12 and 15 at level 2 marks 12 to 15 with 2.
      for (int32_t x = s; x <= r; ++x) jump_mark(x) = std::max(jump_mark(x), level);
      if (!same_outer_loop(loop_temporaries_outer_loop_of(tree, states, s, owners), loop_temporaries_outer_loop_of(tree, states, r, owners)))
        return false;
    }
    // A statement in group form may not lie in a jump's span of its own level. The test comes
    // after the marking, so the jump's first statement is covered too.
    if (jump_mark(s) == level && group_form(code_of(states, s))) return false;
  }
  return true;
}

class jump_spans_walk final : public order_body_walk {
 public:
  jump_spans_walk(const full_stmt_states& states, const order_statement_owners& owners)
      : order_body_walk(true), states_(states), owners_(owners) {}

 protected:
  bool enter_loop(loop_nest_tree* tree, int32_t entry, bool) override {
    const full_loop_record& r = tree->entry(entry);
    int32_t m = 0;
    // The highest mark among the statements of the loop's first stretch tells how deep the spans
    // are that reach into it. Replacing another loop at such a level would tear a span apart, so
    // that is rejected.
    for (const int32_t x : order_sequence(states_, r.first_stmt, 1)) m = std::max(m, jump_mark(x));
    if (m >= 1 && r.level <= m && level_at(r.level) != nullptr && level_at(r.level) != r.loop) return false;
    level_at(r.level) = r.loop;
    return true;
  }
  bool stretch(loop_nest_tree* tree, int32_t entry, int32_t a, int32_t, bool) override {
    return loop_temporaries_check_stretch_jumps(tree, owners_, a, states_, tree->entry(entry).level, 1);
  }
  // Frees the level, so that enter_loop does not take a loop already left for one still standing
  // there.
  void leave_loop(loop_nest_tree* tree, int32_t entry) override { level_at(tree->entry(entry).level) = nullptr; }

 private:
  const full_stmt_states& states_;
  const order_statement_owners& owners_;
};

}  // namespace

void loop_temporaries_module_init() {
  loop_temporaries_state& t = ts();
  t.initialised = true;
  t.tree = nullptr;
  t.last = 0;
  loop_temporaries_clear_flags();
}

bool loop_temporaries_initialised() { return ts().initialised; }

void loop_temporaries_make_tables(loop_nest_tree* tree, int32_t last, int32_t loops) {
  loop_temporaries_state& t = ts();
  t.tree = tree;
  t.last = last;
  // Loop numbers start at 1, hence one record more than loops. The level array has two more, since
  // the walks also write to the level below the deepest. Three loops give usage 0 to 3 and levels
  // 0 to 4.
  t.usage.assign(static_cast<std::size_t>(std::max(loops, 0)) + 1, loop_usage_record{});
  t.levels.assign(static_cast<std::size_t>(std::max(loops, 0)) + 2, nullptr);
}

void loop_temporaries_module_release() {
  loop_temporaries_state& t = ts();
  t.initialised = false;
  t.tree = nullptr;
  t.usage.clear();
  t.levels.clear();
  t.jump_marks.clear();
  t.positions.clear();
}

loop_usage_record& loop_temporaries_usage(const block_record* loop) {
  std::vector<loop_usage_record>& usage = ts().usage;
  const int32_t n = full_loop_number(loop);
  // The record is found by the loop's number, which must lie within the count given to
  // loop_temporaries_make_tables.
  if (n < 1 || static_cast<std::size_t>(n) >= usage.size()) internal_error("loop without usage record");
  return usage[static_cast<std::size_t>(n)];
}

std::vector<loop_usage_record>& loop_temporaries_usage_records() { return ts().usage; }
std::vector<block_record*>& loop_temporaries_level_array() { return ts().levels; }

// Resets only what the validating walk carries from stretch to stretch; the usage records and the
// level array keep their contents.
void loop_temporaries_clear_flags() {
  loop_temporaries_state& t = ts();
  t.loop_temporaries_seen = false;
  t.class4_after_temporaries = false;
  t.deepest = 0;
}

void loop_temporaries_make_jump_marks() { ts().jump_marks.assign(static_cast<std::size_t>(dep_item_count()) + 1, 0); }
void loop_temporaries_free_jump_marks() { ts().jump_marks.clear(); }

bool loop_temporaries_is_temporaries_statement(int32_t s) {
  const int32_t w = full_group_word(s);
  // Statement 8 with word 5 counts, statement 5 with word 5 does not. After mark_group_word both
  // do, because their words are then negative.
  return w < 0 || (w > 0 && w != s);
}

void loop_temporaries_mark_output_only(full_stmt_states& states, int32_t first, int32_t last) {
  for (int32_t s = first; s <= last; ++s) {
    if (!states.holds(s) || states[s].code < stmt_state_cycle_free) continue;
    if ((order_flags(s) & stmt_flag_fwdsub_definition) == 0) continue;
    const dependence_item* item = dep_item(s);
    if (item == nullptr) continue;
    // A statement without dependences keeps this true and is recoded as well. A single arc of
    // another kind, in either direction, leaves the state alone.
    bool output_only = true;
    for (const dependence_arc* a = item->dependences_from; a != nullptr && output_only; a = a->next_out)
      output_only = (a->kind_state & dep_kind_output) != 0;
    for (const dependence_arc* a = item->dependences_to; a != nullptr && output_only; a = a->next_in)
      output_only = (a->kind_state & dep_kind_output) != 0;
    if (output_only) states[s].code = stmt_state_cycle_broken;
  }
}

int32_t loop_temporaries_validate_walk(loop_nest_tree* tree, int32_t entry, full_stmt_states& states,
                            const order_statement_owners& owners, bool all_siblings, bool in_alternative) {
  validate_walk walk(states, owners);
  // States are lowered in place during the walk, so after a rejection the lowering done up to that
  // point remains.
  if (!walk.walk(tree, entry, all_siblings, in_alternative)) return 0;
  return walk.lowered ? 2 : 1;
}

bool loop_temporaries_serial_ranges_walk(loop_nest_tree* tree, int32_t entry, full_stmt_states& states,
                              const order_statement_owners& owners, bool all_siblings) {
  serial_ranges_walk walk(states, owners);
  return walk.walk(tree, entry, all_siblings);
}

// Checks that each loop turns up only at places that fit together, and widens serial ranges by
// inner loops that overlap them. occurrence runs from 0, not met, to 1 for a first meeting at a
// fresh place, 2 when met again, and 3 for a first meeting at a place that was not fresh. A loop
// at 3 may not turn up anew.
bool loop_temporaries_check_loop_occurrences(loop_nest_tree* tree, int32_t entry, full_stmt_states& states, bool fresh,
                                  bool all_siblings) {
  for (int32_t e = entry; tree != nullptr && tree->has_entry(e); e = tree->entry(e).next_sibling) {
    const full_loop_record& r = tree->entry(e);
    if (r.current_alternative != nullptr) {
      if (!loop_temporaries_check_loop_occurrences(r.current_alternative, r.level, states, fresh, true)) return false;
    } else {
      loop_usage_record& own = loop_temporaries_usage(r.loop);
      bool new_here = false;
      if (level_at(r.level) != r.loop) {
        new_here = true;
        if (own.occurrence == 0) {
          own.occurrence = fresh ? 1 : 3;
        } else if (own.occurrence == 1 || own.occurrence == 2) {
          own.occurrence = 2;
        } else {
          return false;  // met at a new place after it moved
        }
        // What the next level held belongs to the loop that stood here before, so the inner loops
        // have to count as new.
        level_at(r.level + 1) = nullptr;
      }
      level_at(r.level) = r.loop;
      std::vector<int32_t> inner;
      if (order_entry_has_inner(tree, e))
        for (int32_t c = e + 1; tree->has_entry(c); c = tree->entry(c).next_sibling) {
          inner.push_back(c);
          if (tree->entry(c).next_sibling == 0) break;
        }
      int32_t a = r.first_stmt;
      for (std::size_t step = 0; step <= inner.size(); ++step) {
        const bool last_step = step == inner.size();
        const full_loop_record* c = last_step ? nullptr : &tree->entry(inner[step]);
        const int32_t b = last_step ? r.last_stmt : order_stretch_end_before(*c);
        // A statement ahead of the inner loop ends the freshness: an inner loop is fresh only when
        // its newly entered outer loop starts with it.
        if (b >= a) new_here = false;
        // At step 0 no inner loop of this entry has been visited yet, so what stands at the next
        // level is not looked at.
        block_record* p = step >= 1 ? level_at(r.level + 1) : nullptr;
        if (p != nullptr && (c == nullptr || p != c->loop)) {
          const loop_usage_record& pu = loop_temporaries_usage(p);
          if (pu.occurrence == 0) return false;
          // A loop met more than once may be left only where no statement follows before the next
          // inner loop or the end.
          if (pu.occurrence == 2 && !(b < a)) return false;
          if (!(last_step && pu.occurrence != 3) && ts().tree != nullptr && ts().tree->has_entry(full_loop_number(p))) {
            const full_loop_record& pr = ts().tree->entry(full_loop_number(p));
            // With the outer range at 10 to 12 and the inner loop covering 12 to 15, the inner
            // loop starts inside the range, which becomes 10 to 15. An inner loop with a range of
            // its own is taken in without any overlap.
            if (pu.range_first > 0 || (pr.first_stmt > own.range_first && pr.first_stmt <= own.range_last) ||
                (pr.last_stmt >= own.range_first && pr.last_stmt < own.range_last)) {
              own.range_first = own.range_first == 0 ? pr.first_stmt : std::min(own.range_first, pr.first_stmt);
              own.range_last = std::max(own.range_last, pr.last_stmt);
            }
          }
        }
        if (c != nullptr) {
          if (!loop_temporaries_check_loop_occurrences(tree, inner[step], states, new_here, false)) return false;
          new_here = false;
          a = order_stretch_start_after(*c);
        }
      }
    }
    if (!all_siblings) break;
  }
  return true;
}

void loop_temporaries_limit_levels_walk(loop_nest_tree* tree, int32_t entry, full_stmt_states& states,
                             const order_statement_owners& owners, bool& changed, bool all_siblings) {
  limit_levels_walk walk(states, owners, changed);
  walk.walk(tree, entry, all_siblings);
}

bool loop_temporaries_check_jump_spans(loop_nest_tree* tree, int32_t entry, full_stmt_states& states,
                            const order_statement_owners& owners, bool all_siblings) {
  // Needs loop_temporaries_make_jump_marks first. Without the table the marks read 0 and the span
  // tests find nothing.
  jump_spans_walk walk(states, owners);
  return walk.walk(tree, entry, all_siblings);
}

bool loop_temporaries_group_under_question(const full_stmt_states& states, int32_t first, int32_t last,
                                const order_statement_owners& owners) {
  for (int32_t s = first; s <= last; ++s) {
    if (!states.holds(s)) continue;
    // The word may have been negated by marking, hence the absolute value. Statements without a
    // group, and those whose word names themselves, are not asked about.
    const int32_t w = std::abs(full_group_word(s));
    if (w == 0 || w == s) continue;
    bool asked = false;
    order_each_enclosing_loop(owners, s, [&](loop_nest_tree* tree, int32_t e) {
      asked = tree->entry(e).question != 0;
      return !asked;
    });
    if (asked) return true;
  }
  return false;
}

int32_t loop_temporaries_execution_form(int32_t form) {
  if (form < 0 || form > stmt_state_last_group) rt_report_missing_return("Tempfusibljs87u_mapexecutisnmod");
  // Form 7 and the cycle-broken form run like the cycle-free one, so comparing mapped forms does
  // not tell these three apart.
  return form == 7 || form == stmt_state_cycle_broken ? stmt_state_cycle_free : form;
}

loop_temporaries_outer_loop loop_temporaries_outer_loop_of(loop_nest_tree* tree, const full_stmt_states& states, int32_t s,
                                     const order_statement_owners& owners) {
  loop_nest_tree* t = nullptr;
  int32_t e = 0;
  // A loop head is looked up in the tree by its block, other statements through the owners. A
  // block found at two entries is ambiguous and counts as not found.
  if (code_of(states, s) != stmt_state_loop_head) {
    if (owners.holds(s)) {
      t = owners[s].tree;
      e = owners[s].entry;
    }
  } else if (tree != nullptr) {
    const statement_record* st = order_statement(s);
    int32_t found = 0;
    for (int32_t n = 1; st != nullptr && n <= tree->count; ++n) {
      if (tree->entry(n).loop == st->block) {
        if (found != 0) {
          found = -1;
          break;
        }
        found = n;
      }
    }
    if (found > 0) {
      t = tree;
      e = found;
    }
  }
  // Statements without a known loop all get the same empty result, so two of them compare as
  // having the same outer loop.
  if (t == nullptr || !t->has_entry(e)) return {};
  // Climbs to the outermost entry; the step limit ends the climb should the parent links run in a
  // circle.
  for (int32_t steps = 0; t->entry(e).parent != 0 && steps < t->count; ++steps) e = t->entry(e).parent;
  return loop_temporaries_outer_loop{t->entry(e).loop, e};
}

int32_t loop_temporaries_jump_reach(int32_t s) {
  const statement_record* st = order_statement(s);
  if (st == nullptr) return 0;
  // Looks at both directions: the targets of s if it jumps, and the jumps that lead to s. If
  // statement 9 jumps back to 5, the reach of 5 is 9, so a backward jump is seen from its target.
  // With nothing beyond s the answer is 0.
  int32_t r = 0;
  if (order_kind_jumps(st->type_of_statement))
    for (int32_t k = 0; k < st->flow_succ_count; ++k)
      if (st->flow_succs[k] != nullptr) r = std::max(r, st->flow_succs[k]->item_number);
  for (int32_t k = 0; k < st->flow_pred_count; ++k) {
    const statement_record* p = st->flow_preds[k];
    if (p != nullptr && order_kind_jumps(p->type_of_statement)) r = std::max(r, p->item_number);
  }
  return r > s ? r : 0;
}

void loop_temporaries_module_reset() { ts() = loop_temporaries_state{}; }

}  // namespace lor
