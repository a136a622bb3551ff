// Moving statements into the distributed loops: after the new blocks of every converted SCC
// exist, each SCC's member statements are copied, in member order, into the new block of the
// skeleton node each lives in. Branches (GO TO forms, the two- and three-way IFs, and CALL or I/O
// statements with several successors) are copied first as loose records and placed once the
// copies of their targets exist. Last, the region's non-executable statements and directives move
// next to the copies of their neighbours. The old statements stay; the conversion retires them.
#pragma once
#include <cstdint>

#include "ir_analysis/scc_records.hpp"

namespace lor {

struct block_record;
struct statement_record;

// Whether the statement is left to the skeleton (loop, IF, box and unit heads and ends; IF and
// WHERE forms without the collapse bit).
bool recconv_kind_not_moved(const statement_record* stmt);
// Whether the statement is a branch whose copy is placed after its SCC's other members.
bool recconv_is_deferred_branch(const statement_record* stmt);

// For each converted SCC in order whose skeleton root has a new block: its members, then its
// deferred branches.
void recconv_move_statements();
void recconv_move_members(scc_node* root, scc_member* members);
void recconv_place_branches(scc_node* root, scc_member* members);
// From `at` along lexical successors to the first statement of the node's new block (an end
// statement counts as its block's parent's); "cannot find last_inserted_stmt" stops the run when
// the walk runs off the list, so that no copy is ever made without a place.
void recconv_find_insert_point(statement_record*& at, scc_node* node);
void recconv_note_copy(statement_record* old_stmt, statement_record* copy);
// With a node: the new block of the first DOALL-kind node (4 or 5) from the node up; with a
// statement: the outermost block of kind 4 around it; nil when there is none.
block_record* recconv_find_concurrent_block(const statement_record* stmt, scc_node* node);
// The region's null statements are freed; its non-executable statements and directives move into
// `new_parent`, next to the copies of their old neighbours (directives become kind 193), the
// others after `anchor`.
void recconv_move_nonexecutable(block_record* region, block_record* new_parent, statement_record* anchor);

}  // namespace lor
