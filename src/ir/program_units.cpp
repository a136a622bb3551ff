#include "ir/program_units.hpp"

namespace lor {

current_unit_globals_type current_unit_globals;

}  // namespace lor
