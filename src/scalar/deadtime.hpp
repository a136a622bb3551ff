// Deadtime: removal of dead assignments on the lifetime sets. A backward walk over the unit deletes
// assignments whose stored value is never read (message 160324, never on a compiler-made
// statement) and self-assignments, and lets the dead-code operations settle IFs whose branches
// meet and DO loops on the way. Liveness comes from the lifetime sets, computed at each run.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// The pass; changed becomes true when it deleted or rewrote a statement. It runs only when the
// root block's feature_flags has both bits 0x400 and 0x800; otherwise changed is left alone.
void deadtime_phase(bool& changed);

// Whether evaluating the tree has no effect beyond its value: no call of a routine that the
// interprocedural data marks, no intrinsic with side effects, no read of a volatile object.
bool deadtime_removable(const expression_node* e);

}  // namespace lor
