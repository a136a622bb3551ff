// Forloop: the DO-loop rewriting of a fusion group (fusion_groups.hpp): loops reversed so that
// their subscripts run one way, trip counts made equal by lengthening the shorter loops under a
// guard IF on the index, the fusion pass run on the group, and afterwards what did not fuse put
// back and the guarded iterations of fused loops peeled off as straight-line copies.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct ifg_group;
struct ifg_member;
struct statement_record;

// The loop's trip count from its DO control: (upper - lower) + 1 for a step absent or 1,
// (lower - upper) + 1 for step -1, ((upper - lower) + step) / step otherwise; simplified.
expression_node* forloop_trip_count_expr(const block_record* loop);
// Whether the loop still stands as the member made it (kind, header kind, first and last).
bool forloop_loop_stands(const ifg_member* member);
// Records the member's up and down use of its index in subscripts (member bits 2 and 3).
void forloop_index_direction(ifg_member* member);
// Whether the loop can be reversed (test_only) or was reversed.
bool forloop_reverse_loop(block_record* loop, bool test_only);
// Adds the constants to the lower and upper bound cells and simplifies them.
void forloop_shift_bounds(block_record* loop, int32_t lower_add, int32_t upper_add);
// The IF's condition becomes the logical constant and the IF is resolved (THEN kept when true).
void forloop_settle_if(statement_record* if_stmt, bool truth);
// Encloses first..last in IF (trip > k); returns the IF statement.
statement_record* forloop_guard_trip_count(statement_record* first, statement_record* last,
                                           const expression_node* trip, int32_t k);
// Peels the first `leading` and the last `trailing` iterations off as copies before and after the
// loop, settling the marked index IFs of the copies and of the loop.
void forloop_peel_iterations(block_record* loop, int32_t leading, int32_t trailing);
void forloop_process_group(ifg_group* group, bool reverse, bool align);

}  // namespace lor
