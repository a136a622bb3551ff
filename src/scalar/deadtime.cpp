#include "scalar/deadtime.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/bitset.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/ipa_units.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/dataflow.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "parallel/parloop.hpp"
#include "restructure/dead_code.hpp"
#include "restructure/iftodo_utilities.hpp"
#include "scalar/lifetime.hpp"
#include "scalar/simplifier.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

constexpr std::uint32_t flags2_keep_stores = 0x20;
constexpr std::uint32_t intrinsic_side_effects = 0x10000;

enum scan_found : int32_t { found_nothing = 0, found_redefinition = 1, found_use = 2 };

struct deadtime_state {
  bool changed = false;
  int32_t symbol_limit = 0;
  // The forward check.
  int32_t symbol = 0;
  int32_t original = 0;
  bool original_equivalenced = false;  // uses of the original's equivalence group count too
  int32_t found = found_nothing;
  bool call_seen = false;
  bool subscript_seen = false;
  bool whole_target = false;
  bool current_whole = false;  // the reference scanned is the whole target of its statement
  bool redefined = false;       // the forward check succeeded on a redefinition
  std::vector<int32_t> header_read;  // the symbols a loop header or another non-assignment names
};

deadtime_state dt;

bool valid(int32_t s) { return s >= 1 && s <= sym_count(); }

bool routine_class(int32_t c) {
  switch (c) {
    case sym_class_function: case sym_class_subroutine: case sym_class_main_program: case sym_class_function_entry:
    case sym_class_subroutine_entry: case sym_class_statement_function: case sym_class_external_function:
    case sym_class_dummy_procedure:
      return true;
    default:
      return false;
  }
}

bool in_range_set(range_set_id id, int32_t symbol) {
  const bit_word* set = range_property_set(id);
  const int32_t p = range_position(symbol);
  return set != nullptr && p >= 0 && p / 32 < range_sets_words() && bitset_test(set, p, range_sets_words());
}
bool store_kept(int32_t symbol) { return in_range_set(range_bit24, symbol); }
bool exit_live(int32_t symbol) { return in_range_set(range_static, symbol); }

bool live_out(int32_t symbol, const statement_record* s) {
  const int32_t b = static_cast<int32_t>(s->scratch3);
  const int32_t p = range_position(symbol);
  if (b < 0 || b >= lifetime_block_count() || p < 0) return true;
  const bit_word* set = lifetime_set(lifetime_live_out, b);
  return set == nullptr || p / 32 >= lifetime_set_words() || bitset_test(set, p, lifetime_set_words());
}

int32_t bb_of(const statement_record* s) { return static_cast<int32_t>(s->scratch3); }
basic_block_entry* bb_entry(const statement_record* s) {
  const int32_t b = bb_of(s);
  return b >= 0 && b <= dataflow_state.last_block ? &dataflow_state.block_table[b] : nullptr;
}

// An array: shape 1, or a C array type.
bool array_symbol(int32_t symbol) {
  if (sym_fetch(symbol)->shape == expr_shape_array) return true;
  const c_type_node* t = ctype_of_symbol(symbol, true);
  return t != nullptr && t->kind == ctype_array;
}

bool partial_allowed(int32_t symbol) {
  return switch_block.partial_store_switch != 0 && !ctype_symbol_has_pointer(symbol);
}

bool same_group(int32_t a, int32_t b) {
  const int32_t ga = equiv_chain_group(a);
  return ga != 0 && ga == equiv_chain_group(b);
}

// The scan of one expression of the forward check; stops at the first use.
void scan(const expression_node* e) {
  deadtime_state& s = dt;
  if (e == nullptr || s.found == found_use) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    const int32_t x = e->right_value();
    if (op == op_ref_use || op == op_ref_read) {
      if (x == s.symbol || (s.original_equivalenced && valid(x) && same_group(x, s.original))) s.found = found_use;
    } else if (op == op_ref_def && x == s.symbol) {
      const bool array = array_symbol(x);
      s.found = array && !s.current_whole && !partial_allowed(x) ? found_use : found_redefinition;
    }
    return;
  }
  if (op == op_subscript) s.subscript_seen = true;
  if (op == op_call) s.call_seen = true;
  const bool whole = s.current_whole;
  s.current_whole = false;
  if (op_has_right(op) && e->right.is_set()) scan(e->right_node());
  if (op_has_left(op) && e->left.is_set()) scan(e->left_node());
  s.current_whole = whole;
}

bool scanned_by_forward_check(const statement_record* p) {
  return p->type_of_statement < stmt_kind_first_nonexecutable && p->stmt_expression != nullptr;
}

