#include "ir_analysis/dataflow.hpp"

#include <algorithm>
#include <vector>

#include "dependence/pointer_analysis.hpp"
#include "foundation/heap.hpp"
#include "foundation/rtlib.hpp"
#include "foundation/safeops.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_sizes.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {

dataflow_state_type dataflow_state;

namespace {

dataflow_state_type& st = dataflow_state;


bool executable(const statement_record* s) { return s->type_of_statement < stmt_kind_first_nonexecutable; }

// The block-ending kinds: a statement after one of them starts a block.
bool ends_block(int32_t k) {
  return (k >= stmt_kind_goto && k <= stmt_kind_assigned_goto_list) ||
         (k >= stmt_kind_two_way_if && k <= stmt_kind_two_way_if2) ||
         (k >= stmt_kind_where && k <= stmt_kind_end_where) || (k >= stmt_kind_return && k <= stmt_kind_end) ||
         (k >= stmt_kind_forall && k <= stmt_kind_end_doall) || k == stmt_kind_unit_end || k == stmt_kind_begin_box ||
         k == stmt_kind_end_box || k == stmt_kind_switch || k == stmt_kind_unknown_side_effects;
}

bool starts_block(int32_t k) {
  return k == stmt_kind_forall || k == stmt_kind_forall2 || k == stmt_kind_doall || k == stmt_kind_begin_box ||
         k == stmt_kind_end_box || k == stmt_kind_flow_source ||
         (k >= stmt_kind_entry_heading && k <= stmt_kind_subroutine_heading);
}

block_record* region_or_root(block_record* region) {
  return region != nullptr ? region : current_unit_globals.root_block;
}

int32_t snum(const statement_record* s) { return stmt_ptr_to_num(s, true); }

// --- Allocation: byte counts checked, failures answered. ---

template <class T> bool take(T*& p, int32_t count, int32_t element_bytes, bool tolerate) {
  p = nullptr;
  int32_t bytes = 0;
  if (count < 1) count = 1;
  if (!safe_multiply(bytes, count, element_bytes)) return false;
  if (tolerate) heap_tolerate_next_failure();
  heap_allocate(p, static_cast<std::uint32_t>(bytes));
  return p != nullptr;
}

bool take_table(dataflow_set_table& t, int32_t rows, int32_t row_words, bool tolerate, bool clear = true) {
  t = dataflow_set_table{};
  int32_t words = 0;
  if (rows < 1 || !safe_multiply(words, rows, row_words)) return false;
  bit_word* m = nullptr;
  if (!take(m, words, static_cast<int32_t>(sizeof(bit_word)), tolerate)) return false;
  if (clear) bitset_clear(m, words);
  t.matrix = m;
  t.upper = rows - 1;
  t.row_words = row_words;
  return true;
}

void drop_table(dataflow_set_table& t) {
  heap_free(t.matrix);
  t = dataflow_set_table{};
}

template <class T> void drop(T*& p) { heap_free(p); }

// A table of the last numbering or dominator computation, given back when it was taken outside
// every mark; one taken under a mark goes with the mark.
template <class T> void forget(T*& p, bool& unmarked, std::uint64_t generation) {
  if (unmarked && generation == heap_generation()) heap_free_permanent(p);
  p = nullptr;
  unmarked = false;
}

bool valid_block(int32_t b) { return b >= 0 && b <= st.last_block; }

// --- Statement and symbol walks. ---

// The children of a node that a generic walk follows.
template <class F> void for_children(const expression_node* n, F&& f) {
  const int32_t op = n->type_of_operation;
  if (op_has_left(op) && n->left.node() != nullptr) f(n->left.node());
  if (op_has_right(op) && n->right.node() != nullptr) f(n->right.node());
}

bool has_definition_ref(const expression_node* root) {
  if (root == nullptr) return false;
  expr_walk_stack<const expression_node*> todo;
  todo.push(root);
  while (!todo.empty()) {
    const expression_node* n = todo.pop();
    const int32_t op = n->type_of_operation;
    if (op == op_ref_def || op == op_ref_read) return true;
    for_children(n, [&](const expression_node* c) { todo.push(c); });
  }
  return false;
}

// The symbol of the first operator-2 reference of the tree, left operands first; 0 when none.
int32_t first_definition_symbol(const expression_node* root) {
  if (root == nullptr) return 0;
  expr_walk_stack<const expression_node*> todo;
  todo.push(root);
  while (!todo.empty()) {
    const expression_node* n = todo.pop();
    const int32_t op = n->type_of_operation;
    if (op == op_ref_def) return n->right_value();
    if (op_has_right(op) && n->right.node() != nullptr) todo.push(n->right.node());
    if (op_has_left(op) && n->left.node() != nullptr) todo.push(n->left.node());
  }
  return 0;
}

bool symbol_valid(int32_t v) { return v >= 1 && v <= sym_count(); }

// Walks a symbol chain (linked by `next`) with a step bound, so a damaged chain cannot loop.
template <class Next, class F> void walk_chain(int32_t first, Next&& next, F&& f) {
  const int32_t bound = sym_count() + 1;
  int32_t steps = 0;
  for (int32_t v = first; symbol_valid(v) && steps < bound; ++steps) {
    f(v);
    v = next(v);
  }
}

// The symbols on v's equivalence chain (v included).
template <class F> void for_equivalents(int32_t v, F&& f) {
  const int32_t group = equiv_chain_group(v);
  if (group <= 0) return;
  walk_chain(equiv_group_head(group), [](int32_t m) { return equiv_chain_next(m); }, f);
}

// The symbols on v's enclosing-symbol chain, from v's own link outward (v itself not included).
template <class F> void for_enclosing(int32_t v, F&& f) {
  const int32_t bound = sym_count() + 1;
  int32_t steps = 0;
  for (int32_t o = sym_fetch(v)->origin; symbol_valid(o) && o != v && steps < bound; ++steps) {
    f(o);
    const int32_t next = sym_fetch(o)->origin;
    if (next == o) break;
    o = next;
  }
}

// Symbol v's row of var_gen, cleared the first time it is reached.
bit_word* gen_row(int32_t v) {
  bit_word* row = st.var_gen.row(v);
  if (st.gen_cleared == nullptr || bitset_test(st.gen_cleared, v, st.gen_settled_words)) return row;
  bitset_add(st.gen_cleared, v);
  bitset_clear(row, st.var_gen.row_words);
  return row;
}

void add_to_gen(int32_t v, int32_t stmt) {
  if (v >= 0 && v <= st.var_gen.upper) bitset_add(gen_row(v), stmt);
}

// S defines every member of the symbol set; the scan stops when its members are used up.
void define_all(const bit_word* set, int32_t members) {
  if (set == nullptr) return;
  int32_t seen = 0;
  for (int32_t v = bitset_next(set, 0, st.symbol_set_words); v >= 1 && v <= st.symbol_count && seen < members;
       v = bitset_next(set, v, st.symbol_set_words)) {
    add_to_gen(v, st.walk_statement_number);
    ++seen;
  }
}

template <class F> void for_scope_chain(const scope_record* scope, F&& f) {
  if (scope == nullptr) return;
  walk_chain(scope->chain_head, [](int32_t m) { return sym_fetch(m)->scope_next; }, f);
}

void add_symbol(bit_word* set, int32_t& count, int32_t v) {
  if (v < 1 || v > st.symbol_count) return;
  if (!bitset_test(set, v, st.symbol_set_words)) {
    bitset_add(set, v);
    ++count;
  }
}

// A formal parameter that a store to another variable cannot reach: a C scalar of arithmetic type
// is the routine's own copy of the argument, so only its own stores, and those through a pointer
// to it or a call it escaped to (which the pointer walk records), define it. Without pointer
// analysis a call counts on the external set, so every formal stays in it. Array, pointer and
// structure formals stay shared storage: what they name may be the caller's variables.
bool value_formal(const symbol_record* r) {
  return switch_block.pointer_analysis_switch != 0 && (r->flags & flag_formal_parameter) != 0 &&
         r->shape == shape_scalar &&
         (type_is_integer(r->type) || type_is_real(r->type) || type_is_complex(r->type) || type_is_logical(r->type) ||
          r->type == type_char);
}

// The external set: the symbols of the current scope and its enclosing scopes with flag bit 0,
// other than the value formals. Only the inner scopes' members are held here: those of the
// outermost scope (the file's chain) join their definition rows when a row is first read
// (settled_row).
void build_external_set() {
  if (st.external_set != nullptr) return;
  bit_word* set = nullptr;
  take(set, st.symbol_set_words, static_cast<int32_t>(sizeof(bit_word)), false);
  bitset_clear(set, st.symbol_set_words);
  int32_t count = 0;
  const scope_record* file = outermost_scope();
  for (const scope_record* scope = current_scope(); scope != nullptr; scope = scope->parent) {
    if (scope == file) continue;
    for_scope_chain(scope, [&](int32_t v) {
      if ((sym_fetch(v)->flags & flag_formal_parameter) != 0 && !value_formal(sym_fetch(v))) add_symbol(set, count, v);
    });
  }
  st.external_set = set;
  st.external_count = count;
}

// The call-affected set: every COMMON member (with its equivalents), the external set unless the
// region is shielded, and every symbol of the file scope. The file scope's symbols are left to
// settled_row, as in the external set.
void build_call_affected_set() {
  if (st.call_affected_built) return;
  bit_word* set = nullptr;
  take(set, st.symbol_set_words, static_cast<int32_t>(sizeof(bit_word)), false);
  bitset_clear(set, st.symbol_set_words);
  int32_t count = 0;
  walk_chain(
      sym_live_counts().list_heads[list_head_common_blocks], [](int32_t c) { return sym_fetch(c)->next_common; },
      [&](int32_t c) {
        walk_chain(sym_fetch(c)->rank, [](int32_t m) { return sym_fetch(m)->next_sym; }, [&](int32_t m) {
          add_symbol(set, count, m);
          if ((sym_fetch(m)->flags & flag_equivalenced) != 0)
            for_equivalents(m, [&](int32_t e) { add_symbol(set, count, e); });
        });
      });
  if (!st.region_shielded) {
    build_external_set();
    for (int32_t v = bitset_next(st.external_set, 0, st.symbol_set_words); v >= 1 && v <= st.symbol_count;
         v = bitset_next(st.external_set, v, st.symbol_set_words))
      add_symbol(set, count, v);
  }
  st.call_affected_set = set;
  st.call_affected_count = count;
  st.call_affected_built = true;
}

// S defines every member of the whole-set family: the held members now, those of the file's chain
// through the family's statement set.
void define_family(const bit_word* set, int32_t members, bit_word* statements) {
  define_all(set, members);
  if (statements != nullptr) bitset_add(statements, st.walk_statement_number);
}

void define_call_affected() {
  build_call_affected_set();
  define_family(st.call_affected_set, st.call_affected_count, st.call_definitions);
}

// S defines v, with v's equivalents, what a store to v may reach, and its enclosing symbols.
void record_definition(int32_t v) {
  if (!symbol_valid(v)) return;
  const int32_t s = st.walk_statement_number;
  add_to_gen(v, s);
  const symbol_record* r = sym_fetch(v);
  if ((r->flags & flag_equivalenced) != 0) for_equivalents(v, [&](int32_t m) { add_to_gen(m, s); });
  if (!st.region_shielded) {
    r = sym_fetch(v);
    if ((r->flags & flag_formal_parameter) != 0) {
      define_call_affected();
    } else if ((r->flags & flag_call_visible) != 0 || r->level < current_scope_level()) {
      build_external_set();
      define_family(st.external_set, st.external_count, st.external_definitions);
    }
  }
  for_enclosing(v, [&](int32_t o) { add_to_gen(o, s); });
}

// What one walk of a statement has already defined through pointers: each pointer's set once,
// the calls' unreliable set once. A statement of many reads through one array, with every symbol
// as the array's pointees, then costs the symbols once and not once per read.
struct pointee_walk_memo {
  std::vector<std::uint32_t> pointer_stamp;  // by symbol: the walk that defined its pointees
  std::uint32_t unreliable_stamp = 0;        // the walk that defined the unreliable set
  std::uint32_t walk = 0;                    // the current walk, counted from 1
};
pointee_walk_memo pointee_memo;

void start_pointee_walk() {
  if (++pointee_memo.walk == 0) {
    // The count went round: forget every stamp.
    std::fill(pointee_memo.pointer_stamp.begin(), pointee_memo.pointer_stamp.end(), 0);
    pointee_memo.unreliable_stamp = 0;
    pointee_memo.walk = 1;
  }
}

// Whether the walk has already defined this pointer's pointees; marks it defined.
bool pointees_defined_in_walk(int32_t pointer) {
  if (pointer < 0) return false;
  const auto at = static_cast<std::size_t>(pointer);
  if (at >= pointee_memo.pointer_stamp.size()) pointee_memo.pointer_stamp.resize(at + 1, 0);
  if (pointee_memo.pointer_stamp[at] == pointee_memo.walk) return true;
  pointee_memo.pointer_stamp[at] = pointee_memo.walk;
  return false;
}

// S defines every symbol the pointer symbol may point to.
void define_pointees(int32_t pointer) {
  if (st.scratch_symbol_set == nullptr) return;
  if (pointees_defined_in_walk(pointer)) return;
  bitset_clear(st.scratch_symbol_set, st.symbol_set_words);
  ptr_add_pointees_to_set(pointer, st.scratch_symbol_set, st.symbol_set_words);
  for (int32_t v = bitset_next(st.scratch_symbol_set, -1, st.symbol_set_words); v >= 0 && v <= st.symbol_count;
       v = bitset_next(st.scratch_symbol_set, v, st.symbol_set_words))
    add_to_gen(v, st.walk_statement_number);
}

// Symbol v's definition row (v in 0 .. var_gen.upper), with the whole-set definitions of the file's
// chain joined the first time it is read: v receives the call-affected statements when the chain
// held it at the computation, and the external ones too when it is a formal parameter there and
// the current scope's enclosing scopes reach the file scope.
bit_word* settled_row(int32_t v) {
  bit_word* row = gen_row(v);
  if (st.gen_settled == nullptr || bitset_test(st.gen_settled, v, st.gen_settled_words)) return row;
  bitset_add(st.gen_settled, v);
  if (v >= 1 && v <= st.symbol_count && scope_outermost_holds(v, st.outermost_stamp)) {
    const int32_t w = st.stmt_set_words;
    bitset_union(row, row, st.call_definitions, w);
    if (st.external_reaches_file && (sym_fetch(v)->flags & flag_formal_parameter) != 0 && !value_formal(sym_fetch(v)))
      bitset_union(row, row, st.external_definitions, w);
  }
  return row;
}

void begin_statement(statement_record* s) {
  st.walk_statement = s;
  st.walk_statement_number = snum(s);
}

// --- Dump helpers. ---

void write_text(const char* text) {
  const counted_string s = cs(text);
  unit_write_string(unit_output, s.addr, s.length(), s.length());
}
void end_line() { LQQPLN(unit_output); }

// Members of a set of upper bound `upper`, `per_line` to a line, each in `width`.
void write_members(const bit_word* set, int32_t words, int32_t upper, int32_t width) {
  int32_t on_line = 0;
  for (int32_t m = bitset_next(set, -1, words); m >= 0 && m <= upper; m = bitset_next(set, m, words)) {
    if (on_line == 10) {
      end_line();
      on_line = 0;
    }
    unit_write_integer(unit_output, m, width);
    ++on_line;
  }
}

}  // namespace

