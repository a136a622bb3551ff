// The IR interpreter: a loop over the flow graph with the DO loops' counters on the side.
#include "support/ir_interpreter.hpp"

#include <set>
#include <utility>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_int_evaluator.hpp"

namespace lor::test {
namespace {

// Executes the current unit over its flow graph and returns how it ended, the final scalars and
// arrays and, if asked, a trace. run starts at the flow source and repeats execute, which reports
// a step, performs the statement and advances s and from; from tells a DO header whether it is
// entered or reached again from its body. Expressions pass through evaluate, which briefly turns
// array elements into constants for ir_int_evaluate. A DOALL runs its iterations as tasks that
// take turns on the shared scalars, each with its own loop counters and private values. Statements
// it cannot model end the run as unusable.
bool interp_is_symref(const expression_node* n) {
  return n != nullptr && op_is_reference(n->type_of_operation);
}

// A DO loop being run.
struct interp_loop {
  int32_t index = 0;
  int64_t first = 0;
  int64_t step = 1;
  // Fixed when the loop is entered; later changes to the bounds or the index variable do not alter
  // it.
  int64_t trips = 0;
  int64_t done = 0;  // iterations begun so far
};

// A subscripted reference taken apart: the array's symbol and the subscripts, first to last.
struct interp_element {
  int32_t array = 0;
  std::vector<const expression_node*> subscripts;
};

// Both encodings of several subscripts: one operator-54 node over a chain of list cells, or a
// chain of operator-54 nodes whose outermost holds the last subscript.
bool interp_take_element(const expression_node* n, interp_element& out) {
  std::vector<const expression_node*> levels;
  const expression_node* at = n;
  while (at != nullptr && at->type_of_operation == op_subscript) {
    levels.push_back(at);
    at = at->left.node();
  }
  if (!interp_is_symref(at)) return false;
  out.array = at->right.value();
  out.subscripts.clear();
  // levels runs from the outermost node inwards, so it is read backwards: for subscript j applied
  // to (A, i) it holds j's node, then i's, and the list becomes i, j.
  for (std::size_t k = levels.size(); k-- > 0;) {
    const expression_node* s = levels[k]->right.node();
    if (s != nullptr && s->type_of_operation == op_list) {
      for (const expression_node* c = s; c != nullptr && c->type_of_operation == op_list; c = c->right.node())
        out.subscripts.push_back(c->left.node());
    } else {
      out.subscripts.push_back(s);
    }
  }
  // An omitted subscript would reach the evaluator as a null tree, so the whole reference is
  // refused.
  for (const expression_node* s : out.subscripts)
    if (s == nullptr) return false;
  return true;
}

// Holds the state of one run. loops and values belong to whatever is executing now, which inside a
// DOALL is the task switched in.
struct interpreter {
  const interp_options& options;
  interp_result result;
  std::map<const block_record*, interp_loop> loops;
  int_eval_values values;

  // Records the reason and returns false, so callers can pass the failure on in one statement. A
  // later call replaces an earlier reason.
  bool unusable(const std::string& why) {
    result.end = interp_end::unusable;
    result.why = why;
    return false;
  }

