#include "induction/arrayref.hpp"

namespace lor {

void arrayref_normalize_phase() {}

}  // namespace lor
