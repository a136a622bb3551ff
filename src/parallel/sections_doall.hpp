// Sections to DOALL: every PARALLEL SECTIONS construct of the unit becomes a concurrent DO loop
// over the section numbers, with a switch on the loop index that selects the section, so that
// the concurrent-loop road (region conversion, lowering) runs it.
//
// The construct is a block of kind 17: its header (kind 62), per section a SECTION (64), the
// section's statements and an END SECTION (65), then its end (63). For n sections it becomes
//   DOALL I = 0, n-1            (kind 45/46, block kind 4, candidate marks, 180101)
//     switch (I)                (the header, kind 108)
//     default: / case k-1:      (the SECTIONs, kind 80; the first is the default case)
//       ... the section ...
//       variable sync (code 750) of the variables the section assigns under IFs
//       goto end / }            (END SECTION: a branch, or the end of the switch for the last)
//     end:                      (the construct's end, a labelled target)
//   END DOALL
// The C front end makes no such construct ("psections" is not a pragma of the C layer).
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

constexpr int32_t sections_sync_code = 750;  // the variable-sync directive

// The pass over the current unit.
void par_sections_to_doall();
// The depth-first walk of the block tree from a sibling chain, outer constructs first.
void par_sections_walk_blocks(block_record* first);
// Converts the construct whose header is given.
void par_convert_sections_block(statement_record* header);
// Makes the variable-sync directive of a section and inserts it before its END SECTION.
void par_sections_insert_sync(statement_record* end_section);
// The variables the section assigns, scanning from its first statement to its END SECTION: a list
// of operator-72 cells holding references (operator 4), in the order found; nil when none.
expression_node* par_sections_assigned_vars(statement_record* first, statement_record* end_section);
// Appends the first scalar definition (operator 2) of each path of the expression to the list.
void par_sections_collect_def(const expression_node* e, expression_node*& head, expression_node*& tail);

// The constructs converted since the module was reset (a listing and test figure).
int32_t par_sections_converted();
// Back to the start state (tests start each case clean).
void sections_doall_module_reset();

}  // namespace lor
