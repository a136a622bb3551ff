#include "output/c_printer.hpp"

namespace lor {

void cprint_unit(counted_string /*title*/, int32_t& /*unit*/, int32_t /*width*/, int32_t /*flag*/) {}

}  // namespace lor
