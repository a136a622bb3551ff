// Limitscope: narrower scopes for scalars around DO loops (see the header).
#include "induction/limitscope.hpp"

#include <algorithm>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_typing.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "parallel/expr_simplified.hpp"
#include "scalar/lifetime.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

// collect_bound_refs tests this bit on the symbol a bound reads. When it is set, the read is moved
// to a temporary in front of the loop at once, instead of being recorded to wait for a store.
constexpr std::uint32_t flag_hoisted_variable = 0x800000u;  // a variable whose reads leave bounds

// One read inside a loop bound that may still have to be replaced. The node pointer refers into
// the DO statement's own expression tree, so changing the node changes the bound. The done mark
// means that the node already reads a temporary.
struct bound_reference {
  int32_t symbol = 0;
  expression_node* node = nullptr;
  bool done = false;
  int32_t kind = 0;  // 0 a use of a variable, 1 a member or subscript reference
};

// What is known of the open loop at one nest depth. Temporaries for its bounds are assigned in
// front of the insertion statement, and do_statement gets the restructured flag when a bound
// changes. The references are appended as the bounds are walked, and protect_bounds_for relies on
// that order.
struct level_record {
  statement_record* insertion = nullptr;
  block_record* loop = nullptr;
  statement_record* do_statement = nullptr;
  std::vector<bound_reference> references;  // newest last
};

// An integer scalar seen by note_scalars. The copy is 0 until private_loop makes an index copy for
// the symbol. Later loops over the same index then reuse that copy, so a symbol gets at most one
// in a run.
struct scalar_entry {
  int32_t symbol = 0;
  int32_t copy = 0;
};

// Working data of one run. scan_statements fills the scalars and keeps the indices of the open
// loops on the stack. In mode 1 it also keeps a bound record for each open depth. In mode 0
// private_indices reads the scalars to choose loops. limitscope_phase starts from a fresh state
// and empties the levels and scalars at its end.
struct limitscope_state {
  bool initialised = false;
  int32_t mode = 0;
  std::vector<scalar_entry> scalars;
  std::vector<level_record> levels;  // by nest depth
  std::vector<int32_t> index_stack;
};
limitscope_state st;

bool valid_symbol(int32_t s) { return s >= 1 && s <= sym_count(); }

// Grows the vector on demand, which would invalidate references returned earlier. limitscope_phase
// therefore sizes it for the deepest block before the scan, and callers can hold a record while
// asking for the same or a lower depth. A negative depth is taken as 0.
level_record& level(int32_t l) {
  if (l < 0) l = 0;
  if (static_cast<std::size_t>(l) >= st.levels.size()) st.levels.resize(static_cast<std::size_t>(l) + 1);
  return st.levels[static_cast<std::size_t>(l)];
}

scalar_entry* find_scalar(int32_t symbol) {
  for (scalar_entry& e : st.scalars)
    if (e.symbol == symbol) return &e;
  return nullptr;
}

void add_scalar(int32_t symbol) {
  if (find_scalar(symbol) == nullptr) st.scalars.push_back(scalar_entry{symbol, 0});
}

// Tells whether the symbol is the index of a loop that is open at this point of the scan. Such
// references are not noted, so an index enters the scalar list only through a reference outside
// its own loop.
bool on_index_stack(int32_t symbol) {
  for (int32_t s : st.index_stack)
    if (s == symbol) return true;
  return false;
}

// The result stays 0 if do_loop_control sets no index, and valid_symbol rejects 0.
int32_t do_index(const statement_record* s) {
  int32_t index = 0;
  expression_node *lo = nullptr, *hi = nullptr, *step = nullptr;
  do_loop_control(s, index, lo, hi, step);
  return index;
}

// The cell of the chain with the operator (nil when absent).
expression_node* clause_cell(expression_node* chain, int32_t op) {
  for (expression_node* c = chain; c != nullptr; c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr)
    if (c->type_of_operation == op) return c;
  return nullptr;
}

// --- Noting scalars. ---

