/*
 * Recognises a reduction whose update is split over several statements, and records its class and
 * direction mask for each member. One query runs through reduction_coupled_group: it sizes the
 * per-item tables, notes the loops around each item, finds the component of the queried item, and
 * checks it as one or more runs of statements. A run passes when its closing arc, chain arcs,
 * reference cycle and statement classes all agree. The helpers pass their findings through the
 * single file-level state st, so the tables must be allocated before the checks and are dropped at
 * the end of the query; nothing here is reentrant.
 */
#include "induction/coupled_reductions.hpp"

#include <array>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/reduction_classify.hpp"
#include "ir_analysis/reduction_nodes.hpp"
#include "symbolic/asksym.hpp"

namespace lor {
namespace {

// Type codes 1 to 5, the vector codes 23 to 25, pointers 26 and structures 27.
constexpr std::uint32_t excluded_types = 0x3Eu | 0xF800000u;

// Working state of one query. The vectors are indexed by item number with slot 0 unused, except
// accepted, which is indexed by symbol; a link of 0 ends the chain. The closing fields, variable
// and mask belong to the run checked last, which for a successful group is the outermost one.
struct coupled_state {
  bool initialised = false;
  std::vector<int32_t> component;                   // per item
  std::vector<std::array<int32_t, 11>> levels;      // per item: word L the depth of its level-L loop
  std::vector<int32_t> next;                        // member links in item order
  std::vector<int32_t> prev;
  std::vector<expression_node*> write_ref;          // per item: the chain's write and read
  std::vector<expression_node*> read_ref;
  std::vector<std::uint8_t> accepted;               // per symbol: accepted as a temporary
  int32_t first = 0;
  int32_t last = 0;
  int32_t variable = 0;
  const dependence_arc* closing_arc = nullptr;
  expression_node* closing_write = nullptr;
  int32_t closing_type = 0;
  std::uint32_t mask = 0;
  int32_t group_class = 0;
  // Falls to false as soon as a flow out of a chain member goes through a base symbol other than
  // the variable.
  bool plain_chain = true;
};
coupled_state st;

// The range test comes first so that a depth of 0 or one beyond the direction vector is never
// handed to dep_level_dirs.
bool has_less(std::uint32_t directions, int32_t depth) {
  return depth >= 1 && depth <= dep_max_levels && (dep_level_dirs(directions, depth) & dep_dir_less) != 0;
}

// Compares with the component of st.first, so it is meaningful only once find_group has set both
// the component table and the first member.
bool in_component(int32_t item) {
  const int32_t n = dep_item_count();
  return item >= 1 && item <= n && st.component[item] == st.component[st.first];
}

// A null reference equals nothing, not even another null, so a member whose reference was never
// found cannot pass as a match.
bool refs_equal(const expression_node* a, const expression_node* b) {
  return a != nullptr && b != nullptr && expr_match(a, b, false, true, true, true, false, false) == 0;
}

bool symbol_accepted(int32_t symbol) {
  return symbol >= 0 && static_cast<std::size_t>(symbol) < st.accepted.size() && st.accepted[symbol] != 0;
}
void accept_symbol(int32_t symbol) {
  if (symbol < 0) return;
  if (static_cast<std::size_t>(symbol) >= st.accepted.size()) st.accepted.resize(static_cast<std::size_t>(symbol) + 1, 0);
  st.accepted[symbol] = 1;
}

bool expansion_symbol(int32_t symbol) {
  return symbol >= 1 && symbol <= sym_count() && (sym_fetch(symbol)->flags & flag_expansion) != 0;
}

// Starts at the block outside the region, so the region itself does not count: its own index
// changes while the reduction runs.
bool strictly_encloses_region(const block_record* block) {
  const block_record* region = dep_arcs().region;
  for (const block_record* b = region != nullptr ? region->block_outer : nullptr; b != nullptr; b = b->block_outer)
    if (b == block) return true;
  return false;
}

// Decides by recursion whether an index keeps its value while the region's loop runs. Loop indexes
// pass only for loops outside the region; the listed arithmetic operators pass if their operands
// do; any other operator also needs level -1. An invalid index expression is accepted.
bool index_expr_ok(const expression_node* e) {
  if (!indexexpr_valid(e)) return true;
  const int32_t op = e->type_of_operation;
  if (op == op_loop_index) return strictly_encloses_region(e->left_block());
  const bool plain = (op >= op_negate && op <= op_and) || (op >= op_or && op <= op_mod) || op == op_default_int_unary2 ||
                     op == op_paren || op == op_list || op == op_constant;
  if (!plain && indexexpr_level(e) != -1) return false;
  if (op_has_left(op) && !index_expr_ok(e->left_node())) return false;
  if (op_has_right(op) && !index_expr_ok(e->right_node())) return false;
  return true;
}

// A plain variable passes at once. Otherwise the walk goes from the outermost member or subscript
// inwards, and only subscripts whose level reaches the region's depth need the index test, since
// shallower ones do not vary there.
bool target_ok(const expression_node* reference) {
  if (reference == nullptr) return false;
  if (op_is_reference(reference->type_of_operation)) return true;
  const int32_t region_depth = dep_arcs().region_level;
  for (const expression_node* e = reference; e != nullptr;) {
    const int32_t op = e->type_of_operation;
    if (op != op_member && op != op_subscript) break;
    if (op == op_subscript) {
      const expression_node* x = indexexpr_of_subscript(e);
      if (indexexpr_valid(x) && indexexpr_level(x) >= region_depth && !index_expr_ok(x)) return false;
    }
    e = e->left_node();
  }
  return true;
}

bool find_closing_arc(int32_t first, int32_t last) {
  const dependence_arc* closing = nullptr;
  for (const dependence_arc* a = dep_item(last)->dependences_from; a != nullptr; a = a->next_out) {
    // The order matters: ignored arcs are dropped first, then one assumed arc out of the last
    // member refuses the run even if it leads elsewhere.
    if (coupled_arc_ignored(a, false)) continue;
    const std::uint32_t kind = a->kind_state & dep_kind_mask;
    if ((kind & dep_kind_assumed) != 0) return false;
    if ((kind & dep_kind_flow) == 0 || a->sink_item != first) continue;
    // Two flow arcs back to the first member would leave the closing reference ambiguous, so the
    // run is refused.
    if (closing != nullptr) return false;
    closing = a;
  }
  if (closing == nullptr || closing->source_ref == nullptr) return false;
  st.closing_arc = closing;
  st.closing_write = closing->source_ref;
  // The references are filled only when empty, because an inner run checked earlier may already
  // have set them for this item; the later cycle check then compares them.
  if (st.write_ref[last] == nullptr) st.write_ref[last] = closing->source_ref;
  if (st.read_ref[first] == nullptr) st.read_ref[first] = closing->sink_ref;
  st.variable = coupled_base_symbol(st.closing_write, false);
  st.closing_type = st.closing_write->type;
  // The range test must precede the shift, which is undefined for a negative count or one of 32
  // and more. Type 24, for instance, gives bit 24, which lies in the excluded set.
  if (st.closing_type < 0 || st.closing_type > 31 || (excluded_types & (1u << st.closing_type)) != 0) return false;
  st.mask = closing->directions;
  return true;
}

// The temporary test of a base symbol that is not the variable; the type test only when asked.
bool temporary_ok(int32_t symbol, int32_t item, bool type_test) {
  // An expansion symbol is accepted without asking for the local property.
  if (!expansion_symbol(symbol) && !coupled_temp_is_local(symbol, item, st.mask)) return false;
  return !type_test || coupled_type_compatible(sym_fetch(symbol)->type, st.closing_type);
}

// Walks the members from first up to, but not including, last, whose closing arc is already
// settled. Flow arcs to the next member fix one write and one read per link; flows leaving the
// component must carry the closing write's value.
bool check_chain_arcs(int32_t first, int32_t last) {
  for (int32_t v = first; v != last && v != 0; v = st.next[v]) {
    const int32_t n = st.next[v];
    for (const dependence_arc* a = dep_item(v)->dependences_from; a != nullptr; a = a->next_out) {
      if ((a->kind_state & dep_kind_flow) == 0) continue;
      if (a->sink_item == n) {
        if (st.write_ref[v] == nullptr) st.write_ref[v] = a->source_ref;
        // Node identity is meant here, not equal shape: two different read or write nodes on one
        // link refuse the chain.
        if (a->source_ref != st.write_ref[v]) return false;
        if (st.read_ref[n] == nullptr) st.read_ref[n] = a->sink_ref;
        if (a->sink_ref != st.read_ref[n]) return false;
      } else if (!in_component(a->sink_item)) {
        if (!refs_equal(a->source_ref, st.closing_write)) return false;
      }
      const int32_t b = coupled_base_symbol(a->source_ref, false);
      if (b == 0) return false;
      if (b == st.variable) continue;
      // For t = s + a; s = t + b the flow on t clears the flag. The checks go on, but
      // reduction_coupled_group will not record the group.
      st.plain_chain = false;
      if (symbol_accepted(b)) continue;
      if (!temporary_ok(b, a->source_item, true)) return false;
      accept_symbol(b);
    }
  }
  return true;
}

// Each member's read must match the write of the member before it, and p starts at last so that
// the first member is compared with the closing write. With members 2, 4 and 5 the pairs are read
// 2 with write 5, read 4 with write 2, and read 5 with write 4.
bool check_reference_cycle(int32_t first, int32_t last) {
  int32_t p = last;
  for (int32_t v = first; v != 0; v = st.next[v]) {
    if (st.read_ref[v] == nullptr || st.write_ref[v] == nullptr) return false;
    if (!refs_equal(st.read_ref[v], st.write_ref[p])) return false;
    const int32_t b = coupled_base_symbol(st.write_ref[v], false);
    if (b == 0) return false;
    if (b == st.variable) {
      if (!refs_equal(st.write_ref[v], st.closing_write)) return false;
    } else if (!temporary_ok(b, v, false)) {
      return false;
    }
    p = v;
    if (v == last) break;
  }
  return true;
}

// group_class is 0 until the first member is classified and is shared by all runs of the
// component, so an inner run and the run around it must have the same class. Both references must
// be non-null here, which check_run ensures beforehand.
bool classify_run(int32_t first, int32_t last) {
  for (int32_t v = first; v != 0; v = st.next[v]) {
    const statement_record* s = dep_item(v)->item_statement;
    const int32_t c = reduction_classify(s->stmt_expression, st.read_ref[v], false);
    if (c == reduction_class_none || !reduction_reassociation_allowed(s, st.write_ref[v]->type)) return false;
    if (st.group_class == 0)
      st.group_class = c;
    else if (c != st.group_class)
      return false;
    if (v == last) break;
  }
  return true;
}

const block_record* block_of(int32_t item) { return dep_item(item)->item_statement->block; }

// Checks inner runs by recursion before the run itself. With members 1 to 4 where 2 and 3 share
// another block, the run 2..3 is checked first, then 1..4 as a whole. The recursion ends because a
// run's first member is always in its own block. Checking the whole last leaves its closing arc,
// variable and mask in st.
bool check_run(int32_t first, int32_t last) {
  // The stretches of members in another block than the first member's are runs of their own.
  for (int32_t v = first; v != 0;) {
    if (block_of(v) == block_of(first)) {
      if (v == last) break;
      v = st.next[v];
      continue;
    }
    int32_t run_last = v;
    while (run_last != last && st.next[run_last] != 0 && block_of(st.next[run_last]) == block_of(v))
      run_last = st.next[run_last];
    if (!check_run(v, run_last)) return false;
    if (run_last == last) break;
    v = st.next[run_last];
  }
  if (!find_closing_arc(first, last)) return false;
  if (!target_ok(st.closing_write)) return false;
  if (!check_chain_arcs(first, last)) return false;
  for (int32_t v = first; v != 0; v = st.next[v]) {
    if (st.read_ref[v] == nullptr || st.write_ref[v] == nullptr) return false;
    if (v == last) break;
  }
  return check_reference_cycle(first, last) && classify_run(first, last);
}

// Scans from the deepest level down; the result is a block depth, not a level number, and 0 means
// that no loop was noted.
int32_t innermost_loop_depth(int32_t item) {
  for (int32_t level = dep_max_levels; level >= 1; --level)
    if (st.levels[item][level] != 0) return st.levels[item][level];
  return 0;
}

// Builds the component of v, links its members in ascending item order and checks them as one run.
// Every member's innermost loop, if it has one, must then have "<" in the closing arc's mask, or
// that loop would not carry the reduction.
bool find_group(int32_t v) {
  st.plain_chain = true;
  const int32_t n = dep_item_count();
  st.component.assign(static_cast<std::size_t>(n) + 1, -1);
  reduction_item_components(st.component, [](const dependence_arc* a) { return coupled_arc_ignored(a, true); });
  st.first = st.last = 0;
  int32_t previous = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (st.component[i] != st.component[v]) continue;
    if (previous == 0)
      st.first = i;
    else
      st.next[previous] = i;
    st.prev[i] = previous;
    previous = i;
  }
  st.last = previous;
  if (!check_run(st.first, st.last)) return false;
  for (int32_t m = st.first; m != 0; m = st.next[m]) {
    const int32_t depth = innermost_loop_depth(m);
    if (depth != 0 && !has_less(st.mask, depth)) return false;
  }
  return true;
}

// Whether the members' arcs among themselves all join the chain's references (see
// reduction_arcs_join_refs): the chain checks follow the flow arcs only.
bool arcs_join_chain() {
  std::vector<int32_t> members;
  for (int32_t m = st.first; m != 0; m = st.next[m]) members.push_back(m);
  return reduction_arcs_join_refs(members, st.read_ref, st.write_ref);
}

// Fills the level words by following each item's nest record from its innermost loop outwards. The
// level is the index and the loop's block depth is the value, so the two may differ.
void fill_levels(const order_statement_owners& loops) {
  const int32_t n = dep_item_count();
  for (int32_t i = 1; i <= n; ++i) {
    if (!loops.holds(i) || loops[i].tree == nullptr) {
      // No record: the loops around the item's statement, each at its own depth.
      const statement_record* s = dep_item(i)->item_statement;
      for (const block_record* b = s != nullptr ? s->block : nullptr; b != nullptr; b = b->block_outer)
        if (b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_recurrence && b->block_depth >= 1 && b->block_depth <= dep_max_levels)
          st.levels[i][b->block_depth] = b->block_depth;
      continue;
    }
    const order_statement_owner& o = loops[i];
    for (int32_t e = o.entry; o.tree->has_entry(e);) {
      const full_loop_record& r = o.tree->entry(e);
      if (r.level >= 1 && r.level <= dep_max_levels && r.loop != nullptr) st.levels[i][r.level] = r.loop->block_depth;
      // An entry that is its own parent ends the nest; without this test the walk would not stop.
      if (r.parent == e) break;
      e = r.parent;
    }
  }
}

// Takes the arcs of every kind between members, self arcs included. It needs the component table,
// so it must run before free_tables.
void mark_group_arcs() {
  for (int32_t m = st.first; m != 0; m = st.next[m])
    for (dependence_arc* a = dep_item(m)->dependences_from; a != nullptr; a = a->next_out)
      if (in_component(a->sink_item)) a->kind_state |= dep_state_reduction;
}

// Clears what an earlier query left behind. The component table and plain_chain are not set here
// but in find_group.
void alloc_tables(int32_t& cls) {
  const std::size_t size = static_cast<std::size_t>(dep_item_count()) + 1;
  st.levels.assign(size, std::array<int32_t, 11>{});
  st.next.assign(size, 0);
  st.prev.assign(size, 0);
  st.write_ref.assign(size, nullptr);
  st.read_ref.assign(size, nullptr);
  st.accepted.assign(static_cast<std::size_t>(sym_count()) + 1, 0);
  cls = reduction_class_none;
  st.group_class = 0;
  st.first = st.last = st.variable = 0;
  st.closing_arc = nullptr;
  st.closing_write = nullptr;
  st.mask = 0;
}

void free_tables() {
  const bool initialised = st.initialised;
  st = coupled_state{};
  st.initialised = initialised;
}

}  // namespace

