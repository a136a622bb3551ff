// Bigops: which family of arithmetic applies to a type: 'I' integer, 'L' logical or unsigned,
// 'R' real, 'C' complex, '?' none of these.
#pragma once
#include <cstdint>

namespace lor {

// The type letter of an intermediate-representation type code. Code 2 takes its letter from the
// switch block (0: 'I', 1 or 2: 'L'); any other switch value stops the run with the report of a
// missing return.
char Bigops_gettypechar_of_code(int32_t type_code);

}  // namespace lor
