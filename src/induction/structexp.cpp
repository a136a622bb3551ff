/*
 * Finds the scalars and structure members whose values stay within one iteration of a DO loop,
 * marks the scalars as loop-local and replaces such members by temporary arrays subscripted by
 * loop iteration. The phase first records lexical positions and reference spans for the whole
 * unit, then takes a nest through definition numbering, GEN and KILL, reaching definitions, a
 * backward decision walk, final checks, member planning and the rewrite. These passes share one
 * state object and depend on that order; the two numbering passes must meet references
 * identically, since bit numbers are matched between them. Two smaller parts stand apart: one
 * gives statements an owning loop-tree entry, the other tests expressions against the table of
 * carried loops.
 */
#include "induction/structexp.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/index_expressions.hpp"
#include "foundation/bitset.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/loop_records.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

// Set by exprfree_module_init() and cleared by structexp_module_reset(). The two free tests do not
// consult it; they go by the count of the carried-loop table.
bool exprfree_flag = false;

// Codes at or above pending are pulled down to pending and lower codes are kept, but the parallel
// levels and the list record are dropped in both cases.
void settle_plain(full_stmt_state& s) {
  if (s.code >= stmt_state_pending) s.code = stmt_state_pending;
  s.parallel_levels = 0;
  s.list_record = nullptr;
}

// Settles statements first..last of the states: plainly, or from the tree's saved copy in
// restoring mode.
void settle(full_stmt_states& states, const loop_nest_tree* tree, int32_t first, int32_t last) {
  for (int32_t k = first; k <= last; ++k) {
    // Statement numbers the state table does not hold are passed over, so callers may give ranges
    // with gaps, or an empty range with last below first.
    if (!states.holds(k)) continue;
    full_stmt_state& s = states[k];
    if (tree->restoring == 0) {
      settle_plain(s);
      continue;
    }
    // In restoring mode a statement whose code is below pending is left entirely alone, whereas
    // the plain way above still clears its parallel levels and list record.
    if (s.code < stmt_state_pending) continue;
    const full_stmt_states* saved = tree->saved_states;
    // The saved copy counts only while the vector pass switch is on and the saved code itself is
    // at least pending; otherwise the statement falls back to a bare pending state.
    if (switch_block.vector_pass_switch != 0 && saved != nullptr && saved->holds(k) &&
        (*saved)[k].code >= stmt_state_pending) {
      s.code = (*saved)[k].code;
      s.parallel_levels = (*saved)[k].parallel_levels;
      s.list_record = (*saved)[k].list_record;
      // A restored statement without parallel levels goes back to pending, although it keeps the
      // list record just taken from the copy.
      if (s.parallel_levels == 0) s.code = stmt_state_pending;
    } else {
      s.code = stmt_state_pending;
      s.parallel_levels = 0;
      s.list_record = nullptr;
    }
  }
}

// A later call for the same statement replaces its owner. The tree walk relies on this when an
// outer entry takes statements back from an inner one.
void own(order_statement_owners& owners, int32_t k, loop_nest_tree* tree, int32_t entry) {
  if (owners.holds(k)) owners[k] = order_statement_owner{tree, entry};
}

// Entries are numbered from 1. The loop is bounded by the count and by the vector's size, so a
// count of -1 or one ahead of the stored entries reads nothing out of range.
bool loop_in_table(const block_record* loop) {
  const carried_loop_table& t = carried_loops();
  for (int32_t k = 1; k <= t.count && static_cast<std::size_t>(k) <= t.entries.size(); ++k)
    if (t.entry(k).loop == loop) return true;
  return false;
}

bool index_in_table(int32_t symbol) {
  const carried_loop_table& t = carried_loops();
  for (int32_t k = 1; k <= t.count && static_cast<std::size_t>(k) <= t.entries.size(); ++k)
    if (t.entry(k).index_symbol == symbol) return true;
  return false;
}

// A count of 0 and the -1 left by exprfree_module_init() both mean that no loops are recorded, and
// then the two public tests call every expression free.
bool no_table() { return carried_loops().count <= 0; }

// These two operators keep a block, not a node, in their left operand, so the walks have to test
// for them before they follow left_node().
bool iteration_node(int32_t op) { return op == op_loop_sdi || op == op_loop_index; }

// An expression stops being free at a plain use of a recorded index symbol, at an iteration node
// of a recorded loop, or at a subscript whose index expression depends on such a loop. A null
// expression is free.
bool free_walk(const expression_node* e) {
  if (e == nullptr) return true;
  const int32_t op = e->type_of_operation;
  if (op == op_ref_use) return !index_in_table(e->right_value());
  // The subscript is judged in its index-expression form by the other walk, and only the
  // subscripted base continues here.
  if (op == op_subscript) return exprfree_index_is_free(indexexpr_of_subscript(e)) && free_walk(e->left_node());
  if (iteration_node(op)) return !loop_in_table(e->left_block());
  if (op_has_left(op) && !free_walk(e->left_node())) return false;
  return !op_has_right(op) || free_walk(e->right_node());
}

// Symbols are not compared with the table in this walk: an index expression depends on a recorded
// loop through iteration nodes alone. An expression that indexexpr_valid() rejects counts as free.
bool index_free_walk(const expression_node* x) {
  if (!indexexpr_valid(x)) return true;
  const int32_t op = x->type_of_operation;
  if (iteration_node(op)) return !loop_in_table(x->left_block());
  if (op_has_left(op) && !index_free_walk(x->left_node())) return false;
  return !op_has_right(op) || index_free_walk(x->right_node());
}

}  // namespace

void order_assign_statement_owners(full_stmt_states& states, order_statement_owners& owners, loop_nest_tree* tree,
                                   int32_t entry, bool siblings) {
  // Without siblings the walk handles the one entry given. The recursion on inner entries uses
  // that form, because the loop over the children already steps through their siblings itself.
  for (int32_t e = entry; tree != nullptr && tree->has_entry(e); e = siblings ? tree->entry(e).next_sibling : 0) {
    const full_loop_record& r = tree->entry(e);
    // An entry with a chosen alternative hands its statements to that alternative tree, entered at
    // the entry numbered by this record's level, and assigns none itself.
    if (r.current_alternative != nullptr) {
      order_assign_statement_owners(states, owners, r.current_alternative, r.level, true);
    } else {
      int32_t s = r.first_stmt;
      // The children of an entry follow it directly in the table, so entry e + 1 is its first
      // child exactly when it lies one level deeper. The test against the count keeps the last
      // entry from reading past the table.
      if (e != tree->count && tree->entry(e + 1).level == r.level + 1) {
        for (int32_t c = e + 1; tree->has_entry(c); c = tree->entry(c).next_sibling) {
          const full_loop_record& inner = tree->entry(c);
          // The statements between the previous child and this one belong to the outer entry. With
          // first_stmt 1, children 3..5 and 7..8 and a highest statement of 10, the gaps are 1..2
          // and 6..6, and 9..10 is left for the tail.
          settle(states, tree, s, inner.first_stmt - 1);
          for (int32_t k = s; k < inner.first_stmt; ++k) {
            if (states.holds(k)) states[k].decision_level = 0;
            own(owners, k, tree, e);
          }
          // Called without siblings, the child still extends its own tail to the statement before
          // its next sibling, or to states.high if it has none. The outer entry's later gaps and
          // tail then overwrite those owners, so this call must come before them.
          order_assign_statement_owners(states, owners, tree, c, false);
          s = inner.last_stmt + 1;
          if (inner.next_sibling == 0) break;
        }
      }
      const int32_t end = r.next_sibling != 0 ? tree->entry(r.next_sibling).first_stmt - 1 : states.high;
      settle(states, tree, s, end);
      // Unlike the gaps, the tail changes an owner only where the settled code is at least serial,
      // and it leaves the decision level as it was.
      for (int32_t k = s; k <= end; ++k)
        if (states.holds(k) && states[k].code >= stmt_state_serial) own(owners, k, tree, e);
    }
    if (!siblings) break;
  }
}

void structexp_expand_reference(full_stmt_states& states, order_statement_owners& owners, loop_nest_tree* tree) {
  // Entry 1 is the first outermost loop; following its siblings from there covers the whole tree.
  order_assign_statement_owners(states, owners, tree, 1, true);
}

bool structexp_expr_is_free(const expression_node* expression) { return no_table() || free_walk(expression); }

bool exprfree_index_is_free(const expression_node* index_expression) {
  return no_table() || index_free_walk(index_expression);
}

// The count is set to -1 rather than 0, which the free tests treat alike: until the table is
// filled, nothing depends on a carried loop.
void exprfree_module_init() {
  exprfree_flag = true;
  carried_loops().entries.clear();
  carried_loops().count = -1;
}

bool exprfree_initialised() { return exprfree_flag; }

// --- The phase: loop-private scalars and structure members. ---

