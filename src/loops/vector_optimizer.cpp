/*
 * Judges how array references advance as a given loop runs, and turns the answers into counts,
 * costs and printed tables. One analysis walks the plain subscript trees, looking for the loop's
 * index symbol or loop-index node; it gives the simplicity tests, the unit counts and the stride
 * tables. The other works on the index expressions of the subscripts and sorts them into classes:
 * 0 invariant, 1 unit, 2 non-unit, 3 nonlinear. Both take the references out of a statement with
 * the same walk. One static state carries the loop, its step and the statement's loop list, so the
 * routines that read it depend on an outer one having set it first.
 */
#include "loops/vector_optimizer.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dependence/index_expressions.hpp"
#include "foundation/type_sizes.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"

namespace lor {

namespace {

// Shared by the routines below. The loop and step serve the index-expression classes, the two
// parallel vectors serve the table walk and are filled only while one statement is being tallied.
struct vector_optimizer_state {
  bool initialised = false;
  const block_record* current_loop = nullptr;  // the loop of the running classification
  bool non_unit_step = false;
  const block_record* nonunit_loop = nullptr;  // the loop of the running non-unit count
  std::vector<int32_t> index_symbols;          // loops 1..n of the statement's tree (index k - 1)
  std::vector<const block_record*> loop_blocks;
  // Both tables accumulate over statements until a caller clears them or the whole state is reset.
  vector_optimizer_table best;
  vector_optimizer_table current;
};
vector_optimizer_state& vo() {
  static vector_optimizer_state s;
  return s;
}

// Subscript nesting beyond this is not followed by the simplicity test (it answers "not simple").
constexpr int32_t simple_depth_limit = 1000;

bool is_reference_node(int32_t op) { return op == op_member || op == op_subscript; }
bool is_symbol_read_or_write(int32_t op) { return op == op_ref_use || op == op_ref_def || op == op_ref_read; }

// Null-safe operand access: a missing node and an operator without that operand both give nil, so
// the walks need no checks of their own.
expression_node* left_of(const expression_node* e) {
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left_node() : nullptr;
}
expression_node* right_of(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right_node() : nullptr;
}

// Calls f on every reference of the tree, left operands before right ones; references are not
// searched further.
template <class F>
void for_each_reference(const expression_node* e, F&& f) {
  // An explicit stack keeps deep trees off the call stack. The right operand is pushed first so
  // that the left one is popped and visited first.
  std::vector<const expression_node*> stack;
  if (e != nullptr) stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (is_reference_node(n->type_of_operation)) {
      f(n);
      // References nested in a subscript, such as b[i] in a[b[i]], are therefore not reported; a
      // callback that cares about them must look inside itself.
      continue;
    }
    if (expression_node* r = right_of(n)) stack.push_back(r);
    if (expression_node* l = left_of(n)) stack.push_back(l);
  }
}

// The clause cell of the loop's DO statement with the operator; nil when none.
const expression_node* do_cell(const block_record* loop, int32_t op) {
  if (loop == nullptr || loop->block_first == nullptr) return nullptr;
  // The clauses hang on the DO statement as a chain linked through right operands; the first match
  // wins.
  for (const expression_node* c = loop->block_first->stmt_expression; c != nullptr; c = right_of(c))
    if (c->type_of_operation == op) return c;
  return nullptr;
}
// The index expression a clause cell carries.
const expression_node* cell_index(const expression_node* cell) {
  return cell == nullptr ? nullptr : cell->scratch0.node();
}
bool valid_index(const expression_node* e) { return e != nullptr && indexexpr_valid(e); }
// Writes the value only on success, so callers can keep a preset default when the expression is
// missing, invalid or not constant.
bool constant_index(const expression_node* e, int32_t& value) {
  if (!valid_index(e) || e->type_of_operation != op_constant) return false;
  value = e->left_value();
  return true;
}

// Symbol numbers start at 1, so 0, the answer for a loop without an index symbol, gives nil here
// instead of a fetch out of range.
symbol_record* symbol_of(int32_t number) {
  return number >= 1 && number <= sym_count() ? sym_fetch(number) : nullptr;
}
// The symbol of a reference's base node (operators 1 to 3); nil when none.
symbol_record* base_symbol(const expression_node* reference) {
  const expression_node* b = expr_base_reference_node(reference);
  if (b == nullptr || !is_symbol_read_or_write(b->type_of_operation)) return nullptr;
  return symbol_of(b->right_value());
}
// Symbols with either flag can never be classed as unit stride: simple_walk refuses them and the
// classifier raises their class 1 to 2.
bool symbol_excluded(const symbol_record* s) {
  return (s->flags & flag_open_upper_bound) != 0 || (s->flags2 & flags2_descriptor) != 0;
}

// True when the index enters the expression with a plain coefficient, judged by shape alone.
// Constants, products and everything else without a case of their own answer false, which the sum
// case below relies on.
bool simple_walk(const expression_node* e, const block_record* loop, int32_t index_symbol, int32_t depth) {
  if (e == nullptr || depth > simple_depth_limit) return false;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_ref_use: return e->right_value() == index_symbol;
    case op_loop_index: return e->left_block() == loop;
    case op_add:
    case op_subtract:
      // Exactly one operand must be simple. For i + 1 the left is simple and the constant is not,
      // so the sum is; for i + i both are, so it is not; 2 * i never gets here and falls to the
      // default.
      if (simple_walk(e->left_node(), loop, index_symbol, depth + 1))
        return !simple_walk(e->right_node(), loop, index_symbol, depth + 1);
      return simple_walk(e->right_node(), loop, index_symbol, depth + 1);
    // Only the right operand of the pair is examined; mark_subscript_uses follows the same rule,
    // and the two must agree for use and simplicity to describe the same expression.
    case op_substituted_pair: return simple_walk(e->right_node(), loop, index_symbol, depth + 1);
    case op_subscript: {
      // An indirect subscript is followed only through an array that is countable and not
      // excluded. The loop then goes down to the subscript sitting directly on the symbol and lets
      // that one decide.
      if (vector_optimizer_reference_excluded(e) || !vector_optimizer_reference_countable(e)) return false;
      for (const expression_node* n = e; n != nullptr;) {
        const int32_t o = n->type_of_operation;
        if (o == op_member || o == op_deref || o == op_paren) {
          n = right_of(n);
        } else if (o == op_subscript) {
          const expression_node* l = n->left_node();
          if (l != nullptr && op_is_reference(l->type_of_operation))
            return simple_walk(n->right_node(), loop, index_symbol, depth + 1);
          n = l;
        } else {
          return false;
        }
      }
      return false;
    }
    default: return false;
  }
}

