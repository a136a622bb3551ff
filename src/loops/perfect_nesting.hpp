// Perfect nesting: loop-nest primitives of memory management and the unroller.
//
// The moves take a loop out of a perfect nest and put it back outside or inside another loop of
// the same nest, relinking blocks, the lexical list and the flow links. A nest whose blocks are not
// perfectly nested where a move needs it (a loop with siblings, a child with siblings) is refused:
// the move answers false and leaves the nest as it was (the callers test the nest first, so a
// valid program never gets there).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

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
// A new integer compiler temporary (type code 14).
int32_t nest_new_int_temp();
// The module's flag and its global. These bodies (and nest_new_int_temp's) stand in until the
// unroller's part of the module joins it (its state struct and routines replace them).
void nesting_module_reset();
bool nesting_module_initialised();

}  // namespace lor
