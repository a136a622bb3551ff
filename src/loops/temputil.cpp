// Temputil: placeholders of loop counts replaced by their values (see the header).
#include "loops/temputil.hpp"

#include <vector>

#include "c_layer/ctypeexpr.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/bounds_normalise.hpp"
#include "parallel/expr_simplified.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

struct temputil_state {
  bool initialised = false;
  statement_record* rewriting = nullptr;  // the statement whose placeholders are being replaced
};
temputil_state st;

constexpr std::uint32_t stmt_flag_temps_rewritten = 0x2;

bool is_placeholder(int32_t op) { return op == op_tripcount || op == op_raw_tripcount || op == op_loop_index; }

void internal_error(const char* text) { msg_report_p1(msg_internal_error, cs(text)); }

// The statements a count computation inserted go in front of the caller's chain.
void prepend_chain(std::intptr_t inserted, statement_record*& chain) {
  if (inserted == 0) return;
  auto* head = reinterpret_cast<statement_record*>(inserted);
  statement_record* tail = head;
  while (tail->scratch4 != 0) tail = reinterpret_cast<statement_record*>(tail->scratch4);
  tail->scratch4 = reinterpret_cast<std::intptr_t>(chain);
  chain = head;
}

// The symbols the tree reads, added to `reads`.
void collect_reads(const expression_node* tree, std::vector<int32_t>& reads) {
  std::vector<const expression_node*> pending;
  if (tree != nullptr) pending.push_back(tree);
  while (!pending.empty()) {
    const expression_node* e = pending.back();
    pending.pop_back();
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      reads.push_back(e->right_value());
      continue;
    }
    if (op == op_constant) continue;
    if (op_has_left(op) && e->left_node() != nullptr) pending.push_back(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push_back(e->right_node());
  }
}

int32_t assigned_symbol(const statement_record* s) {
  if (s->type_of_statement != stmt_kind_assignment) return 0;
  const expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign || e->left_node() == nullptr) return 0;
  const expression_node* t = e->left_node();
  return t->type_of_operation == op_ref_def ? t->right_value() : 0;
}

bool listed(const std::vector<int32_t>& symbols, int32_t symbol) {
  for (int32_t x : symbols)
    if (x == symbol) return true;
  return false;
}

// A count kept in a temporary is assigned just before its loop. A statement of an enclosing
// loop's body that comes before that assignment (the closed form of an outer induction variable
// read ahead of the inner loop) would read the temporary before it is set in the iteration: the
// value of the last iteration serially, and nothing on a processor's first iteration of a
// concurrent loop. The assignment, with the assignments of the same group it reads, is copied in
// front of the statement; the copies land on the chain.
void assign_count_before(statement_record* user, block_record* b, int32_t temp, statement_record*& chain) {
  if (user == nullptr || user->block == nullptr || b->block_first == nullptr) return;
  // The count's assignment among the statements right before the loop.
  statement_record* def = nullptr;
  for (statement_record* p = b->block_first->lexical_pred; p != nullptr; p = p->lexical_pred) {
    if (p->type_of_statement >= stmt_kind_first_nonexecutable) continue;
    if (assigned_symbol(p) == 0) break;
    if (assigned_symbol(p) == temp) {
      def = p;
      break;
    }
  }
  if (def == nullptr || def == user) return;
  // The innermost loop around the assignment; the user must be in its body ahead of it.
  block_record* loop = def->block == b ? b->block_outer : def->block;
  while (loop != nullptr && !block_kind_is_do_loop(loop->block_kind)) loop = loop->block_outer;
  if (loop == nullptr || loop->block_first == nullptr) return;
  bool inside = false;
  for (block_record* x = user->block; x != nullptr && !inside; x = x->block_outer) inside = x == loop;
  if (!inside) return;
  bool ahead = false;
  for (statement_record* x = loop->block_first; x != nullptr && x != def; x = x->lexical_succ)
    if (x == user) {
      ahead = true;
      break;
    }
  if (!ahead) return;
  // The group's assignments the count reads, newest last.
  std::vector<statement_record*> copied{def};
  std::vector<int32_t> reads;
  collect_reads(def->stmt_expression->right_node(), reads);
  for (statement_record* p = def->lexical_pred; p != nullptr && p != user; p = p->lexical_pred) {
    if (p->type_of_statement >= stmt_kind_first_nonexecutable) continue;
    const int32_t target = assigned_symbol(p);
    if (target == 0) break;
    if (!listed(reads, target)) continue;
    copied.push_back(p);
    collect_reads(p->stmt_expression->right_node(), reads);
  }
  for (std::size_t k = copied.size(); k-- > 0;) {
    statement_record* made = nullptr;
    stmt_create(made, stmt_kind_assignment, expr_copy(copied[k]->stmt_expression), user->line, 0, user, nullptr,
                false, nullptr, nullptr);
    made->scratch4 = reinterpret_cast<std::intptr_t>(chain);
    chain = made;
  }
}

