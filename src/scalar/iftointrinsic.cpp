#include "scalar/iftointrinsic.hpp"

#include <vector>

#include "c_layer/ctypeexpr.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctype_conversions.hpp"
#include "c_types/ctypeutil.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "scalar/simplifier.hpp"

namespace lor {
namespace {

constexpr std::uint32_t sym_flag_guarded_target = 0x1;            // symbol flag word bit 0x1
constexpr int32_t kernel_option_concurrentize = 16;

struct iftointrinsic_state {
  bool initialised = false;
  statement_record* current = nullptr;
  statement_record* next = nullptr;
  expression_node* left = nullptr;   // L (borrowed from the condition)
  expression_node* right = nullptr;  // R
  int32_t relation = 0;
  bool operands_ok = false;
  bool abs_form = false;
  bool found_match = false;
  bool if_ok = false;
  statement_record* match = nullptr;
};

iftointrinsic_state& st() {
  static iftointrinsic_state s;
  if (!s.initialised) s.initialised = true;
  return s;
}

int32_t flip(int32_t rel) {
  switch (rel) {
    case op_lt: return op_gt;
    case op_le: return op_ge;
    case op_gt: return op_lt;
    case op_ge: return op_le;
    default: return rel;
  }
}

bool numeric_type(int32_t t) { return t >= 11 && t <= 22; }
bool logical_type(int32_t t) { return t >= 6 && t <= 10; }
bool floating_type(int32_t t) { return t >= 17 && t <= 22; }

bool is_kind(const statement_record* s, int32_t k) { return s != nullptr && s->type_of_statement == k; }
statement_record* succ(const statement_record* s, int32_t i) {
  return s != nullptr && s->flow_succ_count > i ? s->flow_succs[i] : nullptr;
}

// Whether every flow predecessor of s is one of the statements given.
bool preds_within(const statement_record* s, const std::vector<const statement_record*>& inside) {
  for (int32_t i = 0; i < s->flow_pred_count; ++i) {
    bool found = false;
    for (const statement_record* x : inside) found = found || s->flow_preds[i] == x;
    if (!found) return false;
  }
  return true;
}

// --- C types: whether the conversion of each value to the common type keeps it. ---

bool integer_kind(std::uint32_t k) { return k <= ctype_long_long || k == ctype_enum; }
bool floating_kind(std::uint32_t k) { return k >= ctype_float && k <= ctype_long_double; }
int32_t integer_width(std::uint32_t k) {
  switch (k) {
    case ctype_char: return 1;
    case ctype_short: return 2;
    case ctype_int: case ctype_enum: return 4;
    default: return 8;
  }
}
bool is_unsigned(const c_type_node* t) {
  return t->kind != ctype_enum && (t->qualifiers & ctype_qualifier_unsigned) != 0;
}

bool constant_fits(int32_t value, const c_type_node* to) {
  if (floating_kind(to->kind)) {
    return to->kind != ctype_float || (value <= (1 << 24) && value >= -(1 << 24));
  }
  if (!integer_kind(to->kind)) return false;
  const int64_t v = value;
  const int32_t w = integer_width(to->kind);
  if (is_unsigned(to)) return v >= 0 && (w >= 4 || v < (int64_t{1} << (8 * w)));
  if (w >= 4) return true;
  const int64_t half = int64_t{1} << (8 * w - 1);
  return v >= -half && v < half;
}

bool conversion_keeps(const expression_node* e, const c_type_node* from, const c_type_node* to) {
  if (from == nullptr || to == nullptr) return false;
  if (e->type_of_operation == op_constant) return constant_fits(e->left_value(), to);
  const std::uint32_t f = from->kind, t = to->kind;
  const bool f_int = integer_kind(f), t_int = integer_kind(t);
  if (!(f_int || floating_kind(f)) || !(t_int || floating_kind(t))) return false;
  if (f_int && t_int) {
    const int32_t wf = integer_width(f), wt = integer_width(t);
    const bool uf = is_unsigned(from), ut = is_unsigned(to);
    if (wt == wf) return uf == ut;
    return wt > wf && (!ut || uf);
  }
  if (t == ctype_long_double) return true;
  if (t == ctype_double) return f == ctype_double || f == ctype_float || (f_int && integer_width(f) <= 4);
  if (t == ctype_float) return f == ctype_float;
  return false;
}

// The common C type of p and q when converting both to it keeps every value; nil otherwise.
c_type_node* value_keeping_common_type(const expression_node* p, const expression_node* q) {
  c_type_node* tp = ctype_of_expression_shared(p);
  c_type_node* tq = ctype_of_expression_shared(q);
  if (tp == nullptr || tq == nullptr) return nullptr;
  c_type_node* common = ctype_usual_binary_conversions(tp, tq);
  if (common == nullptr) return nullptr;
  if (!conversion_keeps(p, tp, common) || !conversion_keeps(q, tq, common)) return nullptr;
  return common;
}

// Floating comparisons only where the block lets ordered floating relations fold.
bool floating_permitted(const statement_record* s, const expression_node* p, const expression_node* q) {
  const bool floating = floating_type(p->type) || floating_type(q->type);
  return !floating || (s->block != nullptr && (s->block->feature_flags & feature_roundoff_2) != 0);
}

// --- The comparison. ---

bool compare_relation(const expression_node* c, bool refuse_equality) {
  iftointrinsic_state& g = st();
  g.operands_ok = false;
  g.left = g.right = nullptr;
  g.relation = 0;
  if (c == nullptr) return false;
  const int32_t op = c->type_of_operation;
  if (op < op_lt || op > op_ge) return false;
  if (refuse_equality && (op == op_eq || op == op_ne)) return false;
  g.relation = op;
  g.left = c->left_node();
  g.right = c->right_node();
  if (g.left == nullptr || g.right == nullptr) return false;
  if (simplify_has_side_effects(g.left) || simplify_has_side_effects(g.right)) return false;
  const bool numeric = numeric_type(g.left->type) && numeric_type(g.right->type);
  const bool logical = logical_type(g.left->type) && logical_type(g.right->type);
  g.operands_ok = numeric || logical;
  return g.operands_ok;
}

bool compare_operands(statement_record* if_stmt, bool refuse_equality) {
  return compare_relation(if_stmt->stmt_expression, refuse_equality);
}

// --- The exclusion test. ---

bool definition_accepted(int32_t symbol, const statement_record* s) {
  if (symbol < 1 || (sym_fetch(symbol)->flags & sym_flag_guarded_target) == 0) return true;
  return s->block != nullptr && (s->block->block_flags2 & block_flag2_option86) != 0;
}

// True when the assignment is refused.
bool assignment_excluded(const statement_record* s, bool strict) {
  const expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return true;
  const expression_node* t = e->left_node();
  if (t == nullptr) return true;
  switch (t->type_of_operation) {
    case op_ref_use: return false;
    case op_ref_def: return strict && !definition_accepted(t->right_value(), s);
    case op_member: case op_subscript: {
      if (expr_base_symbol_deep(t) == 0) return true;
      if (!strict) return false;
      const expression_node* base = expr_base_variable_node(t, false);
      if (base == nullptr) return false;
      return !definition_accepted(base->right_value(), s);
    }
    default: return true;
  }
}

// --- Building the new call. ---

expression_node* make_call(int32_t code, expression_node* a, expression_node* b, const expression_node* like,
                           c_type_node* common) {
  if (common != nullptr) {
    ctype_cast_expression(a, common);
    ctype_cast_expression(b, common);
  }
  expression_node* tail = expr_make_op(b, op_list, nullptr);
  tail->type = 0;
  expression_node* list = expr_make_op(a, op_list, tail);
  list->type = 0;
  expression_node* call = expr_make_call(code, list, false);
  call->type = like->type;
  // The operands were converted to the common type: a char or short code on the call would read
  // as plain char or short (its signedness lost) where it is converted back, e.g. unsigned char
  // values above 127 compared as negative; the call takes the common type's code instead.
  if (common != nullptr && (like->type == type_char || like->type == type_short) && integer_kind(common->kind)) {
    const int32_t code_of_common = ctype_kind_to_ir_type(static_cast<int32_t>(common->kind));
    if (code_of_common != 0) call->type = code_of_common;
  }
  call->shape = like->shape;
  return call;
}

// The end of the IF (its flow successor 1) when removing the IF can relink the flow; else nil.
statement_record* removable_end(const statement_record* if_stmt) {
  statement_record* e = succ(if_stmt, 1);
  if (!is_kind(e, stmt_kind_end_if) && !is_kind(e, stmt_kind_end_logical_if)) return nullptr;
  return e;
}

void remove_if_error() {
  const counted_string text = cs("IF_TO_INTRINSIC - Error in Remove_IF");
  unit_write_string(unit_output, text.addr, text.length(), text.length());
  LQQPLN(unit_output);
}

// Removes the IF and its end; false (and the listing line) when its successor 1 is not its end.
bool remove_if(statement_record* if_stmt) {
  statement_record* e = removable_end(if_stmt);
  if (e == nullptr) {
    remove_if_error();
    return false;
  }
  flow_purge_pred(if_stmt, e);
  flow_purge_succ(e, if_stmt);
  expr_dispose(if_stmt->stmt_expression);
  delete_statement(if_stmt);
  delete_statement(e);
  return true;
}

// Removing the IF and its end keeps the flow simple: one way in, one way on.
bool flow_allows_removal(const statement_record* if_stmt, const statement_record* end) {
  return if_stmt->flow_pred_count <= 1 && if_stmt->flow_succ_count == 2 && end->flow_succ_count <= 1 &&
         end->flow_pred_count == 2;
}

// --- The extreme with its locations. ---

// A plain scalar variable reference (use or definition): its symbol, else 0.
int32_t scalar_variable(const expression_node* e) {
  if (e == nullptr || (e->type_of_operation != op_ref_use && e->type_of_operation != op_ref_def)) return 0;
  const int32_t symbol = e->right_value();
  if (symbol < 1 || symbol > sym_count()) return 0;
  const symbol_record* y = sym_fetch(symbol);
  if (y->shape != shape_scalar || ptr_symbol_is_address_taken(symbol)) return 0;
  const c_type_node* t = ctype_of_expression_shared(e);
  return t != nullptr && !ctype_is_volatile(t, false) ? symbol : 0;
}

// IF (L rel R) { L = R; K1 = V1; ... } keeps the extreme of the R values in L and where it was
// met in the Ks: the IF is annotated (operator 79, flag 0x2000) with L = code(L, R, K1, V1, ...),
// the compare-and-update form the reductions take, and printed as the IF it was. Strict relations
// keep the first hit (codes 385, 391), the others the last (386, 392). L and the Ks are scalars,
// none address-taken or volatile, each K other than L and the other Ks and set once; no V reads L
// or a K, nor do the comparison and R read a K, so the body's order does not matter. L and R have
// one type, so the merge of running values compares what the IF compares.
void annotate_locations(statement_record* s, statement_record* match, const std::vector<statement_record*>& others,
                        const expression_node* l, const expression_node* r, int32_t relation) {
  // Only a concurrentizing compilation runs the form in parallel; elsewhere the IF stays as it is.
  if (kernel_option_values.current_value[kernel_option_concurrentize] != 1) return;
  const int32_t target = scalar_variable(l);
  if (target == 0 || l->type != r->type || !floating_permitted(s, l, r)) return;
  if (value_keeping_common_type(l, r) == nullptr) return;
  if (expr_reads_symbol(target, r)) return;
  std::vector<int32_t> locations;
  for (const statement_record* x : others) {
    const expression_node* k = x->stmt_expression->left_node();
    const int32_t symbol = scalar_variable(k);
    if (symbol == 0 || symbol == target) return;
    for (int32_t seen : locations)
      if (seen == symbol) return;
    const expression_node* v = x->stmt_expression->right_node();
    if (v == nullptr || simplify_has_side_effects(v)) return;
    locations.push_back(symbol);
  }
  for (const statement_record* x : others) {
    const expression_node* v = x->stmt_expression->right_node();
    if (expr_reads_symbol(target, v)) return;
    for (int32_t symbol : locations)
      if (expr_reads_symbol(symbol, v) || expr_reads_symbol(symbol, s->stmt_expression)) return;
  }
  int32_t code = 0;
  switch (relation) {
    case op_lt: code = 385; break;
    case op_le: code = 386; break;
    case op_gt: code = 391; break;
    case op_ge: code = 392; break;
    default: return;
  }
  const expression_node* like = match->stmt_expression;
  expression_node* list = nullptr;
  for (std::size_t i = others.size(); i-- > 0;) {
    const expression_node* a = others[i]->stmt_expression;
    expression_node* value = expr_make_op(expr_copy(a->right_node()), op_list, list);
    value->type = 0;
    list = expr_make_op(expr_copy_set_base_op(a->left_node(), op_ref_def), op_list, value);
    list->type = 0;
  }
  expression_node* candidate = expr_make_op(expr_copy(r), op_list, list);
  candidate->type = 0;
  expression_node* arguments = expr_make_op(expr_copy_set_base_op(l, op_ref_use), op_list, candidate);
  arguments->type = 0;
  expression_node* call = expr_make_call(code, arguments, false);
  call->type = like->type;
  call->shape = like->shape;
  expression_node* assign = expr_make_op(expr_copy_set_base_op(l, op_ref_def), op_assign, call);
  assign->type = like->type;
  assign->shape = like->shape;
  s->stmt_expression = expr_make_op(s->stmt_expression, op_conditional_assignment, assign);
  s->stmt_flags |= stmt_flag_conditional_assignment;
}

// --- Shape 1. ---

bool try_guarded_assignment(statement_record* s) {
  iftointrinsic_state& g = st();
  if (!compare_operands(s, false)) return false;
  expression_node* l = g.left;
  expression_node* r = g.right;
  g.abs_form = false;
  if (l->type_of_operation == op_intrinsic_call && r->type_of_operation == op_intrinsic_call &&
      iftointrinsic_is_abs_intrinsic(l->left_value()) && iftointrinsic_is_abs_intrinsic(r->left_value())) {
    g.abs_form = true;
    const expression_node* ll = l->right_node();
    const expression_node* rl = r->right_node();
    if (ll != nullptr && ll->right_node() == nullptr) l = ll->left_node();
    if (rl != nullptr && rl->right_node() == nullptr) r = rl->left_node();
    if (l == nullptr || r == nullptr) return false;
  }
  statement_record* f = succ(s, 0);
  statement_record* e = succ(s, 1);
  if (f == nullptr || e == nullptr || is_kind(e, stmt_kind_else_if) || is_kind(e, stmt_kind_else)) return false;
  std::vector<const statement_record*> inside{s};
  for (statement_record* x = f; x != e; x = x->lexical_succ) {
    if (x == nullptr) return false;
    const int32_t k = x->type_of_statement;
    if (k != stmt_kind_assignment && k != stmt_kind_continue && k != stmt_kind_target &&
        k < stmt_kind_first_nonexecutable)
      return false;
    inside.push_back(x);
  }
  // A label inside the body entered from elsewhere runs the body without the test.
  for (std::size_t i = 1; i < inside.size(); ++i)
    if (!preds_within(inside[i], inside)) return false;
  g.found_match = false;
  g.match = nullptr;
  int32_t assignments = 0;
  int32_t relation = g.relation;
  std::vector<statement_record*> others;  // the assignments besides the match: maybe locations
  for (std::size_t i = 1; i < inside.size(); ++i) {
    statement_record* x = const_cast<statement_record*>(inside[i]);
    if (x->type_of_statement != stmt_kind_assignment) continue;
    ++assignments;
    if (assignment_excluded(x, true)) return false;
    const expression_node* a = x->stmt_expression;
    const expression_node* target = a->left_node();
    const expression_node* value = a->right_node();
    const bool direct = expr_match(target, l, false, true, false, false, false, false) == 0 &&
                        expr_match(value, r, false, true, false, false, false, false) == 0;
    const bool swapped = !direct && expr_match(target, r, false, true, false, false, false, false) == 0 &&
                         expr_match(value, l, false, true, false, false, false, false) == 0;
    if ((!direct && !swapped) || g.found_match) {
      others.push_back(x);
      continue;
    }
    g.found_match = true;
    g.match = x;
    if (swapped) {
      std::swap(l, r);
      relation = flip(relation);
    }
  }
  if (!g.found_match || relation == op_eq || relation == op_ne) return false;
  if (!others.empty()) {
    if (!g.abs_form) annotate_locations(s, g.match, others, l, r, relation);
    return false;
  }
  if (assignments != 1) return false;
  if (!floating_permitted(s, l, r)) return false;
  statement_record* m = g.match;
  if (g.abs_form) {
    int32_t code = 0;
    switch (relation) {
      case op_lt: code = 381; break;
      case op_le: code = 384; break;
      case op_gt: code = 387; break;
      case op_ge: code = 390; break;
      default: ir_internal_error("absi bad comp_type");
    }
    expression_node* call = make_call(code, expr_copy_set_base_op(l, op_ref_use), expr_copy(r),
                                      m->stmt_expression, nullptr);
    expression_node* assign = expr_make_op(expr_copy_set_base_op(l, op_ref_def), op_assign, call);
    assign->type = m->stmt_expression->type;
    assign->shape = m->stmt_expression->shape;
    s->stmt_expression = expr_make_op(s->stmt_expression, op_conditional_assignment, assign);
    s->stmt_flags |= stmt_flag_conditional_assignment;
    return false;
  }
  int32_t code = 0;
  switch (relation) {
    case op_lt: case op_le: code = intrinsic_max; break;
    case op_gt: case op_ge: code = intrinsic_min; break;
    default: ir_internal_error("bad intrinsic");
  }
  c_type_node* common = value_keeping_common_type(l, r);
  if (common == nullptr) return false;
  statement_record* end = removable_end(s);
  if (end == nullptr) {
    remove_if_error();
    return false;
  }
  if (!flow_allows_removal(s, end)) return false;
  expression_node* call = make_call(code, expr_copy_set_base_op(l, op_ref_use), expr_copy(r), l, common);
  expression_node* assign = expr_make_op(expr_copy_set_base_op(l, op_ref_def), op_assign, call);
  expr_dispose(m->stmt_expression);
  m->stmt_expression = assign;
  remove_if(s);
  g.current = m;
  msg_report_stmt(70151, m);
  return true;
}

// --- The rewrite of shapes 2 and 3. ---

bool same_value(const expression_node* a, const expression_node* b) {
  return expr_match(a, b, false, false, true, true, false, false) == 0;
}

statement_record* rewrite_pair(statement_record* if_stmt, const expression_node* x, const expression_node* p,
                               const expression_node* q, bool is_max, c_type_node* common) {
  statement_record* a = succ(if_stmt, 0);
  while (a != nullptr && a->type_of_statement != stmt_kind_assignment) a = succ(a, 0);
  if (a == nullptr) ir_internal_error("unexpected null stmt");
  expression_node* call = make_call(is_max ? intrinsic_max : intrinsic_min, expr_copy(p), expr_copy(q),
                                    a->stmt_expression->left_node(), common);
  expression_node* assign = expr_make_op(expr_copy_set_base_op(x, op_ref_def), op_assign, call);
  expr_dispose(a->stmt_expression);
  a->stmt_expression = assign;
  return a;
}

// The two sides of an assignment statement of shape 2; the internal errors for missing parts.
void sides(const statement_record* s, const expression_node*& lhs, const expression_node*& rhs) {
  if (s == nullptr) ir_internal_error("unexpected null stmt");
  const expression_node* e = s->stmt_expression;
  if (e == nullptr) ir_internal_error("unexpected null expr");
  lhs = e->left_node();
  if (lhs == nullptr) ir_internal_error("unexpected null lhs expr");
  rhs = e->right_node();
  if (rhs == nullptr) ir_internal_error("unexpected null rhs expr");
}

// A scalar that the unit references only in the two statements given.
bool referenced_only_in(int32_t symbol, const statement_record* a, const statement_record* b) {
  for (const statement_record* x = current_unit_globals.first_statement; x != nullptr; x = x->lexical_succ)
    if (x != a && x != b && expr_references_symbol(symbol, x->stmt_expression)) return false;
  return true;
}

// The C layer writes y = c ? p : q as IF (c) THEN t = p ELSE t = q END IF; y = t, with t a
// temporary of its own. Once the IF is t = MAX/MIN(p, q), the copy takes the call itself, so that
// y = MIN(p, y) is seen as the one statement it is (forward substitution keeps a call of that size
// in its temporary). The assignment to t, read nowhere else, is left to the dead-code steps. The
// copy must follow at once, be reached only from the assignment and have t's C type.
void fold_temporary_copy(statement_record* kept) {
  statement_record* copy = kept->lexical_succ;
  if (!is_kind(copy, stmt_kind_assignment) || copy->flow_pred_count != 1 || copy->flow_preds[0] != kept) return;
  const expression_node* e = copy->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign || assignment_excluded(copy, false)) return;
  const expression_node* source = e->right_node();
  const expression_node* temporary = kept->stmt_expression->left_node();
  const int32_t symbol = scalar_variable(temporary);
  if (symbol == 0 || scalar_variable(source) != symbol || expr_references_symbol(symbol, e->left_node())) return;
  const c_type_node* from = ctype_of_expression_shared(temporary);
  const c_type_node* to = ctype_of_expression_shared(e->left_node());
  if (from == nullptr || to == nullptr || from->kind != to->kind || is_unsigned(from) != is_unsigned(to)) return;
  if (!referenced_only_in(symbol, kept, copy)) return;
  expression_node* value = expr_copy(kept->stmt_expression->right_node());
  expression_node* old_value = copy->stmt_expression->right_node();
  copy->stmt_expression->set_right_node(value);
  expr_dispose(old_value);
}

bool match_if_else(statement_record* s) {
  statement_record* a1 = s->lexical_succ;
  if (!is_kind(a1, stmt_kind_assignment)) return false;
  statement_record* el = a1->lexical_succ;
  if (!is_kind(el, stmt_kind_else)) return false;
  statement_record* a2 = el->lexical_succ;
  if (!is_kind(a2, stmt_kind_assignment)) return false;
  statement_record* end = a2->lexical_succ;
  if (!is_kind(end, stmt_kind_end_if)) return false;
  const expression_node *x1 = nullptr, *v1 = nullptr, *x2 = nullptr, *v2 = nullptr;
  sides(a1, x1, v1);
  sides(a2, x2, v2);
  if (a1->stmt_expression->type_of_operation != op_assign || a2->stmt_expression->type_of_operation != op_assign)
    return false;
  if (assignment_excluded(a1, false) || assignment_excluded(a2, false)) return false;
  if (!compare_operands(s, true)) return false;
  const iftointrinsic_state& g = st();
  const expression_node* a = g.left;
  const expression_node* b = g.right;
  if (!same_value(x1, x2)) return false;
  bool takes_a = false;
  if (same_value(v1, a) && same_value(v2, b)) {
    takes_a = true;
  } else if (!(same_value(v1, b) && same_value(v2, a))) {
    return false;
  }
  // The flow of a plain IF-THEN-ELSE with nothing entering it from elsewhere.
  if (succ(s, 0) != a1 || succ(s, 1) != el || succ(el, 0) != a2 || succ(a1, 0) != end || succ(a2, 0) != end ||
      s->flow_pred_count > 1 || !preds_within(a1, {s}) || !preds_within(el, {s}) || !preds_within(a2, {el}) ||
      end->flow_pred_count != 2 || end->flow_succ_count > 1)
    return false;
  if (!floating_permitted(s, a, b)) return false;
  c_type_node* common = value_keeping_common_type(a, b);
  if (common == nullptr) return false;
  const bool is_max = takes_a ? (g.relation == op_gt || g.relation == op_ge)
                              : (g.relation == op_lt || g.relation == op_le);
  statement_record* kept = rewrite_pair(s, x1, a, b, is_max, common);
  // Take the ELSE arm out, then the IF and its END IF.
  flow_purge_pred(s, el);
  flow_purge_succ(el, s);
  flow_purge_pred(el, a2);
  flow_purge_succ(a2, el);
  flow_purge_pred(a2, end);
  flow_purge_succ(end, a2);
  expr_dispose(a2->stmt_expression);
  delete_statement(el);
  delete_statement(a2);
  expr_dispose(s->stmt_expression);
  delete_statement(s);
  delete_statement(end);
  fold_temporary_copy(kept);
  st().current = kept;
  msg_report_stmt(70151, kept);
  return true;
}

// Whether the reference can be stored without reaching through a pointer, and its base symbol.
bool direct_storage(const expression_node* x, int32_t& symbol) {
  const c_type_node* t = ctype_of_expression_shared(x);
  if (t == nullptr || ctype_is_volatile(t, false)) return false;
  const expression_node* n = x;
  while (n != nullptr) {
    const int32_t op = n->type_of_operation;
    if (op == op_ref_use || op == op_ref_def) {
      symbol = n->right_value();
      const c_type_node* st_type = ctype_of_expression_shared(n);
      return st_type != nullptr && !ctype_is_volatile(st_type, false);
    }
    if (op == op_member) {
      n = n->left_node();
    } else if (op == op_subscript) {
      if (expr_is_pointer_subscript(n)) return false;
      n = n->left_node();
    } else if (op == op_paren) {
      n = n->right_node();
    } else {
      return false;
    }
  }
  return false;
}

// Whether the tree reads through a pointer (a dereference, a pointer subscript or a call).
bool reads_through_pointer(const expression_node* tree) {
  std::vector<const expression_node*> stack{tree};
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_deref || op == op_call || op == op_function_call) return true;
    if (op == op_subscript && expr_is_pointer_subscript(n)) return true;
    if (op_has_left(op)) stack.push_back(n->left_node());
    if (op_has_right(op)) stack.push_back(n->right_node());
  }
  return false;
}

