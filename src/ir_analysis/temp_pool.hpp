// Temppool: the pool of compiler temporaries.
//
// Scratch variables handed out by type code (0..27) and by structure symbol (1..N, N fixed when
// the pool is initialised), released in bulk and handed out again first in, first out, so that a
// unit does not fill up with single-use temporaries. A temporary is a class-15 scalar made through
// sym_new_temp with flag_value_is_expression (compiler temporary) and flag_generated (declaration
// pending). A tree of declared temporaries keeps each from being declared twice while immediate
// declaring is on; nothing turns it on in this kernel, so temporaries keep their pending bit.
//
// The pool's cells and its per-structure table belong to the pool, not to the heap level current
// at a request: they are taken from the permanent heap and freed by the pool itself, so a phase
// that takes temporaries under its own heap mark and releases the mark leaves the chains intact.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

constexpr int32_t temp_pool_type_count = 28;

// Resets the pool for the current unit: frees the cells and the per-structure table of the
// previous state, makes a zeroed table for max(1, sym_count()) structure symbols, empties the
// per-type table and the declared tree, turns immediate declaring off and clears the handed-out
// flag. Always resets; callers that follow the module-flag convention test the flag first.
void temp_pool_init();
bool temp_pool_initialised();
void temp_pool_clear_initialised();

// A scalar temporary of the type: the head of the type's free chain, or a new one.
int32_t temp_get(int32_t type_code);
// A keyed temporary (an array whose extent word is the key): first free cell with the same key.
int32_t temp_get_keyed(int32_t type_code, int32_t key);
// A temporary shaped like the structure symbol (1..N); outside 1..N the internal error stops the run.
int32_t temp_get_struct(int32_t structure_symbol);
// As temp_get_struct, from the other list, as a scalar with flag bit 0x8000; a type 9 becomes
// type 1 when the structure symbol has flag bit 0x10000, else type 14.
int32_t temp_get_struct_alt(int32_t structure_symbol);
// A temporary the pool does not track: class 15, the type, scalar, flags | flag_generated.
int32_t temp_new_symbol(int32_t type_code, std::uint32_t flag_bits);

// Every in-use chain goes, in order, to the end of its free chain (only when something was handed out).
void temp_release_all();
// Every cell of both tables and the tree's free cells are freed; the structure table stays.
void temp_pool_clear();
// temp_pool_clear, then the structure table is freed.
void temp_pool_free();

// Declares the symbol unless the declared tree already holds it.
void temp_declare_once(int32_t symbol);
// Immediate declaring on (the declaration statements from `statement` are declared first) / off.
void temp_declaring_on(statement_record* statement);
void temp_declaring_off();
bool temp_declaring_immediately();

// For tests: whether something was handed out since the last release, the structure count N,
// and the lengths of one list's chains (list 0 keyed/alt, 1 scalar/struct).
bool temp_pool_handed_out();
int32_t temp_pool_struct_count();
int32_t temp_pool_free_length(int32_t type_code, int32_t list);
int32_t temp_pool_in_use_length(int32_t type_code, int32_t list);

// Back to the start values (tests start each case clean).
void temp_pool_seam_reset();

}  // namespace lor
