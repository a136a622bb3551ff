// The dependence arc table and the state kept beside it.
#include "dependence/dependence_arcs.hpp"

#include <cstdio>
#include <string>

#include "dependence/dependence_items.hpp"
#include "dependence/reference_atoms.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "symbolic/asksym.hpp"

namespace lor {
namespace {

constexpr int32_t msg_out_of_space = 90890;
constexpr int32_t msg_arc_limit = 90454;
constexpr int32_t msg_unexpected_operator = 90889;
constexpr int32_t msg_unexpected_block = 90888;

struct arcs_module_state {
  dependence_arc_state graph;
  typed_registry<dependence_arc> table;
};
arcs_module_state st;

void put(const char* text) { unit_write_string(unit_output, text, static_cast<int32_t>(std::string(text).size()), 0); }

// Knows the three shared nodes by address. The null test is needed because a node not yet made is
// null too and would match a null reference.
bool is_pseudo(const expression_node* r) {
  return r != nullptr && (r == st.graph.io_pseudo_reference || r == st.graph.call_pseudo_reference ||
                          r == st.graph.control_pseudo_reference);
}

expression_node* bare_node() { return expr_new_node(true); }

}  // namespace

dependence_arc_state& dep_arcs() { return st.graph; }

// Resets the graph state, status included, but hands the old table id to the new registry object,
// so that dep_arcs_start_build or dep_release_arcs can still deregister that table.
void dep_arcs_module_init() {
  // The table of an earlier build, if any, stays registered until its release.
  const thing_id table = st.table.id();
  st.graph = dependence_arc_state{};
  st.graph.initialised = true;
  st.table = typed_registry<dependence_arc>(table);
  dependence_graph_globals& g = dep_graph();
  g.items.clear();
  g.count = 0;
  g.atom_symbols.clear();
  g.flow = dependence_flow_tables{};
}

// Arc numbers and arc_count must restart together, since dep_arc_of_number checks a number against
// the count before it asks the table. An old table is therefore dropped before the new one is
// registered. Once the module is initialised, a new build leaves the status as it was.
void dep_arcs_start_build(block_record* region) {
  if (!st.graph.initialised) dep_arcs_module_init();
  if (st.table.id() != nullptr) st.table.deregister();
  st.table.register_type(cs("Dependece Arcs"), dep_arcs_per_chunk);
  st.graph.arc_count = 0;
  st.graph.region = region;
  st.graph.region_level = region != nullptr ? region->block_depth : 0;
  st.graph.loop_direction_summary.assign(static_cast<std::size_t>(current_unit_globals.block_count) + 1, 0u);
  dep_graph().region = region;
}

// With a limit of 2, the third arc raises the count to 3 and sets the status. Arcs made without
// the limit check are counted too, so they bring a later checked arc closer to the limit.
dependence_arc* dep_arc_alloc(bool count_against_limit) {
  ++st.graph.arc_count;
  // A negative limit means no limit. The status is only raised: codes above dep_status_arc_limit
  // are kept, lower ones are replaced.
  if (count_against_limit && st.graph.region != nullptr && st.graph.region->arc_limit >= 0 &&
      st.graph.region->arc_limit < st.graph.arc_count && st.graph.status < dep_status_arc_limit)
    st.graph.status = dep_status_arc_limit;
  // Covers an arc asked for while no table is registered, such as after dep_release_arcs.
  if (st.table.id() == nullptr) st.table.register_type(cs("Dependece Arcs"), dep_arcs_per_chunk);
  dependence_arc* arc = st.table.take();
  *arc = dependence_arc{};
  return arc;
}

dependence_arc* dep_arc_of_number(int32_t number) {
  if (st.table.id() == nullptr || number < 1 || number > st.graph.arc_count) return nullptr;
  return st.table.pointer_of_number(number, true);
}

int32_t dep_arc_number(const dependence_arc* arc) {
  if (arc == nullptr || st.table.id() == nullptr) return 0;
  return st.table.number_of_pointer(arc);
}

// An end without an item is left out of its list. Because arcs are pushed at the head, a caller
// may add to a list while walking it and will not meet the new arcs.
void dep_arc_link(dependence_arc* arc) {
  dependence_item* a = dep_item(arc->source_item);
  dependence_item* b = dep_item(arc->sink_item);
  if (a != nullptr) {
    arc->next_out = a->dependences_from;
    a->dependences_from = arc;
  }
  if (b != nullptr) {
    arc->next_in = b->dependences_to;
    b->dependences_to = arc;
  }
}

void dep_report_graph_status(block_record* block) {
  const int32_t status = st.graph.status;
  if (status == dep_status_complete || block == nullptr) return;
  statement_record* first = block->block_first;
  switch (status) {
    case dep_status_out_of_space: msg_report_stmt(msg_out_of_space, first); break;
    case dep_status_arc_limit: {
      char buffer[20];
      // A 32-bit number takes at most 11 characters with its sign, so the buffer is large enough
      // and n is the full length.
      const int n = std::snprintf(buffer, sizeof buffer, "%d", st.graph.arc_count);
      msg_report_stmt_p1(msg_arc_limit, first, cs(buffer, n));
      break;
    }
    case dep_status_unexpected_operator: msg_report_stmt(msg_unexpected_operator, first); break;
    case dep_status_unexpected_block: msg_report_stmt(msg_unexpected_block, first); break;
    default: break;
  }
  // Reached for every status but complete, including one that the switch has no message for.
  if (block->orig_loop != nullptr) {
    block->orig_loop->vector_reason = dep_reason_analysis_aborted;
    block->orig_loop->concurrent_reason = dep_reason_analysis_aborted;
  }
}

// The items are cleared along with the arc table because they hold the heads of the arc lists. The
// status and the region are not reset here.
void dep_release_arcs() {
  if (indexexpr_initialised()) indexexpr_pool_free();
  if (st.graph.initialised) {
    if (st.table.id() != nullptr) st.table.deregister();
    st.graph.arc_count = 0;
    dependence_graph_globals& g = dep_graph();
    g.flow = dependence_flow_tables{};
    g.items.clear();
    g.count = 0;
    g.atom_symbols.clear();
  }
  dep_release_atoms();
  expr_dispose(st.graph.io_pseudo_reference);
  expr_dispose(st.graph.call_pseudo_reference);
  expr_dispose(st.graph.control_pseudo_reference);
  // The list cells go; the nodes they hold are the atoms' references and go with them.
  expr_dispose(st.graph.pseudo_reference_list);
}

// The new cell becomes the head of the list, with the reference on its left and the former list on
// its right. is_pseudo does not recognise these references, which carry a real symbol.
expression_node* dep_new_pseudo_reference(int32_t symbol) {
  expression_node* node = expr_make_symref(symbol, op_ref_use);
  expression_node* cell = bare_node();
  cell->type_of_operation = op_list;
  cell->set_left_node(node);
  cell->set_right_node(st.graph.pseudo_reference_list);
  st.graph.pseudo_reference_list = cell;
  return node;
}

// Like the two accessors below, makes its node once and then returns the same one. Sharing
// matters, because is_pseudo compares addresses and would take a second node for a real reference.
expression_node* dep_io_pseudo_reference() {
  if (st.graph.io_pseudo_reference == nullptr) st.graph.io_pseudo_reference = bare_node();
  return st.graph.io_pseudo_reference;
}
expression_node* dep_call_pseudo_reference() {
  if (st.graph.call_pseudo_reference == nullptr) st.graph.call_pseudo_reference = bare_node();
  return st.graph.call_pseudo_reference;
}
expression_node* dep_control_pseudo_reference() {
  if (st.graph.control_pseudo_reference == nullptr) st.graph.control_pseudo_reference = bare_node();
  return st.graph.control_pseudo_reference;
}

// Works from the outside in: for a cast of a subscripted x it goes right to the subscript, then
// left to the reference, and returns the symbol of x. An operator not listed here ends the walk
// with 0.
int32_t dep_reference_base_symbol(const expression_node* e) {
  if (e == nullptr || is_pseudo(e)) return 0;
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return e->right_value();
    if (op == op_cast || op == op_deref || op == op_paren)
      e = e->right_node();
    else if (op == op_member || op == op_subscript || op == op_substring)
      e = e->left_node();
    else
      return 0;
  }
  return 0;
}