// Shape 3 compares after x = v while the rewrite compares before: v and w must not read x.
bool comparison_independent_of(const expression_node* x, const expression_node* v, const expression_node* w) {
  int32_t symbol = 0;
  if (!direct_storage(x, symbol) || symbol < 1) return false;
  if (expr_references_symbol(symbol, v) || expr_references_symbol(symbol, w)) return false;
  if (ptr_symbol_is_address_taken(symbol) && (reads_through_pointer(v) || reads_through_pointer(w))) return false;
  return true;
}

bool match_assign_then_if(statement_record* s) {
  iftointrinsic_state& g = st();
  const expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return false;
  const expression_node* x = e->left_node();
  const expression_node* v = e->right_node();
  if (x == nullptr || v == nullptr) return false;
  statement_record* f = s->lexical_succ;
  if (!is_kind(f, stmt_kind_logical_if) && !is_kind(f, stmt_kind_block_if)) return false;
  if (!compare_operands(f, true)) return false;
  const expression_node* a = g.left;
  const expression_node* b = g.right;
  bool v_is_a = false;
  const expression_node* w = nullptr;
  if (same_value(v, a)) {
    v_is_a = true;
    w = b;
  } else if (same_value(v, b)) {
    w = a;
  } else {
    return false;
  }
  bool block_if = false;
  statement_record* body = nullptr;
  if (!iftointrinsic_shape3_if_fits(f, block_if, body)) return false;
  const expression_node* be = body->stmt_expression;
  if (!same_value(be->left_node(), x) || !same_value(be->right_node(), w)) return false;
  statement_record* end = body->lexical_succ;
  if (succ(s, 0) != f || s->flow_succ_count != 1 || s->flow_pred_count > 1 || !preds_within(f, {s}) ||
      succ(f, 0) != body || !preds_within(body, {f}))
    return false;
  if (!comparison_independent_of(x, v, w)) return false;
  if (!floating_permitted(f, v, w)) return false;
  c_type_node* common = value_keeping_common_type(v, w);
  if (common == nullptr) return false;
  if (removable_end(f) != end) {
    remove_if_error();
    return false;
  }
  if (!flow_allows_removal(f, end)) return false;
  const bool is_max = v_is_a ? (g.relation == op_lt || g.relation == op_le)
                             : (g.relation == op_gt || g.relation == op_ge);
  statement_record* kept = rewrite_pair(f, x, v, w, is_max, common);
  remove_if(f);
  expr_dispose(s->stmt_expression);
  delete_statement(s);
  g.current = kept;
  msg_report_stmt(70151, kept);
  return true;
}

}  // namespace

