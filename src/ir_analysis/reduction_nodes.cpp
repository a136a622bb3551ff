/*
 * Finds the reductions of a loop nest in its dependence graph and maintains the wrapper nodes that
 * mark reductions in expressions. reduction_setup_nest splits the items into strongly connected
 * components and examines each candidate component as a whole: one member that fails rejects them
 * all. An accepted component gets its arcs marked and its enclosing blocks listed, from which
 * reduction_build_wrapper_chain later makes the wrappers. The per-item results live in the tables
 * of blockconv(), while the member lists and the direction mask are kept here.
 * reduction_module_init must run before the set-up, because only it fills that mask.
 */
#include "ir_analysis/reduction_nodes.hpp"

#include <utility>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/reference_atoms.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/program_units.hpp"
#include "ir/reduction_class_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/block_conversions.hpp"
#include "ir_analysis/nonserial_blocks.hpp"
#include "ir_analysis/reduction_classify.hpp"

namespace lor {
namespace {

// The member lists describe the latest reduction_setup_nest and are rebuilt by each one;
// equal_mask is 0 until reduction_module_init fills it.
struct reduction_nodes_state {
  bool initialised = false;
  std::uint32_t equal_mask = 0;
  // The items of each component in item order: component g's items are
  // member_items[member_first[g] .. member_first[g + 1] - 1].
  std::vector<int32_t> member_first;
  std::vector<int32_t> member_items;
};
reduction_nodes_state state;

// Must equal the value that nonserial_find_level returns when more than one subscript varies with
// the level.
constexpr int32_t several_subscripts = -10000;

// Tests a range of operator codes, so the wrapper operators have to stay contiguous between
// op_reduction and op_a_reduction.
bool is_wrapper(const expression_node* e) {
  return e != nullptr && e->type_of_operation >= op_reduction && e->type_of_operation <= op_a_reduction;
}

// The level is checked first because callers pass block depths, which may lie outside the levels a
// direction word holds.
bool has_less(std::uint32_t directions, int32_t level) {
  return level >= 1 && level <= dep_max_levels && (dep_level_dirs(directions, level) & dep_dir_less) != 0;
}

// Follows left operands through members and subscripts down to the reference; 0 means that no
// symbol was reached, and callers must not take two zeros for the same variable.
int32_t base_symbol_of(const expression_node* e) {
  while (e != nullptr) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return e->right_value();
    if (op != op_member && op != op_subscript) return 0;
    e = e->left_node();
  }
  return 0;
}

reduction_node_tables& tables() { return blockconv().tables; }

// What the non-serial test reads of item s: the levels that carry its reduction and the atom that
// writes its variable. Nothing while no tables exist, and nothing for an item outside them.
nonserial_reduction_facts nonserial_facts_of(int32_t s) {
  const reduction_node_tables& t = tables();
  if (!blockconv_initialised() || !t.allocated() || s < 1 || s > t.count) return {};
  return {t.carried_levels[static_cast<std::size_t>(s)], t.write_ref[static_cast<std::size_t>(s)]};
}

// Lists the items of every component, so that each examination walks its own members only.
void list_members(int32_t components) {
  const reduction_node_tables& t = tables();
  state.member_first.assign(static_cast<std::size_t>(components) + 2, 0);
  // Counts go one place to the right, so that the running sum turns them into start positions.
  // With groups 2, 1, 2 for items 1 to 3 the counts 0, 0, 1, 2 become 0, 0, 1, 3: component 1 owns
  // position 0 (item 2) and component 2 positions 1 and 2 (items 1 and 3).
  for (int32_t i = 1; i <= t.count; ++i)
    if (t.group[i] >= 1 && t.group[i] <= components) ++state.member_first[static_cast<std::size_t>(t.group[i]) + 1];
  for (std::size_t g = 1; g < state.member_first.size(); ++g) state.member_first[g] += state.member_first[g - 1];
  state.member_items.assign(static_cast<std::size_t>(state.member_first.back()), 0);
  std::vector<int32_t> next(state.member_first.begin(), state.member_first.end());
  for (int32_t i = 1; i <= t.count; ++i)
    if (t.group[i] >= 1 && t.group[i] <= components)
      state.member_items[static_cast<std::size_t>(next[static_cast<std::size_t>(t.group[i])]++)] = i;
}

// The members of component g, in item order (empty for a number without members).
struct member_range {
  const int32_t* first;
  const int32_t* last;
  const int32_t* begin() const { return first; }
  const int32_t* end() const { return last; }
};
member_range members(int32_t g) {
  // Component g needs the entry g + 1 as its end, and the array has two entries more than there
  // are components, so the last number still passes.
  if (g < 1 || static_cast<std::size_t>(g) + 1 >= state.member_first.size()) return {nullptr, nullptr};
  const int32_t* base = state.member_items.data();
  return {base + state.member_first[static_cast<std::size_t>(g)], base + state.member_first[static_cast<std::size_t>(g) + 1]};
}

// Holds only for an arc taken from the item's own dependences_from list, since the source is not
// looked at.
bool is_self(const dependence_arc* a, int32_t item) { return a->sink_item == item; }
std::uint32_t kind_of(const dependence_arc* a) { return a->kind_state & dep_kind_mask; }

// The one atom of the chain that belongs to the item; nil when it has none or several.
expression_node* single_atom_of_item(expression_node* chain, int32_t item, bool& several) {
  expression_node* found = nullptr;
  several = false;
  for (expression_node* a = chain; a != nullptr; a = dep_atom_next(a)) {
    if (dep_atom_item(a) != item) continue;
    if (found != nullptr) {
      several = true;
      return nullptr;
    }
    found = a;
  }
  return found;
}

// The call of an IF annotated as an extreme with its locations (operator 79 over
// v = code(v, candidate, location, value, ...), codes 385, 386, 391 and 392); nil otherwise.
const expression_node* guarded_update_call(const statement_record* stmt) {
  if (stmt == nullptr || (stmt->type_of_statement != stmt_kind_logical_if && stmt->type_of_statement != stmt_kind_block_if))
    return nullptr;
  const expression_node* e = stmt->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_conditional_assignment) return nullptr;
  const expression_node* assign = e->right_node();
  if (assign == nullptr || assign->type_of_operation != op_assign) return nullptr;
  const expression_node* call = assign->right_node();
  if (call == nullptr || call->type_of_operation != op_intrinsic_call) return nullptr;
  const int32_t code = call->left_value();
  return code == 385 || code == 386 || code == 391 || code == 392 ? call : nullptr;
}

