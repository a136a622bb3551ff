// The conversions of C expression typing: integral and arithmetic promotion, the usual binary
// conversions and the type of a pointer difference. New nodes come from the unit's pool; a chain
// that needs no change is returned itself (shared).
#pragma once

namespace lor {

struct c_type_node;

// nil for nil; a new int for char, short, bit-field and enum; the chain itself otherwise.
c_type_node* ctype_promote_integral(c_type_node* chain);
// The same, and with float_to_double a new double for float.
c_type_node* ctype_promote_arith(c_type_node* chain);
// The usual binary conversions of two operand types. With a nil side the other promoted; a void,
// struct, union, function or pointer left side wins; a left array gives a pointer to its element;
// a bit-field stands for its base; otherwise the greater kind (enum counted as int), an unsigned
// left side on a tie, promoted. An unsigned integer operand at least as wide as the chosen signed
// integer type makes the result that type unsigned (a new node), as C does on this host.
c_type_node* ctype_usual_binary_conversions(c_type_node* left, c_type_node* right);
// The type of a pointer difference: with ansi_mode the program's typedef "ptrdiff_t" when declared;
// otherwise a new long when pointers and ints differ in size, else a new int.
c_type_node* ctype_ptrdiff_type();

}  // namespace lor
