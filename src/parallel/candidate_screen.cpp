#include "parallel/candidate_screen.hpp"

namespace lor {

void cand_screen_unit(int32_t /*pass*/) {}

expression_node* cand_screen_expression(expression_node* disjunction) { return disjunction; }

}  // namespace lor