// The examination of a component that is one such IF. Its item writes the variable and the
// locations and reads the variable twice (the condition and the call's first argument): the
// variable's self output arc gives the carried levels, every self flow arc must be the variable's
// with those levels, a location may have self output arcs only, and the call's first argument is
// the read the classification takes.
bool examine_guarded_update(int32_t i) {
  reduction_node_tables& t = tables();
  const dependence_arc_state& arcs = dep_arcs();
  const statement_record* s = dep_item(i)->item_statement;
  const expression_node* call = guarded_update_call(s);
  const expression_node* list = call->right_node();
  if (list == nullptr || list->type_of_operation != op_list) return false;
  expression_node* first = list->left_node();
  const int32_t variable = base_symbol_of(s->stmt_expression->right_node()->left_node());
  std::vector<int32_t> locations;
  // Steps over the variable and the candidate, to the first location. For code(v, c, k, i, m, j)
  // the loop below collects k and m.
  const expression_node* pairs = list->right_node() != nullptr ? list->right_node()->right_node() : nullptr;
  for (const expression_node* c = pairs; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) {
    locations.push_back(base_symbol_of(c->left_node()));
    // Moves on to the value that follows the location; the loop's own step then reaches the next
    // location and needs a node to step from.
    c = c->right_node();
    if (c == nullptr) break;
  }
  auto is_location = [&](int32_t v) {
    // A location without a base symbol was stored as 0 and must not match an arc whose symbol is 0
    // as well.
    for (int32_t l : locations)
      if (l == v && v != 0) return true;
    return false;
  };
  if (variable == 0 || first == nullptr || base_symbol_of(first) != variable) return false;
  dependence_arc* output = nullptr;
  for (dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
    if (!is_self(a, i) || (kind_of(a) & dep_kind_output) == 0) continue;
    // An arc from the pseudo reference of an I/O statement or a call names no real write of the
    // variable, so it cannot be the reduction's output arc.
    if (a->source_ref == nullptr || a->source_ref == arcs.io_pseudo_reference || a->source_ref == arcs.call_pseudo_reference)
      return false;
    const int32_t v = reduction_arc_base_symbol(a, nullptr);
    if (is_location(v)) continue;
    if (v != variable || output != nullptr) return false;
    output = a;
  }
  if (output == nullptr) return false;
  // Stored before the check, because reduction_check_target_levels reads the carried levels of the
  // item from the table.
  t.carried_levels[i] = output->directions;
  if (!reduction_check_target_levels(output, i)) return false;
  bool first_read = false;
  for (dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
    if (!is_self(a, i) || (kind_of(a) & dep_kind_flow) == 0) continue;
    if (reduction_arc_base_symbol(a, nullptr) != variable || a->directions != t.carried_levels[i]) return false;
    // The flow has to end at the very node of the call's first argument; a flow that reaches only
    // the condition is not enough.
    if (a->sink_ref == first) first_read = true;
  }
  if (!first_read) return false;
  t.read_ref[i] = first;
  t.write_ref[i] = output->source_ref;
  t.refs_found[i] = 1;
  const int32_t c = reduction_classify(s->stmt_expression, first, false);
  t.reduction_class[i] = c;
  return reduction_class_is_reduction(c) && reduction_reassociation_allowed(s, t.write_ref[i]->type);
}

