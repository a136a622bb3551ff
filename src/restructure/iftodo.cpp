/*
 * Turns loops made of IF tests and jumps into DO loops. An exit pass links the found loops into a
 * nest tree and collects the integer variables of their exit tests; a step pass then finds
 * assignments to those variables and pairs them with the exits. The conversion pass goes through
 * the tree, walks each remaining loop in execution order for one step and one exit test, and hands
 * the survivors to doloop_from_ifloop. The passes must run in this order, since each reads what
 * the one before left in the loop records. They share one module state and the statements' scratch
 * words, so the phase is not reentrant.
 */
#include "restructure/iftodo.hpp"

#include <deque>
#include <memory>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/message_reporter.hpp"
#include "restructure/converttodoloop.hpp"
#include "restructure/iflooptowhile.hpp"
#include "restructure/loop_finding.hpp"

namespace lor {

namespace {

constexpr int32_t sym_class_named_constant = 16;
constexpr std::uint32_t sym_attr_call_visible = 0x80;
constexpr std::uint32_t block_feature_scalaropt = 0x400;

// One open level of the loop nest. The queue holds nodes of this loop's body that were seen but
// put off; level 0 has no loop and keeps the nodes that lie in no open loop.
struct nest_entry {
  found_loop_record* loop = nullptr;
  std::deque<int32_t> queue;
};

// The exits and candidates vectors own the records that the loop records chain by raw pointer.
// Clearing them leaves those chains dangling, so that is done only at the start of a phase and on
// reset.
struct iftodo_state_type {
  nest_entry stack[findloops_nest_limit + 1];
  int32_t depth = 0;
  found_loop_record* first_top = nullptr;
  bool too_deep = false;
  std::vector<std::unique_ptr<loop_exit_record>> exits;
  std::vector<std::unique_ptr<step_candidate_record>> candidates;
  std::vector<bit_word> scratch_set;
  iftodo_token_list tokens;
  int32_t header_visits = 0;
};
iftodo_state_type state;

bool is_integer_type(int32_t type) { return type >= 11 && type <= 16; }
bool is_relation(int32_t op) { return op_is_relational(op); }

// A number past the end of the vector reads as absent, so a set that was never grown can be tested
// with any symbol number.
bool sym_set_test(const std::vector<bit_word>& v, int32_t i) {
  return i >= 0 && static_cast<std::size_t>(i >> 5) < v.size() && (v[static_cast<std::size_t>(i >> 5)] >> (i & 31) & 1u) != 0;
}
void sym_set_add(std::vector<bit_word>& v, int32_t i) {
  if (i < 0) return;
  const std::size_t w = static_cast<std::size_t>(i >> 5);
  if (w >= v.size()) v.resize(w + 1, 0);
  v[w] |= 1u << (i & 31);
}

// Goes through op_has_left because the operand fields do not always hold a node: a constant keeps
// its value in the left one and a reference its symbol number in the right one.
expression_node* left_of(const expression_node* e) {
  return op_has_left(e->type_of_operation) ? e->left.node() : nullptr;
}
expression_node* right_of(const expression_node* e) {
  return op_has_right(e->type_of_operation) ? e->right.node() : nullptr;
}
bool is_symref(const expression_node* e) { return op_is_reference(e->type_of_operation); }
int32_t symref_symbol(const expression_node* e) { return e->right.value(); }

// Reads the mark set by mark_may_change, so the answer holds only for the loop that was marked
// last.
bool may_change(int32_t symbol) { return symbol > 0 && symbol <= sym_count() && sym_fetch(symbol)->pass_word_a != 0; }

int32_t node_of(const statement_record* s) { return findloops_node_of(s, 0); }
// A null successor stands for leaving the unit and is mapped to the flow sink, so that it has a
// node number like the others.
int32_t succ_node(const statement_record* s) {
  return findloops_node_of(s != nullptr ? s : current_unit_globals.flow_sink, 0);
}
statement_record* first_of(int32_t node) { return findloops_node(node).first; }
statement_record* last_of(int32_t node) { return findloops_node(node).last; }

// --- The node walk. ---

void queue_node(int32_t x) {
  // Searches from the innermost open loop outwards. A node outside the inner loop thus waits in an
  // outer queue until the inner loop is finished, which keeps the visits to one loop together.
  for (int32_t k = state.depth; k >= 1; --k) {
    if (state.stack[k].loop != nullptr && findloops_in_body(state.stack[k].loop, x)) {
      state.stack[k].queue.push_back(x);
      return;
    }
  }
  state.stack[0].queue.push_back(x);
}

// Callbacks of node_walk. push comes before the header itself is processed and must raise
// state.depth; finish comes when the loop has no nodes left, with state.depth still at that loop,
// and the walk lowers the depth afterwards.
struct walk_pass {
  virtual ~walk_pass() = default;
  virtual bool push(found_loop_record* loop) = 0;  // false stops the walk
  virtual void process(int32_t node) = 0;
  virtual void finish(found_loop_record* loop) = 0;
};

// False when the pass stopped the walk.
bool node_walk(walk_pass& pass) {
  // scratch2 of a node's first statement is the visited mark. A mark left from an earlier walk
  // would make the node look done and cut off what lies behind it.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) s->scratch2 = 0;
  for (nest_entry& e : state.stack) {
    e.loop = nullptr;
    e.queue.clear();
  }
  state.depth = 0;
  int32_t c = findloops_last_node() >= 1 ? 1 : -1;
  while (c != -1) {
    if (found_loop_record* loop = findloops_loop_at(c)) {
      if (!pass.push(loop)) return false;
    }
    // Nodes outside all loops are still walked, since loops may lie behind them, but the pass does
    // not see them.
    if (state.depth > 0) pass.process(c);
    statement_record* f = first_of(c);
    f->scratch2 = 1;
    const statement_record* e = last_of(c);
    int32_t next = -1;
    for (int32_t k = 0; e != nullptr && k < e->flow_succ_count; ++k) {
      const statement_record* t = e->flow_succs[k] != nullptr ? e->flow_succs[k] : current_unit_globals.flow_sink;
      if (t->scratch2 != 0) continue;
      const int32_t x = node_of(t);
      // Only a successor inside the innermost open loop may be followed at once. Following one
      // that leaves the loop would process outside nodes while the loop is still on the stack.
      const bool fits = state.depth == 0 || findloops_in_body(state.stack[state.depth].loop, x);
      if (next == -1 && fits)
        next = x;
      else
        queue_node(x);
    }
    // When the queue of the current level runs dry, the loop is complete: it is finished, the
    // depth drops and the next outer queue is tried. At depth 0 an empty queue leaves c at -1 and
    // ends the walk.
    c = next != -1 ? next : iftodo_next_queued_node();
    while (c == -1 && state.depth >= 1) {
      pass.finish(state.stack[state.depth].loop);
      --state.depth;
      c = iftodo_next_queued_node();
    }
  }
  return true;
}

// --- The exit pass. ---

void collect(loop_exit_record* r, std::vector<bit_word>& v, const expression_node* root) {
  if (root == nullptr) return;
  std::vector<const expression_node*> stack{root};
  while (!stack.empty() && !r->rejected) {
    const expression_node* e = stack.back();
    stack.pop_back();
    // Each visited node, not just the root, must be a scalar integer. A rejection may leave v half
    // filled, which does no harm because examine_exit merges v only for an accepted exit.
    if (!is_integer_type(e->type) || e->shape != expr_shape_scalar) {
      r->rejected = true;
      return;
    }
    const int32_t op = e->type_of_operation;
    if (op == op_ref_use) {
      const int32_t sym = symref_symbol(e);
      if (sym > 0 && sym <= sym_count() && sym_fetch(sym)->symbol_class == sym_class_variable) sym_set_add(v, sym);
      continue;
    }
    // Leaves only sums, differences, products, signs, parentheses and constants. A relation is
    // refused here too, which is why examine_exit passes its two sides separately.
    if (op != op_unary_plus && op != op_negate && op != op_add && op != op_subtract && op != op_multiply &&
        op != op_paren && op != op_constant) {
      r->rejected = true;
      return;
    }
    if (const expression_node* rt = right_of(e)) stack.push_back(rt);
    if (const expression_node* lt = left_of(e)) stack.push_back(lt);
  }
}

// Decides from the kind of statement whether an exit test can be used, and adds the variables of a
// usable test to the loop's exit_test_variables. The step pass looks for steps only among these.
void examine_exit(found_loop_record* loop, loop_exit_record* r, statement_record* s) {
  std::vector<bit_word>& v = state.scratch_set;
  v.assign(static_cast<std::size_t>(findloops_symbol_set_words()), 0);
  const expression_node* c = s->stmt_expression;
  auto relation_sides = [&]() {
    if (c == nullptr || !is_relation(c->type_of_operation)) {
      r->rejected = true;
      return;
    }
    collect(r, v, left_of(c));
    if (!r->rejected) collect(r, v, right_of(c));
  };
  switch (s->type_of_statement) {
    case stmt_kind_logical_if:
    case stmt_kind_two_way_if:
      relation_sides();
      break;
    case stmt_kind_arithmetic_if:
      r->rejected = true;
      break;
    // This kind's expression is collected whole, with no relation required; iftodo_could_be_exit
    // has a one-token case that such a test can meet.
    case stmt_kind_two_way_if2:
      collect(r, v, c);
      break;
    // A block IF with an ELSE IF among its successors is refused, since its outcome depends on
    // more than the one condition.
    case stmt_kind_block_if: {
      bool else_if = false;
      for (int32_t k = 0; k < s->flow_succ_count; ++k)
        if (s->flow_succs[k] != nullptr && s->flow_succs[k]->type_of_statement == stmt_kind_else_if) else_if = true;
      if (else_if)
        r->rejected = true;
      else
        relation_sides();
      break;
    }
    default:
      r->rejected = true;
  }
  if (!r->rejected)
    for (std::size_t w = 0; w < v.size() && w < loop->exit_test_variables.size(); ++w) loop->exit_test_variables[w] |= v[w];
}

struct exit_pass final : walk_pass {
  bool push(found_loop_record* loop) override {
    // The depth is raised before the limit test, and the limit test comes before the stack is
    // indexed: the array has entries 0 to findloops_nest_limit only.
    const int32_t d = ++state.depth;
    if (d == 1 && state.first_top == nullptr) state.first_top = loop;
    if (d > findloops_nest_limit) {
      state.too_deep = true;
      return false;
    }
    nest_entry& e = state.stack[d];
    // A loop still held at this level is the previous one under the same parent, so the two are
    // chained as siblings. finish clears the level below it, which keeps children of different
    // parents apart.
    if (e.loop != nullptr) {
      e.loop->next_sibling = loop;
      loop->prev_sibling = e.loop;
    }
    e.loop = loop;
    e.queue.clear();
    if (d > 1) {
      loop->parent = state.stack[d - 1].loop;
      if (loop->parent->first_child == nullptr) loop->parent->first_child = loop;
    }
    return true;
  }
  void process(int32_t node) override {
    statement_record* s = last_of(node);
    // A node with a single successor makes no choice, so it cannot hold an exit test.
    if (s == nullptr || s->flow_succ_count < 2) return;
    for (int32_t k = 0; k < s->flow_succ_count; ++k) {
      const int32_t x = succ_node(s->flow_succs[k]);
      // One jump may leave several loops, and each of them gets its own record. A jump from level
      // 3 to a node that lies only in the level 1 loop gives a record to the loops at levels 3 and
      // 2.
      for (int32_t level = state.depth; level >= 1; --level) {
        found_loop_record* loop = state.stack[level].loop;
        if (findloops_in_body(loop, x)) continue;
        state.exits.push_back(std::make_unique<loop_exit_record>());
        loop_exit_record* r = state.exits.back().get();
        r->statement = s;
        r->next = loop->exits;
        loop->exits = r;
        ++loop->exit_count;
        // Exits of a loop that is already rejected are still recorded and counted, but their tests
        // are not examined.
        if (!loop->rejected()) examine_exit(loop, r, s);
      }
    }
  }
  void finish(found_loop_record* loop) override {
    // A loop needs at least one exit with a usable test; the other exits may stay rejected without
    // spoiling it here.
    if (!loop->rejected()) {
      bool any = false;
      for (const loop_exit_record* r = loop->exits; r != nullptr; r = r->next) any = any || !r->rejected;
      if (!any) loop->reject();
    }
    // Forgets the last child, so that the first loop nested in the next loop at this level is not
    // linked to it as a sibling.
    if (state.depth + 1 <= findloops_nest_limit) state.stack[state.depth + 1].loop = nullptr;
  }
};

// --- The step pass. ---

// Gives may-change marks to what L's stretch defines, and to call-visible symbols used after a call.
void mark_may_change(const found_loop_record* loop) {
  sym_new_generation(0, 0, ~std::uint32_t{0});
  // The header may have a higher node number than the tail, so the two are put in order before the
  // lexical stretch is taken.
  const int32_t a = std::min(loop->header_node, loop->tail_node);
  const int32_t b = std::max(loop->header_node, loop->tail_node);
  const statement_record* end = last_of(b);
  bool called = false;
  for (statement_record* s = first_of(a); s != nullptr; s = s->lexical_succ) {
    if (s->stmt_expression != nullptr) {
      std::vector<const expression_node*> stack{s->stmt_expression};
      while (!stack.empty()) {
        // Each node is seen before its left and then its right operand. A call is therefore noted
        // before its operands, and a call-visible symbol used among them is marked as well.
        const expression_node* e = stack.back();
        stack.pop_back();
        const int32_t op = e->type_of_operation;
        if (op == op_ref_def || op == op_ref_read) {
          const int32_t sym = symref_symbol(e);
          if (sym > 0 && sym <= sym_count()) sym_fetch(sym)->pass_word_a = 1;
        } else if (op == op_call || op == op_subroutine_call) {
          called = true;
        } else if (op == op_ref_use && called) {
          const int32_t sym = symref_symbol(e);
          if (sym > 0 && sym <= sym_count()) {
            symbol_record* r = sym_fetch(sym);
            if ((r->flags & sym_attr_call_visible) != 0) r->pass_word_a = 1;
          }
        }
        if (const expression_node* rt = right_of(e)) stack.push_back(rt);
        if (const expression_node* lt = left_of(e)) stack.push_back(lt);
      }
    }
    // The test comes after the work because the last statement belongs to the stretch.
    if (s == end) break;
  }
}

bool is_plus_minus(const iftodo_token& t) {
  return t.kind == token_operator && (t.value == op_add || t.value == op_subtract);
}
bool is_var(const iftodo_token& t, int32_t v) { return t.kind == token_variable && t.value == v; }
// No variable token among tokens from .. to (numbered from 1) is in the set.
bool none_assigned(const iftodo_token_list& l, int32_t from, int32_t to, const std::vector<bit_word>& set) {
  // An empty range, with from greater than to, gives true; iftodo_plausible_step relies on this
  // for i = 1 + i, where it asks for tokens 4 to 3.
  for (int32_t k = from; k <= to; ++k) {
    const iftodo_token& t = l.tokens[static_cast<std::size_t>(k - 1)];
    if (t.kind == token_variable && sym_set_test(set, t.value)) return false;
  }
  return true;
}

// Gives each usable exit the list of steps that fit its test. Needs the candidates already sifted
// by the step pass, as it skips rejected ones.
void pair_exits(found_loop_record* loop) {
  bool any = false;
  for (loop_exit_record* r = loop->exits; r != nullptr; r = r->next) {
    if (r->rejected) continue;
    iftodo_token_list list;
    iftodo_flatten(list, r->statement->stmt_expression, 1, 0);
    if (list.acceptable) {
      for (const step_candidate_record* c = loop->step_candidates; c != nullptr; c = c->next) {
        if (c->rejected || !iftodo_could_be_exit(r, c, list, loop->assigned_in_loop)) continue;
        // The candidate is copied because its next link already chains it in the loop's own list,
        // and one step may fit several exits.
        state.candidates.push_back(std::make_unique<step_candidate_record>(*c));
        step_candidate_record* copy = state.candidates.back().get();
        copy->next = r->matched_steps;
        r->matched_steps = copy;
      }
    }
  }
  for (loop_exit_record* r = loop->exits; r != nullptr; r = r->next) {
    // An exit without a fitting step is of no use for a DO loop. Exits rejected earlier have no
    // matches either, so this assignment keeps them rejected.
    r->rejected = r->matched_steps == nullptr;
    any = any || !r->rejected;
  }
  if (!any) loop->reject();
}

struct step_pass final : walk_pass {
  bool push(found_loop_record* loop) override {
    const int32_t d = ++state.depth;
    if (d > findloops_nest_limit) return false;
    state.stack[d].loop = loop;
    state.stack[d].queue.clear();
    return true;
  }
  void process(int32_t node) override {
    const flow_node_entry& n = findloops_node(node);
    for (statement_record* s = n.first; s != nullptr; s = s->lexical_succ) {
      const expression_node* e = s->stmt_expression;
      if (s->type_of_statement == stmt_kind_assignment && e != nullptr && e->type_of_operation == op_assign &&
          e->shape == expr_shape_scalar && is_integer_type(e->type)) {
        const expression_node* target = left_of(e);
        const int32_t v = target != nullptr && target->type_of_operation == op_ref_def ? symref_symbol(target) : 0;
        if (v > 0 && v <= sym_count() && sym_fetch(v)->symbol_class == sym_class_variable) {
          found_loop_record* top = state.stack[state.depth].loop;
          // Only a variable tested by an exit of the innermost open loop can step that loop. This
          // needs the complete exit_test_variables, hence a second walk after the exit pass.
          if (sym_set_test(top->exit_test_variables, v)) {
            state.candidates.push_back(std::make_unique<step_candidate_record>());
            step_candidate_record* c = state.candidates.back().get();
            c->symbol = v;
            c->statement = s;
            c->next = top->step_candidates;
            top->step_candidates = c;
          }
          // The assignment counts for every open loop, but as an inner assignment for all except
          // the innermost one. iftodo_plausible_step later refuses a step whose variable an inner
          // loop also assigns.
          for (int32_t k = state.depth; k >= 1; --k) sym_set_add(state.stack[k].loop->assigned_in_loop, v);
          for (int32_t k = state.depth - 1; k >= 1; --k) sym_set_add(state.stack[k].loop->assigned_in_inner_loops, v);
        }
      }
      if (s == n.last) break;
    }
  }
  void finish(found_loop_record* loop) override {
    if (loop->rejected()) return;
    std::vector<bit_word> rejected_vars;
    // The marks must be fresh before the candidates are judged, since iftodo_flatten turns down a
    // step whose operands may change in the loop.
    mark_may_change(loop);
    bool any = false;
    for (step_candidate_record* c = loop->step_candidates; c != nullptr; c = c->next) {
      if (!iftodo_plausible_step(loop, c)) {
        sym_set_add(rejected_vars, c->symbol);
        c->rejected = true;
      } else {
        any = true;
      }
    }
    if (!any) {
      loop->reject();
      return;
    }
    any = false;
    // One bad assignment spoils the variable's other candidates as well: with i = i + 1 and i = 0
    // in the same loop, the second is no step, so the first is rejected here too.
    for (step_candidate_record* c = loop->step_candidates; c != nullptr; c = c->next) {
      if (sym_set_test(rejected_vars, c->symbol)) c->rejected = true;
      any = any || !c->rejected;
    }
    if (!any) {
      loop->reject();
      return;
    }
    pair_exits(loop);
  }
};

// --- The conversion pass. ---

expression_node* value_of(const statement_record* s) {
  const expression_node* e = s->stmt_expression;
  return e != nullptr && e->type_of_operation == op_assign ? right_of(e) : nullptr;
}

// Tells whether x is a live step and, if so, stores operator and increment in the loop. Whichever
// of step and exit test is met first chooses the index.
bool is_step(found_loop_record* loop, statement_record* x) {
  for (step_candidate_record* c = loop->step_candidates; c != nullptr; c = c->next) {
    if (c->rejected || c->statement != x) continue;
    int32_t op = 0;
    expression_node* inc = nullptr;
    bool found = false;
    if (loop->index == 0) {
      loop->index = c->symbol;
      if (!iftodo_find_increment(loop->index, value_of(x), op, inc, found, true)) return false;
      loop->step_operator = op;
      expr_dispose(loop->increment);
      loop->increment = inc;
      // No bound yet means that the step comes before the exit test in execution order.
      if (loop->bound == nullptr) loop->flags |= found_loop_step_first;
      return true;
    }
    // With an increment already known, a further live step rejects the loop, since a DO loop has a
    // single increment.
    if (loop->increment != nullptr) {
      loop->reject();
      return false;
    }
    // The index is fixed by now. A step of another variable, such as j = j + 1 with index i, fails
    // here because i does not occur in its value, and is passed over.
    if (!iftodo_find_increment(loop->index, value_of(x), op, inc, found, true)) return false;
    loop->step_operator = op;
    loop->increment = inc;
    return true;
  }
  return false;
}

// Counterpart of is_step for the exit test: stores the bound and the relation under which the loop
// goes on, and chooses the index if no step was met before.
bool is_exit(found_loop_record* loop, statement_record* x) {
  for (loop_exit_record* r = loop->exits; r != nullptr; r = r->next) {
    if (r->rejected || r->statement != x) continue;
    // The two-way IF kinds passed the exit pass but cannot serve as the loop's test. The search
    // goes on because a statement with two leaving edges has two records.
    if (x->type_of_statement != stmt_kind_logical_if && x->type_of_statement != stmt_kind_block_if) {
      r->rejected = true;
      continue;
    }
    if (loop->index == 0) {
      if (r->matched_steps == nullptr) return false;
      loop->index = r->matched_steps->symbol;
      return iftodo_find_bound(loop, loop->index, x, loop->continue_relation, loop->bound);
    }
    // A second usable test would give the loop a second bound, so the loop is rejected.
    if (loop->bound != nullptr) {
      loop->reject();
      return false;
    }
    return iftodo_find_bound(loop, loop->index, x, loop->continue_relation, loop->bound);
  }
  return false;
}

// The states of the walk in execution order: what of the step and the exit test it has met.
enum : int32_t {
  order_none = 0,
  order_step = 1,
  order_exit = 2,
  order_step_exit = 3,
  order_exit_step = 4,
  order_failed = 5,  // one of them twice: the loop is rejected
};

// Carries the order state through the statements of one node and returns the state at its end. A
// step followed by the exit test goes from 0 to 1 to 3; a further step or exit makes it 5 and
// rejects the loop.
int32_t state_machine(found_loop_record* loop, int32_t node, int32_t s) {
  const flow_node_entry& n = findloops_node(node);
  for (statement_record* x = n.first; x != nullptr; x = x->lexical_succ) {
    if (s != order_failed) {
      if (is_step(loop, x)) {
        switch (s) {
          case order_none: s = order_step; x->scratch4 = iftodo_role_step; break;
          case order_exit: s = order_exit_step; x->scratch4 = iftodo_role_step; break;
          default: s = order_failed;
        }
      } else if (is_exit(loop, x)) {
        switch (s) {
          case order_none: s = order_exit; x->scratch4 = iftodo_role_exit; break;
          case order_step: s = order_step_exit; x->scratch4 = iftodo_role_exit; break;
          default: s = order_failed;
        }
      }
    }
    // The state after each statement is kept in scratch3. order_walk compares the value on a
    // node's last statement where paths join.
    x->scratch3 = s;
    if (x == n.last) break;
  }
  if (s == order_failed) loop->reject();
  return s;
}

// Walks the loop body depth first from the header with an explicit stack, and rejects the loop
// unless the paths that meet at a node agree on which of step and exit test they have passed.
void order_walk(found_loop_record* loop) {
  struct frame {
    int32_t node;
    int32_t state;
    int32_t next;
  };
  std::vector<frame> stack;
  state.header_visits = 0;
  auto call = [&](int32_t node, int32_t s) {
    statement_record* f = first_of(node);
    if (f->scratch2 == 0) {
      f->scratch2 = 1;
      if (node == loop->header_node) ++state.header_visits;
      stack.push_back({node, state_machine(loop, node, s), 0});
      return;
    }
    // The first return to the header, its second visit, stores the arriving state; later returns
    // must bring the same one. Otherwise some paths round the loop would step or test and others
    // would not.
    if (node == loop->header_node) {
      if (++state.header_visits == 2)
        f->scratch3 = s;
      else if (f->scratch3 != s)
        loop->reject();
      return;
    }
    // At a join, the state is compared with the end state of each visited predecessor. If one arm
    // of an IF holds the step (1) and the other does not (0), the second arrival finds the
    // difference and rejects the loop.
    for (int32_t q = 0; q < f->flow_pred_count; ++q) {
      const statement_record* p = f->flow_preds[q] != nullptr ? f->flow_preds[q] : current_unit_globals.flow_source;
      const int32_t pn = node_of(p);
      const statement_record* pf = first_of(pn);
      const statement_record* pl = last_of(pn);
      if (pf != nullptr && pf->scratch2 != 0 && pl != nullptr && pl->scratch3 != s) {
        loop->reject();
        return;
      }
    }
  };
  call(loop->header_node, order_none);
  while (!stack.empty()) {
    frame& top = stack.back();
    const statement_record* e = last_of(top.node);
    // After a rejection no frame is continued, so the stack just empties.
    if (loop->rejected() || e == nullptr || top.next >= e->flow_succ_count) {
      stack.pop_back();
      continue;
    }
    const int32_t x = succ_node(e->flow_succs[top.next++]);
    const int32_t s = top.state;
    if (findloops_in_body(loop, x)) call(x, s);
  }
}

bool refers_changing(const expression_node* root) {
  if (root == nullptr) return false;
  std::vector<const expression_node*> stack{root};
  while (!stack.empty()) {
    const expression_node* e = stack.back();
    stack.pop_back();
    const int32_t op = e->type_of_operation;
    // A definition inside the expression counts as a change in itself, whatever the marks say.
    if (op == op_ref_def || op == op_ref_read) return true;
    if (is_symref(e) && may_change(symref_symbol(e))) return true;
    if (const expression_node* rt = right_of(e)) stack.push_back(rt);
    if (const expression_node* lt = left_of(e)) stack.push_back(lt);
  }
  return false;
}

// Tracks the IFs still open (d) and the usable exit IFs still open (g) up to the tail's last
// statement. They must agree at the end: an ordinary IF left open across the tail gives d = 1 and
// g = 0, and the loop is rejected.
void if_nesting_test(found_loop_record* loop) {
  if (loop->header_node > loop->tail_node) return;
  int32_t d = 0;
  int32_t g = 0;
  const statement_record* stop = last_of(loop->tail_node);
  for (statement_record* s = first_of(loop->header_node); s != nullptr && s != stop; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
      ++d;
      for (const loop_exit_record* r = loop->exits; r != nullptr; r = r->next) {
        if (r->statement != s) continue;
        if (!r->rejected) ++g;
        break;
      }
    } else if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if) {
      --d;
      if (g == 1) g = 0;
    }
  }
  if (d != g) {
    loop->reject();
    loop->while_candidate = false;
  }
}

