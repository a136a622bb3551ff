#include "parallel/pfor_lowering.hpp"

#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "ir/blocks.hpp"
#include "ir/directive_codes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "parallel/microtask.hpp"
#include "parallel/pardir.hpp"
#include "parallel/pfor_schedules.hpp"
#include "parallel/region_syncs.hpp"
#include "restructure/doloop_kit.hpp"

namespace lor {
namespace {

constexpr int32_t constant_eval_mask = 0x7ffff;
// The option cells: the "SCHEDULING" letters s and e, i, d; the "CHUNK" value.
constexpr int32_t cell_scheduling_s = 64;
constexpr int32_t cell_scheduling_e = 65;
constexpr int32_t cell_scheduling_d = 67;
constexpr int32_t cell_chunk = 18;
// Type codes: the integer class and C long.

struct pfor_state {
  int32_t default_a = pfor_block;
  int32_t default_b = pfor_block;
  // The pfor directive read last.
  bool pending = false;
  std::uint32_t bits = 0;
  std::vector<int32_t> last_locals;
  // The pfor loop being lowered.
  bool in_pfor = false;
  int32_t depth = 0;
  statement_record* do_stmt = nullptr;
  int32_t schedule = pfor_block;
  int32_t index = 0;
  int32_t x = 0;
  expression_node* lower = nullptr;
  expression_node* upper = nullptr;
  expression_node* step = nullptr;  // nil: 1
  bool ascending = true;
  int32_t t_l = 0, t_u = 0, t_s = 0;
  // Chunked: the chunk expression of the pfor (nil: the "CHUNK" option's value), the iteration
  // count and the loop over this processor's chunks that encloses the DO.
  expression_node* chunk = nullptr;
  int32_t default_chunk = 1;
  int32_t count = 0, chunk_size = 0;
  statement_record* chunk_loop_end = nullptr;
  statement_record* chunk_loop_begin = nullptr;
  // Block, a vector part first: the long count M of this processor's iterations rounded down to
  // a multiple of vector_group, and the long counter K of the loop that runs them.
  bool vector_part = false;
  int32_t group_count = 0, counter = 0;
  // An interleaved loop over a char or short index, run as chunks of one iteration.
  bool unit_chunks = false;
  int32_t last_schedule = -1;
};

pfor_state st;

expression_node* ref(int32_t s) { return expr_make_symref(s, op_ref_use); }
expression_node* num(int32_t v) { return expr_make_int_constant(v); }
expression_node* op(expression_node* l, int32_t o, expression_node* r) { return expr_make_op(l, o, r); }
expression_node* copy(const expression_node* e) { return expr_copy(e); }
expression_node* step_or_one() { return st.step != nullptr ? copy(st.step) : num(1); }

bool step_is_one() {
  int32_t v = 0;
  return st.step == nullptr || (expr_constant_value(st.step, v, constant_eval_mask) && v == 1);
}

// A value of the DO's control: the expression that counts under a substitution marker.
const expression_node* control_value(const expression_node* e) {
  while (e != nullptr && e->type_of_operation == op_substituted_pair) e = e->right_node();
  return e;
}

expression_node* remapped_copy(const expression_node* e) {
  if (e == nullptr) return nullptr;
  expression_node* c = expr_copy(control_value(e));
  microtask_remap_symbols(c);
  return c;
}

// A new local of the microtask, typed like the symbol it is made from.
int32_t local_like(int32_t from) {
  symbol_record* r = sym_new(from, false);
  r->symbol_class = sym_class_variable;
  r->flags &= ~(flag_generated | 0x8u);
  r->value_expr = nullptr;
  const int32_t number = r->number;
  sym_put(r);
  sym_copy_ctype(from, number);
  microtask_add_local(number);
  return number;
}

// A new local integer of the microtask for the loop's bounds, counts and chunk starts: typed
// like the index, but an int for a char or short index, whose bounds C compares in int. Such
// values (a chunk's start id * C * S, the start after the last iteration) can lie beyond the
// index's type where the loop's own values do not.
int32_t bound_temp(int32_t from) {
  const int32_t number = local_like(from);
  sym_widen_narrow_integer(number);
  return number;
}

// A new local long of the microtask.
int32_t long_temp(int32_t from) {
  const int32_t number = bound_temp(from);
  sym_set_integer_type(number, type_long, ctype_long);
  return number;
}

// "target = value" right before the DO, in the microtask alone.
void assign_before(statement_record* d, int32_t target, expression_node* value) {
  statement_record* s = nullptr;
  stmt_create(s, stmt_kind_assignment, op(expr_make_symref(target, op_ref_def), op_assign, value), d->line, 0, d,
              nullptr, false, nullptr, nullptr);
  s->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
}

bool block_has_syncs(statement_record* d) {
  const block_record* b = d->block;
  for (statement_record* s = d->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_send_sync || s->type_of_statement == stmt_kind_wait_sync) return true;
    if (b != nullptr && s == b->block_last) break;
  }
  return false;
}

bool first_is_computed_goto(statement_record* d) {
  for (statement_record* s = d->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement < stmt_kind_first_nonexecutable) return s->type_of_statement == stmt_kind_computed_goto;
  }
  return false;
}

