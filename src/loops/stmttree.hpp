// Stmttree: statement trees rewritten into simpler assignments. Chosen subtrees of assignments
// and IF statements move into scalar temporaries assigned just before the statement, so that each
// arithmetic operation works on leaves; a node limit bounds the temporaries one reset may take.
// Only the interleave preparation of unrolling calls it, behind a switch no option sets.
//
// Mode mask (7 from the initialiser): 0x1 floating + and -, 0x2 *, 0x4 /, 0x8 relations over a
// floating operand, 0x10 .AND./.OR. (0x20 walk both operands, 0x40 only the left), 0x80 IF
// conditions into temporaries, 0x100 a whole qualifying node into one temporary.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// Rewrites first..last (lexical order); out_first receives the first statement of the rewritten
// range. reset: temporaries go back to the pool after each assignment; reuse: temporaries named
// by an operand are reused; check: the option-controlled simplification may run. A limit below 1
// is 999.
void stmttree_rewrite_statements(statement_record* first, statement_record* last, statement_record*& out_first,
                                 bool reset, bool reuse, bool check, int32_t node_limit);
// Every statement reachable in the flow graph from the unit's flow source.
void stmttree_rewrite_unit();
// One assignment (kind 1) or IF (12, 17).
void stmttree_rewrite_statement(statement_record* stmt);
// The recursive walk over the node in holder.
void stmttree_rewrite_expression(expression_node*& holder, const expression_node* parent);
// Moves the node itself into a temporary (mask bit 0x100, parent neither 55 nor 184).
bool stmttree_split_node(expression_node*& holder, const expression_node* parent);
// temp = e before the current statement (e scalar); false when e is no scalar or the limit is reached.
bool stmttree_move_to_temp(const expression_node* e, statement_record*& made, int32_t& temp);
// A use reference whose symbol is on the reuse list gives that symbol; else 0.
int32_t stmttree_find_reusable_temp(const expression_node* e);
// An IF condition that is not a reference, member or element moves into a temporary; the new
// assignment, or nil.
statement_record* stmttree_split_if_condition(statement_record* if_stmt);
void stmttree_free_reuse_list();
void stmttree_module_init();
bool stmttree_initialised();
void stmttree_clear_initialised();
bool stmttree_is_leaf_node(const expression_node* e);

}  // namespace lor
