// Start-up values of the kernel options, from the resolved option cells of the command line, and
// the global routine-name lists built from the command line's name lists. The values themselves
// live in foundation/kernel_option_values.
#pragma once

namespace lor {

// The maxima, then the start-up values from the resolved option cells (scope 2), together with
// the serial-mode and complex-size switch settings that go with them.
void opt_internal_defaults();
// Marks the unit scope entered and builds the global name lists.
void opt_enter_unit_scope();
// The global lists from the command line's inline, inline_and_copy, noinline (and in IPA mode ipa
// and noipa) names, each name put at the head; only in inline/IPA mode. Old records are not freed.
void opt_build_name_lists();

}  // namespace lor