  // The tree's value. Array elements are evaluated innermost first and stand in the tree as
  // constants while the evaluator runs; the nodes are put back afterwards.
  bool evaluate(const expression_node* tree, int64_t& out) {
    std::vector<expression_node*> elements;
    std::vector<std::pair<expression_node*, bool>> walk{{const_cast<expression_node*>(tree), false}};
    while (!walk.empty()) {
      auto [n, operands_done] = walk.back();
      walk.pop_back();
      if (n == nullptr) continue;
      if (operands_done) {
        // Collected on the second visit, so inner elements come first: in A(B(i)), B(i) is already
        // a constant when A's subscript is evaluated.
        if (n->type_of_operation == op_subscript) elements.push_back(n);
        continue;
      }
      walk.push_back({n, true});
      if (n->type_of_operation == op_subscript) {
        // Only the subscripts are operands of their own; the array reference is not.
        interp_element e;
        if (interp_take_element(n, e))
          for (std::size_t k = e.subscripts.size(); k-- > 0;)
            walk.push_back({const_cast<expression_node*>(e.subscripts[k]), false});
        continue;
      }
      // Operands are pushed for a later visit; null ones are skipped when popped and left for the
      // evaluator to report.
      if (op_has_right(n->type_of_operation)) walk.push_back({n->right.node(), false});
      // A reduction wrapper's left operand names a block.
      const bool wrapper = n->type_of_operation >= op_reduction && n->type_of_operation <= op_a_reduction;
      if (op_has_left(n->type_of_operation) && !wrapper) walk.push_back({n->left.node(), false});
    }
    std::vector<std::pair<expression_node*, expression_node>> saved;
    bool ok = true;
    for (expression_node* e : elements) {
      int64_t v = 0;
      // Leaves the loop but not the function: nodes replaced so far must still be put back below.
      if (!(ok = read_element(e, v))) break;
      // A constant node stores its value in 32 bits, so a wider one would be cut by the cast
      // below.
      if (v < INT32_MIN || v > INT32_MAX) {
        ok = unusable("an array element leaves 32 bits");
        break;
      }
      // The whole node is copied first, because the operator and both operand slots are about to
      // be overwritten.
      saved.push_back({e, *e});
      e->type_of_operation = op_constant;
      e->left.set_value(static_cast<int32_t>(v));
      e->right.clear();
    }
    int_eval_result r;
    if (ok) r = ir_int_evaluate(tree, values);
    // Runs on success and failure alike. The tree belongs to the unit being run, and a constant
    // left in it would freeze the element's value for later iterations.
    for (std::size_t k = saved.size(); k-- > 0;) *saved[k].first = saved[k].second;
    if (!ok) return false;
    if (!r.ok) return unusable("no value: " + r.why);
    // Applies to intermediate values too: 2147483647 + 1 - 1 is refused although its final value
    // fits.
    if (r.left_32_bits) return unusable("a value leaves 32 bits");
    out = r.value;
    return true;
  }

  // Subscripts evaluated; the element's operands are already constants or plain trees here.
  bool subscripts_of(const expression_node* n, interp_element& e, std::vector<int64_t>& at) {
    if (!interp_take_element(n, e)) return unusable("a subscripted reference of an unknown form");
    at.clear();
    for (const expression_node* s : e.subscripts) {
      int64_t v = 0;
      if (!evaluate(s, v)) return false;
      at.push_back(v);
    }
    return true;
  }

  bool read_element(const expression_node* n, int64_t& out) {
    interp_element e;
    std::vector<int64_t> at;
    if (!subscripts_of(n, e, at)) return false;
    // An element that was never stored reads as 0, unlike a scalar without a value, which fails.
    // Looking it up with find keeps a read from adding an entry to the arrays returned.
    out = 0;
    auto a = result.arrays.find(e.array);
    if (a != result.arrays.end()) {
      auto v = a->second.find(at);
      if (v != a->second.end()) out = v->second;
    }
    return true;
  }

  bool assign(const statement_record* s) {
    const expression_node* x = s->stmt_expression;
    if (x == nullptr || x->type_of_operation != op_assign) return unusable("an assignment without operator 184");
    int64_t v = 0;
    // The right side is evaluated before anything is stored, so A(i) = A(i) + 1 reads the old
    // element.
    if (!evaluate(x->right.node(), v)) return false;
    const expression_node* target = x->left.node();
    if (interp_is_symref(target)) {
      values.symbols[target->right.value()] = v;
      return true;
    }
    if (target != nullptr && target->type_of_operation == op_subscript) {
      interp_element e;
      std::vector<int64_t> at;
      if (!subscripts_of(target, e, at)) return false;
      result.arrays[e.array][at] = v;
      return true;
    }
    return unusable("an assignment target of operator " +
                    std::to_string(target != nullptr ? target->type_of_operation : 0));
  }

  bool condition(const statement_record* s, bool& holds) {
    const expression_node* c = s->stmt_expression;
    if (c == nullptr) return unusable("an IF without a condition");
    // A constant condition is judged by its type's own truth rule, which may leave it undecided;
    // other conditions hold when their value is not 0.
    if (c->type_of_operation == op_constant) {
      const int32_t t = logical_truth_of_value(c->left.value(), c->type);
      if (t == truth_undecided) return unusable("a logical constant without a truth value");
      holds = t == truth_true;
      return true;
    }
    int64_t v = 0;
    if (!evaluate(c, v)) return false;
    holds = v != 0;
    return true;
  }

