// Ctypeutil: what the IR asks of the C layer's type chains: the IR type code of a C type kind,
// the classification of a declared chain, the size of a type, and the C type of an expression.
//
// Until the C layer keeps C types beside expressions, no expression has one: ctype_of_expression
// answers nil, so every caller takes its IR-type path. The chain services work on the node
// fields that c_type_node carries so far (kind, qualifiers, next link); the tag symbol and the
// element count arrive with the C layer's own module, and until then a structure, union or array
// size is a case the seam cannot answer, which stops the run.
#pragma once
#include <cstdint>

namespace lor {

struct c_type_node;
struct expression_node;

// The IR type code of a C type kind: char 12, short 13, int and enum 14, long 15, long long 16
// (15 when long long and long have the same size), float 17, double 18, long double 19, struct
// and union 27, bit-field, void, array, function and pointer 5; any other value 0.
int32_t ctype_kind_to_ir_type(int32_t kind);

// What a declared chain gives a symbol: IR type, shape (2 scalar, 1 array or pointer), class
// (15 variable, 10 function), array rank (at most 7) and structure tag. A nil chain gives type 0,
// shape untouched, class 15, rank 0.
void ctype_classify(const c_type_node* chain, int32_t& ir_type, int32_t& shape, int32_t& symbol_class,
                    int32_t& rank, int32_t& tag, bool with_initializer);

// The size of the type in bytes; a nil chain gives 4.
int32_t Ctypeutil_sizeoftype(const c_type_node* chain);

// A fresh copy of the expression's C type, nil when it has none; with keep_arrays false an array
// type decays to a pointer.
c_type_node* ctype_of_expression(const expression_node* expr, bool keep_arrays);

// Whether the expression is a subscript (operator 54) whose base has a pointer C type.
bool expr_is_pointer_subscript(const expression_node* expr);

}  // namespace lor
