// Reduction nodes: reduction recognition over the current dependence graph, and the reduction
// wrapper nodes (operators 190 to 194) of expression trees.
//
// Recognition (reduction_module_init, then reduction_setup_nest, which the graph post-pass runs
// when the reduction switch is on) splits the graph's items into strongly connected components
// over the flow, anti and output arcs (a loop-independent anti arc and a BROKEN arc are left out)
// and accepts a component when every statement in it is an assignment that updates the same
// variable by the same reduction class, and every arc among them joins the statements' own reads
// and writes of that variable (an update whose other operands read what the updates write is
// none). An accepted component's arcs are marked: each item's arcs
// to itself REDUCTION, its arcs to the other items of the component BROKEN. The results land in
// the tables of block_conversions.hpp, which live until reduction_release_nest.
//
// The target-level test asks the parallelization's non-serial level finder for the subscript of
// the written element that varies with each loop. A floating (real or complex) reduction is
// accepted only where its block allows reassociation (reduction_reassociation_allowed).
//
// reduction_module_init also starts the non-serial block test (nonserial_blocks.hpp) and installs
// the reader of these tables through which it sees each item's carried levels and written atom.
//
// A wrapper's right operand is the wrapped expression; except for 190 its left operand is the
// block it belongs to. A run of wrappers 190 to 194 linked through the right operand is a chain,
// the expression below the last its tail.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct dependence_arc;
struct expression_node;
struct statement_record;

// --- Recognition. ---
void reduction_module_init();
bool reduction_module_initialised();
void reduction_setup_nest();
// Frees the tables of the nest and clears the initialised flags (a second call does nothing).
void reduction_release_nest();
// Examines the component of one item; reduction_reject_group gives every item of the component
// class 5 and no carried levels or references.
void reduction_classify_group(int32_t item);
void reduction_reject_group(int32_t group);
// Whether the component search leaves the arc out: BROKEN, none of flow, anti and output, or an
// anti arc whose directions are all "=" (within reduction_equal_mask).
bool reduction_arc_ignored(const dependence_arc* arc);
// The base variable of the arc's sink reference (else of its source reference, when that differs),
// or with no arc of the expression: down operators 43 and 54 by the left operand to a variable
// reference; 0 when there is none.
int32_t reduction_arc_base_symbol(const dependence_arc* arc, const expression_node* expression);
bool reduction_stmt_is_assignment(const statement_record* stmt);
// The subscript test of an item's self output arc; false rejects the component.
bool reduction_check_target_levels(const dependence_arc* arc, int32_t item);
// Tarjan's strongly connected components of the graph's items over the arcs that `ignored` does
// not leave out, numbered from 1 in the order they complete, into component[item] (sized to the
// item count + 1; index 0 unused). Only items whose entry is -1 start a search. Returns the last
// number given.
int32_t reduction_item_components(std::vector<int32_t>& component, bool (*ignored)(const dependence_arc*));
// Bit 0 and the "=" bit of every level 1 to 10.
std::uint32_t reduction_equal_mask();
// Whether every flow, anti and output arc (not BROKEN) from one of the items to one of them joins
// the items' own reduction references: at each end the read_refs or write_refs entry of the arc's
// item (both indexed by item). A member's other references to what the updates write (another
// element of the variable, an alias, a call) would see partial values once the updates are
// reordered, so such an arc rules the reduction out.
bool reduction_arcs_join_refs(const std::vector<int32_t>& items, const std::vector<expression_node*>& read_refs,
                              const std::vector<expression_node*>& write_refs);

// --- Wrapper nodes. ---
bool reduction_expr_has_node(const expression_node* expression);
bool reduction_stmt_has_node(const statement_record* stmt);
// The block of a wrapper: the current statement's block for 190, the left operand for 191 to 194,
// 217 and 221; nil for nil and any other operator.
block_record* reduction_wrapper_block(const expression_node* node);
// Orders the chain at head by the depth of the wrappers' blocks (outermost first) and returns the
// new head: the first wrapper on a block of kind 3 to 7, or the first one; the wrappers sorted
// before the new head are freed. The whole chain is sorted, however long.
expression_node* reduction_chain_sort(expression_node* head);
// Sorts the first chain met on each path of the tree; returns the tree's new root.
expression_node* reduction_expr_normalize(expression_node* expression);
// Makes the statement current and normalises its expression.
void reduction_stmt_normalize(statement_record* stmt);
// Whether the left side is a plain scalar variable that no block from the statement's block out
// to the unit (exclusive) holds in its block symbol set.
bool reduction_lhs_is_local(const statement_record* stmt);
// The wrapper chain of a recognised reduction item, region block first: 194 where the loop
// carries the reduction and the written element varies with it, 192 where it carries it and the
// element does not vary, 193 where the loop does not carry it; each on the best-known
// replacement of its block. Nil outside 1..count, without tables or for a class that is none.
expression_node* reduction_build_wrapper_chain(int32_t item);

// Back to the start state (tests start each case clean).
void reduction_nodes_reset();

}  // namespace lor
