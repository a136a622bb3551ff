// The assertion database's start-up and unit life (assertdb_module_init, assertdb_set_up,
// assertdb_unit_start, assertdb_unit_end) belong to the database itself and are declared with it.
#pragma once
#include "symbolic/assertion_db.hpp"
