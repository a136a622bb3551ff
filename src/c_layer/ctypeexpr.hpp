// Ctypeexpr: the C types of IR expressions. Typing a tree gives every node its C type and makes
// each of C's implicit conversions explicit: where C converts a value, the tree gets a cast node
// (operator 10, no left operand, the converted expression as its right operand, the target chain
// in its left word), so that the analyses and the C printer see every conversion.
//
// Arithmetic conversions always convert to one of thirteen conversion nodes of the run's type
// pool (made afresh by ctype_std_nodes_init for every unit), so a converted value never carries
// const or volatile of its target. The rules follow the size switches of the switch block (LP64
// by default): a conversion between integer types of equal size and signedness, or between
// floating types of equal size, makes no cast.
//
// A slot is the place that holds an expression: an operand word of a node, a statement's
// expression, a list cell's item. Operations that take a slot may replace what it holds.
//
// The typing walks trees with an explicit stack, so a 100,000-term sum types without deep
// recursion. Impossible shapes are the internal error 190156 ("unknown C intrinsic", "unexpected
// type of constant.", "unexpected type of infinity.", "bad structure subfield"), which stops the
// run; where the message system drops the report (IPA mode on a statement of an expanded
// routine) typing goes on with the node's result left as it was.
#pragma once
#include <cstddef>
#include <cstdint>

namespace lor {

class expr_word;
struct c_type_node;
struct expression_node;
struct statement_record;

// The thirteen conversion nodes, in the order of their table.
enum ctype_conversion : int32_t {
  ctconv_signed_char,
  ctconv_unsigned_char,
  ctconv_short,
  ctconv_unsigned_short,
  ctconv_int,
  ctconv_unsigned_int,
  ctconv_long,
  ctconv_unsigned_long,
  ctconv_long_long,
  ctconv_unsigned_long_long,
  ctconv_float,
  ctconv_double,
  ctconv_long_double,
  ctconv_count,
};

// The module's initialiser: sets the flag, clears ctype_last_list_item_type and makes the thirteen
// conversion nodes in the run's pool.
void ctype_std_nodes_init();
bool ctype_std_nodes_initialised();
// Clears the flag (the end of each unit's reports); the nodes stay valid.
void ctype_std_nodes_clear_initialised();
// A conversion node; the nodes are made first when none exist yet. Callers must not change them.
c_type_node* ctype_conversion_node(ctype_conversion which);
// The C type of the item of the list cell (operator 72) typed last.
c_type_node* ctype_last_list_item_type();

// Types the tree in the slot bottom-up, inserting the conversions, and stores the C type of the
// whole expression in `result`. An operator without a rule leaves `result` as it was; an empty
// slot does nothing.
void ctype_convert_expression(expression_node*& slot, c_type_node*& result);
void ctype_convert_expression(expr_word& slot, c_type_node*& result);

// ctype_cast_expression to the symbol's C type (built when the symbol has none).
void ctype_cast_to_symbol_type(expression_node*& slot, int32_t symbol);

// Converts one expression of C type `source` (may be nil) to `target`: returns the expression,
// converted or the same one when no conversion is needed; a cast node made here stores its
// target in `source`. signed_flag chooses the signed or the unsigned node of an integer target.
expression_node* ctype_usual_conversion(expression_node* expr, c_type_node*& source, c_type_node* target,
                                        bool signed_flag);
// Promotes a char, short or enum operand to int (unsigned int where the rules say so); updates
// both slots. Nothing happens without a type.
void ctype_integral_promotion(expression_node*& slot, c_type_node*& type);
void ctype_integral_promotion(expr_word& slot, c_type_node*& type);
// The default argument promotions along a chain of list cells (right links): float items become
// double, the others get the integral promotion; an item without a C type is left alone.
void ctype_promote_arguments(expression_node* first_cell);
// Converts the arguments of a call (operators 64 and 69): to the prototype's parameter types under
// strict ANSI, else by the default promotions.
void ctype_type_call(expression_node* call);
// The usual arithmetic conversions of a binary node whose operand types are arithmetic; the
// converted operands go back into the node, their types into the slots.
void ctype_usual_arithmetic(expression_node* node, c_type_node*& left, c_type_node*& right);
// The C type of an intrinsic call (operator 65) by its intrinsic code; `left` and `right` are the
// types of its operands (right: the last argument's).
void ctype_type_intrinsic_call(const expression_node* call, c_type_node*& left, c_type_node*& right,
                               c_type_node*& result);
// A reference to the float literal of a double literal constant symbol (1.5 gives 1.5f), or nil.
expression_node* ctype_float_literal_for(int32_t symbol);

// Statement routines that nothing in the kernel calls: a return statement's expression to the
// result type of the current routine; a switch statement's expression promoted and the
// expressions of its case targets (flow successors not of kind 108) converted to that type.
void ctype_convert_return(statement_record* stmt);
void ctype_convert_switch_cases(statement_record* stmt);

// Clears `count` bytes from `address`.
void mem_zero(void* address, std::size_t count);

// Back to the start state (tests start each case clean).
void ctypeexpr_module_reset();

}  // namespace lor
