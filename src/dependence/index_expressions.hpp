// Index expressions: the linear forms of subscripts and DO bounds over the loop indices of the
// nest under analysis. A node has the fields of an expression_node, so the generic walks work on
// it; scratch0 holds its nest level (the deepest loop level it depends on, -1 for none), the
// other scratch words are 0 in the nodes made here. The nodes live in the pool "Index_Expression"
// (100 per chunk) from indexexpr_pool_init until the region's release; they hang on expression
// trees, so readers test them with indexexpr_valid before use.
//
// expr_order_compare is the three-way order of expression trees that keeps linear forms canonical
// and that other passes use to compare trees. It compares record numbers (blocks, nodes), never
// addresses, and walks with a stack of its own, so deep trees cost no recursion.
//
// indexexpr_create_all builds the linear forms of the current region (dep_graph): every subscript
// of every statement of the region gets the form of its subscript expression in scratch0 of the
// subscript's left operand, and every bound cell of a DO header the form of its operand in its own
// scratch0. A form is a right-leaning sum (operator 11) of one term per level, deepest level on
// top: at a loop level the invariant part of that level and coefficient times the loop's index
// node (175 "sdi#", or 177 "i#" where the array position is elsewhere addressed through the loop's
// counter, the index then read as lower bound plus step times counter), the constant last. A
// product of sums is expanded; a subexpression that is not linear (a call, a floating value, a
// division) is one copied term at its level.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
using Index_Expression = expression_node;

constexpr int32_t indexexpr_nodes_per_chunk = 100;

// Registers a new pool and makes the two markers (operator 241).
void indexexpr_pool_init();
bool indexexpr_initialised();
// Frees every node and the pool; the module is uninitialised after it.
void indexexpr_pool_free();
// A node of the pool with every field cleared (the pool starts when it has not).
Index_Expression* indexexpr_new();
// False for nil and for either marker; true for a node of the pool; any other address is the
// internal error "invalid index_expression".
bool indexexpr_valid(const Index_Expression* node);
// The node's thing number; a pointer outside the pool stops the run.
int32_t indexexpr_number(const Index_Expression* node);
// The end of a term list, and a level entry holding more than one term.
Index_Expression* indexexpr_end_marker();
// The index expression of a subscript folded into the one before it.
Index_Expression* indexexpr_folded_marker();
// The nest level word of an index expression (-1 for nil).
int32_t indexexpr_level(const Index_Expression* node);
// The index expression of a subscript (operator 54): it hangs in scratch0 of the subscript's left
// operand. Nil when nothing hangs there.
Index_Expression* indexexpr_of_subscript(const expression_node* subscript);
void indexexpr_hang(expression_node* subscript, Index_Expression* index);
// The integer value of an expression or index expression that evaluates to a constant.
bool indexexpr_constant_value(const expression_node* e, int32_t& value);
// The loop level from which loops of the region under analysis count (block_depth).
int32_t indexexpr_base_loop_level();

// Flags of expr_order_compare.
struct expr_order_flags {
  bool by_level = false;          // the nest level word orders first
  bool op2_as_op1 = false;        // a definition reference reads as a use
  bool ops2_to_4_as_op1 = false;  // every reference form reads as a use
  bool symbol_constants = false;  // a symbol known to be constant equals that constant
  bool integer_kinds_alike = false;  // integer constants of different integer types are equal
};
// 0 equal, 1 a orders before b, 2 a orders after b.
int32_t expr_order_compare(const expression_node* a, const expression_node* b, expr_order_flags flags = {});

// Builds the forms of every subscript and DO bound of the current region. A loop index of the
// region is an index term; one of a loop outside the region an invariant symbol.
void indexexpr_create_all();
// The form of one integer expression under the DO stack and base symbol in force.
Index_Expression* indexexpr_build(const expression_node* e);

// Back to the start values (tests start each case clean, after the storage managers).
void index_expressions_reset();

}  // namespace lor