void note_scalars(const expression_node* root) {
  if (root == nullptr) return;
  expr_walk_stack<const expression_node*> todo;
  todo.push(root);
  while (!todo.empty()) {
    const expression_node* n = todo.pop();
    const int32_t op = n->type_of_operation;
    if (op == op_ref_use || op == op_ref_def || op == op_ref_read) {
      const int32_t y = n->right_value();
      if (type_is_integer(n->type) && n->shape == shape_scalar && valid_symbol(y) && !on_index_stack(y))
        add_scalar(y);
      continue;
    }
    if (op_is_reference(op)) continue;
    // The left side of this cell is the loop's own index, which must not count as an outside
    // reference. Only the rest of the clause chain, on the right, is followed.
    if (op == op_do_index) {
      if (n->right.is_set()) todo.push(n->right_node());
      continue;
    }
    if (op_has_right(op) && n->right.is_set()) todo.push(n->right_node());
    if (op_has_left(op) && n->left.is_set()) todo.push(n->left_node());
  }
}

// --- Temporaries and inserted assignments. ---

int32_t new_temporary(int32_t type) { return temp_new_symbol(type, 0); }

// The node moves into a new node (the subtree with it); the old node becomes a use of t.
expression_node* move_into_use(expression_node* n, int32_t t, int32_t type) {
  // The content goes to a new node and the old one is rewritten in place, so the parent's link and
  // any bound_reference to it stay valid. The caller then owns the moved subtree and makes it the
  // value of an assignment.
  expression_node* moved = expr_new_node(true);
  moved->type_of_operation = n->type_of_operation;
  moved->type = n->type;
  moved->shape = n->shape;
  moved->left = n->left;
  moved->right = n->right;
  n->type_of_operation = op_ref_use;
  n->type = type;
  n->shape = shape_scalar;
  n->left.clear();
  n->set_right_value(t);
  return moved;
}

void insert_assignment(int32_t t, expression_node* value, statement_record* before, int32_t line) {
  statement_record* made = nullptr;
  expression_node* target = expr_make_symref(t, op_ref_def);
  stmt_create(made, stmt_kind_assignment, expr_make_op(target, op_assign, value), line, 0, before, nullptr, false,
              nullptr, nullptr);
}

// Evaluates the subtree once, in front of the loop: t = subtree goes before the insertion
// statement and the bound reads t. The type given is that of the temporary and of the new use. The
// moved node keeps its own type.
void hoist(expression_node* n, int32_t type, level_record& rec) {
  const int32_t t = new_temporary(type);
  expression_node* moved = move_into_use(n, t, type);
  insert_assignment(t, moved, rec.insertion, rec.do_statement->line);
  rec.do_statement->stmt_flags |= stmt_flag_restructured;
}

// --- Bound records. ---

void collect_bound_refs(int32_t index_type, expression_node* bound, level_record& rec) {
  // The walk stops at each reference, call and hoisted subtree, so a subscript expression is
  // recorded or moved as a whole and its inner parts get no record of their own. Plain operators
  // are descended into: 2*N+M gives one record for N and one for M.
  std::vector<expression_node*> todo{bound};
  while (!todo.empty()) {
    expression_node* n = todo.back();
    todo.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_ref_use) {
      const int32_t y = n->right_value();
      if (!valid_symbol(y)) continue;
      const symbol_record* r = sym_fetch(y);
      if ((r->flags & flag_hoisted_variable) != 0)
        hoist(n, index_type, rec);
      else if (r->symbol_class == sym_class_variable)
        rec.references.push_back(bound_reference{y, n, false, 0});
      continue;
    }
    if (op == op_member || op == op_subscript) {
      const int32_t base = expr_base_symbol_deep(n);
      if (!valid_symbol(base)) continue;
      if ((sym_fetch(base)->flags & flag_hoisted_variable) == 0)
        rec.references.push_back(bound_reference{base, n, false, 1});
      else
        hoist(n, index_type, rec);
      continue;
    }
    if (op == op_call || op == op_function_call) {
      hoist(n, index_type, rec);
      continue;
    }
    // An intrinsic keeps its own result type for the temporary, whereas the other calls take the
    // type of the loop index.
    if (op == op_intrinsic_call) {
      hoist(n, n->type, rec);
      continue;
    }
    if (op_is_reference(op)) continue;
    if (op_has_left(op) && n->left.is_set()) todo.push_back(n->left_node());
    if (op_has_right(op) && n->right.is_set()) todo.push_back(n->right_node());
  }
}

