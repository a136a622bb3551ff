/*
 * Builds products, sums and powers from two terms, and takes common factors or common terms out of
 * operands. A builder first tries to fold literals and identities; a product may then be
 * distributed over a sum, and what is left becomes a new hashed node, which the rotated variants
 * also sort. Builders consume their operands without updating the caller's cells, so the returned
 * pointer is the one to keep. The extraction functions do write to the cells: they scan the
 * operands without changing them, copy what is common, and then divide or zero the operands in
 * place. Comparisons rest on stored signatures, so copies and edited trees are rehashed from the
 * operands upwards.
 */
#include "symbolic/algebra_builders.hpp"

#include <cstdlib>
#include <vector>

#include "foundation/report_to_user.hpp"
#include "foundation/safeops.hpp"
#include "ir/exprutil.hpp"
#include "symbolic/algebra_rewrite.hpp"
#include "symbolic/algebra_scratch.hpp"

namespace lor {
namespace {

bool literal(const expression_node* n, int32_t& v) { return alg_get_constant(n, v); }
bool is_literal_value(const expression_node* n, int32_t v) {
  int32_t x = 0;
  return literal(n, x) && x == v;
}
// The greater type code wins, so literals of types 13 and 14 fold to a literal of type 14. Both
// nodes must be non-null.
int32_t larger_type(const expression_node* a, const expression_node* b) {
  return a->type >= b->type ? a->type : b->type;
}

// Type and shape come from the left operand, which must not be null. Both operands must already be
// hashed, since the new signature is computed from theirs.
expression_node* new_binary(expression_node* l, int32_t op, expression_node* r) {
  expression_node* n = expr_make_op(l, op, r);
  n->type = l->type;
  n->shape = l->shape;
  alg_hash_expr(n);
  return n;
}

// Rotated and sorted.
expression_node* settle(expression_node* n) {
  // The cell refers to the local n, so a new root chosen by the sort is what gets returned.
  alg_right_associate_and_sort(alg_cell(n));
  return n;
}

// Every term of a sum, through nested sums of the sum's type and shape; the sum nodes are freed.
std::vector<expression_node*> take_sum_terms(expression_node* sum) {
  // Collects with an explicit stack, so a sum nested to either side does not deepen the call
  // stack.
  scratch_vector<expression_node*> terms_scratch;
  std::vector<expression_node*>& terms = *terms_scratch;
  scratch_vector<expression_node*> pending_scratch;
  std::vector<expression_node*>& pending = *pending_scratch;
  pending.push_back(sum);
  const int32_t type = sum->type, shape = sum->shape;
  while (!pending.empty()) {
    expression_node* n = pending.back();
    pending.pop_back();
    // A nested sum of another type or shape is kept whole as a single term; null operands are
    // dropped.
    if (n != nullptr && n->type_of_operation == op_add && n->type == type && n->shape == shape) {
      // The right operand is pushed first so that the left one is popped first: (a + b) + c yields
      // a, b, c in that order.
      pending.push_back(n->right.node());
      pending.push_back(n->left.node());
      // The operands now belong to the pending list, so they are unlinked before the node is
      // freed.
      n->left.clear();
      n->right.clear();
      expr_free_node(n);
    } else if (n != nullptr) {
      terms.push_back(n);
    }
  }
  // Returning through the reference copies the vector, so the result does not depend on the
  // scratch buffer.
  return terms;
}

// The terms joined into a right chain of op (nil for none), each new node typed as the first term.
expression_node* join_chain(const std::vector<expression_node*>& terms, int32_t op, int32_t type, int32_t shape) {
  // Builds from the last term backwards so that each node is hashed after its right operand: a, b,
  // c gives b + c and then a + (b + c). A single term comes back as it is, without a new node.
  if (terms.empty()) return nullptr;
  expression_node* r = terms.back();
  for (std::size_t i = terms.size() - 1; i-- > 0;) {
    expression_node* n = expr_make_op(terms[i], op, r);
    n->type = type;
    n->shape = shape;
    alg_hash_expr(n);
    r = n;
  }
  return r;
}

// Distributes a over the terms of the sum b (consumed); terms through the maker itself.
expression_node* distribute(expression_node* a, expression_node* b, bool rotate, bool& changed, int32_t context) {
  // Type and shape are saved first because take_sum_terms frees the sum nodes, b among them.
  const int32_t type = b->type, shape = b->shape;
  std::vector<expression_node*> terms = take_sum_terms(b);
  for (std::size_t i = 0; i < terms.size(); ++i) {
    // The last term receives a itself and the earlier ones copies, so a is used up and nothing is
    // left to dispose. For a * (p + q + r) two copies are made.
    expression_node* f = i + 1 < terms.size() ? expr_copy(a) : a;
    // The copy needs its signatures before the product maker compares or sorts with it.
    if (i + 1 < terms.size()) alg_rehash_tree(f);
    expression_node* t = terms[i];
    // Calling the maker again lets a product fold or expand further: in (a + b) * (c + d) the
    // first pass yields (a + b) * c, which is in turn distributed over a and b.
    terms[i] = rotate ? alg_make_product(alg_cell(f), alg_cell(t), context)
                      : alg_make_product_unrotated(alg_cell(f), alg_cell(t), changed, context);
  }
  changed = true;
  return join_chain(terms, op_add, type, shape);
}

expression_node* make_product(alg_cell a, alg_cell b, bool rotate, bool& changed, int32_t context) {
  // A fold consumes both operands and leaves changed untouched; past this point both terms are
  // known to be non-null.
  if (expression_node* f = alg_fold_product(a, b)) return f;
  expression_node* x = a.get();
  expression_node* y = b.get();
  // Expansion is limited to operands of equal type and shape whose term counts multiply to no more
  // than the limit: counts of 2 and 3 test 6 against it. The multiplication is done in 64 bits so
  // that large counts cannot overflow and pass the test.
  if (x->type == y->type && x->shape == y->shape &&
      (y->type_of_operation == op_add || x->type_of_operation == op_add) &&
      static_cast<int64_t>(alg_expanded_term_count(x)) * alg_expanded_term_count(y) <= alg_rewrite_term_limit) {
    // The factor that gets copied must be replicable, or a call in it would be repeated for every
    // term. If this direction is ruled out, the next line tries the opposite one, which puts y on
    // the left of each product.
    if (y->type_of_operation == op_add && alg_is_replicable(x)) return distribute(x, y, rotate, changed, context);
    if (x->type_of_operation == op_add && alg_is_replicable(y)) return distribute(y, x, rotate, changed, context);
  }
  changed = true;
  expression_node* n = new_binary(x, op_multiply, y);
  return rotate ? settle(n) : n;
}

}  // namespace

// --- Builders. ---

expression_node* alg_fold_product(alg_cell a, alg_cell b) {
  // A non-null result has taken over or freed both operands; null means nothing folded and both
  // are still intact. A null operand stands for the factor 1, so two of them give the literal 1.
  expression_node* x = a.get();
  expression_node* y = b.get();
  if (x == nullptr && y == nullptr) return alg_make_node(1, 14);
  if (x == nullptr) return y;
  if (y == nullptr) return x;
  int32_t vx = 0, vy = 0;
  const bool lx = literal(x, vx), ly = literal(y, vy);
  // A literal is a leaf, so freeing the single node is enough.
  if (lx && vx == 1) return expr_free_node(x), y;
  if (ly && vy == 1) return expr_free_node(y), x;
  // Multiplying by 0 discards the other operand, which is allowed only if it is replicable; a
  // product of 0 and a call stays a product.
  if (lx && vx == 0 && alg_is_replicable(y)) return expr_dispose(y), x;
  if (ly && vy == 0 && alg_is_replicable(x)) return expr_dispose(x), y;
  int32_t p = 0;
  // When the multiplication does not succeed in the 32-bit value, the literals are left alone and
  // the caller builds a product node from them.
  if (lx && ly && safe_multiply(p, vx, vy)) {
    expression_node* r = alg_make_node(p, larger_type(x, y));
    expr_free_node(x);
    expr_free_node(y);
    return r;
  }
  return nullptr;
}

expression_node* alg_fold_sum(alg_cell a, alg_cell b) {
  // Same ownership as alg_fold_product, with null standing for 0. Dropping a 0 loses no call, so
  // unlike a product with 0 this needs no replicability test.
  expression_node* x = a.get();
  expression_node* y = b.get();
  if (x == nullptr && y == nullptr) return alg_make_node(0, 14);
  if (x == nullptr) return y;
  if (y == nullptr) return x;
  int32_t vx = 0, vy = 0;
  const bool lx = literal(x, vx), ly = literal(y, vy);
  if (lx && vx == 0) return expr_free_node(x), y;
  if (ly && vy == 0) return expr_free_node(y), x;
  int32_t s = 0;
  if (lx && ly && safe_add(s, vx, vy)) {
    expression_node* r = alg_make_node(s, larger_type(x, y));
    expr_free_node(x);
    expr_free_node(y);
    return r;
  }
  return nullptr;
}

expression_node* alg_fold_power(alg_cell a, alg_cell b) {
  expression_node* x = a.get();
  expression_node* y = b.get();
  // A null base is reported as an internal error, while a null exponent counts as 1 and gives the
  // base back.
  if (x == nullptr) {
    msg_report_p1(msg_internal_error, cs("left of exp is nil"));
    return nullptr;
  }
  if (y == nullptr) return x;
  int32_t vx = 0, vy = 0;
  const bool lx = literal(x, vx), ly = literal(y, vy);
  if (lx && vx == 0) {
    expression_node* r = alg_make_node(0, y->type);
    expr_free_node(x);
    expr_dispose(y);
    return r;
  }
  if (ly && vy == 0) {
    // x ** 0 becomes 1 only if x may be dropped. Otherwise null is returned with both operands
    // intact, and the power is built as a node so that the call in x survives.
    if (!alg_is_replicable(x)) return nullptr;
    expression_node* r = alg_make_node(1, x->type);
    expr_dispose(x);
    expr_free_node(y);
    return r;
  }
  if (lx && vx == 1) {
    // Folding 1 ** y to 1 discards y, so a y that is not replicable keeps the power as well.
    if (!alg_is_replicable(y)) return nullptr;
    expr_dispose(y);
    return x;
  }
  if (ly && vy == 1) return expr_free_node(y), x;
  int32_t p = 0;
  // Two literals fold to their value, 2 ** 10 to 1024, unless safe_power fails.
  if (lx && ly && safe_power(p, vx, vy)) {
    expression_node* r = alg_make_node(p, larger_type(x, y));
    expr_free_node(x);
    expr_free_node(y);
    return r;
  }
  return nullptr;
}

expression_node* alg_make_product(alg_cell a, alg_cell b, int32_t context) {
  bool changed = false;
  return make_product(a, b, true, changed, context);
}

// changed is set when a node is built or a sum distributed and is never reset here, so a caller
// can gather it over several calls after starting it at false.
expression_node* alg_make_product_unrotated(alg_cell a, alg_cell b, bool& changed, int32_t context) {
  return make_product(a, b, false, changed, context);
}

expression_node* alg_make_sum(alg_cell a, alg_cell b, int32_t /*context*/) {
  if (expression_node* f = alg_fold_sum(a, b)) return f;
  return settle(new_binary(a.get(), op_add, b.get()));
}

expression_node* alg_make_sum_unrotated(alg_cell a, alg_cell b, bool& changed, int32_t /*context*/) {
  if (expression_node* f = alg_fold_sum(a, b)) return f;
  changed = true;
  return new_binary(a.get(), op_add, b.get());
}

expression_node* alg_make_power(alg_cell a, alg_cell b, int32_t /*context*/) {
  // alg_fold_power returns null both for a missing base and for "no fold". The missing base is
  // therefore handled first: the call only issues the report, and new_binary is never reached with
  // a null left operand.
  if (a.get() == nullptr) {
    alg_fold_power(a, b);
    return nullptr;
  }
  if (expression_node* f = alg_fold_power(a, b)) return f;
  return settle(new_binary(a.get(), op_power, b.get()));
}

expression_node* alg_make_power_unrotated(alg_cell a, alg_cell b, bool& changed, int32_t /*context*/) {
  if (a.get() == nullptr) {
    alg_fold_power(a, b);
    return nullptr;
  }
  if (expression_node* f = alg_fold_power(a, b)) return f;
  changed = true;
  return new_binary(a.get(), op_power, b.get());
}

// --- Factor comparisons. ---

expression_node* alg_factor_base(expression_node* factor, int32_t& exponent) {
  // x ** 3 gives x with exponent 3. A power whose exponent is symbolic, zero or negative is its
  // own base with exponent 1, as is a factor that is no power. The base returned still belongs to
  // the factor.
  exponent = 1;
  int32_t k = 0;
  if (factor != nullptr && factor->type_of_operation == op_power && alg_get_integer_constant(factor->right.node(), k) &&
      k >= 1) {
    exponent = k;
    return factor->left.node();
  }
  return factor;
}

// The difference is the exponent of f minus that of g: x ** 3 against x gives 2, and x against x
// ** 3 gives -2. On success base is f itself, not the base stripped of its exponent.
bool alg_same_base(expression_node* f, expression_node* g, expression_node*& base, int32_t& difference) {
  base = f;
  difference = 0;
  if (f == nullptr || g == nullptr) return false;
  // Tested before the exponents are looked at, so that equal powers with a symbolic exponent, such
  // as x ** n twice, match with difference 0.
  if (alg_exprs_equal(f, g)) return true;
  const bool fp = f->type_of_operation == op_power, gp = g->type_of_operation == op_power;
  if (!fp && !gp) return false;
  int32_t ef = 0, eg = 0;
  expression_node* bf = alg_factor_base(f, ef);
  expression_node* bg = alg_factor_base(g, eg);
  if ((fp && bf == f) || (gp && bg == g)) return false;  // a power without a positive literal exponent
  if (!alg_exprs_equal(bf, bg)) return false;
  difference = ef - eg;
  return true;
}

// Matches powers with equal exponents over literal bases: for 2 ** n and 6 ** n, out is the first
// power and value is 6. The base of f must be at least 1, that of g may be any literal; value is
// written only on success.
bool alg_same_exponent_literal_bases(expression_node* f, expression_node* g, expression_node*& out, int32_t& value) {
  out = nullptr;
  if (f == nullptr || g == nullptr || f->type_of_operation != op_power || g->type_of_operation != op_power) return false;
  int32_t fb = 0, gb = 0;
  if (!literal(f->left.node(), fb) || fb < 1 || !literal(g->left.node(), gb)) return false;
  if (!alg_exprs_equal(f->right.node(), g->right.node())) return false;
  out = f;
  value = gb;
  return true;
}

// --- Term arrays. ---

void alg_array_combine(int32_t op, algebra_term_array& array, alg_cell result) {
  // Runs from the last entry to the first so the chain nests to the right in array order: entries
  // a, null, c become a op c. With no entry left the result cell is set to null. The new nodes are
  // not hashed here, so the tree needs a rehash before it is compared.
  expression_node* built = nullptr;
  for (int32_t i = array.count; i >= 1; --i) {
    expression_node* e = termarray_get(array, i);
    if (e == nullptr) continue;
    if (built == nullptr) {
      built = e;
      continue;
    }
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op;
    n->type = e->type;
    n->shape = e->shape;
    n->left.set_node(e);
    n->right.set_node(built);
    built = n;
  }
  result.set(built);
  // The terms now hang in the tree; only the array is given up.
  alg_array_release(array);
}

void alg_array_release(algebra_term_array& array) { termarray_free(array); }

void alg_array_dispose_all(algebra_term_array& array) {
  // Entries are numbered from 1, and the expressions are disposed before the array that refers to
  // them goes.
  for (int32_t i = 1; i <= array.count; ++i) {
    expression_node* e = termarray_get(array, i);
    expr_dispose(e);
  }
  alg_array_release(array);
}

bool alg_array_is_empty(const algebra_term_array& array) {
  for (int32_t i = 1; i <= array.count; ++i)
    if (termarray_get(array, i) != nullptr) return false;
  return true;
}

// Returns the number of the first equal entry, or 0 when there is none; entries start at 1, so 0
// is unambiguous.
int32_t alg_array_find_equal(const algebra_term_array& array, const expression_node* expr) {
  for (int32_t i = 1; i <= array.count; ++i)
    if (expression_node* e = termarray_get(array, i); e != nullptr && alg_exprs_equal(e, expr)) return i;
  return 0;
}

int32_t alg_array_find_divisor(const algebra_term_array& array, int32_t bound, expression_node* factor,
                               int32_t& difference) {
  for (int32_t i = 1; i <= bound && i <= array.count; ++i) {
    expression_node* e = termarray_get(array, i);
    expression_node* base = nullptr;
    int32_t d = 0;
    // An entry divides the factor when the bases agree and its exponent is no larger: for the
    // factor x ** 3 the entry x ** 2 matches with difference 1, while x ** 4 is passed over. Only
    // the first bound entries are tried.
    if (e != nullptr && alg_same_base(factor, e, base, d) && d >= 0) {
      difference = d;
      return i;
    }
  }
  return 0;
}

bool alg_array_keep_replicable(algebra_term_array& array) {
  bool any = false;
  for (int32_t i = 1; i <= array.count; ++i) {
    expression_node* e = termarray_get(array, i);
    if (e == nullptr) continue;
    // The slot is emptied rather than closed up, so the other entries keep their numbers. The
    // expression is not disposed here.
    if (!alg_is_replicable(e))
      termarray_set(array, i, nullptr);
    else
      any = true;
  }
  return any;
}

// --- Common factors. ---

namespace {

// The terms of an expression (its sum chain through right operands, or itself).
std::vector<expression_node*> terms_of(expression_node* e) {
  // Follows right operands only, unlike take_sum_terms, so a sum on the left counts as one term.
  // Nothing is freed; the pointers remain owned by the expression.
  scratch_vector<expression_node*> out_scratch;
  std::vector<expression_node*>& out = *out_scratch;
  while (e != nullptr && e->type_of_operation == op_add) {
    out.push_back(e->left.node());
    e = e->right.node();
  }
  if (e != nullptr) out.push_back(e);
  return out;
}
std::vector<expression_node*> factors_of(expression_node* t) {
  scratch_vector<expression_node*> out_scratch;
  std::vector<expression_node*>& out = *out_scratch;
  while (t != nullptr && t->type_of_operation == op_multiply) {
    out.push_back(t->left.node());
    t = t->right.node();
  }
  if (t != nullptr) out.push_back(t);
  return out;
}

// Widened before negation, since the magnitude of the most negative 32-bit value, 2147483648, does
// not fit in 32 bits.
int64_t magnitude(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }
// Euclid's algorithm, with gcd64(0, x) = |x|, which lets 0 serve as the start value of a running
// divisor.
int64_t gcd64(int64_t a, int64_t b) {
  a = a < 0 ? -a : a;
  b = b < 0 ? -b : b;
  while (b != 0) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Running state over the operands.
struct common_factor_scan {
  // Starts as the factors of the first term; each later term clears the entries it does not share
  // and lowers the others to the smaller exponent.
  std::vector<expression_node*> candidates;  // pointers into the operands; nil when cleared
  bool filled = false;
};

// One term: its literal value (0 when none) and the intersection of the candidates with it.
int64_t scan_term(common_factor_scan& scan, expression_node* term, int64_t g) {
  const std::vector<expression_node*> factors = factors_of(term);
  if (!scan.filled) {
    scan.candidates = factors;
    scan.filled = true;
  }
  int64_t t = 0;
  // Once the running divisor is 1 no further literal can change it, so the literals are skipped.
  if (g != 1) {
    bool first = true;
    for (expression_node* f : factors) {
      int32_t v = 0;
      if (!literal(f, v)) continue;
      // Several literals in one term contribute their gcd, not their product, because divide_term
      // takes g out of a single literal. For 4 * 6 the value is 2, which divides either of them;
      // 24 would divide neither.
      t = first ? magnitude(v) : gcd64(t, magnitude(v));
      first = false;
    }
    // A term without a literal, or with only zeros, forces the divisor to 1. Terms 6 * x and 9 * y
    // take g from 0 to 6 and then to 3.
    g = t != 0 ? gcd64(g, t) : 1;
  }
  for (expression_node*& e : scan.candidates) {
    if (e == nullptr) continue;
    expression_node* found = nullptr;
    for (expression_node* f : factors) {
      expression_node* base = nullptr;
      int32_t d = 0;
      if (alg_same_base(f, e, base, d)) {
        found = f;
        break;
      }
    }
    if (found == nullptr) {
      e = nullptr;
      continue;
    }
    int32_t ef = 0, ee = 0;
    alg_factor_base(found, ef);
    alg_factor_base(e, ee);
    // The lower power is what both terms can give up: x ** 3 and x ** 2 leave x ** 2 as the
    // candidate.
    if (ef <= ee) e = found;
  }
  return g;
}

// The term divided by the elements (each used once) and by g (once); returns the new term.
expression_node* divide_term(expression_node* term, const std::vector<expression_node*>& elements, int64_t g) {
  // Consumes the term: its factors are collected before the chain nodes are freed, then edited or
  // disposed one at a time.
  const int32_t type = term->type, shape = term->shape;
  std::vector<expression_node*> factors = factors_of(term);
  // The product chain nodes are rebuilt; free them now (not the factors).
  for (expression_node* n = term; n != nullptr && n->type_of_operation == op_multiply;) {
    expression_node* next = n->right.node();
    n->left.clear();
    n->right.clear();
    expr_free_node(n);
    n = next;
  }
  std::vector<bool> used(elements.size(), false);
  scratch_vector<expression_node*> kept_scratch;
  std::vector<expression_node*>& kept = *kept_scratch;
  for (expression_node* f : factors) {
    bool divided = false;
    for (std::size_t i = 0; i < elements.size() && !divided; ++i) {
      if (used[i]) continue;
      expression_node* base = nullptr;
      int32_t d = 0;
      // A negative difference means the factor holds a lower power than the element, so the
      // element cannot be divided out of it.
      if (!alg_same_base(f, elements[i], base, d) || d < 0) continue;
      used[i] = true;
      divided = true;
      if (d == 0) {
        expr_dispose(f);
        f = nullptr;
      } else if (d == 1 && f->type_of_operation == op_power) {
        expression_node* b = f->left.node();
        // The base is unlinked first so that disposing of the power node and its exponent leaves
        // it alive; x ** 3 divided by x ** 2 becomes plain x.
        f->left.clear();
        expr_dispose(f);
        f = b;
      } else {
        // A difference of 2 or more means f is a power with a literal exponent, which is
        // overwritten in place: x ** 5 divided by x ** 2 becomes x ** 3. The exponent is hashed
        // before the power, whose signature is built from it.
        f->right.node()->set_left_value(d);
        alg_hash_expr(f->right.node());
        alg_hash_expr(f);
      }
    }
    int32_t v = 0;
    // A literal already used up by an element is not divided again. Setting g to 1 afterwards
    // keeps a second literal in the same term from being divided too: 12 * x with g = 4 becomes 3
    // * x.
    if (!divided && f != nullptr && g > 1 && literal(f, v) && v % g == 0) {
      const int32_t q = static_cast<int32_t>(v / g);
      g = 1;
      if (q == 1) {
        expr_free_node(f);
        f = nullptr;
      } else {
        f->set_left_value(q);
        alg_hash_expr(f);
      }
    }
    if (f != nullptr) kept.push_back(f);
  }
  // A term divided by itself is 1, so the term keeps its place in the sum.
  if (kept.empty()) return alg_make_node(1, type);
  return join_chain(kept, op_multiply, type, shape);
}

expression_node* divide_operand(expression_node* e, const std::vector<expression_node*>& elements, int64_t g) {
  if (e == nullptr) return nullptr;
  // The terms and the type are read before the sum nodes are freed; the quotients are then joined
  // into a fresh chain in the same order.
  const int32_t type = e->type, shape = e->shape;
  std::vector<expression_node*> terms = terms_of(e);
  for (expression_node* n = e; n != nullptr && n->type_of_operation == op_add;) {
    expression_node* next = n->right.node();
    n->left.clear();
    n->right.clear();
    expr_free_node(n);
    n = next;
  }
  for (expression_node*& t : terms) t = divide_term(t, elements, g);
  return join_chain(terms, op_add, type, shape);
}

// The common factor of the operands in cells; each operand's terms scanned, then divided.
expression_node* common_factor(const std::vector<alg_cell>& cells, bool pair_form) {
  if (cells.empty()) return nullptr;
  common_factor_scan scan;
  int64_t g_all = 0;
  bool any_zero = false;
  int32_t type = 0;
  for (const alg_cell& c : cells) {
    expression_node* e = c.get();
    // Scanning changes nothing, so giving up here leaves all operands as they were.
    if (e == nullptr) return nullptr;
    if (e->type > type) type = e->type;
    int64_t g = 0;
    for (expression_node* t : terms_of(e)) g = scan_term(scan, t, g);
    if (g == 0) any_zero = true;
    g_all = g_all == 0 ? g : gcd64(g_all, g);
  }
  int64_t g = any_zero || g_all == 0 ? 1 : g_all;
  scratch_vector<expression_node*> elements_scratch;
  std::vector<expression_node*>& elements = *elements_scratch;
  for (expression_node* e : scan.candidates) {
    // A factor that may not be dropped or copied stays in its terms, since taking it out would
    // merge several occurrences into one.
    if (e == nullptr || !alg_is_replicable(e)) continue;
    int32_t v = 0;
    if (literal(e, v)) {
      // A literal kept in every term already accounts for its part of g; a negative or zero one
      // is never taken out.
      if (v <= 0) continue;
      // For 6 * x and 6 * y the literal 6 is itself common and g is 6; dividing leaves 1, so the 6
      // is not taken out twice.
      g /= v;
      if (g < 1) g = 1;
    }
    elements.push_back(e);
  }
  // The factor must fit a 32-bit literal. If every literal is the most negative value, g is
  // 2147483648 and is given up.
  if (g > INT32_MAX) g = 1;
  if (pair_form && g == 1 && elements.empty()) return nullptr;
  if (!pair_form && g == 1 && elements.empty()) return nullptr;
  // Copies first: dividing edits and frees the nodes the elements point to.
  for (expression_node*& e : elements) {
    e = expr_copy(e);
    // The elements are compared with factors in divide_term, which requires valid signatures on
    // the copies.
    alg_rehash_tree(e);
  }
  for (const alg_cell& c : cells) {
    expression_node* d = divide_operand(c.get(), elements, g);
    // Dividing frees the old sum and product nodes, so the cell must receive the new root at once.
    c.set(d);
    alg_rehash_tree(d);
  }
  if (g > 1) elements.push_back(alg_make_node(static_cast<int32_t>(g), type));
  // There is at least one element here: with none found, g was greater than 1 and has just been
  // added as a literal.
  expression_node* result = join_chain(elements, op_multiply, elements.front()->type, elements.front()->shape);
  // A literal 1 present in all terms is no useful factor; the operands have been rebuilt without
  // it, and the caller is told that nothing was found.
  if (is_literal_value(result, 1)) {
    expr_dispose(result);
    return nullptr;
  }
  alg_rehash_tree(result);
  return result;
}

// The cells refer to operand words of the list nodes, so they stay usable as long as those nodes
// do, even when the elements are replaced.
std::vector<alg_cell> list_cells(expression_node* list) {
  scratch_vector<alg_cell> cells_scratch;
  std::vector<alg_cell>& cells = *cells_scratch;
  for (expression_node* c = list; c != nullptr && c->type_of_operation == op_list; c = c->right.node())
    cells.push_back(alg_left_cell(c));
  return cells;
}

}  // namespace

// For 6 * x * y and 9 * x the candidate x survives and g is gcd(6, 9) = 3: the result is x * 3,
// and the cells are left with 2 * y and 3. The caller owns the returned factor; null means none
// was found.
expression_node* alg_common_factor_pair(alg_cell a, alg_cell b) { return common_factor({a, b}, true); }

expression_node* alg_common_factor_list(alg_cell list) {
  expression_node* l = list.get();
  if (l == nullptr || l->type_of_operation != op_list) return nullptr;
  expression_node* r = common_factor(list_cells(l), false);
  // The elements below the list nodes may have changed, so the signatures of the chain are brought
  // up to date.
  alg_rehash_chain(l);
  return r;
}

// Works within one sum: x * a + x * b returns x and leaves a + b in the cell. The sum nodes
// themselves stay; only the terms below them are replaced.
expression_node* alg_common_factor_terms(alg_cell sum) {
  expression_node* s = sum.get();
  if (s == nullptr || s->type_of_operation != op_add) return nullptr;
  scratch_vector<alg_cell> cells_scratch;
  std::vector<alg_cell>& cells = *cells_scratch;
  expression_node* n = s;
  for (; n->type_of_operation == op_add && n->right.node() != nullptr && n->right.node()->type_of_operation == op_add;
       n = n->right.node())
    cells.push_back(alg_left_cell(n));
  // The last sum node holds two terms, one in each operand.
  cells.push_back(alg_left_cell(n));
  cells.push_back(alg_right_cell(n));
  // Each term is an operand of its own.
  expression_node* r = common_factor(cells, false);
  alg_rehash_chain(s);
  return r;
}

// Finds the terms shared by all elements of the list: for a + b and a + c it returns a and leaves
// 0 + b and 0 + c, which are not folded here. The caller owns the returned sum.
expression_node* alg_common_terms_list(alg_cell list) {
  expression_node* l = list.get();
  if (l == nullptr || l->type_of_operation != op_list) return nullptr;
  std::vector<alg_cell> cells = list_cells(l);
  scratch_vector<expression_node*> candidates_scratch;
  std::vector<expression_node*>& candidates = *candidates_scratch;
  bool first = true;
  for (const alg_cell& c : cells) {
    expression_node* e = c.get();
    if (first) {
      first = false;
      for (expression_node* t : terms_of(e))
        if (alg_is_replicable(t)) candidates.push_back(t);
      continue;
    }
    bool remain = false;
    for (expression_node* t : candidates) remain = remain || t != nullptr;
    if (!remain) break;
    if (e != nullptr && e->type_of_operation == op_add) {
      const std::vector<expression_node*> terms = terms_of(e);
      for (expression_node*& cand : candidates) {
        if (cand == nullptr) continue;
        bool found = false;
        for (expression_node* t : terms) found = found || alg_exprs_equal(cand, t);
        if (!found) cand = nullptr;
      }
    } else {
      // An element that is no sum is one term and can match at most one candidate, so the list
      // shrinks to that one or to a null.
      expression_node* keep = nullptr;
      for (expression_node* cand : candidates)
        if (cand != nullptr && keep == nullptr && alg_exprs_equal(cand, e)) keep = cand;
      candidates.assign(1, keep);
    }
  }
  scratch_vector<expression_node*> kept_scratch;
  std::vector<expression_node*>& kept = *kept_scratch;
  for (expression_node* cand : candidates)
    if (cand != nullptr) {
      // Candidates point into the first element, whose terms are disposed below, so copies are
      // taken before any element is edited.
      expression_node* copy = expr_copy(cand);
      alg_rehash_tree(copy);
      kept.push_back(copy);
    }
  if (kept.empty()) return nullptr;
  // In every element, one occurrence of each candidate becomes the literal 0.
  for (const alg_cell& c : cells) {
    scratch_vector<alg_cell> term_cells_scratch;
    std::vector<alg_cell>& term_cells = *term_cells_scratch;
    expression_node* e = c.get();
    if (e == nullptr) continue;
    if (e->type_of_operation != op_add) {
      term_cells.push_back(c);
    } else {
      expression_node* n = e;
      for (; n->right.node() != nullptr && n->right.node()->type_of_operation == op_add; n = n->right.node())
        term_cells.push_back(alg_left_cell(n));
      term_cells.push_back(alg_left_cell(n));
      term_cells.push_back(alg_right_cell(n));
    }
    std::vector<bool> used(term_cells.size(), false);
    for (expression_node* cand : kept) {
      for (std::size_t i = 0; i < term_cells.size(); ++i) {
        // The used mark keeps a term, or the 0 that replaced it, from being matched a second time.
        if (used[i] || !alg_exprs_equal(term_cells[i].get(), cand)) continue;
        expression_node* old = term_cells[i].get();
        used[i] = true;
        // Putting in a 0 instead of unlinking the term keeps the sum nodes in place, so the other
        // collected cells stay valid.
        term_cells[i].set(alg_make_node(0, old->type));
        expr_dispose(old);
        break;
      }
    }
    alg_rehash_tree(c.get());
  }
  // Runs after the elements have been rehashed, since the signatures of the list nodes are
  // computed from theirs.
  alg_rehash_chain(l);
  expression_node* result = join_chain(kept, op_add, kept.front()->type, kept.front()->shape);
  // If the shared term was itself the literal 0, nothing was gained, so null is returned.
  if (is_literal_value(result, 0)) {
    expr_dispose(result);
    return nullptr;
  }
  return result;
}

}  // namespace lor