  // The loop block whose DO header is s.
  static const block_record* loop_of(const statement_record* s) {
    // Climbs outwards from the statement's block; the loop's block is recognised by having this
    // header as its first statement.
    for (const block_record* b = s->block; b != nullptr; b = b->block_outer)
      if (b->block_first == s) return b;
    return nullptr;
  }
  // Nested blocks count as inside, because the climb passes through every enclosing block.
  static bool inside(const statement_record* s, const block_record* loop) {
    if (s == nullptr) return false;
    for (const block_record* b = s->block; b != nullptr; b = b->block_outer)
      if (b == loop) return true;
    return false;
  }

  // The first value, limit and step of a DO or DOALL header; true with the loop's trip count.
  bool loop_bounds(const statement_record* s, interp_loop& l) {
    const expression_node* head = s->stmt_expression;
    if (head == nullptr || head->type_of_operation != op_do_index || !interp_is_symref(head->left.node()))
      return unusable("a DO header without its index");
    // Clears what an earlier run of the loop may have left, for example after a jump out of it,
    // and restores step 1 for a header without a step cell.
    l = interp_loop{};
    l.index = head->left.node()->right.value();
    bool have_first = false, have_limit = false;
    int64_t limit = 0;
    for (const expression_node* c = head->right.node(); c != nullptr; c = c->right.node()) {
      const int32_t cell = c->type_of_operation;
      if (cell != op_do_initial && cell != op_do_limit && cell != op_do_step) continue;
      // A bound wrapped in a substitution marker counts by the marker's right operand.
      const expression_node* bound = c->left.node();
      while (bound != nullptr && bound->type_of_operation == op_substituted_pair) bound = bound->right.node();
      int64_t v = 0;
      if (!evaluate(bound, v)) return false;
      if (cell == op_do_initial) {
        l.first = v;
        have_first = true;
      } else if (cell == op_do_limit) {
        limit = v;
        have_limit = true;
      } else {
        l.step = v;
      }
    }
    if (!have_first || !have_limit) return unusable("a DO header without first value or limit");
    if (l.step == 0) return unusable("a DO loop of step 0");
    // The count is truncated and never negative: 1 to 10 by 3 gives (10 - 1 + 3) / 3 = 4 trips, 10
    // to 1 by -4 gives -13 / -4 = 3, and 5 to 1 by 1 gives -3, hence none.
    const int64_t count = (limit - l.first + l.step) / l.step;
    l.trips = count > 0 ? count : 0;
    return true;
  }

  // A DO header: true with next set to the body or the exit.
  bool run_do(const statement_record* s, const statement_record* from, interp_step& step,
              const statement_record*& next) {
    const block_record* loop = loop_of(s);
    if (loop == nullptr) return unusable("a DO header without its loop block");
    if (s->flow_succ_count < 2) return unusable("a DO header without two successors");
    // Coming from another statement inside a loop already under way means the next iteration;
    // anything else enters the loop anew and reads its bounds. This must be tested before
    // loops[loop] below, which creates the entry.
    const bool back_edge = from != nullptr && from != s && inside(from, loop) && loops.count(loop) != 0;
    interp_loop& l = loops[loop];
    if (!back_edge) {
      if (!loop_bounds(s, l)) return false;
      step.trips = l.trips;
      values.symbols[l.index] = l.first;
      // Within a task the index of an inner loop becomes private, so another task running the same
      // loop cannot disturb it.
      if (task != nullptr) task->privates[l.index] = l.first;
    } else {
      ++l.done;
      // Derived from the iteration count and not by adding to the variable, so an assignment to
      // the index in the body does not change the next iteration's value.
      values.symbols[l.index] = l.first + l.done * l.step;
    }
    values.iterations[loop] = l.done;
    // Copied now because l refers into loops and is gone once the exit path erases the entry.
    const int64_t index_value = values.symbols[l.index];
    // A loop without trips leaves on its first visit. The index keeps the value after the last
    // iteration: 1 to 10 by 3 leaves 13.
    if (l.done >= l.trips) {
      // Called before the loop's iteration value is erased, so the callback still finds it, equal
      // to the number of iterations done.
      if (options.on_loop_exit) options.on_loop_exit(loop, values);
      loops.erase(loop);
      values.iterations.erase(loop);
      next = s->flow_succs[1];
    } else {
      next = s->flow_succs[0];
      if (options.on_iteration) options.on_iteration(loop, values);
    }
    if (index_value < INT32_MIN || index_value > INT32_MAX)
      return unusable("a loop index leaves 32 bits");
    return true;
  }

