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
void algebra_query_module_init();
bool algebra_query_initialised();
// Back to the start values (tests start each case clean).
void algebra_query_seam_reset();

// ---- Relations ----
// Exchanges a relation's operands and reverses its operator (18<->22, 19<->23, 20 kept); false,
// and nothing changed, for any other operator (.NE. included). The signature is recomputed.
bool alg_swap_relation(expression_node*& relation);
// Rewrites the relation in the slot to read `symbol rel e` when the symbol's coefficient in
// L - R is +1 or -1; false (slot unchanged) otherwise.
bool algquery_isolate_symbol(expression_node*& relation, int32_t symbol, int32_t mask);
// Between begin and end (one derivation of a unit's assertions, over which the symbols' records
// and the switches stay as they are), the range build isolates each stored relation for a symbol
// once: later builds that meet the same relation, node for node, take a copy of the result. The
// walk of a block enters a fact per assignment and every entry rebuilds the ranges of the
// symbols it names, so without the memo each fact would be solved again for every later fact.
// The calls nest; the last end frees what the memo holds.
void algquery_isolation_memo_begin();
void algquery_isolation_memo_end();

// ---- Value ranges ----
// The symbols a range expression mentions (an entry's successors), or the query's own symbols.
struct range_successor_cell {
  int32_t symbol = 0;
  int32_t spare = 0;
  range_successor_cell* next = nullptr;
};

// One possible range of one symbol, on the heap at the current mark level. range_expr is a range
// node [lo : hi] (either end may be an infinity of sign -1 or +1), a single expression the symbol
// equals, or the unsigned infinity (nothing known; the default entry).
struct range_entry {
  range_entry* entry_next = nullptr;  // the symbol's next entry, in creation order
  std::uint32_t visit_flags = 0;      // range_visit_*
  int32_t entry_level = 0;            // substitution level: 0 the query root, negative below it
  int32_t lowlink = 0;                // lowest depth-first number reachable; names the component
  int32_t dfs_number = 0;             // depth-first number (the query root has 1)
  range_entry* stack_link = nullptr;  // the component walk's stack
  range_entry* visited_link = nullptr;  // the component walk's visited list
  int32_t nesting_count = 0;          // substitutions of this entry under way (recursion guard)
  range_successor_cell* successors = nullptr;
  expression_node* range_expr = nullptr;
};
constexpr std::uint32_t range_visit_component = 0x1;  // component levels assigned
constexpr std::uint32_t range_visit_level = 0x2;      // level assigned inside its component
constexpr std::uint32_t range_visit_fixed = 0x4;      // fixed-range pass done
constexpr std::uint32_t range_visit_on_stack = 0x8;   // on the component walk's stack

struct sparse_assoc_type;
// The module's range table: the map "range_table" from a symbol number to its first entry.
struct range_table_record {
  sparse_assoc_type* map = nullptr;
  int32_t range_table_state = 0;  // 0 once created, -1 once destroyed
  int32_t range_table_depth = 0;  // range-table uses open (0 when idle)
};
range_table_record& algquery_range_table();
// Creates the map (3 expected keys, caller values, default 0) and zeroes state and depth.
void algquery_create_range_table(range_table_record& table);
// Destroys the map; state -1, depth 0.
void algquery_destroy_range_table(range_table_record& table);

// Builds the ranges of the symbols of e1..e4 (each may be nil) from the assertions of the block
// and the blocks around it, and their substitution levels; only the outermost of nested builds
// builds. filter: ignore the assertions that mention the index of a loop from the block up to the
// pair's stop block (with no pair under test: every loop around the block).
void algquery_build_ranges(block_record* block, bool filter, bool make_default, const expression_node* e1,
                           const expression_node* e2, const expression_node* e3, const expression_node* e4);
// Pairs with each build; only the outermost frees the table.
void algquery_release_ranges();
// The range expression of the symbol's first entry, or nil.
const expression_node* algquery_find_entries(int32_t symbol);
// The symbol's first entry, or nil.
range_entry* algquery_first_entry(int32_t symbol);

// One side of one symbol's bounds: slot 0 the tightest integer constant, slots 1..10 distinct
// symbolic bounds.
struct bound_set {
  expression_node* slots[11] = {};
};
// Adds the bound (consumed) to the set; `first` puts a symbolic bound in slot 1.
void algquery_add_bound(bound_set& set, expression_node* bound, bool lower, bool first);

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
// The symbols already substituted in one series of passes, on the heap.
struct exclusion_cell {
  int32_t symbol = 0;
  int32_t spare = 0;
  exclusion_cell* next = nullptr;
};
void algquery_free_exclusions(exclusion_cell*& list);
// One substitution pass at the level (lowered when only lower levels have candidates); mode 2
// single expressions, | 4 two-sided ranges, | 8 infinite entries. Whether it changed e.
bool algquery_substitution_pass(expression_node*& e, bool& normalised, int32_t& level, int32_t mode,
                                block_record* context, int32_t feature, bool filter, exclusion_cell*& exclusions);
// Bounds e by the symbol's range entry, by e's monotonicity in the symbol (both ends when neither
// end flag is set).
void algquery_substitute_bound(bool& changed, expression_node*& e, bool& normalised, int32_t symbol,
                               range_entry& entry, block_record* context, int32_t feature, bool filter,
                               bool lower_end, bool upper_end);
// Whether e is a multiple of the divisor: 1 no, 2 yes, 3 undetermined.
int32_t algquery_divisibility(const expression_node* e, int32_t divisor, block_record* context, int32_t feature,
                              bool filter);
// The forward difference e(s + 1) - e(s) in the symbol, reduced; a new expression.
expression_node* algquery_reduced_difference(const expression_node* e, int32_t symbol, block_record* context,
                                             int32_t feature, bool filter);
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