// Steps 1 to 6 of the examination; false rejects the component.
bool examine_group(int32_t g) {
  reduction_node_tables& t = tables();
  const dependence_arc_state& arcs = dep_arcs();
  {
    // The guarded form is accepted only alone in its component. Together with other members the IF
    // fails the assignment test below.
    const member_range m = members(g);
    if (m.end() - m.begin() == 1 && guarded_update_call(dep_item(*m.begin())->item_statement) != nullptr)
      return examine_guarded_update(*m.begin());
  }
  for (int32_t i : members(g))
    if (!reduction_stmt_is_assignment(dep_item(i)->item_statement)) return false;
  // The common reduction variable, taken from the first member with a self output arc; each later
  // one must write the same symbol.
  int32_t variable = 0;
  for (int32_t i : members(g)) {
    dependence_arc* output = nullptr;
    for (dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
      if (!is_self(a, i) || (kind_of(a) & dep_kind_output) == 0) continue;
      // A second output arc on the item itself would leave the carried levels ambiguous.
      if (output != nullptr) return false;
      output = a;
    }
    // A member without a self output arc may still qualify, through its atoms in the third pass.
    if (output == nullptr) continue;
    if (output->source_ref == nullptr || output->source_ref == arcs.io_pseudo_reference ||
        output->source_ref == arcs.call_pseudo_reference)
      return false;
    t.carried_levels[i] = output->directions;
    if (!reduction_check_target_levels(output, i)) return false;
    const int32_t v = reduction_arc_base_symbol(output, nullptr);
    if (variable == 0)
      variable = v;
    else if (v != variable)
      return false;
  }
  for (int32_t i : members(g)) {
    dependence_arc* flow = nullptr;
    bool had_output = false;
    for (dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
      if (!is_self(a, i)) continue;
      if ((kind_of(a) & dep_kind_output) != 0) had_output = true;
      if ((kind_of(a) & dep_kind_flow) == 0) continue;
      if (flow != nullptr) return false;
      flow = a;
    }
    if (flow == nullptr) continue;
    // Write to write and write to read must be carried by exactly the same levels, or the item
    // does more than accumulate.
    if (flow->directions != t.carried_levels[i]) return false;
    t.read_ref[i] = flow->sink_ref;
    t.write_ref[i] = flow->source_ref;
    // The component is given up unless expr_match returns 0 for the element read and the element
    // written.
    if (flow->sink_ref == nullptr || flow->source_ref == nullptr ||
        expr_match(flow->sink_ref, flow->source_ref, false, true, true, true, false, false) != 0)
      return false;
    // Complete only with both arcs. A self flow arc without an output arc leaves the flag at 0,
    // and the next pass then rejects the member because it has a self arc.
    if (had_output) t.refs_found[i] = 1;
  }
  // Members still open must have no self arc at all, as when the variable passes through several
  // statements. Their references come from the atom chains of the variable, and the item must own
  // exactly one read and one write there.
  for (int32_t i : members(g)) {
    if (t.refs_found[i] != 0) continue;
    for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out)
      if (is_self(a, i)) return false;
    bool several = false;
    expression_node* read = single_atom_of_item(dep_symbol_read_atoms(variable), i, several);
    if (read == nullptr) return false;
    expression_node* write = single_atom_of_item(dep_symbol_write_atoms(variable), i, several);
    if (write == nullptr) return false;
    t.read_ref[i] = read;
    t.write_ref[i] = write;
    t.refs_found[i] = 1;
  }
  for (int32_t i : members(g))
    if (t.refs_found[i] != 1) return false;
  // Checks the arcs between members too: one that touches some other reference shows that the
  // component is held together by more than the reduction variable.
  if (!reduction_arcs_join_refs(std::vector<int32_t>(members(g).begin(), members(g).end()), t.read_ref, t.write_ref))
    return false;
  int32_t group_class = 0;
  for (int32_t i : members(g)) {
    const statement_record* s = dep_item(i)->item_statement;
    const int32_t c = reduction_classify(s->stmt_expression, t.read_ref[i], false);
    t.reduction_class[i] = c;
    if (!reduction_class_is_reduction(c)) return false;
    // One class for all: s = s + a and s = s * b give 11 and 12, and their updates cannot be
    // reordered among each other.
    if (group_class != 0 && c != group_class) return false;
    group_class = c;
    if (!reduction_reassociation_allowed(s, t.write_ref[i]->type)) return false;
  }
  // Still 0 for a component without members, which is therefore no reduction.
  return group_class != 0;
}

}  // namespace

