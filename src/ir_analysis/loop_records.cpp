/*
 * Numbers the loops of a nest and gives each a record of its statement range, relatives and
 * bounds. full_number_loops drives the recursive full_fill_loop_record, which takes the bounds
 * from the clause chain of the loop's head statement and has full_bound_tree turn them into
 * condition trees. Separately, full_group_statements ties statements that touch the same written
 * array into rings, and the query functions search index expressions or condition trees for a loop
 * or a symbol. The trees and the rings sit in one static state, while loop numbers are kept in the
 * blocks themselves. full_count_loops has to run before numbering, because it clears those words.
 */
#include "ir_analysis/loop_records.hpp"

#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/reference_atoms.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/stmt_states.hpp"

namespace lor {

namespace {

struct loop_records_state {
  bool initialised = false;
  std::intptr_t scratch = 0;
  loop_nest_tree_list trees;
  std::vector<int32_t> group_next;  // per item (index item): the next item of its group ring
};
loop_records_state& lr() {
  static loop_records_state s;
  return s;
}

// Statements that take place in a loop's range: numbered ones other than END IF.
bool numbered(const statement_record* s) { return full_stmt_significant(s, false); }

// The first numbered statement after the loop's head and the last before its end, 0 when none.
int32_t first_in_range(const block_record* b) {
  // The test comes before the stop, so a significant statement that is itself block_last still
  // counts.
  for (const statement_record* s = b->block_first != nullptr ? b->block_first->lexical_succ : nullptr; s != nullptr;
       s = s->lexical_succ) {
    if (numbered(s)) return s->item_number;
    if (s == b->block_last) break;
  }
  return 0;
}
int32_t last_in_range(const block_record* b) {
  // The walk starts on block_last itself; a loop end fails the significance test and the walk
  // moves back into the body. The head is never tested.
  for (const statement_record* s = b->block_last; s != nullptr && s != b->block_first; s = s->lexical_pred)
    if (numbered(s)) return s->item_number;
  return 0;
}

// The index expression a DO clause cell carries (its scratch0); nil when none hangs there.
expression_node* cell_index_expression(const expression_node* cell) {
  return cell == nullptr ? nullptr : cell->scratch0.node();
}

// Answers 0 when there is no block, no head statement, no index cell or no reference below that
// cell, so callers can treat 0 as "no index".
int32_t loop_index_symbol(const block_record* b) {
  if (b == nullptr || b->block_first == nullptr) return 0;
  expression_node* index_cell = nullptr;
  expression_node* lower = nullptr;
  expression_node* upper = nullptr;
  expression_node* step = nullptr;
  full_loop_control_parts(b->block_first, index_cell, lower, upper, step);
  if (index_cell == nullptr) return 0;
  const expression_node* ref = index_cell->left_node();
  return ref != nullptr ? ref->right_value() : 0;
}

// These nodes keep a symbol number in their right field, so that field must not be followed as a
// subtree.
bool is_symbol_reference(int32_t op) { return op == op_ref_use || op == op_ref_def || op == op_ref_read; }

// The operand fields of an index-expression node that hold subtrees.
bool has_left_operand(const expression_node* e) {
  // The leaves are ruled out before the operator table is asked, since their left field can hold a
  // constant's value or a loop's block instead of a node.
  const int32_t op = e->type_of_operation;
  return !is_symbol_reference(op) && op != op_constant && op != op_loop_sdi && op != op_loop_index &&
         op_has_left(op);
}
bool has_right_operand(const expression_node* e) {
  const int32_t op = e->type_of_operation;
  return !is_symbol_reference(op) && op != op_constant && op != op_loop_sdi && op != op_loop_index &&
         op_has_right(op);
}

// Whether some node of a valid index expression answers the test; leaves (references, constants,
// loop terms) end the descent.
template <class F>
bool any_index_node(const expression_node* e, F test) {
  std::vector<const expression_node*> stack;
  if (e != nullptr) stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    // An invalid node is dropped with everything below it, but the nodes already on the stack are
    // still tested.
    if (!indexexpr_valid(n)) continue;
    if (test(n)) return true;
    if (has_right_operand(n)) stack.push_back(n->right_node());
    if (has_left_operand(n)) stack.push_back(n->left_node());
  }
  return false;
}

}  // namespace

