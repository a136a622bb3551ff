#include "ipa/subroutine_expansion.hpp"

namespace lor {

void expand_subroutines() {}

}  // namespace lor
