#include "parallel/parconv.hpp"

namespace lor {

void parconv_convert_unit() {}

}  // namespace lor
