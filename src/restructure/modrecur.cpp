#include "restructure/modrecur.hpp"

#include <algorithm>
#include <vector>

#include "c_layer/ctypeexpr.hpp"
#include "c_types/ctypeutil.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "restructure/modrecurhelp.hpp"

namespace lor {
namespace {

constexpr int32_t modrecur_max_loops = 25;
constexpr int32_t op_reduction = 190;
constexpr int32_t op_mask = 189;
constexpr int32_t intrinsic_dotproduct = 174;
constexpr int32_t intrinsic_sum = 638;
constexpr int32_t intrinsic_product = 520;
constexpr int32_t intrinsic_any = 35;
constexpr int32_t intrinsic_all = 22;

struct modrecur_state {
  bool initialised = false;
  block_record* block = nullptr;
  statement_record* stmt = nullptr;
  expression_node* mask = nullptr;  // an argument cell over the mask node
  int32_t indexes[modrecur_max_loops] = {};
  int32_t index_count = 0;
  std::vector<block_record*> loops;
  fullmake_item_list* description = nullptr;
};
modrecur_state st;

bool is_loop_kind(int32_t k) { return k == 1 || (k >= 3 && k <= 7); }

int32_t header_index_symbol(const block_record* b) {
  for (const expression_node* c = b->block_first != nullptr ? b->block_first->stmt_expression : nullptr; c != nullptr;
       c = c->right_node())
    if (c->type_of_operation == do_clause_index) return c->left_node() != nullptr ? c->left_node()->right_value() : 0;
  return 0;
}

void find_statement() {
  st.stmt = nullptr;
  for (statement_record* s = st.block->block_first; s != nullptr;) {
    statement_record* next = s->lexical_succ;
    if (s->type_of_statement == stmt_kind_logical_if || s->type_of_statement == stmt_kind_block_if) {
      modrecur_take_mask(s);
    } else if (s->type_of_statement == stmt_kind_assignment) {
      st.stmt = s;
      return;
    }
    if (s == st.block->block_last) return;
    s = next;
  }
}

expression_node* product_of(const std::vector<expression_node*>& factors, std::size_t from) {
  expression_node* p = nullptr;
  for (std::size_t k = from; k < factors.size(); ++k) p = p == nullptr ? factors[k] : expr_make_op(p, 13, factors[k]);
  return p;
}

expression_node* cast_to(expression_node* e, int32_t type) {
  if (e == nullptr || e->type == type) return e;
  ctype_cast_expression(e, ctype_standard_for_ir_type(type));
  return e;
}

expression_node* make_call(int32_t code, expression_node* argument, int32_t type) {
  expression_node* list = nullptr;
  modrecur_append_argument(list, argument);
  if (st.mask != nullptr) {
    expression_node* tail = list;
    while (tail->right_node() != nullptr) tail = tail->right_node();
    tail->set_right_node(st.mask);
    st.mask = nullptr;
  }
  expression_node* call = expr_make_call(code, list, false);
  call->type = std::max(type, argument != nullptr ? argument->type : type);
  call->shape = 2;
  return call;
}

expression_node* reduce_over(expression_node* call) {
  expression_node* node = nullptr;
  modrecur_make_reduction_loop(st.block, node, st.stmt);
  if (op_has_right(op_reduction)) node->set_right_node(call);
  else node->set_left_node(call);
  return node;
}

void rewrite_sum(expression_node* assign, int32_t first, int32_t t) {
  if (first == 0) ir_internal_error("MODRECUR-empty sum");
  int32_t count = 0;
  for (int32_t k = first; k != 0; k = modrecurhelp_term_at(k).next) ++count;
  bool mismatch = false;
  expression_node* call = nullptr;
  bool negative = false;
  std::vector<expression_node*> invariant;
  if (count == 1) {
    std::vector<expression_node*> varying;
    for (int32_t f = modrecurhelp_term_at(first).first_factor; f != 0; f = modrecurhelp_factor_at(f).next) {
      expression_node* e = modrecurhelp_factor_at(f).expr;
      if (e == nullptr) continue;
      if (e->type != t) mismatch = true;
      if (modrecur_factor_varies(e)) {
        varying.push_back(e);
      } else {
        int32_t v = 0;
        if (e->type_of_operation == op_constant && expr_constant_value(e, v, 0) && v == 1) continue;
        invariant.push_back(e);
      }
    }
    negative = modrecurhelp_term_at(first).negated;
    if (varying.size() >= 2 && !mismatch) {
      expression_node* list = nullptr;
      modrecur_append_argument(list, varying[0]);
      modrecur_append_argument(list, product_of(varying, 1));
      if (st.mask != nullptr) {
        expression_node* tail = list;
        while (tail->right_node() != nullptr) tail = tail->right_node();
        tail->set_right_node(st.mask);
        st.mask = nullptr;
      }
      call = expr_make_call(intrinsic_dotproduct, list, false);
      call->type = std::max(t, varying[0]->type);
      call->shape = 2;
    } else {
      expression_node* argument = nullptr;
      if (varying.empty()) {
        argument = expr_make_int_constant(1);
        argument->type = t;
      } else {
        argument = product_of(varying, 0);
      }
      if (mismatch) argument = cast_to(argument, t);
      call = make_call(intrinsic_sum, argument, t);
    }
  } else {
    negative = true;
    for (int32_t k = first; k != 0; k = modrecurhelp_term_at(k).next)
      if (!modrecurhelp_term_at(k).negated) negative = false;
    if (negative) modrecurhelp_clear_negations(first);
    expression_node* argument = modrecurhelp_sum(first);
    if (argument != nullptr && argument->type != t) argument = cast_to(argument, t);
    call = make_call(intrinsic_sum, argument, t);
  }
  expression_node* x = reduce_over(call);
  if (!invariant.empty()) x = expr_make_op(product_of(invariant, 0), 13, x);
  const fullmake_band_entry& band = st.description->bands[0];
  expression_node* b = modrecurhelp_factor_at(band.factor_index).expr;
  if (b != nullptr && modrecurhelp_term_at(band.term_index).negated) b = expr_make_op(nullptr, 9, b);
  assign->set_right_node(b == nullptr ? x : expr_make_op(b, negative ? 12 : 11, x));
}

void rewrite_combination(expression_node* assign, int32_t first, int32_t code, int32_t op, bool from_band_term,
                         const char* empty_text) {
  const fullmake_band_entry& band = st.description->bands[0];
  expression_node* argument = modrecurhelp_sum(from_band_term ? band.term_index : first);
  if (argument == nullptr) ir_internal_error(empty_text);
  const int32_t t = band.band->type;
  expression_node* x = reduce_over(make_call(code, argument, t));
  assign->set_right_node(expr_make_op(expr_copy(modrecurhelp_factor_at(band.factor_index).expr), op, x));
}

}  // namespace

void modrecur_module_init() { st = modrecur_state{}; st.initialised = true; }

void modrecur_append_argument(expression_node*& list, expression_node* argument) {
  expression_node* cell = expr_make_op(argument, op_list, nullptr);
  if (argument != nullptr) {
    cell->type = argument->type;
    cell->shape = argument->shape;
  }
  if (list == nullptr) {
    list = cell;
    return;
  }
  expression_node* tail = list;
  while (tail->right_node() != nullptr) tail = tail->right_node();
  tail->set_right_node(cell);
}

void modrecur_make_reduction_loop(block_record* block, expression_node*& node, const statement_record* stmt) {
  node = expr_new_node(true);
  node->type_of_operation = op_reduction;
  node->type = stmt != nullptr && stmt->stmt_expression != nullptr ? stmt->stmt_expression->type : 0;
  node->shape = 2;
  for (block_record* b = block; b != nullptr && is_loop_kind(b->block_kind); b = b->block_inner) {
    b->block_kind = region_kind_reduction;
    if (b->block_first != nullptr) b->block_first->type_of_statement = stmt_kind_do_reduction;
    if (b->block_last != nullptr) b->block_last->type_of_statement = stmt_kind_end_do_reduction;
  }
}

bool modrecur_factor_varies(const expression_node* expression) {
  std::vector<const expression_node*> stack{expression};
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == 1 && std::find(st.indexes, st.indexes + st.index_count, n->right_value()) != st.indexes + st.index_count)
      return true;
    if (op == 177 && std::find(st.loops.begin(), st.loops.end(), n->left_block()) != st.loops.end()) return true;
    if (op_has_left(op)) stack.push_back(n->left_node());
    if (op_has_right(op)) stack.push_back(n->right_node());
  }
  return false;
}