enum check_step : int32_t { step_go_on, step_dead, step_live };

// One statement after the assignment a: step_live when it reads the old value (or may), step_dead
// when it overwrites the value for good.
check_step check_statement(const statement_record* a, const statement_record* p, bool array) {
  deadtime_state& s = dt;
  if (p->type_of_statement == stmt_kind_call) s.call_seen = true;
  const expression_node* e = p->stmt_expression;
  s.found = found_nothing;
  if (e->type_of_operation == op_assign) {
    const expression_node* target = e->left_node();
    s.current_whole = target != nullptr && op_is_reference(target->type_of_operation);
    scan(target);
    s.current_whole = false;
    if (!(s.found == found_redefinition && !s.subscript_seen)) s.whole_target = false;
    scan(e->right_node());
  } else {
    scan(e);
  }
  if (s.found == found_use) return step_live;
  if (s.found == found_redefinition) {
    const int32_t symbol = s.symbol;
    if (store_kept(symbol) || (exit_live(symbol) && s.call_seen)) return step_live;
    if ((p->stmt_flags & stmt_flag_expanded) != 0 && (a->stmt_flags & stmt_flag_expanded) == 0) return step_live;
    const int32_t k = p->type_of_statement;
    // A loop header or any other statement whose expression is not one plain assignment may
    // read the old value in a part the scan does not order (a for loop's condition).
    if (k != stmt_kind_assignment && k != stmt_kind_call && k != stmt_kind_logical_if && k != stmt_kind_block_if)
      return step_live;
    if (k != stmt_kind_logical_if && k != stmt_kind_block_if &&
        ((!array && sym_fetch(symbol)->type != type_structure) || (array && s.whole_target))) {
      s.redefined = true;
      return step_dead;
    }
    s.found = found_nothing;
  }
  return step_go_on;
}

// Counts of flagged places with removal: Fenwick sums over 0 .. n - 1.
struct place_counts {
  std::vector<std::uint8_t> flags;
  std::vector<int32_t> tree;  // 1-based
  int32_t total = 0;

  void build(std::vector<std::uint8_t> values) {
    flags = std::move(values);
    const std::size_t n = flags.size();
    tree.assign(n + 1, 0);
    total = 0;
    for (std::size_t i = 1; i <= n; ++i) {
      tree[i] += flags[i - 1];
      total += flags[i - 1];
      const std::size_t up = i + (i & (~i + 1));
      if (up <= n) tree[up] += tree[i];
    }
  }
  // The flagged places before i.
  int32_t before(int32_t i) const {
    int32_t sum = 0;
    for (std::size_t k = static_cast<std::size_t>(i); k > 0; k &= k - 1) sum += tree[k];
    return sum;
  }
  int32_t from(int32_t i) const { return total - before(i); }
  void remove(int32_t i) {
    if (i < 0 || static_cast<std::size_t>(i) >= flags.size() || flags[static_cast<std::size_t>(i)] == 0) return;
    flags[static_cast<std::size_t>(i)] = 0;
    --total;
    for (std::size_t k = static_cast<std::size_t>(i) + 1; k < tree.size(); k += k & (~k + 1)) --tree[k];
  }
};

// The statements of one basic block in order, for forward checks that skip what they need not
// scan. A statement that names the checked symbol in no reference leaves the check as it was but
// for three words: a call seen (a call statement or call node), a subscript seen, and the whole
// target lost (any assignment). So per statement those three are counted, and the references it
// makes are filed by symbol: a check goes from one statement naming its symbol to the next. A
// deleted assignment leaves the index as a removed place (the walk deletes stores from the back
// of a block, each after a check over the rest); any other change to the statements drops it.
struct block_index {
  int32_t block = -1;  // the basic block indexed; -1 none
  bool complete = false;  // the walk from the block's first statement reached its last
  std::vector<const statement_record*> statements;  // nil: removed
  std::vector<std::pair<const statement_record*, int32_t>> position;  // by address
  std::vector<std::pair<int32_t, int32_t>> naming;  // (symbol, position), ascending
  std::vector<int32_t> naming_next;  // the next naming entry not removed, from each on (with path halving)
  std::vector<int32_t> named_first, named;  // by position: its naming entries
  // Statements that set the call word, the subscript word, assignments.
  place_counts calls, subscripts, assignments;
  // For the checks that no later statement can end as dead (a part of an array, a structure),
  // per symbol and over its naming entries: what the statements there do to it.
  struct suffix {
    int32_t first = 0;        // its first naming entry
    place_counts use;         // one reads the old value (or may)
    place_counts bad_kind;    // one redefines it in a statement that is no plain store
    place_counts redefined;   // one redefines it
    place_counts carried;     // one redefines it and is marked carried
    std::vector<int32_t> redefinitions;  // its entries that redefine it, ascending
    int32_t last = -1;                   // the last of them not removed
  };
  std::unordered_map<int32_t, suffix> suffixes;
};
block_index bx;

