/*
 * Edits a finished dependence graph in place: an arc gets the broken bit or loses a direction, and
 * the passes written here unlink nothing. dep_graph_postpass fixes the order. Element updates come
 * first, reduction recognition follows when its switch is on, and the region-carried pass runs
 * last because it skips arcs that already have the reduction or broken bit. The element test reads
 * the index expressions hung on subscripts, so those have to be built before the post-pass runs.
 */
#include "dependence/graph_postpass.hpp"

#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/reduction_nodes.hpp"

namespace lor {
namespace {

bool is_level(const expression_node* e) {
  return e != nullptr && (e->type_of_operation == op_member || e->type_of_operation == op_subscript);
}

// The index expression hung on a subscript, when it is one of the live pool.
const Index_Expression* hung_index(const expression_node* subscript) {
  const Index_Expression* x = indexexpr_of_subscript(subscript);
  return indexexpr_valid(x) ? x : nullptr;
}

// The levels of one side, outermost first (the walk meets the innermost first).
std::vector<const expression_node*> levels_of(const expression_node* e) {
  std::vector<const expression_node*> out;
  for (; is_level(e); e = e->left_node()) out.push_back(e);
  return std::vector<const expression_node*>(out.rbegin(), out.rend());
}

}  // namespace

// For a.b[i] the walk passes the subscript and the member and returns the symbol of a with depth
// 2. A cast, or a leaf that is no reference, gives 0, and depth then still holds the levels
// counted up to that point.
int32_t dep_reference_base_and_depth(const expression_node* r, int32_t& depth) {
  depth = 0;
  for (const expression_node* e = r; e != nullptr;) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return e->right_value();
    if (op == op_member || op == op_subscript) {
      ++depth;
      e = e->left_node();
    } else if (op == op_paren) {
      e = e->right_node();
    } else if (op == op_cast || !op_has_left(op)) {
      return 0;
    } else {
      e = e->left_node();
    }
  }
  return 0;
}

bool dep_is_same_element_update(const expression_node* e) {
  if (e == nullptr || e->type_of_operation != op_assign) return false;
  const expression_node* target = e->left_node();
  const expression_node* value = e->right_node();
  if (!is_level(target) || !is_level(value)) return false;
  int32_t dt = 0;
  int32_t dv = 0;
  const int32_t st = dep_reference_base_and_depth(target, dt);
  const int32_t sv = dep_reference_base_and_depth(value, dv);
  if (st == 0 || st != sv || dt != dv) return false;
  const std::vector<const expression_node*> lt = levels_of(target);
  const std::vector<const expression_node*> lv = levels_of(value);
  // levels_of stops at the first node that is no level, while the depth count walks on through
  // parentheses. A list shorter than its depth, as for (a[i])[j] with one level against two, would
  // leave levels uncompared, so the answer is no.
  if (static_cast<int32_t>(lt.size()) < dt || static_cast<int32_t>(lv.size()) < dv) return false;
  for (std::size_t k = 0; k < lt.size(); ++k) {
    const expression_node* t = lt[k];
    const expression_node* v = lv[k];
    if (t->type_of_operation != v->type_of_operation) return false;
    if (t->type_of_operation == op_member) {
      if (expr_match(t->right_node(), v->right_node(), false, false, false, false, false, false) != 0) return false;
      continue;
    }
    const Index_Expression* it = hung_index(t);
    const Index_Expression* iv = hung_index(v);
    if (iv != nullptr && indexexpr_level(iv) == -1) continue;  // a constant subscript on the value side
    if (it == nullptr || iv == nullptr || expr_order_compare(iv, it) != 0) return false;
  }
  return true;
}

void dep_break_element_update_arcs() {
  for (int32_t i = 1; i <= dep_item_count(); ++i) {
    dependence_item* item = dep_item(i);
    const statement_record* s = item->item_statement;
    if (s == nullptr || s->type_of_statement != stmt_kind_assignment) continue;
    dependence_arc* self_flow = nullptr;
    dependence_arc* self_anti = nullptr;
    bool walked = true;
    for (dependence_arc* a = item->dependences_from; a != nullptr; a = a->next_out) {
      const std::uint32_t kind = a->kind_state & dep_kind_mask;
      // The kind is tested before the sink, so an output arc to whichever item keeps this item's
      // arcs unbroken. A second self arc of the same kind has that effect too.
      if ((kind & dep_kind_output) != 0) {
        walked = false;
        break;
      }
      if (a->sink_item != i) continue;
      dependence_arc** noted = (kind & dep_kind_flow) != 0 ? &self_flow : (kind & dep_kind_anti) != 0 ? &self_anti : nullptr;
      if (noted == nullptr) continue;
      if (*noted != nullptr) {
        walked = false;
        break;
      }
      *noted = a;
    }
    if (!walked || self_flow == nullptr || !dep_is_same_element_update(s->stmt_expression)) continue;
    self_flow->kind_state |= dep_state_broken;
    if (self_anti != nullptr) self_anti->kind_state |= dep_state_broken;
  }
}

// Works on the region's level alone and leaves the directions of other levels as they are. An arc
// with "<=" there keeps "=", while one with just "<" has no direction left that stays within an
// iteration and is broken. A region level outside 1 to dep_max_levels changes nothing.
void dep_break_region_carried_arcs() {
  const int32_t k = dep_arcs().region_level;
  if (k < 1 || k > dep_max_levels) return;
  for (int32_t i = 1; i <= dep_item_count(); ++i)
    for (dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
      if ((a->kind_state & (dep_state_reduction | dep_state_broken)) != 0) continue;
      if ((dep_level_dirs(a->directions, k) & dep_dir_equal) == 0)
        a->kind_state |= dep_state_broken;
      else
        a->directions &= ~dep_level_bits(k, dep_dir_less);
    }
}

void dep_graph_postpass() {
  dep_break_element_update_arcs();
  if (switch_block.reduction_switch != 0) {
    reduction_module_init();
    reduction_setup_nest();
  }
  const block_record* region = dep_arcs().region;
  if (region != nullptr && (region->block_flags3 & block_flag3_break_carried) != 0) dep_break_region_carried_arcs();
}

}  // namespace lor