void convert_loop(found_loop_record* loop) {
  if (loop->rejected()) return;
  // All three words are cleared for each loop, because an earlier loop's walk has left its visit
  // marks, order states and step and exit roles in them.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    s->scratch2 = s->scratch3 = s->scratch4 = 0;
  // The may-change marks of this loop (the step pass left those of the last loop it finished).
  mark_may_change(loop);
  order_walk(loop);
  if (!loop->rejected()) {
    const int32_t r = loop->continue_relation;
    // The relation says when the loop goes on, so it must fit the direction of the step. With i =
    // i + 1, going on while i > n would run away from the bound, and the loop is rejected.
    if (loop->step_operator == op_add ? (r == op_gt || r == op_ge) : (r == op_lt || r == 19)) loop->reject();
  }
  if (!loop->rejected()) {
    // A DO loop fixes its iteration count on entry, so bound and increment must keep their values
    // throughout the loop. This relies on the marks made above for this very loop.
    if (loop->bound == nullptr || refers_changing(loop->bound) || refers_changing(loop->increment)) loop->reject();
  }
  if (!loop->rejected()) if_nesting_test(loop);
  if (loop->rejected()) return;
  const statement_record* f = first_of(loop->header_node);
  // This test and the next leave the loop as it is without rejecting it: they concern where
  // conversion is wanted, not whether the loop has the right form.
  if (switch_block.ipa_mode != 0 && (f->stmt_flags & stmt_flag_expanded) != 0) return;
  if (f->block == nullptr || (f->block->feature_flags & block_feature_scalaropt) == 0) return;
  doloop_from_ifloop(loop);
}

