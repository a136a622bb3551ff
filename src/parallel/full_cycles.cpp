/*
 * Sorts the statements of one loop into cyclic and cycle-free ones with Tarjan's component search,
 * using explicit frames instead of recursion. full_cycles clamps the statement range, installs one
 * node per statement and hands over to full_cycle_step, which starts full_scc_visit from each
 * statement not yet reached. Closed components are collected as root numbers in the shared state,
 * and the step then decides them one by one: recurrence, broken cycle or real cycle. The helpers
 * read range, level and nodes from that shared state, so full_cycles must have set the node
 * pointer and the step the rest before they run.
 */
#include "parallel/full_cycles.hpp"

#include <algorithm>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "parallel/cycle_breaking.hpp"
#include "parallel/full_recurrence.hpp"
#include "parallel/full_tests.hpp"

namespace lor {

namespace {

// A depth-first frame: the statement, its next arc, and the walk over its IF construct.
struct visit_frame {
  int32_t statement = 0;
  dependence_arc* arc = nullptr;
  bool in_construct = false;
  int32_t next_member = 0;  // the next statement of the construct to take
  int32_t nesting = 0;      // IFs opened inside the construct so far
  int32_t child = 0;        // the statement visited from here, whose low link is still to take
};

// One static instance holds the search, so two steps cannot overlap. The step refills the search
// fields on entry, except nodes, which full_cycles sets; the switches last from one step to the
// next.
struct full_cycles_state {
  full_cycles_switches switches;
  // The search of one step.
  loop_nest_tree* tree = nullptr;
  int32_t loop = 0;
  int32_t first = 0;
  int32_t last = 0;
  block_record* block = nullptr;
  int32_t level = 0;
  bool self_cycles_only = false;
  bool vector_form = false;
  int32_t visits = 0;
  std::vector<int32_t> stack;
  std::vector<int32_t> components;  // root statements, negated for a component with a state-4 member
  std::vector<full_cycle_node>* nodes = nullptr;
};
full_cycles_state& fc() {
  static full_cycles_state s;
  return s;
}

// The nodes are indexed from the start of the range, without a bounds check: with first 5,
// statement 7 uses slot 2. Callers must keep s within first..last.
full_cycle_node& node(int32_t s) { return (*fc().nodes)[static_cast<std::size_t>(s - fc().first)]; }

int32_t kind_of(int32_t s) {
  const dependence_item* item = dep_item(s);
  return item != nullptr && item->item_statement != nullptr ? item->item_statement->type_of_statement : 0;
}

// A level outside 1..dep_max_levels counts as not carried. A loop without a block record has level
// 0, so none of its backward or self arcs count.
bool carried_at(const dependence_arc* a, int32_t level) {
  if (level < 1 || level > dep_max_levels) return false;
  return (dep_level_dirs(a->directions, level) & dep_dir_less) != 0 && (a->kind_state & dep_level_mark(level)) == 0;
}

// Whether an arc out of s counts in the component search.
bool counted(const dependence_arc* a, int32_t s) {
  const full_cycles_state& st = fc();
  const int32_t t = a->sink_item;
  if (t < st.first || t > st.last) return false;
  if (full_find_outer_free_level(st.tree, st.loop, a->directions) != 0) return false;
  // Forward arcs count without a look at the level. In vector form an arc from 7 back to 5 is
  // ignored even when carried, while a carried arc from 7 to 7 still counts.
  if (t > s) return true;
  return carried_at(a, st.level) && (t == s || !st.vector_form);
}

void lower_to(int32_t s, int32_t value) { node(s).low = std::min(node(s).low, value); }

// Pushing a frame may move the vector's storage, so a reference to an earlier frame is invalid
// after this call.
void open_frame(std::vector<visit_frame>& frames, int32_t s) {
  full_cycles_state& st = fc();
  full_cycle_node& n = node(s);
  n.index = n.low = ++st.visits;
  n.on_stack = 1;
  st.stack.push_back(s);
  visit_frame f;
  f.statement = s;
  const dependence_item* item = dep_item(s);
  f.arc = item != nullptr ? item->dependences_from : nullptr;
  frames.push_back(f);
}

// A root closes its component: the statements above it on the stack join it in a ring.
void close_component(int32_t s, const full_stmt_states& states) {
  full_cycles_state& st = fc();
  bool serial_member = states[s].code == stmt_state_serial;
  int32_t previous = s;
  bool several = false;
  // Members are linked in the order they are popped. With root 3 and 5, 6 above it on the stack,
  // the ring becomes 3, 6, 5 and back to 3.
  while (!st.stack.empty() && st.stack.back() != s) {
    const int32_t m = st.stack.back();
    st.stack.pop_back();
    node(m).on_stack = 0;
    node(previous).next = m;
    previous = m;
    several = true;
    if (states[m].code == stmt_state_serial) serial_member = true;
  }
  if (!st.stack.empty()) st.stack.pop_back();
  node(s).on_stack = 0;
  if (several) node(previous).next = s;
  // A lone statement without a self-cycle is no cycle and is not recorded. The sign can carry the
  // serial mark because full_cycles keeps statement numbers at 1 or above.
  if (several || node(s).self_cycle != 0) st.components.push_back(serial_member ? -s : s);
}

void mark_members(int32_t root, full_stmt_states& states) {
  int32_t m = root;
  // The loop ends on 0 for a component of one and on the root for a ring. Serial members lose
  // their serial code here and become pending like the others.
  do {
    states[m].code = stmt_state_pending;
    states[m].parallel_levels = 0;
    m = node(m).next;
  } while (m != 0 && m != root);
}

}  // namespace

full_cycles_switches& full_cycles_settings() { return fc().switches; }

full_cycle_node* full_cycle_node_of(int32_t statement) {
  const dependence_item* item = dep_item(statement);
  return item != nullptr ? static_cast<full_cycle_node*>(item->cycle_node) : nullptr;
}

void full_scc_visit(int32_t statement, full_stmt_states& states) {
  full_cycles_state& st = fc();
  std::vector<visit_frame> frames;
  open_frame(frames, statement);
  while (!frames.empty()) {
    visit_frame& f = frames.back();
    const int32_t s = f.statement;
    // The frame is back on top after its child finished; the child's low link is final only now.
    if (f.child != 0) {
      lower_to(s, node(f.child).low);
      f.child = 0;
    }
    int32_t descend = 0;
    while (descend == 0 && !f.in_construct && f.arc != nullptr) {
      const dependence_arc* a = f.arc;
      // The arc is advanced before it is examined, so the scan resumes at the next arc when this
      // frame comes back from a descent.
      f.arc = a->next_out;
      if (!counted(a, s)) continue;
      const int32_t t = a->sink_item;
      if (t == s) {
        node(s).self_cycle = 1;
      } else if (node(t).index == 0) {
        // An unvisited sink is searched even under self_cycles_only; that flag only stops arcs to
        // statements on the stack from lowering the low link.
        descend = t;
      } else if (node(t).on_stack != 0 && !st.self_cycles_only) {
        lower_to(s, node(t).index);
      }
    }
    if (descend == 0 && !f.in_construct) {
      f.in_construct = true;
      const int32_t kind = kind_of(s);
      // For an IF, its construct is walked after its arcs, as if the IF had an arc to each
      // statement in it. For other statements the start past last makes the walk empty.
      f.next_member = kind == stmt_kind_logical_if || kind == stmt_kind_block_if ? s + 1 : st.last + 1;
    }
    while (descend == 0 && f.next_member <= st.last) {
      const int32_t u = f.next_member++;
      const int32_t kind = kind_of(u);
      bool end = false;
      if (kind == stmt_kind_logical_if || kind == stmt_kind_block_if) {
        ++f.nesting;
      } else if (kind == stmt_kind_end_logical_if || kind == stmt_kind_end_if) {
        // Only the end that matches this IF stops the walk. For an IF at 10 with an inner IF 11 to
        // 13 and its own end at 15, nesting goes to 1 at 11, to 0 at 13, and 15 ends it.
        if (f.nesting == 0)
          end = true;
        else
          --f.nesting;
      }
      if (node(u).index == 0)
        descend = u;
      else if (node(u).on_stack != 0)
        lower_to(s, node(u).index);
      // The end statement has already been handled as a member; moving past last also keeps the
      // walk from resuming after a descent into it.
      if (end) f.next_member = st.last + 1;
    }
    if (descend != 0) {
      f.child = descend;
      open_frame(frames, descend);  // f is not used past this point
      continue;
    }
    // A low link equal to the statement's own number means nothing below reached further up the
    // stack, so the statement is the root of its component.
    if (node(s).low == node(s).index) close_component(s, states);
    frames.pop_back();
  }
}

bool full_self_output_uncarried(int32_t statement, const loop_nest_tree* tree, int32_t loop) {
  const dependence_item* item = dep_item(statement);
  // A missing item or loop entry answers true, the same as having no carried output arc.
  if (item == nullptr || tree == nullptr || !tree->has_entry(loop)) return true;
  const block_record* block = tree->entry(loop).loop;
  const int32_t level = block != nullptr ? block->block_depth : 0;
  for (const dependence_arc* a = item->dependences_from; a != nullptr; a = a->next_out) {
    if (a->sink_item != statement || (a->kind_state & dep_kind_output) == 0) continue;
    if (full_find_outer_free_level(tree, loop, a->directions) != 0) continue;
    if (carried_at(a, level)) return false;
  }
  return true;
}

void full_cycle_step(loop_nest_tree* tree, int32_t first, int32_t last, int32_t loop, full_stmt_states& states) {
  full_cycles_state& st = fc();
  st.tree = tree;
  st.loop = loop;
  st.first = first;
  st.last = last;
  st.block = tree->entry(loop).loop;
  st.level = st.block != nullptr ? st.block->block_depth : 0;
  st.self_cycles_only = st.block != nullptr && (st.block->block_flags2 & block_flag2_self_cycles_only) != 0;
  st.vector_form = st.block != nullptr && st.block->block_kind == block_kind_forall;
  for (int32_t s = first; s <= last; ++s) node(s) = full_cycle_node{};
  st.visits = 0;
  st.stack.clear();
  st.components.clear();
  for (int32_t s = first; s <= last; ++s)
    if (node(s).index == 0) full_scc_visit(s, states);
  const bool recurrences = full_recurrence_settings().recurrences;
  // Tarjan's search closes a component after those it leads to, so walking the list backwards
  // takes the sources of arcs before their sinks.
  for (auto c = st.components.rbegin(); c != st.components.rend(); ++c) {
    // A component with a serial member is marked at once, without trying a recurrence or the cycle
    // breaker.
    if (*c < 0) {
      mark_members(-*c, states);
      continue;
    }
    const int32_t root = *c;
    bool cycle = true;
    // No ring means a single statement with a self-cycle, the only shape tried as a recurrence.
    if (node(root).next == 0) {
      if (recurrences) {
        int32_t code = full_recurrence_none;
        full_recurrence_record* record = nullptr;
        full_try_recurrence(root, tree, loop, code, record, st.self_cycles_only);
        if (code != full_recurrence_none) {
          states[root].code = code;
          states[root].parallel_levels = 1;
          states[root].list_record = record;
          cycle = false;
        } else {
          // In vector form an unrecognised self-cycle is dropped, but only while the recurrence
          // switch is on.
          cycle = !st.vector_form;
        }
      }
      if (cycle && st.self_cycles_only && full_self_output_uncarried(root, tree, loop)) cycle = false;
    }
    if (cycle && st.switches.cycle_breaking) {
      int32_t code = 0;
      if (dep_break_cycles(root, tree->entry(loop).question, tree, loop, loop, code)) {
        cycle = false;
        // Only the root takes this code; ring members still at 0 become cycle free in the closing
        // loop.
        if (code == stmt_state_cycle_broken) {
          states[root].code = stmt_state_cycle_broken;
          states[root].parallel_levels = 1;
        }
      }
    }
    if (cycle) mark_members(root, states);
  }
  // Codes already given, including serial, are kept; only statements still at 0 are free of
  // cycles.
  for (int32_t s = first; s <= last; ++s)
    if (states[s].code == 0) {
      states[s].code = stmt_state_cycle_free;
      states[s].parallel_levels = 1;
    }
}

void full_cycles(loop_nest_tree* tree, int32_t loop, full_stmt_states& states, int32_t& range_start,
                 int32_t& range_end) {
  full_cycles_state& st = fc();
  if (tree == nullptr || !tree->has_entry(loop)) return;
  const full_loop_record& r = tree->entry(loop);
  // The range is cut to what the state array and the item table both cover. A loop over 3..40 with
  // states from 5 and 30 items gives 5..30, which also lets the items below be used without a null
  // test.
  const int32_t first = std::max({r.first_stmt, states.low, 1});
  const int32_t last = std::min({r.last_stmt, states.high, dep_item_count()});
  if (first > last) {
    range_start = range_end = 0;
    return;
  }
  std::vector<full_cycle_node> nodes(static_cast<std::size_t>(last - first + 1));
  st.nodes = &nodes;
  for (int32_t s = first; s <= last; ++s) {
    // The items point into the local vector, so it must not grow while the step runs.
    dep_item(s)->cycle_node = &nodes[static_cast<std::size_t>(s - first)];
    const statement_record* stmt = dep_item(s)->item_statement;
    full_stmt_state& state = states[s];
    state.code = stmt != nullptr && (stmt->stmt_flags & stmt_flag_not_vector) != 0 ? stmt_state_serial : 0;
    state.parallel_levels = 0;
    state.prev_link = 0;
    state.next_link = 0;
  }
  full_cycle_step(tree, first, last, loop, states);
  range_start = range_end = 0;
  for (int32_t s = first; s <= last; ++s) dep_item(s)->cycle_node = nullptr;
  st.nodes = nullptr;
  st.tree = nullptr;
}

// The switches are reset too, so cycle breaking is on again afterwards.
void full_cycles_module_reset() { fc() = full_cycles_state{}; }

}  // namespace lor
