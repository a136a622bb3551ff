// Modrecur: rewrites DO-reduction and DO-recurrence regions into reduction-node and intrinsic-call
// form. Sums, products and logical reductions become s = s op REDUCE(call); maximum-like and
// minimum-like calls get a REDUCE over a call of their other arguments as a further argument;
// masked reductions already in intrinsic form are wrapped in REDUCE; recurrences become a CALL of
// a recurrence intrinsic. The mask of a guarding IF becomes the call's last argument ("MASK="),
// and every rewritten loop but a recurrence becomes a DO-reduction block (kind 6, 51, 52).
#pragma once
#include <cstdint>

#include "parallel/fullmake.hpp"

namespace lor {

struct statement_record;

void modrecur_module_init();
// Back to the start state, as before the initialiser ran (tests start each case clean).
void modrecur_module_reset();
// The rewrite of one region (kind 6 or 7); a region without a description, of a class not
// handled, or without an assignment to rewrite is left unchanged. Internal errors stop the run.
void modrecur_rewrite(fullmake_region_record* region);
// Appends an argument cell (operator 72) with the expression to the list in the slot.
void modrecur_append_argument(expression_node*& list, expression_node* argument);
// The recurrence intrinsic of the description's class and its arguments: the left-hand side, the
// sum of the terms from first_term (constant 0 when none), each band's reference and (but for the
// classes 68, 71, 74, 77) its coefficient, then the mask cell. An unknown class stops the run.
void modrecur_recurrence_call(int32_t& code, const fullmake_item_list* description, expression_node*& arguments,
                              expression_node* mask, int32_t first_term, expression_node* lhs);
// Makes the reduction node (operator 190) typed like the statement's expression and turns the
// block and the loops down its chain of first children into DO-reduction loops (kind 6, 51, 52).
void modrecur_make_reduction_loop(block_record* block, expression_node*& node, const statement_record* stmt);
// Appends the factor record to the chain in head, counts it and takes its expression out of the
// operator node that held it.
void modrecur_append_factor(int32_t factor, int32_t& head, int32_t& count);
// When every term of the chain is negated, clears their negated flags and returns true.
bool modrecur_all_terms_negated(int32_t first_term);
// Wraps the expression in a conversion to the standard C type of the IR type when its type differs.
void modrecur_cast_to(expression_node*& expression, int32_t type);
// Follows the one-operand wrappers (operator 55) from the node through right operands and cuts
// the chain after the last of them (that wrapper's operand is cleared); other nodes stay.
void modrecur_cut_subscript_chain(expression_node* cell);
// Whether the expression refers to one of the nest's loop indexes.
bool modrecur_factor_varies(const expression_node* expression);
// The IF's condition becomes the mask; the IF and its closer are removed.
void modrecur_take_mask(statement_record* if_stmt);
// Clears the mask, then walks the region block's statements: IFs give up their condition as the
// mask, the first assignment becomes the reduction statement (nil when none).
statement_record* modrecur_find_statement();
// The type of an argument cell's argument (0 for nil).
int32_t modrecur_argument_type(const expression_node* cell);

}  // namespace lor