// Normally new assignments go directly in front of the DO. When related_block is a block that
// really encloses the loop, they go in front of that block's first statement instead. The walk
// over block_outer proves the enclosure, and without it the DO statement is used.
statement_record* insertion_point(block_record* loop, statement_record* do_statement) {
  const block_record* outer = loop->related_block;
  if (outer != nullptr && outer != loop && outer->block_first != nullptr) {
    for (const block_record* p = loop->block_outer; p != nullptr; p = p->block_outer)
      if (p == outer) return outer->block_first;
  }
  return do_statement;
}

void record_loop_bounds(statement_record* s, int32_t l) {
  level_record& rec = level(l);
  rec.loop = s->block;
  rec.do_statement = s;
  rec.insertion = insertion_point(s->block, s);
  int32_t index_type = 0;
  expression_node* chain = s->stmt_expression;
  for (expression_node* c = chain; c != nullptr; c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr) {
    const int32_t op = c->type_of_operation;
    // The index type is taken from the index cell as the chain is walked, so that cell has to come
    // before the bound cells. Until it is met the type handed to collect_bound_refs is 0.
    if (op == op_do_index && c->left.is_set()) index_type = c->left_node()->type;
    if ((op == op_do_initial || op == op_do_limit || op == op_do_step) && c->left.is_set())
      collect_bound_refs(index_type, c->left_node(), level(l));
  }
}

// --- Store checks. ---

void protect_bounds_for(int32_t x, int32_t l) {
  // A store at depth l lies inside the loops of depths 1 to l, so the bounds of each of them may
  // read the changed variable. Depth 0 has no loop bounds and is passed over.
  for (int32_t k = 1; k <= l && static_cast<std::size_t>(k) < st.levels.size(); ++k) {
    level_record& rec = st.levels[static_cast<std::size_t>(k)];
    if (rec.references.empty() || rec.do_statement == nullptr) continue;
    bool first = true;
    int32_t plain = 0;
    // Walking from the newest record back, a done record for x means the older ones for x were
    // handled by the same earlier pass, so the search can stop. This also makes a second store of
    // x in the loop cost no second temporary.
    for (auto it = rec.references.rbegin(); it != rec.references.rend(); ++it) {
      bound_reference& r = *it;
      if (r.symbol != x) continue;
      if (r.done) break;
      // Two member or subscript references with the same base may name different elements, so each
      // one gets a temporary of its own.
      if (r.kind == 1) {
        const int32_t type = r.node->type;
        const int32_t t = new_temporary(type);
        expression_node* moved = move_into_use(r.node, t, type);
        insert_assignment(t, moved, rec.insertion, rec.do_statement->line);
        rec.do_statement->stmt_flags |= stmt_flag_restructured;
      } else {
        // Plain uses of x in one loop share one temporary. With DO I = N, 2*N and a store of N in
        // the body, t = N is placed before the loop once and the control becomes DO I = t, 2*t.
        if (first) {
          plain = new_temporary(r.node->type);
          insert_assignment(plain, expr_make_symref(x, op_ref_use), rec.insertion, rec.do_statement->line);
          rec.do_statement->stmt_flags |= stmt_flag_restructured;
          first = false;
        }
        r.node->set_right_value(plain);
      }
      r.done = true;
    }
  }
}

void check_statement(statement_record* s, int32_t l) {
  const int32_t k = s->type_of_statement;
  if (k >= stmt_kind_entry_heading || k == stmt_kind_goto || k == stmt_kind_stop || k == stmt_kind_continue || k == stmt_kind_null || k == stmt_kind_flow_source ||
      k == stmt_kind_flow_sink) return;
  if (s->stmt_expression == nullptr) return;
  // The stored symbols are gathered first and the bounds changed afterwards. op_ref_read counts as
  // a store here, just as op_ref_def does. A symbol listed twice is harmless because its records
  // are done after the first pass.
  std::vector<int32_t> stored;
  expr_walk_stack<const expression_node*> todo;
  todo.push(s->stmt_expression);
  while (!todo.empty()) {
    const expression_node* n = todo.pop();
    const int32_t op = n->type_of_operation;
    if (op == op_ref_def || op == op_ref_read) {
      stored.push_back(n->right_value());
      continue;
    }
    if (op_is_reference(op)) continue;
    if (op_has_left(op) && n->left.is_set()) todo.push(n->left_node());
    if (op_has_right(op) && n->right.is_set()) todo.push(n->right_node());
  }
  for (int32_t x : stored) protect_bounds_for(x, l);
}