// The subscript nodes met walking down a reference: 43, 54 and 63 continue with the left operand,
// 44 and 55 with the right one. f(node, position) for each subscript node; positions from 1, or
// 2 under a top member selection. Answers the number of subscript nodes met.
template <class F>
int32_t walk_subscripts(const expression_node* reference, F&& f) {
  // Position 1 is the outermost subscript node, so in a[i][j] the j has position 1 and the i
  // position 2. Under a top member selection position 1 is left for the member itself.
  int32_t position = reference->type_of_operation == op_member ? 2 : 1;
  int32_t count = 0;
  for (const expression_node* n = reference; n != nullptr;) {
    const int32_t op = n->type_of_operation;
    if (op == op_subscript) {
      ++count;
      // A false answer from the callback ends the walk early; the node that caused it is already
      // in the count.
      if (!f(n, position)) return count;
      ++position;
    }
    if (op == op_member || op == op_subscript || op == op_substring)
      n = left_of(n);
    else if (op == op_deref || op == op_paren)
      n = right_of(n);
    else
      break;
  }
  return count;
}

// Class of a sum from the classes of its operands. Nonlinear wins, then non-unit; two unit terms
// make a non-unit one because i + i moves by 2 per trip, while i plus an invariant stays unit.
int32_t combine_sum(int32_t a, int32_t b) {
  if (a == 3 || b == 3) return 3;
  if (a == 2 || b == 2) return 2;
  if (a == 1 && b == 1) return 2;
  if (a == 1 || b == 1) return 1;
  return 0;
}

