// Algebraquery: symbolic queries that take value ranges into account.
//
// Sign classes (`sign_class_code`) and monotonicity classes (`monotonicity_class_code`) are those
// of algebra_sign.hpp; 0 means that no class was formed. Relation codes are the operators 18 .LT.,
// 19 .LE., 20 .EQ., 21 .NE., 22 .GT., 23 .GE.
//
// Each query builds the range table of its symbols from the assertion database at its start and
// releases it at its end; a query asked inside another reuses the outer one's table.
#pragma once
#include <cstdint>

#include "symbolic/algebra_sign.hpp"

namespace lor {

struct block_record;
struct expression_node;

// The start-up of each input file.
void algebraquery_module_init();
bool algebraquery_initialised();
// Back to the start values (tests start each case clean).
void algebra_query_seam_reset();

// ---- Relations ----
// Exchanges a relation's operands and reverses its operator (18<->22, 19<->23, 20 kept); false,
// and nothing changed, for any other operator (.NE. included). The signature is recomputed.
bool alg_swap_relation(expression_node*& relation);
// Rewrites the relation in the slot to read `symbol rel e` when the symbol's coefficient in
// L - R is +1 or -1; false (slot unchanged) otherwise.
bool algquery_isolate_symbol(expression_node*& relation, int32_t symbol, int32_t mask);

// ---- Value ranges ----
// Builds the ranges of the symbols of e1..e4 (each may be nil) from the assertions of the block
// and the blocks around it; only the outermost of nested builds builds. filter: ignore the
// assertions on the indices of the nest under test (with no pair under test: all of them).
void algquery_build_ranges(block_record* block, bool filter, bool make_default, const expression_node* e1,
                           const expression_node* e2, const expression_node* e3, const expression_node* e4);
// Pairs with each build; only the outermost frees the table.
void algquery_release_ranges();
// The range expression of the symbol's first entry, or nil.
const expression_node* algquery_find_entries(int32_t symbol);

// ---- Sign-class decisions ----
sign_class_code alg_constant_difference_class(int32_t a, int32_t b);
// Class of c - E and of E - c; E nil (0), a constant or a range node, else 7.
sign_class_code algquery_const_minus_expr_class(int32_t c, const expression_node* e);
sign_class_code algquery_expr_minus_const_class(const expression_node* e, int32_t c);
// Class of A - B from constants and constant-ended ranges; true when not 7.
bool algquery_quick_compare(sign_class_code& out, const expression_node* a, const expression_node* b,
                            block_record* context, int32_t feature, bool filter);

// One term of the linear comparison; a cleared atom is the integer 0.
struct linear_atom {
  int32_t value = 0;
  int32_t symbol = 0;
  int32_t infinity_sign = 0;
  bool is_symbol = false;
  bool is_infinity = false;
};
bool algquery_read_atom(linear_atom& atom, const expression_node* e);
void atom_clear(linear_atom& atom);
void atom_copy(linear_atom& to, const linear_atom& from);
void atom_swap(linear_atom& a, linear_atom& b);
void atom_cancel(linear_atom& x, linear_atom& y);
// Class of A - B for sides of at most two simple terms, with the database's relations.
sign_class_code algquery_linear_compare(const expression_node* a, const expression_node* b, block_record* context,
                                        int32_t feature, bool filter);
void algquery_relation_to_class(sign_class_code& out, int32_t relation, bool reversed);
// Whether the relation is decided by the class; truth written only when decided-capable.
bool algquery_decide_by_class(sign_class_code c, int32_t relation, bool& truth);

// ---- Expression bounds ----
// Bounds the expression over the variable ranging over `range` (a range node [lo : hi]).
void algquery_expr_bounds(bool& changed, expression_node*& e, block_record* context, const expression_node* variable,
                          const expression_node* range, int32_t feature, bool filter, bool lower_end,
                          bool upper_end);
bool algquery_ci_bounds(expression_node*& e, bool& normalised, block_record* context, int32_t feature, bool filter);
bool algquery_intrinsic_ranges(expression_node*& e, bool& normalised, block_record* context, int32_t feature,
                               bool filter);
// Range arithmetic: sums of ranges and ranges of ranges flattened, bottom up.
void alg_flatten_ranges(expression_node*& e);
// The loop block of the first iteration-number node in prefix order, or nil.
block_record* alg_find_ci_loop(const expression_node* e);

// ---- Range-based queries ----
bool algquery_reduce_expr(expression_node*& e, block_record* context, int32_t feature, bool filter);
bool algquery_simplify_expr(expression_node*& e, block_record* context, int32_t feature, bool filter);
sign_class_code algquery_sign_class(const expression_node* e, block_record* context, int32_t feature, bool filter);
// Class of A - B; the expressions are not changed.
sign_class_code algquery_compare_exprs(const expression_node* a, block_record* a_context, const expression_node* b,
                                       block_record* b_context, int32_t feature, bool filter);
sign_class_code algquery_range_sign_class(expression_node*& e, bool& normalised, block_record* context,
                                          int32_t feature, bool filter);
// The range comparer on copies the caller hands over (nil stands for 0); normalises them in place.
sign_class_code algquery_range_compare(expression_node*& a, bool& a_normalised, block_record* a_context,
                                       expression_node*& b, bool& b_normalised, block_record* b_context,
                                       int32_t feature, bool filter);
monotonicity_class_code algquery_monotonicity_in_symbol(const expression_node* e, block_record* context,
                                                        int32_t symbol, int32_t feature, bool filter);
monotonicity_class_code algquery_range_monotonicity(expression_node*& e, bool& normalised, block_record* context,
                                                    const expression_node* variable, int32_t feature, bool filter);
// Reduces a copy; true with the value when the result is an integer constant.
bool algquery_reduce_to_constant(const expression_node* e, block_record* context, int32_t feature, bool filter,
                                 int32_t& value);
// D := A - B (consumes both), marked normalised.
void algquery_difference(expression_node*& d, bool& normalised, expression_node*& a, expression_node*& b,
                         int32_t feature);
// The class code of the update x := e at the block: the monotonicity code of the sign class of e - x.
monotonicity_class_code algquery_update_class(const expression_node* e, int32_t symbol, block_record* block);

// ---- Conditions over a loop index ----
bool algquery_rewrite_condition(expression_node*& cond, block_record* context, int32_t symbol,
                                const expression_node* first, const expression_node* second, int32_t feature,
                                bool filter);
bool algquery_rewrite_negated_condition(expression_node*& cond, block_record* context, int32_t symbol,
                                        const expression_node* first, const expression_node* second,
                                        int32_t feature, bool filter);
bool algquery_minimum_over_range(expression_node*& e, block_record* context, int32_t symbol,
                                 const expression_node* first, const expression_node* second, int32_t feature,
                                 bool filter);
bool algquery_maximum_over_range(expression_node*& e, block_record* context, int32_t symbol,
                                 const expression_node* first, const expression_node* second, int32_t feature,
                                 bool filter);

}  // namespace lor