// --- Basic blocks. ---

void dataflow_mark_leaders(block_record* region) {
  stmt_fill_scratch3(0);
  block_record* r = region_or_root(region);
  if (r == nullptr || r->block_first == nullptr) return;
  statement_record* sink = current_unit_globals.flow_sink;
  statement_record* previous = nullptr;
  bool first = true;
  for (statement_record* s = r->block_first; s != nullptr; s = s->lexical_succ) {
    if (executable(s)) {
      // A statement where the flow ends makes the sink a leader; the sink itself ends it too, which
      // leaves a straight line one block.
      if (s->flow_succ_count == 0) {
        if (sink != nullptr && s != sink) sink->scratch3 = 1;
      } else if (s->flow_succ_count >= 2) {
        for (int32_t i = 0; i < s->flow_succ_count; ++i) {
          statement_record* t = s->flow_succs[i] != nullptr ? s->flow_succs[i] : sink;
          if (t != nullptr) t->scratch3 = 1;
        }
      }
      if (first || (previous != nullptr && ends_block(previous->type_of_statement))) {
        s->scratch3 = 1;
      } else if (s->scratch3 != 1) {
        bool leader = s->flow_pred_count == 0 || starts_block(s->type_of_statement);
        for (int32_t i = 0; i < s->flow_pred_count && !leader; ++i)
          if (s->flow_preds[i] != previous) leader = true;
        if (leader) s->scratch3 = 1;
      }
      previous = s;
      first = false;
    }
    if (s == r->block_last) break;
  }
  // Runs of CONTINUE and target statements join their first member of the same expansion mark.
  statement_record* kept = nullptr;
  for (statement_record* s = r->block_first; s != nullptr; s = s->lexical_succ) {
    if (executable(s)) {
      const int32_t k = s->type_of_statement;
      if (k == stmt_kind_continue || k == stmt_kind_target) {
        if (kept == nullptr) {
          kept = s;
        } else if ((s->stmt_flags & stmt_flag_expanded) == (kept->stmt_flags & stmt_flag_expanded)) {
          if (s->scratch3 == 1) kept->scratch3 = 1;
          s->scratch3 = -1;
        } else {
          kept = s;
        }
      } else {
        kept = nullptr;
      }
    }
    if (s == r->block_last) break;
  }
}

