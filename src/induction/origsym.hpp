// Origsym: the original-symbol tests. For scalars recorded against a loop it answers whether one of
// them is last assigned conditionally in the loop: within one iteration some path assigns it and
// some path runs through the whole iteration without assigning it, so after the loop the scalar
// may hold a value from an earlier iteration, or from before the loop, rather than the last
// iteration's. Loop fusion and the parallel loop kit ask it before they give a scalar a single
// copy per loop; a record may name the scalar's original symbol, so that assignments to any copy
// of the original count too.
//
// The search is a depth-first walk over the flow successors of one iteration, from the loop's DO
// statement back to it; the data-flow definition sets (ir_analysis/dataflow, made by
// origsym_prepare at the caller's heap level) tell which statements define the scalar. An inner
// DO loop that surely runs at least once is entered but not passed around.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// One scalar to test (`origsym_value_record`). The list is the caller's: records are added at its
// end, and the list order of the tests is newest first.
struct origsym_record {
  int32_t symbol = 0;
  expression_node* value = nullptr;  // an expression giving the scalar's value; nil for none
  int32_t original = 0;              // the scalar's original symbol, 0 for none
  int32_t same_value = -1;           // the index of an earlier record with the same value, -1 none
  bool flag = false;                 // given by the caller; cleared by a test that finds nothing
  bool marked = false;               // no value, a shared value, or an assignment to the original found
};

// Sets the module's flag and clears the list and the per-block table.
void origsym_module_init();
bool origsym_initialised();

// Computes the data-flow definition sets for the block (the unit's root block for nil), at the
// caller's heap level (callers bracket their tests with a heap mark, as every user of the data-flow
// sets does); false when they cannot be made. Without keep the per-block table is made afresh, and on failure the loops
// whose first statement follows a "start using temporaries" statement, and the loops inside them,
// lose their concurrent candidate bit (with the concurrency switch on) and their vector candidate
// bit (with the vector switch on).
bool origsym_prepare(block_record* block, bool keep);
// The record list of the analysis.
std::vector<origsym_record>& origsym_records();
// Adds a record to the list: the value as an expression (nil: none).
void origsym_record_value(int32_t symbol, expression_node* value, bool flag);
// The same with the value coded as a number: 0 none, positive the scalar's original symbol,
// negative minus the number of an expression giving its value. A record with a value is linked to
// the first earlier record with an equal value, and both are marked.
void origsym_record_value(int32_t symbol, int32_t value, bool flag);
// True when some scalar of the list is last assigned conditionally in the block; unless test_only
// the first such scalar is reported (origsym_report_conditional). When none is and the last
// record's search found an assignment, every record's flag is cleared.
bool origsym_check_conditional(std::vector<origsym_record>& records, block_record* block, bool test_only);
// The parallel loop kit's name of the same test.
bool origsym_try_replace(std::vector<origsym_record>& records, block_record* block, bool test_only);
// The test for one record: some path of one iteration assigns the scalar and some path comes back
// to the loop's DO statement without assigning it.
bool origsym_scalar_test(origsym_record& record, block_record* block);
// One step of the search, at statement t: false when the search is to stop on this path's account.
bool origsym_this_branch(statement_record* t, origsym_record& record, block_record* block);
// Whether the tree holds a store reference (operator 2) of the symbol; with copies, also of a copy
// (flag_expansion) whose original is the symbol.
bool origsym_expr_mentions(const expression_node* expression, int32_t symbol, bool copies);
// Reports the scalar's original as last assigned conditionally in the block: 270380 (and the
// concurrent candidate bit cleared, concurrency reason 14) with the concurrency switch on, 130304
// (the vector candidate bit, vector reason 14) with the vector switch on.
void origsym_report_conditional(block_record* block, const origsym_record& record);
// Whether the block was reported since the per-block table was last made.
bool origsym_block_reported(const block_record* block);

// Back to the start state (tests start each case clean).
void origsym_module_reset();

}  // namespace lor