// Inner loops first; the chain is at most 201 deep.
void conversion_pass(found_loop_record* first) {
  for (found_loop_record* loop = first; loop != nullptr; loop = loop->next_sibling) {
    if (loop->first_child != nullptr) conversion_pass(loop->first_child);
    convert_loop(loop);
  }
}

}  // namespace

// Lists an expression's tokens in reading order for the pattern tests on steps (mode 0) and exit
// tests (mode 1); only mode 1 admits relations. The list drops the shape of the tree, so
// iftodo_find_increment later works on the tree itself.
void iftodo_flatten(iftodo_token_list& list, const expression_node* root, int32_t mode, int32_t own_variable) {
  if (root == nullptr) return;
  // In order: left operand, node, right operand.
  std::vector<std::pair<const expression_node*, bool>> stack{{root, false}};
  while (!stack.empty() && list.acceptable) {
    auto [e, expanded] = stack.back();
    stack.pop_back();
    // The first time a node comes off the stack, its right operand, itself and its left operand go
    // on in that order, so they come off reversed: i + 1 gives i, +, 1.
    if (!expanded) {
      if (const expression_node* rt = right_of(e)) stack.push_back({rt, false});
      stack.push_back({e, true});
      if (const expression_node* lt = left_of(e)) stack.push_back({lt, false});
      continue;
    }
    const int32_t op = e->type_of_operation;
    if (op == op_unary_plus || op == op_negate || (op >= op_add && op <= op_power)) {
      list.tokens.push_back({token_operator, op});
    } else if (op == op_ref_use) {
      const int32_t sym = symref_symbol(e);
      const symbol_record* r = sym > 0 && sym <= sym_count() ? sym_fetch(sym) : nullptr;
      if (r == nullptr || r->shape != expr_shape_scalar) {
        list.acceptable = false;
      } else if (r->symbol_class == sym_class_named_constant) {
        list.tokens.push_back({token_named_constant, sym});
        list.operand_seen = true;
      } else if (r->symbol_class != sym_class_variable) {
        list.acceptable = false;
      } else {
        list.tokens.push_back({token_variable, sym});
        // In a step, operands other than the stepped variable must not change in the loop. In mode
        // 1 that question is left to iftodo_could_be_exit, which tests against the set of assigned
        // variables.
        if (mode == 0 && sym != own_variable) {
          if (r->pass_word_a != 0)
            list.acceptable = false;
          else
            list.operand_seen = true;
        }
      }
    } else if (op == op_constant) {
      list.tokens.push_back({token_integer, e->left.value()});
      list.operand_seen = true;
    } else if (mode == 1 && is_relation(op)) {
      list.tokens.push_back({token_operator, op});
    } else {
      list.acceptable = false;
    }
  }
}