void coupled_module_init() {
  st = coupled_state{};
  st.initialised = true;
}

bool coupled_class_allowed(int32_t cls) { return cls >= 11 && cls <= 16; }

bool coupled_temp_is_local(int32_t symbol, int32_t item, std::uint32_t mask) {
  const dependence_item* it = dep_item(item);
  if (it == nullptr || it->item_statement == nullptr) return false;
  const block_record* region = dep_arcs().region;
  // The region's block is tested before the walk stops, so its loop counts too. If no loop on the
  // way has "<" in the mask, the symbol passes without any assertion.
  for (block_record* b = it->item_statement->block; b != nullptr; b = b->block_outer) {
    if (b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_recurrence &&
        has_less(mask, b->block_depth)) {
      if (switch_block.assertions_on == 0 || !asksym_has_property(symbol, b)) return false;
    }
    if (b == region) break;
  }
  return true;
}

bool coupled_arc_ignored(const dependence_arc* arc, bool flow_only) {
  if ((arc->kind_state & dep_state_broken) != 0) return true;
  const std::uint32_t kind = arc->kind_state & dep_kind_mask;
  if ((kind & (dep_kind_flow | dep_kind_anti | dep_kind_output)) == 0) return true;
  // A self arc has equal items and so falls to the direction test below, like a backward one.
  // flow_only drops only forward arcs: a backward anti or output arc with "<" still joins the
  // component.
  if (arc->source_item < arc->sink_item) return flow_only && (kind & dep_kind_flow) == 0;
  const std::uint32_t at_region = dep_level_dirs(arc->directions, dep_arcs().region_level);
  return (at_region & (dep_dir_less | dep_dir_greater)) == 0;
}