// --- The statement walk. ---

void scan_statements(block_record* root) {
  st.index_stack.clear();
  for (statement_record* s = root->block_first; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    const bool last = s == root->block_last;
    if (k < stmt_kind_first_nonexecutable) {
      if (k == stmt_kind_do) {
        note_scalars(s->stmt_expression);
        block_record* b = s->block;
        // A loop that is not to be optimized is skipped as a whole, with no push on the index
        // stack. Its end statement is stepped over too, so nothing is popped for it. If the root's
        // last statement lies within the skipped range the scan must end here, since the test at
        // the bottom would no longer meet it.
        if (b != nullptr && (b->block_flags2 & block_flag2_not_optimized) != 0 && b->block_first == s) {
          const bool root_ends = stmt_in_range(root->block_last, s, b->block_last);
          s = b->block_last;
          if (root_ends) break;
          continue;
        }
        st.index_stack.push_back(do_index(s));
        if (st.mode == 1 && b != nullptr) record_loop_bounds(s, b->block_depth);
      } else if (k == stmt_kind_enddo || k == stmt_kind_end_do) {
        // The index is popped only when the first flow successor is a DO, that is, when this end
        // statement really closes a loop on the stack.
        if (s->flow_succ_count > 0 && s->flow_succs[0] != nullptr &&
            s->flow_succs[0]->type_of_statement == stmt_kind_do && !st.index_stack.empty())
          st.index_stack.pop_back();
        // The record is cleared at the end of its loop. Otherwise a store in a later loop of the
        // same depth would change the bounds of this finished one.
        if (st.mode == 1 && s->block != nullptr) level(s->block->block_depth) = level_record{};
      } else if (s->stmt_expression != nullptr) {
        note_scalars(s->stmt_expression);
        if (st.mode == 1 && s->block != nullptr) check_statement(s, s->block->block_depth);
      }
    }
    if (last) break;
  }
}

// --- Privatisation. ---

// The controls, other than the lower bound, read nothing the loop stores and nothing through a
// pointer or a call.
bool reads_stored_in(const expression_node* e, const block_record* loop) {
  bool bad = false;
  expr_walk_stack<const expression_node*> todo;
  if (e != nullptr) todo.push(e);
  std::vector<int32_t> read;
  while (!todo.empty() && !bad) {
    const expression_node* n = todo.pop();
    const int32_t op = n->type_of_operation;
    if (op == op_deref || op == op_call || op == op_subroutine_call || op == op_function_call ||
        op == op_intrinsic_call || op == op_ref_def || op == op_ref_read)
      bad = true;
    if (op_is_reference(op)) {
      read.push_back(n->right_value());
      continue;
    }
    if (op_has_left(op) && n->left.is_set()) todo.push(n->left_node());
    if (op_has_right(op) && n->right.is_set()) todo.push(n->right_node());
  }
  if (bad) return true;
  // The body is searched even when the expression is null or a constant, so any call or pointer
  // access in the loop gives true by itself. The DO statement is left out of the search because it
  // holds the controls under test.
  for (statement_record* t = loop->block_first; t != nullptr; t = t->lexical_succ) {
    if (t != loop->block_first && t->type_of_statement < stmt_kind_first_nonexecutable) {
      if (t->type_of_statement == stmt_kind_call) return true;
      // A store of a variable read (or anything through a pointer or a call) in the body.
      expr_walk_stack<const expression_node*> w;
      if (t->stmt_expression != nullptr) w.push(t->stmt_expression);
      while (!w.empty()) {
        const expression_node* n = w.pop();
        const int32_t op = n->type_of_operation;
        if (op == op_call || op == op_subroutine_call || op == op_function_call || op == op_deref) return true;
        if (op == op_ref_def || op == op_ref_read) {
          for (int32_t y : read)
            if (n->right_value() == y) return true;
        }
        if (op_is_reference(op)) continue;
        if (op_has_left(op) && n->left.is_set()) w.push(n->left_node());
        if (op_has_right(op) && n->right.is_set()) w.push(n->right_node());
      }
    }
    if (t == loop->block_last) break;
  }
  return false;
}

