// Oracle: the front door through which the dependence tests consult the symbolic knowledge. A
// test compares two references; the oracle asks the symbol queries at the block of each (the
// pair blocks) and combines the answers, choosing the safe side: a relation may hold unless the
// facts prove it cannot. An undecided question is recorded in the question table when the caller
// allows it and the question switch or the two-version-loop switch is on. With the assertions
// switch off every query gives its fixed answer: relations may hold, properties are absent, the
// relation lookups give 241 (no relation), and nothing is recorded.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct reference_atom;

// The fixed no-relation answer of the lookups while the assertions switch is off.
constexpr int32_t oracle_no_relation = 241;

// The pair blocks: the item blocks of the two references (nil for a missing reference).
void oracle_set_pair_blocks(const reference_atom* r1, const reference_atom* r2);
block_record* oracle_pair_block1();
block_record* oracle_pair_block2();

// Relation queries: false only when the facts prove that the relation (divisibility, repeated
// element) cannot hold. `record`: the question may be recorded.
bool oracle_canscalar_const(int32_t x, int32_t relation, int32_t c, block_record* block, bool record);
bool oracle_canscalar_pair(int32_t x, int32_t relation, int32_t y, block_record* block, bool record);
bool oracle_canarray_repeat(int32_t array, block_record* block, bool record);
bool oracle_is_scalar_multiple(int32_t x, int32_t c, block_record* block, bool record);
bool oracle_is_const_multiple(int32_t c, int32_t x, block_record* block, bool record);
bool oracle_is_pair_multiple(int32_t x, int32_t y, block_record* block, bool record);

// Property queries (bits 8, 16, 32 and 4): true only when both pair blocks see the bit.
bool oracle_has_dependence_mark8(int32_t symbol, block_record* block);
bool oracle_has_dependence_mark16(int32_t symbol, block_record* block);
bool oracle_has_dependence_mark32(int32_t symbol, block_record* block);
bool oracle_ignores_dependence(int32_t symbol, block_record* block);

// Relation lookups at the caller's block (the pair blocks play no part); 241 when switched off.
int32_t oracle_whatrel_pair(int32_t x, int32_t y, block_record* block);
int32_t oracle_whatrel_const(int32_t x, int32_t c, block_record* block);

// The database's copy and drop, when the assertions switch is on.
void oracle_copy_block_assertions(block_record* from, block_record* to);
void oracle_drop_block_assertions(block_record* block);

void oracle_module_init();
bool oracle_initialised();
// Back to the start state (tests start each case clean).
void oracle_module_reset();

}  // namespace lor
