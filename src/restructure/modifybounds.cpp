/*
 * Turns the bound formulas attached to loop regions into expression trees and stores them in the
 * loops' headers. The tree walk calls the per-region rewrite, which converts both formulas, shifts
 * the index uses in the body while the old lower bound still exists, and then swaps the bound
 * cells. Formula conversion and MIN/MAX argument building call each other for nested formulas, and
 * expression leaves go through the tree copy. During conversion, shared state collects the
 * lowest-level enclosing loop the formulas name, so it has to be reset before each region and read
 * after its two conversions.
 */
#include "restructure/modifybounds.hpp"

#include <utility>
#include <vector>

#include "dependence/index_expressions.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

constexpr int32_t modtrian_msg_bounds_changed = 100164;
constexpr int32_t intrinsic_min_form = 474;
constexpr int32_t intrinsic_max_form = 464;
// The literal put in place of a formula of the unanalysable kind, so that such a bound still gives
// an expression rather than nil.
constexpr int32_t unbounded_value = 999999;

// Filled by index_of_formula_loop as a side effect of converting formulas. modtrian_modify_bounds
// clears it, converts both bounds and then reads it, so the two bounds share one result.
struct modtrian_state {
  // The lowest level of an outer loop met in the current bounds (-1 none) and the region below it.
  int32_t lowest_level = -1;
  fullmake_region_record* below_lowest = nullptr;
};
modtrian_state st;

// The first cell with the operator on the header's clause chain, nil when there is none. The
// caller gets the cell itself, not a copy, so writing its left operand changes the header.
expression_node* clause_cell(const statement_record* header, int32_t op) {
  if (header == nullptr) return nullptr;
  // The clause chain runs through right operands; a statement that is no loop header ends where a
  // right operand is no node.
  for (expression_node* c = header->stmt_expression; c != nullptr;
       c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr)
    if (c->type_of_operation == op) return c;
  return nullptr;
}

// Index symbol of a loop block's header; 0 when it has none.
int32_t header_index(const block_record* block) {
  const expression_node* c = block != nullptr ? clause_cell(block->block_first, op_do_index) : nullptr;
  if (c == nullptr || c->left_node() == nullptr) return 0;
  return c->left_node()->right_value();
}

// Climbs through the parents to the region whose source block the formula names, then takes the
// index symbol from that region's new block. The region passed in is not matched itself; nil comes
// back when no ancestor matches or its header has no index.
expression_node* index_of_formula_loop(const block_record* block, fullmake_region_record* region) {
  fullmake_region_record* below = region;
  for (fullmake_region_record* p = region != nullptr ? region->parent : nullptr; p != nullptr; p = p->parent) {
    if (p->source_block == block) {
      // Keeps the smallest level seen over both bounds, with the region one step inward on the
      // path. If the bounds of a region at level 3 name the loops at levels 2 and 1, level 1 wins
      // and the region below it is recorded.
      if (st.lowest_level < 0 || p->level < st.lowest_level) {
        st.lowest_level = p->level;
        st.below_lowest = below;
      }
      const int32_t symbol = header_index(p->new_block);
      return symbol != 0 ? expr_make_symref(symbol, op_ref_use) : nullptr;
    }
    below = p;
  }
  return nullptr;
}

}  // namespace

int32_t modtrian_block_index(const block_record* block) {
  const int32_t symbol = header_index(block);
  if (symbol == 0) rt_report_missing_return("Modifybounds_getblockindex");
  return symbol;
}

expression_node* modtrian_copy_expr(const expression_node* tree) {
  expression_node* result = nullptr;
  // Each entry: a source node and the copy's operand word that receives it (nil: the root).
  std::vector<std::pair<const expression_node*, expr_word*>> work{{tree, nullptr}};
  while (!work.empty()) {
    auto [src, slot] = work.back();
    work.pop_back();
    expression_node* n = nullptr;
    if (src != nullptr && indexexpr_valid(src)) {
      if (src->type_of_operation == op_loop_sdi) {
        n = expr_make_symref(modtrian_block_index(src->left_block()), op_ref_use);
      } else {
        // The whole-node copy also brings the source's operand words. They are cleared and queued
        // with their own slots, so the copy gets operands of its own and the order of the work
        // does not matter.
        n = expr_new_node(true);
        *n = *src;
        const int32_t op = src->type_of_operation;
        if (op_has_left(op)) {
          n->left.clear();
          work.push_back({src->left_node(), n->left_slot()});
        }
        if (op_has_right(op)) {
          n->right.clear();
          work.push_back({src->right_node(), n->right_slot()});
        }
      }
    }
    if (slot == nullptr) result = n;
    else slot->set_node(n);
  }
  return result;
}