// The exit mark sits on the block of the leaving statement only: a jump out of an inner loop may
// leave this loop too, and the final value stored after the loop would then overwrite the index
// the jump left. Any exit inside counts (a break into this loop's own body refuses too).
bool exit_inside(block_record* b) {
  bool found = (b->block_flags & block_flag_early_exit) != 0;
  if (!found && b->block_inner != nullptr)
    blocks_walk_preorder(b->block_inner, [&](const block_record* c) {
      if ((c->block_flags & block_flag_early_exit) != 0) found = true;
    });
  return found;
}

// Whether a statement of the loop takes the address of the variable: the address names the
// variable itself, so neither the copy may stand for it there nor the copy's value be the one a
// store through the address changes.
bool address_taken_in(int32_t x, const block_record* loop) {
  for (const statement_record* t = loop->block_first->lexical_succ; t != nullptr && t != loop->block_last;
       t = t->lexical_succ) {
    if (t->type_of_statement >= stmt_kind_first_nonexecutable || t->stmt_expression == nullptr) continue;
    expr_walk_stack<const expression_node*> w;
    w.push(t->stmt_expression);
    while (!w.empty()) {
      const expression_node* n = w.pop();
      const int32_t op = n->type_of_operation;
      if (op == op_address && n->right.is_set() && expr_base_symbol_deep(n->right_node()) == x) return true;
      if (op_is_reference(op)) continue;
      if (op_has_left(op) && n->left.is_set()) w.push(n->left_node());
      if (op_has_right(op) && n->right.is_set()) w.push(n->right_node());
    }
  }
  return false;
}

// Decides whether the loop can run over a copy of its index. The value stored after the loop is
// computed from the controls again, so the upper bound and step must still mean the same there.
// The step must be a constant other than 0, because its sign selects the guard in
// limitscope_final_value.
bool privatisable(block_record* b) {
  if ((b->block_flags & block_flag_entered_from_outside) != 0 || exit_inside(b)) return false;
  // The copy's statements would come between the host compiler's loop pragma and its loop.
  if (block_after_loop_pragma(b)) return false;
  const statement_record* d = b->block_first;
  if (d == nullptr || d->type_of_statement != stmt_kind_do || b->block_last == nullptr) return false;
  int32_t index = 0;
  expression_node *lo = nullptr, *hi = nullptr, *step = nullptr;
  do_loop_control(d, index, lo, hi, step);
  if (!valid_symbol(index) || lo == nullptr || hi == nullptr) return false;
  if (sym_fetch(index)->shape != shape_scalar) return false;
  int32_t step_value = 1;
  if (step != nullptr && (!lifetime_constant_value(step, step_value) || step_value == 0)) return false;
  if (expr_references_symbol(index, hi) || address_taken_in(index, b)) return false;
  return !reads_stored_in(hi, b) && !reads_stored_in(step, b);
}

void private_loop(block_record* b) {
  statement_record* d = b->block_first;
  const int32_t x = do_index(d);
  scalar_entry* entry = find_scalar(x);
  int32_t c = 0;
  if (entry != nullptr && entry->copy != 0) {
    c = entry->copy;
  } else {
    c = limitscope_make_index_copy(b, x);
    if (entry != nullptr) entry->copy = c;
  }
  expression_node* cell = clause_cell(d->stmt_expression, op_do_index);
  if (cell == nullptr || !cell->left.is_set()) return;
  cell->left_node()->set_right_value(c);
  d->stmt_flags |= stmt_flag_restructured;
  if (st.mode == 0) {
    // The body is rewritten before I = c is put in. In the other order that new statement would
    // itself be turned into c = c.
    for (statement_record* t = d->lexical_succ; t != nullptr && t != b->block_last; t = t->lexical_succ)
      if (t->type_of_statement < stmt_kind_first_nonexecutable && t->stmt_expression != nullptr)
        expr_replace_symbol(t->stmt_expression, x, c, nullptr, t);
  }
  statement_record* top = nullptr;
  stmt_create(top, stmt_kind_assignment,
              expr_make_op(expr_make_symref(x, op_ref_def), op_assign, expr_make_symref(c, op_ref_use)), d->line, 0,
              nullptr, d, false, nullptr, nullptr);
  // The bounds of this loop that read X get a copy made before the loop.
  level_record saved = level(1);
  level(1) = level_record{};
  record_loop_bounds(d, 1);
  check_statement(top, 1);
  level(1) = saved;
  limitscope_final_value(b, x);
  if (switch_block.assertions_on != 0) assertdb_copy_symbol_assertions(x, c, b);
}