void drop_block_index() {
  bx.block = -1;
  bx.suffixes.clear();
}

struct statement_summary {
  bool call = false;
  bool subscript = false;
};

// Mirrors scan's walk over a statement that names nothing checked.
void summarise(const expression_node* e, int32_t at, statement_summary& sum) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    if (op == op_ref_use || op == op_ref_read || op == op_ref_def) bx.naming.emplace_back(e->right_value(), at);
    return;
  }
  if (op == op_subscript) sum.subscript = true;
  if (op == op_call) sum.call = true;
  if (op_has_right(op) && e->right.is_set()) summarise(e->right_node(), at, sum);
  if (op_has_left(op) && e->left.is_set()) summarise(e->left_node(), at, sum);
}

void build_block_index(int32_t block) {
  bx.block = block;
  bx.suffixes.clear();
  bx.complete = false;
  bx.statements.clear();
  bx.position.clear();
  bx.naming.clear();
  std::vector<std::uint8_t> calls, subscripts, assignments;
  const basic_block_entry& bb = dataflow_state.block_table[block];
  for (const statement_record* p = bb.first; p != nullptr; p = p->lexical_succ) {
    const int32_t at = static_cast<int32_t>(bx.statements.size());
    statement_summary sum;
    bool assignment = false;
    if (scanned_by_forward_check(p)) {
      sum.call = p->type_of_statement == stmt_kind_call;
      assignment = p->stmt_expression->type_of_operation == op_assign;
      summarise(p->stmt_expression, at, sum);
    }
    bx.statements.push_back(p);
    bx.position.emplace_back(p, at);
    calls.push_back(sum.call ? 1 : 0);
    subscripts.push_back(sum.subscript ? 1 : 0);
    assignments.push_back(assignment ? 1 : 0);
    if (p == bb.last) {
      bx.complete = true;
      break;
    }
  }
  bx.calls.build(std::move(calls));
  bx.subscripts.build(std::move(subscripts));
  bx.assignments.build(std::move(assignments));
  std::sort(bx.position.begin(), bx.position.end());
  std::sort(bx.naming.begin(), bx.naming.end());
  const std::size_t n = bx.naming.size();
  bx.naming_next.resize(n + 1);
  for (std::size_t i = 0; i <= n; ++i) bx.naming_next[i] = static_cast<int32_t>(i);
  bx.named_first.assign(bx.statements.size() + 1, 0);
  for (const auto& entry : bx.naming) ++bx.named_first[static_cast<std::size_t>(entry.second) + 1];
  for (std::size_t i = 1; i < bx.named_first.size(); ++i) bx.named_first[i] += bx.named_first[i - 1];
  bx.named.resize(n);
  std::vector<int32_t> fill(bx.named_first.begin(), bx.named_first.end() - 1);
  for (std::size_t i = 0; i < n; ++i)
    bx.named[static_cast<std::size_t>(fill[static_cast<std::size_t>(bx.naming[i].second)]++)] = static_cast<int32_t>(i);
}

// The first naming entry from i on that is not removed (bx.naming.size() when none).
int32_t next_naming(int32_t i) {
  std::vector<int32_t>& next = bx.naming_next;
  while (next[static_cast<std::size_t>(i)] != i) {
    const int32_t up = next[static_cast<std::size_t>(i)];
    next[static_cast<std::size_t>(i)] = next[static_cast<std::size_t>(up)];
    i = up;
  }
  return i;
}

// The statements from..to-1 of the index pass the check unchanged but for the three words.
void skip_statements(int32_t from, int32_t to) {
  if (from >= to) return;
  deadtime_state& s = dt;
  if (bx.calls.before(to) != bx.calls.before(from)) s.call_seen = true;
  if (bx.subscripts.before(to) != bx.subscripts.before(from)) s.subscript_seen = true;
  if (bx.assignments.before(to) != bx.assignments.before(from)) s.whole_target = false;
}

// The position of the statement in the index, -1 when it is not there.
int32_t indexed_position(const statement_record* a) {
  const auto it = std::lower_bound(bx.position.begin(), bx.position.end(), std::make_pair(a, int32_t{0}));
  if (it == bx.position.end() || it->first != a) return -1;
  return bx.statements[static_cast<std::size_t>(it->second)] == a ? it->second : -1;
}