// The iteration count (U - L + S) / S, or U - L + 1 without a step.
expression_node* iteration_count() {
  if (st.step == nullptr) return op(op(copy(st.upper), op_subtract, copy(st.lower)), op_add, num(1));
  return op(op(op(copy(st.upper), op_subtract, copy(st.lower)), op_add, copy(st.step)), op_divide, copy(st.step));
}

expression_node* beyond(expression_node* a, expression_node* b) {
  return op(a, st.ascending ? op_gt : op_lt, b);
}
expression_node* within(expression_node* a, expression_node* b) {
  return op(a, st.ascending ? op_le : op_ge, b);
}

// The condition under which this processor ran the loop's last iteration.
expression_node* last_iteration_condition() {
  if (st.schedule == pfor_chunked) {
    // The chunk of the last iteration, (N - 1) / W', is this processor's: its number modulo npr.
    expression_node* last_chunk = op(op(ref(st.count), op_subtract, num(1)), op_divide, ref(st.chunk_size));
    return op(op(ref(st.count), op_gt, num(0)), op_and,
              op(op(last_chunk, op_mod, ref(microtask_mppnpr())), op_eq, ref(microtask_mppid())));
  }
  if (st.schedule == pfor_interleaved) {
    // It ran an iteration, and the one after its last lies beyond U.
    expression_node* last_run = op(op(ref(st.x), op_subtract, ref(st.t_s)), op_add, step_or_one());
    return op(op(ref(st.x), op_ne, ref(st.t_l)), op_and, beyond(last_run, copy(st.upper)));
  }
  // Its range is not empty and the iteration after its range lies beyond U.
  return op(within(ref(st.t_l), copy(st.upper)), op_and,
            beyond(op(ref(st.t_u), op_add, step_or_one()), copy(st.upper)));
}

// The vector part. The per-processor bounds are not constants and the output is compiled with
// wrapping signed arithmetic, so the host compiler takes a loop for vectorization only when its
// iteration count is known to be a multiple of the vector length and its subscripts are affine,
// which an int index whose offset may wrap is not. A block loop of step 1 whose body is plain
// assignments and whose index is read only as a subscript X, X + c or X - c of an array runs
// M = MAX(T_U - T_L + 1, 0) & -vector_group of its iterations first, in a copy of the body
// counted by a long K from 0 to M - 1 with X read as T_L + K (long), and the rest in the loop
// itself from T_L + M. The iterations run in their order on the same processor; X's values fit
// an int, so a subscript differs only where the int form wrapped, outside any array.
constexpr int32_t vector_group = 32;
constexpr int32_t subscript_offset_limit = 1024;

const expression_node* skip_parens(const expression_node* e) {
  while (e != nullptr && e->type_of_operation == op_paren && e->right.is_set()) e = e->right_node();
  return e;
}

bool is_index_ref(const expression_node* e, int32_t index) {
  return e != nullptr && op_is_reference(e->type_of_operation) && e->right_value() == index;
}

bool small_constant(const expression_node* e) {
  int32_t v = 0;
  return e != nullptr && expr_constant_value(e, v, constant_eval_mask) &&
         v > -subscript_offset_limit && v < subscript_offset_limit;
}

