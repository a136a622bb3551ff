#include "induction/structexp.hpp"

namespace lor {

void structexp_phase() {}

}  // namespace lor
