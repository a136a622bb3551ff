// Convertparallel: every PARALLEL SECTIONS construct (block kind 17) still present when the back
// end runs becomes a parallel region with explicit sections.
//
// Inside the construct the index of each DO loop gets a private copy (its final value copied back
// after the loop once per source loop, when the index is live), the variables of the construct's
// local list (172) become local (a copy for one that calls may reach or that is a formal), those of
// its last-local list (173) last-local, and every other variable met is classified by the loop
// kit, whose lists give the clauses. The statements become, in order: a null statement and
// "parallel region" with 758 shared, 775 last local and 754 local (each only when not empty); per
// section a null statement and a section begin 692 naming the section's number variable, with a
// 787 clause listing the number variables of the earlier sections that flow into it; between two
// sections only a null statement that holds the first one's number; after the last a null
// statement and a section end 682; then a null statement and "end parallel region". The regions
// made here are not entered in the block shadow table.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The pass over the current unit.
void parconv_convert_unit();
// Converts one construct.
void parconv_convert_sections(block_record* block);
// The symbol of the reference under the index cell of the block's DO statement; 0 when none.
int32_t parconv_loop_index(const block_record* block);
// A new symbol made from the symbol as template, without the link to the symbol it was copied from.
int32_t parconv_new_copy(int32_t symbol);
// The next statement after the END SECTION, past null and deleted statements; none up to the end of
// the list stops the run with the routine-name report.
statement_record* parconv_next_statement(statement_record* end_section);
// Back to the start values (tests start each case clean).
void parconv_module_reset();

}  // namespace lor
