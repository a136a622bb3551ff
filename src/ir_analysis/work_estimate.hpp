// Work estimate (module Workestimate): a weighted count of the operations of a loop body, a
// statement range or one expression, and the number of calls met.
//
// Eight categories are counted and multiplied by the weights of the switch block
// (switch_block.work_weight_*): IF statements, arithmetic, assignments, intrinsic calls,
// subscripts, calls, array references and scalar references. A node of a complex type (20, 21,
// 22) counts 2 in every category but calls and IF statements. References to the estimated loop's
// own index cost nothing. The counters are 32-bit unsigned; the weighted sum is taken in 64 bits
// and given back clamped to the int32_t range, so that a huge body reads as much work and never
// as a negative amount.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The eight counters of one estimate, in the order the work sums them.
struct work_estimate_counts {
  std::uint32_t if_statements = 0;
  std::uint32_t arithmetic = 0;
  std::uint32_t assignments = 0;
  std::uint32_t intrinsic_calls = 0;
  std::uint32_t subscripts = 0;
  std::uint32_t calls = 0;
  std::uint32_t array_references = 0;
  std::uint32_t scalar_references = 0;
};

// With an expression, the work of that expression alone; otherwise of the statements first..last
// (inclusive, lexical order). The first statement defaults to the one after the loop's DO
// statement, the last to the loop's last statement; without a loop and without statements
// nothing is counted. The loop (or nil) names the index whose references are free.
void par_estimate_work(block_record* loop, int32_t& work, int32_t& calls, statement_record* first,
                       statement_record* last, const expression_node* expression);
// The symbol of the first index cell (165) of a DO-loop block's DO statement (kinds 1, 3 to 7);
// 0 for any other block.
int32_t par_loop_index_symbol(const block_record* block);
// Adds the expression's operations to the counters of the estimate under way.
void par_count_expression_ops(const expression_node* expression);
// The counters of the last estimate (tests read the categories).
const work_estimate_counts& par_last_work_counts();
// Back to the start values (tests start each case clean).
void work_estimate_reset();

}  // namespace lor
