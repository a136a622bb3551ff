/*
 * Simplifies the expressions of a statement range in place and builds trip counts for loops. The
 * single-expression entry points work on a copy and let simplify_keep decide whether it replaces
 * the original, while the reducing statement pass rewrites directly and then tries to turn if
 * conditions into constants. Those rewrites leave an expression alone when a node in it has a
 * floating type. The trip count functions build on each other: the raw formula, its normalised
 * form, and the literal value if there is one.
 */
#include "symbolic/algebra_simplify.hpp"

#include <vector>

#include "ir/expression_nodes.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "ir/stmtutil.hpp"
#include "ir/type_codes.hpp"
#include "symbolic/algebra.hpp"
#include "symbolic/algebra_base.hpp"
#include "symbolic/algebra_ir.hpp"
#include "symbolic/algebra_query.hpp"
#include "symbolic/algebra_terms.hpp"

namespace lor {
namespace {

struct algebra_simplify_state {
  bool initialised = false;
};
algebra_simplify_state st;

// Reordering real or complex arithmetic changes its rounding: such expressions keep their form.
bool simplify_holds_floating(const expression_node* e) {
  // One real or complex node anywhere in the tree is enough, even below an integer root. The
  // explicit stack keeps deep trees off the call stack.
  std::vector<const expression_node*> stack;
  if (e != nullptr) stack.push_back(e);
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n->type >= type_float && n->type <= type_complex_long_double) return true;
    if (op_has_left(n->type_of_operation) && n->left.node() != nullptr) stack.push_back(n->left.node());
    if (op_has_right(n->type_of_operation) && n->right.node() != nullptr) stack.push_back(n->right.node());
  }
  return false;
}

// Converts the normalised copy back and puts it in place when it expanded a power or is smaller.
bool simplify_keep(expression_node*& e, expression_node* copy, int32_t feature) {
  // The copy is handed over to this function. A true result from algir_to_ir installs it without
  // comparing sizes; otherwise algir_pick_smaller chooses, and comparing e with fresh tells the
  // caller whether the copy won.
  if (algir_to_ir(copy, feature)) {
    expr_dispose(e);
    e = copy;
    return true;
  }
  expression_node* fresh = copy;
  expression_node* old = e;
  e = algir_pick_smaller(old, copy, feature);
  return e == fresh;
}

// The new node owns l and r and is typed after l, which therefore must not be null.
expression_node* simplify_make(int32_t op, expression_node* l, expression_node* r) {
  expression_node* x = expr_make_op(l, op, r);
  x->type = l->type;
  x->shape = expr_shape_scalar;
  alg_hash_expr(x);
  return x;
}

bool simplify_skipped(const statement_record* s) {
  switch (s->type_of_statement) {
    case stmt_kind_pause: case stmt_kind_stop: case stmt_kind_data: case stmt_kind_format: case stmt_kind_save:
    case stmt_kind_directive: case stmt_kind_directive2:
      return true;
    default:
      break;
  }
  // This test depends on the numeric order of the statement kinds, with the first bound included
  // and the second excluded.
  if (s->type_of_statement >= stmt_kind_entry_heading &&
      s->type_of_statement < stmt_kind_first_nonexecutable) return true;
  return (s->stmt_flags & stmt_flag_protected) != 0;
}

int32_t simplify_feature(const statement_record* s) {
  return s->block != nullptr ? static_cast<int32_t>(s->block->feature_flags) : alg_context_default;
}

// The range includes last; a null last runs to the end of the list. The successor is read after
// body has run, so body must leave s itself in the list.
template <class F> void simplify_walk(statement_record* first, statement_record* last, F&& body) {
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    if (!simplify_skipped(s) && s->stmt_expression != nullptr) body(s);
    if (s == last) break;
  }
}

}  // namespace

void alg_simplify_statements(statement_record* first, statement_record* last) {
  simplify_walk(first, last, [](statement_record* s) { alg_simplify_ir_expr(s->stmt_expression, simplify_feature(s)); });
}

