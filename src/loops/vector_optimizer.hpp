// Vector optimizer: how the array references of one statement walk through memory when a given loop
// of a candidate ordering runs innermost, measured for the ordering comparison (stride_order).
//
// A reference is a member selection (43) or a subscript (54) node, measured as a whole; every
// other node is searched through its operands. Subscript position 1 is the subscript of the top
// subscript node, the dimension that is contiguous in row-major order (2 when the top node is a
// member selection); each subscript met walking down takes the next position. The stride class of
// a reference in a loop is 0 (the index occurs in no subscript), 1 (unit stride), 2 (non-unit
// stride) or 3 (not linear); it is read from the linear index expressions that dependence analysis
// hangs on the subscripts, so the measures are only meaningful while the nest's graph exists.
//
// The cache-line cost of a statement sums over its references: 1 for unit stride, e for any
// other stride, e = (CACHELINE + w - 1) / w for elements of w bytes (the host's type sizes), 4 when
// CACHELINE is below 1; a reference stored into costs twice.
//
// The two stride tables count, per nest level 1..10 and subscript position 1..29, the (reference,
// loop) pairs in which the loop's index occurs in that position alone, simply. Nothing here
// changes the intermediate representation.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct loop_nest_tree;

constexpr int32_t vector_optimizer_table_levels = 10;
constexpr int32_t vector_optimizer_table_positions = 29;
// The estimate of a loop whose bounds say nothing (the settings' default trip count).
constexpr int32_t vector_optimizer_default_trip_estimate = 101;

// Counts indexed by nest level 1..10 and subscript position 1..29.
struct vector_optimizer_table {
  int32_t counts[vector_optimizer_table_levels + 1][vector_optimizer_table_positions + 1] = {};
  int32_t& at(int32_t level, int32_t position) { return counts[level][position]; }
  int32_t at(int32_t level, int32_t position) const { return counts[level][position]; }
  void clear();
};
// The best-ordering table and the this-ordering table; they live for the whole run.
vector_optimizer_table& vector_optimizer_best_table();
vector_optimizer_table& vector_optimizer_this_table();
enum : int32_t { vector_optimizer_table_this_ordering = 0, vector_optimizer_table_best_ordering = 1 };

// The symbol of the index cell (165) of the loop's DO statement; 0 without one.
int32_t vector_optimizer_loop_index_symbol(const block_record* loop);

// Countable: no base node, a base of operator 4, a symbol not derived from another, a derived
// symbol whose parent is no array, or a derived symbol without a parent and without a defining
// expression. Excluded: the base symbol carries one of the two stride-exclusion flags.
bool vector_optimizer_reference_countable(const expression_node* reference);
bool vector_optimizer_reference_excluded(const expression_node* reference);
// Whether the expression reads the index symbol or the loop's iteration node (177).
bool vector_optimizer_expr_mentions_index(const expression_node* e, const block_record* loop, int32_t index_symbol);
// Whether the subscript expression is a simple function of the index: i, i + 1, n - i and b[i]
// are; 2 * i and i + i are not.
bool vector_optimizer_subscript_is_simple(const expression_node* e, const block_record* loop, int32_t index_symbol);
// 1 when the reference is unit-stride in the loop (its index simply in position 1 and in no
// other subscript), else 0.
int32_t vector_optimizer_reference_unit(const expression_node* reference, const block_record* loop, int32_t index_symbol);
// The number of unit-stride references of a statement's expression in the loop; 0 for none.
int32_t vector_optimizer_count_unit_references(const expression_node* expression, const block_record* loop);

// The stride class 0..3 of a reference in the loop (the loop becomes the current loop).
int32_t vector_optimizer_classify_reference(const expression_node* reference, const block_record* loop);
// The index term class 0..3 of an index expression, and its class as a factor of a product,
// with respect to the current loop.
int32_t vector_optimizer_index_term_class(const expression_node* index_expression);
int32_t vector_optimizer_index_product_class(const expression_node* index_expression);
// Notes whether the loop's step is other than the integer constant 1 (its step cell's index
// expression).
void vector_optimizer_note_loop_step(const block_record* loop);

// The cache-line cost of a statement's expression in the loop; 0 without expression or loop.
int32_t vector_optimizer_count_expression(const expression_node* expression, const block_record* loop);
// Whether a reference costs twice: its walk down the left operands meets an assignment target
// (operator 2 or 3) before a plain use.
bool vector_optimizer_reference_costs_double(const expression_node* reference);
// The estimated iterations of a loop: 101 without bounds; the loop's own estimate (else 101) for
// bounds that are not constants; otherwise (upper - lower + 1) / step, truncated, which may be 0
// or negative.
int32_t vector_optimizer_loop_trip_estimate(const block_record* loop);

// Adds the statement's references to the this-ordering table (vector_optimizer_table_this_ordering) or the
// best-ordering table, with the loops of the tree.
void vector_optimizer_count_statement_tables(const expression_node* expression, const loop_nest_tree* tree, int32_t which);

// The report of both tables on the listing unit; no phase calls it.
void vector_optimizer_print_tables();

// Variants no phase calls: unit stride judged from the reference's own subscript chain, and the
// number of countable references of class 2 or 3.
int32_t vector_optimizer_reference_is_unit_variant(const expression_node* reference, const block_record* loop,
                                         int32_t index_symbol);
int32_t vector_optimizer_count_nonunit_references(const expression_node* expression, const block_record* loop);

// Sets the initialised flag and clears the current loop and the index-symbol array; the per-nest
// driver runs it before the orderings of a nest are compared.
void vector_optimizer_module_init();
bool vector_optimizer_module_initialised();
// Clears the initialised flag (the driver, when a nest is done).
void vector_optimizer_module_clear_initialised();
// Back to the start state, the tables included (tests start each case clean).
void vector_optimizer_module_reset();

}  // namespace lor