// What the statement does to the checked symbol, as check_statement's scan finds it.
int32_t statement_finding(const statement_record* p, int32_t symbol) {
  const deadtime_state saved = dt;
  deadtime_state& s = dt;
  s.symbol = symbol;
  s.original_equivalenced = false;
  s.found = found_nothing;
  const expression_node* e = p->stmt_expression;
  if (e->type_of_operation == op_assign) {
    const expression_node* target = e->left_node();
    s.current_whole = target != nullptr && op_is_reference(target->type_of_operation);
    scan(target);
    s.current_whole = false;
    scan(e->right_node());
  } else {
    scan(e);
  }
  const int32_t found = s.found;
  dt = saved;
  return found;
}

int32_t naming_begin(int32_t symbol) {
  return static_cast<int32_t>(std::lower_bound(bx.naming.begin(), bx.naming.end(), std::make_pair(symbol, int32_t{-1})) -
                              bx.naming.begin());
}
int32_t naming_end(int32_t symbol) {
  return static_cast<int32_t>(std::upper_bound(bx.naming.begin(), bx.naming.end(), std::make_pair(symbol, INT32_MAX)) -
                              bx.naming.begin());
}

block_index::suffix& symbol_suffix(int32_t symbol) {
  auto [it, made] = bx.suffixes.try_emplace(symbol);
  block_index::suffix& x = it->second;
  if (!made) return x;
  x.first = naming_begin(symbol);
  const int32_t n = naming_end(symbol) - x.first;
  std::vector<std::uint8_t> use(static_cast<std::size_t>(n), 0), bad_kind = use, redefined = use, carried = use;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t position = bx.naming[static_cast<std::size_t>(x.first + k)].second;
    const statement_record* p = bx.statements[static_cast<std::size_t>(position)];
    if (p == nullptr) continue;
    const int32_t found = statement_finding(p, symbol);
    const int32_t kind = p->type_of_statement;
    const bool redefinition = found == found_redefinition;
    const std::size_t i = static_cast<std::size_t>(k);
    use[i] = found == found_use ? 1 : 0;
    bad_kind[i] = redefinition && kind != stmt_kind_assignment && kind != stmt_kind_call &&
                          kind != stmt_kind_logical_if && kind != stmt_kind_block_if
                      ? 1
                      : 0;
    redefined[i] = redefinition ? 1 : 0;
    carried[i] = redefinition && (p->stmt_flags & stmt_flag_expanded) != 0 ? 1 : 0;
    if (redefinition) x.redefinitions.push_back(k);
  }
  x.use.build(std::move(use));
  x.bad_kind.build(std::move(bad_kind));
  x.redefined.build(std::move(redefined));
  x.carried.build(std::move(carried));
  x.last = static_cast<int32_t>(x.redefinitions.size()) - 1;
  return x;
}

// The assignment at position `at` is deleted: its place and naming entries leave the index.
void remove_indexed(int32_t at) {
  bx.statements[static_cast<std::size_t>(at)] = nullptr;
  bx.calls.remove(at);
  bx.subscripts.remove(at);
  bx.assignments.remove(at);
  for (int32_t j = bx.named_first[static_cast<std::size_t>(at)]; j < bx.named_first[static_cast<std::size_t>(at) + 1]; ++j) {
    const int32_t i = bx.named[static_cast<std::size_t>(j)];
    bx.naming_next[static_cast<std::size_t>(i)] = i + 1;
    const auto found = bx.suffixes.find(bx.naming[static_cast<std::size_t>(i)].first);
    if (found == bx.suffixes.end()) continue;
    block_index::suffix& x = found->second;
    const int32_t k = i - x.first;
    x.use.remove(k);
    x.bad_kind.remove(k);
    x.redefined.remove(k);
    x.carried.remove(k);
  }
}

