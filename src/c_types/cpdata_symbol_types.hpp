// Cpdata: the C type services the symbol table calls, in their conservative form until the C
// layer builds its node pools and the symbol type table. A symbol's chain is the C type field of
// its record (nil: no C type known; none is built from the IR type), and copied nodes come from
// the permanent heap, since a chain a symbol keeps must outlive the phase that copied it.
#pragma once
#include <cstdint>

#include "c_types/cpdata_type_node.hpp"

namespace lor {

// A node-by-node copy of a chain into the unit's pool (pool 0) or the run's pool; nil gives nil.
c_type_node* ctype_copy_chain(const c_type_node* chain, int32_t pool);
// The chain recorded for the symbol, shared; nil when none is known (always for class 21).
c_type_node* ctype_of_symbol(int32_t symbol, bool build);
// Records the chain as the symbol's C type: a symbol without one takes it, one with a chain only
// when replace is set. Returns the chain now recorded.
c_type_node* ctype_set_for_symbol(int32_t symbol, c_type_node* chain, bool replace);
// Names the not yet named tag symbols of the chain's structure and enumeration nodes. A node
// holds no tag yet, so no chain names one and nothing changes.
void ctype_unmark_tag_symbols(c_type_node* chain);

}  // namespace lor
