// Scaffolding while the serial back end's bodies are being built on their own branch: the one
// entry the region conversion calls that has no body there yet. Removed when that branch lands.
#include "parallel/stmtconv.hpp"

namespace lor {

void stmtconv_forall_to_do(block_record* /*loop*/) {}

}  // namespace lor