namespace {

// A temporary needs at most this many subscripts.
constexpr int32_t max_subscripts = 7;
// The largest member temporary, in bytes (it is declared in the routine, so it lives on the stack).
constexpr int64_t max_temporary_bytes = 65536;

// Reference codes of the collection.
enum : int32_t { ref_read = 1, ref_write = 2, ref_other = 3, ref_write_read = 4 };

using def_bits = std::vector<bit_word>;

// Bit i lies in word i / 32 at position i % 32, so definition 37 is bit 5 of word 1. These words
// are ANDed with rows filled through bitset_add(), so both layouts have to agree.
void bits_add(def_bits& v, int32_t i) {
  const std::size_t w = static_cast<std::size_t>(i) / 32;
  if (v.size() <= w) v.resize(w + 1, 0);
  v[w] |= bit_word{1} << (i % 32);
}

// Whether a AND b AND c has a bit; a is a row of `words` words.
bool meets(const bit_word* a, const def_bits& b, const def_bits& c, int32_t words) {
  // The three sets may differ in length, since the vectors grow only as far as their highest bit;
  // words beyond the shortest one count as empty.
  const std::size_t n = std::min({static_cast<std::size_t>(words), b.size(), c.size()});
  for (std::size_t w = 0; w < n; ++w)
    if ((a[w] & b[w] & c[w]) != 0) return true;
  return false;
}

// One variable or one member expression in a record tree.
struct var_record {
  int32_t id = 0;
  int32_t symbol = 0;                   // for a member the field symbol
  expression_node* expression = nullptr;  // a copy of the member expression; nil for a scalar
  int32_t temporary = 0;
  // Set once when the record is made and afterwards only ever cleared, so the order of the checks
  // that clear it does not matter as long as they precede the planning and the rewrite.
  bool is_private = true;
  // Counted during the backward decision walk, which lets an assignment see whether a use was met
  // in the statements after it.
  int32_t use_count = 0;
  bool has_definitions = false;
  // In the nest's defined tree this holds the real definitions and the pseudo-definitions of the
  // loops; in a DO's own tree it holds real definitions only.
  def_bits definitions;
};

// Records by symbol; a symbol's chain holds its member expressions in the order they were met.
struct record_tree {
  // The records belong to sx.records and are only pointed to here. Members are keyed by their
  // field symbol, so one chain can hold the same field reached through different structures.
  std::map<int32_t, std::vector<var_record*>> chains;
};

// Made once per DO statement and kept through all passes of a nest. The second numbering pass
// rebuilds the tree but keeps both bit sets from the first.
struct do_info {
  statement_record* stmt = nullptr;
  block_record* block = nullptr;
  int32_t level = 0;
  record_tree tree;              // the candidates defined inside the loop
  def_bits pseudo;               // set A: one pseudo-definition per variable of the tree
  def_bits defs;                 // set B: the definitions made inside the loop
  std::vector<do_info*> chain;   // the DOs of levels 1 .. level, outermost first
};

// The bytes a member takes up within its structure, used to find members that share storage. The
// expression is the first reference met in the IR itself, not a copy.
struct member_range {
  int32_t field = 0;
  bool spoiled = false;
  expression_node* expression = nullptr;
  int64_t first_byte = 0;
  int64_t last_byte = 0;
};

// A spoiled base keeps all its members from becoming private, while a spoiled member_range affects
// only that field.
struct base_record {
  int32_t symbol = 0;
  bool spoiled = false;
  std::vector<member_range> members;
};

// One cell stands for one variable or member in one statement, with its references there merged by
// add_ref().
struct ref_cell {
  int32_t symbol = 0;
  int32_t code = 0;
  expression_node* member = nullptr;  // the member expression of a member reference
};

// How one member is expanded: all its references in the nest use the temporary of one loop.
struct member_plan {
  var_record* defined = nullptr;  // the member's record in the defined tree
  bool usable = true;
  do_info* target = nullptr;
  std::vector<int32_t> levels;    // the levels subscripted, innermost first
  std::vector<int32_t> extents;   // their trip counts
  bool sized_out = false;         // usable but for a trip count that is not constant
  int32_t temporary = 0;
};

struct structexp_state {
  bool initialised = false;
  bool blockset_started = false;
  // The whole unit.
  std::vector<int32_t> position;  // by statement number: lexical position, 0 for none
  std::map<int32_t, std::set<int32_t>> block_refs;  // by block number: symbols referenced directly
  // First and last position of the statements referencing a symbol other than through a member
  // of it, and of those referencing each member (structure symbol, field) directly.
  std::map<int32_t, std::pair<int32_t, int32_t>> symbol_span;
  std::map<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>> member_span;
  int32_t exclusion_count = 0;
  // One nest.
  block_record* nest = nullptr;
  statement_record* first = nullptr;
  statement_record* last = nullptr;
  bool calls_or_pointer_stores = false;
  // A deque because the trees hold raw pointers to its elements, which must stay valid while
  // records are added at the end. The list of DOs is a deque for the same reason.
  std::deque<var_record> records;
  std::deque<do_info> dos;
  std::unordered_map<const statement_record*, do_info*> do_of;
  record_tree defined, used, special_if, conditional;
  std::map<int32_t, std::set<int32_t>> control;  // by block number
  std::vector<base_record> bases;
  std::set<int32_t> header_defs;
  // Numbers the statements of the current nest from 1. A value of 0 means the statement is not
  // part of the flow problem, and the solver uses that as its membership test.
  std::vector<int32_t> ordinal;  // by statement number
  int32_t count = 0;
  int32_t words = 1;
  // Tables of (count + 1) rows of `words` words each, addressed by ordinal through row(); row 0
  // stays unused because ordinals start at 1.
  std::vector<bit_word> in, out, gen, kill;
  std::vector<do_info*> levels;  // 1-based
  // The number of IFs open around the current statement, kept per loop level: an IF outside a loop
  // does not make definitions inside that loop conditional.
  std::vector<int32_t> conditional_depth;
  int32_t level = 0;
  // The last definition number given out. Both numbering passes restart it at 0 and must advance
  // it identically.
  int32_t def_counter = 0;
  std::vector<member_plan> plans;
  std::vector<expression_node*> replaced;
  statement_record* start_stmt = nullptr;
  statement_record* stop_stmt = nullptr;
};
structexp_state sx;

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

int32_t stmt_number(const statement_record* s) { return s == nullptr ? 0 : stmt_ptr_to_num(s, true); }

int32_t table_value(const std::vector<int32_t>& table, const statement_record* s) {
  const int32_t n = stmt_number(s);
  return n > 0 && static_cast<std::size_t>(n) < table.size() ? table[static_cast<std::size_t>(n)] : 0;
}
void table_set(std::vector<int32_t>& table, const statement_record* s, int32_t value) {
  const int32_t n = stmt_number(s);
  if (n <= 0) return;
  // The table grows with 64 spare entries, so statements visited in rising order do not resize it
  // each time; new entries read as 0.
  if (static_cast<std::size_t>(n) >= table.size()) table.resize(static_cast<std::size_t>(n) + 64, 0);
  table[static_cast<std::size_t>(n)] = value;
}
int32_t ordinal_of(const statement_record* s) { return table_value(sx.ordinal, s); }
int32_t position_of(const statement_record* s) { return table_value(sx.position, s); }

bit_word* row(std::vector<bit_word>& table, int32_t ordinal) {
  // With 3 words per row, ordinal 2 starts at word 6. The pointer holds until the table is
  // reassigned, which happens once per nest, before the rows are filled.
  return table.data() + static_cast<std::size_t>(ordinal) * static_cast<std::size_t>(sx.words);
}

int32_t block_number(const block_record* b) { return b == nullptr ? 0 : block_ptr_to_num(b, true); }

bool kind_executable_range(int32_t k) { return k >= stmt_kind_none && k < stmt_kind_first_nonexecutable; }

// Returns null where the operator has no left operand, so the walks can push the result without
// treating leaf nodes specially.
expression_node* left_of(const expression_node* e) {
  return op_has_left(e->type_of_operation) ? e->left_node() : nullptr;
}
expression_node* right_of(const expression_node* e) {
  return op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
}

// --- Symbols. ---

bool candidate_type(const symbol_record* r) { return r->shape == shape_scalar && r->type != type_address && r->type != type_character; }
bool is_candidate_scalar(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(symbol);
  return r->symbol_class == sym_class_variable && r->type != type_structure && candidate_type(r);
}
// Unlike the test for variables, this one accepts a field of structure type; note_struct_ref()
// spoils the base of such a field instead, so it never becomes a reference cell.
bool is_candidate_field(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(symbol);
  return r->symbol_class == sym_class_structure_field && candidate_type(r);
}
bool is_char_scalar(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(symbol);
  return r->type == type_character && r->shape == shape_scalar;
}

// A variable that something besides its direct references may reach: the collection sees direct
// references only, so such a variable is never private.
bool reached_otherwise(int32_t symbol) {
  // A symbol number outside the table counts as reachable, which keeps it from becoming private.
  if (symbol < 1 || symbol > sym_count()) return true;
  const symbol_record* r = sym_fetch(symbol);
  if ((r->flags & flag_volatile) != 0) return true;
  if (ctype_is_volatile(ctype_of_symbol(symbol, true), false)) return true;
  if (ptr_symbol_noted_address_taken(symbol)) return true;
  const bool global = (r->cflags & (cflag_static | cflag_extern)) != 0 || r->level == 0;
  // A static, extern or level-0 variable can still be private, provided the nest has no call, I/O
  // or store through a pointer that might reach it. That fact must therefore be known before the
  // first record is made.
  return global && sx.calls_or_pointer_stores;
}

int32_t member_base_symbol(const expression_node* member) {
  const expression_node* base = expr_base_variable_node(member, false);
  return base != nullptr ? base->right_value() : 0;
}

// For a member the question is put to the structure it belongs to, since volatility and a taken
// address are looked up on the variable and not on the field. A member without a base variable is
// excluded.
bool record_excluded(int32_t symbol, const expression_node* member) {
  if (member == nullptr) return reached_otherwise(symbol);
  const int32_t base = member_base_symbol(member);
  return base == 0 || reached_otherwise(base);
}

// --- Record trees. ---

// A copy of a member expression with its scratch words cleared (the original's parent links are
// the phase's own, and the original may be freed by the rewrite).
expression_node* copy_member(const expression_node* member) {
  expression_node* copy = expr_copy(member);
  std::vector<expression_node*> work{copy};
  while (!work.empty()) {
    expression_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    n->scratch0.clear();
    n->scratch1.clear();
    if (op_has_left(n->type_of_operation)) work.push_back(n->left_node());
    if (op_has_right(n->type_of_operation)) work.push_back(n->right_node());
  }
  return copy;
}

// expr_match() returns 0 for equal expressions, hence the comparison.
bool same_member(const expression_node* a, const expression_node* b) {
  return expr_match(a, b, false, false, true, false, false, false) == 0;
}

var_record* tree_find(const record_tree& t, int32_t symbol, const expression_node* member) {
  const auto it = t.chains.find(symbol);
  if (it == t.chains.end()) return nullptr;
  for (var_record* r : it->second) {
    // A lookup without a member finds only the scalar's record, and one with a member only a
    // record that has a matching expression, so the two kinds cannot be confused within one chain.
    if (member == nullptr ? r->expression == nullptr : r->expression != nullptr && same_member(r->expression, member))
      return r;
  }
  return nullptr;
}

// Finds or makes the record; a definition (number above 0) adds its number.
var_record* tree_enter(record_tree& t, int32_t symbol, int32_t definition, const expression_node* member,
                       bool& found) {
  var_record* r = tree_find(t, symbol, member);
  found = r != nullptr;
  if (r == nullptr) {
    sx.records.emplace_back();
    r = &sx.records.back();
    r->id = static_cast<int32_t>(sx.records.size());
    r->symbol = symbol;
    r->expression = member != nullptr ? copy_member(member) : nullptr;
    // Privacy gets its starting value here, from facts about the symbol alone; the flow analysis
    // and the final checks can only take it away.
    r->is_private = !record_excluded(symbol, member);
    t.chains[symbol].push_back(r);
  }
  // Callers pass 0 when they want only the record, as for uses and for the special-IF and
  // conditional trees.
  if (definition > 0) {
    bits_add(r->definitions, definition);
    r->has_definitions = true;
  }
  return r;
}

// --- Structure members. ---

bool left_path_has_subscript(const expression_node* e) {
  // A parenthesis keeps its operand on the right and the other operators lead on to the left, so
  // the path runs down to the variable at the base. A subscript after that reference, or in a side
  // branch, is not seen.
  for (const expression_node* x = e; x != nullptr;) {
    const int32_t op = x->type_of_operation;
    if (op == op_subscript) return true;
    if (op == op_paren)
      x = right_of(x);
    else if (op_is_reference(op))
      return false;
    else
      x = left_of(x);
  }
  return false;
}

bool field_is_structure(const symbol_record* f) { return f->type == type_structure || f->struct_def != 0; }

// Records the reference in the base and member records; true when its structure cannot be split.
bool note_struct_ref(expression_node* node, bool whole) {
  const expression_node* base = expr_base_variable_node(node, false);
  // Without a base variable there is no structure to split, and the caller is told so.
  if (base == nullptr) return true;
  const int32_t symbol = base->right_value();
  base_record* b = nullptr;
  for (base_record& x : sx.bases)
    if (x.symbol == symbol) b = &x;
  if (b == nullptr) {
    // A structure first met through a member starts out spoiled when it is an array of structures.
    // Later members find the same base record and share that verdict.
    sx.bases.push_back(base_record{symbol, !whole && sym_fetch(symbol)->rank > 0, {}});
    b = &sx.bases.back();
  }
  // A structure referenced as a whole is never split, whenever the whole reference comes.
  if (whole) b->spoiled = true;
  if (whole || node->type_of_operation != op_member) return true;
  member_range* m = nullptr;
  for (member_range& x : b->members)
    if (same_member(x.expression, node)) m = &x;
  if (m == nullptr) {
    const expression_node* f = right_of(node);
    const int32_t field = f != nullptr && op_is_reference(f->type_of_operation) ? f->right_value() : 0;
    member_range n;
    n.field = field;
    n.expression = node;
    if (field < 1 || field > sym_count()) {
      n.spoiled = true;
    } else {
      const symbol_record* fr = sym_fetch(field);
      n.first_byte = fr->offset;
      // The last byte is inclusive: a field at offset 8 with a length of 4 covers bytes 8 to 11.
      n.last_byte = static_cast<int64_t>(fr->offset) + fr->last_sym - 1;
      // A member below a subscript, or one that is itself an array, is not a single scalar
      // location and cannot get a temporary. A field that is a structure goes further and spoils
      // the whole base, because its storage contains other members.
      n.spoiled = left_path_has_subscript(left_of(node)) || (!field_is_structure(fr) && fr->rank > 0);
      if (field_is_structure(fr)) b->spoiled = true;
    }
    b->members.push_back(n);
    m = &b->members.back();
  }
  return b->spoiled || m->spoiled;
}

base_record* base_of(int32_t symbol) {
  for (base_record& b : sx.bases)
    if (b.symbol == symbol) return &b;
  return nullptr;
}

void check_overlaps() {
  for (base_record& b : sx.bases) {
    if (b.spoiled) continue;
    for (std::size_t i = 0; i < b.members.size() && !b.spoiled; ++i)
      for (std::size_t j = i + 1; j < b.members.size(); ++j)
        if (b.members[i].first_byte <= b.members[j].last_byte && b.members[j].first_byte <= b.members[i].last_byte) {
          b.spoiled = true;
          break;
        }
  }
}

// --- Walks over the nest. ---

bool closes_level(const statement_record* s) {
  // Only an end statement in a wrapped-loop block ends a level; the end_do kind does so just while
  // the buildflow switch is on.
  const int32_t k = s->type_of_statement;
  if (s->block == nullptr || s->block->block_kind != block_kind_wrapped_loop) return false;
  return k == stmt_kind_enddo || (k == stmt_kind_end_do && switch_block.buildflow_switch != 0);
}

// The next statement of a forward walk: the lexical successor, or after a special IF its second
// flow successor (the walk passes over the IF's body).
statement_record* walk_next(statement_record* s) {
  if (s == sx.last) return nullptr;
  statement_record* next = s->lexical_succ;
  if ((s->stmt_flags & stmt_flag_conditional_assignment) != 0 && s->flow_succ_count >= 2) {
    statement_record* t = s->flow_succs[1];
    // The second successor is taken only if it lies after the IF and not beyond the nest's last
    // statement, so the walk moves strictly forward and cannot leave the nest. The statements
    // passed over get no ordinal and no definition numbers.
    const int32_t p = position_of(t);
    if (t != nullptr && p > position_of(s) && p <= position_of(sx.last)) next = t;
  }
  return next;
}

template <class F> void forward_walk(F&& visit) {
  // Ordinals, definition numbers and GEN and KILL are all made through this one walk, which is
  // what keeps the numbers of the two passes in step.
  for (statement_record* s = sx.first; s != nullptr; s = walk_next(s)) visit(s);
}

// Keyed by the DO statement, so the forward walks and the backward walk, which comes to a loop
// from its end, reach the same record.
do_info* do_info_of(statement_record* s) {
  const auto it = sx.do_of.find(s);
  if (it != sx.do_of.end()) return it->second;
  sx.dos.emplace_back();
  do_info* d = &sx.dos.back();
  d->stmt = s;
  d->block = s->block;
  sx.do_of.emplace(s, d);
  return d;
}

// Opens a loop level and records the DOs around it. Index 0 of the level table stays unused, so
// chain[l - 1] is the DO of level l and the last element of the chain is the DO itself. The
// backward walk may use it too, because it meets the end of an outer loop first.
void enter_level(do_info* d) {
  ++sx.level;
  if (static_cast<std::size_t>(sx.level) >= sx.levels.size()) {
    sx.levels.resize(static_cast<std::size_t>(sx.level) + 1, nullptr);
    sx.conditional_depth.resize(static_cast<std::size_t>(sx.level) + 1, 0);
  }
  sx.levels[static_cast<std::size_t>(sx.level)] = d;
  d->level = sx.level;
  d->chain.assign(sx.levels.begin() + 1, sx.levels.begin() + sx.level + 1);
}
void leave_level() {
  if (sx.level > 0) --sx.level;
}
do_info* level_do(int32_t level) { return sx.levels[static_cast<std::size_t>(level)]; }

// --- Control variables. ---

void mark_control_below(int32_t symbol, const block_record* b) {
  for (const block_record* c = b; c != nullptr; c = c->block_next) {
    sx.control[block_number(c)].insert(symbol);
    if (c->block_inner != nullptr) mark_control_below(symbol, c->block_inner);
  }
}
// A loop control variable is barred in its own block, in all blocks around it and in all blocks
// inside it; a neighbouring loop is not affected and may still have the variable private.
void mark_control(int32_t symbol, const block_record* block) {
  if (!is_candidate_scalar(symbol) || block == nullptr) return;
  for (const block_record* b = block->block_outer; b != nullptr; b = b->block_outer)
    sx.control[block_number(b)].insert(symbol);
  sx.control[block_number(block)].insert(symbol);
  if (block->block_inner != nullptr) mark_control_below(symbol, block->block_inner);
}
bool in_control(int32_t symbol, const block_record* block) {
  const auto it = sx.control.find(block_number(block));
  return it != sx.control.end() && it->second.count(symbol) != 0;
}

void mark_do_index(const statement_record* s) {
  const expression_node* head = s->stmt_expression;
  if (head == nullptr || head->type_of_operation != op_do_index) return;
  const expression_node* index = left_of(head);
  if (index != nullptr && op_is_reference(index->type_of_operation)) mark_control(index->right_value(), s->block);
}

// Each variable found in a control expression is marked, since its value steers the loop or the
// I/O list. The walk does not go below a reference.
void mark_refs_as_control(const expression_node* e, const block_record* block) {
  std::vector<const expression_node*> work{e};
  while (!work.empty()) {
    const expression_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    if (op_is_reference(n->type_of_operation)) {
      mark_control(n->right_value(), block);
      continue;
    }
    if (const expression_node* l = left_of(n)) work.push_back(l);
    if (const expression_node* r = right_of(n)) work.push_back(r);
  }
}

// The implied-DO controls of an I/O list (operator 68: the control part is the left operand of
// its right operand).
void mark_io_controls(const statement_record* s) {
  std::vector<const expression_node*> work{s->stmt_expression};
  while (!work.empty()) {
    const expression_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    if (n->type_of_operation == op_list_holder) {
      const expression_node* r = right_of(n);
      if (r != nullptr) mark_refs_as_control(left_of(r), s->block);
    }
    if (const expression_node* l = left_of(n)) work.push_back(l);
    if (const expression_node* r = right_of(n)) work.push_back(r);
  }
}

// --- Collection. ---

void add_ref(std::vector<ref_cell>& cells, int32_t symbol, int32_t code, expression_node* member) {
  for (ref_cell& c : cells) {
    const bool same = c.symbol == symbol &&
                      (member == nullptr ? c.member == nullptr : c.member != nullptr && same_member(c.member, member));
    if (!same) continue;
    // A write followed by a read becomes ref_write_read and is still numbered as a definition; a
    // write followed by anything else becomes ref_other and is handled as a use. Other codes keep
    // the value of the first reference, so the walk order, left operand first, decides the
    // outcome.
    if (c.code == ref_write) c.code = code == ref_read ? ref_write_read : ref_other;
    return;
  }
  cells.push_back(ref_cell{symbol, code, member});
}

// The parent operator tells a whole character assignment from one through a substring, and the
// mark says that the node lies inside a conditional assignment.
struct walk_item {
  expression_node* node;
  int32_t parent_op;
  bool replacement;
};

void collect_walk(expression_node* root, std::vector<ref_cell>& cells);

// The uses inside a member chain (subscripts, dereferenced pointers), which the member's own
// reference does not stand for.
void collect_member_chain(expression_node* member, std::vector<ref_cell>& cells) {
  for (expression_node* x = left_of(member); x != nullptr;) {
    const int32_t op = x->type_of_operation;
    if (op_is_reference(op)) return;
    if (op == op_member) {
      x = left_of(x);
    } else if (op == op_subscript || op == op_substring) {
      collect_walk(right_of(x), cells);
      x = left_of(x);
    } else if (op == op_paren || op == op_cast) {
      x = right_of(x);
    } else {
      // Some other operator, such as a dereference, ends the chain: what lies below it is
      // collected as ordinary references.
      collect_walk(x, cells);
      return;
    }
  }
}

void collect_member(expression_node* n, int32_t parent_op, bool replacement, std::vector<ref_cell>& cells) {
  expression_node* f = right_of(n);
  const bool unsplit = note_struct_ref(n, false);
  // The link from the field node back to its member node marks the reference as collected. The
  // decision, planning and rewrite steps recognise members by it, so scratch0 must stay untouched
  // until the nest is finished.
  if (f != nullptr) f->scratch0.set_node(n);
  // The subscripts and pointers in the chain are collected before the early return, because they
  // are real uses even where the structure itself cannot be split.
  collect_member_chain(n, cells);
  if (unsplit || f == nullptr || !op_is_reference(f->type_of_operation)) return;
  // The base exists at this point: note_struct_ref() reports a member without one as unsplittable,
  // and the function has returned.
  const expression_node* base = expr_base_variable_node(n, false);
  const int32_t field = f->right_value();
  const int32_t bop = base->type_of_operation;
  int32_t code = 0;
  if (bop == op_ref_def) {
    if (is_char_scalar(field) && sym_fetch(field)->symbol_class == sym_class_structure_field)
      code = parent_op == op_none ? ref_write : parent_op == op_substring ? ref_other : 0;
    else if (is_candidate_field(field))
      code = ref_write;
  } else if (is_candidate_field(field)) {
    code = bop == op_ref_use ? ref_read : ref_other;
  }
  // Code 0 stands for a reference the analysis does not follow, such as a definition of a field
  // that is neither a candidate nor a character scalar.
  if (code == 0) return;
  add_ref(cells, field, code, n);
  // A write inside a conditional assignment is also noted in the special-IF tree, which later bars
  // the symbol from being private.
  if (replacement && code == ref_write) {
    bool found = false;
    tree_enter(sx.special_if, field, 0, n, found);
  }
}

void collect_walk(expression_node* root, std::vector<ref_cell>& cells) {
  std::vector<walk_item> work;
  if (root != nullptr) work.push_back({root, 0, false});
  while (!work.empty()) {
    const walk_item it = work.back();
    work.pop_back();
    expression_node* n = it.node;
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op)) {
      const int32_t symbol = n->right_value();
      if (symbol >= 1 && symbol <= sym_count() && sym_fetch(symbol)->type == type_structure) {
        // A reference to the structure as a whole spoils it for splitting and makes no cell of its
        // own.
        note_struct_ref(n, true);
        continue;
      }
      if (op == op_ref_def) {
        int32_t code = 0;
        if (is_char_scalar(symbol) && sym_fetch(symbol)->symbol_class == sym_class_variable)
          code = it.parent_op == op_none ? ref_write : it.parent_op == op_substring ? ref_other : 0;
        else if (is_candidate_scalar(symbol))
          code = ref_write;
        if (code != 0) add_ref(cells, symbol, code, nullptr);
        if (code == ref_write && it.replacement) {
          bool found = false;
          tree_enter(sx.special_if, symbol, 0, nullptr, found);
        }
      } else if (is_candidate_scalar(symbol)) {
        add_ref(cells, symbol, op == op_ref_use ? ref_read : ref_other, nullptr);
      }
      continue;
    }
    if (op == op_member) {
      collect_member(n, it.parent_op, it.replacement, cells);
      continue;
    }
    if (op == op_conditional_assignment) {
      // Only the right operand is collected, with the replacement mark that sends its writes to
      // the special-IF tree as well.
      work.push_back({right_of(n), op, true});
      continue;
    }
    // Right first on the stack, so the left operand is walked first; a DO index cell's index is
    // not a reference of the statement.
    if (expression_node* r = right_of(n)) work.push_back({r, op, it.replacement});
    if (op != op_do_index)
      if (expression_node* l = left_of(n)) work.push_back({l, op, it.replacement});
  }
}