// 3 when one of the node's index-expression operands has a nonzero class (by `classify`).
template <class F>
int32_t nonlinear_class(const expression_node* e, F&& classify) {
  // Used for operators that have no rule of their own: the index under one of them cannot be
  // described as a linear step, so any dependence on it makes the result 3, and none leaves it 0.
  const expression_node* l = left_of(e);
  if (valid_index(l) && classify(l) != 0) return 3;
  const expression_node* r = right_of(e);
  if (valid_index(r) && classify(r) != 0) return 3;
  return 0;
}

// Per-reference use matrices of the table walk: P rows of n bytes each.
struct use_matrices {
  int32_t positions = 0;
  int32_t loops = 0;
  std::vector<std::uint8_t> uses;
  std::vector<std::uint8_t> simple;
  // Rows and columns count from 1 and are stored row by row: with 3 loops, position 2 and loop 1
  // land in cell (2 - 1) * 3 + 0 = 3.
  std::uint8_t& use(int32_t p, int32_t k) { return uses[static_cast<std::size_t>((p - 1) * loops + (k - 1))]; }
  std::uint8_t& simple_at(int32_t p, int32_t k) {
    return simple[static_cast<std::size_t>((p - 1) * loops + (k - 1))];
  }
};

// Declared ahead because the two routines recurse into each other: a subscript that is itself a
// subscripted reference needs matrices of its own.
use_matrices reference_matrices(const expression_node* reference);

// Marks into row `row` the loops whose index occurs in the subscript expression.
void mark_subscript_uses(const expression_node* e, use_matrices& m, int32_t row) {
  // Loops are matched against the state's vectors, so these must hold the statement's loops, and
  // m.loops must equal their length, before the call.
  vector_optimizer_state& st = vo();
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    for (int32_t k = 1; k <= m.loops; ++k)
      if (st.index_symbols[static_cast<std::size_t>(k - 1)] == e->right_value()) {
        m.use(row, k) = 1;
        break;
      }
    return;
  }
  // An index can also appear as a loop-index node, which names the loop's block and not a symbol.
  if (op == op_loop_index) {
    for (int32_t k = 1; k <= m.loops; ++k)
      if (st.loop_blocks[static_cast<std::size_t>(k - 1)] == e->left_block()) {
        m.use(row, k) = 1;
        break;
      }
    return;
  }
  if (op == op_subscript) {
    // An inner reference that is not countable contributes no uses, even when its subscripts
    // contain an index.
    if (!vector_optimizer_reference_countable(e)) return;
    use_matrices inner = reference_matrices(e);
    // The positions of the inner reference are folded into the one outer row: in a[b[i][j]] both i
    // and j count as used at the position of the subscript of a.
    for (int32_t p = 1; p <= inner.positions; ++p)
      for (int32_t k = 1; k <= m.loops; ++k)
        if (inner.use(p, k) != 0) m.use(row, k) = 1;
    return;
  }
  if (op != op_substituted_pair) mark_subscript_uses(left_of(e), m, row);
  mark_subscript_uses(right_of(e), m, row);
}