  // --- Concurrent loops. ---

  // One iteration of a concurrent loop: where it stands and its own copies.
  struct task_state {
    const statement_record* s = nullptr;
    const statement_record* from = nullptr;
    // While the task is switched in, its maps are in the interpreter and these members hold the
    // interpreter's, until switch_out swaps them back.
    std::map<const block_record*, interp_loop> loops;
    std::map<const block_record*, int64_t> iterations;
    // The keys decide which scalars are private to the task; all other symbols are shared between
    // the tasks.
    std::map<int32_t, int64_t> privates;
    bool done = false;
  };
  struct running_doall {
    const block_record* loop = nullptr;
    interp_loop bounds;
    // The SENDs made so far, as pairs of variable and iteration value.
    std::set<std::pair<int32_t, int64_t>> sent;
  };
  task_state* task = nullptr;
  // The concurrent loops being run, innermost last. The pointers refer to locals of run_doall,
  // which removes its entry before returning.
  std::vector<running_doall*> doalls;

  void switch_in(task_state& t) {
    std::swap(loops, t.loops);
    std::swap(values.iterations, t.iterations);
    // Private values are copied over the shared table, so the evaluator needs no knowledge of
    // tasks. switch_out must save them before another task writes its own.
    for (const auto& [symbol, value] : t.privates) values.symbols[symbol] = value;
    task = &t;
  }
  void switch_out(task_state& t) {
    for (auto& [symbol, value] : t.privates) value = values.symbols[symbol];
    std::swap(loops, t.loops);
    std::swap(values.iterations, t.iterations);
    task = nullptr;
  }

  // The variable and the iteration value of a SEND or WAIT: the list (variable, iteration).
  bool sync_pair(const statement_record* s, int32_t& variable, int64_t& value) {
    const expression_node* e = s->stmt_expression;
    if (e == nullptr || e->type_of_operation != op_list || !interp_is_symref(e->left.node()) ||
        e->right.node() == nullptr || e->right.node()->type_of_operation != op_list)
      return unusable("a synchronization statement without its variable and iteration");
    variable = e->left.node()->right.value();
    return evaluate(e->right.node()->left.node(), value);
  }

  // Whether the WAIT may go on: its iteration is none of the loop's, or its SEND was made.
  bool wait_satisfied(int32_t variable, int64_t value) const {
    if (doalls.empty()) return true;
    const running_doall& d = *doalls.back();
    // For a loop from 1 by 2 with 4 trips the iterations are 1, 3, 5 and 7. A WAIT for -1 or 4
    // names none of them and passes; one for 3 needs its SEND. Only the innermost concurrent loop
    // is consulted.
    const int64_t offset = value - d.bounds.first;
    const bool iteration = offset % d.bounds.step == 0 && offset / d.bounds.step >= 0 &&
                           offset / d.bounds.step < d.bounds.trips;
    return !iteration || d.sent.count({variable, value}) != 0;
  }

