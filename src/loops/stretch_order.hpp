// Stretch order: the order of the statements that lie directly in each loop body of a candidate
// loop ordering, and the small vocabulary the validation of a loop order and its temporaries
// checks share with it.
//
// A stretch is a run of statement numbers a..b directly in one loop body: from the loop's first
// statement to the last significant statement before its first inner loop, between two inner
// loops, and from after the last inner loop to the loop's last statement. The new order of a
// stretch is kept in the predecessor and successor words (prev_link, next_link) of the statement
// states, 0 at the ends; for a two-version loop the second version's links ride in the same words
// (stmt_link_pack). Statements are numbered by the nest's dependence graph.
//
// Ordering one stretch: precedence edges from the dependence arcs that the proposed parallel
// levels must honour (a cycle that the edges would close is cut where the path steps back in
// statement order), edges that keep a serial recurrence after a parallel statement that precedes
// one of its members, edges that keep conditional constructs whole, then placement by level count
// (statements of equal counts come out together; the scan starts at the highest count when a
// parallel statement must precede a serial one) and the linking of statements that take no place
// (loop heads and ends, labels, END IFs). A stretch without backward arcs keeps its lexical order.
// No order (a cycle, or a construct whose statements would change their relative order or their
// construct) answers false, and the candidate ordering is invalid.
#pragma once
#include <cstdint>
#include <vector>

#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct statement_record;

// --- Statement kinds of conditional constructs and jumps. ---
bool order_kind_opens(int32_t kind);   // 12 logical IF, 17 block IF, 21, 23 WHERE
bool order_kind_closes(int32_t kind);  // 13, 20 END IF, 22, 25
bool order_kind_jumps(int32_t kind);   // 8, 9, 14, 15, 16

// The statement of a graph item (nil for a number outside the graph), its kind (0 without one)
// and its flag word.
statement_record* order_statement(int32_t item);
int32_t order_kind(int32_t item);
std::uint32_t order_flags(int32_t item);

// The statement number of the closer that ends the construct of an IF, ELSE IF or ELSE (openers
// count up from 1, closers down; the one that reaches 0), clamped to 0..the graph's count; 0 for
// another kind or when none ends it.
int32_t order_matching_end(int32_t item);

// A state-4 closer: state 4 and a closer kind.
bool order_state4_closer(const full_stmt_states& states, int32_t s);
// Whether a statement really executes: state 5 or more, or 4 and no closer. A state outside
// 0..77 stops the run (a state no valid input reaches).
bool order_really_executes(const full_stmt_states& states, int32_t s);

// Lowering only ever decreases: levels to k, and state 5 when k is 0; true when k was below the
// levels.
bool order_lower_levels(full_stmt_state& state, int32_t k);
// To serial: state 5 and levels 0.
void order_make_serial(full_stmt_state& state);

// Order links of a version (1 the first, 2 the second of a two-version loop). Without the
// two-version switch a word is the link itself.
int32_t order_prev(const full_stmt_state& state, int32_t version);
int32_t order_next(const full_stmt_state& state, int32_t version);
void order_set_prev(full_stmt_state& state, int32_t version, int32_t link);
void order_set_next(full_stmt_state& state, int32_t version, int32_t link);
// The head of the order through s: predecessor links back until one is 0.
int32_t order_head(const full_stmt_states& states, int32_t s, int32_t version);
// The statements of the order from the head through s, in order.
std::vector<int32_t> order_sequence(const full_stmt_states& states, int32_t s, int32_t version);

// The enclosing loops of a statement, innermost first: its owner entry, then the parents of the
// owner's tree. visit(tree, entry number) returns false to stop.
template <class F>
void order_each_enclosing_loop(const order_statement_owners& owners, int32_t s, F&& visit) {
  if (!owners.holds(s)) return;
  loop_nest_tree* tree = owners[s].tree;
  int32_t e = owners[s].entry;
  for (int32_t steps = 0; tree != nullptr && tree->has_entry(e) && steps < tree->count; ++steps) {
    if (!visit(tree, e)) return;
    e = tree->entry(e).parent;
  }
}

// The walk over the loop bodies of the chosen trees, as the ordering and the temporaries checks
// take them: the entry and, with all siblings, its following siblings; an entry with a current
// alternative tree continues in that tree at the entry numbered by its level, with all siblings;
// otherwise the stretch before each directly nested loop, that loop by itself, and the stretch
// after the last one. Empty stretches are passed over; so are single statements unless asked.
class order_body_walk {
 public:
  virtual ~order_body_walk() = default;
  // False as soon as a step answers false.
  bool walk(loop_nest_tree* tree, int32_t entry, bool all_siblings, bool in_alternative = false);

 protected:
  explicit order_body_walk(bool single_statements) : single_statements_(single_statements) {}
  // A loop entry without an alternative tree, before its stretches.
  virtual bool enter_loop(loop_nest_tree* tree, int32_t entry, bool in_alternative);
  // One stretch a..b of the entry's loop body.
  virtual bool stretch(loop_nest_tree* tree, int32_t entry, int32_t a, int32_t b, bool in_alternative) = 0;
  // After the entry's stretches and nested loops.
  virtual void leave_loop(loop_nest_tree* tree, int32_t entry);

 private:
  bool single_statements_;
};

// The bounds of the stretch before a directly nested loop and the start of the one after it.
int32_t order_stretch_end_before(const full_loop_record& inner);
int32_t order_stretch_start_after(const full_loop_record& inner);

// Orders every loop body from the entry (and its siblings) of the tree: false as soon as a
// stretch has no order. Each stretch is ordered for the loop's run-time question taken as its
// absolute value and, for a negative question with the two-version switch on, again for the
// second version.
bool order_reorder_loop_bodies(loop_nest_tree* tree, int32_t entry, full_stmt_states& states, bool all_siblings);
// Orders one stretch a..b of the entry's loop for one version: the first for a question of 0 or
// more, the second for a negative one. False when no order exists.
bool order_reorder_stretch(int32_t a, int32_t b, int32_t question, full_stmt_states& states, loop_nest_tree* tree,
                           int32_t entry);

}  // namespace lor
