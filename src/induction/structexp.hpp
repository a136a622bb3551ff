// Structexp: loop-private scalars and structure members, and two services of the loop engine.
//
// The phase (structexp_phase) takes each eligible loop nest (the outermost DO loop of a subtree
// that is not entered from outside and runs at scalar optimisation 2, or at optimisation 1 as a
// vector or concurrent candidate) and decides, for every DO loop of the nest, which candidate
// scalars and scalar structure members are private to it: every use in an iteration is reached
// only by definitions of the same iteration. It numbers the definitions of the nest, gives each
// DO one pseudo-definition per variable defined inside it (the value from before the iteration),
// solves reaching definitions per statement and walks the nest backward: a use reached by a
// loop's pseudo-definition makes the variable non-private in that loop.
//
// What it leaves:
// - a private plain scalar keeps its references; it gets assertion property 1 (loop-local) at each
//   loop where it is private, from the innermost private loop of each reference outward, and an
//   entry in the first block symbol set of its loop and the enclosing loops;
// - a private member s.f becomes an array temporary (flag_expansion, value_expr a copy of s.f)
//   subscripted by the iteration numbers (operator 177) of the loops selected; the temporaries of
//   a nest are listed by a "start using temporaries" statement (104) before the nest and a "stop
//   using temporaries" statement (105) after it;
// - statements that write a private variable get stmt_flag_writes_temporary, those that read one
//   stmt_flag_reads_temporary; an assignment whose value no statement of the loop reads gets
//   stmt_flag_unconditional_def (0x800) and its variable an entry in the block symbol sets.
//
// Never private: a variable that something other than its direct references may reach (volatile,
// address noted taken, or file scope or static in a nest with a call or a store through a pointer),
// a loop index or I/O list control variable (in its own, enclosing and nested loops), a variable
// written in the replacement of a special IF or in a DO header, and the variables referenced in a
// region excluded from optimisation. A member is expanded only when every reference to it in the
// nest can use the one temporary of one loop, its structure is a local automatic variable
// referenced nowhere else in the unit, it overlaps no other member referenced there, and its
// temporary needs at most 7 subscripts.
//
// Services:
// - statement owners for the validation of a candidate loop order: every statement of a nest is
//   assigned to its innermost loop entry of a nest tree, and the statement states are reset to the
//   settled form (code 5 for a statement still to schedule, its pending count cleared);
// - carried-loop freedom for recurrence recognition and reduction classification: whether an
//   expression reads no DO index of a loop in the carried-loop table and holds no iteration node
//   of such a loop. With no table every expression is free.
#pragma once
#include <cstdint>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct loop_nest_tree;
struct statement_record;

// The phase over the current unit; nothing when the unit has no root block.
void structexp_phase();
// Clears the phase's state and sets its initialised flag.
void structexp_module_init();
bool structexp_initialised();

// Assigns the statements of the states' range to the innermost entries of the tree (starting at
// entry 1 and its siblings; an entry with a current alternative continues in that tree, as the
// ordering being validated chose it) and settles their states.
void structexp_expand_reference(full_stmt_states& states, order_statement_owners& owners, loop_nest_tree* tree);
// The walk of one entry chain: the entry, then its next siblings when `siblings` is set.
void order_assign_statement_owners(full_stmt_states& states, order_statement_owners& owners, loop_nest_tree* tree,
                                   int32_t entry, bool siblings);

bool structexp_expr_is_free(const expression_node* expression);
// The same for an index expression: nil and the sentinels are free.
bool exprfree_index_is_free(const expression_node* index_expression);
// Sets the module's flag and empties the carried-loop table (count -1: no table).
void exprfree_module_init();
bool exprfree_initialised();
// Back to the start state (tests start each case clean).
void structexp_module_reset();

}  // namespace lor