void private_indices(block_record* first) {
  std::vector<block_record*> todo;
  for (block_record* b = first; b != nullptr; b = b->block_next) todo.push_back(b);
  // The stack pops from its end, so siblings are pushed in reverse to be visited in order. An
  // outer loop is handled before the loops inside it, and a refused loop still has its inner loops
  // tried.
  std::reverse(todo.begin(), todo.end());
  while (!todo.empty()) {
    block_record* b = todo.back();
    todo.pop_back();
    bool children = true;
    if (b->block_kind == block_kind_wrapped_loop && (b->block_flags & block_flag_entered_from_outside) == 0) {
      if ((b->block_flags2 & block_flag2_not_optimized) != 0) {
        children = false;
      } else if ((b->feature_flags & (feature_optimize_1 | feature_scalaropt_1)) != 0) {
        const int32_t x = do_index(b->block_first);
        // Being in the scalar list means the index is referenced somewhere outside its own loop.
        // Without such a reference the loop keeps its index.
        const bool wanted = valid_symbol(x) && find_scalar(x) != nullptr;
        if (wanted && privatisable(b)) private_loop(b);
      }
    }
    if (!children) continue;
    std::vector<block_record*> inner;
    for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) inner.push_back(c);
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) todo.push_back(*it);
  }
}

int32_t deepest_level() {
  int32_t d = 0;
  for (int32_t n = 0; n <= current_unit_globals.block_count; ++n) {
    const block_record* b = block_num_to_ptr(n, true);
    if (b != nullptr && b->block_depth > d) d = b->block_depth;
  }
  return d;
}

}  // namespace

bool limitscope_is_expression(const expression_node* node) {
  return node != nullptr && node->type_of_operation != op_ref_use && node->type_of_operation != op_constant;
}

int32_t limitscope_make_index_copy(block_record* loop, int32_t index) {
  symbol_record* r = sym_new(index, false);
  const int32_t c = r->number;
  // The flags are assigned, not added to, so whatever sym_new left in them is dropped and the copy
  // is marked as generated only, plus the IPA mark when the loop lies in an expanded routine.
  r->flags = flag_generated;
  if (switch_block.ipa_mode != 0 && (loop->block_flags & block_flag_expanded_routine) != 0) r->flags |= flag_ipa_copy;
  r->symbol_class = sym_class_variable;
  r->origin = 0;
  sym_copy_ctype(index, c);
  return c;
}

