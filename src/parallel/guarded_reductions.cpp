#include "parallel/guarded_reductions.hpp"

namespace lor {

void ifred_init() {}
bool ifred_initialised() { return false; }
void ifred_module_reset() {}
void ifred_convert_parallel(int32_t /*code*/, statement_record* /*first*/, block_record* /*loop*/,
                            int32_t /*private_value*/, const parkit_statement_cell* /*further*/,
                            const ifred_anchors& /*anchors*/) {}
void ifred_convert_serial(statement_record* /*statement*/) {}

}  // namespace lor