// The formula must not be nil, as its kind decides what is flattened; nil operands further down
// become nil arguments. MIN(a, MIN(b, c)) gives a, b, c, while a MAX inside a MIN stays one
// argument and is converted by its own call.
expression_node* modtrian_minmax_args(const fullmake_bound_formula* formula, fullmake_region_record* region) {
  std::vector<const fullmake_bound_formula*> args;
  std::vector<const fullmake_bound_formula*> stack{formula};
  while (!stack.empty()) {
    const fullmake_bound_formula* f = stack.back();
    stack.pop_back();
    if (f != nullptr && f->kind == formula->kind) {
      // The second operand is pushed first so that the first is popped first, which keeps the
      // arguments in order.
      stack.push_back(f->second());
      stack.push_back(f->first());
    } else {
      args.push_back(f);
    }
  }
  expression_node* list = nullptr;
  // Built from the last argument back, as each new cell takes the list so far as its right
  // operand.
  for (std::size_t k = args.size(); k-- > 0;)
    list = expr_make_op(modtrian_formula_to_expr(args[k], region), op_list, list);
  return list;
}

// Each formula leaves exactly one entry on the value stack, nil included, so a two-operand kind
// can rely on finding both operands there. For a - b the values are a then b, and b comes off
// first as the right operand.
expression_node* modtrian_formula_to_expr(const fullmake_bound_formula* formula, fullmake_region_record* region) {
  // Sums, differences and products are built after their operands, through an explicit stack.
  struct frame {
    const fullmake_bound_formula* f;
    bool expanded;
  };
  std::vector<frame> stack{{formula, false}};
  std::vector<expression_node*> values;
  while (!stack.empty()) {
    frame fr = stack.back();
    stack.pop_back();
    const fullmake_bound_formula* f = fr.f;
    if (f == nullptr) {
      values.push_back(nullptr);
      continue;
    }
    if (f->kind == cond_kind_sum || f->kind == cond_kind_difference || f->kind == cond_kind_product) {
      if (!fr.expanded) {
        stack.push_back({f, true});
        stack.push_back({f->second(), false});
        stack.push_back({f->first(), false});
        continue;
      }
      expression_node* right = values.back();
      values.pop_back();
      expression_node* left = values.back();
      values.pop_back();
      const int32_t op = f->kind == cond_kind_sum ? op_add : f->kind == cond_kind_difference ? op_subtract : op_multiply;
      values.push_back(expr_make_op(left, op, right));
      continue;
    }
    expression_node* e = nullptr;
    switch (f->kind) {
      case cond_kind_constant: e = expr_make_int_constant(static_cast<int32_t>(f->operand1)); break;
      case cond_kind_variable: e = expr_make_symref(static_cast<int32_t>(f->operand1), op_ref_use); break;
      case cond_kind_min:
        e = expr_make_call(intrinsic_min_form, modtrian_minmax_args(f, region), true);
        break;
      case cond_kind_max:
        e = expr_make_call(intrinsic_max_form, modtrian_minmax_args(f, region), true);
        break;
      case cond_kind_loop_value: e = index_of_formula_loop(f->block(), region); break;
      case cond_kind_expression: e = modtrian_copy_expr(f->expression()); break;
      case cond_kind_unanalysable: e = expr_make_int_constant(unbounded_value); break;
      default: break;
    }
    values.push_back(e);
  }
  return values.empty() ? nullptr : values.back();
}

void modtrian_rebase_index(const expression_node* old_lower, const expression_node* new_lower, block_record* block) {
  if (block == nullptr || old_lower == nullptr || new_lower == nullptr) return;
  // Zero means that the two trees match, so no shift is needed.
  if (expr_match(old_lower, new_lower, false, false, false, false, false, false) == 0) return;
  // A variable with a known value also counts as equal to that constant: old bound n known to be 1
  // and new bound 1 need no shift.
  if (old_lower->type_of_operation == op_ref_use && new_lower->type_of_operation == op_constant) {
    const symbol_record* s = sym_fetch(old_lower->right_value());
    if (s != nullptr && (s->flags & flag_value_known) != 0 && s->value == new_lower->left_value()) return;
  }
  // Only statements strictly between the block's first and last are visited, so the header's own
  // clauses are not shifted.
  statement_record* last = block->block_last;
  for (statement_record* s = block->block_first != nullptr ? block->block_first->lexical_succ : nullptr;
       s != nullptr && s != last; s = s->lexical_succ) {
    std::vector<expr_word*> slots;
    if (s->stmt_expression != nullptr) {
      // The statement's root: walked through a temporary slot-free path.
      expression_node* root = s->stmt_expression;
      if (root->type_of_operation == op_loop_index && root->left_block() == block) {
        // With old bound 1 and new bound 3 a use i becomes (i + 3) - 1. Each use gets fresh copies
        // of both bounds, so the statements share no nodes with the header.
        s->stmt_expression =
            expr_make_op(expr_make_op(root, op_add, expr_copy(new_lower)), op_subtract, expr_copy(old_lower));
        continue;
      }
      const int32_t op = root->type_of_operation;
      if (op_has_right(op)) slots.push_back(root->right_slot());
      if (op_has_left(op)) slots.push_back(root->left_slot());
    }
    while (!slots.empty()) {
      expr_word* slot = slots.back();
      slots.pop_back();
      expression_node* n = slot->node();
      if (n == nullptr) continue;
      if (n->type_of_operation == op_loop_index && n->left_block() == block) {
        slot->set_node(expr_make_op(expr_make_op(n, op_add, expr_copy(new_lower)), op_subtract, expr_copy(old_lower)));
        // Not walked further: the new tree holds the same index node, which would match again
        // without end.
        continue;
      }
      const int32_t op = n->type_of_operation;
      if (op_has_right(op)) slots.push_back(n->right_slot());
      if (op_has_left(op)) slots.push_back(n->left_slot());
    }
  }
}

