// The parameter adjustment of C types: how a declared type is passed. A bit-field is passed as an
// int, an array as a pointer to its element, a function as a pointer to the function.
#pragma once

namespace lor {

struct c_type_node;

// Adjusts the chain in place; a function gains a pointer node in front (from the run's heap).
// nil stays nil.
void ctype_adjust_parameter(c_type_node*& chain);

}  // namespace lor
