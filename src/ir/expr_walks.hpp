// Reference walks and symbol substitution (modules Exprutil and Globalutilities).
//
// A variable reference is a chain of nodes (casts and parentheses, member selections, subscripts,
// dereferences, substrings) around a symbol reference (operators 1..4). The base walks find the
// symbol or node at the bottom of such a chain; each passes through its own set of operators and
// sides, and its callers rely on exactly that set. The reference tests ask whether a tree
// mentions a symbol; the substitutions replace a symbol or a whole reference by something else.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// --- Base walks: nil (0 for symbols) when the walk meets nil or an operator it does not pass. ---

// Stops at 1-4 and 71; through `right` at 10, 44, 55; through `left` at 43, 54, 63, 64, 67.
int32_t expr_base_symbol_deep(const expression_node* node);
expression_node* expr_base_node_deep(const expression_node* node);
// The variable whose storage a reference touches: stops at 1-4; through `right` at 10, 55; through
// `left` at 43, 63, 54. With stop_at_pointer_subscripts a subscript of a pointer ends with nil.
expression_node* expr_base_variable_node(const expression_node* node, bool stop_at_pointer_subscripts);
// Stops at 1-4, 43, 44; through `right` at 10, 55; through `left` at 54, 63.
expression_node* expr_base_or_member_node(const expression_node* node);
// The innermost named reference: stops at 1-4; through `right` at 10, 43, 55; `left` at 54, 63.
expression_node* expr_base_reference_node(const expression_node* node);
int32_t expr_base_reference_symbol(const expression_node* node);

// A copy of the tree whose base variable takes the operator; without a base the internal error
// "missing op_symbol" (expr_copy_set_base_op) or the copy unchanged (expr_copy_retag_base).
expression_node* expr_copy_set_base_op(const expression_node* tree, int32_t op);
expression_node* expr_copy_retag_base(const expression_node* tree, int32_t op);

// --- Reference tests: false for a nil tree. ---

bool expr_references_symbol_direct(int32_t symbol, const expression_node* tree);
bool expr_has_symbol_reference(const expression_node* tree, int32_t symbol);
// Reading and defining references (1, 2, 3); operator 4 does not count.
bool expr_reads_symbol(int32_t symbol, const expression_node* tree);
// An operator-4 reference to the symbol, or a subscript (54) whose base reference symbol it is;
// other 4 and 54 nodes end their path.
bool expr_declares_symbol(const expression_node* tree, int32_t symbol);
// A directive clause cell (195) with the code; the search takes `right` before `left`.
bool expr_has_clause_code(const expression_node* tree, int32_t code);
// Every variable reference met has the symbol and every loop-index placeholder (177) the block.
bool expr_refs_only(const expression_node* tree, const block_record* block, int32_t symbol);
// Walks up the parent links a caller has threaded through scratch0: false at a subscript whose
// `right` is the child, true at an assignment whose `left` is the child, false at the top.
bool expr_is_assignment_target(const expression_node* node, const expression_node* parent);
// The same answer for a child of `parent`, given the parent's own answer: one step of that walk,
// for a walk down a tree that carries the answer along instead of climbing from every node.
bool expr_child_is_assignment_target(const expression_node* child, const expression_node* parent,
                                     bool parent_target);

// The structure-definition symbol of a structure-valued expression, 0 when none.
int32_t expr_structure_type(const expression_node* tree);

// --- Substitutions. ---

// Every reference (1-4) to the symbol becomes a copy of the replacement.
void expr_replace_symbol_by_expr(int32_t symbol, expression_node* tree, const expression_node* replacement);
// Replaces references to old by references to new. Without a target every plain reference is
// renamed; with one, only the reference equal to the target becomes a scalar reference to new.
// The statement (when given) is marked changed (stmt_flags 0x2) where old is met.
void expr_replace_symbol(expression_node*& node, int32_t old_symbol, int32_t new_symbol,
                         const expression_node* target, statement_record* stmt);
// Replaces each reference equal to the target by a copy of the replacement that keeps the kind of
// reference it replaces.
void expr_retarget_if_equal(expression_node*& node, const expression_node* target,
                            const expression_node* replacement, statement_record* stmt);
// For every assignment statement of the unit, in lexical order, marks the pointer variable of an
// indirect store in its target.
void stmt_walk_assignment_targets(int32_t op);
// The pointer variable through which the target stores (p in *p = ... or p[i] = ... with p a
// pointer) takes the operator; a direct target keeps its own.
void expr_mark_indirect_target(expression_node* node, int32_t op);
// References to named constants become their values: an integer constant for a known value (not
// for logicals), a copy of the value expression for a scalar enumerator.
void expr_substitute_named_constants(expression_node* tree);

}  // namespace lor
