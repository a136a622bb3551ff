#include "restructure/iftodo_utilities.hpp"

#include <vector>

#include "foundation/rt_errors.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "restructure/iftodo.hpp"
#include "restructure/loop_finding.hpp"

namespace lor {

namespace {

struct iftodoutilities_state_type {
  bool initialised = false;
};
iftodoutilities_state_type state;

constexpr int32_t op_call_alt = 69;
constexpr std::uint32_t sym_attr_call_visible = 0x80;

// No definition of the index in first .. before last other than the step, nor (when calls may
// change it) a use after a call.
bool index_exposure_holds(const found_loop_record* loop, statement_record* first, const statement_record* last) {
  const int32_t index = loop->index;
  const bool call_visible = index > 0 && index <= sym_count() && (sym_fetch(index)->flags & sym_attr_call_visible) != 0;
  bool called = false;
  for (statement_record* s = first; s != nullptr && s != last; s = s->lexical_succ) {
    if (s->scratch4 == iftodo_role_step || s->stmt_expression == nullptr) continue;
    std::vector<const expression_node*> stack{s->stmt_expression};
    while (!stack.empty()) {
      const expression_node* e = stack.back();
      stack.pop_back();
      const int32_t op = e->type_of_operation;
      if ((op == op_ref_def || op == op_ref_read) && e->right.value() == index) return false;
      if (op == op_ref_use && e->right.value() == index && called && call_visible) return false;
      if (op == op_call || op == op_call_alt) called = true;
      if (op_has_right(op) && e->right.node() != nullptr) stack.push_back(e->right.node());
      if (op_has_left(op) && e->left.node() != nullptr) stack.push_back(e->left.node());
    }
  }
  return true;
}

}  // namespace

statement_record* iftodoutilities_next_executable(statement_record* s) {
  for (statement_record* t = s != nullptr ? s->lexical_succ : nullptr; t != nullptr; t = t->lexical_succ)
    if (t->type_of_statement >= 0 && t->type_of_statement <= 134) return t;
  ir_internal_error("No next statement");
}

bool iftodoutilities_lexically_contiguous(statement_record*& first, statement_record*& last, found_loop_record* loop,
                                 int32_t mode) {
  node_set seen(loop->body.size(), 0);
  first = findloops_node(loop->header_node).first;
  last = first;
  for (statement_record* s = first; s != nullptr && s->type_of_statement != stmt_kind_flow_sink; s = s->lexical_succ) {
    const int32_t node = findloops_node_of(s, 0);
    if (node > 0 && findloops_in_body(loop, node)) {
      seen[static_cast<std::size_t>(node >> 5)] |= 1u << (node & 31);
      last = s;
      if (s->type_of_statement == stmt_kind_block_if) {
        for (const loop_exit_record* r = loop->exits; r != nullptr; r = r->next) {
          if (r->statement != s) continue;
          if (r->rejected) return false;
          break;
        }
      }
      continue;
    }
    if (s->type_of_statement == stmt_kind_deleted) continue;
    if (s->type_of_statement == stmt_kind_goto && s->flow_pred_count > 0 && s->flow_preds[0] != nullptr &&
        findloops_in_body(loop, findloops_node_of(s->flow_preds[0], 0)))
      continue;
    break;
  }
  if (seen != loop->body) return false;
  return mode != 1 || index_exposure_holds(loop, first, last);
}

void iftodoutilities_module_init() { state.initialised = true; }
bool iftodoutilities_initialised() { return state.initialised; }
void iftodoutilities_module_reset() { state = iftodoutilities_state_type{}; }

}  // namespace lor