void limitscope_final_value(block_record* loop, int32_t index) {
  statement_record* d = loop->block_first;
  expression_node* lower_cell = clause_cell(d->stmt_expression, op_do_initial);
  expression_node* upper_cell = clause_cell(d->stmt_expression, op_do_limit);
  expression_node* step_cell = clause_cell(d->stmt_expression, op_do_step);
  if (lower_cell == nullptr || !lower_cell->left.is_set() || upper_cell == nullptr || !upper_cell->left.is_set())
    return;
  expression_node* lo = lower_cell->left_node();
  expression_node* step = step_cell != nullptr && step_cell->left.is_set() ? step_cell->left_node() : nullptr;
  int32_t step_value = 1;
  if (step != nullptr && !lifetime_constant_value(step, step_value)) step_value = 0;
  // A lower bound the final value cannot read again after the loop (an expression, or a variable
  // the body stores) is taken into a temporary before the loop, and the final value reads it.
  expression_node* lower_value = nullptr;
  if (limitscope_is_expression(lo) || reads_stored_in(lo, loop) || expr_references_symbol(index, lo)) {
    const int32_t t = new_temporary(lo->type);
    // The cell gets its new node first, then the old tree becomes the value of t's assignment, so
    // no node is shared between the two statements.
    lower_cell->set_left_node(expr_make_symref_typed(t, op_ref_use, lo->type, shape_scalar));
    insert_assignment(t, lo, insertion_point(loop, d), d->line);
    lower_value = expr_make_symref_typed(t, op_ref_use, lo->type, shape_scalar);
  } else {
    lower_value = expr_copy(lo);
  }
  // The count is a placeholder node that refers to the loop's block. It is written out by
  // temputil_rewrite_statement at the end, once the assignment stands in its place under the IF.
  expression_node* tc = expr_new_node(true);
  tc->type_of_operation = op_tripcount;
  tc->set_left_block(loop);
  tc->type = expr_loop_index_type(loop);
  tc->shape = shape_scalar;
  expression_node* f = step != nullptr ? expr_make_op(tc, op_multiply, expr_copy(step)) : tc;
  f = expr_make_op(f, op_add, expr_copy(lower_value));
  // The count of a loop that runs no iteration may have wrapped: after such a loop the index
  // keeps the lower bound, so the count is only read when the loop's own test admits a first trip.
  statement_record* at_lower = nullptr;
  stmt_create(at_lower, stmt_kind_assignment,
              expr_make_op(expr_make_symref(index, op_ref_def), op_assign, lower_value), d->line, 0, nullptr,
              loop->block_last, false, nullptr, nullptr);
  statement_record* made = nullptr;
  expression_node* assignment = expr_make_op(expr_make_symref(index, op_ref_def), op_assign, f);
  assignment = expr_take_simplified(assignment);
  // Placed after the plain assignment of the lower bound, so it overrides that value when the IF
  // admits it. The reverse order would lose the computed value.
  stmt_create(made, stmt_kind_assignment, assignment, d->line, 0, nullptr, at_lower, false, nullptr, nullptr);
  // The sign of the step picks the comparison: step 3 tests lower <= upper, step -2 tests lower >=
  // upper. Both bounds are copied because the originals still belong to other statements.
  expression_node* runs = expr_make_op(expr_copy(lower_value), step_value > 0 ? op_le : op_ge,
                                       expr_copy(upper_cell->left_node()));
  statement_record* guard = nullptr;
  stmt_enclose_in_if(made, made, runs, d->line, guard);
  statement_record* chain = nullptr;
  temputil_rewrite_statement(made, chain);
}

void limitscope_phase(int32_t mode) {
  st = limitscope_state{};
  st.initialised = true;
  st.mode = mode;
  if (sym_count() == 0) return;
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr || root->block_first == nullptr) return;
  // The early returns lie before this heap mark, so each path that sets it also reaches
  // heap_release.
  Lqqmrk();
  global_utilities_module_init();
  // Each helper module is set up only if it is not already in use, and only those set up here are
  // cleared at the end. A caller that had one initialised keeps it.
  const bool ran_temputil = !temputil_initialised();
  if (ran_temputil) temputil_module_init();
  const bool ran_temp_pool = !temp_pool_initialised();
  if (ran_temp_pool) temp_pool_init();
  const bool ran_looplist = !looplist_initialised();
  if (ran_looplist) looplist_init();
  if (deepest_level() >= 1) {
    st.levels.resize(static_cast<std::size_t>(deepest_level()) + 1);
    scan_statements(root);
    // The scan's records point into bound expressions, so they are emptied before private_loop
    // borrows depth 1. The size is kept, which leaves that depth available without growth.
    st.levels.assign(st.levels.size(), level_record{});
    // The first run leaves the indices alone: rerolling, peeling and induction recognition, which
    // run between the two runs, read the loop's own index. The copies serve the loops that may
    // run concurrently; a serial compilation keeps its loops over the user's index.
    if (mode == 0 && switch_block.parallel_runtime != 0 &&
        option_cells.flag[resolution_cells::flag_concurrentize] != 0)
      private_indices(root);
  }
  if (ran_looplist) looplist_clear_initialised();
  if (ran_temp_pool) temp_pool_clear_initialised();
  if (ran_temputil) temputil_clear_initialised();
  heap_release();
  st.levels.clear();
  st.scalars.clear();
}

void limitscope_module_reset() { st = limitscope_state{}; }

}  // namespace lor