std::vector<ref_cell> collect_statement(statement_record* s) {
  std::vector<ref_cell> cells;
  if (kind_executable_range(s->type_of_statement) && s->stmt_expression != nullptr)
    collect_walk(s->stmt_expression, cells);
  return cells;
}

// The cells in the order the handling takes them (the newest first).
template <class F> void each_cell(const std::vector<ref_cell>& cells, F&& f) {
  // The order itself is of no importance, but both numbering passes go through this helper so that
  // a statement with several definitions numbers them alike.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) f(*it);
}

// Pass 1: numbers the definitions. A definition is entered into the DO tree of its own level and
// of every enclosing level (an inner loop is part of each iteration of the loops around it), and
// the first definition of a variable in a loop takes one more number, the loop's
// pseudo-definition of the variable.
void number_definitions(statement_record* s, bool header) {
  const std::vector<ref_cell> cells = collect_statement(s);
  each_cell(cells, [&](const ref_cell& c) {
    bool found = false;
    if (c.code == ref_read || c.code == ref_other) {
      tree_enter(sx.used, c.symbol, 0, c.member, found);
      return;
    }
    if (header) sx.header_defs.insert(c.symbol);
    // Worked example at level 2: the first definition of x gets 1, the pseudo-definition of the
    // inner loop 2 and that of the outer loop 3; a second definition of x in the inner loop gets 4
    // and adds no pseudo-definitions.
    const int32_t d = ++sx.def_counter;
    tree_enter(sx.defined, c.symbol, d, c.member, found);
    for (int32_t l = sx.level; l >= 1; --l) {
      do_info* x = level_do(l);
      tree_enter(x->tree, c.symbol, d, c.member, found);
      bits_add(x->defs, d);
      if (!found) {
        const int32_t p = ++sx.def_counter;
        bits_add(x->pseudo, p);
        // The pseudo number also joins the variable's full set, so that a real assignment kills
        // it. The call overwrites `found`, which the next outer level sets afresh before it is
        // read.
        tree_enter(sx.defined, c.symbol, p, c.member, found);
      }
    }
  });
}

