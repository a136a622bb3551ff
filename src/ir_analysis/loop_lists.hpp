// Looplists: the variable lists on a DO statement's clause chain.
//
// The local list (cell op_do_local, 172) holds the variables private to each iteration of a
// concurrent loop, the last-local list (op_do_lastlocal, 173) those whose value after the loop is
// that of the last iteration. Each list is a chain of op_list nodes whose `left` is a reference of
// mode 4 (op_ref_list) to the symbol; the chain hangs on its cell as the cell's value. A new cell
// goes in its place in the chain: a 172 cell before any 173 or 174 cell, a 173 before any 174.
// Nothing checks for duplicates: a symbol added twice is listed twice.
//
// With the assertions switch on the lists also record membership in the assertion database
// (assertdb_prop_loop_local, and with the with-64 flag assertdb_prop_belongs_to_loop).
//
// A loop block whose DO statement has no clause chain ("No DO Bounds"), or a DO chain that starts
// with a variable list ("Error in DO expr"), is an internal error: it stops the run.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct c_type_node;
struct expression_node;
struct statement_record;

void looplist_init();
bool looplist_initialised();
void looplist_clear_initialised();
// Back to the start values (tests start each case clean).
void looplist_module_reset();

// Appends the symbol to the local list of the loop's DO statement (or of a PARALLEL SECTIONS
// statement), making the 172 cell in its place; returns the new cell or list node.
expression_node* looplist_add_local(int32_t symbol, block_record* loop);
// Walks the block and its enclosing blocks: the first concurrent loop (kind 4 or 5) and every
// parallel-sections region (kind 17) on the way get the symbol on their local lists; with the
// assertions switch on every loop block on the way (kinds 1, 3 to 7) records property 1, and with
// with_64 also property 64.
void looplist_add_local_to_loops(int32_t symbol, block_record* block, int32_t with_64);
// The lists of looplist_add_local_to_loops without the properties: for a value assigned in front
// of a loop inside the block and read by that loop, which a concurrent loop around must keep
// private but which is not local to the loops on the way (a concurrent loop among them that the
// value bounds would take it for private and leave its own copy unset).
void looplist_add_local_to_concurrent_loop(int32_t symbol, block_record* block);
// The same for the last-local list (173).
expression_node* looplist_add_final(int32_t symbol, block_record* loop);
// The first concurrent loop on the way gets the symbol on its last-local list; with the assertions
// switch on every loop block on the way records property 1.
void looplist_add_final_to_loops(int32_t symbol, block_record* block);
// Removes the symbol's first node from the list; the last one removes the cell. A symbol on no
// list is no error.
void looplist_remove_local(int32_t symbol, block_record* loop);
void looplist_remove_final(int32_t symbol, block_record* loop);
// Appends the symbols on the loop's local and final lists to `symbols`; false when the loop's
// header holds no clause chain (where a removal stops the run).
bool looplist_listed_symbols(const block_record* loop, std::vector<int32_t>& symbols);
// Hoists the expression in `holder` into a new loop-local temporary: T = expression is inserted
// before the loop's DO statement (and returned in `made`), T becomes local to the loops around
// the loop, and the cell's value (when a cell is given) and the holder both become the same
// reference to T, so the holder must not be a second place in a tree. The temporary's C type is a
// copy of `ctype`, or without one the expression's own. `unused` is kept for the callers' form.
statement_record* looplist_expr_to_local_temp(block_record* loop, expression_node*& holder, expression_node* cell,
                                              int32_t unused, statement_record*& made, c_type_node* ctype);
// The function symbol that names the intrinsic (class 11, the type, scalar, flag 8); false after
// message 40104 when the name is taken by a symbol of another class or type.
bool looplist_intrinsic_symbol(int32_t code, int32_t type, int32_t& symbol);

}  // namespace lor
