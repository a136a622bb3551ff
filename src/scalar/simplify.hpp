// Simplify: simplification of the expressions of a statement list.
//
// Seam until scalar optimization builds this module: no expression is changed.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

void simplify_module_init();
bool simplify_initialised();
// Simplifies each statement from first to last (nil: to the end of the lexical list).
void simplify_statements(statement_record* first, statement_record* last, int32_t report, int32_t move_target_first,
                         int32_t tree_height);
// Back to the start values (tests start each case clean).
void simplify_seam_reset();

}  // namespace lor
