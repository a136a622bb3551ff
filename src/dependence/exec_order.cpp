/*
 * Works out which directions the run order allows from item a to item b, and writes the answer
 * over the table entry it started from. That entry first holds only a reached or unreached mark;
 * exec_order_directions then walks the pair's common loops from the innermost outward and adds
 * what each kind of loop opens. The loops come from the shared graph state, which must already
 * describe a and b.
 */
#include "dependence/exec_order.hpp"

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/blocks.hpp"

namespace lor {
namespace {

std::uint32_t& reach_entry(int32_t row, int32_t column) {
  dependence_flow_tables& f = dep_graph().flow;
  return f.reach[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(f.group_count) +
                 static_cast<std::size_t>(column - 1)];
}

// A cached direction word with bit 0 counts as reaching.
bool reaches(std::uint32_t entry) {
  // A computed word keeps the meaning of the mark it replaces: a reach or forward entry gets the
  // same-iteration bit only if it was marked reached.
  if (entry == dep_order_reached) return true;
  if (entry == dep_order_unreached) return false;
  return (entry & dep_dir_same_iteration) != 0;
}

// Whether execution reaches from group `column` to group `row`; a statement without an item
// (group 0) is never reached.
bool group_reaches(int32_t row, int32_t column) { return row >= 1 && column >= 1 && reaches(reach_entry(row, column)); }

int32_t group_of_statement(const statement_record* s) {
  const dependence_item* d = dep_item(dep_item_of_statement(s));
  return d != nullptr ? d->group : 0;
}

// "=" at levels from..to.
std::uint32_t equal_at(int32_t from, int32_t to) {
  std::uint32_t d = 0;
  for (int32_t k = from; k <= to; ++k) d |= dep_level_bits(k, dep_dir_equal);
  return d;
}
std::uint32_t all_at(int32_t from, int32_t to) {
  std::uint32_t d = 0;
  for (int32_t k = from; k <= to; ++k) d |= dep_level_bits(k, 7);
  return d;
}

}  // namespace

std::uint32_t exec_order_directions(int32_t a, int32_t b, bool self) {
  dependence_graph_globals& g = dep_graph();
  const dependence_item* ia = dep_item(a);
  const dependence_item* ib = dep_item(b);
  if (ia == nullptr || ib == nullptr) return 0;
  const int32_t ga = ia->group;
  const int32_t gb = ib->group;
  // Between groups the sink's group is the row and the source's the column. Within one group a
  // later b uses the forward entry; otherwise, self pairs apart, the group must reach itself
  // again.
  std::uint32_t* entry = nullptr;
  if (ga != gb)
    entry = &reach_entry(gb, ga);
  else if (ib->group_position > ia->group_position)
    entry = &g.flow.forward[static_cast<std::size_t>(ga - 1)];
  else if (a == b && self)
    entry = &g.flow.self_order[static_cast<std::size_t>(a - 1)];
  else
    entry = &reach_entry(ga, ga);
  if (*entry != dep_order_reached && *entry != dep_order_unreached) return *entry;

  const int32_t common = g.pair.common;
  std::uint32_t d = 0;
  if (*entry == dep_order_reached) d = dep_dir_same_iteration | equal_at(1, common);
  const int32_t lowest = dep_arcs().region_level > 1 ? dep_arcs().region_level : 1;
  for (int32_t k = common; k >= lowest; --k) {
    const block_record* loop = g.pair.loops[k];
    if (loop == nullptr) continue;
    if (group_reaches(group_of_statement(loop->block_first), ga)) d |= dep_level_bits(k, 7);
    switch (loop->block_kind) {
      case block_kind_wrapped_loop:
      case block_kind_while:
      case block_kind_reduction:
      case block_kind_recurrence: {
        const statement_record* last = loop->block_last;
        if (loop == dep_arcs().region && g.end_block != nullptr) last = g.end_block->block_last;
        const int32_t gt = group_of_statement(last);
        // When the loop's last statement is in a's own group, the forward entry decides, because
        // the reach entry would ask for a return to the group.
        const bool e = gt != ga ? group_reaches(gt, ga) : reaches(g.flow.forward[static_cast<std::size_t>(ga - 1)]);
        // From the loop's end the next iteration starts: with three common loops and k = 2 this
        // adds "=" at level 1, "<" at level 2 and every direction at level 3.
        if (e) d |= dep_level_bits(k, dep_dir_less) | equal_at(1, k - 1) | all_at(k + 1, common);
        break;
      }
      case block_kind_forall:
      case block_kind_doall_group:
        if ((d & dep_dir_same_iteration) != 0)
          d |= dep_level_bits(k, 7);
        else if (a == b && self)
          d |= dep_level_bits(k, 7) | dep_dir_same_iteration | equal_at(1, common);
        break;
      case block_kind_doall:
      case block_kind_box: break;
      default:
        msg_report_p1(msg_internal_error, cs("grafexec - unknown block-type"));
        rt_terminate();
    }
  }
  *entry = d;
  return d;
}

}  // namespace lor
