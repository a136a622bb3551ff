/*
 * Sets up a dependence graph by hand in the kernel's global graph state, so that code reading
 * items, flow tables, pair nests and arcs has something to work on. The constructor resets the arc
 * state, turns statements into numbered items and puts them in one group; the other methods then
 * overwrite parts of the same global tables. The class holds no data of its own, so a second
 * fixture replaces the graph of the first. Call groups before reach, forward or self_order, since
 * it sizes and clears their tables. Further helpers make index expressions and capture listing
 * output through a temporary file.
 */
#include "support/dep_fixture_graph.hpp"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "dependence/index_expressions.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor::test {
namespace {

// A header is known by its position, as the first statement of its own block. Region blocks are
// ruled out by kind, so the first statement of a region stays an ordinary statement of it.
bool is_loop_header(const statement_record* s) {
  return s->block != nullptr && s->block->block_first == s && block_kind_is_loop_level(s->block->block_kind) &&
         s->block->block_kind != block_kind_region;
}

std::vector<statement_record*> statements_of(block_record* region) {
  std::vector<statement_record*> out;
  if (region == nullptr) return out;
  statement_record* first = region->block_first;
  statement_record* last = region->block_last;
  // For the root block the bounds move one statement inward from the flow source and sink, so the
  // two markers get no items. Where a marker is unset, the block's own bound stands on that side.
  if (region->block_outer == nullptr || region == current_unit_globals.root_block) {
    first = current_unit_globals.flow_source != nullptr ? current_unit_globals.flow_source->lexical_succ : first;
    last = current_unit_globals.flow_sink != nullptr ? current_unit_globals.flow_sink->lexical_pred : last;
  }
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    out.push_back(s);
    // Testing after the push keeps the last statement in the list; the null test ends the walk if
    // the lexical list runs out first.
    if (s == last) break;
  }
  return out;
}

}  // namespace

dependence_item item_of(statement_record* stmt) {
  dependence_item d;
  d.item_statement = stmt;
  d.item_block = stmt->block;
  if (is_loop_header(stmt)) d.item_block = stmt->block->block_outer;
  return d;
}

void install_items(const std::vector<dependence_item>& items, block_record* region) {
  dependence_graph_globals& g = dep_graph();
  g.items = items;
  g.count = static_cast<int32_t>(items.size());
  g.region = region;
  // Items are numbered from 1, so vector slot k holds item k + 1 and 0 stays free to mean "no
  // item". A record without a statement still takes up its slot and number.
  for (std::size_t k = 0; k < items.size(); ++k)
    if (items[k].item_statement != nullptr) items[k].item_statement->item_number = static_cast<int32_t>(k) + 1;
}

fixture_graph::fixture_graph(block_record* region) : fixture_graph(region, statements_of(region)) {}

fixture_graph::fixture_graph(block_record* region, const std::vector<statement_record*>& statements) {
  dep_arcs_module_init();
  dep_arcs_start_build(region);
  std::vector<dependence_item> items;
  for (statement_record* s : statements) items.push_back(item_of(s));
  install_items(items, region);
  // groups sizes self_order by g.items and writes the group fields into those items, so it has to
  // follow install_items.
  groups(std::vector<int32_t>(statements.size(), 1));
}

int32_t fixture_graph::item(const statement_record* stmt) { return dep_item_of_statement(stmt); }

// The group count is the largest number in the list. For {1, 1, 2} it is 2, reach gets 4 entries,
// the items take positions 1, 2 and 1, and item 1 has group_next 2 while the other two have 0.
void fixture_graph::groups(const std::vector<int32_t>& group_of_item) {
  dependence_graph_globals& g = dep_graph();
  int32_t count = 0;
  for (int32_t x : group_of_item) count = std::max(count, x);
  g.flow.group_count = count;
  g.flow.reach.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(count), dep_order_unreached);
  g.flow.forward.assign(static_cast<std::size_t>(count), dep_order_unreached);
  g.flow.self_order.assign(g.items.size(), dep_order_unreached);
  // Both vectors have a slot for the unused group 0, hence count + 1. position counts the members
  // met so far; last holds the item number of the latest member, 0 before the first.
  std::vector<int32_t> position(static_cast<std::size_t>(count) + 1, 0);
  std::vector<int32_t> last(static_cast<std::size_t>(count) + 1, 0);
  for (std::size_t k = 0; k < g.items.size() && k < group_of_item.size(); ++k) {
    const int32_t grp = group_of_item[k];
    dependence_item& d = g.items[k];
    d.group = grp;
    d.group_position = ++position[static_cast<std::size_t>(grp)];
    d.group_next = 0;
    if (const int32_t prev = last[static_cast<std::size_t>(grp)]) g.items[static_cast<std::size_t>(prev) - 1].group_next = static_cast<int32_t>(k) + 1;
    last[static_cast<std::size_t>(grp)] = static_cast<int32_t>(k) + 1;
  }
}

