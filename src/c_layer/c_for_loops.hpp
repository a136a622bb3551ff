// C for loops: C for statements into DO loops.
//
// A for loop with one integer induction variable, a lower bound, an upper bound read from its test
// and a step becomes a DO statement (kind 39) over a DO clause chain (cells 165 index, 166 lower,
// 167 upper, 168 step unless it is the constant 1) and an END DO (kind 41); the loop's block
// becomes a DO-loop block with the ascending flag when it counts upward. Every other for loop is
// built by the while-loop builder of c_loop_actions, with message 90453 on its head.
//
// Two refusals guard against wrong bounds: the lower bound is the init value's copy only when no
// later init statement assigns what the copy reads (otherwise the index itself); a strict test
// compared in an unsigned type whose bound is not a single operand stays a WHILE loop (X - 1 or
// X + 1 could wrap where the test does not).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_fragment;

// The parser's entry for every for statement, after its body: fills result with the statements
// that replace the loop. The current loop context is the one the for pushed. `loop_lead`, when
// given, holds directives that must stand right in front of the loop (the host compiler's loop
// pragmas): a WHILE loop made of the for takes them after the statements of its first clause and
// empties the fragment; otherwise the caller puts them in front of the result.
void c_for_loops_to_do_loop(bool pfor, statement_fragment& result, expression_node* init,
                        expression_node* init_side_effects, expression_node* test,
                        expression_node* test_side_effects, expression_node* increment,
                        expression_node* increment_side_effects, const statement_fragment& body,
                        int32_t body_line, statement_fragment* loop_lead = nullptr);

// The relation that prints a DO loop's continuation test: 19 (<=) for an ascending block, 23 (>=)
// otherwise.
int32_t c_for_loops_continuation_relation(const block_record* block);

// The message queued on a for loop that stays a WHILE loop.
constexpr int32_t c_for_loops_message_not_do = 90453;

}  // namespace lor