bool dataflow_number_blocks(block_record* region) {
  block_record* r = region_or_root(region);
  st.current_region = r;
  forget(st.block_table, st.block_table_unmarked, st.block_table_generation);
  st.last_block = -1;
  if (r == nullptr) return false;
  dataflow_mark_leaders(r);
  statement_record* sink = current_unit_globals.flow_sink;
  int32_t counter = -1;
  bool sink_numbered = false;
  for (statement_record* s = r->block_first; s != nullptr; s = s->lexical_succ) {
    if (executable(s)) {
      if (s->scratch3 == 1) ++counter;
      if (s == sink) sink_numbered = true;
      s->scratch3 = counter;
    }
    if (s == r->block_last) break;
  }
  const bool sink_block = sink != nullptr && !sink_numbered && sink->scratch3 == 1;
  if (sink_block) sink->scratch3 = ++counter;
  basic_block_entry* table = nullptr;
  if (!take(table, counter + 1, static_cast<int32_t>(sizeof(basic_block_entry)), true)) return false;
  for (int32_t b = 0; b <= counter; ++b) table[b] = basic_block_entry{};
  statement_record* before = nullptr;
  for (statement_record* s = r->block_first; s != nullptr; s = s->lexical_succ) {
    if (executable(s)) {
      const int32_t b = static_cast<int32_t>(s->scratch3);
      if (b >= 0 && b <= counter && table[b].first == nullptr) {
        table[b].first = s;
        if (before != nullptr && b >= 1) table[b - 1].last = before;
      }
      before = s;
    }
    if (s == r->block_last) break;
  }
  if (before != nullptr) {
    const int32_t b = static_cast<int32_t>(before->scratch3);
    if (b >= 0 && b <= counter) table[b].last = before;
  }
  if (sink_block) table[counter] = basic_block_entry{sink, sink};
  st.block_table = table;
  st.block_table_unmarked = heap_current_level() == 0;
  st.block_table_generation = heap_generation();
  st.last_block = counter;
  return true;
}

