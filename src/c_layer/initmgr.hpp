// Initmgr: the registry of initializer-expression records, copies of expression nodes that must
// outlive the program unit they were parsed in (the initializers of file-level declarations).
//
// The registry "initmgr.initialization_expr_id" (200 records per chunk) exists from the start of
// an input file to the end of the file's pass; in the IPA mode it is registered for the IPA pass,
// deregistered at its end (every record copied during that pass is gone) and registered again for
// the main pass. The copy routine of the expression actions takes records with
// thing_new on initmgr_registry().
#pragma once
#include <cstdint>

#include "foundation/thing_manager.hpp"
#include "ir/expression_nodes.hpp"

namespace lor {

// A record has exactly the fields of an expression node and is filled as a copy of one.
using initialization_expr_record = expression_node;

constexpr int32_t initmgr_records_per_chunk = 200;

// The module initialiser: sets the initialised flag and clears the kept registry id (it does not
// deregister; the storage managers' own start-up empties the registries).
void initmgr_module_init();
bool initmgr_initialised();

// Registers the thing type and keeps its id; at the start of each input file and of the IPA pass.
// A registry still kept from an earlier pass is deregistered first, so its records are gone.
void initmgr_begin();
// Deregisters it, freeing every record; the id becomes nil. Nothing when none is registered.
void initmgr_end();

// The kept id; nil outside a pass.
thing_id initmgr_registry();
// A new record, not cleared, from the kept registry (registered first when there is none).
initialization_expr_record* initmgr_new_record();

// Back to the start state (tests start clean after the thing manager's reset).
void initmgr_module_reset();

}  // namespace lor