// A subscript the index may appear in: X, X + c, c + X or X - c.
bool index_subscript(const expression_node* e, int32_t index) {
  e = skip_parens(e);
  if (is_index_ref(e, index)) return true;
  if (e == nullptr || (e->type_of_operation != op_add && e->type_of_operation != op_subtract)) return false;
  if (!e->left.is_set() || !e->right.is_set()) return false;
  const expression_node* l = skip_parens(e->left_node());
  const expression_node* r = skip_parens(e->right_node());
  if (e->type_of_operation == op_add) return (is_index_ref(l, index) && small_constant(r)) ||
                                             (small_constant(l) && is_index_ref(r, index));
  return e->type_of_operation == op_subtract && is_index_ref(l, index) && small_constant(r);
}

// Whether every subscript of the reference E (its own and those below it, a[..][..]) indexes an
// object of array type, not a pointer: the base variable's type chain has an array node for each.
bool subscripts_arrays(const expression_node* e) {
  int32_t subscripts = 0;
  for (; e != nullptr && e->type_of_operation == op_subscript && e->left.is_set() && e->right.is_set();
       e = skip_parens(e->left_node())) {
    const expression_node* items = e->right_node();
    if (items->type_of_operation != op_list) {
      ++subscripts;
      continue;
    }
    for (const expression_node* l = items; l != nullptr && l->type_of_operation == op_list;
         l = l->right.is_set() ? l->right_node() : nullptr)
      ++subscripts;
  }
  if (e == nullptr || !op_is_reference(e->type_of_operation)) return false;
  const c_type_node* type = ctype_of_symbol(e->right_value(), true);
  for (; subscripts > 0; --subscripts, type = type->next) {
    if (type == nullptr || type->kind != ctype_array) return false;
  }
  return true;
}

// Whether every read of the index in the tree is an array subscript of the allowed forms.
bool index_only_in_subscripts(const expression_node* e, int32_t index) {
  if (e == nullptr) return true;
  if (op_is_reference(e->type_of_operation)) return e->right_value() != index;
  // Values of the loop itself (trip count, iteration number) would name the original loop.
  if (e->type_of_operation >= op_loop_sdi && e->type_of_operation <= op_raw_tripcount) return false;
  if (e->type_of_operation == op_subscript && e->left.is_set() && e->right.is_set()) {
    const bool base_ok = subscripts_arrays(e);
    const auto item_ok = [&](const expression_node* item) {
      return (base_ok && index_subscript(item, index)) || index_only_in_subscripts(item, index);
    };
    const expression_node* items = e->right_node();
    if (items->type_of_operation != op_list) {
      if (!item_ok(items)) return false;
    } else {
      for (const expression_node* l = items; l != nullptr && l->type_of_operation == op_list;
           l = l->right.is_set() ? l->right_node() : nullptr) {
        if (l->left.is_set() && !item_ok(l->left_node())) return false;
      }
    }
    return index_only_in_subscripts(e->left_node(), index);
  }
  const int32_t o = e->type_of_operation;
  return (!op_has_left(o) || !e->left.is_set() || index_only_in_subscripts(e->left_node(), index)) &&
         (!op_has_right(o) || !e->right.is_set() || index_only_in_subscripts(e->right_node(), index));
}

bool vector_part_fits(statement_record* d) {
  if (d->block == nullptr || !st.ascending || !step_is_one()) return false;
  // A loop of fewer iterations than a group never runs the vector part.
  int32_t lower = 0, upper = 0;
  if (expr_constant_value(st.lower, lower, constant_eval_mask) && expr_constant_value(st.upper, upper, constant_eval_mask) &&
      static_cast<int64_t>(upper) - lower + 1 < vector_group)
    return false;
  const symbol_record* index = sym_fetch(st.index);
  if (!type_is_integer(index->type)) return false;
  bool any = false;
  // Plain assignments only: no directive (a lock, a section), no label, no inner loop or jump.
  for (statement_record* s = d->lexical_succ; s != nullptr && s != d->block->block_last; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_deleted) continue;
    if (s->type_of_statement != stmt_kind_assignment || s->label != 0 || s->stmt_expression == nullptr) return false;
    if (!index_only_in_subscripts(s->stmt_expression, st.index)) return false;
    any = true;
  }
  return any;
}

// M's statements before the DO: M = T_U; M = M - T_L + 1 (long arithmetic); M = MAX(M, 0) & -G.
void vector_count(statement_record* d) {
  st.group_count = long_temp(st.index);
  st.counter = long_temp(st.index);
  const int32_t m = st.group_count;
  assign_before(d, m, ref(st.t_u));
  assign_before(d, m, op(op(ref(m), op_subtract, ref(st.t_l)), op_add, num(1)));
  assign_before(d, m, op(expr_make_call_n(intrinsic_max, 2, ref(m), num(0)), op_bit_and, num(-vector_group)));
}

