/*
 * Derives the dependences that an interpreted run shows and compares them with the current
 * dependence graph. dep_oracle_observe hooks the interpreter's step callback and keeps, for an
 * array element, its last write and the reads since; a new access is paired with those, and the
 * pair becomes a dependence with a direction per shared loop. dep_oracle_uncovered maps the two
 * statements to graph items and looks for an arc that admits the dependence. The graph is read
 * from global state, so it must be the one built over the observed statements.
 */
#include "support/dependence_oracle.hpp"

#include <algorithm>
#include <map>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "ir/blocks.hpp"
#include "ir/stmtutil.hpp"
#include "support/access_trace.hpp"

namespace lor::test {
namespace {

struct access_point {
  const statement_record* stmt = nullptr;
  std::map<const block_record*, int64_t> iterations;
};

struct element_state {
  bool written = false;
  access_point last_write;
  std::vector<access_point> reads;  // since the last write
};

bool encloses(const block_record* loop, const statement_record* s) {
  for (const block_record* b = s->block; b != nullptr; b = b->block_outer)
    if (b == loop) return !(b->block_first == s);  // a loop's own header runs outside it
  return false;
}

observed_dependence make(const access_point& from, const access_point& to, std::uint32_t kind, int32_t array,
                         const std::vector<int64_t>& element) {
  observed_dependence d;
  d.source = from.stmt;
  d.sink = to.stmt;
  d.kind = kind;
  d.array = array;
  d.element = element;
  std::vector<const block_record*> loops;
  for (const auto& [loop, it] : from.iterations)
    if (to.iterations.count(loop) != 0 && encloses(loop, from.stmt) && encloses(loop, to.stmt)) loops.push_back(loop);
  // The iterations map is ordered by block pointer, so the shared loops are sorted by depth to put
  // the outermost first.
  std::sort(loops.begin(), loops.end(),
            [](const block_record* a, const block_record* b) { return a->block_depth < b->block_depth; });
  for (const block_record* l : loops) {
    const int64_t a = from.iterations.at(l);
    const int64_t b = to.iterations.at(l);
    d.loops.push_back(l);
    d.directions.push_back(a < b ? -1 : a == b ? 0 : 1);
  }
  return d;
}

}  // namespace

oracle_run dep_oracle_observe(const interp_inputs& inputs, int64_t max_steps) {
  oracle_run run;
  std::map<std::pair<int32_t, std::vector<int64_t>>, element_state> elements;
  interp_options options;
  options.max_steps = max_steps;
  options.on_step = [&](const interp_step& step) {
    access_trace accesses;
    access_trace_of_step(step, accesses);
    access_point here;
    here.stmt = step.stmt;
    if (step.iterations != nullptr) here.iterations = *step.iterations;
    for (const traced_access& a : accesses) {
      // Accesses are taken in the trace's order. In a step that reads an element and then writes
      // it, the read is already recorded when the write comes, which gives an anti dependence of
      // the statement on itself.
      element_state& e = elements[{a.array, a.subscripts}];
      if (!a.write) {
        if (e.written) run.dependences.push_back(make(e.last_write, here, dep_kind_flow, a.array, a.subscripts));
        e.reads.push_back(here);
        continue;
      }
      for (const access_point& r : e.reads) run.dependences.push_back(make(r, here, dep_kind_anti, a.array, a.subscripts));
      if (e.written) run.dependences.push_back(make(e.last_write, here, dep_kind_output, a.array, a.subscripts));
      // The write ends these reads, so a later write is not paired with them. The sequence write,
      // read, read, write gives two flow, two anti and one output dependence.
      e.reads.clear();
      e.written = true;
      e.last_write = here;
    }
  };
  run.result = ir_interpret(inputs, options);
  return run;
}

int32_t dep_oracle_item_of(const statement_record* stmt) {
  const int32_t own = dep_item_of_statement(stmt);
  if (own > 0) return own;
  for (const statement_record* s = stmt != nullptr ? stmt->lexical_pred : nullptr; s != nullptr; s = s->lexical_pred) {
    const int32_t k = s->type_of_statement;
    if ((k == stmt_kind_logical_if || k == stmt_kind_block_if) && (s->stmt_flags & stmt_flag_conditional_assignment) != 0)
      return dep_item_of_statement(s);
    if (k != stmt_kind_null && k < 135) return 0;
  }
  return 0;
}

// A single arc has to allow the whole direction vector; arcs that allow parts of it do not add up.
// For (<,=) an arc that allows "<" at both levels is passed over, since the inner level lacks "=".
// Without shared loops, kind and sink decide.
bool dep_oracle_covered(const observed_dependence& d) {
  const int32_t a = dep_oracle_item_of(d.source);
  const int32_t b = dep_oracle_item_of(d.sink);
  for (const dependence_arc* arc = dep_item(a) != nullptr ? dep_item(a)->dependences_from : nullptr; arc != nullptr;
       arc = arc->next_out) {
    if (arc->sink_item != b || (arc->kind_state & dep_state_broken) != 0) continue;
    if ((arc->kind_state & d.kind) == 0) continue;
    bool all = true;
    for (std::size_t k = 0; k < d.loops.size() && all; ++k) {
      const int32_t level = d.loops[k]->block_depth;
      const std::uint32_t bit = d.directions[k] < 0 ? dep_dir_less : d.directions[k] == 0 ? dep_dir_equal : dep_dir_greater;
      all = (dep_level_dirs(arc->directions, level) & bit) != 0;
    }
    if (all) return true;
  }
  return false;
}

std::string dep_oracle_text(const observed_dependence& d) {
  std::string s = d.kind == dep_kind_flow ? "flow " : d.kind == dep_kind_anti ? "anti " : "output ";
  s += std::to_string(d.source->line) + "->" + std::to_string(d.sink->line) + " array " + std::to_string(d.array) + "[";
  for (std::size_t k = 0; k < d.element.size(); ++k) s += (k != 0 ? ", " : "") + std::to_string(d.element[k]);
  s += "] (";
  for (std::size_t k = 0; k < d.directions.size(); ++k)
    s += std::string(k != 0 ? "," : "") + (d.directions[k] < 0 ? "<" : d.directions[k] == 0 ? "=" : ">");
  return s + ")";
}

std::string dep_oracle_uncovered(const std::vector<observed_dependence>& dependences) {
  for (const observed_dependence& d : dependences) {
    const int32_t a = dep_oracle_item_of(d.source);
    const int32_t b = dep_oracle_item_of(d.sink);
    if (a <= 0 || b <= 0) continue;
    // all_of is true for an empty list, so a dependence within one item and without shared loops
    // counts as internal too.
    const bool internal = a == b && std::all_of(d.directions.begin(), d.directions.end(), [](int32_t x) { return x == 0; });
    if (internal) continue;
    if (!dep_oracle_covered(d)) return dep_oracle_text(d);
  }
  return "";
}

}  // namespace lor::test
