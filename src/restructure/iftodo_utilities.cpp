#include "restructure/iftodo_utilities.hpp"

#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "restructure/iftodo.hpp"
#include "restructure/loop_finding.hpp"

namespace lor {

namespace {

struct iftodo_utilities_state_type {
  bool initialised = false;
};
iftodo_utilities_state_type state;

constexpr std::uint32_t sym_attr_call_visible = 0x80;

bool is_call(int32_t op) { return op == op_call || op == op_subroutine_call || op == op_function_call; }

// A call whose routine is bound to a builtin changes no variable of the program.
bool calls_program_routine(const expression_node* call) {
  const expression_node* callee = op_has_left(call->type_of_operation) ? call->left.node() : nullptr;
  const int32_t base = callee != nullptr ? expr_base_symbol_deep(callee) : 0;
  return base <= 0 || base > sym_count() || (sym_fetch(base)->flags & flag_builtin_routine) == 0;
}

// Whether subscripting the symbol reaches storage through a pointer: a pointer, or a formal
// parameter (an array parameter is a pointer in C).
bool subscripts_through_pointer(int32_t symbol) {
  if (symbol <= 0 || symbol > sym_count()) return true;
  if ((sym_fetch(symbol)->flags & flag_formal_parameter) != 0) return true;
  const c_type_node* type = ctype_of_symbol(symbol, true);
  return type == nullptr || type->kind != ctype_array;
}

// Whether an assignment's target reaches storage through a pointer: a dereference, a call's
// result, or a subscript of a pointer (of a variable's own array storage only when it is an
// array of its own).
bool stores_through_pointer(const expression_node* target) {
  const expression_node* e = target;
  bool subscripted = false;
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op == op_deref || is_call(op)) return true;
    if (op_is_reference(op)) return op == op_ref_use || (subscripted && subscripts_through_pointer(e->right.value()));
    if (op == op_constant) return false;
    if (op == op_subscript || op == op_member) {
      subscripted = subscripted || op == op_subscript;
      e = e->left.node();
    } else if (op == op_paren || op == op_cast) {
      e = op_has_right(op) ? e->right.node() : nullptr;
    } else {
      // Any other form of target is taken to reach any storage.
      return true;
    }
  }
  return false;
}

// Whether a called routine or a store through a pointer may change the symbol: a variable of
// file scope, a static or external one, a member of a COMMON block, one a called routine may
// change, or one whose address is taken.
bool reachable_from_elsewhere(int32_t symbol) {
  if (symbol <= 0 || symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(symbol);
  if (r->symbol_class != sym_class_variable) return false;
  return (r->flags & sym_attr_call_visible) != 0 || (r->cflags & (cflag_extern | cflag_static)) != 0 || r->level == 0 ||
         r->next_common != 0 || ptr_symbol_is_address_taken(symbol);
}

// The loop's control variables (its index and the variables of its bound and increment) that a
// call or a store through a pointer could change.
std::vector<int32_t> exposed_control_variables(const found_loop_record* loop) {
  std::vector<int32_t> found;
  auto note = [&](int32_t symbol) {
    if (reachable_from_elsewhere(symbol)) found.push_back(symbol);
  };
  note(loop->index);
  for (const expression_node* root : {loop->bound, loop->increment}) {
    std::vector<const expression_node*> stack;
    if (root != nullptr) stack.push_back(root);
    while (!stack.empty()) {
      const expression_node* e = stack.back();
      stack.pop_back();
      const int32_t op = e->type_of_operation;
      if (op_is_reference(op)) note(e->right.value());
      if (op_has_right(op) && e->right.node() != nullptr) stack.push_back(e->right.node());
      if (op_has_left(op) && e->left.node() != nullptr) stack.push_back(e->left.node());
    }
  }
  return found;
}

// No definition of the index in first .. before last other than the step, nor (when calls may
// change it) a use after a call. And the DO loop counts its trips once, on entry: so neither the
// index nor a variable of the bound or the increment may be changed behind the loop's back, by a
// called routine or by a store through a pointer anywhere in first .. last.
bool index_exposure_holds(const found_loop_record* loop, statement_record* first, const statement_record* last) {
  const int32_t index = loop->index;
  const bool call_visible = index > 0 && index <= sym_count() && (sym_fetch(index)->flags & sym_attr_call_visible) != 0;
  const bool exposed = !exposed_control_variables(loop).empty();
  bool called = false;
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    const bool at_last = s == last;
    if (s->stmt_expression != nullptr) {
      const bool step = s->scratch4 == iftodo_role_step;
      std::vector<const expression_node*> stack{s->stmt_expression};
      while (!stack.empty()) {
        const expression_node* e = stack.back();
        stack.pop_back();
        const int32_t op = e->type_of_operation;
        if (!step && !at_last) {
          if ((op == op_ref_def || op == op_ref_read) && e->right.value() == index) return false;
          if (op == op_ref_use && e->right.value() == index && called && call_visible) return false;
        }
        if (exposed) {
          if (is_call(op) && calls_program_routine(e)) return false;
          if (op == op_assign && op_has_left(op) && stores_through_pointer(e->left.node())) return false;
        }
        if (op == op_call || op == op_subroutine_call) called = true;
        if (op_has_right(op) && e->right.node() != nullptr) stack.push_back(e->right.node());
        if (op_has_left(op) && e->left.node() != nullptr) stack.push_back(e->left.node());
      }
    }
    if (at_last) break;
  }
  return true;
}

}  // namespace

statement_record* iftodo_utilities_next_executable(statement_record* s) {
  for (statement_record* t = s != nullptr ? s->lexical_succ : nullptr; t != nullptr; t = t->lexical_succ)
    if (t->type_of_statement >= stmt_kind_none && t->type_of_statement < stmt_kind_first_nonexecutable) return t;
  ir_internal_error("No next statement");
}

bool iftodo_utilities_lexically_contiguous(statement_record*& first, statement_record*& last, found_loop_record* loop,
                                 int32_t mode) {
  node_set seen(loop->body.size(), 0);
  first = loop_finding_node(loop->header_node).first;
  last = first;
  for (statement_record* s = first; s != nullptr && s->type_of_statement != stmt_kind_flow_sink; s = s->lexical_succ) {
    const int32_t node = loop_finding_node_of(s, 0);
    if (node > 0 && loop_finding_in_body(loop, node)) {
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
        loop_finding_in_body(loop, loop_finding_node_of(s->flow_preds[0], 0)))
      continue;
    break;
  }
  if (seen != loop->body) return false;
  return mode != 1 || index_exposure_holds(loop, first, last);
}

void iftodo_utilities_module_init() { state.initialised = true; }
bool iftodo_utilities_initialised() { return state.initialised; }
void iftodo_utilities_module_reset() { state = iftodo_utilities_state_type{}; }

}  // namespace lor
