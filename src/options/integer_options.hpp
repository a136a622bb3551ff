// Options of kind integer (one decimal value, or two for five options, into integer cells; the
// NO-forms store 0) and of kind boolean (no value; the row's form flag goes into the flag cell).
// Values are read in 64 bits: a number outside the 32-bit signed range is refused like any value
// out of the option's range (200517).
#pragma once

#include "options/option_table.hpp"

namespace lor {

// Applies current_option of kind integer with the token fields.
void opt_apply_integer_option();
// Checks the current option's cells against its range; on failure sets cmdline_error and reports
// 200517 (the value stays stored).
void opt_check_integer_range();
// Applies current_option of kind boolean.
void opt_apply_onoff_option();

}  // namespace lor
