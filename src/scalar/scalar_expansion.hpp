// Scalar expansion: the scalars a statement of a concurrent loop writes, expanded into arrays
// indexed by the loop's iteration so that each iteration has its own.
//
// Seam until scalar optimization builds this module: no scalar is expanded, so the statement is
// left as it stands and the caller keeps every statement of the loop (the back end's reduction
// and privatization handling sees the statement unchanged).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct statement_record;

// Expands the scalars of the statement (its dependence-graph number `item`) for the concurrent
// loop; true when something was expanded.
bool expand_scalars(statement_record* stmt, int32_t item, block_record* loop);

}  // namespace lor
