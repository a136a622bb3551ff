// Ifmatch: the statement after the END IF that closes a block IF, the comparison of the bodies of
// two blocks statement by statement, and the removal of the test of a block IF whose THEN and
// ELSE bodies are equal (then the ELSE path is kept).
//
// Two bodies are equal when they hold the same statements, null and deleted statements aside,
// and both come to their last statement together: a body that is a prefix of the other is not
// equal to it. The last statements themselves (where a body hands over to what follows) are not
// compared.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct statement_record;

// The statement after the END IF that closes the innermost block IF around S; nil when the list
// ends first.
statement_record* stmt_after_matching_endif(statement_record* s);
// Whether the two blocks hold the same statements.
bool stmt_ranges_equal(const block_record* x, const block_record* y);
// The block IF whose THEN body is X and whose ELSE body is X's next sibling, when the two are
// equal (the IF's test can go); nil otherwise.
statement_record* block_if_with_equal_branches(const block_record* x);
// Drops the tests of block IFs with equal branches, in the sibling list and below.
void block_find_equal_if_ranges(block_record* first);
// Sets the module flag and clears its cell.
void if_match_module_init();
bool if_match_initialised();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void if_match_module_reset();

}  // namespace lor