void modrecur_take_mask(statement_record* if_stmt) {
  expression_node* condition = expr_copy(if_stmt->stmt_expression);
  expression_node* mask = expr_make_op(nullptr, op_mask, condition);
  st.mask = expr_make_op(mask, op_list, nullptr);
  Remove_IF(if_stmt);
}

void modrecur_rewrite(fullmake_region_record* region) {
  if (region == nullptr || region->new_block == nullptr) return;
  st.block = region->new_block;
  st.mask = nullptr;
  st.index_count = 0;
  st.loops.clear();
  for (block_record* b = st.block; b != nullptr; b = b->block_inner) {
    if (b->block_kind != region_kind_reduction && b->block_kind != region_kind_recurrence) continue;
    if (st.index_count == modrecur_max_loops) ir_internal_error("MODRECUR-too many nested loops in count_loops!");
    st.indexes[st.index_count++] = header_index_symbol(b);
    st.loops.push_back(b);
  }
  st.description = nullptr;
  for (fullmake_region_record* r = region; r != nullptr && st.description == nullptr; r = r->first_child)
    st.description = r->item_list;
  if (st.description == nullptr) return;
  const int32_t c = st.description->class_code;
  const bool sum = c == 11 || c == 39;
  const bool product = c == 12 || c == 40;
  const bool any = c == 15 || c == 43;
  const bool all = c == 16 || c == 44;
  if (!sum && !product && !any && !all) return;
  modrecurhelp_reset_tables();
  find_statement();
  if (st.stmt == nullptr || st.stmt->stmt_expression == nullptr) return;
  expression_node* assign = st.stmt->stmt_expression;
  expression_node* rhs = assign->right_node();
  assign->set_right_node(nullptr);
  const int32_t first = modrecurhelp_decompose(rhs, st.description, c);
  const fullmake_band_entry& band = st.description->bands[0];
  if (st.description->count < 1 || band.band == nullptr || band.factor_index == 0 || band.term_index == 0)
    ir_internal_error("MODRECUR-missing band");
  const int32_t t = band.band->type;
  if (sum) rewrite_sum(assign, first, t);
  else if (product) rewrite_combination(assign, first, intrinsic_product, 13, true, "MODRECUR-null product reduction");
  else if (any) rewrite_combination(assign, first, intrinsic_any, 27, false, "null boolean reduction");
  else rewrite_combination(assign, first, intrinsic_all, 25, true, "null boolean reduction");
}

}  // namespace lor