void collect_pass() {
  sx.def_counter = 0;
  sx.level = 0;
  forward_walk([](statement_record* s) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_ipa_call) return;
    if (k == stmt_kind_do) {
      // The header is numbered before the level is entered: what it defines belongs to the loop
      // around it, not to the iterations of its own loop.
      number_definitions(s, true);
      do_info* d = do_info_of(s);
      d->tree.chains.clear();
      d->pseudo.clear();
      d->defs.clear();
      enter_level(d);
      mark_do_index(s);
    } else if (k == stmt_kind_enddo || k == stmt_kind_end_do) {
      if (closes_level(s))
        leave_level();
      else if (k == stmt_kind_end_do && switch_block.buildflow_switch == 0)
        internal_error("invalid enddo statement");
    } else {
      // I/O statements may contain implied DOs, whose control variables are barred like those of
      // real loops.
      if (k >= stmt_kind_punch && k <= stmt_kind_buffer_out) mark_io_controls(s);
      number_definitions(s, false);
    }
  });
}

bool inhibited(const statement_record* s) {
  return (s->block != nullptr && (s->block->block_flags2 & block_flag2_not_optimized) != 0) ||
         (s->stmt_flags & stmt_flag_protected) != 0;
}

// One reference in a protected statement, or in a block that is not optimized, takes the
// variable's privacy away at all enclosing levels where it has a record.
void exclude_inhibited(const statement_record* s, int32_t symbol, const expression_node* member) {
  if (!inhibited(s)) return;
  for (int32_t l = sx.level; l >= 1; --l)
    if (var_record* r = tree_find(level_do(l)->tree, symbol, member)) r->is_private = false;
}


// The storage word: the C storage class of the symbol (extern 0x2, static 0x10, register 0x20).
std::uint32_t storage_word(const symbol_record* r) { return r->cflags & (cflag_extern | cflag_static | cflag_register); }

void report_not_privatized(statement_record* s, int32_t symbol) {
  sym_ensure_name(symbol);
  const std::string name = sym_name_string(symbol);
  report_to_user(230848, s, -1, -1, cs(name.c_str(), static_cast<int32_t>(name.size())), msg_no_param(), symbol);
}

// In IPA mode: a variable that an expanded routine's statement references keeps its privacy only
// when it belongs to the expansion.
void ipa_check(var_record* r, statement_record* s) {
  if (r == nullptr || (s->stmt_flags & stmt_flag_expanded) == 0) return;
  const int32_t symbol = r->symbol;
  if (symbol < 1 || symbol > sym_count()) return;
  const symbol_record* x = sym_fetch(symbol);
  // A symbol within the kept range loses its privacy, with a message, only when it has no storage
  // class; with one it stays as it was.
  if (symbol <= symtab_cells().kept_symbol_count) {
    if (storage_word(x) == 0) {
      report_not_privatized(s, symbol);
      r->is_private = false;
    }
    return;
  }
  if ((x->flags & flag_ipa_copy) != 0 && storage_word(x) == 0) {
    report_not_privatized(s, symbol);
    r->is_private = false;
    return;
  }
  // Of the symbols above the kept range, a record survives only for an IPA copy whose storage word
  // is exactly extern and whose flags have none of the bits of the mask. The copy without a
  // storage class was already reported above.
  if (!((x->flags & flag_ipa_copy) != 0 && storage_word(x) == cflag_extern && (x->flags & 0xa0800u) == 0))
    r->is_private = false;
}

bool ipa_mode() { return switch_block.inline_ipa_mode != 0; }

