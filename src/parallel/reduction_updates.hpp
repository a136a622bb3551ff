// Reduction updates (module Reductionupdate): a concurrent reduction assignment, x = R(loop)<call>
// with a chain of reduction nodes (operators 191 to 194) over an intrinsic call, back into the
// plain update it stands for, and when asked under the parallel runtime's lock.
//
// By the call's intrinsic code the right side becomes: 22 first && second, 35 first || second,
// 520 first * second, 638 first + second; the call itself for the MAX and MIN families (14, 15,
// 17-20, 28-31, 168, 169, 308-311, 358-361, 427-430, 464-466, 474-476, 563, 564) and for the
// compare-and-update codes 381-392, which then go through the IF-guarded conversion
// (guarded_reductions_convert_serial) unless skipped; any other code leaves the right side as it is. The
// statement gets its rewritten bit (2) and loses its concurrent mark (0x4000000) in every case.
//
// Lock calls are directive statements (kind 173) holding a call of m_lock before and of m_unlock
// after the update (outside a logical IF that controls it); a loop with the no-lock bit (0x40 of
// its concurrency flags) never gets them. The two routines, when new, are declared routines of the
// runtime returning void.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

// Rewrites the assignment; the symbol of the target's base reference (also when lock calls were
// inserted, so that every caller finds its reduction variable), 0 when the code is not handled or
// the statement holds no reduction assignment.
int32_t par_reduction_to_update(statement_record* statement, int32_t lock_flag, int32_t skip_if_conversion);
// Inserts m_lock before and m_unlock after the statement; 0.
int32_t par_insert_lock_calls(statement_record* statement);

}  // namespace lor
