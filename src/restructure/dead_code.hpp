// Deadcode: removal of dead code over the current unit.
//
// Seam until control-flow restructuring builds this module: the phase removes nothing, so its changed mark
// stays clear, and the test of a block IF is never removed (both paths stay).
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

// Sets the initialised mark and clears the changed mark.
void deadcode_module_init();
// The passes over the current unit; they set the changed mark when they removed something.
void deadcode_phase();
// Whether the last deadcode_phase removed something.
bool deadcode_changed();
bool deadcode_initialised();
// Clears the initialised mark, so that the next user initialises the module again.
void deadcode_clear_initialised();
// Removes the test of a block IF whose outcome is settled, keeping the THEN path (drop_then false)
// or the ELSE path (true), and relinks the flow; after_endif is the statement after its END IF.
void deadcode_remove_if_test(statement_record* if_stmt, statement_record* after_endif, bool drop_then);
// Back to the start values (tests start each case clean).
void dead_code_seam_reset();

}  // namespace lor