// Pass 2: GEN and KILL of each statement, with the same definition numbers as pass 1.
void gen_kill_statement(statement_record* s) {
  const std::vector<ref_cell> cells = collect_statement(s);
  const int32_t o = ordinal_of(s);
  each_cell(cells, [&](const ref_cell& c) {
    if (c.code == ref_read || c.code == ref_other) {
      if (ipa_mode())
        for (int32_t l = sx.level; l >= 1; --l) ipa_check(tree_find(level_do(l)->tree, c.symbol, c.member), s);
      exclude_inhibited(s, c.symbol, c.member);
      return;
    }
    // This must give the number that number_definitions() gave to the same reference, because the
    // bit sets of the loops and of the defined tree come from that pass.
    const int32_t d = ++sx.def_counter;
    if (o > 0) bitset_add(row(sx.gen, o), d);
    bool found = false;
    for (int32_t l = sx.level; l >= 1; --l) {
      var_record* r = tree_enter(level_do(l)->tree, c.symbol, d, c.member, found);
      if (ipa_mode()) ipa_check(r, s);
      // The DO trees were emptied on entry to their loops, so a variable's first definition is
      // again not found here, and one number is skipped for the pseudo-definition made in pass 1.
      if (!found) ++sx.def_counter;
    }
    exclude_inhibited(s, c.symbol, c.member);
    if (o > 0) {
      // KILL keeps the value made for the statement's last definition.
      bit_word* k = row(sx.kill, o);
      bitset_clear(k, sx.words);
      // The full set includes the pseudo-definitions of the loops, so an ordinary assignment stops
      // them as well. That is how a use after an assignment in the same iteration is told from one
      // that may see an older value.
      const var_record* all = tree_find(sx.defined, c.symbol, c.member);
      if (all != nullptr)
        for (std::size_t w = 0; w < all->definitions.size() && w < static_cast<std::size_t>(sx.words); ++w)
          k[w] = all->definitions[w];
      // The statement's own definitions are taken out again, so they remain live after it.
      bitset_difference(k, k, row(sx.gen, o), sx.words);
    }
  });
}

void gen_kill_pass() {
  sx.def_counter = 0;
  sx.level = 0;
  forward_walk([](statement_record* s) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_ipa_call) return;
    if (k == stmt_kind_do) {
      gen_kill_statement(s);
      do_info* d = do_info_of(s);
      // Emptying the tree makes `found` repeat its answers from pass 1 and starts the privacy
      // marks afresh. The pseudo and real definition sets of the loop must not be cleared here,
      // since this pass and the decision read them.
      d->tree.chains.clear();
      enter_level(d);
      const int32_t o = ordinal_of(s);
      if (o > 0) {
        bit_word* g = row(sx.gen, o);
        // The DO statement generates the pseudo-definitions of its loop. They flow into the body
        // from there and stand for a value that was not set in the current iteration.
        for (std::size_t w = 0; w < d->pseudo.size() && w < static_cast<std::size_t>(sx.words); ++w) g[w] |= d->pseudo[w];
      }
    } else if (k == stmt_kind_enddo || k == stmt_kind_end_do) {
      if (closes_level(s)) leave_level();
    } else {
      gen_kill_statement(s);
    }
  });
}

// --- Reaching definitions. ---

void number_statements() {
  sx.count = 0;
  // Statements inside the body of a special IF are passed over by the walk and keep ordinal 0.
  forward_walk([](statement_record* s) { table_set(sx.ordinal, s, ++sx.count); });
}

void clear_ordinals() {
  // Needs the first and last statement of the nest, so it has to run before clear_nest() drops
  // them.
  forward_walk([](statement_record* s) { table_set(sx.ordinal, s, 0); });
}

void reaching_definitions() {
  std::vector<statement_record*> order;
  std::vector<char> seen(static_cast<std::size_t>(sx.count) + 1, 0);
  std::vector<statement_record*> work{sx.first};
  while (!work.empty()) {
    statement_record* s = work.back();
    work.pop_back();
    const int32_t o = ordinal_of(s);
    if (o == 0 || seen[static_cast<std::size_t>(o)] != 0) continue;
    seen[static_cast<std::size_t>(o)] = 1;
    order.push_back(s);
    // Successors are pushed last to first, so the first one is visited next. Statements without an
    // ordinal are not entered, which confines the problem to the nest.
    for (int32_t k = s->flow_succ_count; k-- > 0;) {
      statement_record* t = s->flow_succs[k];
      const int32_t p = ordinal_of(t);
      if (p != 0 && seen[static_cast<std::size_t>(p)] == 0) work.push_back(t);
    }
  }
  for (statement_record* s : order) {
    const int32_t o = ordinal_of(s);
    bitset_clear(row(sx.in, o), sx.words);
    if (s->type_of_statement == stmt_kind_ipa_call)
      bitset_clear(row(sx.out, o), sx.words);
    else
      bitset_copy(row(sx.out, o), row(sx.gen, o), sx.words);
  }
  std::vector<bit_word> t(static_cast<std::size_t>(sx.words), 0);
  // Repeats until no IN set changes. It ends because the sets only grow and the number of
  // definitions is finite.
  for (bool changed = true; changed;) {
    changed = false;
    for (statement_record* s : order) {
      const int32_t o = ordinal_of(s);
      bitset_clear(t.data(), sx.words);
      for (int32_t k = 0; k < s->flow_pred_count; ++k) {
        const int32_t p = ordinal_of(s->flow_preds[k]);
        // Predecessors outside the nest contribute nothing, so a value that comes from before the
        // nest shows up only through the pseudo-definitions.
        if (p != 0) bitset_union(t.data(), t.data(), row(sx.out, p), sx.words);
      }
      bit_word* in = row(sx.in, o);
      if (!bitset_equal(t.data(), in, sx.words)) {
        changed = true;
        bitset_copy(in, t.data(), sx.words);
      }
      bitset_gen_kill(row(sx.out, o), in, row(sx.kill, o), row(sx.gen, o), sx.words);
    }
  }
}

// --- The decision. ---

void decide_use(statement_record* s, int32_t symbol, const expression_node* member) {
  var_record* all = tree_find(sx.defined, symbol, member);
  // A variable that is not defined in the nest has no candidate record, and its uses need no
  // decision.
  if (all == nullptr) return;
  const bool counts = (s->stmt_flags & stmt_flag_unconditional_def) == 0;
  if (counts) ++all->use_count;
  const int32_t o = ordinal_of(s);
  if (o == 0) return;
  const bit_word* in = row(sx.in, o);
  // Works outward from the innermost loop. If x is assigned and then read in an iteration, the
  // pseudo-definition is killed on the way and x stays private; if x is read first, the
  // pseudo-definition arrives and x is not private in that loop.
  for (int32_t l = sx.level; l >= 1; --l) {
    do_info* d = level_do(l);
    var_record* r = tree_find(d->tree, symbol, member);
    if (r == nullptr) continue;
    if (counts) ++r->use_count;
    if (!r->is_private) continue;
    if (meets(in, d->pseudo, all->definitions, sx.words)) {
      // The value may come from before the iteration, so this loop loses the variable; the search
      // goes on, because an enclosing loop can still have it private.
      r->is_private = false;
      continue;
    }
    // A definition made inside this loop reaches the use and its pseudo-definition does not, so
    // the value is settled here and the outer loops need no test for this use.
    if (meets(in, d->defs, all->definitions, sx.words)) break;
  }
}

void decide_def(statement_record* s, int32_t symbol, const expression_node* member) {
  if (s->type_of_statement != stmt_kind_assignment) return;
  const var_record* all = tree_find(sx.defined, symbol, member);
  // Goes on only for a variable that has no use counted so far and no cell in the used tree, in
  // other words one that is assigned without its value being read in the nest.
  if (all == nullptr || all->use_count != 0 || tree_find(sx.used, symbol, member) != nullptr) return;
  if ((s->stmt_flags & stmt_flag_not_vector) != 0 && (s->stmt_flags & stmt_flag_not_concurrent) != 0) return;
  if (sx.level < 1) return;
  if (sx.conditional_depth[static_cast<std::size_t>(sx.level)] >= 1) {
    bool found = false;
    // Since the walk runs backward, this also holds back the assignments that stand earlier in the
    // text: a definition below them may or may not replace their value.
    tree_enter(sx.conditional, symbol, 0, member, found);
    return;
  }
  if (tree_find(sx.conditional, symbol, member) != nullptr || record_excluded(symbol, member)) return;
  // Flags the assignment and enters the symbol in the block sets of all enclosing loops. From then
  // on uses in this statement do not add to the use counts.
  s->stmt_flags |= stmt_flag_unconditional_def;
  for (int32_t l = sx.level; l >= 1; --l) block_set_add(symbol, level_do(l)->block);
}

// True only for a node that the collection itself visited; a copy, whose scratch words
// copy_member() clears, or a member in a passed-over IF body fails the test.
bool is_collected_member(const expression_node* n) {
  const expression_node* f = right_of(n);
  return f != nullptr && op_is_reference(f->type_of_operation) && f->scratch0.node() == n;
}

void decide_statement(statement_record* s) {
  if (!kind_executable_range(s->type_of_statement) || s->stmt_expression == nullptr) return;
  std::vector<expression_node*> work{s->stmt_expression};
  while (!work.empty()) {
    expression_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_ref_use || op == op_ref_read) {
      if (is_candidate_scalar(n->right_value())) decide_use(s, n->right_value(), nullptr);
      continue;
    }
    if (op == op_ref_def) {
      if (is_candidate_scalar(n->right_value())) decide_def(s, n->right_value(), nullptr);
      continue;
    }
    if (op == op_member) {
      if (is_collected_member(n)) {
        const expression_node* base = expr_base_variable_node(n, false);
        const int32_t field = right_of(n)->right_value();
        if (base != nullptr && base->type_of_operation == op_ref_def)
          decide_def(s, field, n);
        else
          decide_use(s, field, n);
      }
      // The base below the member is walked as well, so that uses in its subscripts are judged.
      // The structure's own reference is no candidate scalar and has no effect.
      work.push_back(left_of(n));
      continue;
    }
    if (op == op_conditional_assignment) {
      // Only the left operand is judged. Candidate writes under the right one are already in the
      // special-IF tree, through which final_checks() bars them.
      work.push_back(left_of(n));
      continue;
    }
    // The left operand first on the stack, so an assignment's value is walked before its target:
    // a statement that reads the variable it assigns (s = s + a[i]) meets that use before the
    // definition, and its value is used in the loop.
    if (expression_node* l = left_of(n)) work.push_back(l);
    if (expression_node* r = right_of(n)) work.push_back(r);
  }
}