std::uint32_t reduction_equal_mask() { return state.equal_mask; }

// Numbers the strongly connected components from 1 by depth-first search and returns their count.
// A component is numbered when its search ends, so those it leads to come first: with arcs 1 to 2,
// 2 to 3 and 3 to 2, items 2 and 3 get number 1 and item 1 gets number 2.
int32_t reduction_item_components(std::vector<int32_t>& component, bool (*ignored)(const dependence_arc*)) {
  const int32_t n = dep_item_count();
  const std::size_t size = static_cast<std::size_t>(n) + 1;
  // Fills only the entries it adds. Existing ones keep their value, and an item whose entry is not
  // -1 starts no search, so a caller that reuses the vector sets it to -1 first.
  component.resize(size, -1);
  std::vector<int32_t> dfs_number(size, 0);
  std::vector<int32_t> low_link(size, 0);
  std::vector<std::uint8_t> on_stack(size, 0);
  std::vector<int32_t> stack;
  // Each frame: an item and its next out-arc; the search needs no recursion.
  std::vector<std::pair<int32_t, dependence_arc*>> frames;
  int32_t dfs_counter = 0;
  int32_t components = 0;
  auto enter = [&](int32_t v) {
    dfs_number[v] = low_link[v] = ++dfs_counter;
    stack.push_back(v);
    on_stack[v] = 1;
    frames.emplace_back(v, dep_item(v)->dependences_from);
  };
  for (int32_t root = 1; root <= n; ++root) {
    if (component[root] != -1 || dfs_number[root] != 0) continue;
    enter(root);
    while (!frames.empty()) {
      const int32_t v = frames.back().first;
      if (dependence_arc* a = frames.back().second) {
        // The frame is advanced before enter is called, because enter appends to frames and may
        // move its storage.
        frames.back().second = a->next_out;
        const int32_t w = a->sink_item;
        if (ignored(a) || w < 1 || w > n) continue;
        // A sink already off the stack belongs to a finished component and must not lower the link
        // of v.
        if (dfs_number[w] == 0)
          enter(w);
        else if (on_stack[w] != 0 && dfs_number[w] < dfs_number[v] && dfs_number[w] < low_link[v])
          low_link[v] = dfs_number[w];
        continue;
      }
      frames.pop_back();
      // No item reachable from v leads back above it, so v and all that is still stacked over it
      // form one component.
      if (low_link[v] == dfs_number[v]) {
        ++components;
        while (!stack.empty() && dfs_number[stack.back()] >= dfs_number[v]) {
          const int32_t x = stack.back();
          stack.pop_back();
          component[static_cast<std::size_t>(x)] = components;
          on_stack[x] = 0;
        }
      }
      if (!frames.empty()) {
        // Does what the return from a recursive call would do: the parent takes over the lowest
        // number its child could reach.
        const int32_t parent = frames.back().first;
        if (low_link[v] < low_link[parent]) low_link[parent] = low_link[v];
      }
    }
  }
  return components;
}