use_matrices reference_matrices(const expression_node* reference) {
  vector_optimizer_state& st = vo();
  use_matrices m;
  m.loops = static_cast<int32_t>(st.index_symbols.size());
  // The first walk only counts the subscripts, so that the matrices can be sized before the second
  // one fills them. A top member adds a row; as positions then start at 2, its row 1 stays zero.
  m.positions = walk_subscripts(reference, [](const expression_node*, int32_t) { return true; }) +
                (reference->type_of_operation == op_member ? 1 : 0);
  const std::size_t cells = static_cast<std::size_t>(m.positions) * static_cast<std::size_t>(m.loops);
  m.uses.assign(cells, 0);
  m.simple.assign(cells, 0);
  walk_subscripts(reference, [&](const expression_node* node, int32_t p) {
    const expression_node* subscript = node->right_node();
    mark_subscript_uses(subscript, m, p);
    // Simplicity is tested only for loops already seen in this subscript; for the others the cell
    // stays 0.
    for (int32_t k = 1; k <= m.loops; ++k)
      if (m.use(p, k) != 0)
        m.simple_at(p, k) = vector_optimizer_subscript_is_simple(subscript, st.loop_blocks[static_cast<std::size_t>(k - 1)],
                                                       st.index_symbols[static_cast<std::size_t>(k - 1)])
                                ? 1
                                : 0;
    return true;
  });
  return m;
}

// Adds one to the table for each loop whose index is simple at one position and absent from the
// others. In a[i][j+1] both loops count, i at position 2 and j at position 1; in a[i][i] the loop
// i counts nowhere.
void tally_matrices(use_matrices& m, const loop_nest_tree* tree, vector_optimizer_table& table) {
  for (int32_t k = 1; k <= m.loops; ++k)
    for (int32_t p = 1; p <= m.positions; ++p) {
      if (m.use(p, k) == 0 || m.simple_at(p, k) == 0) continue;
      bool alone = true;
      for (int32_t q = 1; q <= m.positions && alone; ++q)
        if (q != p && m.use(q, k) != 0) alone = false;
      if (!alone) continue;
      const int32_t level = tree->entry(k).level;
      // The row is the loop's nesting level, not its number in the tree. Levels and positions
      // beyond the table are dropped, which keeps the access in bounds.
      if (level >= 1 && level <= vector_optimizer_table_levels && p <= vector_optimizer_table_positions) ++table.at(level, p);
    }
}

void write_text(const char* text) {
  int32_t n = 0;
  while (text[n] != '\0') ++n;
  unit_write_string(unit_output, text, n, 0);
}
void write_rule() {
  for (int32_t k = 0; k < 81; ++k) unit_write_char(unit_output, '-', 1);
}
void print_table(const char* title, const vector_optimizer_table& t) {
  static const char heading[] =
      "                      Sub1  Sub2  Sub3  Sub4  Sub5  Sub6  Sub7  Sub8  Sub9  Sub10";
  write_text(title);
  LQQPLN(unit_output);
  LQQPLN(unit_output);
  write_text(heading);
  LQQPLN(unit_output);
  write_rule();
  LQQPLN(unit_output);
  for (int32_t level = 1; level <= vector_optimizer_table_levels; ++level) {
    write_text("Loops at nest  ");
    unit_write_integer(unit_output, level, -4);
    // Ten columns to match Sub1 to Sub10 in the heading; a change of one needs the other.
    for (int32_t p = 1; p <= 10; ++p) {
      write_text("   ");
      unit_write_integer(unit_output, t.at(level, p), 2);
      unit_write_char(unit_output, ' ', 1);
    }
    LQQPLN(unit_output);
  }
  write_rule();
}

}  // namespace

void vector_optimizer_table::clear() {
  for (auto& row : counts)
    for (int32_t& c : row) c = 0;
}
vector_optimizer_table& vector_optimizer_best_table() { return vo().best; }
vector_optimizer_table& vector_optimizer_this_table() { return vo().current; }

// Answers 0 when the loop has no index clause or the clause does not hold a symbol reference.
int32_t vector_optimizer_loop_index_symbol(const block_record* loop) {
  const expression_node* cell = do_cell(loop, op_do_index);
  const expression_node* ref = left_of(cell);
  return ref != nullptr && op_is_reference(ref->type_of_operation) ? ref->right_value() : 0;
}