void decide_pass() {
  sx.level = 0;
  std::fill(sx.conditional_depth.begin(), sx.conditional_depth.end(), 0);
  for (statement_record* s = sx.last; s != nullptr; s = s == sx.first ? nullptr : s->lexical_pred) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_enddo || k == stmt_kind_end_do) {
      if (closes_level(s)) {
        // Going backward, a loop's end opens its level and its DO closes it. The first statement
        // of the block is the DO under which the record was filed.
        enter_level(do_info_of(s->block->block_first));
        sx.conditional_depth[static_cast<std::size_t>(sx.level)] = 0;
      }
      continue;
    }
    if (k == stmt_kind_do) {
      // The level is left before the header is judged, so its uses count for the loops around it.
      // The header of the outermost DO is outside every loop and is skipped.
      leave_level();
      if (sx.level >= 1) decide_statement(s);
      continue;
    }
    int32_t& depth = sx.conditional_depth[static_cast<std::size_t>(sx.level)];
    if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if) {
      ++depth;
      // For a special IF the walk has to pass over the body as the forward walk did. Setting s to
      // the IF's successor makes the loop step land on the IF itself, which then brings the depth
      // back down. The position test accepts only an IF that lies before the end statement and
      // within the nest.
      statement_record* p = s->flow_pred_count > 0 ? s->flow_preds[0] : nullptr;
      if (p != nullptr && (p->stmt_flags & stmt_flag_conditional_assignment) != 0 &&
          (p->type_of_statement == stmt_kind_logical_if || p->type_of_statement == stmt_kind_block_if) &&
          position_of(p) >= position_of(sx.first) && position_of(p) < position_of(s))
        s = p->lexical_succ;  // the walk goes on at the IF
      continue;
    }
    if (k == stmt_kind_logical_if || k == stmt_kind_block_if) {
      // The condition of an IF is evaluated outside its branches, so the depth is lowered first.
      --depth;
      decide_statement(s);
      continue;
    }
    if (k == stmt_kind_ipa_call) continue;
    decide_statement(s);
  }
}

// --- Final checks, member plans, expansion. ---

// The records of one member (or scalar) in every DO tree of the nest.
template <class F> void each_do_record(const var_record* all, F&& f) {
  for (do_info& d : sx.dos)
    if (var_record* r = tree_find(d.tree, all->symbol, all->expression)) f(d, r);
}

bool in_special_if_tree(int32_t symbol) { return sx.special_if.chains.count(symbol) != 0; }

// The checks that depend on no statement: split structures, loop controls, special IFs, DO headers.
void final_checks() {
  for (do_info& d : sx.dos)
    for (auto& chain : d.tree.chains)
      for (var_record* r : chain.second) {
        if (!r->is_private) continue;
        if (r->expression != nullptr) {
          const base_record* b = base_of(member_base_symbol(r->expression));
          // A member is given up when its structure is spoiled, or below when its own range is.
          // The overlap check must have run by now, since it spoils structures too.
          if (b == nullptr || b->spoiled) {
            r->is_private = false;
          } else {
            for (const member_range& m : b->members)
              if (m.field == r->symbol && m.spoiled) r->is_private = false;
          }
        }
        // These sets are keyed by symbol alone, so for a member the test goes by its field symbol,
        // whichever structure it belongs to.
        if (in_control(r->symbol, d.block) || in_special_if_tree(r->symbol) || sx.header_defs.count(r->symbol) != 0)
          r->is_private = false;
      }
}

// The innermost level from `from` outward at which the variable is private, with its record.
var_record* find_private(int32_t symbol, const expression_node* member, int32_t from, int32_t& level) {
  for (int32_t l = from; l >= 1; --l) {
    var_record* r = tree_find(level_do(l)->tree, symbol, member);
    if (r != nullptr && r->is_private) {
      level = l;
      return r;
    }
  }
  return nullptr;
}

member_plan* plan_of(const var_record* all, bool make) {
  // The plans lie in a vector, so the returned pointer is good only until another plan is made.
  for (member_plan& p : sx.plans)
    if (p.defined == all) return &p;
  if (!make) return nullptr;
  sx.plans.push_back(member_plan{});
  sx.plans.back().defined = const_cast<var_record*>(all);
  return &sx.plans.back();
}

bool encloses(const do_info* outer, const do_info* inner) {
  // The chain of a DO includes the DO itself, so a loop encloses itself here; plan_reference()
  // relies on this when two references choose the same loop.
  return std::find(inner->chain.begin(), inner->chain.end(), outer) != inner->chain.end();
}

// One member reference of the nest: the loop whose temporary it would use.
void plan_reference(expression_node* m, int32_t from) {
  const expression_node* f = right_of(m);
  if (f == nullptr || !op_is_reference(f->type_of_operation)) return;
  const var_record* all = tree_find(sx.defined, f->right_value(), m);
  if (all == nullptr) return;
  member_plan* p = plan_of(all, true);
  int32_t level = 0;
  // One reference that was not collected or is private at no enclosing level rules the member out
  // for the whole nest, since it would go on using the structure while the others use the
  // temporary.
  if (!is_collected_member(m) || find_private(f->right_value(), m, from, level) == nullptr) {
    p->usable = false;
    return;
  }
  do_info* d = level_do(level);
  // The target moves to the outermost loop chosen by a reference. Two loops side by side, neither
  // enclosing the other, have no common temporary and make the plan unusable.
  if (p->target == nullptr || encloses(d, p->target))
    p->target = d;
  else if (!encloses(p->target, d))
    p->usable = false;
}

// The walk of the rewrite pass over the nest's statements, levels included; visit takes the
// statement and the level its references are searched from (a DO's from the level around it).
template <class F> void rewrite_walk(F&& visit) {
  // Follows the plain lexical order and so enters the bodies of special IFs, which the forward
  // walk passes over. Members found there were not collected, and plan_reference() rejects their
  // plans.
  sx.level = 0;
  for (statement_record* s = sx.first; s != nullptr; s = s == sx.last ? nullptr : s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_do) {
      enter_level(do_info_of(s));
      visit(s, sx.level - 1, true);
    } else if (k == stmt_kind_enddo || k == stmt_kind_end_do) {
      if (closes_level(s)) leave_level();
    } else if (kind_executable_range(k)) {
      visit(s, sx.level, false);
    }
  }
}

template <class F> void each_member_node(expression_node* root, F&& f) {
  std::vector<expression_node*> work{root};
  while (!work.empty()) {
    expression_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    if (n->type_of_operation == op_member) f(n);
    if (expression_node* r = right_of(n)) work.push_back(r);
    if (expression_node* l = left_of(n)) work.push_back(l);
  }
}

bool referenced_in(const block_record* block, int32_t symbol) {
  const auto it = sx.block_refs.find(block_number(block));
  return it != sx.block_refs.end() && it->second.count(symbol) != 0;
}

bool fields_overlap(int32_t f, int32_t g) {
  if (f == g) return true;
  // An unknown field counts as overlapping, which leads to refusing the expansion.
  if (f < 1 || g < 1 || f > sym_count() || g > sym_count()) return true;
  const symbol_record* a = sym_fetch(f);
  const symbol_record* b = sym_fetch(g);
  const int64_t a_end = static_cast<int64_t>(a->offset) + std::max(a->last_sym, 1) - 1;
  const int64_t b_end = static_cast<int64_t>(b->offset) + std::max(b->last_sym, 1) - 1;
  return a->offset <= b_end && b->offset <= a_end;
}

// The structure is a local automatic variable, and no statement outside the loop references it,
// the member, or a member overlapping it (a nested member: any member of it).
bool structure_stays_in(const var_record* all, const do_info* d) {
  const int32_t base = member_base_symbol(all->expression);
  if (base < 1 || base > sym_count()) return false;
  const symbol_record* r = sym_fetch(base);
  if (r->level == 0 || (r->cflags & (cflag_static | cflag_extern)) != 0 || reached_otherwise(base)) return false;
  // A span is the first and last position of the references in the unit, so comparing both ends
  // with those of the loop shows whether all of them lie inside.
  const int32_t from = position_of(d->stmt);
  const int32_t to = position_of(d->block->block_last);
  const auto inside = [from, to](const std::pair<int32_t, int32_t>& span) {
    return span.first >= from && span.second <= to;
  };
  if (const auto it = sx.symbol_span.find(base); it != sx.symbol_span.end() && !inside(it->second)) return false;
  const expression_node* left = left_of(all->expression);
  // For a member straight over its variable only fields that share bytes matter; for a nested one
  // each member recorded for the structure has to lie inside the loop.
  const bool direct = left != nullptr && op_is_reference(left->type_of_operation);
  // Field numbers are positive, so the key (base, 0) finds the first recorded member of this
  // structure and the loop stops at the next base.
  for (auto it = sx.member_span.lower_bound(std::make_pair(base, 0));
       it != sx.member_span.end() && it->first.first == base; ++it)
    if ((!direct || fields_overlap(all->symbol, it->first.second)) && !inside(it->second)) return false;
  return true;
}

// The temporary's extents: the constant trip counts of the loops it is subscripted by. Nothing
// later gives an array temporary storage, so a member is expanded only into a temporary of known
// size; within the size bound it is declared in the routine like any other array.
bool temporary_extents(member_plan& p) {
  const int32_t field = p.defined->symbol;
  int64_t bytes = std::max<int64_t>(sym_fetch(field)->last_sym, 1);
  for (const int32_t l : p.levels) {
    const statement_record* head = p.target->chain[static_cast<std::size_t>(l - 1)]->stmt;
    int32_t index = 0, count = 0;
    expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
    do_loop_control(head, index, initial, limit, step);
    if (!do_trip_count(initial, limit, step, count)) return false;
    // A trip count below 1 still gets one element. With an 8-byte field, counts of 100 and 80 need
    // 64000 bytes and fit, while 100 and 100 need 80000 and are refused. The bound is tested after
    // each factor, so the product stays within 64 bits.
    count = std::max(count, 1);
    bytes *= count;
    if (bytes > max_temporary_bytes) return false;
    p.extents.push_back(count);
  }
  return true;
}

// A structure whose members could not become temporaries only because a loop's trip count is not
// constant is itself local to the loop, when every reference to it is a member straight over it
// (s.f), each of them private to that same loop, and none lies outside it: each iteration then
// writes every member before it reads it, and nothing outside reads it, so a copy per processor
// does (the members keep their references; the dependence graph drops the structure's arcs
// carried by the loop).
void privatize_whole_structures() {
  std::map<int32_t, std::vector<const member_plan*>> by_base;
  for (const member_plan& p : sx.plans)
    if (p.defined != nullptr) by_base[member_base_symbol(p.defined->expression)].push_back(&p);
  for (const auto& [base, plans] : by_base) {
    // A reference recorded for the variable itself, or a nested member, which is recorded the same
    // way, rules the structure out at once.
    if (base < 1 || base > sym_count() || sx.symbol_span.count(base) != 0) continue;
    const do_info* target = plans.front()->target;
    bool whole = target != nullptr;
    std::set<int32_t> fields;
    for (const member_plan* p : plans) {
      const expression_node* left = left_of(p->defined->expression);
      // All plans have to agree on one target and to have failed for the size of the temporary
      // alone; a single plan that differs leaves the structure shared.
      whole = whole && p->sized_out && p->target == target && left != nullptr &&
              op_is_reference(left->type_of_operation) && left->right_value() == base &&
              structure_stays_in(p->defined, target);
      fields.insert(p->defined->symbol);
    }
    // Every member referenced has a plan: one only read in the nest (no definition, so no plan)
    // leaves the structure shared.
    for (auto it = sx.member_span.lower_bound(std::make_pair(base, 0));
         whole && it != sx.member_span.end() && it->first.first == base; ++it)
      whole = fields.count(it->first.second) != 0;
    if (!whole) continue;
    if (switch_block.assertions_on != 0) assertdb_add_property(base, assertdb_prop_loop_local, target->block);
  }
}

