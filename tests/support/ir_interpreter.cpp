// The IR interpreter: a loop over the flow graph with the DO loops' counters on the side.
#include "support/ir_interpreter.hpp"

#include <utility>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/logical_model.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "support/ir_int_evaluator.hpp"

namespace lor::test {
namespace {

bool interp_is_symref(const expression_node* n) {
  return n != nullptr && op_is_reference(n->type_of_operation);
}

// A DO loop being run.
struct interp_loop {
  int32_t index = 0;
  int64_t first = 0;
  int64_t step = 1;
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
  for (std::size_t k = levels.size(); k-- > 0;) {
    const expression_node* s = levels[k]->right.node();
    if (s != nullptr && s->type_of_operation == op_list) {
      for (const expression_node* c = s; c != nullptr && c->type_of_operation == op_list; c = c->right.node())
        out.subscripts.push_back(c->left.node());
    } else {
      out.subscripts.push_back(s);
    }
  }
  for (const expression_node* s : out.subscripts)
    if (s == nullptr) return false;
  return true;
}

struct interpreter {
  const interp_options& options;
  interp_result result;
  std::map<const block_record*, interp_loop> loops;
  int_eval_values values;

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
      if (op_has_right(n->type_of_operation)) walk.push_back({n->right.node(), false});
      if (op_has_left(n->type_of_operation)) walk.push_back({n->left.node(), false});
    }
    std::vector<std::pair<expression_node*, expression_node>> saved;
    bool ok = true;
    for (expression_node* e : elements) {
      int64_t v = 0;
      if (!(ok = read_element(e, v))) break;
      if (v < INT32_MIN || v > INT32_MAX) {
        ok = unusable("an array element leaves 32 bits");
        break;
      }
      saved.push_back({e, *e});
      e->type_of_operation = op_constant;
      e->left.set_value(static_cast<int32_t>(v));
      e->right.clear();
    }
    int_eval_result r;
    if (ok) r = ir_int_evaluate(tree, values);
    for (std::size_t k = saved.size(); k-- > 0;) *saved[k].first = saved[k].second;
    if (!ok) return false;
    if (!r.ok) return unusable("no value: " + r.why);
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
    for (const block_record* b = s->block; b != nullptr; b = b->block_outer)
      if (b->block_first == s) return b;
    return nullptr;
  }
  static bool inside(const statement_record* s, const block_record* loop) {
    if (s == nullptr) return false;
    for (const block_record* b = s->block; b != nullptr; b = b->block_outer)
      if (b == loop) return true;
    return false;
  }

  // A DO header: true with next set to the body or the exit.
  bool run_do(const statement_record* s, const statement_record* from, interp_step& step,
              const statement_record*& next) {
    const block_record* loop = loop_of(s);
    if (loop == nullptr) return unusable("a DO header without its loop block");
    if (s->flow_succ_count < 2) return unusable("a DO header without two successors");
    const bool back_edge = from != nullptr && from != s && inside(from, loop) && loops.count(loop) != 0;
    interp_loop& l = loops[loop];
    if (!back_edge) {
      const expression_node* head = s->stmt_expression;
      if (head == nullptr || head->type_of_operation != op_do_index || !interp_is_symref(head->left.node()))
        return unusable("a DO header without its index");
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
      const int64_t count = (limit - l.first + l.step) / l.step;
      l.trips = count > 0 ? count : 0;
      step.trips = l.trips;
      values.symbols[l.index] = l.first;
    } else {
      ++l.done;
      values.symbols[l.index] = l.first + l.done * l.step;
    }
    values.iterations[loop] = l.done;
    const int64_t index_value = values.symbols[l.index];
    if (l.done >= l.trips) {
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

  void run(const interp_inputs& inputs) {
    values.symbols = inputs.scalars;
    result.arrays = inputs.arrays;
    const statement_record* from = nullptr;
    const statement_record* s = current_unit_globals.flow_source;
    result.end = interp_end::returned;
    while (s != nullptr) {
      if (result.steps >= options.max_steps) {
        result.end = interp_end::step_limit;
        break;
      }
      ++result.steps;
      interp_step step;
      step.stmt = s;
      step.block = s->block;
      step.scalars = &values.symbols;
      step.iterations = &values.iterations;
      step.values = &values;
      const int32_t k = s->type_of_statement;
      const statement_record* next = s->flow_succ_count > 0 ? s->flow_succs[0] : nullptr;
      bool go_on = true;
      bool holds = false;
      // Conditions and DO bounds are read before the step is reported: the step tells its branch
      // and trip count.
      switch (k) {
        case stmt_kind_logical_if:
        case stmt_kind_block_if:
        case stmt_kind_else_if:
          if (s->flow_succ_count < 2) {
            go_on = unusable("an IF without two successors");
            break;
          }
          go_on = condition(s, holds);
          step.branch = holds ? 0 : 1;
          next = s->flow_succs[holds ? 0 : 1];
          break;
      }
      if (!go_on) break;
      int_eval_values before;
      if (k == stmt_kind_do) {
        // The header changes the index: report the values it found.
        before = values;
        step.scalars = &before.symbols;
        step.iterations = &before.iterations;
        step.values = &before;
        if (!run_do(s, from, step, next)) break;
      }
      if (options.on_step) options.on_step(step);
      if (options.keep_trace) result.trace.push_back({s, s->block, *step.scalars, step.trips, step.branch});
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
          break;
        case stmt_kind_assignment:
          go_on = assign(s);
          break;
        case stmt_kind_function_heading:  // the C layer's function entry
          break;
        case stmt_kind_flow_sink:
        case stmt_kind_return:
        case stmt_kind_end:
          next = nullptr;
          break;
        case stmt_kind_stop:
          result.end = interp_end::stopped;
          next = nullptr;
          break;
        default:
          go_on = unusable("statement kind " + std::to_string(k) + " is not run");
      }
      if (!go_on) break;
      if (next == nullptr && k != stmt_kind_flow_sink && k != stmt_kind_return && k != stmt_kind_end &&
          k != stmt_kind_stop) {
        unusable("statement kind " + std::to_string(k) + " has no successor");
        break;
      }
      from = s;
      s = next;
    }
    result.scalars = values.symbols;
  }
};

}  // namespace

interp_result ir_interpret(const interp_inputs& inputs, const interp_options& options) {
  interpreter i{options, {}, {}, {}};
  i.run(inputs);
  return i.result;
}

}  // namespace lor::test
