// Optionmask: the class masks of the message system. The suppressed mask comes from the letters of
// the SUPPRESS option (d: class 14; e: 1; i: 23; n: 21 and 24; q: 15; s: 7; w: 0 and 2); the
// active mask, which reporting and the listing test (hidden_classes), starts equal to it and is
// set back to it before each program unit; column_marked_classes is the fixed set of classes
// listed under a column letter (0, 1, 2, 25, 31).
#pragma once
#include <cstdint>

namespace lor {

constexpr std::uint32_t column_marked_mask = 0x82000007u;

// Clears the masks and the COMPILE unit variable, builds the suppressed mask from the switch
// block's SUPPRESS cells, copies it into the active mask and sets the column-letter mask.
void optmask_init();
bool optmask_initialised();
// ORs into the suppressed mask the classes of every SUPPRESS letter given.
void optmask_build();
// The active mask back to the suppressed one (the per-unit reset of the option values).
void optmask_restore_active();

std::uint32_t suppressed_classes();
// The active mask.
std::uint32_t hidden_classes();
void set_hidden_classes(std::uint32_t mask);
std::uint32_t column_marked_classes();
inline bool class_in_mask(std::uint32_t mask, int32_t cls) {
  return cls >= 0 && cls < 32 && (mask >> cls & 1u) != 0;
}

// The unit variable of the compile output ("COMPILE"); 0 while it is not open.
int32_t& compile_unit_variable();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void optmask_module_reset();

}  // namespace lor