void plan_members() {
  sx.plans.clear();
  // All references are gathered before any plan is judged, because a later one can still move the
  // target outward or make the plan unusable.
  rewrite_walk([](statement_record* s, int32_t from, bool) {
    if (s->stmt_expression != nullptr) each_member_node(s->stmt_expression, [from](expression_node* m) { plan_reference(m, from); });
  });
  for (member_plan& p : sx.plans) {
    const var_record* all = p.defined;
    if (p.usable && p.target != nullptr && structure_stays_in(all, p.target)) {
      // The levels subscripted: the loop's own, and each outer one where the member is private or
      // which references it only inside deeper loops. Each must lie within the 7 levels applied.
      const int32_t top = p.target->level;
      // The levels run from the target outward. With a target at level 3, level 2 is left out when
      // its block refers to the member directly and it is not private there, which gives levels 3
      // and 1.
      for (int32_t l = top; l >= 1 && p.usable; --l) {
        const do_info* d = p.target->chain[static_cast<std::size_t>(l - 1)];
        const var_record* r = tree_find(d->tree, all->symbol, all->expression);
        if (l == top || !referenced_in(d->block, all->symbol) || (r != nullptr && r->is_private)) {
          // The distance is measured from the target and counts skipped levels too: for a target
          // at level 8, subscripting by level 1 gives 7 and makes the plan unusable.
          if (top - l >= max_subscripts)
            p.usable = false;
          else
            p.levels.push_back(l);
        }
      }
    } else {
      p.usable = false;
    }
    if (p.usable && !temporary_extents(p)) {
      p.usable = false;
      // Set whenever temporary_extents() refuses, be it for a trip count that is not constant or
      // for a size above the bound. privatize_whole_structures() builds on this mark, so it is
      // called after the loop.
      p.sized_out = true;
    }
    each_do_record(all, [&p](do_info& d, var_record* r) {
      // A member keeps its privacy only in the target loop of a usable plan, so at most one DO
      // makes a temporary for it.
      if (!p.usable || &d != p.target) r->is_private = false;
    });
  }
  privatize_whole_structures();
}

// Stands for the current iteration of the loop. The left operand holds the block, which is why
// walks may not follow it as a node.
expression_node* iteration_node(block_record* loop) {
  expression_node* n = expr_new_node(true);
  n->type_of_operation = op_loop_index;
  n->set_left_block(loop);
  n->type = expr_loop_index_type(loop);
  n->shape = expr_shape_scalar;
  return n;
}

int32_t make_member_temporary(var_record* r, member_plan& p) {
  const symbol_record* field = sym_fetch(r->symbol);
  const int32_t field_type = field->type;
  const bool ipa_copy = (field->flags & flag_ipa_copy) != 0;
  symbol_record* t = sym_new(r->symbol, false);
  t->symbol_class = sym_class_variable;
  t->type = field_type;
  t->shape = shape_array;
  t->flags |= flag_expansion;
  if (switch_block.inline_ipa_mode != 0 && ipa_copy) t->flags |= flag_ipa_copy;
  t->origin = 0;
  t->value_expr = copy_member(r->expression);
  const int32_t number = t->number;
  sym_put(t);
  std::vector<bound_pair> pairs;
  // Each dimension runs from 0 to the trip count less 1, so 10 iterations give 0:9. The dimensions
  // keep the order of the plan's levels, which is also the order expanded_reference() subscripts
  // in.
  for (const int32_t extent : p.extents) {
    bound_pair b;
    sym_constant_from_int(0, b.lower);
    sym_constant_from_int(extent - 1, b.upper);
    pairs.push_back(b);
  }
  const int32_t rank = static_cast<int32_t>(pairs.size());
  sym_set_rank(number, rank);
  sym_set_bounds(number, bound_pair_list{rank, pairs.data()}, rank);
  // The C type is built from the symbol, so its rank and bounds have to be in place first.
  ctype_set_for_symbol(number, ctype_build_for_symbol(number), false);
  return number;
}

// The last checks of a DO tree's record, its temporary, and its block symbol set entries.
void make_temporary(var_record* r, do_info* d, expression_node*& list) {
  if (!r->is_private) return;
  if (r->expression != nullptr) {
    member_plan* p = plan_of(tree_find(sx.defined, r->symbol, r->expression), false);
    // The record's loop must be the target of the plan, or it would get a second temporary that no
    // reference uses.
    if (p == nullptr || !p->usable || p->target != d) return;
    r->temporary = p->temporary = make_member_temporary(r, *p);
    // Puts the new temporary at the front of the DO's list. Scalars come through this function as
    // well but get no temporary, only the block set entries below.
    list = expr_make_op(expr_make_symref(r->temporary, op_ref_list), op_list, list);
  }
  for (const block_record* b = d->block; b != nullptr; b = b->block_outer)
    if (b->block_kind == block_kind_wrapped_loop || (b->block_kind >= block_kind_forall && b->block_kind <= block_kind_unit_header))
      block_set_add(r->symbol, b);
}

expression_node* last_cell(expression_node* list) {
  while (list != nullptr && right_of(list) != nullptr) list = right_of(list);
  return list;
}

void list_temporaries(expression_node* list) {
  if (list == nullptr) return;
  // The start and stop statements each own a separate list tree, so changing or freeing one leaves
  // the other intact.
  expression_node* copy = expr_copy(list);
  if (sx.start_stmt != nullptr) {
    // A later DO of the nest hangs the existing list behind its own, so one pair of statements
    // brackets the nest whatever the number of its loops with temporaries.
    last_cell(list)->set_right_node(sx.start_stmt->stmt_expression);
    sx.start_stmt->stmt_expression = list;
    last_cell(copy)->set_right_node(sx.stop_stmt->stmt_expression);
    sx.stop_stmt->stmt_expression = copy;
    return;
  }
  stmt_create(sx.start_stmt, stmt_kind_start_temporaries, list, sx.first->line, 0, sx.first, nullptr, false, nullptr,
              nullptr);
  stmt_create(sx.stop_stmt, stmt_kind_stop_temporaries, copy, sx.last->line, 0, nullptr, sx.last, false, nullptr,
              nullptr);
  if (ipa_mode() && (sx.nest->block_flags & block_flag_expanded_routine) != 0) {
    sx.start_stmt->stmt_flags |= stmt_flag_expanded;
    sx.stop_stmt->stmt_flags |= stmt_flag_expanded;
  }
}

expression_node* expanded_reference(const member_plan& p, int32_t op) {
  expression_node* e = expr_make_symref(p.temporary, op);
  // Adds one subscript per planned level, the target loop's first. With levels 2 and 1 the
  // temporary is subscripted by the iteration of loop 2 and then by that of loop 1, matching the
  // bounds.
  for (const int32_t l : p.levels)
    e = expr_make_op(e, op_subscript, iteration_node(p.target->chain[static_cast<std::size_t>(l - 1)]->block));
  e->shape = expr_shape_scalar;
  return e;
}

void rewrite_plain(statement_record* s, const expression_node* n, int32_t from) {
  const int32_t symbol = n->right_value();
  if (!is_candidate_scalar(symbol)) return;
  int32_t level = 0;
  if (find_private(symbol, nullptr, from, level) == nullptr) return;
  // A private scalar keeps its reference; only the statement is flagged, and with assertions on
  // the symbol is entered as loop-local for each enclosing loop where it is private.
  s->stmt_flags |= n->type_of_operation == op_ref_def ? stmt_flag_writes_temporary : stmt_flag_reads_temporary;
  if (switch_block.assertions_on == 0) return;
  for (int32_t l = level; l >= 1; --l) {
    const var_record* r = tree_find(level_do(l)->tree, symbol, nullptr);
    if (r != nullptr && r->is_private) assertdb_add_property(symbol, assertdb_prop_loop_local, level_do(l)->block);
  }
}

void rewrite_statement(statement_record* s, int32_t from) {
  if (s->stmt_expression == nullptr) return;
  expr_word top;
  // The local word acts as a parent for the root, so a replaced root is handled through a slot
  // like other nodes and written back at the end.
  top.set_node(s->stmt_expression);
  std::vector<expr_word*> work{&top};
  while (!work.empty()) {
    expr_word* slot = work.back();
    work.pop_back();
    expression_node* n = slot->node();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_member && is_collected_member(n)) {
      const var_record* all = tree_find(sx.defined, right_of(n)->right_value(), n);
      const member_plan* p = all != nullptr ? plan_of(all, false) : nullptr;
      if (p != nullptr && p->usable && p->temporary != 0) {
        const expression_node* base = expr_base_variable_node(n, false);
        const int32_t bop = base != nullptr ? base->type_of_operation : op_ref_use;
        s->stmt_flags |= bop == op_ref_def ? stmt_flag_writes_temporary : stmt_flag_reads_temporary;
        expression_node* e = expanded_reference(*p, bop);
        if (slot == &top) {
          // The statement's whole expression: the node keeps its identity.
          sx.replaced.push_back(left_of(n));
          sx.replaced.push_back(right_of(n));
          n->type_of_operation = e->type_of_operation;
          n->type = e->type;
          n->shape = e->shape;
          n->left = e->left;
          n->right = e->right;
          // The new root's contents have moved into the old node, so just its shell is freed and
          // its operands stay in use.
          expr_free_node(e);
        } else {
          sx.replaced.push_back(n);
          slot->set_node(e);
        }
        // The replaced member is not walked further: its base and subscripts are leaving the
        // statement.
        continue;
      }
    }
    if (op_is_reference(op)) {
      rewrite_plain(s, n, from);
      continue;
    }
    if (op_has_right(op) && n->right.node() != nullptr) work.push_back(n->right_slot());
    if (op_has_left(op) && n->left.node() != nullptr) work.push_back(n->left_slot());
  }
  s->stmt_expression = top.node();
}