// The forward check from position `at` of a store that no later statement can make dead: the walk
// would go over every later statement naming the symbol (a long initializer's element stores, each
// over all the others), so the answer comes from the symbol's suffix facts instead.
bool indexed_check_without_end(const statement_record* a, int32_t symbol, int32_t at) {
  block_index::suffix& x = symbol_suffix(symbol);
  const int32_t k =
      static_cast<int32_t>(std::upper_bound(bx.naming.begin(), bx.naming.end(), std::make_pair(symbol, at)) -
                           bx.naming.begin()) -
      x.first;
  if (x.use.from(k) != 0 || x.bad_kind.from(k) != 0) return false;
  if (x.redefined.from(k) != 0 && store_kept(symbol)) return false;
  if (x.carried.from(k) != 0 && (a->stmt_flags & stmt_flag_expanded) == 0) return false;
  while (x.last >= 0 && x.redefined.flags[static_cast<std::size_t>(x.redefinitions[static_cast<std::size_t>(x.last)])] == 0)
    --x.last;
  if (x.last >= 0 && x.redefinitions[static_cast<std::size_t>(x.last)] >= k && exit_live(symbol)) {
    const int32_t q = bx.naming[static_cast<std::size_t>(x.first + x.redefinitions[static_cast<std::size_t>(x.last)])].second;
    if (bx.calls.before(q + 1) != bx.calls.before(at + 1)) return false;
  }
  return true;
}

bool forward_check(statement_record* a, int32_t symbol, int32_t original, bool whole) {
  deadtime_state& s = dt;
  s.symbol = symbol;
  s.original = original;
  s.original_equivalenced = valid(original) && (sym_fetch(original)->flags & flag_equivalenced) != 0;
  s.found = found_nothing;
  s.call_seen = false;
  s.subscript_seen = false;
  s.whole_target = whole;
  s.redefined = false;
  const basic_block_entry* bb = bb_entry(a);
  if (bb == nullptr || bb->last == a) return true;
  const bool array = array_symbol(symbol);
  // Without equivalence only references to the symbol itself stop the scan: the block's index
  // leads from one to the next.
  if (!s.original_equivalenced) {
    if (bx.block != bb_of(a)) build_block_index(bb_of(a));
    const int32_t at = bx.complete ? indexed_position(a) : -1;
    const bool can_end_dead = array ? whole : sym_fetch(symbol)->type != type_structure;
    if (at >= 0 && !can_end_dead) return indexed_check_without_end(a, symbol, at);
    if (at >= 0) {
      int32_t from = at + 1;
      const int32_t end = naming_end(symbol);
      int32_t i = static_cast<int32_t>(std::upper_bound(bx.naming.begin(), bx.naming.end(), std::make_pair(symbol, at)) -
                                       bx.naming.begin());
      for (i = next_naming(i); i < end; i = next_naming(i + 1)) {
        const int32_t p = bx.naming[static_cast<std::size_t>(i)].second;
        if (p < from) continue;  // a statement naming the symbol twice
        skip_statements(from, p);
        const check_step step = check_statement(a, bx.statements[static_cast<std::size_t>(p)], array);
        if (step != step_go_on) return step == step_dead;
        from = p + 1;
      }
      return true;
    }
  }
  for (statement_record* p = a->lexical_succ; p != nullptr; p = p->lexical_succ) {
    if (scanned_by_forward_check(p)) {
      const check_step step = check_statement(a, p, array);
      if (step != step_go_on) return step == step_dead;
    }
    if (p == bb->last) break;
  }
  return true;
}

// A block of the tree under `first` whose trip-count word names the symbol loses its bounds.
void clear_trip_counts(block_record* first, int32_t original) {
  blocks_walk_preorder_pruned(first, [original](block_record* b) {
    if (b->bound_expressions[0] <= 0 || b->bound_expressions[0] != original) return true;
    block_dispose_bounds(b, false);
    return false;
  });
}