bool iftodo_plausible_step(found_loop_record* loop, step_candidate_record* c) {
  const int32_t v = c->symbol;
  if (sym_set_test(loop->assigned_in_inner_loops, v)) {
    c->rejected = true;
    return false;
  }
  iftodo_token_list& l = state.tokens;
  l = iftodo_token_list{};
  l.tokens.push_back({token_variable, v});
  l.tokens.push_back({token_operator, op_assign});
  iftodo_flatten(l, value_of(c->statement), 0, v);
  const int32_t n = static_cast<int32_t>(l.tokens.size());
  // The shortest step, i = i + 1, has five tokens. i = i + i has five as well, but no operand
  // besides i, so operand_seen stays false and it is refused.
  if (!l.acceptable || n < 5 || !l.operand_seen) {
    c->rejected = true;
    return false;
  }
  auto t = [&](int32_t k) -> const iftodo_token& { return l.tokens[static_cast<std::size_t>(k - 1)]; };
  // The form v = v + ... or v = v - .... As v itself is in assigned_in_loop, a second v further
  // on, as in i = i + 1 + i, fails the test too.
  if (is_var(t(3), v) && is_plus_minus(t(4))) return none_assigned(l, 4, n, loop->assigned_in_loop);
  // The form v = ... + v. Only a plus may precede the closing v: i = n - i would flip the sign of
  // i on each pass instead of stepping it.
  if (t(n - 1).kind == token_operator && t(n - 1).value == op_add && is_var(t(n), v))
    return none_assigned(l, t(3).kind == token_variable ? 3 : 4, n - 2, loop->assigned_in_loop);
  c->rejected = true;
  return false;
}

