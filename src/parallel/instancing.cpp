#include "parallel/instancing.hpp"

namespace lor {

void inst_init() {}
void inst_process_unit(std::uint8_t& syntax_errors) { syntax_errors = 0; }

}  // namespace lor