void rewrite_pass() {
  sx.start_stmt = sx.stop_stmt = nullptr;
  rewrite_walk([](statement_record* s, int32_t from, bool is_do) {
    if (is_do) {
      // The temporaries are made when the walk reaches the target's DO, ahead of the body. A
      // usable plan has its references inside that loop, so they find the temporary's number
      // already set.
      do_info* d = do_info_of(s);
      expression_node* list = nullptr;
      for (auto& chain : d->tree.chains)
        for (var_record* r : chain.second) make_temporary(r, d, list);
      list_temporaries(list);
    }
    rewrite_statement(s, from);
  });
  // The replaced trees are freed once the walk is over. The records compare members through their
  // own copies, so they do not depend on these nodes.
  for (expression_node* n : sx.replaced) expr_free_tree(n);
  sx.replaced.clear();
}

// --- Nests. ---

bool stores_through_pointer(const expression_node* target) {
  // A target for which no base variable is found is taken for a store through a pointer, which may
  // reach global variables.
  return target != nullptr && expr_base_variable_node(target, true) == nullptr;
}

bool nest_calls_or_stores() {
  // Checks the statements in lexical order, special IF bodies included, so a call that the flow
  // passes leave out still counts.
  for (statement_record* s = sx.first; s != nullptr; s = s == sx.last ? nullptr : s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_call || k == stmt_kind_call2 || k == stmt_kind_unknown_side_effects || k == stmt_kind_ipa_call ||
        stmt_kind_is_io(k))
      return true;
    if (!kind_executable_range(k) || s->stmt_expression == nullptr) continue;
    std::vector<const expression_node*> work{s->stmt_expression};
    while (!work.empty()) {
      const expression_node* n = work.back();
      work.pop_back();
      if (n == nullptr) continue;
      const int32_t op = n->type_of_operation;
      if (op == op_call || op == op_function_call) return true;
      if (op == op_assign && stores_through_pointer(left_of(n))) return true;
      if (const expression_node* l = left_of(n)) work.push_back(l);
      if (const expression_node* r = right_of(n)) work.push_back(r);
    }
  }
  return false;
}

void clear_nest() {
  // The records own the copies of their member expressions, so these are disposed of before the
  // records go. Positions, spans and block references belong to the unit and are kept.
  for (var_record& r : sx.records)
    if (r.expression != nullptr) expr_dispose(r.expression);
  sx.records.clear();
  sx.dos.clear();
  sx.do_of.clear();
  sx.defined = record_tree{};
  sx.used = record_tree{};
  sx.special_if = record_tree{};
  sx.conditional = record_tree{};
  sx.control.clear();
  sx.bases.clear();
  sx.header_defs.clear();
  sx.in.clear();
  sx.out.clear();
  sx.gen.clear();
  sx.kill.clear();
  sx.plans.clear();
  sx.count = 0;
  sx.level = 0;
  sx.nest = nullptr;
  sx.first = sx.last = nullptr;
}

void process_nest(block_record* loop) {
  clear_nest();
  sx.nest = loop;
  sx.first = loop->block_first;
  sx.last = loop->block_last;
  // Has to precede the collection, because each new record reads this answer when its privacy is
  // first set.
  sx.calls_or_pointer_stores = nest_calls_or_stores();
  // The added 2 gives room for the unused index 0 and one spare level; enter_level() extends both
  // tables if a nest goes deeper.
  const std::size_t depth = static_cast<std::size_t>(std::max(current_unit_globals.max_loop_depth, 0)) + 2;
  sx.levels.assign(depth, nullptr);
  sx.conditional_depth.assign(depth, 0);
  number_statements();
  collect_pass();
  if (!sx.defined.chains.empty()) {
    // Definition numbers start at 1 and the highest needs its own bit: 40 definitions take 2
    // words, and 64 take 3 because bit 64 lies in word 2.
    sx.words = sx.def_counter / 32 + 1;
    const std::size_t cells = (static_cast<std::size_t>(sx.count) + 1) * static_cast<std::size_t>(sx.words);
    sx.in.assign(cells, 0);
    sx.out.assign(cells, 0);
    sx.gen.assign(cells, 0);
    sx.kill.assign(cells, 0);
    gen_kill_pass();
    reaching_definitions();
    decide_pass();
    check_overlaps();
    final_checks();
    plan_members();
    rewrite_pass();
  }
  // Sets the nest's ordinals back to 0, so that the next nest does not take these statements for
  // its own.
  clear_ordinals();
  clear_nest();
}

bool nest_eligible(const block_record* b) {
  if (b->block_first == nullptr || b->block_first->type_of_statement != stmt_kind_do || b->block_last == nullptr)
    return false;
  if ((b->block_flags & block_flag_entered_from_outside) != 0) return false;
  const std::uint32_t f = b->feature_flags;
  // The first feature is enough by itself; the second also needs the block to be marked as a
  // candidate for parallel execution.
  if ((f & feature_scalaropt_2) != 0) return true;
  return (f & feature_optimize_1) != 0 && (b->block_flags & block_flags_parallel_candidates) != 0;
}

void walk_blocks(block_record* first) {
  for (block_record* b = first; b != nullptr; b = b->block_next) {
    if (b->block_kind != block_kind_wrapped_loop) {
      if (b->block_inner != nullptr) walk_blocks(b->block_inner);
      continue;
    }
    // A loop that is not to be optimized is skipped together with the loops inside it.
    if ((b->block_flags2 & block_flag2_not_optimized) != 0) continue;
    if (nest_eligible(b)) {
      process_nest(b);
      // The nest is handled as a whole, so its inner loops are not started on their own. They are
      // tried separately only where the outer loop is not eligible.
      continue;
    }
    if (b->block_inner != nullptr) walk_blocks(b->block_inner);
  }
}

// Step 2 of the driver: the symbols each block's own statements reference (candidate scalars and
// read scalar fields), and for every symbol the first and last lexical position referencing it.
void note_block_refs(const statement_record* s) {
  std::set<int32_t>& refs = sx.block_refs[block_number(s->block)];
  std::vector<const expression_node*> work{s->stmt_expression};
  while (!work.empty()) {
    const expression_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_ref_use || op == op_ref_read) {
      if (n->shape == expr_shape_scalar) refs.insert(n->right_value());
      continue;
    }
    if (op == op_member) {
      if (expr_base_variable_node(n, false) == nullptr) continue;
      const expression_node* top_field = right_of(n);
      for (const expression_node* x = n; x != nullptr;) {
        const int32_t xo = x->type_of_operation;
        if (xo == op_member) {
          const expression_node* f = right_of(x);
          // The path from the field to the variable must be scalar throughout and end in a read;
          // only then is the field entered. A subscript, cast or definition on the way leaves it
          // out.
          if (f == nullptr || f->shape != expr_shape_scalar) break;
          x = left_of(x);
        } else if (xo == op_paren) {
          x = right_of(x);
        } else if (xo == op_ref_use || xo == op_ref_read || xo == op_ref_list) {
          if (x->shape == expr_shape_scalar && top_field != nullptr && op_is_reference(top_field->type_of_operation))
            refs.insert(top_field->right_value());
          break;
        } else if (xo == op_ref_def || xo == op_cast || xo == op_subscript || xo == op_substring) {
          break;
        } else {
          internal_error("expand bad structure expression");
          break;
        }
      }
      continue;
    }
    if (op == op_ref_def || op == op_ref_list || op == op_subscript) continue;
    if (const expression_node* r = right_of(n)) work.push_back(r);
    if (const expression_node* l = left_of(n)) work.push_back(l);
  }
}

template <class K> void widen(std::map<K, std::pair<int32_t, int32_t>>& spans, const K& key, int32_t position) {
  auto [it, made] = spans.emplace(key, std::make_pair(position, position));
  // Positions arrive in ascending order, so the first is fixed when the span is made and only the
  // last has to move.
  if (!made) it->second.second = position;
}

// A member s.f straight over its variable counts for (s, f); any other reference, nested members
// included, for the variable as a whole.
void note_symbol_positions(const statement_record* s, int32_t position) {
  std::vector<const expression_node*> work{s->stmt_expression};
  while (!work.empty()) {
    const expression_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op)) {
      widen(sx.symbol_span, n->right_value(), position);
      continue;
    }
    if (op == op_member) {
      const expression_node* l = left_of(n);
      const expression_node* f = right_of(n);
      if (l != nullptr && f != nullptr && op_is_reference(l->type_of_operation) && op_is_reference(f->type_of_operation)) {
        widen(sx.member_span, std::make_pair(l->right_value(), f->right_value()), position);
        continue;
      }
      // The field symbol of a nested member is not recorded by itself; the left operand continues
      // down to the variable, which then gets the reference as a whole.
      if (f != nullptr && !op_is_reference(f->type_of_operation)) work.push_back(f);
      work.push_back(l);
      continue;
    }
    if (const expression_node* l = left_of(n)) work.push_back(l);
    if (const expression_node* r = right_of(n)) work.push_back(r);
  }
}

}  // namespace

void structexp_module_init() {
  sx = structexp_state{};
  sx.initialised = true;
}

// True from structexp_module_init() until the phase ends or the module is reset, since both of
// these put a fresh state in place.
bool structexp_initialised() { return sx.initialised; }

void structexp_phase() {
  if (current_unit_globals.root_block == nullptr) return;
  structexp_module_init();
  if (!global_utilities_initialised()) global_utilities_module_init();
  // A volatile variable is never private (reached_otherwise reads its flag where it is asked):
  // no walk over every symbol of the file, whose cost would grow with the functions before it.
  sym_new_generation(0, 0, 0);
  expr_fill_scratch1(0);
  block_sets_module_init();
  int32_t position = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    // Positions count from 1 and 0 means none. All statements of the unit must have theirs before
    // the nests are processed, because the span tests compare references outside a nest with the
    // ends of its loops.
    table_set(sx.position, s, ++position);
    if (!kind_executable_range(s->type_of_statement) || s->stmt_expression == nullptr) continue;
    note_block_refs(s);
    note_symbol_positions(s, position);
  }
  walk_blocks(current_unit_globals.root_block);
  // Releases the unit's tables, so no statement number or record pointer is carried over to the
  // next unit.
  sx = structexp_state{};
}

void structexp_module_reset() {
  exprfree_flag = false;
  sx = structexp_state{};
}

}  // namespace lor
