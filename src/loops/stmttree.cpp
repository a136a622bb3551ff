// Stmttree: statement trees under a node limit (see the header).
#include "loops/stmttree.hpp"

#include <cstdint>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"

namespace lor {
namespace {

// One shared state serves the whole walk, so the routines are not reentrant unless they save and
// restore current, which names the statement new assignments go in front of. The count is compared
// with limit only in reuse mode, and reuse_list holds the temporaries taken in that mode.
struct stmttree_state {
  bool initialised = false;
  std::uint32_t mask = 7;
  statement_record* current = nullptr;
  statement_record* last_created = nullptr;
  int32_t limit = 999;
  int32_t count = 0;
  std::vector<int32_t> reuse_list;
  bool reset = false, reuse = false;
};
stmttree_state tree;

bool floating(int32_t type) { return type >= 17 && type <= 22; }

// The operand in holder goes into a temporary (when it is no leaf), replaced by a use of it.
void operand_to_temp(expression_node*& holder) {
  // A leaf is neither moved nor walked, so the subscripts of an array element used as an operand
  // of a split node stay as they are.
  if (holder == nullptr || stmttree_is_leaf_node(holder)) return;
  statement_record* made = nullptr;
  int32_t temp = 0;
  // On failure the operand stays in place, and its own operands are not walked either.
  if (!stmttree_move_to_temp(holder, made, temp)) return;
  holder = expr_make_symref(temp, op_ref_use);
  tree.last_created = made;
  statement_record* saved = tree.current;
  // Temporaries needed by the moved value must be assigned before the assignment just made, so
  // that one becomes current. With mask 7 and floating operands, x = (a+b)*c + d first gives t1 =
  // (a+b)*c, then t2 = a+b in front of it, leaving t2 = a+b, t1 = t2*c, x = t1 + d.
  tree.current = made;
  expression_node* value = made->stmt_expression->right_node();
  // Passing the assignment as parent keeps stmttree_split_node from moving the same value again,
  // which would only add a copy.
  stmttree_rewrite_expression(value, made->stmt_expression);
  made->stmt_expression->set_right_node(value);
  tree.current = saved;
}

void split(expression_node*& holder, const expression_node* parent) {
  // A node moved whole is finished: its operands are not simplified further. When the move is
  // refused, the node stays and its operands that are no leaves move out instead.
  if (stmttree_split_node(holder, parent)) return;
  expression_node* e = holder;
  const int32_t op = e->type_of_operation;
  if (op_has_left(op)) {
    expression_node* l = e->left_node();
    operand_to_temp(l);
    // The rewrite changes only the local pointer, so it has to be stored back into the node.
    e->set_left_node(l);
  }
  if (op_has_right(op)) {
    expression_node* r = e->right_node();
    operand_to_temp(r);
    e->set_right_node(r);
  }
}

void walk_operands(expression_node* e, bool left, bool right) {
  const int32_t op = e->type_of_operation;
  if (left && op_has_left(op)) {
    expression_node* l = e->left_node();
    stmttree_rewrite_expression(l, e);
    e->set_left_node(l);
  }
  if (right && op_has_right(op)) {
    expression_node* r = e->right_node();
    stmttree_rewrite_expression(r, e);
    e->set_right_node(r);
  }
}

void rewrite_range_statement(statement_record* s) {
  if (s->type_of_statement == stmt_kind_assignment) {
    stmttree_rewrite_statement(s);
    // The release waits until the whole assignment is rewritten, since its temporaries are in use
    // together up to there. Without reset the count runs on over the following assignments. IF
    // statements do not trigger a release.
    if (tree.reset) {
      tree.count = 0;
      temp_release_all();
    }
    // Reuse stays within one assignment: a temporary of an earlier one is no longer found by the
    // operand lookup.
    if (tree.reuse) stmttree_free_reuse_list();
  } else if (s->type_of_statement == stmt_kind_logical_if || s->type_of_statement == stmt_kind_block_if) {
    if ((tree.mask & 0x80) != 0) {
      // The IF keeps only a use of the temporary; the arithmetic is then split in the new
      // assignment. A condition that is already a plain reference gives nil and is left alone.
      if (statement_record* made = stmttree_split_if_condition(s)) stmttree_rewrite_statement(made);
    } else {
      stmttree_rewrite_statement(s);
    }
  }
}

}  // namespace

void stmttree_module_init() {
  tree = stmttree_state{};
  tree.initialised = true;
}
bool stmttree_initialised() { return tree.initialised; }
void stmttree_clear_initialised() { tree.initialised = false; }

bool stmttree_is_leaf_node(const expression_node* e) {
  // An absent operand counts as a leaf, so no temporary is made for it.
  if (e == nullptr) return true;
  switch (e->type_of_operation) {
    case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: case op_member: case op_deref: case op_address:
    case op_subscript: case op_substring: case op_ref_other: case op_constant:
      return true;
    default: return false;
  }
}

int32_t stmttree_find_reusable_temp(const expression_node* e) {
  if (e == nullptr || e->type_of_operation != op_ref_use) return 0;
  for (int32_t t : tree.reuse_list)
    if (t == e->right_value()) return t;
  return 0;
}

bool stmttree_move_to_temp(const expression_node* e, statement_record*& made, int32_t& temp) {
  made = nullptr;
  temp = 0;
  // Without a current statement there is no place to insert, so callers set it first.
  if (e == nullptr || e->shape != expr_shape_scalar || tree.current == nullptr) return false;
  if (!tree.reuse) {
    temp = temp_get(e->type);
    ++tree.count;
  } else {
    const int32_t op = e->type_of_operation;
    // An operand that already is a listed temporary supplies the target: t1 + b becomes t1 = t1 +
    // b, which reads the old value before storing. This takes nothing new, so it works even when
    // the limit is reached.
    temp = op_has_left(op) ? stmttree_find_reusable_temp(e->left_node()) : 0;
    if (temp == 0 && op_has_right(op)) temp = stmttree_find_reusable_temp(e->right_node());
    if (temp == 0) {
      if (tree.count >= tree.limit) return false;
      temp = temp_get(e->type);
      ++tree.count;
      tree.reuse_list.push_back(temp);
    }
  }
  // The caller must put a use of temp where e stood, otherwise e would be evaluated twice.
  stmt_create(made, stmt_kind_assignment,
              expr_make_op(expr_make_symref(temp, op_ref_def), op_assign, const_cast<expression_node*>(e)),
              tree.current->line, 0, tree.current, nullptr, false, nullptr, nullptr);
  looplist_add_local_to_loops(temp, made->block, 0);
  return true;
}

bool stmttree_split_node(expression_node*& holder, const expression_node* parent) {
  if ((tree.mask & 0x100) == 0) return false;
  // Under an assignment a move would only turn x = e into t = e, x = t. A null parent, as for an
  // IF condition, does not prevent the move.
  if (parent != nullptr && (parent->type_of_operation == op_paren || parent->type_of_operation == op_assign))
    return false;
  statement_record* made = nullptr;
  int32_t temp = 0;
  if (!stmttree_move_to_temp(holder, made, temp)) return false;
  holder = expr_make_symref(temp, op_ref_use);
  tree.last_created = made;
  return true;
}

void stmttree_rewrite_expression(expression_node*& holder, const expression_node* parent) {
  expression_node* e = holder;
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  const std::uint32_t m = tree.mask;
  switch (op) {
    case op_add: case op_subtract:
      // Integer sums are only walked, while products and quotients below are split whatever their
      // type.
      if ((m & 0x1) != 0 && floating(e->type)) return split(holder, parent);
      return walk_operands(e, true, true);
    case op_multiply:
      if ((m & 0x2) != 0) return split(holder, parent);
      return walk_operands(e, true, true);
    case op_divide:
      if ((m & 0x4) != 0) return split(holder, parent);
      return walk_operands(e, true, true);
    case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge:
      if ((m & 0x8) != 0 && (floating(e->left_node()->type) || floating(e->right_node()->type)))
        return split(holder, parent);
      return walk_operands(e, true, true);
    case op_and: case op_or:
      if ((m & 0x10) != 0) return split(holder, parent);
      // The right operand is skipped only when 0x40 is set without 0x20; with both bits, or
      // neither, both sides are walked.
      return walk_operands(e, true, (m & 0x20) != 0 || (m & 0x40) == 0);
    case op_call: case op_intrinsic_call: case op_function_call: {
      if (stmttree_split_node(holder, parent)) return;
      // The call stays in place and only its arguments that are no leaves move out, in list order.
      for (expression_node* cell = e->right_node(); cell != nullptr && cell->type_of_operation == op_list;
           cell = cell->right_node()) {
        expression_node* arg = cell->left_node();
        operand_to_temp(arg);
        cell->set_left_node(arg);
      }
      return;
    }
    default: return walk_operands(e, true, true);
  }
}

void stmttree_rewrite_statement(statement_record* s) {
  if (switch_block.stmttree_only_in_loops != 0) {
    bool in_loop = false;
    for (const block_record* b = s->block; b != nullptr && !in_loop; b = b->block_outer)
      in_loop = b->block_kind >= block_kind_wrapped_loop && b->block_kind <= block_kind_recurrence;
    if (!in_loop) return;
  }
  const int32_t k = s->type_of_statement;
  if ((k != stmt_kind_assignment && k != stmt_kind_logical_if && k != stmt_kind_block_if) || s->stmt_expression == nullptr)
    return;
  statement_record* saved = tree.current;
  tree.current = s;
  // The statement's own field is passed, so a replaced root is stored directly in the statement.
  stmttree_rewrite_expression(s->stmt_expression, nullptr);
  tree.current = saved;
}

statement_record* stmttree_split_if_condition(statement_record* if_stmt) {
  expression_node* c = if_stmt->stmt_expression;
  if (c == nullptr) return nullptr;
  const int32_t op = c->type_of_operation;
  if ((op >= op_ref_use && op <= op_ref_list) || op == op_member || op == op_subscript) return nullptr;
  statement_record* saved = tree.current;
  // The temporary's assignment has to stand before the IF that reads it.
  tree.current = if_stmt;
  statement_record* made = nullptr;
  int32_t temp = 0;
  const bool moved = stmttree_move_to_temp(c, made, temp);
  tree.current = saved;
  if (!moved) return nullptr;
  if_stmt->stmt_expression = expr_make_symref(temp, op_ref_use);
  return made;
}

void stmttree_free_reuse_list() { tree.reuse_list.clear(); }

void stmttree_rewrite_statements(statement_record* first, statement_record* last, statement_record*& out_first,
                                 bool reset, bool reuse, bool check, int32_t node_limit) {
  (void)check;  // the option-controlled simplification it asks for has no switch on in this kernel
  out_first = first;
  if (first == nullptr) return;
  // New assignments go in front of first, so the start of the rewritten range is found again
  // through its predecessor: p, s becomes p, t1, s and out_first is t1.
  statement_record* before = first->lexical_pred;
  tree.last_created = nullptr;
  tree.reuse_list.clear();
  tree.reset = reset;
  tree.reuse = reuse;
  tree.limit = node_limit < 1 ? 999 : node_limit;
  tree.count = 0;
  // Only a pool started here is ended here; one already running belongs to the caller.
  const bool ran_pool = !temp_pool_initialised();
  if (ran_pool) temp_pool_init();
  for (statement_record* s = first; s != nullptr;) {
    // The successor is read before the rewrite. Assignments inserted before s are not visited by
    // this loop, as they were simplified when made.
    statement_record* next = s == last ? nullptr : s->lexical_succ;
    rewrite_range_statement(s);
    s = next;
  }
  if (ran_pool) temp_pool_clear_initialised();
  tree.reuse_list.clear();
  out_first = before != nullptr ? before->lexical_succ : first;
}

void stmttree_rewrite_unit() {
  stmt_fill_scratch1(0);
  const bool ran_pool = !temp_pool_initialised();
  if (ran_pool) temp_pool_init();
  tree.reset = tree.reuse = false;
  std::vector<statement_record*> pending;
  if (current_unit_globals.flow_source != nullptr) pending.push_back(current_unit_globals.flow_source);
  while (!pending.empty()) {
    statement_record* s = pending.back();
    pending.pop_back();
    // A statement can be pending several times, once per path to it; the mark lets it be rewritten
    // once and ends cycles in the flow graph.
    if (s == nullptr || s->scratch1 == -1) continue;
    s->scratch1 = -1;
    rewrite_range_statement(s);
    // Pushing in reverse makes the first successor the next one taken.
    for (int32_t n = s->flow_succ_count - 1; n >= 0; --n) {
      statement_record* t = s->flow_succs[n];
      // Temporaries are given back where the flow branches or joins; along a straight run they
      // stay taken.
      if (s->flow_succ_count > 1 || (t != nullptr && t->flow_pred_count > 1)) temp_release_all();
      pending.push_back(t);
    }
  }
  if (ran_pool) temp_pool_clear_initialised();
}

}  // namespace lor