bool dataflow_block_dfs_order() {
  st.dfs_order = nullptr;
  st.dfs_last = -1;
  if (st.block_table == nullptr) return false;
  const int32_t count = current_unit_globals.statement_count;
  int32_t* order = nullptr;
  std::uint8_t* visited = nullptr;
  const bool have_order = take(order, st.last_block + 1, static_cast<int32_t>(sizeof(int32_t)), true);
  const bool have_visited = have_order && take(visited, count + 1, 1, true);
  if (!have_order || !have_visited) {
    drop(visited);
    drop(order);
    return false;
  }
  for (int32_t i = 0; i <= count; ++i) visited[i] = 0;
  // The depth-first visit keeps its frames on an explicit stack (block, next successor), so a long
  // chain of blocks needs no deep recursion; the preorder is that of the recursive visit. A block
  // is appended at most once even when a statement outside the numbered range leads to it.
  std::vector<std::uint8_t> in_order(static_cast<std::size_t>(st.last_block + 1), 0);
  struct frame {
    int32_t block;
    int32_t next;
  };
  std::vector<frame> stack;
  statement_record* sink = current_unit_globals.flow_sink;
  auto enter = [&](int32_t b) {
    in_order[static_cast<std::size_t>(b)] = 1;
    order[++st.dfs_last] = b;
    const basic_block_entry& e = st.block_table[b];
    for (statement_record* s = e.first; s != nullptr; s = s->lexical_succ) {
      const int32_t n = snum(s);
      if (n >= 1 && n <= count) visited[n] = 1;
      if (s == e.last) break;
    }
    stack.push_back(frame{b, 0});
  };
  auto seen = [&](const statement_record* s) {
    const int32_t n = snum(s);
    return n >= 1 && n <= count && visited[n] != 0;
  };
  for (int32_t b = 0; b <= st.last_block; ++b) {
    const basic_block_entry& e = st.block_table[b];
    if (e.first == nullptr || seen(e.first) || in_order[static_cast<std::size_t>(b)] != 0) continue;
    enter(b);
    while (!stack.empty()) {
      frame& f = stack.back();
      const statement_record* last = st.block_table[f.block].last;
      if (last == nullptr || f.next >= last->flow_succ_count) {
        stack.pop_back();
        continue;
      }
      const statement_record* t = last->flow_succs[f.next++];
      if (t == nullptr) t = sink;
      if (t == nullptr) continue;
      const int32_t tb = static_cast<int32_t>(t->scratch3);
      if (tb != last->scratch3 && valid_block(tb) && !seen(t) && in_order[static_cast<std::size_t>(tb)] == 0)
        enter(tb);
    }
  }
  drop(visited);
  st.dfs_order = order;
  return true;
}

