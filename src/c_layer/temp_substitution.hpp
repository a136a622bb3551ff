// Temporary substitution: substitution of the C front end's compiler temporaries.
//
// Taking side effects out of C expressions and lowering C statements leaves many temporaries: a
// value is stored into a temporary by one assignment statement and read by a later one. Once per
// program unit, before any analysis (and for every unit the IPA file pass saves into the
// library), this pass looks at every run of consecutive assignment statements and substitutes the
// value of such a temporary into the statement that uses it, deleting the assignment; statements
// in between that must stay before the use are moved after it where that keeps the meaning.
//
// Candidates are the unit's own class-15 symbols made by the side-effect pass (flag bit 2) or by
// the block-scope initializers (flag bit 3), assigned by at most one statement. A substituted
// temporary gets the 0x100 mark of its C storage word (cflag_tag_unnamed), so the C declaration
// printer does not declare it.
//
// Safe forms: a value that calls something (64), holds a builtin call (254, `__builtin_va_arg`
// among them), reads a volatile object or names a string literal is never put into two uses, and
// a statement whose value holds a call or a volatile read is never moved past another such
// statement, so that calls and volatile accesses keep their order and their number.
//
// All tables are scratch, taken at a heap mark and released at the end of the call. The internal
// errors (190156) "Internal Error : #1" with "statement type not handled." and " nil parent
// expression# " report impossible shapes; they stop the run.
#pragma once
#include <cstdint>

namespace lor {

// Runs the whole pass on the current unit.
void temp_substitution_analyze_unit();

// Whether statement number x cannot be brought next to statement number t. At the top level
// (nested false) a statement that is not blocked is selected for substitution; in a nested call it
// is moved to just after t, lexically and in the flow graph. Meaningful only while the pass runs a
// run of assignments; outside one the answer is blocked.
bool temp_substitution_statement_blocked(int32_t x, int32_t t, bool nested);

// Whether the defining value of the candidate may be substituted where the candidate has other
// than exactly one reading statement: it holds no call, builtin call, volatile read or string
// literal. `start` is the first statement of the run. Meaningful only while the pass runs; outside
// it the answer is false.
bool temp_substitution_value_substitutable(int32_t symbol, int32_t start);

// Back to the start state (the pass keeps nothing between calls but its initialised flag).
void temp_substitution_module_reset();
bool temp_substitution_initialised();

}  // namespace lor