// A count the statement reads outside loops around the count's loop (a last value after an
// outer loop) no longer belongs to those loops: its value of the last iteration is used after
// them, so a concurrent one must carry it out rather than give each processor a copy.
void release_count_from_outer_loops(int32_t count, const block_record* b, const statement_record* user) {
  if (switch_block.assertions_on == 0 || user == nullptr || user->block == nullptr) return;
  for (block_record* l = b->block_outer; l != nullptr; l = l->block_outer) {
    if (!block_kind_is_do_loop(l->block_kind)) continue;
    bool encloses_user = false;
    for (const block_record* x = user->block; x != nullptr && !encloses_user; x = x->block_outer)
      encloses_user = x == l;
    if (!encloses_user)
      assertdb_clear_property(count, assertdb_prop_loop_local | assertdb_prop_belongs_to_loop, l, 0);
  }
}

// The placeholder in the slot replaced by its block's value; false when it stays.
bool replace_placeholder(expr_word* slot, statement_record*& chain) {
  expression_node* node = slot->node();
  block_record* b = node->left_block();
  if (b == nullptr) {
    internal_error("invalid block number");
    return false;
  }
  const int32_t op = node->type_of_operation;
  int32_t value = 0;
  std::intptr_t inserted = 0;
  if (op == op_tripcount) {
    if (b->bound_expressions[block_bound_tripcount] == 0) bounds_normalise_loop(b, inserted, 0);
    value = b->bound_expressions[block_bound_tripcount];
  } else if (op == op_raw_tripcount) {
    value = b->bound_expressions[block_bound_raw_tripcount];
    if (value == 0) {
      if (b->bound_expressions[block_bound_tripcount] == 0) {
        bounds_normalise_loop(b, inserted, 1);
        value = b->bound_expressions[block_bound_raw_tripcount];
      }
      if (value == 0) value = b->bound_expressions[block_bound_tripcount];
    }
  } else {
    if (b->bound_expressions[block_bound_iteration] == 0) bounds_create_iteration_bounds(b, inserted);
    value = b->bound_expressions[block_bound_iteration];
  }
  prepend_chain(inserted, chain);
  // Without a count the placeholder stays where it is and the caller keeps the statement.
  if (value == 0) return false;
  if (value > 0) {
    if (op != op_loop_index) {
      assign_count_before(st.rewriting, b, value, chain);
      release_count_from_outer_loops(value, b, st.rewriting);
    }
    node->type_of_operation = op_ref_use;
    node->left.clear();
    node->set_right_value(value);
    return true;
  }
  const expression_node* e = expr_num_to_ptr(-value, false);
  expression_node* replacement = nullptr;
  if (op == op_raw_tripcount && e->type_of_operation == op_intrinsic_call) {
    // utc# of a count MAX0(x, minimum) is x.
    const expression_node* args = e->right_node();
    const expression_node* second = args != nullptr ? args->right_node() : nullptr;
    int32_t c = 0;
    const int32_t minimum = (b->block_flags2 & block_flag2_zero_trip) != 0 ? 0 : 1;
    if (e->left_value() == bounds_intrinsic_max0 && second != nullptr &&
        second->left_node() != nullptr && expr_constant_value(second->left_node(), c, 0) && c == minimum)
      replacement = expr_copy(args->left_node());
  }
  if (replacement == nullptr) replacement = expr_copy(e);
  expr_free_node(node);
  slot->set_node(replacement);
  return true;
}