// A reference without a base symbol counts. A symbol with the expansion flag counts only if the
// symbol it originates from is not an array or, lacking an origin, if it carries no value
// expression.
bool vector_optimizer_reference_countable(const expression_node* reference) {
  const expression_node* b = expr_base_reference_node(reference);
  if (b == nullptr || b->type_of_operation == op_ref_list) return true;
  const symbol_record* s = symbol_of(b->right_value());
  if (s == nullptr || (s->flags & flag_expansion) == 0) return true;
  if (s->origin > 0) {
    const symbol_record* parent = symbol_of(s->origin);
    return parent == nullptr || parent->shape != shape_array;
  }
  return s->value_expr == nullptr;
}

bool vector_optimizer_reference_excluded(const expression_node* reference) {
  const symbol_record* s = base_symbol(reference);
  return s != nullptr && symbol_excluded(s);
}

// Unlike the reference walk this one goes into subscripts too, so an index buried in a[b[i]] is
// found.
bool vector_optimizer_expr_mentions_index(const expression_node* e, const block_record* loop, int32_t index_symbol) {
  std::vector<const expression_node*> stack;
  if (e != nullptr) stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    const int32_t op = n->type_of_operation;
    if (is_symbol_read_or_write(op)) {
      if (n->right_value() == index_symbol) return true;
      continue;
    }
    if (op == op_loop_index) {
      if (n->left_block() == loop) return true;
      continue;
    }
    if (expression_node* r = right_of(n)) stack.push_back(r);
    if (expression_node* l = left_of(n)) stack.push_back(l);
  }
  return false;
}

bool vector_optimizer_subscript_is_simple(const expression_node* e, const block_record* loop, int32_t index_symbol) {
  return simple_walk(e, loop, index_symbol, 0);
}

// Answers 1 when the index moves only the outermost subscript and does so simply. In a[j][i] loop
// i gives 1: the part to the left, a[j], is free of i. Loop j gives 0, since it is met in that
// left part.
int32_t vector_optimizer_reference_unit(const expression_node* reference, const block_record* loop, int32_t index_symbol) {
  if (reference == nullptr) return 0;
  if (vector_optimizer_reference_countable(reference)) {
    for (const expression_node* n = left_of(reference);;) {
      if (n == nullptr) return 0;
      const int32_t op = n->type_of_operation;
      if (op == op_member || op == op_subscript) {
        if (vector_optimizer_expr_mentions_index(right_of(n), loop, index_symbol)) return 0;
        n = left_of(n);
      } else if (op == op_deref || op == op_paren) {
        n = right_of(n);
      } else if (op_is_reference(op)) {
        // Reaching the symbol means the whole left part is free of the index, and the outermost
        // subscript may decide.
        break;
      } else {
        return 0;
      }
    }
  }
  return vector_optimizer_subscript_is_simple(right_of(reference), loop, index_symbol) ? 1 : 0;
}

int32_t vector_optimizer_count_unit_references(const expression_node* expression, const block_record* loop) {
  if (expression == nullptr || loop == nullptr) return 0;
  // Looked up once here, since the index symbol is the same for each reference of the expression.
  const int32_t s = vector_optimizer_loop_index_symbol(loop);
  int32_t count = 0;
  for_each_reference(expression, [&](const expression_node* r) { count += vector_optimizer_reference_unit(r, loop, s); });
  return count;
}

void vector_optimizer_note_loop_step(const block_record* loop) {
  vector_optimizer_state& st = vo();
  const expression_node* cell = do_cell(loop, op_do_step);
  int32_t value = 0;
  // A loop without a step clause counts as step 1. A step that is not a known constant counts as
  // non-unit, as do -1 and 2.
  st.non_unit_step = cell != nullptr && !(constant_index(cell_index(cell), value) && value == 1);
}

