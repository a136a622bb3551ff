// Unlin: recovery of multi-dimensional subscripts from linearised ones.
//
// A reference that addresses a multi-dimensional array through one linear subscript (in C,
// A[0][i + 100 * j] on int A[50][100]) hides its structure from the per-dimension subscript
// tests. The phase views each subscript as a polynomial of integer terms (tributil.hpp), splits it
// by its dimension's extent, keeps the remainder in that dimension and carries the quotient into
// the next one: A[j][i]. The statement gets stmt_flags bit 0x2.
//
// A split is made only where the remainder provably stays inside its dimension over the bounds of
// the loops around the statement (with i up to 199, A[0][i + 100 * j] still addresses A[j][i], but
// the per-dimension tests would no longer see that A[j][i] and A[j + 1][i - 100] are one
// element). References through members or pointers, references with fewer or more subscripts than
// the array of C order has dimensions, subscripts with too many nodes, and coefficients that leave
// 32 bits stay as written.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// The phase over the current unit.
void unlin_phase();

// The lower bound of dimension position d (1 the fastest-varying) of the array as an expression.
expression_node* unlin_lower_bound(int32_t symbol, int32_t position);

}  // namespace lor