// Accepts the variable alone, or at either end of the test next to a plus, minus or relation, with
// nothing else assigned in the loop. This is a coarse sieve: i + 1 < n passes, but
// iftodo_find_bound takes only single operands and gets no bound from it.
bool iftodo_could_be_exit(const loop_exit_record*, const step_candidate_record* c, const iftodo_token_list& l,
                                const std::vector<std::uint32_t>& assigned) {
  const int32_t v = c->symbol;
  const int32_t n = static_cast<int32_t>(l.tokens.size());
  auto t = [&](int32_t k) -> const iftodo_token& { return l.tokens[static_cast<std::size_t>(k - 1)]; };
  auto plus_minus_rel = [](const iftodo_token& x) {
    return x.kind == token_operator && (x.value == op_add || x.value == op_subtract || is_relation(x.value));
  };
  if (n == 1) return is_var(t(1), v);
  if (n < 3) return false;
  if (is_var(t(1), v)) return plus_minus_rel(t(2)) && none_assigned(l, 3, n, assigned);
  return is_var(t(n), v) && plus_minus_rel(t(n - 1)) && none_assigned(l, 1, n - 2, assigned);
}

// Splits the index off a step's value and returns the rest: i + 2 gives add and 2. Fails when the
// index occurs on both sides of an operator or beneath anything but plus and minus; with top_level
// set, also when an operator at the root has no index below it.
bool iftodo_find_increment(int32_t index, expression_node* root, int32_t& step_operator, expression_node*& increment,
                     bool& found, bool top_level) {
  step_operator = 0;
  increment = nullptr;
  found = false;
  if (root == nullptr) return true;
  struct result {
    bool ok = true;
    int32_t op = 0;
    expression_node* inc = nullptr;  // new storage, or the node itself when `own`
    bool own = false;
    bool found = false;
  };
  struct frame {
    expression_node* e;
    int32_t stage;
    result left;
  };
  // Frees new storage only. An increment marked own is still part of the statement's tree, and
  // disposing of it would damage the statement.
  auto release = [](result& r) {
    if (!r.own) expr_dispose(r.inc);
    r.inc = nullptr;
  };
  // Postorder walk without recursion: stage 0 descends to the left, stage 1 keeps that result and
  // descends to the right, stage 2 combines both. f refers into this vector, so each push is
  // followed at once by continue, before f could be used after a move.
  std::vector<frame> stack{{root, 0, {}}};
  result done;
  bool have_done = false;
  while (!stack.empty()) {
    frame& f = stack.back();
    expression_node* e = f.e;
    expression_node* lt = left_of(e);
    expression_node* rt = right_of(e);
    if (f.stage == 0 && lt == nullptr && rt == nullptr) {
      result r;
      if (is_symref(e) && symref_symbol(e) == index)
        r.found = true;
      else {
        r.inc = e;
        r.own = true;
      }
      stack.pop_back();
      done = r;
      have_done = true;
      continue;
    }
    if (f.stage == 0) {
      f.stage = 1;
      // Cleared so that an operator without a left operand gets an empty result in stage 1 and not
      // that of a subtree finished earlier.
      have_done = false;
      if (lt != nullptr) {
        stack.push_back({lt, 0, {}});
        continue;
      }
    }
    if (f.stage == 1) {
      f.left = have_done ? done : result{};
      f.stage = 2;
      have_done = false;
      if (!f.left.ok) {
        result r = f.left;
        stack.pop_back();
        done = r;
        have_done = true;
        continue;
      }
      if (rt != nullptr) {
        stack.push_back({rt, 0, {}});
        continue;
      }
    }
    // Stage 2: both operands done.
    result left = f.left;
    result right = have_done ? done : result{};
    const bool is_top = stack.size() == 1 && top_level;
    stack.pop_back();
    result r;
    const int32_t op = e->type_of_operation;
    if (!right.ok || (left.found && right.found)) {
      r.ok = false;
    } else if (!left.found && !right.found) {
      if (is_top) {
        r.ok = false;
      } else {
        // A subtree without the index is passed up whole as a borrowed node, and copied only if it
        // ends up in the increment.
        r.inc = e;
        r.own = true;
        r.op = op;
      }
    } else if (left.found) {
      if (op != op_add && op != op_subtract) {
        r.ok = false;
      } else if (left.inc == nullptr) {
        r.inc = rt != nullptr ? expr_copy(rt) : nullptr;
        r.op = op;
        r.found = true;
      } else {
        // A borrowed part is copied and a new one moved into the combined node; in the second case
        // left.inc must be cleared below, or release would free a tree in use.
        expression_node* a = left.own ? expr_copy(left.inc) : left.inc;
        expression_node* b = rt != nullptr ? expr_copy(rt) : nullptr;
        expression_node* n = nullptr;
        // Folds the signs so that the rest stays correct: (i - 1) - 3 becomes subtract 1 + 3, (i -
        // 1) + 3 becomes add 3 - 1, and (i + 1) - 3 becomes add 1 - 3.
        if (left.op == op_subtract && op == op_subtract) {
          n = expr_make_op(a, op_add, b);
          r.op = op_subtract;
        } else if (left.op == op_subtract && op == op_add) {
          n = expr_make_op(b, op_subtract, a);
          r.op = op_add;
        } else {
          n = expr_make_op(a, op, b);
          r.op = op_add;
        }
        n->type = e->type;
        n->shape = e->shape;
        r.inc = n;
        r.found = true;
        left.inc = nullptr;
      }
    } else {
      // With the index on the right only a plus will do, as a minus would negate it. 2 + (i - 1)
      // gives add 2 - 1.
      if (op != op_add) {
        r.ok = false;
      } else if (right.inc == nullptr) {
        r.inc = lt != nullptr ? expr_copy(lt) : nullptr;
        r.op = op_add;
        r.found = true;
      } else {
        expression_node* a = lt != nullptr ? expr_copy(lt) : nullptr;
        expression_node* b = right.own ? expr_copy(right.inc) : right.inc;
        expression_node* n = expr_make_op(a, right.op == op_subtract ? op_subtract : op_add, b);
        n->type = e->type;
        n->shape = e->shape;
        r.inc = n;
        r.op = op_add;
        r.found = true;
        right.inc = nullptr;
      }
    }
    release(left);
    release(right);
    if (!r.ok) release(r);
    done = r;
    have_done = true;
  }
  if (!done.ok) return false;
  step_operator = done.op;
  // The caller receives storage of its own in either case and has to dispose of it.
  increment = done.own ? expr_copy(done.inc) : done.inc;
  found = done.found;
  return true;
}