// Deletes the assignment; `next` is the walk's next statement and may change.
void delete_assignment(statement_record* a, statement_record*& next) {
  deadtime_state& s = dt;
  s.changed = true;
  const expression_node* base = expr_base_variable_node(a->stmt_expression->left_node(), false);
  const int32_t t = base != nullptr && op_is_reference(base->type_of_operation) ? base->right_value() : 0;
  statement_record* pred = a->lexical_pred;
  const basic_block_entry* bb = bb_entry(a);
  const bool after_target = pred != nullptr && pred->type_of_statement == stmt_kind_target;
  bool keep_label = a->label != 0 && dead_code_label_is_assigned(a->label);
  if (a->label != 0 && after_target && bb != nullptr && bb->first == pred) keep_label = true;
  if (a->label != 0 && after_target && !keep_label) {
    const int32_t k = iftodo_utilities_next_executable(a)->type_of_statement;
    keep_label = k == stmt_kind_else_if || k == stmt_kind_else;
  }
  // Only the statement itself goes (no label kept, no IF around it, not its block's last): the
  // block's index loses its place; any other deletion drops the index.
  const bool alone = !keep_label && (pred == nullptr || pred->type_of_statement != stmt_kind_logical_if) &&
                     bb != nullptr && bb->last != a && bx.block == bb_of(a) && bx.complete;
  const int32_t indexed_at = alone ? indexed_position(a) : -1;
  if (indexed_at < 0) drop_block_index();
  if (keep_label) {
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_continue, nullptr, a->line, a->label, a, nullptr, false, nullptr, nullptr);
    a->label = 0;
  }
  pred = a->lexical_pred;
  if (pred != nullptr && pred->type_of_statement == stmt_kind_logical_if) {
    if (deadtime_removable(pred->stmt_expression)) {
      statement_record* n = next;
      if (dead_code_remove_if_test(pred, n, true)) return;
    }
    pred->type_of_statement = stmt_kind_block_if;
    if (a->lexical_succ != nullptr) a->lexical_succ->type_of_statement = stmt_kind_end_if;
  }
  if (bb != nullptr && bb->last == a) dataflow_state.block_table[bb_of(a)].last = a->lexical_pred;
  if ((a->stmt_marks & stmt_mark_inserted) == 0) msg_report_stmt(dead_code_msg_scalar, a);
  block_record* block = a->block;
  expr_dispose(a->stmt_expression);
  if (next == a) next = a->lexical_pred;
  delete_statement(a);
  if (indexed_at >= 0) remove_indexed(indexed_at);
  if (block != nullptr && t != 0) clear_trip_counts(block->block_inner, lifetime_original_symbol(t));
}

void note_header_reads(const expression_node* e, std::vector<int32_t>& read) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    const int32_t x = e->right_value();
    if (x >= 0 && x <= sym_count()) read.push_back(x);
    return;
  }
  if (op_has_left(op) && e->left.is_set()) note_header_reads(e->left_node(), read);
  if (op_has_right(op) && e->right.is_set()) note_header_reads(e->right_node(), read);
}

bool header_read(int32_t symbol) {
  const std::vector<int32_t>& read = dt.header_read;
  return std::binary_search(read.begin(), read.end(), symbol);
}

// The symbols the unit's headers name, as a sorted list: the unit's own count, not the file's.
void collect_header_reads() {
  std::vector<int32_t>& read = dt.header_read;
  read.clear();
  for (const statement_record* p = current_unit_globals.first_statement; p != nullptr; p = p->lexical_succ) {
    const int32_t k = p->type_of_statement;
    if (k < stmt_kind_first_nonexecutable && k != stmt_kind_assignment && k != stmt_kind_call &&
        k != stmt_kind_logical_if && k != stmt_kind_block_if && k != stmt_kind_return)
      note_header_reads(p->stmt_expression, read);
  }
  std::sort(read.begin(), read.end());
  read.erase(std::unique(read.begin(), read.end()), read.end());
}

void consider_assignment(statement_record* a, statement_record*& next) {
  deadtime_state& s = dt;
  expression_node* e = a->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return;
  expression_node* target = e->left_node();
  if (target == nullptr) return;
  const expression_node* base = expr_base_variable_node(target, true);
  // Self-assignment: x = x goes when it has no effect (a volatile object is read and written).
  if (expr_match(target, e->right_node(), false, true, true, true, false, false) == 0) {
    const bool is_volatile = base != nullptr && op_is_reference(base->type_of_operation) &&
                             valid(base->right_value()) && (sym_fetch(base->right_value())->flags & flag_volatile) != 0;
    if (!is_volatile && deadtime_removable(e)) delete_assignment(a, next);
    return;
  }
  if (base == nullptr || !op_is_reference(base->type_of_operation)) return;
  const int32_t sym = base->right_value();
  if (!valid(sym) || sym > s.symbol_limit) return;
  const bool whole = base == target;
  const symbol_record* r = sym_fetch(sym);
  if (array_symbol(sym) && !whole && !partial_allowed(sym)) return;
  if ((r->flags & flag_expansion) != 0 && r->origin == 0 && r->value_expr != nullptr) return;
  if (ptr_symbol_is_address_taken(sym)) return;
  if (r->symbol_class != sym_class_variable || (r->flags2 & flags2_keep_stores) != 0 || r->type == type_character)
    return;
  if ((r->flags & flag_volatile) != 0) return;
  if (!deadtime_removable(e)) return;
  const int32_t o = lifetime_original_symbol(sym);
  if (!valid(o)) return;
  const int32_t oc = sym_fetch(o)->symbol_class;
  if (oc != sym_class_variable && oc != sym_class_structure && oc != sym_class_structure_field) return;
  if (!forward_check(a, sym, o, whole)) return;
  if (store_kept(o) || live_out(o, a)) return;
  // Loop headers and the other statements that are not plain assignments may read the variable
  // where the lifetime sets do not count it (a C loop that takes its start value from the
  // variable): such a variable loses a store only to a later store in the same basic block.
  if (!s.redefined && (header_read(sym) || header_read(o))) return;
  delete_assignment(a, next);
}