// The copy of the rewritten body before the DO, in DO K = 0, M - 1.
void vector_loop(statement_record* d, statement_record* end_do) {
  expression_node* x = op(ref(st.t_l), op_add, ref(st.counter));
  statement_record* first = nullptr;
  statement_record* last = nullptr;
  for (statement_record* s = d->lexical_succ; s != nullptr && s != end_do; s = s->lexical_succ) {
    if (s->type_of_statement != stmt_kind_assignment || s->stmt_expression == nullptr) continue;
    expression_node* e = expr_copy(control_value(s->stmt_expression));
    expr_replace_symbol_by_expr(st.x, e, x);
    statement_record* c = nullptr;
    stmt_create(c, stmt_kind_assignment, e, s->line, 0, d, nullptr, false, nullptr, nullptr);
    c->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
    if (first == nullptr) first = c;
    last = c;
  }
  expr_dispose(x);
  if (first == nullptr) return;
  expression_node* control =
      op(expr_make_symref(st.counter, op_ref_def), op_do_index,
         op(num(0), op_do_initial, op(op(ref(st.group_count), op_subtract, num(1)), op_do_limit, nullptr)));
  block_record* loop = doloop_wrap_range(control, first, last, false, doloop_msg_inserted, true);
  loop->block_flags |= block_flag_ascending;
  loop->block_first->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
  loop->block_last->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
}

void interleaved_bounds(statement_record* d) {
  const int32_t id = microtask_mppid(), npr = microtask_mppnpr();
  st.t_l = bound_temp(st.index);
  st.t_s = bound_temp(st.index);
  const bool one = step_is_one();
  assign_before(d, st.t_l, op(copy(st.lower), op_add, one ? ref(id) : op(step_or_one(), op_multiply, ref(id))));
  assign_before(d, st.t_s, one ? ref(npr) : op(step_or_one(), op_multiply, ref(npr)));
}

void block_bounds(statement_record* d) {
  const int32_t id = microtask_mppid(), npr = microtask_mppnpr();
  const int32_t n = bound_temp(st.index), c = bound_temp(st.index);
  st.t_l = bound_temp(st.index);
  st.t_u = bound_temp(st.index);
  const bool no_step = st.step == nullptr;
  expression_node* count =
      no_step ? op(op(copy(st.upper), op_subtract, copy(st.lower)), op_add, num(1))
              : op(op(op(copy(st.upper), op_subtract, copy(st.lower)), op_add, copy(st.step)), op_divide,
                   copy(st.step));
  assign_before(d, n, count);
  assign_before(d, c, op(op(op(ref(n), op_add, ref(npr)), op_subtract, num(1)), op_divide, ref(npr)));
  assign_before(d, st.t_l,
                op(copy(st.lower), op_add,
                   op(ref(id), op_multiply, no_step ? ref(c) : op(ref(c), op_multiply, copy(st.step)))));
  expression_node* span = no_step ? op(ref(c), op_subtract, num(1))
                                  : op(op(ref(c), op_subtract, num(1)), op_multiply, copy(st.step));
  expression_node* end = op(ref(st.t_l), op_add, span);
  const int32_t bound = st.ascending ? intrinsic_min : intrinsic_max;
  assign_before(d, st.t_u, expr_make_call_n(bound, 2, copy(st.upper), end));
  // A char or short index takes T_L's value, so an empty range starts next to U (that value lies
  // between U and the loop's exit value, both inside the index's type) rather than beyond it.
  if (sym_is_narrow_integer(st.x)) {
    expression_node* next = op(copy(st.upper), st.ascending ? op_add : op_subtract, num(1));
    assign_before(d, st.t_l, expr_make_call_n(bound, 2, ref(st.t_l), next));
  }
  st.vector_part = vector_part_fits(d);
  if (st.vector_part) vector_count(d);
}

