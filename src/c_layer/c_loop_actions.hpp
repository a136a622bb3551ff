// C loop actions: the C statements that break or continue can leave (while, do ... while, switch
// with its case and default labels, for through c_for_loops), and break and continue themselves.
//
// While the parser is inside the body of such a construct, a loop_switch_context stands for it on
// a stack. Each construct is lowered into IR statements joined by flow links:
//   - while: a WHILE head (kind 60) and an END WHILE (kind 61); the condition's side-effect
//     statements run before the head and, as a copy, at the end of the body;
//   - do ... while: a jump target (kind 80) at the top, the body, then IF (c) GOTO top END IF;
//   - switch: a SWITCH (kind 108) whose successors are its case targets in source order and then
//     its end statement (kind 108 without expression).
// Every break and continue is a GOTO (kind 8) chained on its context through scratch2 and joined
// to a common jump target when the construct is finished.
//
// Jump targets use scratch3 for a fall-through predecessor recorded before their predecessor
// array exists, and case targets scratch4 for the case value (case_value_unknown when the case
// expression is not a known constant, 0 for default). Whether a value is known is kept apart
// from the value itself (case_value_known in aux_word1), so a real case -5678 is known.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct original_loop_record;
struct statement_fragment;
struct statement_record;

// Context kinds.
enum : std::uint32_t {
  loop_context_switch = 0,
  loop_context_while = 1,
  loop_context_do = 2,
  loop_context_for = 3,
};

// The case value of a target whose case expression is not a known constant.
constexpr int32_t case_value_unknown = -5678;

// One open construct.
struct loop_switch_context {
  std::uint32_t kind = 0;                     // loop_context_*
  statement_record* head = nullptr;           // WHILE head (kinds while and for only)
  int32_t line = 0;                           // line given at the push
  statement_record* continue_chain = nullptr;  // last continue GOTO (chained through scratch2)
  statement_record* break_chain = nullptr;     // last break GOTO
  statement_record* case_chain = nullptr;      // last case or default target
  int32_t continue_count = 0;
  int32_t break_count = 0;
  int32_t case_count = 0;
  loop_switch_context* enclosing = nullptr;
  std::uint8_t pragma_seen = 0;  // a concurrentization directive occurred inside
};

// Pushes a new context of the kind; for while and for also makes the loop head (loop_head_create).
void loop_switch_push(int32_t kind, int32_t line);
// Makes the WHILE head of the current context with its loop block and original loop, both made
// current.
void loop_head_create();
// Pops the current context; a pragma_seen passes on to the enclosing context.
void loop_switch_pop();
// The innermost open context, or nullptr.
loop_switch_context* loop_switch_current();

// While loop of the current context. increment may be nullptr (a while statement); it runs after
// the body and the continue target. line, when at least 1, is the END WHILE's.
void while_build(statement_fragment& result, expression_node* condition, expression_node* side_effects,
                 const statement_fragment& body, const statement_fragment* increment, int32_t line);
void do_while_build(statement_fragment& result, expression_node* condition, expression_node* side_effects,
                    const statement_fragment& body);
void switch_build(statement_fragment& result, expression_node* expression, expression_node* side_effects,
                  const statement_fragment& body);
// case_expression nullptr: a default label.
void case_label_build(statement_fragment& result, expression_node* case_expression,
                      expression_node* side_effects, const statement_fragment& statement);
void break_build(statement_fragment& result);
void continue_build(statement_fragment& result);

// Appends the common target of the current context's continue GOTOs (continue_flag) or break GOTOs
// to the fragment; for continues the continue-to-else rewriting runs first.
void jump_targets_append(statement_fragment& fragment, bool continue_flag);
// IF (c) S GOTO END IF R  ->  IF (c) S ELSE R END IF, for every continue GOTO where it applies.
void continue_to_else(statement_fragment& body);
bool continue_to_else_applies(const statement_record* goto_stmt, const statement_fragment& body);
// Error 67 for equal known case values or a second default on the switch's case chain.
void switch_check_duplicate_cases(const loop_switch_context& context);

// Gives the loop's statements their block and closes the loop's block and original loop.
void loop_close_block(statement_record* head, statement_record* end);

// Encloses the fragment in a pair of statements of kinds 188 and 189 unless it already is one
// bracketed pair.
void fragment_bracket(statement_fragment& fragment);

// The block of a loop head (kind 39 gives block kind 1, 60 gives 2) as the last child of the
// current block, recorded in the statement's block; it becomes current.
block_record* cfe_new_loop_block(statement_record* head);
// The head's original loop record as the last child of the current original loop; it becomes current.
original_loop_record* cfe_new_original_loop(statement_record* head);

// The schedule word of a loop block: numthreads * 2^23 + schedtype * 2^20 + chunksize, or 0 when
// none of the three is set; and the word of the pending settings, which the next loop takes.
int32_t loop_schedule_pack(int32_t numthreads, int32_t schedtype, int32_t chunksize);
int32_t loop_schedule_packed();

void c_loop_actions_module_init();
bool c_loop_actions_initialised();
// Back to the start state (tests start each case clean).
void c_loop_actions_module_reset();

}  // namespace lor
