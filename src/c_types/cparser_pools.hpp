// Cparserpools: the C parser's two named pools of raw bytes. "C parser: perm stuff" lives for the
// whole run (prototype parameter nodes and their names, the argument nodes of call checks);
// "C parser: temp stuff" holds the token records, token texts and the other small records of one
// program unit's parse and is emptied after every unit.
//
// The temporary pool is registered once and reused: after each unit its blocks go back to the heap
// and the same pool record serves the next unit. Registering a new record per unit would leave
// one inactive record per function in the pool registry for the rest of the run.
#pragma once
#include <cstdint>

#include "foundation/heap.hpp"
#include "foundation/pool_manager.hpp"

namespace lor {

// Four temporary blocks, each with its pool header (2 words) and heap header (1 word), fill one
// heap chunk (8192 words less its 2 header words): a block of 16372 bytes left room for three.
constexpr int32_t cparser_temp_block_bytes = 16352;
static_assert(4 * ((cparser_temp_block_bytes + pool_block_header_bytes) / heap_word_bytes + 1) <= heap_chunk_words - 2);
constexpr int32_t cparser_perm_block_bytes = 8180;

// The module initialiser: registers the temporary pool, then the permanent pool. cparse_unit runs it
// on its first call; the allocators run it themselves when it has not run yet.
void cparser_pools_create();
bool cparser_pools_created();

// A piece of the permanent pool (kept for the run) and of the temporary pool (valid until the next
// cparser_pools_reset). Pieces are 8-byte aligned and not cleared.
void* cparser_perm_alloc(int32_t bytes);
void* cparser_temp_alloc(int32_t bytes);

// After each unit's parse: every block of the temporary pool is made free and given back to the
// heap; the pool stays registered, active and empty for the next unit. Every piece taken from the
// temporary pool becomes invalid.
void cparser_pools_reset();

// The two pools; nil before cparser_pools_create.
pool_id cparser_temp_pool();
pool_id cparser_perm_pool();

// Forgets both pools without touching the pool registry (tests start clean after pool_module_init).
void cparser_pools_forget();

// A number that changes whenever the temporary pool's pieces become invalid (create, reset,
// forget): a record list kept beside the pool is good only while the number stays the same.
std::uint64_t cparser_temp_generation();

}  // namespace lor