// With assertions off two calls compare equal, so constraint_add_v_arcs then sees both ends in the
// same loop.
block_record* dep_find_enclosing_loop(int32_t symbol, block_record* block) {
  if (switch_block.assertions_on == 0) return nullptr;
  for (block_record* b = block; b != nullptr; b = b->block_outer) {
    if (asksym_has_own_property(symbol, b)) return b;
    // The block at the region's level is itself tested before the walk stops; blocks outside it
    // are not.
    if (b->block_depth == st.graph.region_level) break;
  }
  return nullptr;
}

// The index of a name is its bit number, so the order must match the dep_kind constants. Kind 33
// prints flow and assumed.
void dep_print_arc_kinds(std::uint32_t kind) {
  static const char* const names[6] = {" flow ", " anti ", " output ", " input ", " control ", " (assumed) "};
  for (int k = 0; k < 6; ++k)
    if ((kind & (1u << k)) != 0) put(names[k]);
}

// The names must stay in the order of the dep_origin values 0 to 8.
void dep_print_arc_origin(int32_t origin) {
  static const char* const names[9] = {"*Unknown*", "main_intersect", "eq_intersect",
                                       "ptr_intersect", "array_intersect", "scalar_intersect",
                                       "IO_links", "SUBROUTINE_links", "CONTROL_links"};
  put(origin >= 0 && origin <= 8 ? names[origin] : "-- UNKNOWN --");
}

// For a region at level 1, directions 34 has "<" at level 1 (bit 1) and "=" at level 2 (bit 5) and
// prints (<,=). With bit 0 set as well, 35 prints (<,=,==), and 1 alone prints (.). A level
// without bits before a later one leaves an empty place between commas, and a marked level gets an
// s before its "<".
void dep_print_direction_vector(std::uint32_t directions, std::uint32_t level_mask) {
  put("(");
  bool printed = false;
  // Level 0 stands for the unit, but the direction bits start at level 1.
  const int32_t from = st.graph.region_level > 1 ? st.graph.region_level : 1;
  // The bits of the levels still to print (levels below the region's are ignored).
  std::uint32_t remaining = directions & ~1u & ~((1u << dep_level_shift(from)) - 1u);
  for (int32_t k = from; k <= dep_max_levels && remaining != 0; ++k) {
    if (printed) put(",");
    printed = true;
    const std::uint32_t d = dep_level_dirs(directions, k);
    if ((level_mask & dep_level_mark(k)) != 0 && (d & dep_dir_less) != 0) put("s");
    if ((d & dep_dir_less) != 0) put("<");
    if ((d & dep_dir_equal) != 0) put("=");
    if ((d & dep_dir_greater) != 0) put(">");
    remaining &= ~dep_level_bits(k, 7);
  }
  if ((directions & dep_dir_same_iteration) != 0) put(printed ? ",==" : ".");
  put(")");
}

// Drops the table id as well, which dep_arcs_module_init carries over.
void dependence_arcs_reset() { st = arcs_module_state{}; }

}  // namespace lor
