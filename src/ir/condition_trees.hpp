// Conditiontrees: the small symbolic trees over loop bounds with which the full loop engine tests
// candidate loop orders against dependence arcs. Each node is a condition_node of the registry
// "full_bound_expressions", so that a whole pass's trees can be dropped at once.
//
// Kinds: 0 an integer constant, 1 a variable (symbol number), 2 sum, 3 difference, 4 product,
// 5 and 6 further binary kinds, 7 a per-loop value (its block), 8 any other expression (the node
// itself, shared and never copied), 9 a bound that cannot be analysed (no operands).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// The node kinds.
enum : int32_t {
  cond_kind_constant = 0,
  cond_kind_variable = 1,
  cond_kind_sum = 2,
  cond_kind_difference = 3,
  cond_kind_product = 4,
  cond_kind_min = 5,
  cond_kind_max = 6,
  cond_kind_loop_value = 7,
  cond_kind_expression = 8,
  cond_kind_unanalysable = 9,
};

struct condition_node {
  int32_t kind = 0;
  int32_t reserved = 0;
  std::intptr_t operand1 = 0;  // leaves: the value; kinds 2-6: the first subtree
  std::intptr_t operand2 = 0;  // kinds 2-6: the second subtree

  condition_node* first() const { return reinterpret_cast<condition_node*>(operand1); }
  condition_node* second() const { return reinterpret_cast<condition_node*>(operand2); }
  void set_first(condition_node* n) { operand1 = reinterpret_cast<std::intptr_t>(n); }
  void set_second(condition_node* n) { operand2 = reinterpret_cast<std::intptr_t>(n); }
  block_record* block() const { return reinterpret_cast<block_record*>(operand1); }
  expression_node* expression() const { return reinterpret_cast<expression_node*>(operand1); }
};

// Whether the kind holds two subtrees (2 to 6) or a leaf value (0, 1, 7, 8).
bool cond_kind_is_binary(int32_t kind);
bool cond_kind_is_leaf(int32_t kind);

// Sets the module flag, clears its scratch word and registers "full_bound_expressions" with
// min(max(b*b*n/10, 100), 10000) records per chunk (b the unit's block count, n its expression
// node count).
void cond_module_init();
bool cond_initialised();
// The chunk size the last set-up chose.
int32_t cond_chunk_size();
// A new node of the kind with its operands cleared (other kinds keep what the record held).
condition_node* cond_node_new(int32_t kind);
// Gives the node back; the variable becomes nil.
void cond_node_free(condition_node*& node);
// Frees the tree bottom-up; the variable becomes nil; nil does nothing.
void cond_tree_dispose(condition_node*& node);
// A copy of the tree; a kind-8 leaf shares its expression.
condition_node* cond_tree_copy(const condition_node* node);
// Gives every record back and keeps the registry.
void cond_pool_empty();
// Deregisters the registry.
void cond_pool_release();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void cond_module_reset();

}  // namespace lor
