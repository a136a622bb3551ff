// Constant pre-pass: a local integer variable given one constant before the unit's first branch,
// never defined again and never read before that definition, becomes a named constant (its
// symbol gets flag_value_known and the value), so that the subscript tests, symbolic reasoning and
// pointer analysis (a scalar with a known value holds no address) see its value. Variables whose
// address may be taken, statics, file-scope variables and formal parameters never qualify.
#pragma once
#include <cstdint>

namespace lor {

// The pass over the current unit.
void ptr_scan_constant_assignments();

}  // namespace lor
