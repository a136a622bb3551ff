// Candidate screens: the screens that loop candidate screening (candidate_screen) runs over the
// expressions of a candidate DO loop, and the state of the screening pass they share.
//
// Each screen looks at operator codes, type codes, symbol classes, intrinsic codes and symbol
// attributes, and records through the reason recorders (loop_reasons) why the statement, its
// innermost loop or every enclosing loop cannot run in vector form or concurrently. A reason has
// a scope: the statement only, the statement and its innermost loop, or the statement and every
// enclosing loop. The vector reasons marked "when vectorizing" are recorded only while the vector
// switch is on, and the concurrency reasons marked "when concurrentizing" only while the
// concurrency switch is on; the others are recorded whatever the switches (they still queue their
// messages and mark the statement, but the pass keeps a loop's first reasons and candidate marks
// only for the kinds it screens for).
//
// The state lives from the start of a screening pass to its end; the loop-level stack and the
// attribute census are allocated at the heap mark of the loop being screened and released with it.
#pragma once
#include <cstdint>

#include "parallel/loop_reasons.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;
struct symbol_record;

// The type-code sets of the screens. The operand set also serves as the division, power and
// relational-operand set.
bool cand_in_operand_set(int32_t type);    // 5, 7, 8, 9, 12..22
bool cand_in_reference_set(int32_t type);  // 1 and the operand set
bool cand_in_condition_set(int32_t type);  // 1, 7, 8, 9, 10, 12..22
bool cand_in_integral_set(int32_t type);   // 11..16
bool cand_in_logical_set(int32_t type);    // 6..10

// One level of the loop-level stack: the DO nesting inside the loop being screened (level 0 is
// outside it, the loop's own DO pushes level 1).
struct cand_loop_level {
  std::uint8_t calls_concurrent = 0;  // the calls-concurrent mark in force at the level
  int32_t index_symbol = 0;           // the DO's plain scalar index, 0 when none
  int32_t equivalence = 0;            // that symbol's equivalence field (last_sym), 0 for none
};

// One symbol of the attribute census: state 1 used only, 2 defined only, 3 both.
struct cand_census_cell {
  cand_census_cell* next = nullptr;
  int32_t symbol = 0;
  int32_t state = 0;
};

struct cand_pass_state {
  bool initialised = false;  // cand_module_init ran and the pass has not ended
  // 1: a subscript inside a subscript is tolerated; 0: reason 40 for it.
  int32_t pass_argument = 1;
  // The loop-ordering (outer-loop) switch and the second per-loop switch as the pass found them.
  std::uint8_t saved_outer_switch = 0;
  std::uint8_t saved_second_switch = 0;
  // The loop being screened.
  block_record* loop = nullptr;
  statement_record* loop_do = nullptr;
  statement_record* loop_end = nullptr;
  // The loop-level stack: capacity entries at the loop's heap mark; depth the innermost level.
  cand_loop_level* levels = nullptr;
  int32_t level_capacity = 0;
  int32_t depth = 0;
  bool vector_statement_seen = false;
  bool concurrent_statement_seen = false;
  // The loop's index is on the address-taken list of pointer analysis.
  bool index_exposed = false;
  // The calls-concurrent mark in force; it follows the DO nesting.
  bool calls_concurrent = false;
  // The first loop-level reason of each kind of the loop being screened (its innermost-loop or
  // every-loop scope), kept apart from the recorders' first reason, which a later
  // statement-level reason replaces.
  cand_first_reason loop_vector;
  cand_first_reason loop_concurrent;
  // The attribute census: its cells (first met first) and the five counts. Flag-A symbols are
  // those with the symbol flag 0x1 (formal parameters).
  cand_census_cell* census_first = nullptr;
  cand_census_cell* census_last = nullptr;
  int32_t census_used_a = 0;     // UA: flag-A symbols only used
  int32_t census_defined_a = 0;  // DA: flag-A symbols only defined
  int32_t census_both_a = 0;     // BA: flag-A symbols used and defined
  int32_t census_used_b = 0;     // UB: uses of the other census symbols
  int32_t census_defined_b = 0;  // DB: definitions of the other census symbols
};
cand_pass_state& cand_pass();

// The lazy initialiser of the module: the flag, every field cleared, an empty census.
void cand_module_init();
// Back to the start state (tests start each case clean).
void cand_screens_module_reset();

// Whether the pass is screening for vector form (the vector switch) or for concurrency (the
// concurrency switch).
bool cand_vectorizing();
bool cand_concurrentizing();

// The expression screen by operator code; `subscript` is set inside a subscript.
void cand_screen_expr(expression_node* e, bool subscript);
// The screen of an expression in a logical context.
void cand_screen_condition(expression_node* e);
// The screen of one variable reference or integer constant.
void cand_screen_reference(expression_node* e);
// The screen of an intrinsic call (operator 65) and its arguments.
void cand_screen_intrinsic_call(expression_node* e, bool subscript);
// Reason 14, naming the index, for every enclosing level of the loop-level stack whose index
// shares the symbol's equivalence group.
void cand_check_equivalenced_index(const symbol_record* y);

// The attribute census over an assignment's expression: the first scalar reference (operator 1
// or 2) for which the census finds a conflict; its symbol, or 0.
int32_t cand_find_attribute_conflict(expression_node* e);
// One reference counted into the census; true when the census now shows a conflict. Only
// variables (class 15) with the symbol flag 0x80 or 0x1 take part.
bool cand_census_reference(const expression_node* ref);
// A symbol met for the first time: its use or definition counted.
void cand_census_count_new(bool flag_a, bool definition);
// A new cell (state 1 for a use, 2 for a definition) appended to the census.
cand_census_cell* cand_census_new_cell(int32_t symbol, int32_t state);
// A symbol met again: the cell and the counts moved for a use of a defined-only symbol or a
// definition of a used-only one.
void cand_census_update(cand_census_cell* cell, bool flag_a, bool definition);
// Whether the counts show a conflict.
bool cand_census_verdict();
// The first cell from `first` on that holds the symbol; nil when none does.
cand_census_cell* cand_census_lookup(int32_t symbol, cand_census_cell* first);
// Empties the census (its cells stay on the heap until the loop's mark is released).
void cand_census_clear();

}  // namespace lor