bool iftodo_find_bound(found_loop_record* loop, int32_t index, statement_record* x, int32_t& relation,
                     expression_node*& bound) {
  const statement_record* t = x->flow_succ_count > 0 ? x->flow_succs[0] : nullptr;
  // Successor 0 is taken as the way control goes when the condition holds. If it lies outside the
  // body, the condition says when to leave, not when to go on.
  const bool leaves_on_true = !findloops_in_body(loop, succ_node(t));
  const expression_node* c = x->stmt_expression;
  if (c == nullptr || !is_relation(c->type_of_operation)) return false;
  const expression_node* a = left_of(c);
  const expression_node* b = right_of(c);
  auto leaf = [](const expression_node* e) {
    return e != nullptr && (e->type_of_operation == op_ref_use || e->type_of_operation == op_constant);
  };
  // Only a plain reference or a constant may stand on each side, so the bound needs no
  // rearranging.
  if (!leaf(a) || !leaf(b)) return false;
  int32_t r = c->type_of_operation;
  const expression_node* other = nullptr;
  if (a->type_of_operation == op_ref_use && symref_symbol(a) == index) {
    other = b;
  } else if (b->type_of_operation == op_ref_use && symref_symbol(b) == index) {
    other = a;
    // Puts the index on the left: n > i is read as i < n.
    r = relop_mirror(r);
  } else {
    return false;
  }
  // Turns a condition for leaving into one for going on: an exit on i > n means the loop goes on
  // while i <= n.
  if (leaves_on_true) r = relop_negate(r);
  relation = r;
  // A loop that goes on only while the index equals the bound has no counterpart as a counted
  // loop.
  if (r == op_eq) {
    loop->reject();
    return false;
  }
  expr_dispose(bound);
  // Copied, so that the bound does not depend on the IF statement's own tree.
  bound = expr_copy(other);
  return true;
}

