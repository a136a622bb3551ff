// Full tests: whether an outer loop of a nest tree and the loop directly inside it may exchange
// places, and the bounds both take after the exchange.
//
// The bounds test decomposes the four bound trees linearly in the outer loop's index. A
// rectangular pair (inner bounds free of the outer index) keeps its bounds; a triangular pair
// with unit steps is rewritten by a small table of shapes, and any other is refused. The arc
// test then refuses an exchange that some arc of the outer loop's body forbids: an arc that
// allows "<" at the outer level and ">" at the inner one, carried by no enclosing loop, unless it
// is the self-dependence of a recognised reduction whose reference is free of both indexes.
//
// With provisional copies every tree handed out is a fresh copy the caller owns; without, the
// input trees themselves are handed out and shared.
#pragma once
#include <cstdint>

#include "ir/condition_trees.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;
struct loop_nest_tree;

// The switches the tests read: self-dependences of reductions do not forbid an exchange, and
// triangular pairs may be exchanged. Both on by default; the engine pass sets the first per nest.
struct full_tests_switches {
  bool order_reductions = true;
  bool triangular_interchange = true;
};
full_tests_switches& full_tests_settings();

// The reduction class of an assignment with its read reference; the classes 11 to 14 and 26 to 28
// let a self-dependence pass. Without one installed (tests install their own) it is
// reduction_classify of the statement's expression.
using full_reduction_classifier = int32_t (*)(statement_record* assignment, expression_node* read_reference);
void full_tests_set_reduction_classifier(full_reduction_classifier classifier);

// The outputs of one test: the bounds the outer loop (moving inside) and the inner loop (moving
// outside) take, and whether they were rewritten.
struct full_exchange_bounds {
  condition_node* outer_lower = nullptr;
  condition_node* outer_upper = nullptr;
  condition_node* inner_lower = nullptr;
  condition_node* inner_upper = nullptr;
  std::uint8_t bounds_rewritten = 0;
};

// Whether the loop of the tree's entry `outer` and the inner loop (with the given bound trees)
// may exchange places. The outputs are cleared first; after a refusal they may hold trees for the
// caller to free (full_tests_dispose_outputs).
bool full_test_order_legal(loop_nest_tree* tree, int32_t outer, block_record* inner_loop, condition_node* inner_lower,
                           condition_node* inner_upper, full_exchange_bounds& out, bool provisional);
// Frees the output trees when they are provisional copies, else only clears the holders.
void full_tests_dispose_outputs(full_exchange_bounds& out);
// The provisional copy of a tree (the tree itself without provisional copies).
condition_node* full_tests_provisional_copy(condition_node* tree);

// The level in the tree of the outermost enclosing loop of the entry (from its parent outward)
// that carries a dependence with the directions: one allowing neither "=" nor ">" at its depth.
// 0 when none does.
int32_t full_find_outer_free_level(const loop_nest_tree* tree, int32_t entry, std::uint32_t directions);

// Structural equality of two bound trees (kind 9 is never equal).
bool full_cond_equal(const condition_node* a, const condition_node* b);

// Sets the module's flag and clears the current outer loop.
void full_tests_module_init();
// Back to the start state (tests start each case clean).
void full_tests_module_reset();

}  // namespace lor
