// Side-effect lowering in expressions (module Cexpractions, its lowering half). Outside constant
// expressions an operand's token carries, beside its value, a side-effect list: operator-72 cells
// whose elements run, in order, before the value is used. The actions here extend those lists for
// '=', the compound assignments, '++', '--', '&&', '||' and '?:', and stand for values not yet held
// anywhere by temporary placeholders. At the end of each statement the side-effect lists module
// (c_side_effect_lists) turns list and value into IR statements.
//
// Temporary placeholder (operator 81): scratch0 the temporary's number (negated in every
// placeholder of the chain when the temporary is a dereferenced address), scratch1 the previous
// placeholder of the temporary (nil for the first), left the temporary's C type chain (a local
// copy), right the next placeholder (nil for the last), type code and shape from the chain. The
// placeholders of one temporary form a doubly linked chain in creation order; every copy, removal
// and substitution keeps it consistent.
//
// Conditional statement form: a '?' (46) node, condition left, a ':' (47) node right whose left is
// the list (or single expression) to run when true and whose right the one for false (nil: nothing).
#pragma once
#include <cstdint>

#include "c_types/cpdata_type_node.hpp"
#include "ir/expression_nodes.hpp"

namespace lor {

// Placeholder words.
int32_t cside_placeholder_number(const expression_node* placeholder);
expression_node* cside_placeholder_previous(const expression_node* placeholder);
expression_node* cside_placeholder_next(const expression_node* placeholder);

// A new placeholder. number 0: a new temporary from the file's counter; another number: one more
// placeholder of that temporary (the caller links it into the chain). The chain is copied into the
// local pool without the first node's typedef marks; an array becomes a pointer to a copy of its
// element type, a function a pointer to a copy of it. A null chain: no C type, type code or shape.
expression_node* cexpr_new_temp_ref(c_type_node* ctype, int32_t number);
// Links the placeholder p into its chain directly after `after`.
void cside_link_placeholder_after(expression_node* after, expression_node* p);

// A new temporary T of ctype: appends T = *value to the list and replaces *value by a second
// placeholder of T linked after the first.
void cexpr_save_in_temp(expression_node** list, expression_node** value, c_type_node* ctype);
// Whether a temporary of type `a` cannot stand for a value of type `b`: the chains differ, or the
// first nodes differ in signedness (an int temporary is no unsigned value).
bool cexpr_temp_types_differ(const c_type_node* a, const c_type_node* b);
// A new assignment node (operator 184) of the value to the target, typed as the target.
expression_node* cexpr_make_assign(expression_node* target, expression_node* value);

// A deep copy from the expression-node pool; a copied placeholder is linked into its chain directly
// after the placeholder it copies. Null gives null.
expression_node* cexpr_copy_tree(const expression_node* expr);

// The lowering actions; each returns the value expression of the operation. The list is the
// side-effect list of the whole expression so far.
expression_node* cexpr_lower_conditional(expression_node** list, expression_node* cond,
                                         expression_node* true_list, expression_node* true_value,
                                         expression_node* false_list, expression_node* false_value,
                                         c_type_node* ctype);
expression_node* cexpr_lower_assignment(expression_node** list, expression_node* target, expression_node* value,
                                        c_type_node* ctype);
// code: 241..250 build the pseudo-intrinsic form; any other c_operator_code the lowered form
// target = target (the code's operator) value (233: no operator).
expression_node* cexpr_lower_compound_assignment(expression_node** list, expression_node* target,
                                                 expression_node* value, int32_t code, c_type_node* ctype);
expression_node* cexpr_lower_incdec(expression_node** list, expression_node* target, bool increment, bool prefix,
                                    c_type_node* ctype);
expression_node* cexpr_lower_logical(expression_node** list, expression_node* left, bool is_and,
                                     expression_node* right_list, expression_node* right);

}  // namespace lor
