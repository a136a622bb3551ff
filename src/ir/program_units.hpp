// The cells of the current program unit (current_unit_globals, module Programunits).
//
// This record holds the cells the message system reads so far; the program-unit module completes
// it with the rest of the unit's cells, their owners set and clear them.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

struct current_unit_globals_type {
  statement_record* current_statement = nullptr;  // the statement record taken last
  // Placeholder cells of the statement table: always nil; a report on a statement equal to either
  // (so also one with no statement at all) is a translator error.
  statement_record* fill_in_next_stmt = nullptr;
  statement_record* postpone_next_stmt = nullptr;
  int32_t unit_first_line = 0;  // first and last physical lines of the unit
  int32_t unit_last_line = 0;
};

extern current_unit_globals_type current_unit_globals;

}  // namespace lor