bool dataflow_compute_dominators(bool already_ordered) {
  if (!already_ordered) {
    if (!dataflow_number_blocks(nullptr) || !dataflow_block_dfs_order()) return false;
  }
  if (st.block_table == nullptr || st.dfs_order == nullptr) return false;
  const int32_t last = st.last_block;
  const int32_t w = last / 32 + 1;
  st.block_set_words = w;
  st.block_set_last_word = last / 32;
  const int32_t count = current_unit_globals.statement_count;
  int32_t* map = nullptr;
  if (!take(map, count + 1, static_cast<int32_t>(sizeof(int32_t)), true)) {
    st.dfs_order = nullptr;
    st.dfs_last = -1;
    return false;
  }
  // The equations: block 0, a block without a first statement and one whose first statement has
  // no predecessors stand alone; a block of the depth-first order after its first position is
  // dominated by what the blocks before its leading statements share; the others by every block.
  // They are solved as a tree (a set per block would cost the blocks' count squared).
  const std::size_t blocks = static_cast<std::size_t>(last) + 1;
  std::vector<std::uint8_t> evaluated(blocks, 0);
  for (int32_t pos = 1; pos <= st.dfs_last; ++pos) evaluated[static_cast<std::size_t>(st.dfs_order[pos])] = 1;
  std::vector<dominator_node> kinds(blocks, dominator_node::full_set);
  std::vector<int32_t> pred_first(blocks + 1, 0);
  std::vector<int32_t> preds;
  const statement_record* source = current_unit_globals.flow_source;
  const int32_t source_block = source != nullptr ? static_cast<int32_t>(source->scratch3) : 0;
  for (int32_t b = 0; b <= last; ++b) {
    const basic_block_entry& e = st.block_table[b];
    const bool alone = e.first == nullptr || e.first->flow_pred_count == 0;
    dominator_node& kind = kinds[static_cast<std::size_t>(b)];
    if (evaluated[static_cast<std::size_t>(b)] != 0 && !alone) {
      kind = dominator_node::evaluated;
      for (const statement_record* x = e.first; x != nullptr; x = x->lexical_succ) {
        for (int32_t i = 0; i < x->flow_pred_count; ++i) {
          const statement_record* q = x->flow_preds[i];
          const int32_t qb = q != nullptr ? static_cast<int32_t>(q->scratch3) : source_block;
          if (qb != b && valid_block(qb)) preds.push_back(qb);
        }
        const int32_t k = x->type_of_statement;
        if (x == e.last || !(k == stmt_kind_continue || k == stmt_kind_target || !executable(x))) break;
      }
    } else if (b == 0 || alone) {
      kind = dominator_node::root;
    }
    pred_first[static_cast<std::size_t>(b) + 1] = static_cast<int32_t>(preds.size());
  }
  st.dominators.build(last + 1, kinds, pred_first, preds);
  drop(st.dfs_order);
  st.dfs_last = -1;
  map[0] = -1;
  for (int32_t n = 1; n <= count; ++n) {
    const statement_record* s = stmt_num_to_ptr(n, true);
    map[n] = s != nullptr ? static_cast<int32_t>(s->scratch3) : -1;
  }
  bool unmarked = st.dominators_unmarked;
  forget(st.stmt_to_block, unmarked, st.dominators_generation);
  st.stmt_to_block = map;
  st.dominators_unmarked = heap_current_level() == 0;
  st.dominators_generation = heap_generation();
  st.stmt_map_upper = count;
  return true;
}

bool dataflow_has_dominators() { return st.dominators.size() > 0; }
bool dataflow_dominates(int32_t a, int32_t b) { return st.dominators.dominates(a, b); }

void dataflow_module_init() {
  // The last unit's (or phase's) tables taken outside every mark go back to the heap.
  forget(st.block_table, st.block_table_unmarked, st.block_table_generation);
  forget(st.stmt_to_block, st.dominators_unmarked, st.dominators_generation);
  dataflow_state = dataflow_state_type{};
  st.initialised = true;
}

bool dataflow_initialised() { return st.initialised; }
void dataflow_clear_initialised() { st.initialised = false; }

// --- Definition sets. ---

void dataflow_gen_walk(statement_record* s, const expression_node* node) {
  begin_statement(s);
  if (node == nullptr) return;
  expr_walk_stack<const expression_node*> todo;
  todo.push(node);
  while (!todo.empty()) {
    const expression_node* n = todo.pop();
    const int32_t op = n->type_of_operation;
    if (op == op_ref_def || op == op_ref_read) {
      record_definition(n->right_value());
      continue;
    }
    if ((op == op_call || op == op_subroutine_call) &&
        switch_block.pointer_analysis_switch == 0) define_call_affected();
    for_children(n, [&](const expression_node* c) { todo.push(c); });
  }
}

void dataflow_ptr_gen_walk(statement_record* s, const expression_node* node, bool through_pointer) {
  begin_statement(s);
  start_pointee_walk();
  if (node == nullptr) return;
  struct item {
    const expression_node* node;
    bool through_pointer;
  };
  expr_walk_stack<item> todo;
  todo.push(item{node, through_pointer});
  while (!todo.empty()) {
    const item it = todo.pop();
    const expression_node* n = it.node;
    bool flag = it.through_pointer;
    const int32_t op = n->type_of_operation;
    if (op == op_ref_def || op == op_ref_read) {
      add_to_gen(n->right_value(), st.walk_statement_number);
      if (flag) define_pointees(n->right_value());
      continue;
    }
    if (op == op_ref_use && flag) {
      define_pointees(n->right_value());
      continue;
    }
    if (op == op_subscript || op == op_deref) flag = true;
    if (op == op_call || op == op_subroutine_call) {
      const int32_t callee = op_has_left(op) ? expr_base_symbol_deep(n->left.node()) : 0;
      if (!symbol_valid(callee) || (sym_fetch(callee)->flags & flag_builtin_routine) == 0) {
        flag = true;
        int32_t words = 0;
        const bit_word* unreliable =
            pointee_memo.unreliable_stamp == pointee_memo.walk ? nullptr : ptr_unreliable_set(words);
        pointee_memo.unreliable_stamp = pointee_memo.walk;
        if (unreliable != nullptr) {
          for (int32_t v = bitset_next(unreliable, -1, words); v >= 0 && v <= st.symbol_count;
               v = bitset_next(unreliable, v, words))
            add_to_gen(v, st.walk_statement_number);
        }
      }
    }
    for_children(n, [&](const expression_node* c) { todo.push(item{c, flag}); });
  }
}

