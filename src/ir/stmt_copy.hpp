// Stmtcopy: a second copy of a statement range for loop versioning, peeling, unrolling and the
// like, spliced into one flow edge of the unit with new blocks for the loops inside it.
//
// Placement: after X (lexically right after X; the edge runs from X, or from X's DO header when X
// is a loop end, to the anchor Z), or else before Y (lexically right before Y; the edge runs from
// Z to Y). DATA, FORMAT and deleted statements are not copied. Flow links between copied
// statements are copied; a link to a statement outside the range keeps that statement (which
// gains the copy as a neighbour), except where control enters and leaves the copy: the edge P0 to
// N0 becomes P0 to the copy's entry (its first executable statement) and the copy's exit (its
// last executable statement, or the DO header of a loop the range ends with) to N0. The copy's
// entry is reached from P0 only, as often as the edge P0 to N0 was there; a RETURN or STOP copy
// keeps its way to the flow sink and does not fall through to N0.
//
// Copied DO headers and box headers open new blocks under the copies' enclosing block; the new
// blocks take their originals' fields and symbol sets, and block references in the copied
// expressions (placeholders 175 to 181, reductions 191 to 194 and 217) are pointed at the copies.
// All bookkeeping lives at a heap mark released before the call returns.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct statement_record;

// Copies first..last (lexical order). keep_scratch: the copies take the originals' scratch words;
// link_originals: original and copy point to each other through scratch1, and an original that
// is not copied gets 0 there (both set is the internal error "Only one option makes sense"). A
// walk that runs off the list before last is the internal error "stmt out of range". Returns the
// first copy, or nil when nothing was copied.
statement_record* stmt_range_copy(statement_record* first, statement_record* last, statement_record* after_x,
                                  statement_record* before_y, statement_record* anchor_z,
                                  statement_record*& result, bool keep_scratch, bool link_originals);

// The symbols that the expressions of the executable statements first..last (lexical order)
// reference, in increasing order, each once.
std::vector<int32_t> stmt_range_collect_symbols(const statement_record* first, const statement_record* last);

}  // namespace lor
