// Exprutil: building, copying and comparing expression trees.
//
// The constructors type and shape what they build (expr_typing.hpp). The copy is deep and follows
// right operands in a loop with pending left operands on a small stack, so long right-leaning
// lists (argument and clause chains) copy without deep recursion. expr_match compares two trees
// structurally under six switches that say which differences a phase does not care about.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// A new node over the operands, typed and shaped, unless a marked operand is missing: then type 0
// and shape 0 (1 for a section, operator 60).
expression_node* expr_make_op(expression_node* left, int32_t op, expression_node* right);
// An integer constant of type 14 (operator 182, shape 2).
expression_node* expr_make_int_constant(int32_t value);
// The start value of a sum's partial result: 0, and for a floating type -0.0, the one value whose
// addition leaves every operand as it is (from +0.0 a sum of negative zeros, or an empty sum that
// starts at -0.0, would end at +0.0).
expression_node* expr_make_sum_identity(int32_t type);
// A reference to the symbol; type and shape are the symbol's unless both are given (or the
// symbol number is below 1).
expression_node* expr_make_symref_typed(int32_t symbol, int32_t op, int32_t type, int32_t shape);
expression_node* expr_make_symref(int32_t symbol, int32_t op);
// A call of the intrinsic over the argument cells (operator 259 for flag 0x400000, else 65);
// retype types the whole tree, otherwise only the call node is typed. Marks the intrinsic used.
expression_node* expr_make_call(int32_t code, expression_node* list, bool retype);
// A call over the first n (at most five) arguments.
expression_node* expr_make_call_n(int32_t code, int32_t n, expression_node* a1, expression_node* a2 = nullptr,
                                  expression_node* a3 = nullptr, expression_node* a4 = nullptr,
                                  expression_node* a5 = nullptr);
// The call of intrinsic 3 over one argument; nil is the internal error "expr_nil passed".
expression_node* expr_make_call1(expression_node* argument);
// A directive clause cell (operator 195): the code in `left`, the next cell in `right`; untyped.
expression_node* expr_make_pair(int32_t left_word, expression_node* right);
// A logical negation (operator 24) over the expression, with its type and shape 2.
expression_node* expr_make_not(expression_node* expression);

// A deep copy (scratch words included); nil for nil. A string constant's record stays shared.
expression_node* expr_copy(const expression_node* tree);
expression_node* expr_copy_walk(const expression_node* tree);

// Compares two trees: 0 equal, 3 different. The switches, in order: the first scratch words must
// agree; operator 2 counts as 1; operators 1..4 all count as 1; a reference equals an integer
// constant it evaluates to; integer constants of different integer types with the same value and
// shape are equal; two scalar references are equal whatever their symbols. An operator-77 node
// without operands never matches.
int32_t expr_match(const expression_node* a, const expression_node* b, bool compare_scratch, bool ref2_as_1,
                   bool refs_alike, bool constant_values, bool integer_constants, bool scalar_refs);
// The comparison under the switches of the last expr_match.
int32_t expr_compare(const expression_node* a, const expression_node* b);
// Whether the payloads of two nodes of the same operator agree.
bool expr_compare_leaves(const expression_node* a, const expression_node* b);

// The C layer's constant evaluation of the expression; true when it gave a constant.
bool expr_constant_value(const expression_node* expression, int32_t& value, int32_t mode_mask);

// The node of the tree whose marked `left` (searched first) or `right` is the given node; with nil,
// the first node with an empty marked field. nil when none.
expression_node* expr_find_parent(expression_node* tree, const expression_node* node);
// Whether the tree references the symbol (operators 1..4, 71, 205 by `right`, 239 by `left`).
bool expr_references_symbol(int32_t symbol, const expression_node* tree);
// Replaces every parenthesis node (operator 55) of the tree by its operand.
void expr_unwrap_all_parentheses(expression_node*& node);
// Takes out the parentheses the C printer does not need. With keep, parentheses stay around
// compound operands; parentheses around whole elements of an argument list always stay.
void expr_strip_parentheses(expression_node*& node, bool keep, bool in_list);

// The routine or entry symbol a unit-header or ENTRY statement names; returns the name reference.
expression_node* stmt_header_symbol(const statement_record* stmt, bool& found, int32_t& symbol);

// Clears the comparison switches (part of the module set-up).
void exprutil_clear_switches();

}  // namespace lor
