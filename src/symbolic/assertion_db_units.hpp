// Assertdb set-up: the assertion database's start-up and its per-unit start and end.
//
// Seam until symbolic reasoning builds this module: the database holds no assertion; set-up only records
// that it was made.
#pragma once
#include <cstdint>

namespace lor {

// The start-up of each input file (when the assertions switch is on).
void assertdb_module_init();
// Whether the database is set up.
bool assertdb_set_up();
// Per-unit set-up (the per-unit reset).
void assertdb_unit_start();
// Per-unit clean-up (the end-of-unit reports).
void assertdb_unit_end();
// Back to the start values (tests start each case clean).
void assertion_db_units_seam_reset();

}  // namespace lor
