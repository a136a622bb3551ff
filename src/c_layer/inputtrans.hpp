// Inputtrans: input-translation utilities over expressions and loops: the trip count of a DO
// loop, the value expression of a symbol, the symbol of a declarator, compiler temporaries and
// the replacement of one of a statement's expressions (loop fusion, the parallel-region
// construction, the building of declarations and the srlcd treatment call them).
//
// The module also keeps, at the heap's permanent level, lists for routines that nothing in the
// kernel calls yet: loop records (one per DO statement, with its trip count and copies of its
// bounds), subfield records of arrays inside structures with their bound pairs, and dimension
// records (seven words) from which subscripts and dimensions are built. Each list has a head and
// a tail and is freed as a whole.
//
// Constants made here have small_int_type_code (an integer of the default size, at most 4 bytes);
// integers of the subfield bounds default_int_type_code (the default integer size).
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The two integer type codes of the start of a file.
int32_t inputtrans_default_int_type_code();
int32_t inputtrans_small_int_type_code();

// A new trip-count expression for the DO control chain: (limit - initial + step) / step, or
// limit - initial + 1 without a step. A count that folds to 1 or more is that constant; a count
// that folds below 0 is the constant 0; a count that cannot be negative (limit, initial value and
// step each absent, a constant of at least 0 or MAX(x, 0)) is the simplified count; any other is
// MAX(count, 0), simplified.
expression_node* inputtrans_trip_count_expr(const expression_node* control);
// A new expression for the symbol's value: 1 for symbol 0, the known integer value, the folded or
// copied value expression, else a use reference.
expression_node* inputtrans_symbol_value_expr(int32_t symbol);
// The symbol a declarator declares, along the left operands (54 and 161 passed, 212 two levels);
// any other operator is the internal error "Unknown node in declarator" and the walk goes on with
// its left operand. 0 at the end of the chain.
int32_t inputtrans_declarator_symbol(const expression_node* declarator);
// A new compiler temporary: of the expression's type when given, else of the type code; its rank
// word the rank, shape array for a nonzero rank, a structure temporary (type 27) with 0x1000 in its
// second flag word.
int32_t inputtrans_new_temp_symbol(int32_t rank, int32_t type_code, const expression_node* expression);
// Replaces one of the statement's expressions by `expression`: slot 0 the node's left operand,
// slot 1 its right operand, any other slot the statement's expression; the old one is freed and the
// statement marked changed.
void inputtrans_set_bound_expr(statement_record* stmt, expression_node* expression, expression_node* node,
                               int32_t slot);
// Sets the module's flag and clears its word; loop fusion calls it.
void inputtrans_module_init();
bool inputtrans_initialised();

// --- Routines that nothing in the kernel calls. ---

// From a statement along the lexical successors, kinds 21 and 23 opening and 22 and 25 closing:
// the statement that closes the first one opened; nil when none does.
statement_record* inputtrans_matching_closer(statement_record* from);
// Flag 0x80000 on every statement of kinds 0 to 134 from `first` to the last statement of its
// block.
void inputtrans_mark_block_range(statement_record* first);
// Flag 0x80000 on every statement of kinds 0 to 127 from a to b; returns b's lexical successor.
statement_record* inputtrans_mark_range(statement_record* a, statement_record* b);

struct inputtrans_loop_record {
  inputtrans_loop_record* next = nullptr;
  int32_t key = 0;
  expression_node* trip_count = nullptr;  // (upper - lower + step) / step, simplified
  expression_node* lower = nullptr;       // copies of the DO's bounds (step nil when absent)
  expression_node* upper = nullptr;
  expression_node* step = nullptr;
  block_record* loop = nullptr;           // the DO statement's block
  std::uint8_t mark = 0;
  std::intptr_t chain_word = 0;
};
// One record per DO statement (kind 39) of the list, appended to the loop list; keys count from
// 1. A constant count becomes the larger of it and 0; another count is wrapped in MAX(count, 0)
// unless without_max. Returns the first record made, nil when none was.
inputtrans_loop_record* inputtrans_loop_records_build(const std::vector<statement_record*>& do_statements,
                                                      bool without_max);
inputtrans_loop_record* inputtrans_loop_records_first();
inputtrans_loop_record* inputtrans_loop_records_last();
// Frees every loop record and its expressions.
void inputtrans_loop_records_free();

// Along member selections (43) the node whose reference is the symbol; none is the internal error
// "can not find array-symbol in subfield expression." and the missing-return report, which stop
// the run.
expression_node* inputtrans_subfield_array_node(expression_node* expression, int32_t symbol);

