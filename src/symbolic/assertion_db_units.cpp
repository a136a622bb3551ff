/*
 * Keeps a single flag for the whole program, which stays false until assertdb_module_init raises
 * it and is lowered again by the reset.
 */
#include "symbolic/assertion_db_units.hpp"

namespace lor {
namespace {

struct assertion_db_units_state {
  bool set_up = false;
};
assertion_db_units_state st;

}  // namespace

void assertdb_module_init() { st.set_up = true; }
bool assertdb_set_up() { return st.set_up; }
void assertdb_unit_start() {}
void assertdb_unit_end() {}

void assertion_db_units_seam_reset() { st = assertion_db_units_state{}; }

}  // namespace lor
