// Option directives: a directive in the source asks that named routines be expanded in line or
// not, or analysed interprocedurally or not, for the next construct (mode 0), the rest of the file
// (mode 1) or the whole run (mode 2). It sets the marker options 41 to 44 (inline, noinline, ipa,
// noipa) and edits the routine-name lists so that a name belongs to at most one of the four lists
// of a family.
#pragma once
#include <cstdint>

#include "foundation/kernel_option_values.hpp"
#include "ir/directive_codes.hpp"

namespace lor {

// Applies a directive; names (a chain the caller allocated, possibly empty) pass to the lists
// that take them. Other codes are ignored.
void opt_apply_directive(int32_t code, routine_name_record* names, int32_t mode);

// Removes every record whose name is among the names (compared over 256 characters).
void opt_remove_named_routines(routine_name_record*& head, const routine_name_record* names);
void opt_remove_named_routines_if_any(routine_name_record*& head, const routine_name_record* names);
// Removes the names from the noinline list (or, with the side false, the inline list) and from the
// ipa and noipa lists of the unit family (or the global family).
void opt_remove_from_inline_rivals(const routine_name_record* names, bool unit_family, bool noinline_side);
// Removes the names from the noipa list (or the ipa list) and from the noinline and inline lists.
void opt_remove_from_ipa_rivals(const routine_name_record* names, bool unit_family, bool noipa_side);
// Links the whole chain in front of the list.
void opt_prepend_chain(routine_name_record* chain, routine_name_record*& head);
// A copy of the chain, record by record, in reverse order.
routine_name_record* opt_copy_chain(const routine_name_record* chain);

}  // namespace lor
