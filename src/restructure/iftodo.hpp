// Iftodo: the IF-LOOP-TO-DO-LOOP conversion. Decides which loops found by loop finding are counted
// loops built from an IF test and a GO TO back to the top, settles their index, step, increment,
// bound and continue relation, and hands them to the DO-loop builder (converttodoloop.hpp); the
// WHILE pass (iflooptowhile.hpp) then takes what is left.
//
// Statement scratch words while it runs: node number (first), visited mark (second), order state
// (third), role (fourth: 1 step, 2 exit test, 4 the back GO TO of a bottom-tested loop).
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct expression_node;
struct found_loop_record;
struct statement_record;

struct step_candidate_record {
  step_candidate_record* next = nullptr;
  bool rejected = false;
  int32_t symbol = 0;
  statement_record* statement = nullptr;  // the assignment
};

struct loop_exit_record {
  loop_exit_record* next = nullptr;
  bool rejected = false;
  statement_record* statement = nullptr;  // the statement that leaves the loop
  step_candidate_record* matched_steps = nullptr;  // copies of the paired candidates
};

// Roles in the fourth scratch word.
constexpr std::intptr_t iftodo_role_step = 1;
constexpr std::intptr_t iftodo_role_exit = 2;
constexpr std::intptr_t iftodo_role_back_goto = 4;

// Message 230402 with the parameter "IF-LOOP-TO-DO-LOOP": a loop nest deeper than 201.
constexpr int32_t iftodo_msg_too_deep = 230402;

// Tokens of a flattened expression.
enum : int32_t { token_named_constant = 0, token_variable = 1, token_operator = 2, token_integer = 3 };
struct iftodo_token {
  int32_t kind = 0;
  int32_t value = 0;
};
struct iftodo_token_list {
  std::vector<iftodo_token> tokens;  // numbered from 1 in the text: tokens[0] is token 1
  bool acceptable = true;
  bool operand_seen = false;
};

// The conversion; called by loop finding.
void iftodo_phase();
// Whether the stop on a too-deep nest happened in the last run.
bool iftodo_stopped_too_deep();

// Flattens the expression in order (left, node, right) onto the list: mode 0 for step values
// (own_variable counts as no operand, others with the may-change mark spoil it), 1 for exit tests.
void iftodo_flatten(iftodo_token_list& list, const expression_node* e, int32_t mode, int32_t own_variable);

bool iftodo_plausible_step(found_loop_record* loop, step_candidate_record* candidate);
bool iftodo_could_be_exit(const loop_exit_record* exit, const step_candidate_record* candidate,
                                const iftodo_token_list& tokens, const std::vector<std::uint32_t>& assigned);
// The increment of index in e: operator (0, 11, 12), a new increment expression (nil: none) and
// whether the index was found.
bool iftodo_find_increment(int32_t index, expression_node* e, int32_t& step_operator, expression_node*& increment,
                     bool& found, bool top_level);
// The relation under which the loop goes on and a copy of the bound, from the exit test x.
bool iftodo_find_bound(found_loop_record* loop, int32_t index, statement_record* x, int32_t& relation,
                     expression_node*& bound);
// The next pending node of the current nesting depth, or -1.
int32_t iftodo_next_queued_node();

void iftodo_module_reset();

}  // namespace lor