struct inputtrans_bound_pair {
  inputtrans_bound_pair* next = nullptr;
  int32_t dimension = 0;
  expression_node* lower = nullptr;  // intrinsic call 438 (dimension, base)
  expression_node* upper = nullptr;  // intrinsic call 655 (dimension, base)
};
struct inputtrans_subfield_record {
  inputtrans_subfield_record* next = nullptr;
  int32_t symbol = 0;
  int32_t rank = 0;
  expression_node* base = nullptr;        // a copy of the subfield expression
  expression_node* array_node = nullptr;  // its node that names the symbol
  inputtrans_bound_pair* pairs = nullptr;  // from the rank down to 1
};
// The record of the symbol whose base matches the expression (expr_match), nil when none.
inputtrans_subfield_record* inputtrans_subfield_find(int32_t symbol, const expression_node* base);
// The record, made (without pairs) when missing.
inputtrans_subfield_record* inputtrans_subfield_get(int32_t symbol, const expression_node* base);
// A new record with one bound pair per dimension, from the symbol's rank down to 1.
inputtrans_subfield_record* inputtrans_subfield_with_bounds(int32_t symbol, const expression_node* base);
// Frees every subfield record with its pairs.
void inputtrans_subfields_free();

struct inputtrans_dimension_record {
  inputtrans_dimension_record* next = nullptr;
  expression_node* index = nullptr;  // the subscript, or nil for the range lower:upper
  expression_node* lower = nullptr;
  expression_node* upper = nullptr;
  int32_t symbol = 0;                // the temporary made for the bound, 0 none
  int32_t dimension = 0;
  std::intptr_t spare = 0;
};
// Appends a dimension record (the expressions are owned by the record).
inputtrans_dimension_record* inputtrans_dimension_add(expression_node* index, expression_node* lower,
                                                      expression_node* upper);
inputtrans_dimension_record* inputtrans_dimensions_first();
void inputtrans_dimensions_free();
// Appends one subscript (54) per dimension record to the expression: the record's index, or the
// range lower:upper (60 over 61). Returns the new expression.
expression_node* inputtrans_append_subscripts(expression_node* expression, const inputtrans_dimension_record* first);
// When every bound of the list is a constant and the list has the symbol's rank: the symbol's
// dimensions from the bounds (class-15 temporaries holding the bound expressions); otherwise, when
// the symbol's value expression folds, its value becomes that constant. Whether it changed.
bool inputtrans_dimensions_from_bounds(int32_t symbol, const inputtrans_dimension_record* first);
// The declaration statements (kind 6, then kind 7 for the dimensions; operator 160 nodes with the
// keyword word 5 or 30) of an array symbol, before `at`, or before each distinct flow successor of
// `at` when each_successor is set.
void inputtrans_declare_array(int32_t symbol, statement_record* at, bool each_successor);
// The assignment target = MALLOC(size) before `before`: the symbol "MALLOC" found or made (class
// 10, default_int_type_code, shape 2, flag bit 3); an existing one not of class 0, 10 or 11 makes
// no assignment (nil).
statement_record* inputtrans_malloc_assignment(expression_node* target, expression_node* size,
                                               statement_record* before);
// A reference to the symbol subscripted, for each loop record, by its loop's trip-count node
// (operator 177) plus 1.
expression_node* inputtrans_tripcount_reference(int32_t symbol, const inputtrans_loop_record* first);
// Wraps first .. last in a new DO loop over the index from 1 to the record's trip count, with its
// original-loop record; with the assertions switch on, asserts that the trip count is not 0 and
// that lower is at most upper, and gives the index property 64.
block_record* inputtrans_wrap_loop(statement_record* first, statement_record* last, int32_t index,
                                   const inputtrans_loop_record* record);
// In the tree, the block word of the trip-count and loop nodes (operators 175 to 181, 191 to 194,
// 217, 221) becomes its mapped value from the (key, value) pairs of block numbers.
void inputtrans_map_keys(expression_node* tree, const std::vector<std::pair<int32_t, int32_t>>& pairs);
void inputtrans_map_keys_range(statement_record* first, statement_record* last,
                               const std::vector<std::pair<int32_t, int32_t>>& pairs);
// Writes text 0, 1 or 2 of the small table and a newline to the error stream.
void inputtrans_error_text(int32_t index);

// Back to the start state (tests start each case clean).
void inputtrans_module_reset();

}  // namespace lor
