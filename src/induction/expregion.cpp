#include "induction/expregion.hpp"

namespace lor {

void expregion_copy_scan() {}

}  // namespace lor