int32_t coupled_base_symbol(const expression_node* reference, bool member_flag) {
  for (const expression_node* e = reference; e != nullptr;) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return e->right_value();
    // For s.a[i] the walk goes from the subscript to the member, then to s, or to the field a with
    // member_flag set.
    if (op == op_member)
      e = member_flag ? e->right_node() : e->left_node();
    else if (op == op_subscript)
      e = e->left_node();
    else if (op == op_paren)
      e = e->right_node();
    else
      return 0;  // a cast, a dereference, a call: no variable of its own
  }
  return 0;
}

bool coupled_type_compatible(int32_t type, int32_t closing_type) {
  auto same_class = [](int32_t a, int32_t b, int32_t lo, int32_t hi) { return a >= lo && a <= hi && b >= lo && b <= hi; };
  const int32_t t = type;
  const int32_t c = closing_type;
  // Among types 6 to 10 any pairing will do. In the other ranges the temporary's code must not be
  // below the closing type's: with closing type 12, type 13 passes, while 11 and 17 fail.
  if (c >= 6 && c <= 10) return t >= 6 && t <= 10;
  if (same_class(t, c, 11, 16) || same_class(t, c, 17, 19) || same_class(t, c, 20, 22)) return t >= c;
  return false;
}

// Runs one query and writes the caller's tables only after every check has passed; an item out of
// range leaves them untouched.
void reduction_coupled_group(int32_t item, int32_t& cls, std::vector<int32_t>& group_table,
                             std::vector<std::uint32_t>& mask_table, const order_statement_owners& loops) {
  cls = reduction_class_none;
  const int32_t n = dep_item_count();
  if (item < 1 || item > n) return;
  alloc_tables(cls);
  fill_levels(loops);
  if (find_group(item) && coupled_class_allowed(st.group_class) && st.plain_chain && arcs_join_chain()) {
    bool carried = true;
    // Stricter than the test in find_group: every loop around the queried item, not just the
    // innermost, must have "<" in the mask.
    for (int32_t level = 1; level <= dep_max_levels; ++level)
      if (st.levels[item][level] != 0 && !has_less(st.mask, st.levels[item][level])) carried = false;
    if (carried) {
      for (int32_t m = st.first; m != 0; m = st.next[m]) {
        // Members beyond the end of a caller's table are skipped, and each table is guarded by its
        // own size.
        if (static_cast<std::size_t>(m) < group_table.size()) group_table[m] = st.group_class;
        if (static_cast<std::size_t>(m) < mask_table.size()) mask_table[m] = st.mask;
      }
      cls = st.group_class;
      mark_group_arcs();
    }
  }
  free_tables();
}

void coupled_module_reset() { st = coupled_state{}; }

}  // namespace lor