void backward_walk() {
  deadtime_state& s = dt;
  drop_block_index();
  statement_record* next = nullptr;
  for (statement_record* p = current_unit_globals.last_statement; p != nullptr; p = next) {
    next = p->lexical_pred;
    const int32_t k = p->type_of_statement;
    if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
      statement_record* n = next;
      const bool met = dead_code_if_branches_meet(p, n);
      drop_block_index();
      if (met) {
        s.changed = true;
        next = n;
      }
    } else if (k == stmt_kind_do) {
      statement_record* n = next;
      const bool removed = dead_code_check_do_loop(p, n);
      drop_block_index();
      if (removed) {
        s.changed = true;
        next = n;
      }
    } else if (k == stmt_kind_assignment && (p->block == nullptr || (p->block->block_flags & block_flag_entered_from_outside) == 0) &&
               (p->stmt_flags & stmt_flag_protected) == 0) {
      consider_assignment(p, next);
    }
  }
}

template <class F> void add_references(const expression_node* e, F& add) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    add(e->right_value());
    return;
  }
  if (op_has_left(op) && e->left.is_set()) add_references(e->left_node(), add);
  if (op_has_right(op) && e->right.is_set()) add_references(e->right_node(), add);
}

// With the assertions switch: symbols that no statement and no declaration names lose their
// assertions and leave the loops' local and final lists.
void kill_unused_assertions() {
  const int32_t w = lifetime_set_words();
  std::vector<bit_word> named(static_cast<std::size_t>(w), 0);
  for (int32_t b = 0; b < lifetime_block_count(); ++b)
    for (lifetime_family f : {lifetime_defined, lifetime_used}) {
      const bit_word* set = lifetime_set(f, b);
      for (int32_t i = 0; set != nullptr && i < w; ++i) named[static_cast<std::size_t>(i)] |= set[i];
    }
  auto add = [&](int32_t symbol) {
    const int32_t p = valid(symbol) ? range_position(symbol) : -1;
    if (p >= 0 && p / 32 < w) bitset_add(named.data(), p);
  };
  // The symbols that name others: dimension records by their bounds, expressions and enumerators
  // by their values. The file-level ones are picked once for the file.
  static sym_picked_file_level naming;
  const auto names_others = [](int32_t x) {
    const symbol_record* r = sym_fetch(x);
    return r->symbol_class == sym_class_dimension_record ||
           ((r->flags & (flag_value_is_expression | flag_enumerator)) != 0 && r->value_expr != nullptr);
  };
  sym_visit_picked(sym_low_water_dead_assertions, naming, names_others, [&](int32_t x) {
    const symbol_record* r = sym_fetch(x);
    if (r->symbol_class == sym_class_dimension_record) {
      for (const bound_pair& bp : r->bounds) {
        if (bp.lower > 0) add(bp.lower);
        if (bp.upper > 0) add(bp.upper);
      }
    } else {
      add_references(r->value_expr, add);
    }
  });
  int32_t highest = -1;
  for (int32_t i = w - 1; i >= 0 && highest < 0; --i)
    if (named[static_cast<std::size_t>(i)] != 0) highest = i * 32 + 31 - __builtin_clz(named[static_cast<std::size_t>(i)]);
  // The loops whose lists a removal walks. A symbol that neither the assertions nor any of those
  // lists hold has nothing to lose: only the held ones are visited, so the file's other symbols
  // cost nothing; a loop header without its clause chain leaves every position to the removal,
  // which stops there.
  std::vector<block_record*> loops;
  std::vector<int32_t> listed_symbols;
  bool lists_read = true;
  for (int32_t n = 0; n <= current_unit_globals.block_count; ++n) {
    block_record* b = block_num_to_ptr(n, true);
    if (b == nullptr) continue;
    const int32_t kind = b->block_kind;
    if (kind == block_kind_wrapped_loop || (kind >= block_kind_forall && kind <= block_kind_recurrence)) {
      loops.push_back(b);
      lists_read = lists_read && looplist_listed_symbols(b, listed_symbols);
    }
  }
  const auto lose = [&](int32_t p) {
    if (bitset_test(named.data(), p, w)) return;
    const int32_t symbol = range_symbol(p);
    if (!valid(symbol)) return;
    assertdb_kill_symbol(symbol);
    for (block_record* b : loops) {
      looplist_remove_local(symbol, b);
      looplist_remove_final(symbol, b);
    }
  };
  if (!lists_read) {
    for (int32_t p = 1; p < highest; ++p) lose(p);
    return;
  }
  // The positions of the listed and filed symbols, in the range's order.
  std::vector<int32_t> held = std::move(listed_symbols);
  assertdb_filed_symbols(held);
  std::vector<int32_t> positions;
  const int32_t first = range_first_symbol();
  for (const int32_t symbol : held) {
    const int64_t p = static_cast<int64_t>(symbol) - first;
    if (p >= 1 && p < highest && range_symbol(static_cast<int32_t>(p)) == symbol)
      positions.push_back(static_cast<int32_t>(p));
  }
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  for (const int32_t p : positions) lose(p);
}

}  // namespace