bool dataflow_compute_gen(block_record* region, statement_record* first, statement_record* last) {
  const bool own_globalutil = !global_utilities_initialised();
  if (own_globalutil) global_utilities_module_init();
  block_record* r = region_or_root(region);
  st.current_region = r;
  // Tables of an earlier computation belong to the caller's heap mark: forgotten, not freed.
  st.var_gen = dataflow_set_table{};
  st.scratch_symbol_set = nullptr;
  st.external_set = nullptr;
  st.call_definitions = st.external_definitions = st.gen_settled = st.gen_cleared = nullptr;
  const int32_t count = current_unit_globals.statement_count;
  const int32_t symbols = sym_count();
  st.stmt_set_words = count / 32 + 1;
  st.symbol_set_words = symbols / 32 + 1;
  st.walk_statement = nullptr;
  st.walk_statement_number = 0;
  st.symbol_count = symbols;
  st.region_shielded = r != nullptr && (r->block_flags2 & block_flag2_directive_inside) != 0;
  bool ok = r != nullptr || (first != nullptr && last != nullptr);
  st.gen_settled_words = symbols / 32 + 1;
  if (ok) {
    ok = take(st.scratch_symbol_set, st.symbol_set_words, static_cast<int32_t>(sizeof(bit_word)), true) &&
         take_table(st.var_gen, symbols + 1, st.stmt_set_words, true, false) &&
         take(st.call_definitions, st.stmt_set_words, static_cast<int32_t>(sizeof(bit_word)), true) &&
         take(st.external_definitions, st.stmt_set_words, static_cast<int32_t>(sizeof(bit_word)), true) &&
         take(st.gen_settled, st.gen_settled_words, static_cast<int32_t>(sizeof(bit_word)), true) &&
         take(st.gen_cleared, st.gen_settled_words, static_cast<int32_t>(sizeof(bit_word)), true);
  }
  if (!ok) {
    drop(st.gen_cleared);
    drop(st.gen_settled);
    drop(st.external_definitions);
    drop(st.call_definitions);
    drop(st.scratch_symbol_set);
    drop_table(st.var_gen);
    if (own_globalutil) global_utilities_module_reset();
    return false;
  }
  bitset_clear(st.scratch_symbol_set, st.symbol_set_words);
  bitset_clear(st.call_definitions, st.stmt_set_words);
  bitset_clear(st.external_definitions, st.stmt_set_words);
  bitset_clear(st.gen_settled, st.gen_settled_words);
  bitset_clear(st.gen_cleared, st.gen_settled_words);
  st.outermost_stamp = scope_outermost_stamp();
  st.external_reaches_file = false;
  for (const scope_record* scope = current_scope(); scope != nullptr; scope = scope->parent)
    if (scope == outermost_scope()) st.external_reaches_file = true;
  st.call_affected_built = false;
  st.call_affected_set = nullptr;
  st.call_affected_count = 0;
  equiv_setup_offsets();
  statement_record* from = first != nullptr ? first : r->block_first;
  statement_record* to = last != nullptr ? last : r->block_last;
  for (statement_record* s = from; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement >= stmt_kind_none && executable(s)) {
      dataflow_gen_walk(s, s->stmt_expression);
      dataflow_ptr_gen_walk(s, s->stmt_expression, s->type_of_statement == stmt_kind_call);
    }
    if (s == to) break;
  }
  if (st.call_affected_built) drop(st.call_affected_set);
  st.call_affected_built = false;
  st.call_affected_count = 0;
  // The external set is made again by each computation: a set kept past the caller's heap mark
  // would be freed memory, and one made for fewer symbols too short.
  drop(st.external_set);
  st.external_count = 0;
  st.walk_statement = nullptr;
  if (own_globalutil) global_utilities_module_reset();
  return true;
}

// --- GEN and KILL. ---

namespace {

// The symbols a statement defines for the KILL step, by its kind.
template <class F> void for_killed_symbols(const statement_record* s, F&& f) {
  const expression_node* e = s->stmt_expression;
  const int32_t k = s->type_of_statement;
  auto list_items = [&](const expression_node* cell) {
    while (cell != nullptr) {
      const int32_t op = cell->type_of_operation;
      if (op_has_left(op)) {
        const int32_t v = first_definition_symbol(cell->left.node());
        if (v != 0) f(v);
      }
      cell = op_has_right(op) ? cell->right.node() : nullptr;
    }
  };
  if (k == stmt_kind_assignment || k == stmt_kind_assign_label) {
    if (e != nullptr && op_has_left(e->type_of_operation)) {
      const expression_node* base = expr_base_variable_node(e->left.node(), false);
      if (base != nullptr) f(base->right_value());
    }
  } else if (k == stmt_kind_do) {
    int32_t index = 0;
    expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
    do_loop_control(s, index, initial, limit, step);
    if (index != 0) f(index);
  } else if (k == stmt_kind_read) {
    if (e != nullptr && op_has_right(e->type_of_operation)) list_items(e->right.node());
  } else if (k == stmt_kind_write || k == stmt_kind_inquire) {
    if (e != nullptr && op_has_left(e->type_of_operation)) list_items(e->left.node());
  } else if (k == stmt_kind_assignment2) {
    if (e != nullptr && op_has_left(e->type_of_operation)) {
      const int32_t v = first_definition_symbol(e->left.node());
      if (v != 0) f(v);
    }
  }
}

int32_t symbol_type_size(const symbol_record* r) { return type_size(r->type); }

// D := v's definition set widened by its overlapping scalar equivalents and its enclosing chain.
void widened_definitions(bit_word* d, int32_t v) {
  const int32_t w = st.stmt_set_words;
  bitset_clear(d, w);
  if (!symbol_valid(v) || v > st.var_gen.upper) return;
  bitset_copy(d, settled_row(v), w);
  const symbol_record* r = sym_fetch(v);
  if ((r->flags & flag_equivalenced) != 0 && r->shape != shape_array && r->type != type_structure) {
    const int32_t size = symbol_type_size(r);
    const int64_t lo = equiv_member_offset(v);
    const int64_t hi = lo + size - 1;
    if (size > 0) {
      for_equivalents(v, [&](int32_t m) {
        if (m == v || m > st.var_gen.upper) return;
        const symbol_record* x = sym_fetch(m);
        const int32_t msize = symbol_type_size(x);
        if (x->shape == shape_array || x->type == type_structure || msize <= 0) return;
        const int64_t mlo = equiv_member_offset(m);
        const int64_t mhi = mlo + msize - 1;
        if (mlo >= lo && mhi <= hi) bitset_union(d, d, settled_row(m), w);
      });
    }
  }
  for_enclosing(v, [&](int32_t o) {
    if (o <= st.var_gen.upper) bitset_union(d, d, settled_row(o), w);
  });
}

}  // namespace

