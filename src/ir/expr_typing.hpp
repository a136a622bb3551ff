// Types and shapes of expressions (module Exprutil).
//
// Every node carries the type code and the shape of its value. They are computed when a node is
// built and on request over whole trees, from the operands, the symbol table, the C type of the
// expression and the intrinsic table, by one rule per operator: a relation is a C int (14), mixed
// arithmetic takes the wider type (the result-type table), an address is type 5, an integer
// exponent leaves the base's type alone, and a complex node widens itself to the precision of a
// real operand.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct original_loop_record;

constexpr int32_t type_code_count = 28;  // type codes 0..27

// The result type of binary arithmetic on (left type, right type): the larger code, except that
// row and column 5 (addresses) give 5 and (5, 5) gives 14.
int32_t expr_result_type(int32_t left_type, int32_t right_type);

void expr_set_type(expression_node* node);
void expr_set_shape(expression_node* node);
// Walks the tree bottom-up (right subtree, left subtree, node): every node is typed, and shaped
// too with also_shapes. refresh makes symbol references re-read their symbols.
void expr_retype_tree(expression_node* tree, bool refresh_symbols, int32_t unused, bool also_shapes);
void expr_retype_tree_step(expression_node* node);

// The arithmetic rule: logical operands count as their integers; an exponent that is not real
// or complex leaves the base's type while power_switch is off. Sets the node's type.
int32_t expr_arith_result_type(expression_node* node);
// The larger of the present operands' types (0 with none); sets the node's type.
int32_t expr_type_from_operands(expression_node* node);
// The combined shape of the present operands (1 over 2 over 3 over 0); sets the node's shape.
int32_t expr_shape_from_operands(expression_node* node);
// 1 if either shape is 1, else 2 if either is 2, else 3 if either is 3, else 0.
int32_t shape_combine(int32_t a, int32_t b);

int32_t type_real_to_complex(int32_t real_type);
int32_t type_logical_to_integer(int32_t logical_type);

// Operator-72 chains from their first cell, through `right`, up to the first node that is no cell.
void list_set_type(expression_node* first, int32_t type);
expression_node* list_set_shape(expression_node* first, int32_t shape);
void list_type_from_elements(expression_node* first);

// The type of the loop index of a loop block: the larger of the default integer type and 14, or
// of the index symbol's type and 14 when its original loop names an integer index.
int32_t expr_loop_index_type(const block_record* block);
int32_t expr_loop_index_type_of_loop(const original_loop_record* loop);
// A new scalar node of a loop-state operator ("tc#" 176, "ci#" 177, "utc#" 181 ...) naming the
// loop block, typed as its index.
expression_node* expr_make_loop_placeholder(int32_t op, block_record* loop);

// The switches of the typing.
bool expr_refresh_symbol_types();
void expr_set_refresh_symbol_types(bool value);
bool expr_retype_shapes();

// Fills the result-type table and clears the switches (part of expression_nodes_module_init).
void expr_typing_module_init();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void expr_typing_module_reset();

}  // namespace lor
