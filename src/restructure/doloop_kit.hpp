// DO-loop kit: making a DO loop out of a range of statements, and the original-loop record that the
// listing and the later phases read for it.
//
// The C front end wraps the loops its initializers ask for at the end of each unit; the IF-loop
// conversions, the loop restructurings, the scalar optimizations and the parallelization use the
// same entry.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The messages every loop made here carries: the insertion mark (class 29, message 1), then the
// caller's own ("DO loop was inserted here." for the front end and most phases).
constexpr int32_t doloop_msg_inserted_mark = 290001;
constexpr int32_t doloop_msg_inserted = 180101;

// Encloses first .. last in a new DO loop: an enddo statement (41, last's line) after last and a DO
// statement (39, the control chain, first's line) before first, both with default flow links (with
// `lexical`: placed lexically right at the range, flowing as statements after the previous and
// before the next lexical executable). Reports 290001 and then `message` on the DO. Unless
// keep_links is set the loop is linked: the DO's second successor is the range's old exit, its
// second predecessor the enddo statement, whose only successor is the DO. Returns the loop's new
// block (kind 1). The DO and the enddo statement in different blocks is the internal error "bad
// block nesting", which stops the run. The unit's current statement is kept.
block_record* doloop_wrap_range(expression_node* control, statement_record* first, statement_record* last,
                                bool keep_links, int32_t message, bool lexical);

// Gives the loop block an original-loop record: its lines from the block's first and last
// statements, its index from the DO's control chain (none for a WHILE loop), depth 1. Without
// full_linking the record heads the unit's chain of top-level loops; with it, the record takes the
// block's place in the tree of original loops (after the previous sibling's record, before the next
// sibling's, under the parent's, over the first child's, depths and the unit's greatest loop depth
// following).
void origloop_record_create(block_record* loop, bool while_loop, bool full_linking);

// Whether the usual binary conversions (ctype_usual_binary_conversions) of the symbol's C type (built when it
// has none) and the expression's C type give an unsigned type: the comparison of the two is
// unsigned.
bool ctype_access_flag(int32_t symbol, const expression_node* expression);

// Copies the loop attributes of a new loop block from its surroundings: the nearest box region
// above it (whose assertions it then gets) or else the nearest loop or unit block, and the
// option words from the nearest earlier sibling DO loop when there is one.
void block_inherit_loop_attributes(block_record* loop);

// Makes the symbol the index of the loop's DO and renames the old index in the body. With
// final_value the old index gets, before the loop, the value it would have after it (initial
// value + trip count x step); an initial value holding a call is first moved into a temporary.
// False when the trip count cannot be formed: the final value is then not assigned.
bool doloop_replace_index(block_record* loop, int32_t symbol, bool final_value);

// The test (raw trip count > 0) of the loop, its count computed when not there yet (assignments
// before the loop). Nil when the count is a known constant above 0; `counted` is false when the
// loop has no count to test.
expression_node* doloop_trip_count_test(block_record* loop, bool& counted);
// Encloses the loop in IF (trip count > 0) unless its trip count is a known constant above 0.
// False when the loop has no trip count to test: the loop is left as it was.
bool doloop_guard_trip_count(block_record* loop);

// For a loop that ran at least once before it became a DO loop: the limit becomes MAX(lower,
// limit) for a positive step, MIN(lower, limit) for a negative one; for a step of unknown sign a
// temporary set under IF (step > 0) ... ELSE ... before the DO.
void doloop_force_one_trip(block_record* loop);

// The intrinsic codes the kit builds.
constexpr int32_t doloop_intrinsic_max = 464;
constexpr int32_t doloop_intrinsic_min = 474;

// Sets the module's flag and clears its scratch words.
void doloop_kit_module_init();
bool doloop_kit_initialised();
// Back to the start state (tests start each case clean).
void doloop_kit_module_reset();

}  // namespace lor
