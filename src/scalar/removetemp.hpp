// Removetemp: removal of compiler temporaries. A local pointer that is set only to one fixed
// address (an array, the address of a variable or member, a constant-indexed element) and is
// otherwise only read stands for that address: every use is replaced by the address, cast to the
// pointer's type, and the initialising assignments go (message 160900). Dependence analysis then
// sees the array itself. Collect and substitute walks repeat until nothing is left to remove.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// The phase over the current unit.
void removetemp_phase();

// Copies `length` characters of the counted text into the module's name buffer (NUL-ended). The
// settings start passes the version text here for the run-time traceback.
void removetemp_copy_name(const char* text, int32_t length);
// The text removetemp_copy_name last stored ("" before any).
const char* removetemp_name();

// Whether the expression denotes a fixed address part: a variable (not a string literal), a member
// of one, or a constant-indexed element of an array that is one.
bool removetemp_is_fixed_address(const expression_node* e);

}  // namespace lor