bool deadtime_removable(const expression_node* e) {
  if (e == nullptr) return true;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    const int32_t x = e->right_value();
    if (valid(x) && routine_class(sym_fetch(x)->symbol_class) && ipa_callee_is_marked(x, 1, 1)) return false;
    return !simplify_node_has_side_effects(e, nullptr);
  }
  if (op == op_call) {
    const expression_node* callee = e->left_node();
    return callee != nullptr && op_is_reference(callee->type_of_operation) && deadtime_removable(callee) &&
           deadtime_removable(e->right_node());
  }
  if (op == op_intrinsic_call) {
    std::uint32_t flags = 0;
    intrinsic_flags(e->left_value(), flags);
    return (flags & intrinsic_side_effects) == 0 && deadtime_removable(e->right_node());
  }
  if (op == op_function_call) {
    const expression_node* callee = e->left_node();
    const int32_t x = callee != nullptr && op_is_reference(callee->type_of_operation) ? callee->right_value() : 0;
    return valid(x) && (sym_fetch(x)->flags & flag_builtin_routine) != 0 && deadtime_removable(e->right_node());
  }
  if (simplify_node_has_side_effects(e, nullptr)) return false;
  if (op_has_left(op) && e->left.is_set() && !deadtime_removable(e->left_node())) return false;
  return !(op_has_right(op) && e->right.is_set()) || deadtime_removable(e->right_node());
}

void deadtime_phase(bool& changed) {
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr || (root->feature_flags & feature_scalaropt_1) == 0 ||
      (root->feature_flags & feature_scalaropt_2) == 0)
    return;
  changed = false;
  if (sym_count() == 0) return;
  deadtime_state& s = dt;
  s = deadtime_state{};
  equiv_range_set(0, 0);
  equiv_setup_all();
  const bool parloop_set = !parloop_initialised();
  if (parloop_set) parloop_init();
  parloop_prune_empty_loops(nullptr);
  if (parloop_set) parloop_clear_initialised();
  s.symbol_limit = sym_count();
  equiv_setup_all();
  equiv_setup_offsets();
  Lqqmrk();
  const bool looplist_set = !looplist_initialised();
  if (looplist_set) looplist_init();
  const bool lifetime_set_here = !lifetime_initialised();
  if (lifetime_set_here) lifetime_init();
  block_sets_module_init();
  const bool globalutil_set = !global_utilities_initialised();
  if (globalutil_set) global_utilities_module_init();
  const bool dataflow_set = !dataflow_initialised();
  if (dataflow_set) dataflow_module_init();
  stmt_walk_assignment_targets(op_ref_use);
  for (int32_t n = 0; n <= current_unit_globals.block_count; ++n) {
    block_record* b = block_num_to_ptr(n, true);
    if (b != nullptr) b->scratch1 = 0;
  }
  root->scratch1 = 0;
  lifetime_mark_blocks(root);
  sym_new_generation(0, 0, 0);
  bool ready = dataflow_number_blocks(nullptr) && lifetime_alloc_sets();
  if (ready) {
    lifetime_block_sets(1);
    ready = dataflow_block_dfs_order();
  }
  if (ready) {
    lifetime_propagate();
    if (switch_block.assertions_on != 0) kill_unused_assertions();
    dead_code_free_assign_list();
    dead_code_collect_assigns();
    s.changed = false;
    collect_header_reads();
    backward_walk();
    changed = s.changed;
    dead_code_free_assign_list();
  }
  stmt_walk_assignment_targets(op_ref_def);
  if (looplist_set) looplist_clear_initialised();
  if (lifetime_set_here) lifetime_clear_initialised();
  if (dataflow_set) dataflow_clear_initialised();
  heap_release();
}

}  // namespace lor
