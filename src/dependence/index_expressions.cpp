#include "dependence/index_expressions.hpp"

#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/thing_manager.hpp"
#include "ir/expression_nodes.hpp"

namespace lor {
namespace {

struct index_expressions_state {
  typed_registry<expression_node> pool;
};
index_expressions_state st;

}  // namespace

Index_Expression* indexexpr_new() {
  if (st.pool.id() == nullptr) st.pool.register_type(cs("Index Expressions"), 500);
  Index_Expression* n = st.pool.take();
  *n = expression_node{};
  return n;
}

bool indexexpr_valid(const Index_Expression* node) {
  if (node == nullptr) return false;
  if (st.pool.id() != nullptr && st.pool.pointer_is_valid(node)) return true;
  msg_report_p1(msg_internal_error, cs("invalid index_expression"));
  rt_terminate();
}

int32_t indexexpr_base_loop_level() { return 0; }

void index_expressions_seam_reset() { st = index_expressions_state{}; }

}  // namespace lor
