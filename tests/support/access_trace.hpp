// The access-trace checker for tests: whether a transformed loop touches every array element in an
// order its original allows. A trace is the list of array-element accesses of one run, in the
// order they happen; two runs agree when, element by element, the writes come in the same order
// and between two writes the same reads happen (in any order). So a pair of accesses to one
// element of which one is a write keeps its order, while reads may move among themselves.
//
// Use: record a trace per run (from the IR interpreter's steps with access_trace_of_step, or
// build one by hand from any other run), then access_trace_compare(original, transformed) is ""
// when the order is kept, else a description of the first element whose order differs.
// An access's origin names the source access it stands for (for example the original
// statement and the iteration); when both traces give origins they are compared too, so a write
// that another write of the same element overtook is caught even if the two write alike.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/ir_interpreter.hpp"

namespace lor::test {

struct traced_access {
  int32_t array = 0;                 // the array's symbol number
  std::vector<int64_t> subscripts;   // the element, one value per dimension
  bool write = false;
  std::string origin;                // optional: what source access this is; "" when not told
};

using access_trace = std::vector<traced_access>;

// The accesses of one executed statement, appended in evaluation order: the reads of the value,
// then the reads in the target's subscripts, then the write of an element target. Subscripts
// are evaluated with the step's values; a subscript without a value ends with false (the
// accesses found so far are kept).
bool access_trace_of_step(const interp_step& step, access_trace& out, const std::string& origin = "");

// Runs the current unit with the interpreter and records its trace; the run's result in result.
access_trace access_trace_run(const interp_inputs& inputs, interp_result& result, int64_t max_steps = 100000);

// "" when the transformed trace keeps the original's order of every pair of accesses to one
// element where one is a write; otherwise what differs first.
std::string access_trace_compare(const access_trace& original, const access_trace& transformed);

}  // namespace lor::test