bool full_stmt_significant(const statement_record* s, bool end_if) {
  if (s == nullptr || s->item_number <= 0) return false;
  const int32_t kind = s->type_of_statement;
  const int32_t state = stmt_state_of_kind(kind, true, stmt_state_pending);
  if (state == stmt_state_loop_head || state == stmt_state_loop_end) return false;
  if (kind == stmt_kind_continue || kind == stmt_kind_null) return false;
  return end_if || kind != stmt_kind_end_if;
}

loop_nest_tree_list& full_nest_trees() { return lr().trees; }

// The list owns its trees through unique_ptr, so the assignment destroys them; tree and record
// pointers kept elsewhere dangle afterwards.
void full_nest_trees_clear() { lr().trees = loop_nest_tree_list{}; }

bool full_is_numbered_kind(int32_t kind) {
  return kind == block_kind_wrapped_loop || kind == block_kind_forall || kind == block_kind_doall ||
         kind == block_kind_reduction || kind == block_kind_recurrence;
}

// The result is an upper limit on the numbers given later: loops without a significant statement
// are counted here but left out by full_fill_loop_record. An outer loop with two inner ones, one
// of them empty, counts 3 and is numbered up to 2.
int32_t full_count_loops(block_record* root) {
  int32_t count = 0;
  std::vector<block_record*> stack;
  if (root != nullptr) stack.push_back(root);
  while (!stack.empty()) {
    block_record* b = stack.back();
    stack.pop_back();
    b->scratch1 = 0;
    b->scratch2 = 0;
    if (full_is_numbered_kind(b->block_kind)) ++count;
    for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) stack.push_back(c);
  }
  return count;
}

int32_t full_loop_number(const block_record* block) {
  return block == nullptr ? 0 : static_cast<int32_t>(block->scratch1);
}

// Gives the block its number before descending, which makes the order pre-order. If A holds B and
// C, and B holds D, the numbers are A 1, B 2, D 3, C 4; B and C are linked as siblings 2 and 4,
// both with parent 1 and level 2, while D has parent 2 and level 3.
void full_fill_loop_record(loop_nest_tree* tree, int32_t& counter, block_record* block, int32_t parent,
                           int32_t& prev_sibling, int32_t level) {
  if (full_is_numbered_kind(block->block_kind)) {
    const int32_t first = first_in_range(block);
    const int32_t last = last_in_range(block);
    // Leaving before the counter and the sibling cell change keeps the numbers free of gaps and
    // lets the sibling links pass over this loop. Its scratch1 is not written either, so it reads
    // as unnumbered only if it was cleared beforehand.
    if (first == 0 || last == 0) return;  // nothing numbered inside: the loop and its inner loops stay out
    expression_node* lower = nullptr;
    expression_node* upper = nullptr;
    full_loop_bounds(block, lower, upper);
    const int32_t number = ++counter;
    block->scratch1 = number;
    block->scratch2 = 0;
    // Growing the vector may move the records, so the reference below is taken after the resize
    // and must not be used once the recursion has started.
    if (static_cast<int32_t>(tree->entries.size()) < number) tree->entries.resize(static_cast<std::size_t>(number));
    full_loop_record& r = tree->entry(number);
    r.loop = block;
    r.level = level;
    r.prev_sibling = prev_sibling;
    r.next_sibling = 0;
    r.parent = parent;
    r.first_stmt = first;
    r.last_stmt = last;
    r.cycle_first = 0;
    r.cycle_last = 0;
    r.lower_bound = full_bound_tree(lower);
    r.upper_bound = full_bound_tree(upper);
    r.bounds_rewritten = 0;
    if (prev_sibling != 0) tree->entry(prev_sibling).next_sibling = number;
    prev_sibling = number;
    // A fresh cell for each parent keeps sibling links among loops that share that parent.
    int32_t inner_prev = 0;
    for (block_record* c = block->block_inner; c != nullptr; c = c->block_next)
      full_fill_loop_record(tree, counter, c, number, inner_prev, level + 1);
    return;
  }
  // A block that is no loop is transparent: loops below it get the same parent and level as loops
  // beside it, and share their sibling chain.
  for (block_record* c = block->block_inner; c != nullptr; c = c->block_next)
    full_fill_loop_record(tree, counter, c, parent, prev_sibling, level);
}

void full_number_loops(block_record* root, loop_nest_tree* tree) {
  int32_t counter = 0;
  int32_t cell = 0;
  if (root != nullptr) full_fill_loop_record(tree, counter, root, 0, cell, 1);
  tree->count = counter;
}