void fixture_graph::reach(int32_t from, int32_t to, std::uint32_t value) {
  dependence_flow_tables& f = dep_graph().flow;
  // The matrix has one row per target group: with 3 groups, reach(1, 2) writes entry (2 - 1) * 3 +
  // (1 - 1) = 3. Both group numbers must lie in 1..group_count.
  f.reach[static_cast<std::size_t>(to - 1) * static_cast<std::size_t>(f.group_count) + static_cast<std::size_t>(from - 1)] = value;
}

void fixture_graph::forward(int32_t group, std::uint32_t value) {
  dep_graph().flow.forward[static_cast<std::size_t>(group - 1)] = value;
}

void fixture_graph::self_order(int32_t item, std::uint32_t value) {
  dep_graph().flow.self_order[static_cast<std::size_t>(item - 1)] = value;
}

// Gives item k the group k, so that reaching between groups means reaching between items, and
// closes the direct flow links transitively. Links to statements without an item are dropped, so a
// path that leaves the items and comes back is not seen. The items must have statements.
void fixture_graph::groups_from_flow() {
  dependence_graph_globals& g = dep_graph();
  const int32_t n = g.count;
  std::vector<int32_t> own(static_cast<std::size_t>(n));
  for (int32_t k = 0; k < n; ++k) own[static_cast<std::size_t>(k)] = k + 1;
  groups(own);
  // reach[a][b]: execution goes from item a to item b (through one flow link or more).
  std::vector<std::vector<bool>> r(static_cast<std::size_t>(n) + 1, std::vector<bool>(static_cast<std::size_t>(n) + 1));
  for (int32_t a = 1; a <= n; ++a) {
    const statement_record* s = g.items[static_cast<std::size_t>(a) - 1].item_statement;
    for (int32_t k = 0; k < s->flow_succ_count; ++k)
      if (const int32_t b = item(s->flow_succs[k])) r[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = true;
  }
  // Warshall's closure: one pass is enough because the intermediate item m is the outermost loop.
  // With links 1 to 2, 2 to 3 and 3 to 1, the items end up reaching themselves too; in a straight
  // body they do not.
  for (int32_t m = 1; m <= n; ++m)
    for (int32_t a = 1; a <= n; ++a)
      if (r[static_cast<std::size_t>(a)][static_cast<std::size_t>(m)])
        for (int32_t b = 1; b <= n; ++b)
          if (r[static_cast<std::size_t>(m)][static_cast<std::size_t>(b)]) r[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = true;
  for (int32_t a = 1; a <= n; ++a)
    for (int32_t b = 1; b <= n; ++b)
      if (r[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)]) reach(a, b);
}

// The slots up to p.common hold the shared loops; the deeper ones hold the first item's loops, and
// the second's where the slot is still empty. Chains (P, Q) and (P, R, S) give common 1 and the
// slots P, Q, S. An unknown item number leaves the pair nest cleared.
void fixture_graph::nest(int32_t a, int32_t b) {
  dependence_pair_nest& p = dep_graph().pair;
  p = dependence_pair_nest{};
  const dependence_item* x = dep_item(a);
  const dependence_item* y = dep_item(b);
  if (x == nullptr || y == nullptr) return;
  auto chain = [](block_record* blk) {
    std::vector<block_record*> loops;
    for (block_record* k = blk; k != nullptr; k = k->block_outer)
      if (block_kind_is_loop_level(k->block_kind) && k->block_kind != block_kind_region) loops.push_back(k);
    // block_outer leads from the inside out; reversing puts the outermost loop at index 0, so that
    // the common loops form a prefix of both chains.
    std::reverse(loops.begin(), loops.end());
    return loops;
  };
  // A loop header's own loop counts for its statement: the nest of its block.
  const std::vector<block_record*> la = chain(x->item_statement->block);
  const std::vector<block_record*> lb = chain(y->item_statement->block);
  std::size_t common = 0;
  while (common < la.size() && common < lb.size() && la[common] == lb[common]) ++common;
  p.common = static_cast<int32_t>(common);
  for (std::size_t k = 0; k < la.size() && k < static_cast<std::size_t>(dep_max_levels); ++k) p.loops[k + 1] = la[k];
  for (std::size_t k = common; k < lb.size() && k < static_cast<std::size_t>(dep_max_levels); ++k)
    if (p.loops[k + 1] == nullptr) p.loops[k + 1] = lb[k];
}

dependence_arc* fixture_graph::arc(int32_t source, int32_t sink, std::uint32_t kind, std::uint32_t directions,
                                   expression_node* source_ref, expression_node* sink_ref, bool count_against_limit) {
  return add_fixture_arc(source, sink, kind, directions, source_ref, sink_ref, count_against_limit);
}

dependence_arc* add_fixture_arc(int32_t source, int32_t sink, std::uint32_t kind, std::uint32_t directions,
                                expression_node* source_ref, expression_node* sink_ref, bool count_against_limit) {
  dependence_arc* a = dep_arc_alloc(count_against_limit);
  a->source_item = source;
  a->sink_item = sink;
  a->kind_state = kind;
  a->directions = directions;
  a->origin = dep_arcs().origin;
  a->source_ref = source_ref;
  a->sink_ref = sink_ref;
  // Linking comes last, once the arc has its source and sink items, since it enters the arc in the
  // lists of both.
  dep_arc_link(a);
  return a;
}

// Tests the ordered pairs of a symbol's atoms, so a read and a write meet in both orders. For x =
// x + 1 the read to the write gives an anti arc with "<" and "=", the write to the read a flow arc
// with "<", and the write with itself an output arc with "<".
bool scalar_atom_arcs() {
  const int32_t k = dep_arcs().region_level;
  if (k < 1 || k > dep_max_levels) return true;
  struct atom {
    expression_node* node;
    int32_t item;
    bool write;
  };
  for (const dependence_atom_symbol& e : dep_graph().atom_symbols) {
    if (e.writes == nullptr) continue;
    bool loop_index = false;
    for (expression_node* a = e.writes; a != nullptr; a = dep_atom_next(a)) {
      const int32_t kind = dep_item(dep_atom_item(a))->item_statement->type_of_statement;
      loop_index = loop_index || kind == stmt_kind_do || kind == stmt_kind_doall || kind == stmt_kind_forall ||
                   kind == stmt_kind_forall2;
    }
    // One write in a loop header is enough to skip the symbol as a whole, with its other writes
    // and its reads.
    if (loop_index) continue;
    std::vector<atom> atoms;
    for (expression_node* a = e.reads; a != nullptr; a = dep_atom_next(a)) atoms.push_back({a, dep_atom_item(a), false});
    for (expression_node* a = e.writes; a != nullptr; a = dep_atom_next(a)) atoms.push_back({a, dep_atom_item(a), true});
    for (const atom& x : atoms)
      for (const atom& y : atoms) {
        if (!x.write && !y.write) continue;
        if (&x == &y && !x.write) continue;
        const std::uint32_t kind = x.write && y.write ? dep_kind_output : x.write ? dep_kind_flow : dep_kind_anti;
        const bool first = x.item < y.item || (x.item == y.item && !x.write && y.write);
        std::uint32_t set = dep_dir_less | (first ? dep_dir_equal : 0u);
        if (!op_is_reference(x.node->type_of_operation) || !op_is_reference(y.node->type_of_operation))
          set |= dep_dir_greater;
        add_fixture_arc(x.item, y.item, kind, dep_level_bits(k, set), x.node, y.node, false);
      }
  }
  return true;
}

namespace {
expression_node* index_leaf(int32_t op, int32_t type, int32_t level) {
  expression_node* n = indexexpr_new();
  n->type_of_operation = op;
  n->type = type;
  n->shape = expr_shape_scalar;
  n->scratch0.set_value(level);
  return n;
}
}  // namespace

expression_node* index_constant(int32_t value, int32_t type) {
  expression_node* n = index_leaf(op_constant, type, -1);
  n->set_left_value(value);
  return n;
}

expression_node* index_symbol(int32_t symbol, int32_t level) {
  expression_node* n = index_leaf(op_ref_use, 14, level);
  n->set_right_value(symbol);
  return n;
}

expression_node* index_loop_term(block_record* loop) {
  expression_node* n = index_leaf(op_loop_sdi, 14, loop->block_depth);
  n->set_left_block(loop);
  return n;
}

// The sum takes the larger level of its operands: a constant at -1 and a loop term at depth 2 give
// level 2. Both operands must already have a level in scratch0, as index_leaf sets it.
expression_node* index_sum(expression_node* left, expression_node* right) {
  expression_node* n = index_leaf(op_add, 14, std::max(left->scratch0.value(), right->scratch0.value()));
  n->set_left_node(left);
  n->set_right_node(right);
  return n;
}

std::string listing_text_of(void (*write)(void*), void* context) {
  char path[] = "/tmp/lor_dep_listingXXXXXX";
  const int fd = mkstemp(path);
  // mkstemp serves to get a unique file name; its descriptor is closed because unit_open opens the
  // file again by name.
  if (fd >= 0) close(fd);
  const int32_t saved = unit_output;
  char field[256];
  // The name is passed as a 256-character field padded with blanks, not as a null-terminated
  // string.
  std::memset(field, ' ', sizeof field);
  std::memcpy(field, path, std::strlen(path));
  int32_t unit = 0;
  unit_open(unit, "COMPILE", field, 256, true, false, 1, false);
  unit_output = unit;
  write(context);
  LQQPLN(unit_output);
  unit_close(unit_output);
  unit_output = saved;
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path);
  std::string s = text.str();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace lor::test
