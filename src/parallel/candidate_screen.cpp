#include "parallel/candidate_screen.hpp"

namespace lor {

void cand_screen_unit(int32_t /*pass*/) {}

}  // namespace lor