bool reduction_module_initialised() { return state.initialised; }

void reduction_module_init() {
  state = reduction_nodes_state{};
  state.initialised = true;
  blockconv_module_init();
  // Bit 0 and the equal bit of each level; a direction word with no bit outside this mask is
  // carried by no loop.
  std::uint32_t mask = 1;
  for (int32_t k = 1; k <= dep_max_levels; ++k) mask |= dep_level_bits(k, dep_dir_equal);
  state.equal_mask = mask;
  // The allowed-type masks of the classes; filling them again changes nothing.
  reduction_class_tables_init();
  // The non-serial test starts without blocks and reads this graph's reductions.
  nonserial_module_init();
  nonserial_set_reduction_source(&nonserial_facts_of);
}

// Tells the component search which arcs to skip: broken ones, those that are neither flow, anti
// nor output, and pure anti arcs within one iteration. The last kind arises when s = s + a(i)
// reads s before it writes it. An arc that combines anti with another kind is kept.
bool reduction_arc_ignored(const dependence_arc* arc) {
  if ((arc->kind_state & dep_state_broken) != 0) return true;
  const std::uint32_t kind = kind_of(arc);
  if ((kind & (dep_kind_flow | dep_kind_anti | dep_kind_output)) == 0) return true;
  return kind == dep_kind_anti && (arc->directions & ~state.equal_mask) == 0;
}

// Whether each live arc between two of the items runs from a recorded reference of its source to a
// recorded one of its sink. Both vectors are indexed by item number, and references are compared
// by node identity. Arcs that leave the set are not examined.
bool reduction_arcs_join_refs(const std::vector<int32_t>& items, const std::vector<expression_node*>& read_refs,
                              const std::vector<expression_node*>& write_refs) {
  std::vector<std::uint8_t> member(static_cast<std::size_t>(dep_item_count()) + 1, 0);
  for (int32_t i : items)
    if (i >= 1 && i <= dep_item_count()) member[static_cast<std::size_t>(i)] = 1;
  auto own_ref = [&](int32_t item, const expression_node* ref) {
    const std::size_t k = static_cast<std::size_t>(item);
    return ref != nullptr && ((k < read_refs.size() && read_refs[k] == ref) || (k < write_refs.size() && write_refs[k] == ref));
  };
  for (int32_t i : items) {
    if (i < 1 || i > dep_item_count()) continue;
    for (const dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
      const int32_t w = a->sink_item;
      if (w < 1 || w > dep_item_count() || member[static_cast<std::size_t>(w)] == 0) continue;
      if ((a->kind_state & dep_state_broken) != 0 || (kind_of(a) & (dep_kind_flow | dep_kind_anti | dep_kind_output)) == 0)
        continue;
      if (!own_ref(i, a->source_ref) || !own_ref(w, a->sink_ref)) return false;
    }
  }
  return true;
}

