// Byte sizes of the IR type codes and the conversions between a type class, a byte size and a
// type code (part of the symbol table module).
//
// type_size gives -1 for a code whose size is not fixed. The pointer size and the doubling of
// reals and complexes come from the switch block: the real-doubling switch 0 doubles type 17, 1
// type 18, 2 both, 3 neither; the complex-doubling switch 0 makes type 20 sixteen bytes, 1 type 21,
// 2 both, 3 neither.
#pragma once
#include <cstdint>

namespace lor {

int32_t type_size(int32_t type_code);

// The code of the class named by its first code (6 logical, 11 integer, 17 or 18 real, 20 or 21
// complex) at the byte size; 0 when the class has no code of that size or the size is outside
// 1..999. The last code of the class is not used.
int32_t type_code_for_size(int32_t first_code, int32_t last_code, int32_t size);

// Codes 6..10, 11..16, 17..19 and 20..22 map through their class (the result may be 0); any
// other code is returned unchanged.
int32_t type_code_with_size(int32_t type_code, int32_t size);

// The codes of the mask (bit t = code t, codes 0..27) whose type_size equals the size.
std::uint32_t type_codes_of_size(std::uint32_t mask, int32_t size);

}  // namespace lor