void alg_reduce_statements(statement_record* first, statement_record* last) {
  simplify_walk(first, last, [](statement_record* s) {
    const int32_t feature = simplify_feature(s);
    // The floating test guards only the rewriting. The condition check below runs either way,
    // because it replaces a whole comparison or leaves it alone.
    if (!simplify_holds_floating(s->stmt_expression)) {
      algquery_reduce_expr(s->stmt_expression, s->block, feature, false);
      algir_to_ir(s->stmt_expression, feature);
    }
    expression_node* e = s->stmt_expression;
    if ((s->type_of_statement != stmt_kind_logical_if && s->type_of_statement != stmt_kind_block_if) || e == nullptr ||
        !op_is_relational(e->type_of_operation))
      return;
    // The class is that of left minus right: for n + 1 > n a difference of class positive makes
    // the condition true. If the class does not settle the operator, the condition stays as it is.
    const sign_class_code c =
        algquery_compare_exprs(e->left.node(), s->block, e->right.node(), s->block, feature, false);
    bool truth = false;
    if (!algquery_decide_by_class(c, e->type_of_operation, truth)) return;
    expr_dispose(s->stmt_expression);
    s->stmt_expression = truth ? logical_make_true() : logical_make_false();
  });
}

void algebra_simplify_module_init() { st.initialised = true; }
bool algebra_simplify_initialised() { return st.initialised; }
void algebra_simplify_seam_reset() { st = algebra_simplify_state{}; }

bool alg_simplify_ir_expr(expression_node*& e, int32_t feature) {
  if (e == nullptr || simplify_holds_floating(e)) return false;
  expression_node* copy = expr_copy(e);
  alg_normalize_expr(alg_cell(copy), feature);
  return simplify_keep(e, copy, feature);
}

// Works like alg_simplify_ir_expr but reduces the copy with the given block as context. False
// means that e was not replaced.
bool alg_reduce_ir_expr(expression_node*& e, block_record* context, int32_t feature) {
  if (e == nullptr || simplify_holds_floating(e)) return false;
  expression_node* copy = expr_copy(e);
  algquery_reduce_expr(copy, context, feature, false);
  return simplify_keep(e, copy, feature);
}

// Builds (last - first + step) / step as a new tree owned by the caller: for 2, 10 and 3 that is
// 11 / 3, so 3 iterations (2, 5, 8). A step that still has a variable leaf after normalising gives
// null. The value is not clamped: first 5 and last 1 with step 1 give -3.
expression_node* alg_trip_count_expr(const expression_node* first, const expression_node* last,
                                     const expression_node* step, int32_t feature) {
  expression_node* s = step != nullptr ? expr_copy(step) : alg_make_node(1, last->type);
  alg_normalize_expr(alg_cell(s), feature);
  if (alg_has_variable_leaf(s)) {
    expr_dispose(s);
    return nullptr;
  }
  expression_node* t = expr_copy(last);
  // A literal first of 0 is left out, so the formula starts from last alone.
  if (!alg_is_integer_constant_value(first, 0)) t = simplify_make(op_subtract, t, expr_copy(first));
  if (alg_is_integer_constant_value(s, 1)) {
    expression_node* one = s;
    return simplify_make(op_add, t, one);
  }
  // The step occurs twice and each node owns its operands, so the sum gets a copy and the quotient
  // takes s itself.
  return simplify_make(op_divide, simplify_make(op_add, t, expr_copy(s)), s);
}

expression_node* alg_trip_count_normalised(const expression_node* first, const expression_node* last,
                                           const expression_node* step, int32_t feature) {
  expression_node* t = alg_trip_count_expr(first, last, step, feature);
  if (t != nullptr) alg_normalize_expr(alg_cell(t), feature);
  return t;
}

// count is meaningful only when the result is true; a variable step or a trip count that does not
// normalise to an integer literal gives false.
bool alg_constant_trip_count(const expression_node* first, const expression_node* last, const expression_node* step,
                             int32_t feature, int32_t& count) {
  expression_node* t = alg_trip_count_normalised(first, last, step, feature);
  const bool ok = t != nullptr && alg_get_integer_constant(t, count);
  expr_dispose(t);
  return ok;
}

}  // namespace lor