// The arguments of MAX, MIN and MOD whose type code differs from the call's take the call's
// standard C type, so that a replaced count does not mix types in them.
void fix_minmax_args(expression_node* call) {
  if (call->type_of_operation != op_intrinsic_call || call->type == 0) return;
  const int32_t code = call->left_value();
  if (code != intrinsic_max && code != intrinsic_min && code != intrinsic_mod) return;
  c_type_node* target = ctype_standard_for_ir_type(call->type);
  if (target == nullptr) return;
  // A char or short code carries no signedness, and the operands are compared after promotion
  // anyway: a cast to plain char or short would only change values (unsigned char above 127).
  const int32_t kind = ctype_integer_kind_for_ir_type(call->type);
  if (kind == ctype_char || kind == ctype_short) return;
  for (expression_node* cell = call->right_node(); cell != nullptr; cell = cell->right_node()) {
    if (cell->type_of_operation != op_list) break;
    expression_node* arg = cell->left_node();
    if (arg == nullptr || arg->type == call->type) continue;
    ctype_cast_expression(arg, target);
    cell->set_left_node(arg);
  }
}

// How a node's operands are rewritten and what it makes of their changes.
enum class walk_rule { call, unary, arithmetic, subscript, left_only, other };

walk_rule rule_of(int32_t op) {
  if (op == op_intrinsic_name || op == op_intrinsic_call) return walk_rule::call;
  if (op == op_unary_plus || op == op_negate || op == op_paren) return walk_rule::unary;
  if (op >= op_add && op <= op_divide) return walk_rule::arithmetic;
  if (op == op_subscript) return walk_rule::subscript;
  if (op == op_untyped_item2) return walk_rule::left_only;
  return walk_rule::other;
}

void simplify_slot(expr_word* slot) {
  expression_node* e = slot->node();
  if (e == nullptr) return;
  slot->set_node(expr_take_simplified(e));
}

// Every placeholder of the tree in the slot replaced. A node of type 14 under arithmetic hands
// the change of its operands up; other nodes simplify their changed operands (a subscript always
// its index list). Returns whether the root reports a change. Explicit stack: trees can be long.
bool rewrite_expr(expr_word* root, statement_record*& chain) {
  struct frame {
    expr_word* slot;
    int32_t stage;  // 0 new, 1 first operand done, 2 second operand done
    bool changed;   // the change this node reports
  };
  std::vector<frame> stack{{root, 0, false}};
  bool last = false;  // what the frame finished last reports
  while (!stack.empty()) {
    const std::size_t top = stack.size() - 1;
    expression_node* e = stack[top].slot->node();
    if (e == nullptr) {
      last = false;
      stack.pop_back();
      continue;
    }
    const int32_t op = e->type_of_operation;
    const walk_rule rule = rule_of(op);
    // The operands in the order they are rewritten.
    expr_word* first = nullptr;
    expr_word* second = nullptr;
    switch (rule) {
      case walk_rule::call:
      case walk_rule::unary:
        first = op_has_right(op) && e->right.is_set() ? e->right_slot() : nullptr;
        break;
      case walk_rule::subscript:
        first = op_has_right(op) && e->right.is_set() ? e->right_slot() : nullptr;
        second = op_has_left(op) && e->left.is_set() ? e->left_slot() : nullptr;
        break;
      case walk_rule::left_only:
        first = op_has_left(op) && e->left.is_set() ? e->left_slot() : nullptr;
        break;
      default:
        first = op_has_left(op) && e->left.is_set() ? e->left_slot() : nullptr;
        second = op_has_right(op) && e->right.is_set() ? e->right_slot() : nullptr;
        break;
    }
    frame& f = stack[top];
    if (f.stage == 0) {
      if (op == op_ref_use || op == op_constant || op == op_loop_tt) {
        last = false;
        stack.pop_back();
        continue;
      }
      if (is_placeholder(op)) {
        last = replace_placeholder(f.slot, chain);
        stack.pop_back();
        continue;
      }
      if (rule == walk_rule::call) fix_minmax_args(e);
      f.stage = 1;
      if (first != nullptr) {
        stack.push_back({first, 0, false});
        continue;
      }
      last = false;
    }
    // The operand just finished is `first` at stage 1 and `second` at stage 2.
    frame& g = stack[top];
    expr_word* done = g.stage == 1 ? first : second;
    if (done != nullptr) {
      switch (rule) {
        case walk_rule::unary:
        case walk_rule::arithmetic:
          if (e->type == 14) g.changed = g.changed || last;
          else if (last) simplify_slot(done);
          break;
        case walk_rule::subscript:
          if (g.stage == 1) simplify_slot(done);
          break;
        case walk_rule::other:
          if (last) simplify_slot(done);
          break;
        default:
          break;
      }
    }
    if (g.stage == 1 && second != nullptr) {
      g.stage = 2;
      stack.push_back({second, 0, false});
      continue;
    }
    last = g.changed;
    stack.pop_back();
  }
  return last;
}