bool dataflow_block_gen_kill(block_record* region) {
  st.block_gen = dataflow_set_table{};
  st.block_kill = dataflow_set_table{};
  for (bit_word*& set : st.scratch_stmt_sets) set = nullptr;
  if (!dataflow_number_blocks(region)) return false;
  if (!dataflow_compute_gen(region, nullptr, nullptr)) return false;
  const int32_t w = st.stmt_set_words;
  const int32_t n = st.last_block + 1;
  if (n < 1) return true;
  int32_t words = 0;
  if (!safe_multiply(words, n, w)) return false;
  // The tables are blocks by statements: a long function's may not fit, and the caller then goes
  // without them.
  take_table(st.block_gen, n, w, true);
  take_table(st.block_kill, n, w, true);
  for (bit_word*& set : st.scratch_stmt_sets) {
    if (take(set, w, static_cast<int32_t>(sizeof(bit_word)), true)) bitset_clear(set, w);
  }
  const bool scratch_made =
      std::all_of(std::begin(st.scratch_stmt_sets), std::end(st.scratch_stmt_sets), [](const bit_word* set) { return set != nullptr; });
  if (!st.block_gen.present() || !st.block_kill.present() || !scratch_made) {
    drop_table(st.block_gen);
    drop_table(st.block_kill);
    for (bit_word*& set : st.scratch_stmt_sets) drop(set);
    return false;
  }
  bit_word* g_prime = st.scratch_stmt_sets[0];
  bit_word* k_prime = st.scratch_stmt_sets[1];
  bit_word* d = st.scratch_stmt_sets[2];
  bit_word* single = st.scratch_stmt_sets[3];
  for (int32_t b = 0; b <= st.last_block; ++b) {
    const basic_block_entry& e = st.block_table[b];
    bit_word* gen = st.block_gen.row(b);
    bit_word* kill = st.block_kill.row(b);
    for (statement_record* s = e.last; s != nullptr; s = s->lexical_pred) {
      bitset_copy(g_prime, gen, w);
      bitset_copy(k_prime, kill, w);
      if (s->type_of_statement >= stmt_kind_none && executable(s)) {
        const int32_t number = snum(s);
        if (has_definition_ref(s->stmt_expression) && number >= 1) {
          bitset_singleton(single, number, w);
          bitset_difference(single, single, k_prime, w);
          bitset_union(gen, g_prime, single, w);
        }
        for_killed_symbols(s, [&](int32_t v) {
          widened_definitions(d, v);
          if (number >= 1) bitset_remove(d, number);
          bitset_difference(d, d, g_prime, w);
          bitset_union(kill, kill, d, w);
        });
      }
      if (s == e.first) break;
    }
  }
  return true;
}

bool dataflow_compute_inout(block_record* region) {
  st.in_sets = dataflow_set_table{};
  st.out_sets = dataflow_set_table{};
  if (!dataflow_block_gen_kill(region)) return false;
  const int32_t w = st.stmt_set_words;
  const int32_t n = st.last_block + 1;
  if (n < 1) return true;
  int32_t words = 0;
  if (!safe_multiply(words, n, w)) return false;
  take_table(st.in_sets, n, w, true);
  take_table(st.out_sets, n, w, true, false);  // each row starts as a copy of GEN
  if (!st.in_sets.present() || !st.out_sets.present()) {
    drop_table(st.in_sets);
    drop_table(st.out_sets);
    return false;
  }
  for (int32_t b = 0; b < n; ++b) bitset_copy(st.out_sets.row(b), st.block_gen.row(b), w);
  bit_word* fresh = st.scratch_stmt_sets[4];
  auto out_of = [&](const statement_record* s) -> const bit_word* {
    if (s == nullptr) return nullptr;
    const int32_t b = static_cast<int32_t>(s->scratch3);
    return valid_block(b) ? st.out_sets.row(b) : nullptr;
  };
  auto join = [&](bit_word* in, const bit_word* out) {
    if (out != nullptr) bitset_union(in, in, out, w);
  };
  auto lies_inside = [](const block_record* inner, const block_record* outer) {
    for (const block_record* x = inner; x != nullptr; x = x->block_outer)
      if (x == outer) return true;
    return false;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (int32_t b = 0; b < n; ++b) {
      const statement_record* h = st.block_table[b].first;
      if (h == nullptr) continue;
      bit_word* in = st.in_sets.row(b);
      for (int32_t i = 0; i < h->flow_pred_count; ++i) {
        const statement_record* p = h->flow_preds[i];
        if (p == nullptr) continue;
        const int32_t k = p->type_of_statement;
        const block_record* loop = p->block;
        if (k == stmt_kind_do && loop != nullptr) {
          if (lies_inside(h->block, loop))
            join(in, out_of(p));
          else if (do_loop_runs_once_or_more(loop))
            join(in, out_of(loop->block_last));
          else
            join(in, out_of(p));
        } else if ((k == stmt_kind_end_forall || k == stmt_kind_end_doall || k == stmt_kind_end_doacross) &&
                   loop != nullptr) {
          if (!do_loop_runs_once_or_more(loop)) join(in, out_of(loop->block_first));
          join(in, out_of(p));
        } else {
          join(in, out_of(p));
        }
      }
      const int32_t hk = h->type_of_statement;
      if ((hk == stmt_kind_forall || hk == stmt_kind_doall || hk == stmt_kind_doacross) && h->block != nullptr)
        join(in, out_of(h->block->block_last));
      bitset_gen_kill(fresh, in, st.block_kill.row(b), st.block_gen.row(b), w);
      if (!bitset_equal(fresh, st.out_sets.row(b), w)) {
        bitset_copy(st.out_sets.row(b), fresh, w);
        changed = true;
      }
    }
  }
  return true;
}

// --- Use sets. ---