// Chunks of W iterations dealt out in turn: DO T_L = L + (W*S)*id, U, (W*S)*npr around
// T_U = MIN(U, T_L + (W - 1)*S) and the DO from T_L to T_U.
void chunked_bounds(statement_record* d) {
  const int32_t id = microtask_mppid(), npr = microtask_mppnpr();
  st.count = bound_temp(st.index);
  st.chunk_size = bound_temp(st.index);
  const int32_t span = bound_temp(st.index);
  st.t_l = bound_temp(st.index);
  st.t_u = bound_temp(st.index);
  assign_before(d, st.count, iteration_count());
  assign_before(d, st.chunk_size, st.unit_chunks       ? num(1)
                                  : st.chunk != nullptr ? copy(st.chunk)
                                                        : num(st.default_chunk));
  assign_before(d, span, op(ref(st.chunk_size), op_multiply, step_or_one()));
  expression_node* end = op(ref(st.t_l), op_add, op(op(ref(st.chunk_size), op_subtract, num(1)), op_multiply, step_or_one()));
  assign_before(d, st.t_u, expr_make_call_n(st.ascending ? intrinsic_min : intrinsic_max, 2, copy(st.upper), end));
  statement_record* first = d->lexical_pred;
  statement_record* last = d->block != nullptr ? d->block->block_last : nullptr;
  expression_node* control =
      op(expr_make_symref(st.t_l, op_ref_def), op_do_index,
         op(op(copy(st.lower), op_add, op(ref(span), op_multiply, ref(id))), op_do_initial,
            op(copy(st.upper), op_do_limit, op(op(ref(span), op_multiply, ref(npr)), op_do_step, nullptr))));
  block_record* chunks = doloop_wrap_range(control, first, last, false, doloop_msg_inserted, true);
  if (st.ascending) {
    chunks->block_flags |= block_flag_ascending;
  } else {
    chunks->block_flags &= ~block_flag_ascending;
  }
  chunks->block_first->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
  chunks->block_last->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
  st.chunk_loop_begin = chunks->block_first;
  st.chunk_loop_end = chunks->block_last;
}

expression_node* new_control() {
  expression_node* step = nullptr;
  expression_node* upper = nullptr;
  if (st.schedule == pfor_interleaved) {
    upper = copy(st.upper);
    step = op(ref(st.t_s), op_do_step, nullptr);
  } else if (st.schedule == pfor_chunked) {
    upper = ref(st.t_u);
    if (st.step != nullptr) step = op(copy(st.step), op_do_step, nullptr);
  } else {
    upper = ref(st.t_u);
    if (st.step != nullptr) step = op(copy(st.step), op_do_step, nullptr);
  }
  expression_node* initial = st.vector_part ? op(ref(st.t_l), op_add, ref(st.group_count)) : ref(st.t_l);
  return op(expr_make_symref(st.x, op_ref_def), op_do_index, op(initial, op_do_initial, op(upper, op_do_limit, step)));
}

void dispose_loop() {
  for (expression_node** e : {&st.lower, &st.upper, &st.step, &st.chunk}) {
    if (*e != nullptr) expr_dispose(*e);
    *e = nullptr;
  }
  st.do_stmt = nullptr;
  st.chunk_loop_begin = nullptr;
  st.chunk_loop_end = nullptr;
  st.vector_part = false;
}

void copy_out(statement_record* end_do) {
  if (st.last_locals.empty()) return;
  statement_record* first = nullptr;
  statement_record* last = st.chunk_loop_end != nullptr ? st.chunk_loop_end : end_do;
  for (int32_t v : st.last_locals) {
    expression_node* target = expr_make_symref(v, op_ref_def);
    microtask_remap_shared(target);
    expression_node* value = nullptr;
    if (v == st.index && st.schedule == pfor_interleaved) {
      value = op(op(ref(st.x), op_subtract, ref(st.t_s)), op_add, step_or_one());
    } else {
      value = ref(microtask_local_copy(v));
    }
    last = region_syncs_insert_after(last, stmt_kind_assignment, op(target, op_assign, value), end_do->line);
    if (first == nullptr) first = last;
  }
  statement_record* if_stmt = nullptr;
  stmt_enclose_in_if(first, last, last_iteration_condition(), end_do->line, if_stmt);
  if_stmt->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
  if (if_stmt->flow_succ_count > 1 && if_stmt->flow_succs[1] != nullptr)
    if_stmt->flow_succs[1]->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
  for (statement_record* s = last->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (s->type_of_statement == stmt_kind_end_if || s->type_of_statement == stmt_kind_end_logical_if) {
      s->stmt_flags |= microtask_flag_microtask | microtask_flag_lowered;
      break;
    }
    if (s->type_of_statement < stmt_kind_first_nonexecutable) break;
  }
}

}  // namespace