  // Runs a concurrent loop's tasks to their ends; next gets the statement after the loop.
  bool run_doall(const statement_record* s, interp_step& step, const statement_record*& next) {
    const block_record* loop = loop_of(s);
    if (loop == nullptr || s->flow_succ_count < 1) return unusable("a DOALL header without its loop block");
    running_doall d;
    d.loop = loop;
    if (!loop_bounds(s, d.bounds)) return false;
    step.trips = d.bounds.trips;
    // Reported here and not in execute, so the header precedes its tasks' steps in the callbacks
    // and the trace.
    if (options.on_step) options.on_step(step);
    if (options.keep_trace) result.trace.push_back({s, s->block, *step.scalars, step.trips, step.branch});
    // The vector keeps its size from here on, so the task pointer into it stays valid while tasks
    // run.
    std::vector<task_state> tasks(static_cast<std::size_t>(d.bounds.trips));
    for (int64_t k = 0; k < d.bounds.trips; ++k) {
      task_state& t = tasks[static_cast<std::size_t>(k)];
      t.s = s->flow_succs[0];
      t.from = s;
      t.iterations = values.iterations;
      t.iterations[loop] = k;
      t.privates[d.bounds.index] = d.bounds.first + k * d.bounds.step;
      // insert leaves existing keys alone, so this loop's own index, set just above, wins over an
      // entry of the enclosing task.
      if (task != nullptr)
        for (const auto& p : task->privates) t.privates.insert(p);
    }
    std::vector<int64_t> order;
    // The entries index tasks directly, so a supplied order must name each of 0 to trips - 1 once.
    // A list of another length is replaced by ascending order.
    if (options.concurrent_order) order = options.concurrent_order(d.bounds.trips);
    if (static_cast<int64_t>(order.size()) != d.bounds.trips) {
      order.clear();
      for (int64_t k = 0; k < d.bounds.trips; ++k) order.push_back(k);
    }
    task_state* outer = task;
    // Must follow the set-up above, which copies the enclosing loops' iteration values while the
    // outer task still has them switched in.
    if (outer != nullptr) switch_out(*outer);
    doalls.push_back(&d);
    const statement_record* end = loop->block_last;
    int64_t left = d.bounds.trips;
    bool ok = true;
    while (ok && left > 0) {
      bool progress = false;
      // After a task has moved, the scan restarts at the head of the order. With order 2, 1, 0 and
      // each iteration first waiting for the one before, 2 and 1 block, 0 runs to its end, then 2
      // is tried again and 1 proceeds.
      for (int64_t k : order) {
        task_state& t = tasks[static_cast<std::size_t>(k)];
        if (t.done) continue;
        switch_in(t);
        bool moved = false;
        while (ok) {
          // The loop's last statement marks the end of a task and is not executed by it.
          if (t.s == end) {
            t.done = true;
            --left;
            break;
          }
          const outcome o = execute(t.s, t.from);
          // The task still stands at its WAIT and tries it again on its next turn.
          if (o == outcome::blocked) break;
          moved = true;
          if (o != outcome::next) {
            ok = o == outcome::ended ? unusable("a concurrent loop's task left the unit") : false;
            break;
          }
        }
        switch_out(t);
        if (moved || t.done) {
          progress = true;
          break;
        }
      }
      // A full scan in which no task could move means no SEND can come any more.
      if (ok && !progress) ok = unusable("deadlock");
    }
    doalls.pop_back();
    // Done on failure as well, because the enclosing run_doall will switch this task out again.
    if (outer != nullptr) switch_in(*outer);
    if (!ok) return false;
    // Each task changed only its private index, so the value after the loop is set here, by the
    // same rule as for a DO.
    values.symbols[d.bounds.index] = d.bounds.first + d.bounds.trips * d.bounds.step;
    if (task != nullptr) task->privates[d.bounds.index] = values.symbols[d.bounds.index];
    next = end->flow_succ_count > 0 ? end->flow_succs[0] : nullptr;
    return true;
  }

  enum class outcome { next, blocked, ended, failed };

