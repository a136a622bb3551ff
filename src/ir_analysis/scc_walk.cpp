// Sccwalk: the node walk over the SCC records.
#include "ir_analysis/scc_walk.hpp"

#include "dependence/dependence_items.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/scc_arc_flags.hpp"
#include "ir_analysis/scc_records.hpp"

namespace lor {
namespace {

constexpr std::uint32_t node_flag_clear_items = 0x1;
constexpr std::uint32_t result_not_carried = 0x300000;

// Bit n of the word, n counted from 0; false outside 0..31.
bool bit_set(std::uint32_t word, int32_t n) { return n >= 0 && n < 32 && (word & (1u << n)) != 0; }

// A node whose target is one of these kinds still gets its result reset and its children walked;
// only the marking step passes it by.
bool if_or_where(int32_t kind) {
  return kind == stmt_kind_logical_if || kind == stmt_kind_block_if || kind == stmt_kind_else_if ||
         kind == stmt_kind_else || kind == stmt_kind_where || kind == stmt_kind_where_block ||
         kind == stmt_kind_otherwise;
}

// Whether every use of the cell up to the node itself, of a kind 1 to 7, is carried at its level.
bool uses_carried(const scc_item_cell* cell, const scc_node* node) {
  const std::uint32_t directions = scc_item_direction_word(cell->item);
  for (const scc_use* u = cell->uses; u != nullptr && u->node != node; u = u->next) {
    if (u->use_kind < 1 || u->use_kind > 7) continue;
    // A use without a node or target counts as level 0, which asks for bit -2; bit_set refuses
    // that, so the answer is false.
    const int32_t level = u->node != nullptr && u->node->target != nullptr ? u->node->target->level : 0;
    if (!bit_set(directions, 3 * level - 2)) return false;
  }
  return true;
}

}  // namespace

void scc_walk_unvisited(int32_t n) {
  scc_table_type& t = scc_table();
  const int32_t from = n == -1 ? 1 : n;
  const int32_t to = n == -1 ? t.count : n;
  for (int32_t i = from; i <= to; ++i) {
    // Record numbers are 1-based; one outside 1..count is skipped silently, so n = 0 does nothing.
    if (i < 1 || i > t.count || t.records == nullptr) continue;
    scc_record& r = t.records[i - 1];
    if (r.done == 0) scc_visit_record(&r);
  }
}

void scc_visit_record(scc_record* record) {
  if (!sccrec_node_single_statement(record)) scc_walk_nodes(record->nodes, record->items);
}

void scc_walk_nodes(scc_node* first, scc_item_cell* items) {
  for (scc_node* node = first; node != nullptr; node = node->next) {
    node->result = 0;
    if (node->target != nullptr) {
      const statement_record* s = node->target->statement;
      if (s != nullptr && !if_or_where(s->type_of_statement)) {
        const int32_t level = node->target->level;
        // The tested bits step by three per level: level 2 tests bits 4 and 6, and only a node
        // with both clear goes on. From level 11 up, bit 3 * level lies past 31 and counts as
        // clear.
        if (!bit_set(node->directions, 3 * level - 2) && !bit_set(node->directions, 3 * level)) {
          if ((node->node_flags & node_flag_clear_items) != 0) {
            scc_clear_items(node, items);
            scc_mark_direction_flags(node, items, 1);
          } else {
            node->result |= result_not_carried;
          }
        }
      }
    }
    // Children share the caller's item list and are walked even when the node itself was skipped.
    scc_walk_nodes(node->children, items);
  }
}

void scc_clear_items(scc_node* node, scc_item_cell* items) {
  const scc_target* target = node->target;
  const bool guarded = target != nullptr && (target->target_marks & 0x800u) != 0 && (target->target_modes & 0x8u) == 0;
  bool inside = false;
  for (scc_item_cell* cell = items; cell != nullptr; cell = cell->next) {
    // The node's items are the stretch from first_item to last_item, both included; if first_item
    // is not found, nothing changes.
    if (!inside && cell->item == node->first_item) inside = true;
    if (!inside) continue;
    const dependence_item* item = dep_item(cell->item);
    const bool keeps = item != nullptr && item->item_statement != nullptr &&
                       (item->item_statement->stmt_flags & stmt_flag_expanded) != 0;
    // A code survives when the item's statement is marked expanded, when it lies outside 11..65,
    // or when the node is guarded and uses_carried holds; a 12 that meets none of these becomes 0.
    if (!keeps && cell->code >= 11 && cell->code <= 65 && !(guarded && uses_carried(cell, node))) cell->code = 0;
    if (cell->item == node->last_item) break;
  }
}

}  // namespace lor