void pfor_run_init() {
  st = pfor_state{};
  const bool chunk_given = option_cells.int_value[cell_chunk] > 1;
  st.default_chunk = option_cells.int_value[cell_chunk] > 0 ? option_cells.int_value[cell_chunk] : 1;
  const char letters[] = {option_cells.flag[cell_scheduling_s] != 0 ? 's' : ' ',
                          option_cells.flag[cell_scheduling_d] != 0 ? 'd' : ' ',
                          option_cells.flag[cell_scheduling_e] != 0 ? 'e' : ' ', '\0'};
  pfor_schedule_defaults(letters, chunk_given, st.default_a, st.default_b);
}

// The expressions of a previous test belong to pools that are gone: nothing is disposed.
void pfor_module_reset() { st = pfor_state{}; }

void pfor_region_reset() {
  dispose_loop();
  st.pending = false;
  st.bits = 0;
  st.last_locals.clear();
  st.in_pfor = false;
  st.depth = 0;
}

bool pfor_region_is_lowerable(statement_record* region, statement_record* end) {
  bool waiting = false;
  for (statement_record* s = region->lexical_succ; s != nullptr && s != end; s = s->lexical_succ) {
    const expression_node* e = s->stmt_expression;
    if (s->type_of_statement == stmt_kind_directive && e != nullptr && e->type_of_operation == op_clause &&
        e->left_value() == dcode_pfor) {
      if (waiting) return false;
      waiting = true;
      for (const expression_node* c = e->right.is_set() ? e->right_node() : nullptr; c != nullptr;
           c = c->right.is_set() ? c->right_node() : nullptr) {
        if (c->type_of_operation != op_clause || c->left_value() != dcode_last_local) continue;
        for (const expression_node* l = c->right.is_set() ? c->right_node() : nullptr;
             l != nullptr && l->type_of_operation == op_list; l = l->right.is_set() ? l->right_node() : nullptr) {
          const expression_node* item = l->left.is_set() ? l->left_node() : nullptr;
          if (item == nullptr || !op_is_reference(item->type_of_operation)) return false;
          if (sym_fetch(item->right_value())->shape != shape_scalar) return false;
        }
      }
    } else if (s->type_of_statement == stmt_kind_do_while && waiting) {
      return false;
    } else if (s->type_of_statement == stmt_kind_do && waiting) {
      // The processors' bounds of an unsigned loop would wrap at 0 and at the type's largest
      // value (a descending loop's last chunk ending below 0 ran no trip): it runs serially.
      if (do_index_is_unsigned(s)) return false;
      waiting = false;
    }
  }
  return !waiting;
}

void pfor_lower_directive(statement_record* d) {
  st.pending = true;
  st.bits = 0;
  st.last_locals.clear();
  if (st.chunk != nullptr) expr_dispose(st.chunk);
  st.chunk = nullptr;
  const expression_node* e = d->stmt_expression;
  for (const expression_node* c = e->right.is_set() ? e->right_node() : nullptr; c != nullptr;
       c = c->right.is_set() ? c->right_node() : nullptr) {
    if (c->type_of_operation != op_clause) continue;
    switch (c->left_value()) {
      case dcode_blocked: case dcode_blocked2: {
        st.bits |= pfor_bit_chunk;
        const expression_node* list = c->right.is_set() ? c->right_node() : nullptr;
        if (list != nullptr && list->type_of_operation == op_list && list->left.is_set()) {
          if (st.chunk != nullptr) expr_dispose(st.chunk);
          st.chunk = expr_copy(list->left_node());
          microtask_remap_symbols(st.chunk);
        }
        break;
      }
      case dcode_schedule_dynamic: st.bits |= pfor_bit_dynamic; break;
      case dcode_schedule_static: case dcode_schedule_static2: st.bits |= pfor_bit_static; break;
      case dcode_ordered: st.bits |= pfor_bit_ordered; break;
      case dcode_last_local:
        for (const expression_node* l = c->right.is_set() ? c->right_node() : nullptr;
             l != nullptr && l->type_of_operation == op_list; l = l->right.is_set() ? l->right_node() : nullptr) {
          if (l->left.is_set() && op_is_reference(l->left_node()->type_of_operation))
            st.last_locals.push_back(l->left_node()->right_value());
        }
        break;
      default: break;
    }
  }
  expr_dispose(d->stmt_expression);
  d->stmt_expression = nullptr;
  delete_statement(d);
}