// The sink's symbol wins and the source is asked only when the sink gives 0; the expression is
// used only without an arc.
int32_t reduction_arc_base_symbol(const dependence_arc* arc, const expression_node* expression) {
  if (arc == nullptr) return base_symbol_of(expression);
  const int32_t s = base_symbol_of(arc->sink_ref);
  if (s != 0) return s;
  if (arc->source_ref != nullptr && arc->source_ref != arc->sink_ref) return base_symbol_of(arc->source_ref);
  return 0;
}

bool reduction_stmt_is_assignment(const statement_record* stmt) {
  return stmt != nullptr && stmt->type_of_statement == stmt_kind_assignment;
}

// Walks the loops around the sink's statement out to the region and compares the arc's carried
// levels with the subscripts that vary there. False means that the target is indexed in a way the
// reduction cannot describe. On the way it records in target_levels the levels where the target is
// an array element moving with the loop. The item's carried_levels must already be set.
bool reduction_check_target_levels(const dependence_arc* arc, int32_t item) {
  reduction_node_tables& t = tables();
  const expression_node* ref = arc->sink_ref;
  const int32_t owner = ref != nullptr ? dep_atom_item(ref) : 0;
  if (owner < 1 || owner > t.count) return false;
  const block_record* region = dep_arcs().region;
  const int32_t region_depth = dep_arcs().region_level;
  const statement_record* s = dep_item(owner)->item_statement;
  for (const block_record* b = s != nullptr ? s->block : nullptr; b != nullptr; b = b->block_outer) {
    if (b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_recurrence) {
      const int32_t k = b->block_depth;
      const int32_t position = nonserial_find_level(ref, k);
      if (has_less(arc->directions, k)) {
        if (position == several_subscripts) return false;
        // One subscript follows loop k, so this level and the carried ones outside it, down to the
        // region's depth, are marked. With the region at depth 1, k = 2 and both levels carried,
        // levels 2 and 1 get the equal bit.
        if (position >= 0)
          for (int32_t j = k; j >= region_depth && j >= 1; --j)
            if (has_less(t.carried_levels[item], j)) t.target_levels[item] |= dep_level_bits(j, dep_dir_equal);
      } else if (b != region && position == several_subscripts) {
        // A loop that does not carry the arc may index several subscripts only if it is the region
        // itself.
        return false;
      }
    }
    if (b == region) return true;
  }
  return true;
}

// Sets the class to none and not to 0, so that reduction_setup_nest does not examine the component
// again from its next member. The carried levels must go as well, since nonserial_facts_of passes
// them on to the non-serial test.
void reduction_reject_group(int32_t group) {
  reduction_node_tables& t = tables();
  for (int32_t i : members(group)) {
    t.reduction_class[i] = reduction_class_none;
    t.carried_levels[i] = 0;
    t.refs_found[i] = 0;
  }
}

// Examines the whole component of the item, so one call settles the class of all its members. Arcs
// are marked only after the component is accepted; a rejected one leaves the graph as it was.
void reduction_classify_group(int32_t item) {
  reduction_node_tables& t = tables();
  if (item < 1 || item > t.count) return;
  const int32_t g = t.group[item];
  if (!examine_group(g)) {
    reduction_reject_group(g);
    return;
  }
  block_record* region = dep_arcs().region;
  for (int32_t i : members(g)) {
    for (dependence_arc* a = dep_item(i)->dependences_from; a != nullptr; a = a->next_out) {
      const int32_t w = a->sink_item;
      if (w < 1 || w > t.count || t.group[w] != g) continue;
      // A self arc stays as the mark of a reduction, while an arc between two members becomes
      // broken and is from then on skipped by reduction_arc_ignored.
      a->kind_state |= w == i ? dep_state_reduction : dep_state_broken;
    }
    blok_record* head = nullptr;
    const statement_record* s = dep_item(i)->item_statement;
    for (block_record* b = s->block; b != nullptr; b = b->block_outer) {
      blok_record* r = blok_record_new(b);
      // Each block is put in front of the inner ones, so the list runs from the region inwards;
      // for depths 3, 2, 1 on the walk it reads 1, 2, 3.
      r->next = head;
      head = r;
      if (b == region) break;
    }
    t.enclosing_blocks[i] = head;
  }
}

