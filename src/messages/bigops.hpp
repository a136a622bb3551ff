// Bigops: which family of arithmetic applies to an expression or a type code (a type letter: 'I'
// integer, 'L' logical or unsigned, 'R' real, 'C' complex, '?' none of these), how many bytes an
// expression's type has, and whether a type is big (real, complex, or wider than the 4-byte
// machine word), so that constant folding knows when it cannot work in 32-bit integers.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

constexpr int32_t bigops_word_size = 4;

// The type letter of an IR type code. Code 2 takes its letter from the
// switch block (0: 'I', 1 or 2: 'L'); any other switch value stops the run with the report of a
// missing return, which names the routine "Bigops_gettypechaa36sm".
char bigops_type_letter_of_code(int32_t type_code);
// The type letter of an expression: its C type decides when it has one (the signed and unsigned
// qualifiers, then the kind), else its type code.
char bigops_type_letter(const expression_node* expr);
// The byte size of the expression's type: the size of its C type, else the switch block's size
// word for its type code (the integer size for the codes without one).
int32_t bigops_type_size(const expression_node* expr);
// Real and complex codes, and codes whose size exceeds the machine word.
bool bigops_is_big_type(int32_t type_code);

}  // namespace lor