// Classifies against the loop and step held in the state, so vector_optimizer_classify_reference
// sets both before walking the subscripts. An invalid index expression gives 0, the same as an
// invariant one.
int32_t vector_optimizer_index_term_class(const expression_node* e) {
  if (!valid_index(e)) return 0;
  vector_optimizer_state& st = vo();
  switch (e->type_of_operation) {
    case op_add: return combine_sum(vector_optimizer_index_term_class(e->left_node()), vector_optimizer_index_term_class(e->right_node()));
    // Products have their own routine because a factor changes the stride: the bare index is class
    // 1 here but already 2 inside a product.
    case op_multiply: return vector_optimizer_index_product_class(e);
    case op_loop_sdi:
      if (e->left_block() != st.current_loop) return 0;
      // Only this node takes the loop's step into account; the loop-index node below is unit
      // whatever the step.
      return st.non_unit_step ? 2 : 1;
    case op_loop_index: return e->left_block() == st.current_loop ? 1 : 0;
    default: return nonlinear_class(e, [](const expression_node* x) { return vector_optimizer_index_term_class(x); });
  }
}

// Class of a product, never 1. 4 * i gives 0 and 2, hence 2; i * i gives 2 and 2, hence 3; (i + 1)
// * 4 gives 3, because the sum under the product goes to the default case and depends on the
// index.
int32_t vector_optimizer_index_product_class(const expression_node* e) {
  if (!valid_index(e)) return 0;
  switch (e->type_of_operation) {
    case op_multiply: {
      const int32_t a = vector_optimizer_index_product_class(e->left_node());
      const int32_t b = vector_optimizer_index_product_class(e->right_node());
      if (a == 3 || b == 3 || (a == 2 && b == 2)) return 3;
      return a == 2 || b == 2 ? 2 : 0;
    }
    case op_loop_sdi:
    case op_loop_index: return e->left_block() == vo().current_loop ? 2 : 0;
    default: return nonlinear_class(e, [](const expression_node* x) { return vector_optimizer_index_term_class(x); });
  }
}

int32_t vector_optimizer_classify_reference(const expression_node* reference, const block_record* loop) {
  vector_optimizer_state& st = vo();
  // The state is set even for a null reference, and each call overwrites what the previous one
  // left.
  st.current_loop = loop;
  vector_optimizer_note_loop_step(loop);
  if (reference == nullptr) return 0;
  int32_t unit = 0;
  int32_t nonunit = 0;
  bool first_unit = false;
  bool nonlinear = false;
  walk_subscripts(reference, [&](const expression_node* node, int32_t position) {
    switch (vector_optimizer_index_term_class(indexexpr_of_subscript(node))) {
      case 1:
        ++unit;
        if (position == 1) first_unit = true;
        break;
      case 2: ++nonunit; break;
      // One nonlinear subscript settles the answer, so the remaining ones are not looked at.
      case 3: nonlinear = true; return false;
      default: break;
    }
    return true;
  });
  if (nonlinear) return 3;
  const symbol_record* s = reference->type_of_operation == op_member ? nullptr : base_symbol(reference);
  const bool derived = s != nullptr && (s->flags & flag_expansion) != 0;
  const bool excluded = s != nullptr && symbol_excluded(s);
  int32_t answer;
  // Symbols with the expansion flag skip the position rules: any linear dependence on the loop
  // gives 1.
  if (derived) {
    answer = unit > 0 || nonunit > 0 ? 1 : 0;
  } else if (unit > 1 || nonunit > 0) {
    answer = 2;
  } else if (unit == 0) {
    answer = 0;
  } else {
    // A single unit subscript is class 1 only in the outermost position. For a[i][j] loop j gives
    // 1, while loop i, at position 2, gives 2 because it jumps over a whole row. Under a top
    // member, position 1 never occurs, so such a reference cannot reach 1.
    answer = first_unit ? 1 : 2;
  }
  return answer == 1 && excluded ? 2 : answer;
}