// Runs once the graph of the nest is built, because it sizes the tables by the item count and
// walks the arcs.
void reduction_setup_nest() {
  if (!blockconv_initialised()) blockconv_module_init();
  const int32_t n = dep_item_count();
  blockconv_alloc_arrays(n);
  reduction_node_tables& t = tables();
  // The component search starts only from items marked -1.
  for (int32_t i = 1; i <= n; ++i) t.group[i] = -1;
  list_members(reduction_item_components(t.group, &reduction_arc_ignored));
  // Class 0 means not yet examined. The test is made anew for each item, so members settled
  // together with an earlier one are passed over.
  for (int32_t i = 1; i <= n; ++i)
    if ((reduction_stmt_is_assignment(dep_item(i)->item_statement) ||
         guarded_update_call(dep_item(i)->item_statement) != nullptr) &&
        t.reduction_class[i] == 0)
      reduction_classify_group(i);
}

// Gives the tables back and lowers both flags; the member lists and equal_mask keep their values.
void reduction_release_nest() {
  if (blockconv_initialised()) {
    blockconv_release();
    blockconv().initialised = false;
  }
  state.initialised = false;
}

// --- Wrapper nodes. ---

bool reduction_expr_has_node(const expression_node* expression) {
  // An explicit stack replaces recursion, so a deep expression does not use up the call stack.
  expr_walk_stack<const expression_node*> pending;
  if (expression != nullptr) pending.push(expression);
  while (!pending.empty()) {
    const expression_node* e = pending.pop();
    if (is_wrapper(e)) return true;
    const int32_t op = e->type_of_operation;
    if (op_has_left(op) && e->left_node() != nullptr) pending.push(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push(e->right_node());
  }
  return false;
}

bool reduction_stmt_has_node(const statement_record* stmt) {
  return stmt != nullptr && reduction_expr_has_node(stmt->stmt_expression);
}

// The loop block a wrapper stands for, or nil for any other node. An op_reduction node is not
// asked for a block of its own: the block of the current statement is taken, so current_statement
// must be the one that holds the node.
block_record* reduction_wrapper_block(const expression_node* node) {
  if (node == nullptr) return nullptr;
  switch (node->type_of_operation) {
    case op_reduction: {
      const statement_record* s = current_unit_globals.current_statement;
      return s != nullptr ? s->block : nullptr;
    }
    case op_c_reduction: case op_new_reduction: case op_reflexive_assign: case op_a_reduction:
    case op_v_reduction: case op_c_array_reduction:
      return node->left_block();
    default:
      return nullptr;
  }
}

// Orders a chain of wrappers from the outermost block inwards, drops those ahead of the first loop
// block, and returns the new head, which the caller must store in place of the old one. A chain of
// one is returned untouched, even if its block is no loop.
expression_node* reduction_chain_sort(expression_node* head) {
  std::vector<expression_node*> chain;
  expression_node* tail = head;
  while (is_wrapper(tail)) {
    chain.push_back(tail);
    tail = tail->right_node();
  }
  if (chain.size() <= 1) return head;
  auto depth = [](const expression_node* w) {
    const block_record* b = reduction_wrapper_block(w);
    return b != nullptr ? b->block_depth : 0;
  };
  // Only the vector is reordered here and the nodes keep their old links until below. Depths 3, 1,
  // 2 become 1, 3, 2 and then 1, 2, 3.
  for (std::size_t i = 0; i + 1 < chain.size(); ++i)
    for (std::size_t j = i + 1; j < chain.size(); ++j)
      if (depth(chain[j]) < depth(chain[i])) std::swap(chain[i], chain[j]);
  // Stays 0 when no wrapper stands for a loop, and then the whole chain is kept.
  std::size_t first = 0;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const block_record* b = reduction_wrapper_block(chain[i]);
    if (b != nullptr && b->block_kind >= block_kind_forall && b->block_kind <= block_kind_recurrence) {
      first = i;
      break;
    }
  }
  for (std::size_t i = first; i + 1 < chain.size(); ++i) chain[i]->set_right_node(chain[i + 1]);
  chain.back()->set_right_node(tail);
  for (std::size_t i = 0; i < first; ++i) {
    // Cut off before it is freed, so that the dropped node no longer points into the chain that
    // lives on.
    chain[i]->set_right_node(nullptr);
    expr_free_node(chain[i]);
  }
  return chain[first];
}