void dataflow_expr_uses(statement_record* s, const expression_node* node, bool through_pointer) {
  bit_word* row = node != nullptr ? const_cast<bit_word*>(dataflow_use_set(snum(s))) : nullptr;
  if (row == nullptr) return;
  struct item {
    const expression_node* node;
    bool through_pointer;
  };
  expr_walk_stack<item> todo;
  todo.push(item{node, through_pointer});
  while (!todo.empty()) {
    const item it = todo.pop();
    const expression_node* n = it.node;
    bool flag = it.through_pointer;
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op)) {
      if (flag) ptr_add_pointees_to_set(n->right_value(), row, st.use_sets.row_words);
      continue;
    }
    if (op == op_subscript || op == op_call || op == op_subroutine_call || op == op_deref) flag = true;
    for_children(n, [&](const expression_node* c) { todo.push(item{c, flag}); });
  }
}

bool dataflow_stmt_use_sets(block_record* /*region*/) {
  st.use_sets = dataflow_set_table{};
  st.use_row = nullptr;
  if (st.block_table == nullptr) return false;
  const int32_t count = current_unit_globals.statement_count;
  st.symbol_set_words = sym_count() / 32 + 1;
  // Rows only for the statements of the numbered blocks (a loop's, when a loop was numbered): a
  // row for every statement of a long function is its statements by its symbols.
  int32_t* row_of = nullptr;
  if (!take(row_of, count + 1, static_cast<int32_t>(sizeof(int32_t)), true)) return false;
  for (int32_t n = 0; n <= count; ++n) row_of[n] = -1;
  int32_t rows = 0;
  auto for_numbered = [&](auto&& f) {
    for (int32_t b = 0; b <= st.last_block; ++b) {
      const basic_block_entry& e = st.block_table[b];
      for (statement_record* s = e.first; s != nullptr; s = s->lexical_succ) {
        f(s);
        if (s == e.last) break;
      }
    }
  };
  for_numbered([&](statement_record* s) {
    const int32_t n = snum(s);
    if (n >= 0 && n <= count && row_of[n] < 0) row_of[n] = rows++;
  });
  int32_t words = 0;
  if (!safe_multiply(words, rows + 1, st.symbol_set_words)) {
    drop(row_of);
    return false;
  }
  take_table(st.use_sets, rows + 1, st.symbol_set_words, true);
  if (!st.use_sets.present()) {
    drop(row_of);
    return false;
  }
  st.use_row = row_of;
  st.use_row_upper = count;
  for_numbered([&](statement_record* s) {
    if (s->type_of_statement >= stmt_kind_none && executable(s)) dataflow_expr_uses(s, s->stmt_expression, false);
  });
  return true;
}

const bit_word* dataflow_use_set(int32_t statement_number) {
  if (!st.use_sets.present() || st.use_row == nullptr || statement_number < 0 || statement_number > st.use_row_upper)
    return nullptr;
  const int32_t r = st.use_row[statement_number];
  return r >= 0 && r <= st.use_sets.upper ? st.use_sets.row(r) : nullptr;
}

// --- Queries. ---

const bit_word* dataflow_symbol_gen_set(int32_t symbol) {
  if (!st.var_gen.present() || symbol < 0 || symbol > st.var_gen.upper) return nullptr;
  return settled_row(symbol);
}

int32_t dataflow_block_of(const statement_record* s) { return s != nullptr ? static_cast<int32_t>(s->scratch3) : -1; }

// --- Dumps. ---

void dataflow_dump_block_set(const bit_word* set, const char* title) {
  write_text(title);
  write_text(" = {");
  if (set != nullptr) write_members(set, st.block_set_words, st.last_block, 7);
  write_text("}");
  end_line();
}

void dataflow_dump_dom() {
  write_text("Dump of DOM sets:");
  end_line();
  if (st.block_table == nullptr) return;
  for (int32_t b = 0; b <= st.last_block; ++b) {
    const basic_block_entry& e = st.block_table[b];
    unit_tab_to_column(unit_output, 1);
    write_text("** - Basic Block ");
    unit_write_integer(unit_output, b, 4);
    write_text(" from ");
    unit_write_integer(unit_output, snum(e.first), 4);
    write_text(" to ");
    unit_write_integer(unit_output, snum(e.last), 4);
    end_line();
    std::vector<bit_word> set(static_cast<std::size_t>(st.block_set_words), 0);
    for (int32_t a = 0; a <= st.last_block; ++a)
      if (dataflow_dominates(a, b)) bitset_add(set.data(), a);
    dataflow_dump_block_set(dataflow_has_dominators() ? set.data() : nullptr, " DOM ");
  }
}

void dataflow_dump_stmt_set(const bit_word* set) {
  write_text(" {  ");
  if (set != nullptr) write_members(set, st.stmt_set_words, st.stmt_set_words * 32 - 1, 4);
  write_text("}");
}

void dataflow_dump_gen() {
  for (int32_t i = 0; i < 3; ++i) end_line();
  write_text(" Dump of Var Gen Sets: ");
  end_line();
  if (!st.var_gen.present()) return;
  for (int32_t v = 0; v <= st.var_gen.upper; ++v) {
    unit_tab_to_column(unit_output, 1);
    write_text("** - Symbol number ");
    unit_write_integer(unit_output, v, 4);
    write_text(" generated at statements :");
    end_line();
    dataflow_dump_stmt_set(settled_row(v));
    end_line();
  }
}

void dataflow_dump_inout() {
  for (int32_t i = 0; i < 3; ++i) end_line();
  write_text(" Dump of In and Out Sets: ");
  end_line();
  if (!st.in_sets.present() || !st.out_sets.present()) return;
  for (int32_t b = 0; b <= st.in_sets.upper; ++b) {
    unit_tab_to_column(unit_output, 1);
    write_text("** - In  Set for Block number ");
    unit_write_integer(unit_output, b, 4);
    end_line();
    dataflow_dump_stmt_set(st.in_sets.row(b));
    end_line();
    unit_tab_to_column(unit_output, 1);
    write_text("** - Out Set for Block number ");
    unit_write_integer(unit_output, b, 4);
    end_line();
    dataflow_dump_stmt_set(st.out_sets.row(b));
    end_line();
  }
}

void dataflow_module_reset() { dataflow_state = dataflow_state_type{}; }

}  // namespace lor