bool iftointrinsic_is_abs_intrinsic(int32_t code) {
  switch (code) {
    case 6: case 47: case 71: case 77: case 105: case 124: case 207: case 245: case 266: case 287: case 340:
    case 409: case 523: case 661:
      return true;
    default:
      return false;
  }
}

bool iftointrinsic_shape3_if_fits(statement_record* if_stmt, bool& block_if, statement_record*& body) {
  block_if = is_kind(if_stmt, stmt_kind_block_if);
  body = nullptr;
  if (if_stmt == nullptr) return false;
  statement_record* a = if_stmt->lexical_succ;
  if (!is_kind(a, stmt_kind_assignment) || assignment_excluded(a, false)) return false;
  if (!is_kind(a->lexical_succ, block_if ? stmt_kind_end_if : stmt_kind_end_logical_if)) return false;
  body = a;
  return true;
}

void iftointrinsic_reset() { st() = iftointrinsic_state{}; }

void iftointrinsic_phase() {
  iftointrinsic_reset();
  iftointrinsic_state& g = st();
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = g.next) {
    g.current = s;
    g.next = s->lexical_succ;
    if (s->block == nullptr || (s->block->feature_flags & feature_optimize_1) == 0) continue;
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_assignment) {
      if (match_assign_then_if(s)) g.next = g.current;
    } else if (k == stmt_kind_block_if) {
      if (!match_if_else(s)) try_guarded_assignment(s);
    } else if (k == stmt_kind_logical_if) {
      try_guarded_assignment(s);
    }
  }
  g.current = g.next = nullptr;
}

}  // namespace lor