bool vector_optimizer_reference_costs_double(const expression_node* reference) {
  // Follows left operands to the base symbol, whose operator tells how the reference is used; a
  // chain that ends without meeting one costs single.
  for (const expression_node* n = reference; n != nullptr; n = left_of(n)) {
    const int32_t op = n->type_of_operation;
    if (op == op_ref_def || op == op_ref_read) return true;
    if (op == op_ref_use) return false;
  }
  return false;
}

// Weighted memory cost of the expression for the loop: invariant references are free, unit ones
// cost 1, and the rest cost as many units as elements fit in a cache line, all doubled where the
// base says so.
int32_t vector_optimizer_count_expression(const expression_node* expression, const block_record* loop) {
  if (expression == nullptr || loop == nullptr) return 0;
  const int32_t line = option_cells.int_value[resolution_cells::int_cacheline];
  int32_t sum = 0;
  for_each_reference(expression, [&](const expression_node* r) {
    if (!vector_optimizer_reference_countable(r)) return;
    const int32_t c = vector_optimizer_classify_reference(r, loop);
    if (c == 0) return;
    const int32_t twice = vector_optimizer_reference_costs_double(r) ? 2 : 1;
    if (c == 1) {
      sum += twice;
      return;
    }
    // A size below 1 is raised to 1 to keep the division valid.
    const int32_t w = std::max(1, type_size(r->type));
    // Rounds up, in 64 bits so the addition cannot overflow. A line of 64 and 8-byte elements give
    // (64 + 7) / 8 = 8, or 16 when doubled; without a positive line size 4 is assumed.
    const int32_t e = line < 1 ? 4 : static_cast<int32_t>((static_cast<int64_t>(line) + w - 1) / w);
    sum += twice * e;
  });
  return sum;
}

int32_t vector_optimizer_loop_trip_estimate(const block_record* loop) {
  if (loop == nullptr) return vector_optimizer_default_trip_estimate;
  // The loop's own estimate is used only when flagged usable and not negative.
  const bool own = (loop->block_flags2 & block_flag2_estimate_usable) != 0 && loop->block_number_word >= 0;
  const int32_t estimate = own ? loop->block_number_word : vector_optimizer_default_trip_estimate;
  const expression_node* lower = cell_index(do_cell(loop, op_do_initial));
  const expression_node* upper = cell_index(do_cell(loop, op_do_limit));
  // With neither bound known the default is returned even if the loop has an estimate of its own;
  // that estimate serves when a bound is known but the pair is not constant.
  if (!valid_index(lower) && !valid_index(upper)) return vector_optimizer_default_trip_estimate;
  int32_t lo = 0;
  int32_t up = 0;
  if (!constant_index(lower, lo) || !constant_index(upper, up)) return estimate;
  // 64-bit arithmetic, since the difference of two 32-bit bounds may not fit in 32; the clamp at
  // the end brings it back. Bounds 1 and 100 give 100, while 5 and 1 give -3, so callers can
  // receive zero or a negative number.
  int64_t n = static_cast<int64_t>(up) - lo + 1;
  const expression_node* step = cell_index(do_cell(loop, op_do_step));
  if (valid_index(step)) {
    int32_t by = 0;
    // The zero test guards the division. With a step that is not a usable constant the loop's own
    // estimate replaces the count, or, lacking one, the count stays undivided.
    if (constant_index(step, by) && by != 0)
      n /= by;
    else if (own)
      n = loop->block_number_word;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX));
}

