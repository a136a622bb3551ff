// The access-trace checker (see the header).
#include "support/access_trace.hpp"

#include <algorithm>
#include <map>
#include <sstream>

#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"

namespace lor::test {
namespace {

// Turns the statements an interpreter executes into a list of array-element reads and writes, and
// checks whether two such lists keep each element's order of accesses. The recorder walks an
// expression and appends to the caller's trace; its two methods call each other, since a subscript
// may itself contain element references. For the comparison a trace is grouped by element, each
// group is cut into segments, and the segments are compared pairwise. The recorder only holds
// references, so values, trace and origin must outlive it.
struct recorder {
  const int_eval_values& values;
  access_trace& out;
  const std::string& origin;
  bool ok = true;

  // One element reference: its subscripts read first, then the element itself.
  void element(const expression_node* e, bool write) {
    std::vector<const expression_node*> subscripts;  // innermost last
    const expression_node* base = e;
    while (base != nullptr && base->type_of_operation == op_subscript) {
      const expression_node* list = base->right_node();
      std::vector<const expression_node*> here;
      if (list != nullptr && list->type_of_operation == op_list) {
        for (const expression_node* c = list; c != nullptr && c->type_of_operation == op_list; c = c->right_node())
          here.push_back(c->left_node());
      } else {
        here.push_back(list);
      }
      // The walk goes from the outer subscript node towards the base, so each deeper node's list
      // goes in front: (x(1))(2) gives 1, 2.
      subscripts.insert(subscripts.begin(), here.begin(), here.end());
      base = base->left_node();
    }
    traced_access a;
    a.write = write;
    a.origin = origin;
    // A base that is no plain reference is recorded as array 0, so all such accesses share that
    // number.
    a.array = base != nullptr && op_is_reference(base->type_of_operation) ? base->right_value() : 0;
    for (const expression_node* s : subscripts) {
      // Nested reads come first: x(k(3)) records the read of k(3), then x. They stay in the trace
      // even if the evaluation below fails.
      reads(s);
      const int_eval_result r = ir_int_evaluate(s, values);
      if (!r.ok) {
        ok = false;
        return;
      }
      a.subscripts.push_back(r.value);
    }
    out.push_back(a);
  }

  void reads(const expression_node* e) {
    if (e == nullptr || !ok) return;
    const int32_t op = e->type_of_operation;
    if (op == op_subscript) {
      element(e, false);
      return;
    }
    // A bare reference outside a subscript's base, such as a scalar, leaves no access.
    if (op_is_reference(op)) return;
    if (op_has_left(op)) reads(e->left_node());
    if (op_has_right(op)) reads(e->right_node());
  }
};

std::string element_name(const traced_access& a) {
  std::ostringstream s;
  s << "array " << a.array << " (";
  for (size_t k = 0; k < a.subscripts.size(); ++k) s << (k != 0 ? ", " : "") << a.subscripts[k];
  s << ")";
  return s.str();
}

// One element's accesses as segments: each write alone, the reads between two writes together.
struct segment {
  bool write = false;
  std::vector<std::string> origins;  // sorted for reads
};

std::vector<segment> segments(const std::vector<const traced_access*>& accesses) {
  std::vector<segment> out;
  for (const traced_access* a : accesses) {
    // A read joins the last segment only if that holds reads. The sequence R R W W R gives four
    // segments of sizes 2, 1, 1, 1.
    if (a->write || out.empty() || out.back().write) out.push_back({a->write, {}});
    out.back().origins.push_back(a->origin);
  }
  // Sorting frees the order among reads but keeps repeats, so reading twice still differs from
  // reading once.
  for (segment& s : out)
    if (!s.write) std::sort(s.origins.begin(), s.origins.end());
  return out;
}

using element_key = std::pair<int32_t, std::vector<int64_t>>;

std::map<element_key, std::vector<const traced_access*>> by_element(const access_trace& t) {
  std::map<element_key, std::vector<const traced_access*>> m;
  // The map points into the trace, which must stay alive and unchanged while it is used; each list
  // keeps the trace's order.
  for (const traced_access& a : t) m[{a.array, a.subscripts}].push_back(&a);
  return m;
}

std::string describe(const std::vector<segment>& s) {
  std::ostringstream o;
  for (const segment& x : s) {
    o << (x.write ? " W" : " R") << x.origins.size();
    // Sorted reads put empty origins first, so one read without an origin hides the whole bracket.
    if (!x.origins.empty() && !x.origins.front().empty()) {
      o << "[";
      for (size_t k = 0; k < x.origins.size(); ++k) o << (k != 0 ? "," : "") << x.origins[k];
      o << "]";
    }
  }
  return o.str();
}

}  // namespace

bool access_trace_of_step(const interp_step& step, access_trace& out, const std::string& origin) {
  const statement_record* s = step.stmt;
  // A step with nothing to evaluate counts as success.
  if (s == nullptr || s->stmt_expression == nullptr || step.values == nullptr) return true;
  recorder r{*step.values, out, origin};
  const expression_node* e = s->stmt_expression;
  // The value's reads precede the target's, matching execution; a scalar target records no write.
  if (s->type_of_statement == stmt_kind_assignment && e->type_of_operation == op_assign) {
    r.reads(e->right_node());
    const expression_node* target = e->left_node();
    if (target != nullptr && target->type_of_operation == op_subscript)
      r.element(target, true);
  } else if (do_clause_rank(e->type_of_operation) == 0) {
    r.reads(e);
  }
  return r.ok;
}

access_trace access_trace_run(const interp_inputs& inputs, interp_result& result, int64_t max_steps) {
  access_trace trace;
  interp_options options;
  options.max_steps = max_steps;
  // No origin is passed, so traces made here compare by the pattern and number of accesses alone.
  options.on_step = [&trace](const interp_step& step) { access_trace_of_step(step, trace); };
  result = ir_interpret(inputs, options);
  return trace;
}

std::string access_trace_compare(const access_trace& original, const access_trace& transformed) {
  const auto a = by_element(original);
  const auto b = by_element(transformed);
  for (const auto& [key, accesses] : a) {
    const auto it = b.find(key);
    const std::vector<segment> sa = segments(accesses);
    // An element the transformed run never touches gets no segments and so differs.
    const std::vector<segment> sb = it != b.end() ? segments(it->second) : std::vector<segment>{};
    bool same = sa.size() == sb.size();
    for (size_t k = 0; same && k < sa.size(); ++k)
      same = sa[k].write == sb[k].write && sa[k].origins == sb[k].origins;
    if (!same)
      return element_name(*accesses.front()) + ": original" + describe(sa) + ", transformed" + describe(sb);
  }
  // The first pass sees only the original's elements; this one finds those only the transformed
  // run touches. Both go by array number, then subscripts, so the difference reported is first in
  // that order, not in time.
  for (const auto& [key, accesses] : b)
    if (a.find(key) == a.end())
      return element_name(*accesses.front()) + ": not touched by the original, transformed" +
             describe(segments(accesses));
  return "";
}

}  // namespace lor::test
