// Temputil: placeholders of loop counts replaced by their values (see the header).
#include "loops/temputil.hpp"

#include <vector>

#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "loops/bounds_normalise.hpp"
#include "parallel/expr_simplified.hpp"
#include "scalar/temp_pool.hpp"

namespace lor {
namespace {

struct temputil_state {
  bool initialised = false;
};
temputil_state st;

constexpr int32_t op_test_count_ref = 180;
constexpr int32_t stmt_kind_temp_begin = 104;
constexpr int32_t stmt_kind_temp_end = 105;
constexpr std::uint32_t stmt_flag_temps_rewritten = 0x2;

bool is_placeholder(int32_t op) { return op == op_tripcount_ref || op == op_second_count_ref || op == op_loop_index; }

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

// The statements a count computation inserted go in front of the caller's chain.
void prepend_chain(std::intptr_t inserted, statement_record*& chain) {
  if (inserted == 0) return;
  auto* head = reinterpret_cast<statement_record*>(inserted);
  statement_record* tail = head;
  while (tail->scratch4 != 0) tail = reinterpret_cast<statement_record*>(tail->scratch4);
  tail->scratch4 = reinterpret_cast<std::intptr_t>(chain);
  chain = head;
}

// The placeholder in the slot replaced by its block's value; false when it stays.
bool replace_placeholder(expr_word* slot, statement_record*& chain) {
  expression_node* node = slot->node();
  block_record* b = node->left_block();
  if (b == nullptr) {
    internal_error("invalid block number");
    return false;
  }
  const int32_t op = node->type_of_operation;
  int32_t value = 0;
  std::intptr_t inserted = 0;
  if (op == op_tripcount_ref) {
    if (b->bound_expressions[block_bound_tripcount] == 0) bounds_normalise_loop(b, inserted, 0);
    value = b->bound_expressions[block_bound_tripcount];
  } else if (op == op_second_count_ref) {
    value = b->bound_expressions[block_bound_raw_tripcount];
    if (value == 0) {
      if (b->bound_expressions[block_bound_tripcount] == 0) {
        bounds_normalise_loop(b, inserted, 1);
        value = b->bound_expressions[block_bound_raw_tripcount];
      }
      if (value == 0) value = b->bound_expressions[block_bound_tripcount];
    }
  } else {
    value = b->bound_expressions[block_bound_iteration];
  }
  prepend_chain(inserted, chain);
  // Without a count the placeholder stays where it is and the caller keeps the statement.
  if (value == 0) return false;
  if (value > 0) {
    node->type_of_operation = op_ref_use;
    node->left.clear();
    node->set_right_value(value);
    return true;
  }
  const expression_node* e = expr_num_to_ptr(-value, false);
  expression_node* replacement = nullptr;
  if (op == op_second_count_ref && e->type_of_operation == op_intrinsic_call) {
    // utc# of a count MAX0(x, minimum) is x.
    const expression_node* args = e->right_node();
    const expression_node* second = args != nullptr ? args->right_node() : nullptr;
    int32_t c = 0;
    const int32_t minimum = (b->block_flags2 & block_flag2_zero_trip) != 0 ? 0 : 1;
    if (e->left_value() == bounds_intrinsic_max0 && second != nullptr &&
        second->left_node() != nullptr && expr_constant_value(second->left_node(), c, 0) && c == minimum)
      replacement = expr_copy(args->left_node());
  }
  if (replacement == nullptr) replacement = expr_copy(e);
  expr_free_node(node);
  slot->set_node(replacement);
  return true;
}

// Every placeholder of the tree in the slot replaced; changed operands simplified. Explicit stack.
void rewrite_expr(expr_word* root, statement_record*& chain) {
  std::vector<expr_word*> pending;
  std::vector<expr_word*> changed;
  pending.push_back(root);
  while (!pending.empty()) {
    expr_word* slot = pending.back();
    pending.pop_back();
    expression_node* e = slot->node();
    if (e == nullptr) continue;
    const int32_t op = e->type_of_operation;
    if (is_placeholder(op)) {
      if (replace_placeholder(slot, chain)) changed.push_back(slot);
      continue;
    }
    if (op == op_ref_use || op == op_constant || op == op_test_count_ref) continue;
    if (op_has_left(op) && e->left.is_set()) pending.push_back(e->left_slot());
    if (op_has_right(op) && e->right.is_set()) pending.push_back(e->right_slot());
  }
  if (!changed.empty() && root->node() != nullptr) {
    expression_node* top = root->node();
    top = expr_take_simplified(top);
    root->set_node(top);
  }
}

bool has_placeholder(const expression_node* tree) {
  std::vector<const expression_node*> pending;
  if (tree != nullptr) pending.push_back(tree);
  while (!pending.empty()) {
    const expression_node* e = pending.back();
    pending.pop_back();
    const int32_t op = e->type_of_operation;
    if (is_placeholder(op) || op == op_test_count_ref) return true;
    if (op == op_constant || (op >= op_ref_use && op <= op_ref_list)) continue;
    if (op_has_left(op) && e->left_node() != nullptr) pending.push_back(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push_back(e->right_node());
  }
  return false;
}

void rewrite_block_cells(block_record* first) {
  std::vector<block_record*> pending;
  if (first != nullptr) pending.push_back(first);
  while (!pending.empty()) {
    block_record* b = pending.back();
    pending.pop_back();
    if (b->block_next != nullptr) pending.push_back(b->block_next);
    if (b->block_inner != nullptr) pending.push_back(b->block_inner);
    for (int32_t& word : b->bound_expressions) {
      if (word >= 0) continue;
      expr_word slot;
      slot.set_node(expr_num_to_ptr(-word, false));
      statement_record* ignored = nullptr;
      rewrite_expr(&slot, ignored);
      if (slot.node() != nullptr) word = -Exprutil_exprptrtonum(slot.node(), false);
    }
  }
}

}  // namespace

void temputil_module_init() { st.initialised = true; }
bool temputil_initialised() { return st.initialised; }
void temputil_clear_initialised() { st.initialised = false; }

void temputil_rewrite_statement(statement_record* stmt, statement_record*& chain) {
  chain = nullptr;
  if (!temp_pool_initialised()) internal_error("temputil not allocated.");
  if (stmt == nullptr || stmt->type_of_statement < 0 || stmt->type_of_statement > 134) return;
  if (stmt->stmt_expression == nullptr) return;
  expr_word slot;
  slot.set_node(stmt->stmt_expression);
  rewrite_expr(&slot, chain);
  stmt->stmt_expression = slot.node();
}

void temputil_rewrite_unit() {
  if (!temp_pool_initialised()) internal_error("temputil not allocated.");
  rewrite_block_cells(current_unit_globals.root_block);
  statement_record* s = current_unit_globals.first_statement;
  while (s != nullptr) {
    statement_record* next = s->lexical_succ;
    if (s->type_of_statement == stmt_kind_temp_begin || s->type_of_statement == stmt_kind_temp_end) {
      if (s->stmt_expression != nullptr) expr_dispose(s->stmt_expression);
      s->stmt_expression = nullptr;
      delete_statement(s);
    } else {
      if (has_placeholder(s->stmt_expression) || (s->stmt_flags & stmt_flag_temps_rewritten) != 0 ||
          (s->stmt_marks & stmt_mark_inserted) != 0) {
        statement_record* chain = nullptr;
        temputil_rewrite_statement(s, chain);
      }
      s->stmt_flags |= stmt_flag_temps_rewritten;
    }
    s = next;
  }
}

void temputil_seam_reset() { st = temputil_state{}; }

}  // namespace lor