bool has_placeholder(const expression_node* tree) {
  std::vector<const expression_node*> pending;
  if (tree != nullptr) pending.push_back(tree);
  while (!pending.empty()) {
    const expression_node* e = pending.back();
    pending.pop_back();
    const int32_t op = e->type_of_operation;
    if (is_placeholder(op) || op == op_loop_tt) return true;
    if (op == op_constant || op_is_reference(op)) continue;
    if (op_has_left(op) && e->left_node() != nullptr) pending.push_back(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push_back(e->right_node());
  }
  return false;
}

void rewrite_block_cells(block_record* first) {
  blocks_walk_preorder(first, [](block_record* b) {
    for (int32_t& word : b->bound_expressions) {
      if (word >= 0) continue;
      expr_word slot;
      slot.set_node(expr_num_to_ptr(-word, false));
      statement_record* ignored = nullptr;
      rewrite_expr(&slot, ignored);
      if (slot.node() != nullptr) word = -expr_ptr_to_num(slot.node(), false);
    }
  });
}

}  // namespace

expression_node* temputil_cast_expr(expression_node* e, int32_t type, c_type_node* ctype) {
  if (e == nullptr) return nullptr;
  c_type_node* target = ctype != nullptr ? ctype : ctype_standard_for_ir_type(type);
  if (target != nullptr) {
    const int32_t shape = e->shape;
    ctype_cast_expression(e, target);
    if (e->type_of_operation == op_cast) e->shape = shape;
  }
  e->type = type;
  return e;
}

void temputil_module_init() { st.initialised = true; }
bool temputil_initialised() { return st.initialised; }
void temputil_clear_initialised() { st.initialised = false; }

void temputil_rewrite_statement(statement_record* stmt, statement_record*& chain) {
  chain = nullptr;
  if (!temp_pool_initialised()) internal_error("temputil not allocated.");
  if (stmt == nullptr || stmt->type_of_statement < stmt_kind_none ||
      stmt->type_of_statement >= stmt_kind_first_nonexecutable) return;
  if (stmt->stmt_expression == nullptr) return;
  expr_word slot;
  slot.set_node(stmt->stmt_expression);
  st.rewriting = stmt;
  rewrite_expr(&slot, chain);
  st.rewriting = nullptr;
  stmt->stmt_expression = slot.node();
}

void temputil_rewrite_unit() {
  if (!temp_pool_initialised()) internal_error("temputil not allocated.");
  rewrite_block_cells(current_unit_globals.root_block);
  statement_record* s = current_unit_globals.first_statement;
  while (s != nullptr) {
    statement_record* next = s->lexical_succ;
    if (s->type_of_statement == stmt_kind_start_temporaries || s->type_of_statement == stmt_kind_stop_temporaries) {
      if (s->stmt_expression != nullptr) expr_dispose(s->stmt_expression);
      s->stmt_expression = nullptr;
      delete_statement(s);
    } else {
      if (has_placeholder(s->stmt_expression) || (s->stmt_flags & stmt_flag_temps_rewritten) != 0 ||
          (s->stmt_marks & stmt_mark_inserted) != 0) {
        statement_record* chain = nullptr;
        temputil_rewrite_statement(s, chain);
      }
      s->stmt_flags |= stmt_flag_temps_rewritten;
    }
    s = next;
  }
}

void temputil_seam_reset() { st = temputil_state{}; }

void temputil_move_chain_before(statement_record* newest, statement_record* at) {
  std::vector<statement_record*> moved;
  for (statement_record* s = newest; s != nullptr; s = reinterpret_cast<statement_record*>(s->scratch4))
    moved.insert(moved.begin(), s);
  for (statement_record* s : moved) {
    statement_record* made = nullptr;
    stmt_create(made, s->type_of_statement, s->stmt_expression, s->line, 0, at, nullptr, false, nullptr, nullptr);
    s->stmt_expression = nullptr;
    delete_statement(s);
  }
}

}  // namespace lor
