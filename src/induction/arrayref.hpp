// Arrayref: pointer walks of DO loops turned into subscripts, and the settling of statements by
// their pointer subscripts for the validation of a loop order.
//
// arrayref_normalize_phase, inner loops before outer ones, in the DO loops of optimised regions:
//   - in innermost loops, the copies that post-increment reads leave are folded: t = p;
//     p = p + c; x = *t becomes x = *p; p = p + c, and t = a[i]; a[i] = a[i] + c; x = t becomes
//     x = a[i]; a[i] = a[i] + c (t a compiler temporary that nothing else reads);
//   - every dereference of a pointer the loop advances by constant steps becomes a subscript by
//     the iteration offset: in a loop from 0 by 1 whose limit the body cannot change, s += *p;
//     p++ becomes s += p[i] with p advanced by MAX(n, 0) after the loop (so a loop that runs no
//     iteration leaves it alone); in other loops a counter set to 0 before the loop replaces the
//     steps and p is advanced by the counter. Pointers read otherwise before their first
//     dereference (passed to a call, compared, stepped under another block) have their
//     dereferences made subscripts at once (*p is p[0]) and are not advanced; only local pointers
//     whose address is not taken are walked.
//   - a loop holding a statement other than assignments, DO loops and single-entry jump targets,
//     a plain use of a pointer after its first dereference, or a step in an inner block after it,
//     is left as written, but for the subscripts the walk had turned into dereferences, which are
//     turned back.
//
#pragma once
#include <cstdint>

#include "ir_analysis/stmt_states.hpp"

namespace lor {

struct expression_node;

// The phase over the current unit.
void arrayref_normalize_phase();

// Whether e is v at most once plus an integer constant (literals and known integer symbols count
// as constants; +, -, unary -, * of constants and parentheses are followed); contains tells
// whether v occurs.
bool arrayref_linear_form(int32_t v, const expression_node* e, bool& contains, int32_t& constant);

// Settles the statements first..last (graph items) by the loops of their pointer subscripts.
void arrayref_collect_subscripts(full_stmt_states& states, const order_statement_owners& owners, int32_t first,
                                 int32_t last);

}  // namespace lor