void full_loop_control_parts(const statement_record* do_stmt, expression_node*& index_cell, expression_node*& lower,
                             expression_node*& upper, expression_node*& step) {
  index_cell = lower = upper = step = nullptr;
  if (do_stmt == nullptr) return;
  // Section cells and DO cells fill the same outputs, so callers need not know which form the head
  // uses. An output stays null if its cell is missing or carries no index expression.
  for (expression_node* c = do_stmt->stmt_expression; c != nullptr;) {
    switch (c->type_of_operation) {
      case op_do_index: index_cell = c; break;
      case op_section:
      case op_do_initial: lower = cell_index_expression(c); break;
      case op_section_upper:
      case op_do_limit: upper = cell_index_expression(c); break;
      case op_section2:
      case op_do_step: step = cell_index_expression(c); break;
      default: break;
    }
    if (!op_has_right(c->type_of_operation)) break;
    c = c->right_node();
  }
}

// Besides returning the bounds this changes the block: the flag is set when the index is in the
// block's symbol set, and is not cleared here otherwise.
void full_loop_bounds(block_record* block, expression_node*& lower, expression_node*& upper) {
  expression_node* index_cell = nullptr;
  expression_node* step = nullptr;
  full_loop_control_parts(block->block_first, index_cell, lower, upper, step);
  const int32_t index = loop_index_symbol(block);
  if (index != 0 && block_set_contains(index, block)) block->block_flags |= block_flag_index_in_set;
}

// Three outcomes must be kept apart: no expression gives an unanalysable node, an invalid one
// gives null, and anything else gives a tree. For n + 1 the result is a sum whose first operand is
// the variable n and whose second is the constant 1.
condition_node* full_bound_tree(const expression_node* e) {
  if (e == nullptr) return cond_node_new(cond_kind_unanalysable);
  if (!indexexpr_valid(e)) return nullptr;
  const int32_t op = e->type_of_operation;
  condition_node* n = nullptr;
  if (op == op_ref_use) {
    n = cond_node_new(cond_kind_variable);
    n->operand1 = e->right_value();
  } else if (op == op_add || op == op_subtract || op == op_multiply) {
    condition_node* a = full_bound_tree(e->left_node());
    condition_node* b = full_bound_tree(e->right_node());
    // One invalid operand makes the whole tree invalid, so the half that was built is disposed of
    // here, as nothing else holds it.
    if (a == nullptr || b == nullptr) {
      cond_tree_dispose(a);
      cond_tree_dispose(b);
      return nullptr;
    }
    n = cond_node_new(op == op_add ? cond_kind_sum : op == op_subtract ? cond_kind_difference : cond_kind_product);
    n->set_first(a);
    n->set_second(b);
  } else if (op == op_loop_sdi) {
    n = cond_node_new(cond_kind_loop_value);
    n->operand1 = reinterpret_cast<std::intptr_t>(e->left_block());
  } else if (op == op_constant) {
    n = cond_node_new(cond_kind_constant);
    n->operand1 = e->left_value();
  } else {
    // Remaining operators, op_loop_index and the other two reference kinds among them, become a
    // leaf that points at the original node. No copy is made, so the expression has to outlive the
    // tree.
    n = cond_node_new(cond_kind_expression);
    n->operand1 = reinterpret_cast<std::intptr_t>(e);
  }
  return n;
}

// Builds the rings by merging. With items 1 to 3 each alone, joining 1 and 3 gives 1→3→1; joining
// 3 and 2 then swaps their successors and gives 1→3→2→1. Refilling the vector first also removes
// visited marks left from earlier use.
void full_group_statements(int32_t first, int32_t last) {
  std::vector<int32_t>& next = lr().group_next;
  const int32_t count = dep_item_count();
  // Slot 0 is unused so that item numbers index directly; items outside the range keep 0, meaning
  // no ring.
  next.assign(static_cast<std::size_t>(count + 1), 0);
  for (int32_t s = first; s <= last && s <= count; ++s)
    if (s >= 1) next[static_cast<std::size_t>(s)] = s;
  // Whether b is on a's ring.
  auto same_ring = [&](int32_t a, int32_t b) {
    int32_t x = a;
    do {
      if (x == b) return true;
      x = next[static_cast<std::size_t>(x)];
    } while (x != a && x != 0);
    return false;
  };
  // The listed symbols are the arrays: a scalar such as a loop index would tie every statement
  // that reads it to the one that sets it.
  for (const dependence_atom_symbol& sym : dep_graph().atom_symbols) {
    // A symbol without a write ties nothing together, since statements that merely read the same
    // array need no common group.
    if (sym.writes == nullptr || sym.symbol < 1 || sym.symbol > sym_count() || sym_fetch(sym.symbol)->rank <= 0) continue;
    int32_t previous = 0;
    // The previous item carries over from the writes to the reads, which is what joins readers to
    // writers.
    for (const expression_node* chain : {sym.writes, sym.reads}) {
      for (const expression_node* a = chain; a != nullptr; a = dep_atom_next(a)) {
        const int32_t s = dep_atom_item(a);
        if (s < first || s > last || s < 1 || s > count) continue;
        // Swapping successors inside one ring would split it: in 1→3→2→1, swapping those of 1 and
        // 2 leaves 1 alone and 2→3→2.
        if (previous != 0 && s != previous && !same_ring(previous, s)) {
          // Splice the two rings: exchange the successors of the two.
          std::swap(next[static_cast<std::size_t>(previous)], next[static_cast<std::size_t>(s)]);
        }
        previous = s;
      }
    }
  }
}

