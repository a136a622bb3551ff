// Perfect nesting: loop-nest primitives of memory management and the unroller.
//
// The unroller's share: the substitution of a loop's index and iteration number in copied
// statements, new integer temporaries, and the guarded single trip a remainder loop that runs at
// most once becomes. The moves take a loop out of a perfect nest and put it back outside or inside
// another loop of the same nest, relinking blocks, the lexical list and the flow links. A nest whose
// blocks are not perfectly nested where a move needs it (a loop with siblings, a child with
// siblings) is refused: the move answers false and leaves the nest as it was (the callers test the
// nest first, so a valid program never gets there).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// --- The unroller's routines. ---

// In the tree held by `holder`: a use or read reference (operators 1, 3) to the index, when a
// replacement is given, becomes a copy of it; a "ci#" placeholder (177) naming the loop becomes a
// copy of the iteration expression. Below an element of an expanded array (symbol flag 0x10) the
// dimensions its expansion added are passed over; an expansion without origin but with its second
// link set is not entered.
void nest_substitute_index(expression_node*& holder, block_record* loop, const expression_node* iteration,
                           int32_t index, const expression_node* replacement);
// The same over the expression of each statement from first to last (lexical order).
void nest_substitute_index_range(statement_record* first, statement_record* last, block_record* loop,
                                 const expression_node* iteration, int32_t index,
                                 const expression_node* replacement);
// A new scalar compiler temporary of the larger of int (14) and the configured integer type.
int32_t nest_new_int_temp();
// A loop that runs at most once becomes that trip under a guard: a block IF (upper >= lower, or
// lower >= upper for a negative step) around the loop, whose upper bound becomes its lower bound.
// Nothing happens when the step is not a nonzero constant, nor where the dead-code pass, which
// flattens the guarded trip, does not get to the loop.
void unroll_guard_one_trip(block_record* loop);

// The module's initialiser: sets the initialised flag and clears the module's global.
void perfect_nesting_module_reset();
bool perfect_nesting_initialised();
void perfect_nesting_clear_initialised();

// --- End of the unroller's routines. ---

// --- Moves and tests of a perfect nest. ---

// Takes L out of its nest and puts it back right around M (L != M); false when refused.
bool nest_move_outside(block_record* l, block_record* m);
// Takes L out of its nest and puts it back as the only child of M, around M's former child.
bool nest_move_inside(block_record* l, block_record* m);
// Whether the moves would be accepted (the nest around L, and M's child after L went, are perfect).
bool nest_move_allowed(const block_record* l, const block_record* m, bool inside);
// The steps of the moves: L out of its nest (false, nothing changed, when L has siblings without
// a child, or its child has siblings), L around M, L as M's only child (false when M's child has
// a next sibling).
bool nest_remove_loop(block_record* l);
void nest_insert_above(block_record* l, block_record* m);
bool nest_insert_below(block_record* l, block_record* m);
// In the statement's flow successor (predecessor) array every entry equal to old becomes repl.
void nest_replace_flow_successor(const statement_record* old, statement_record* stmt, statement_record* repl);
void nest_replace_flow_predecessor(const statement_record* old, statement_record* stmt, statement_record* repl);
// Depth + 1 (- 1) for every block of the sibling list from first and their descendants.
void nest_depth_increment(block_record* first);
void nest_depth_decrement(block_record* first);
// Whether a symbol reference (1 to 4) of the tree names the symbol, or a "ci#" node names the loop.
bool expr_mentions_symbol(const expression_node* tree, int32_t symbol, const block_record* loop);
// Removes the tests of the loop's IFs marked removable (flag word 10 bit 0x40000), and the marked
// WHERE-like constructs with their statements.
void nest_remove_marked_ifs(block_record* loop);
// References to a become references to b in every statement of kind 0 to 134 strictly inside the loop.
void nest_replace_symbol_in_range(block_record* loop, int32_t a, int32_t b, int32_t option);

// --- End of the moves and tests. ---

}  // namespace lor