void vector_optimizer_count_statement_tables(const expression_node* expression, const loop_nest_tree* tree, int32_t which) {
  if (expression == nullptr || tree == nullptr) return;
  vector_optimizer_state& st = vo();
  // The vectors are rebuilt for each statement with entry k of the tree at index k - 1 in both,
  // and must be complete before the first reference is examined.
  st.index_symbols.clear();
  st.loop_blocks.clear();
  for (int32_t k = 1; k <= tree->count; ++k) {
    st.loop_blocks.push_back(tree->entry(k).loop);
    st.index_symbols.push_back(vector_optimizer_loop_index_symbol(tree->entry(k).loop));
  }
  // Any selector other than the best-ordering one goes to the current table. The counts are added
  // to what is there.
  vector_optimizer_table& table = which == vector_optimizer_table_best_ordering ? st.best : st.current;
  for_each_reference(expression, [&](const expression_node* r) {
    if (!vector_optimizer_reference_countable(r)) return;
    use_matrices m = reference_matrices(r);
    tally_matrices(m, tree, table);
  });
  // Emptied again so that no block pointers outlive the statement.
  st.index_symbols.clear();
  st.loop_blocks.clear();
}

void vector_optimizer_print_tables() {
  vector_optimizer_state& st = vo();
  LQQPLN(unit_output);
  LQQPLN(unit_output);
  print_table("Best ordering stride counts", st.best);
  LQQPLN(unit_output);
  LQQPLN(unit_output);
  LQQPLN(unit_output);
  print_table("This ordering stride counts", st.current);
  LQQPLN(unit_output);
}

// Here the index must sit in the subscript next to the base, the reverse of
// vector_optimizer_reference_unit. In a[i][j] loop i answers 1, since the j passed on the way down
// is free of i; loop j answers 0 at once.
int32_t vector_optimizer_reference_is_unit_variant(const expression_node* reference, const block_record* loop,
                                         int32_t index_symbol) {
  if (reference == nullptr || !vector_optimizer_reference_countable(reference)) return 0;
  for (const expression_node* n = reference; n != nullptr;) {
    const int32_t op = n->type_of_operation;
    if (op == op_deref || op == op_paren) {
      n = right_of(n);
      continue;
    }
    if (op != op_subscript) return 0;
    const expression_node* l = n->left_node();
    const expression_node* subscript = n->right_node();
    if (l != nullptr && op_is_reference(l->type_of_operation))
      return vector_optimizer_subscript_is_simple(subscript, loop, index_symbol) ? 1 : 0;
    // A member under the subscript ends the descent: the member's whole subtree must be free of
    // the index, and this subscript decides.
    if (l != nullptr && l->type_of_operation == op_member)
      return !vector_optimizer_expr_mentions_index(l, loop, index_symbol) &&
                     vector_optimizer_subscript_is_simple(subscript, loop, index_symbol)
                 ? 1
                 : 0;
    if (vector_optimizer_expr_mentions_index(subscript, loop, index_symbol)) return 0;
    n = l;
  }
  return 0;
}

int32_t vector_optimizer_count_nonunit_references(const expression_node* expression, const block_record* loop) {
  vector_optimizer_state& st = vo();
  st.nonunit_loop = loop;
  int32_t count = 0;
  for_each_reference(expression, [&](const expression_node* r) {
    if (!vector_optimizer_reference_countable(r)) return;
    // Counts non-unit and nonlinear references alike. Each classification also resets the state's
    // loop and step.
    if (vector_optimizer_classify_reference(r, loop) >= 2) ++count;
  });
  return count;
}

// Drops the loop pointers and lists of an earlier run but leaves both stride tables as they are;
// only the reset below replaces those as well, and it also takes back the initialised mark.
void vector_optimizer_module_init() {
  vector_optimizer_state& st = vo();
  st.initialised = true;
  st.current_loop = nullptr;
  st.nonunit_loop = nullptr;
  st.index_symbols.clear();
  st.loop_blocks.clear();
}
bool vector_optimizer_module_initialised() { return vo().initialised; }
void vector_optimizer_module_clear_initialised() { vo().initialised = false; }
void vector_optimizer_module_reset() { vo() = vector_optimizer_state{}; }

}  // namespace lor