// Sorts each wrapper chain it meets and returns the root, which changes when the root itself heads
// a chain. It does not descend below a chain.
expression_node* reduction_expr_normalize(expression_node* expression) {
  if (expression == nullptr) return nullptr;
  if (is_wrapper(expression)) return reduction_chain_sort(expression);
  const int32_t op = expression->type_of_operation;
  if (op_has_right(op) && expression->right_node() != nullptr)
    expression->set_right_node(reduction_expr_normalize(expression->right_node()));
  if (op_has_left(op) && expression->left_node() != nullptr)
    expression->set_left_node(reduction_expr_normalize(expression->left_node()));
  return expression;
}

void reduction_stmt_normalize(statement_record* stmt) {
  if (stmt == nullptr) return;
  // Needed before the sort, since reduction_wrapper_block reads the current statement for
  // op_reduction nodes. It is not restored afterwards.
  current_unit_globals.current_statement = stmt;
  if (stmt->stmt_expression != nullptr) stmt->stmt_expression = reduction_expr_normalize(stmt->stmt_expression);
}

// True when the left side is a plain scalar reference and no block from the statement's own out to
// the unit, the unit excluded, has the symbol in its set.
bool reduction_lhs_is_local(const statement_record* stmt) {
  if (stmt == nullptr || stmt->stmt_expression == nullptr) return false;
  const expression_node* e = stmt->stmt_expression;
  if (!op_has_left(e->type_of_operation)) return false;
  const expression_node* target = e->left_node();
  if (target == nullptr || target->type_of_operation != op_ref_def || target->shape != expr_shape_scalar) return false;
  const int32_t symbol = target->right_value();
  for (const block_record* b = stmt->block; b != nullptr && b->block_kind != block_kind_unit; b = b->block_outer)
    if (block_set_contains(symbol, b)) return false;
  return true;
}

// Makes one wrapper per enclosing block, linked through the right operands with the region's block
// first. Returns nil for an item that is not an accepted reduction.
expression_node* reduction_build_wrapper_chain(int32_t item) {
  const reduction_node_tables& t = tables();
  if (!t.allocated() || item < 1 || item > t.count || !reduction_class_is_reduction(t.reduction_class[item]))
    return nullptr;
  expression_node* first = nullptr;
  expression_node* last = nullptr;
  for (const blok_record* r = t.enclosing_blocks[item]; r != nullptr; r = r->next) {
    const int32_t k = r->depth;
    // A level that does not carry the reduction keeps this operator. With level 1 carried and
    // blocks at depths 1 and 2, depth 1 gets op_a_reduction if target_levels marks it and
    // op_new_reduction if not, and depth 2 gets op_reflexive_assign.
    int32_t op = op_reflexive_assign;
    if (has_less(t.carried_levels[item], k))
      op = (dep_level_dirs(t.target_levels[item], k) & dep_dir_equal) != 0 ? op_a_reduction : op_new_reduction;
    expression_node* w = expr_new_node(true);
    w->type_of_operation = op;
    w->set_left_block(blockconv_best_known(r->block));
    if (last == nullptr)
      first = w;
    else
      last->set_right_node(w);
    last = w;
  }
  return first;
}

// Clears only the state kept here; the tables of blockconv() are left alone.
void reduction_nodes_reset() { state = reduction_nodes_state{}; }

}  // namespace lor