  // Executes the statement s (reached from `from`): next (s and from moved on), blocked (a WAIT
  // that must wait; nothing moved), ended (the unit ends) or failed (not usable).
  outcome execute(const statement_record*& s, const statement_record*& from) {
    // Bounds programs that never end. A blocked WAIT does not count, since it returns before the
    // counter is raised.
    if (result.steps >= options.max_steps) {
      result.end = interp_end::step_limit;
      return outcome::failed;
    }
    interp_step step;
    step.stmt = s;
    step.block = s->block;
    // The step points at the live tables, so a callback that needs the values later must copy
    // them.
    step.scalars = &values.symbols;
    step.iterations = &values.iterations;
    step.values = &values;
    const int32_t k = s->type_of_statement;
    const statement_record* next = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
    bool holds = false;
    int32_t variable = 0;
    int64_t value = 0;
    // Settled before the step is counted or reported, so a WAIT tried several times appears only
    // once, when it passes.
    if (k == stmt_kind_wait_sync || k == stmt_kind_send_sync) {
      if (!sync_pair(s, variable, value)) return outcome::failed;
      if (k == stmt_kind_wait_sync && !wait_satisfied(variable, value)) return outcome::blocked;
    }
    ++result.steps;
    // Conditions and DO bounds are read before the step is reported: the step tells its branch
    // and trip count.
    switch (k) {
      case stmt_kind_logical_if:
      case stmt_kind_block_if:
      case stmt_kind_else_if:
        if (s->flow_succ_count < 2) {
          unusable("an IF without two successors");
          return outcome::failed;
        }
        if (!condition(s, holds)) return outcome::failed;
        // Branch 0 is the first successor, taken when the condition holds; 1 is the second.
        step.branch = holds ? 0 : 1;
        next = s->flow_succs[holds ? 0 : 1];
        break;
    }
    if (k == stmt_kind_doall) {
      if (!run_doall(s, step, next)) return outcome::failed;
      from = s;
      s = next;
      if (s == nullptr) {
        unusable("statement kind 45 has no successor");
        return outcome::failed;
      }
      return outcome::next;
    }
    // Declared outside the DO case because step points into it until the callback and the trace
    // have used it.
    int_eval_values before;
    if (k == stmt_kind_do) {
      // The header changes the index: report the values it found.
      before = values;
      step.scalars = &before.symbols;
      step.iterations = &before.iterations;
      step.values = &before;
      if (!run_do(s, from, step, next)) return outcome::failed;
    }
    // The statement has not taken effect yet: an assignment's callback sees the values from before
    // it.
    if (options.on_step) options.on_step(step);
    if (options.keep_trace) result.trace.push_back({s, s->block, *step.scalars, step.trips, step.branch});
    bool go_on = true;
    switch (k) {
      case stmt_kind_flow_source:
      case stmt_kind_goto:
      case stmt_kind_end_logical_if:
      case stmt_kind_else:
      case stmt_kind_end_if:
      case stmt_kind_enddo:
      case stmt_kind_continue:
      case stmt_kind_null:
      case stmt_kind_target:
      case stmt_kind_logical_if:
      case stmt_kind_block_if:
      case stmt_kind_else_if:
      case stmt_kind_do:
      case stmt_kind_wait_sync:
      case stmt_kind_begin_box:
      case stmt_kind_end_box:
        break;
      case stmt_kind_send_sync:
        // Outside a concurrent loop nobody can wait, so the SEND has no effect.
        if (!doalls.empty()) doalls.back()->sent.insert({variable, value});
        break;
      case stmt_kind_assignment:
        go_on = assign(s);
        break;
      case stmt_kind_function_heading:  // the C layer's function entry
      case stmt_kind_entry_heading:     // unit headings and ENTRY statements pass control on
      case stmt_kind_program_heading:
      case stmt_kind_subroutine_heading:
        break;
      case stmt_kind_flow_sink:
      case stmt_kind_return:
      case stmt_kind_end:
        return outcome::ended;
      case stmt_kind_stop:
        result.end = interp_end::stopped;
        return outcome::ended;
      default:
        go_on = unusable("statement kind " + std::to_string(k) + " is not run");
    }
    if (!go_on) return outcome::failed;
    if (next == nullptr) {
      unusable("statement kind " + std::to_string(k) + " has no successor");
      return outcome::failed;
    }
    from = s;
    s = next;
    return outcome::next;
  }

  void run(const interp_inputs& inputs) {
    values.symbols = inputs.scalars;
    result.arrays = inputs.arrays;
    const statement_record* from = nullptr;
    const statement_record* s = current_unit_globals.flow_source;
    result.end = interp_end::returned;
    while (s != nullptr) {
      const interp_end before = result.end;
      const outcome o = execute(s, from);
      if (o == outcome::next) continue;
      if (o == outcome::blocked) unusable("a WAIT SYNC outside a concurrent loop that waits");
      if (o == outcome::ended && result.end == before) result.end = interp_end::returned;
      break;
    }
    // Copied after every kind of ending, so a failed or cut-off run still shows its scalars; the
    // arrays were updated in the result all along.
    result.scalars = values.symbols;
  }
};

}  // namespace

interp_result ir_interpret(const interp_inputs& inputs, const interp_options& options) {
  // The initialisers follow the order of the data members, including task and doalls, which are
  // declared further down among the methods.
  interpreter i{options, {}, {}, {}, nullptr, {}};
  i.run(inputs);
  return i.result;
}

}  // namespace lor::test
