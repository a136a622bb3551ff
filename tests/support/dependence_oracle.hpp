// The dependence oracle for tests: runs the current unit with the IR interpreter, records every
// array-element access with its statement and the iterations of the loops around it, and derives
// the dependences the run shows: for each element, each write to the reads that follow it (flow),
// each read to the write that ends it (anti) and each write to the next write (output), each with
// its direction at every loop the two statements share (source iteration against sink iteration:
// "<" earlier, "=" the same, ">" later).
//
// dep_oracle_uncovered then checks the current dependence graph: every observed dependence between
// two statements of the graph's items must be covered by an arc of its kind from the source item
// to the sink item that is not BROKEN and allows the observed direction at every shared level.
// Dependences inside one statement in one iteration (a read before the write of the same
// assignment) are statement-internal and not asked of the graph.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/ir_interpreter.hpp"

namespace lor {
struct block_record;
struct statement_record;
}  // namespace lor

namespace lor::test {

struct observed_dependence {
  const statement_record* source = nullptr;
  const statement_record* sink = nullptr;
  std::uint32_t kind = 0;  // dep_kind_flow, dep_kind_anti or dep_kind_output
  int32_t array = 0;
  std::vector<int64_t> element;
  // Per shared loop, outermost first: the loop block and -1 ("<"), 0 ("=") or 1 (">").
  std::vector<const block_record*> loops;
  std::vector<int32_t> directions;
};

struct oracle_run {
  interp_result result;
  std::vector<observed_dependence> dependences;
};

// Runs the unit on the inputs (at most max_steps statements) and derives its dependences.
oracle_run dep_oracle_observe(const interp_inputs& inputs, int64_t max_steps = 200000);

// The item an observed statement stands for in the current graph: its own, or for a statement
// without one the collapsed IF before it that governs it; 0 when none.
int32_t dep_oracle_item_of(const statement_record* stmt);

// Whether an arc covers the dependence (kinds as above; BROKEN arcs do not count).
bool dep_oracle_covered(const observed_dependence& d);

// "" when every observed dependence between items of the current graph is covered; otherwise a
// description of the first that is not.
std::string dep_oracle_uncovered(const std::vector<observed_dependence>& dependences);

// The text of a dependence: "flow 3->5 a[2, 4] (<,=)".
std::string dep_oracle_text(const observed_dependence& d);

}  // namespace lor::test
