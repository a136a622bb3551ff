// The IR interpreter for tests: runs the current unit (as the IR builder makes it) on given
// inputs, following the flow links of the statements, and reports every statement it executes
// with the values of the scalars at that moment.
//
// What it runs: assignments to integer scalars and array elements; logical IF (12, 13), block IF
// (17 to 20); DO loops (39, 41) with the trip count max(0, (limit - first + step) / step) fixed
// at entry and the index first + k * step on iteration k (after the loop it keeps the value of
// the last increment, first + trips * step; a bound in a substitution marker counts by the
// marker's right operand); GO TO; RETURN, END and STOP; CONTINUE, null and label statements, the
// unit headings (129, 130, 132; the C layer's function heading among them) and ENTRY statements. Expressions go to ir_int_evaluate, array elements are read from the inputs (an
// element not given reads as 0). Anything else (calls, other statement kinds, other targets, a
// zero step, a value outside 32 bits) ends the run as not usable, with the reason.
//
// A DO header reached from a statement inside its loop is the back edge: the index steps and the
// loop goes on or leaves; reached from outside it starts the loop afresh.
//
// Concurrent loops (DOALL, 45 and 46) run their iterations as separate tasks, each with its own
// copy of the loop's index and of the indices of the loops it runs inside; every other scalar and
// every array is shared. The tasks run one at a time in the order the options give (by default
// the iterations' own), each until it ends or waits: a WAIT SYNC (73) on (variable, iteration)
// waits until a SEND SYNC (72) of the loop sent that pair, unless the iteration is none of the
// loop's; the next task that can go on then runs. Tasks that all wait end the run as not usable
// ("deadlock"). After the loop the index holds first + trips * step, as after a DO loop.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/ir_int_evaluator.hpp"

namespace lor {
struct block_record;
struct statement_record;
}  // namespace lor

namespace lor::test {

struct interp_inputs {
  std::map<int32_t, int64_t> scalars;  // symbol -> value; a scalar read without one is not usable
  std::map<int32_t, std::map<std::vector<int64_t>, int64_t>> arrays;  // symbol -> subscripts -> value
};

// One executed statement, reported before it takes effect.
struct interp_step {
  const statement_record* stmt = nullptr;
  const block_record* block = nullptr;  // the statement's innermost block
  const std::map<int32_t, int64_t>* scalars = nullptr;  // the values before the statement
  const std::map<const block_record*, int64_t>* iterations = nullptr;  // running loops: iterations
                                                                       // begun before this one (0 first)
  const int_eval_values* values = nullptr;  // both of the above, as ir_int_evaluate takes them
  int64_t trips = -1;      // a DO header entered from outside: its trip count; else -1
  int32_t branch = -1;     // an IF: 0 when its condition held (first successor), 1 when not
};

// A step as the trace keeps it, with copies of the values.
struct interp_traced_step {
  const statement_record* stmt = nullptr;
  const block_record* block = nullptr;
  std::map<int32_t, int64_t> scalars;
  int64_t trips = -1;
  int32_t branch = -1;
};

enum class interp_end {
  returned,    // RETURN or the end of the unit
  stopped,     // STOP
  step_limit,  // the step bound was reached first
  unusable,    // the run cannot go on (see why)
};

struct interp_result {
  interp_end end = interp_end::unusable;
  std::string why;  // for unusable: what could not be run or had no value
  int64_t steps = 0;
  std::map<int32_t, int64_t> scalars;  // the final values
  std::map<int32_t, std::map<std::vector<int64_t>, int64_t>> arrays;
  std::vector<interp_traced_step> trace;  // filled when keep_trace is set
};

struct interp_options {
  int64_t max_steps = 100000;  // statements executed before the run stops with step_limit
  bool keep_trace = false;     // record each step in the result
  std::function<void(const interp_step&)> on_step;  // called for each step when set
  // The order in which the tasks of a concurrent loop of `trips` iterations start: a permutation
  // of 0 .. trips - 1 (nil: 0, 1, 2 ...).
  std::function<std::vector<int64_t>(int64_t trips)> concurrent_order;
  // Called when a DO loop begins an iteration (after its index took the iteration's value), with
  // the loop and the values, which it may change: a test can overwrite a variable at the top of
  // each iteration.
  std::function<void(const block_record* loop, int_eval_values& values)> on_iteration;
  // Called when a DO loop is left through its header (after its last iteration, or at once when it
  // runs none), likewise.
  std::function<void(const block_record* loop, int_eval_values& values)> on_loop_exit;
};

// Runs the current unit from its flow source.
interp_result ir_interpret(const interp_inputs& inputs, const interp_options& options = {});

}  // namespace lor::test