int32_t iftodo_next_queued_node() {
  std::deque<int32_t>& q = state.stack[state.depth].queue;
  while (!q.empty()) {
    const int32_t x = q.front();
    q.pop_front();
    // A node may be queued more than once or reached directly in the meantime, so those already
    // visited are dropped here.
    const statement_record* f = first_of(x);
    if (f != nullptr && f->scratch2 == 0) return x;
  }
  return -1;
}

void iftodo_phase() {
  state.exits.clear();
  state.candidates.clear();
  state.first_top = nullptr;
  state.too_deep = false;
  exit_pass exits;
  // Nesting past the limit gives up the whole unit: nothing is converted and the WHILE step is
  // skipped as well. No increments or bounds exist yet at this point, so there is nothing to free.
  if (!node_walk(exits)) {
    // On the unit's first statement that keeps its messages.
    statement_record* at = current_unit_globals.first_statement;
    while (at != nullptr && msg_is_phantom_statement(at)) at = at->lexical_succ;
    if (at != nullptr) msg_report_stmt_p2(iftodo_msg_too_deep, at, cs("IF-LOOP-TO-DO-LOOP"), msg_no_param());
    return;
  }
  step_pass steps;
  node_walk(steps);
  conversion_pass(state.first_top);
  // Frees the trees of converted and refused loops alike, so the increments and bounds end with
  // the phase, before the WHILE conversion starts.
  for (int32_t h = 1; h <= findloops_last_node(); ++h) {
    if (found_loop_record* loop = findloops_loop_at(h)) {
      expr_dispose(loop->increment);
      expr_dispose(loop->bound);
    }
  }
  if (switch_block.while_switch != 0) iflooptowhile_entry();
}

bool iftodo_stopped_too_deep() { return state.too_deep; }

// Also drops the exit and candidate records, so loop records from an earlier run must not be
// followed afterwards.
void iftodo_module_reset() {
  for (nest_entry& e : state.stack) {
    e.loop = nullptr;
    e.queue.clear();
  }
  state.depth = 0;
  state.first_top = nullptr;
  state.too_deep = false;
  state.exits.clear();
  state.candidates.clear();
  state.tokens = iftodo_token_list{};
}

}  // namespace lor
