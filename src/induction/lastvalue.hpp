// Lastvalue: final values of scalars used after their loop. An assignment that earlier phases
// marked (induction updates, unconditional definitions) whose variable no statement of its loop
// reads leaves the loop: one assignment of its value in the last iteration is placed after the
// outermost loop for which that holds, under IF (ut# > 0) for each loop that may run no iteration,
// or the assignment is deleted when the variable is dead after the loop. Indices of the loops
// left behind become lower + (count - 1) * step, iteration numbers become count - 1.
//
// The tests read the data-flow module's reaching definitions and dominators and the lifetime
// module's sets, made at a heap mark the phase opens and releases. A unit whose sets cannot be
// made is left as it is. Beyond the tests named in the header comments of the routines, the phase
// leaves alone: targets that are not a plain variable, values that store, call, read through a
// pointer or read a volatile or address-taken scalar, and loops whose controls are not invariant
// over the loops the value leaves; a count that cannot be written out keeps the assignment where
// it was.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The phase from the block (nil: the unit's root block). With rewrite the count placeholders of
// the statements it makes are written out through temputil.
void lastvalue_phase(block_record* block, int32_t rewrite);

// The loop after which the final value of the assignment S to X goes; false when S stays.
bool lastvalue_find_target_loop(int32_t symbol, statement_record* s, block_record*& out_loop, block_record* top);
// No definition of X inside the loop other than S (and those about to be deleted) reaches its end,
// and S does.
bool lastvalue_only_definition_out(int32_t symbol, statement_record* s, block_record* loop);
// True when no statement of the loop reads X's value (the inner loop was examined already).
bool lastvalue_loop_uses_value(int32_t symbol, block_record* inner, block_record* loop, statement_record* s);
// True when evaluating S's value after the loop could read other values than in the last iteration.
bool lastvalue_operands_interfere(statement_record* s, block_record* loop);
// A call somewhere in the loop.
bool lastvalue_loop_has_call(int32_t symbol, block_record* loop);
// Some loop between the block and the loop has controls that read an index of a loop around it up
// to the loop, or a variable that the loop defines.
bool lastvalue_bounds_use_index(block_record* inner, block_record* loop);
// Whether the expression reads the symbol (a use, or a read of an equivalenced overlapping one).
bool lastvalue_expr_reads_symbol(int32_t symbol, const expression_node* expression);
// Whether the expression stores the symbol (operators 2 and 3).
bool lastvalue_expr_stores_symbol(int32_t symbol, const expression_node* expression);
// A logical IF left without a body goes with its end (only when its condition has no effect).
void lastvalue_remove_empty_if(statement_record* p);

// Back to the start state (tests start each case clean).
void lastvalue_module_reset();

}  // namespace lor
