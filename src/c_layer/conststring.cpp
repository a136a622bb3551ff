#include "c_layer/conststring.hpp"

namespace lor {

void conststr_hook_a(conststr_record* /*attachment*/) {}

void conststr_free_hook(expr_word& /*attachment_ref*/) {}

int32_t conststr_hook_b(conststr_record* /*attachment*/) { return 1; }

}  // namespace lor