int32_t full_group_word(int32_t item) {
  const std::vector<int32_t>& next = lr().group_next;
  return item >= 0 && item < static_cast<int32_t>(next.size()) ? next[static_cast<std::size_t>(item)] : 0;
}

// A word of -3 still yields 3, so a ring can be walked while its items are being marked.
int32_t full_group_next(int32_t item) {
  const int32_t word = full_group_word(item);
  return word < 0 ? -word : word;
}

void full_group_set_word(int32_t item, int32_t word) {
  std::vector<int32_t>& next = lr().group_next;
  if (item >= 0 && item < static_cast<int32_t>(next.size())) next[static_cast<std::size_t>(item)] = word;
}

bool full_ie_mentions_loop(const expression_node* e, const block_record* loop) {
  return any_index_node(e, [loop](const expression_node* n) {
    const int32_t op = n->type_of_operation;
    return (op == op_loop_sdi || op == op_loop_index) && n->left_block() == loop;
  });
}

// Leans towards yes: a bound that cannot be analysed counts as mentioning the loop, whereas a null
// tree, a plain variable or a constant does not. Expression leaves are searched node by node,
// which also finds op_loop_index terms.
bool full_cond_mentions_loop(const condition_node* t, const block_record* loop) {
  if (t == nullptr) return false;
  switch (t->kind) {
    case cond_kind_sum:
    case cond_kind_difference:
    case cond_kind_product:
    case cond_kind_min:
    case cond_kind_max:
      return full_cond_mentions_loop(t->first(), loop) || full_cond_mentions_loop(t->second(), loop);
    case cond_kind_loop_value: return t->block() == loop;
    case cond_kind_expression: return full_ie_mentions_loop(t->expression(), loop);
    case cond_kind_unanalysable: return true;
    default: return false;
  }
}

// Null stands for a unit step, whether written or implied. Other steps, such as 2, -1 or an
// invalid expression, come back unchanged for the caller to judge.
expression_node* full_loop_step(const block_record* block) {
  expression_node* index_cell = nullptr;
  expression_node* lower = nullptr;
  expression_node* upper = nullptr;
  expression_node* step = nullptr;
  full_loop_control_parts(block->block_first, index_cell, lower, upper, step);
  if (step != nullptr && indexexpr_valid(step) && step->type_of_operation == op_constant && step->left_value() == 1)
    return nullptr;
  return step;
}

bool full_ie_refers_to(int32_t symbol, const expression_node* e) {
  return any_index_node(e, [symbol](const expression_node* n) {
    return is_symbol_reference(n->type_of_operation) && n->right_value() == symbol;
  });
}

// True for a loop over i whose own lower bound, upper bound or step refers to i. Absent and
// invalid parts count as not referring to it.
bool full_bounds_use_index(const block_record* block) {
  expression_node* index_cell = nullptr;
  expression_node* lower = nullptr;
  expression_node* upper = nullptr;
  expression_node* step = nullptr;
  full_loop_control_parts(block->block_first, index_cell, lower, upper, step);
  const int32_t index = loop_index_symbol(block);
  if (index == 0) return false;
  return full_ie_refers_to(index, lower) || full_ie_refers_to(index, upper) || full_ie_refers_to(index, step);
}

// Trees and rings survive this call; only the reset below drops them.
void loop_records_module_init() {
  lr().initialised = true;
  lr().scratch = 0;
}
bool loop_records_initialised() { return lr().initialised; }
void loop_records_module_reset() { lr() = loop_records_state{}; }

}  // namespace lor
