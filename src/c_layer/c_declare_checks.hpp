// Declaration type checks, initializer checks and array sizes.
//
// cdecl_check_type rejects the type combinations C does not allow before a declared type is
// accepted (storage classes, type specifiers and adjectives, misplaced void, restrict and
// bit-fields, functions returning arrays, incomplete structures) and completes a chain that names
// no base type with int. cinit_check validates an initializer against a chain and completes an
// array count from it; cdecl_array_size evaluates an array declarator's size.
#pragma once
#include <cstdint>

#include "c_types/cpdata_type_node.hpp"
#include "ir/expression_nodes.hpp"

namespace lor {

// True when the type is acceptable. flags and storage: the declaration's first flag word and C
// storage flags (auto and signed in flags; typedef, extern, static, register, unsigned in
// storage). in_struct: a member; is_definition: a function definition's declarator; quiet: no
// messages (same result); is_reference: the struct need not be complete (an extern, a type name).
// A missing chain becomes a new local int node; a chain without base type or adjective gets an
// int node appended; the outermost array of a parameter loses its count.
bool cdecl_check_type(c_type_node*& chain, int32_t flags, int32_t storage, bool in_struct, bool is_definition,
                      bool quiet, bool is_reference);

// Consumes from the cursor what the type takes (a brace list is a chain of list cells, operator
// 72, element in the left word, next cell in the right); the cursor ends null when all was used.
// True when an error was reported or the type cannot be initialized. as_static asks for constant
// initializers. A missing array count is set from the elements (or a string's length + 1). A null
// chain gives true, an empty cursor false. Messages name the symbol (token text of the current
// diagnostic token).
bool cinit_check(c_type_node* chain, expression_node*& cursor, bool as_static);

// The element count of an array declarator: 0 without a size expression; the value when it is a
// constant from 1 to INT64_MAX, in 64 bits as the host's LP64 model allows (the expression is then
// disposed and the slot cleared); otherwise -1 after error 26 for 0 or a negative value, or error 9
// for anything else (not constant, not an integer, an unsigned value past INT64_MAX).
int64_t cdecl_array_size(expression_node*& expr);

}  // namespace lor