bool pfor_pending() { return st.pending; }

void pfor_lower_loop(statement_record* d) {
  st.pending = false;
  st.in_pfor = true;
  st.depth = 0;
  st.do_stmt = d;
  st.vector_part = false;
  const bool force = first_is_computed_goto(d) || block_has_syncs(d);
  st.schedule = pfor_choose_schedule(st.bits, st.default_a, st.default_b, force);
  // The dynamic schedules run as their static twins.
  if (st.schedule >= pfor_dynamic_interleaved) st.schedule -= pfor_dynamic_interleaved;
  st.last_schedule = st.schedule;

  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(d, index, initial, limit, step);
  st.index = index;
  st.ascending = d->block == nullptr || (d->block->block_flags & block_flag_ascending) != 0;
  // Each last local gets a copy of its own; the loop's index, when listed, is the new loop's.
  for (int32_t v : st.last_locals) {
    if (microtask_local_copy(v) != 0) continue;
    const int32_t c = local_like(v);
    microtask_set_local_copy(v, c);
    if (v != index) {
      expression_node* shared = expr_make_symref(v, op_ref_use);
      microtask_remap_shared(shared);
      assign_before(d, c, shared);
    }
  }
  st.x = microtask_local_copy(index) != 0 ? microtask_local_copy(index) : index;
  // Interleaved iterations step a char or short index by S * npr, which can pass the top of its
  // type; chunks of one iteration deal out the same iterations, counted in int.
  st.unit_chunks = st.schedule == pfor_interleaved && sym_is_narrow_integer(st.x);
  if (st.unit_chunks) st.schedule = pfor_chunked;
  st.lower = remapped_copy(initial);
  st.upper = remapped_copy(limit);
  st.step = remapped_copy(step);
  if (st.schedule == pfor_interleaved) {
    interleaved_bounds(d);
  } else if (st.schedule == pfor_chunked) {
    chunked_bounds(d);
  } else {
    block_bounds(d);
  }
  d->stmt_expression = op(d->stmt_expression, op_substituted_pair, new_control());
  d->stmt_flags |= microtask_flag_microtask | microtask_flag_caller | microtask_flag_lowered;
}

void pfor_enter_inner_loop() {
  if (st.in_pfor) ++st.depth;
}

void pfor_end_loop(statement_record* end_do) {
  // The end of a loop the lowering made (the chunk loop) belongs to the microtask alone.
  if ((end_do->stmt_flags & (microtask_flag_microtask | microtask_flag_caller)) == microtask_flag_microtask) return;
  end_do->stmt_flags |= microtask_flag_microtask | microtask_flag_caller | microtask_flag_lowered;
  if (!st.in_pfor) return;
  if (st.depth > 0) {
    --st.depth;
    return;
  }
  st.in_pfor = false;
  if (st.vector_part) vector_loop(st.do_stmt, end_do);
  // A loop run in chunks defines its sequences once, before the chunk loop: the processors post
  // and wait across chunks.
  region_syncs_insert_def_seqs(st.chunk_loop_begin != nullptr ? st.chunk_loop_begin : st.do_stmt, st.lower, st.step);
  copy_out(end_do);
  st.last_locals.clear();
  dispose_loop();
}

bool pfor_iteration_number(expression_node*& value) {
  if (!st.in_pfor || value == nullptr) return false;
  if (!expr_references_symbol(st.x, value) && !expr_references_symbol(st.index, value)) return false;
  // The iteration number of the whole value (the index, or the index some steps back), from 1.
  if (st.x != st.index) {
    expression_node* x = ref(st.x);
    expr_replace_symbol_by_expr(st.index, value, x);
    expr_dispose(x);
  }
  expression_node* from_lower = op(op(nullptr, op_paren, value), op_subtract, copy(st.lower));
  value = step_is_one() ? op(from_lower, op_add, num(1))
                        : op(op(op(nullptr, op_paren, from_lower), op_divide, copy(st.step)), op_add, num(1));
  return true;
}

int32_t pfor_last_schedule() { return st.last_schedule; }

int32_t pfor_open_index() { return st.in_pfor ? st.x : 0; }

}  // namespace lor
