// Unused symbols: the symbols the optimiser made for the unit that no statement refers to any more
// are retired at the end of the back end, so that the C printer declares nothing the optimised
// unit does not use.
//
// The new symbols are those numbered above the parse-time count (symtab_cells().kept_symbol_count)
// up to sym_count(). A new symbol is kept when its class says so (common blocks, constants, labels,
// dimension records, structures and their fields, enumeration tags, the unit's own routine, a
// variable that calls may reach, an equivalenced one, one given by its value expression) or when
// a statement refers to it, directly or through the value expression of a symbol it refers to.
// Every other one becomes class 0, type 0 and shape 0 with flags2_retired.
#pragma once
#include <cstdint>

namespace lor {

// The pass over the current unit.
void par_mark_unused_new_symbols();

}  // namespace lor