void modtrian_add_clause(fullmake_region_record* region) {
  if (region->new_block == nullptr || region->new_block->block_first == nullptr) return;
  statement_record* header = region->new_block->block_first;
  expression_node* cell = expr_new_node(true);
  cell->type_of_operation = op_do_hic;
  cell->type = 14;
  cell->shape = 2;
  cell->set_left_node(expr_make_int_constant(static_cast<int32_t>(region->engine_words[2])));
  if (header->stmt_expression == nullptr) {
    header->stmt_expression = cell;
    return;
  }
  expression_node* c = header->stmt_expression;
  while (c->right_node() != nullptr) c = c->right_node();
  c->set_right_node(cell);
}

void modtrian_modify_bounds(fullmake_region_record* region) {
  if ((region->flags & region_flag_empty) != 0)
    ir_internal_error("MODTRIAN-deleted inner triangular intchg loop in modtriang");
  block_record* block = region->new_block;
  if (block == nullptr) return;
  statement_record* header = block->block_first;
  expression_node* lower_cell = clause_cell(header, op_do_initial);
  expression_node* upper_cell = clause_cell(header, op_do_limit);
  st.lowest_level = -1;
  st.below_lowest = nullptr;
  expression_node* new_lower = modtrian_formula_to_expr(region_bound_formula(region, 0), region);
  expression_node* new_upper = modtrian_formula_to_expr(region_bound_formula(region, 1), region);
  if (lower_cell != nullptr && new_lower != nullptr) {
    // Has to run before the old bound is freed, because it compares with that bound and copies it
    // into the body.
    modtrian_rebase_index(lower_cell->left_node(), new_lower, block);
    expression_node* old = lower_cell->left_node();
    expr_dispose(old);
    lower_cell->set_left_node(new_lower);
  } else if (new_lower != nullptr) {
    // The header has no cell to take the new tree, so it is freed here.
    expr_dispose(new_lower);
  }
  // No rebase here: the shift in the body depends on the lower bounds alone.
  if (upper_cell != nullptr && new_upper != nullptr) {
    expression_node* old = upper_cell->left_node();
    expr_dispose(old);
    upper_cell->set_left_node(new_upper);
  } else if (new_upper != nullptr) {
    expr_dispose(new_upper);
  }
  // Points to the loop just inside the lowest-level loop that the bounds name, or to the block
  // itself when they name none.
  block->related_block = st.lowest_level < 0 || st.below_lowest == nullptr ? block : st.below_lowest->new_block;
  msg_report_stmt(modtrian_msg_bounds_changed, header);
}

// Visits the tree without recursion: for A with children B and C the order is B, C, A. came_up
// marks a return to a parent, which would otherwise descend into its children again.
void modtrian_delete_loops(fullmake_region_record*& regions) {
  // The walk's stack of enclosing regions grows with the tree.
  std::vector<fullmake_region_record*> stack;
  fullmake_region_record* r = regions;
  bool came_up = false;
  while (r != nullptr) {
    if (!came_up) {
      while (r->first_child != nullptr) {
        stack.push_back(r);
        r = r->first_child;
      }
    }
    came_up = false;
    bool skip = false;
    // The lower-bound formula alone decides whether the bounds are rewritten; a region without one
    // can still get its clause below.
    if (region_bound_formula(r, 0) != nullptr) {
      // An empty region with a sibling after it is passed over whole, clause included.
      if ((r->flags & region_flag_empty) != 0 && r->next != nullptr) skip = true;
      else if ((r->flags & region_flag_empty) != 0)
        ir_internal_error("MODTRIAN-deleted triangular intchg loop in modtriang");
      else modtrian_modify_bounds(r);
    }
    if (!skip && r->engine_words[2] != 0) modtrian_add_clause(r);
    if (r->next != nullptr) {
      r = r->next;
    } else if (!stack.empty()) {
      r = stack.back();
      stack.pop_back();
      came_up = true;
    } else {
      r = nullptr;
    }
  }
}

}  // namespace lor
