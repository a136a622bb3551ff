// Cinit: the initializers of block-scope variables (the statement actions' part that runs when a
// compound statement closes).
//
// The IR has no initialized local variables, so the initializers of a block's automatic variables
// become ordinary statements at the start of the block: a scalar one assignment, a structure field
// by field (whole only from a structure of the same tag), a union its first named field, an array
// element by element; a string literal copied into a character array and the zero-filled rest of
// an array become DO loops, which are asked for here (the pending loops) and made at the end of
// the unit. Side effects that the expression actions kept inside the initializer (the
// pseudo-intrinsics 495..509 of the assignment operators, ?:, the comma operator) are taken out
// into statements of their own. A variable loses its initializer once the statements stand in its
// place; a static variable, and a const one whose initializer is a constant, keep theirs.
//
// Statements made here, in the order they run:
//   - assignments (kind 1): target = value, the target a written reference (operator 2), an
//     element (54 over the array and an integer constant or a DO index) or a field (43);
//   - value temporaries t = x (kind 1) for postfix ++/--, for the value of an assignment whose
//     target is not a plain variable, for each non-last element of a comma expression, for a
//     non-void ?: (both sides) and for && / || whose right side has side effects; an address
//     temporary p = &x (x then *p) for an assigned target that calls something;
//   - expression statements (kind 26) for void elements of a comma expression and for a void ?:
//     side's call;
//   - IF (c) ... ELSE ... END IF (17, 19, 20; a one-statement range is a logical IF 12 / 13),
//     each between two null statements (79) that anchor it;
//   - DO loops (39 .. 41, block kind 1, ascending, message 180101) over an index temporary of type
//     int: s[k] = "abc"[k] for a string copy, a[k] = 0 (a pointer element: (type *) 0) for the
//     zero fill; a zero-fill range that is empty makes no loop.
// Temporaries are unnamed class-15 variables with the compiler-temporary flag (flag_generated);
// they are named at the end of the unit.
#pragma once
#include <cstdint>
#include <vector>

#include "c_layer/c_statement_fragments.hpp"

namespace lor {

struct c_type_node;
struct expression_node;
struct statement_record;

// A loop asked for: a DO over the control chain (165 index, 166 lower, 167 upper; no step)
// around first .. last.
struct cinit_pending_loop {
  statement_record* first = nullptr;
  statement_record* last = nullptr;
  expression_node* clauses = nullptr;
};

// Lowers the initializers of the current scope's variables into statements put in front of the
// fragment (the closing compound statement, which has a flow entry). Nothing below scope level 2.
void cinit_lower_block(statement_fragment& fragment);
// The symbols of the current scope in declaration order.
std::vector<int32_t> cinit_scope_symbols();

// Initializes the object the target denotes from the cursor: null (zero fill), an operator-72
// cell of a brace list (moved on past what was used), or a plain expression (null once used).
// Takes the target (uses it or frees it); the cursor's trees stay the caller's.
void cinit_object(c_type_node* type, expression_node* target, expression_node*& cursor);
// A DO loop over first .. last: element k of the target array from element k of the source array
// (a string literal) or, without source, zero-filled. The trees stay the caller's. Nothing when
// last < first.
void cinit_array_loop(c_type_node* element, const expression_node* target_array, int32_t first, int32_t last,
                      const expression_node* source);

// Lowers the side effects of the expression (an assignment) and appends what it leaves.
void cinit_emit(expression_node* expression);
// Takes the side effects of the expression out into statements of the current fragment, in the
// order they run, replacing what they leave in the parent (or, without parent, returning it: null
// when nothing is left). value_used says whether an operator-72 list is an argument list (lowered
// in place) or a comma expression.
expression_node* cinit_lower_side_effects(expression_node* expression, expression_node* parent, bool value_used);
// Appends a statement of the kind with the expression to the current fragment: linked after its
// last statement, its single predecessor the fragment's open end, its single successor open.
statement_record* cinit_append_statement(expression_node* expression, int32_t kind);
// In the parent, the left operand when the operator has one and it is old, else the right operand,
// becomes the replacement; nothing without a parent.
void cinit_replace_child(expression_node* parent, const expression_node* old_node, expression_node* replacement);
// Through casts and grouping (to their right operand) and member selections and subscripts (to
// their left), the variable reference reached becomes a reading reference (operator 1).
void cinit_make_read_reference(expression_node* expression);
// A new compiler temporary of the expression's C type (an array a pointer to its element, a
// function a pointer to it, a bit field its declared type, const dropped); its number.
int32_t cinit_new_temporary(const expression_node* expression);

// Whether an object of the type cannot be assigned as a whole even when its own const is dropped
// (as a temporary's is): a structure or union (or an array of them) with a const member at any
// depth.
bool cinit_has_const_member(const c_type_node* type);
// The unit cannot be lowered into C the host compiler takes (an object with a const member would
// have to be assigned): an error, rather than C that the host compiler rejects.
void cinit_refuse_const_assignment();
// Whether the unit, read by the library pass, holds an object with a const member and an
// initializer: the initializer must stay on its declaration, which a saved routine does not keep,
// so the routine is not saved (and the object is left as declared, no error).
bool cinit_unit_keeps_const_member_initializer();

// Whether the expression is a string literal (a reference to a literal's symbol, or operator 16
// over literals), and then its length (cstring_expression_length, c_literals.hpp: each escape
// sequence counts one).
void cstring_literal_length(const expression_node* expression, bool& is_literal, int32_t& length);

// The fragment the statements go into while a compound statement is closed.
statement_fragment& cinit_current_fragment();

// The loops asked for in the unit, oldest first.
const std::vector<cinit_pending_loop>& cinit_pending_loops();
// The unit-end step: every pending loop, newest first (an enclosing loop before the loops inside
// it), becomes a DO loop with message 180101, the ascending flag and an original-loop record;
// the list is emptied and the DO-loop kit reset.
void cinit_wrap_pending_loops();
// A new unit: the list of pending loops is emptied, and the const-member mark cleared.
void cinit_unit_start();

void cinit_module_init();
bool cinit_initialised();
// Back to the start state (tests start each case clean).
void cinit_module_reset();

}  // namespace lor
