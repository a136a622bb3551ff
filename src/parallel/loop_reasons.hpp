// Loop reasons: the numbered reasons why a loop is not vectorized or not run concurrently
// (`cand_reason_code`), each tied to a loop-level and a statement-level message, their reports on
// a statement, the innermost loop or every enclosing loop, the statements' not-vector and
// not-concurrent marks, and the first reason of each kind that candidate screening reads.
//
// Codes 0 to 2, 35 to 39 and 42 to 44 are silent, as is every code outside 0..44. Vector reports
// of the codes so marked go out in message class 13.
#pragma once
#include <cstdint>
#include <string>

namespace lor {

struct expression_node;
struct statement_record;

// How a code's parameter p goes with its message.
enum class cand_reason_parameter : std::uint8_t {
  none,       // no parameter
  type_name,  // #1 the type name of type code p
  operator_text,   // #1 the text of operator p (only printable operators other than 241)
  intrinsic_name,  // #1 the name of intrinsic p (p >= 1), to its first blank, at most 15 characters
  symbol,          // p a symbol number (1..symbol count), given as the integer parameter
  operator_and_type,  // #1 the text of the expression's operator, #2 the type name of p
};

struct cand_reason_entry {
  int32_t loop_message = 0;  // 0: silent
  int32_t statement_message = 0;
  cand_reason_parameter parameter = cand_reason_parameter::none;
  bool vector_class13 = false;
};
constexpr int32_t cand_reason_last_code = 44;
// The table row of a code; a silent row for codes outside 0..44.
const cand_reason_entry& cand_reason_of(int32_t code);

// Some named codes.
constexpr int32_t cand_reason_scalar_best = 23;
constexpr int32_t cand_reason_no_parallelism = 24;
constexpr int32_t cand_reason_too_many_orderings = 26;
constexpr int32_t cand_reason_too_much_synchronization = 28;
constexpr int32_t cand_reason_few_iterations = 30;  // "Not enough loop iterations."
constexpr int32_t cand_reason_fused = 34;

// The code's message (loop or statement form) with its parameters: the text parameters, or the
// symbol the message names; number 0 where the code with this parameter reports nothing.
struct cand_reason_message {
  int32_t number = 0;
  std::string p1;
  std::string p2;
  int32_t symbol = 0;
};
cand_reason_message cand_reason_message_of(int32_t code, int32_t p, bool loop_form, const expression_node* e);
// Reports the code's message (loop or statement form) on the statement.
void cand_report_reason(statement_record* stmt, int32_t code, int32_t p, bool loop_form, bool vector,
                        const expression_node* e);
// The loop form on the DO statement of the current statement's block.
void cand_report_on_loop(int32_t code, int32_t p, bool vector, const expression_node* e);
// The loop form on the DO statement of every block from the current statement's block outward,
// except boxes and the unit block.
void cand_report_on_outer_loops(int32_t code, int32_t p, bool vector, const expression_node* e);
// Records a reason against the current statement: reports it, marks the statement, and reports it
// on the innermost or all enclosing loops; the first reason per scope is kept.
void cand_note_not_vector(int32_t code, int32_t p, bool innermost, bool all, const expression_node* e);
void cand_note_not_concurrent(int32_t code, int32_t p, bool innermost, bool all);

// The first reason of one kind: {code, statement, parameter} and where it was recorded.
struct cand_first_reason {
  int32_t code = 0;
  statement_record* statement = nullptr;
  int32_t parameter = 0;
  bool for_all_loops = false;
  bool for_innermost_loop = false;
  bool for_statement = false;
};
struct cand_reason_state {
  bool initialised = false;
  cand_first_reason vector;
  cand_first_reason concurrent;
  int32_t screening_cells[3] = {};
  int32_t pending_vector = 0;  // the two lists of pending reasons screening keeps: their lengths
  int32_t pending_concurrent = 0;
};
cand_reason_state& cand_reasons();

// Empties the two pending lists.
void cand_reset_reason_lists();
// Sets the flag, clears the first reasons and the screening cells, and empties the lists; run at
// the start of each screening of a unit.
void cand_reasons_init();
// Back to the start state (tests start each case clean).
void cand_reasons_module_reset();

}  // namespace lor
