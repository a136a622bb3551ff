/*
 * Merges like terms of sums, equal bases of products and redundant parts of quotients, logical
 * chains and intervals in an expression tree. alg_unify walks the tree from the operands up, and
 * process_node picks the step for the operator. A sum or product chain is taken apart, its terms
 * gathered in a table keyed by their hash with a coefficient (sum) or exponent (product), and the
 * table is then rebuilt into a quotient or a rest that is joined with the terms kept out of the
 * table. The steps hand over ownership: taking a chain apart frees its nodes, so the root cell
 * must be set again before it is read. The table relies on current hashes, which is why chains are
 * rehashed and settled around these steps.
 */
#include "symbolic/algebra_unify.hpp"

#include <memory>
#include <vector>

#include "foundation/safeops.hpp"
#include "ir/exprutil.hpp"
#include "ir/logical_model.hpp"
#include "symbolic/algebra_builders.hpp"
#include "symbolic/algebra_divisible.hpp"
#include "symbolic/algebra_fold.hpp"
#include "symbolic/algebra_scratch.hpp"
#include "symbolic/algebra_terms.hpp"

namespace lor {
namespace {

bool is_op(const expression_node* n, int32_t op) { return n != nullptr && n->type_of_operation == op; }
bool is_integer_type(int32_t t) { return t >= 11 && t <= 16; }
bool is_infinity(const expression_node* n) { return is_op(n, op_infinity); }

// The chain of one operator, type and shape from node: its nodes in order.
void chain_of(expression_node* node, std::vector<expression_node*>& nodes) {
  // The node must not be null. The walk follows right operands only, so a chain of the same
  // operator on the left, or one of another type or shape on the right, counts as a single term.
  nodes.clear();
  const int32_t op = node->type_of_operation, type = node->type, shape = node->shape;
  for (expression_node* n = node; n != nullptr && n->type_of_operation == op && n->type == type && n->shape == shape;
       n = n->right.node())
    nodes.push_back(n);
}

// The terms of the chain at node; its nodes are freed.
void take_chain_terms(expression_node* node, std::vector<expression_node*>& terms) {
  // Afterwards the caller owns the terms, and the cell that held node points to freed memory until
  // it is set again. Type and shape must therefore be read before the call. n chain nodes give n +
  // 1 terms.
  terms.clear();
  scratch_vector<expression_node*> nodes_scratch;
  std::vector<expression_node*>& nodes = *nodes_scratch;
  chain_of(node, nodes);
  for (expression_node* n : nodes) terms.push_back(n->left.node());
  terms.push_back(nodes.back()->right.node());
  for (expression_node* n : nodes) {
    // Both operands are detached first, so that freeing the node cannot reach the terms just
    // collected.
    n->left.clear();
    n->right.clear();
    expression_node* m = n;
    expr_free_node(m);
  }
}

// Builds the chain from its last term backwards, which makes it right-nested and lets each new
// node be hashed after its right part. Null terms are skipped: {a, null, b, c} gives a op (b op
// c). One term comes back as it is without a node, and no term gives null.
expression_node* join(const std::vector<expression_node*>& terms, int32_t op, int32_t type, int32_t shape) {
  expression_node* r = nullptr;
  for (std::size_t i = terms.size(); i-- > 0;) {
    if (terms[i] == nullptr) continue;
    if (r == nullptr) {
      r = terms[i];
      continue;
    }
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op;
    n->type = type;
    n->shape = shape;
    n->left.set_node(terms[i]);
    n->right.set_node(r);
    alg_hash_expr(n);
    r = n;
  }
  return r;
}

void settle(alg_cell cell) {
  alg_right_associate_and_sort(cell);
}

// Different terms can share a hash, so an equal key is a hint only; alg_like_term_insert still
// compares the terms themselves.
int32_t table_key(const expression_node* term) { return static_cast<int32_t>(alg_hash_of(term)); }

}  // namespace

// --- The table. ---

struct like_term_store {
  // One key of the open-addressed table. Terms whose hashes collide share the slot and hang in its
  // bucket, linked through next.
  struct slot {
    int32_t home = sparse_assoc_empty_home;  // the key's home slot; -1 marks an empty slot
    int32_t key = 0;
    like_term_entry* bucket = nullptr;
  };
  static constexpr std::size_t entries_per_block = 32;

  std::vector<slot> slots;
  std::vector<slot> grown;  // the slots being grown into, kept for the next growth
  // Distinct keys, not entries: two different terms with the same hash count once.
  int32_t count = 0;
  // The count that triggers growth, 80 percent of the slots rounded down. It stays below the slot
  // count, so probe meets an empty slot and ends.
  int32_t limit = 0;
  // Entries live in fixed blocks because buckets and next links point at them; adding a block
  // moves the unique_ptrs but not the entries.
  std::vector<std::unique_ptr<like_term_entry[]>> blocks;
  // Position of the next entry over all blocks. reset sets it to 0, which hands the existing
  // blocks out again.
  std::size_t entries_used = 0;

  // Empty, with the slots a new sparse map of 3 expected keys has (5, growing at 4 keys).
  void reset() {
    resize(slots, initial_size());
    count = 0;
    entries_used = 0;
  }
  // The slot of the key, or the first empty one on its path from its home.
  static std::size_t probe(const std::vector<slot>& table, int32_t key, int32_t& home) {
    // Steps down from the home slot and wraps from 0 to the last one. With 5 slots and home 1 the
    // order is 1, 0, 4, 3, 2. Finding a key depends on there being no gap on its path, so a single
    // key can't simply be marked empty.
    const auto size = static_cast<int32_t>(table.size());
    home = sparse_assoc_home(key, size);
    int32_t i = home;
    while (table[static_cast<std::size_t>(i)].home != sparse_assoc_empty_home &&
           table[static_cast<std::size_t>(i)].key != key)
      i = i == 0 ? size - 1 : i - 1;
    return static_cast<std::size_t>(i);
  }
  like_term_entry* find(int32_t key) const {
    int32_t home = 0;
    const slot& s = slots[probe(slots, key, home)];
    return s.home == sparse_assoc_empty_home ? nullptr : s.bucket;
  }
  void add(int32_t key, like_term_entry* bucket) {
    int32_t home = 0;
    slot& s = slots[probe(slots, key, home)];
    // A key already present is left alone; a further term with that hash has to be linked into the
    // bucket instead.
    if (s.home != sparse_assoc_empty_home) return;
    s = slot{home, key, bucket};
    // Growth comes after the slot is written, so the new key moves along with the others. The
    // reference s is stale from here on.
    if (++count >= limit) grow();
  }
  like_term_entry* new_entry() {
    // True when the blocks are used up, which includes the very first entry. Entry number 32 is
    // then element 0 of block 1.
    if (entries_used == blocks.size() * entries_per_block)
      blocks.push_back(std::make_unique<like_term_entry[]>(entries_per_block));
    like_term_entry* e = &blocks[entries_used / entries_per_block][entries_used % entries_per_block];
    // An entry handed out again still holds the pointers of its earlier use, so it is cleared
    // before it is returned.
    ++entries_used;
    *e = like_term_entry{};
    return e;
  }

 private:
  // Integer division makes 3 * 100 / 80 equal 3; being odd it gets 2 more, giving 5. An even value
  // would get 1, so the result is odd either way.
  static std::size_t initial_size() {
    std::int64_t size = std::int64_t{3} * 100 / 80;
    size += size % 2 == 0 ? 1 : 2;
    return static_cast<std::size_t>(size < 3 ? 3 : size);
  }
  // Also sets limit, for whichever table is passed. That suits grow, where the resized table is
  // about to become slots.
  void resize(std::vector<slot>& table, std::size_t size) {
    table.assign(size, slot{});
    limit = static_cast<int32_t>(static_cast<std::int64_t>(size) * 80 / 100);
  }
  // To 2 x size + 1 slots, the keys entered again in slot order.
  void grow() {
    // Home slots depend on the table size, so the keys are probed anew while the bucket pointers
    // are carried over. Sizes run 5, 11, 23 with limits 4, 8, 18; count does not change.
    resize(grown, slots.size() * 2 + 1);
    for (const slot& old : slots) {
      if (old.home == sparse_assoc_empty_home) continue;
      int32_t home = 0;
      slot& s = grown[probe(grown, old.key, home)];
      s = slot{home, old.key, old.bucket};
    }
    slots.swap(grown);
  }
};

namespace {
// One list for the whole program, holding stores between uses so that their slots and blocks need
// not be allocated again.
std::vector<std::unique_ptr<like_term_store>>& spare_stores() {
  static std::vector<std::unique_ptr<like_term_store>> list;
  return list;
}
}  // namespace

// The table owns the store until alg_like_term_table_free gives it back. Call it on a table that
// holds no store, since the pointer is overwritten without a look.
void alg_like_term_table_create(like_term_table& table) {
  auto& spares = spare_stores();
  if (spares.empty()) {
    table.store = new like_term_store();
  } else {
    table.store = spares.back().release();
    spares.pop_back();
  }
  table.store->reset();
  table.state = 0;
}

// Terms and coefficients still in the entries are not disposed, so alg_rebuild_from_table has to
// take them over first. A second call finds a null store and does nothing more.
void alg_like_term_table_free(like_term_table& table) {
  if (table.store != nullptr) spare_stores().emplace_back(table.store);
  table.store = nullptr;
  table.state = -1;
}

void alg_like_term_table_clear(like_term_table& table) {
  // The keys go; the slots and the entries handed out stay.
  if (table.store == nullptr) return;
  // probe and find test home before key and bucket, so the old values left in the slot are not
  // read.
  for (like_term_store::slot& s : table.store->slots) s.home = sparse_assoc_empty_home;
  table.store->count = 0;
}

int32_t alg_like_term_count(const like_term_table& table) { return table.store != nullptr ? table.store->count : 0; }

// Gives the first entry with the hash of the term, which may belong to a different term; the
// caller has to compare along next.
like_term_entry* alg_like_term_lookup(const like_term_table& table, const expression_node* term) {
  return table.store != nullptr ? table.store->find(table_key(term)) : nullptr;
}

// --- Coefficients. ---

void alg_combine_coefficients(expression_node*& accumulator, expression_node*& added, int32_t context, bool add,
                              bool multiply) {
  // A null coefficient stands for 1. The result goes to accumulator, and added is nulled because
  // its tree is used up. When both flags are set, add wins.
  expression_node* a = accumulator;
  expression_node* b = added;
  added = nullptr;
  const bool mult = multiply && !add;
  if (a == nullptr && b == nullptr) {
    // Two absent coefficients: 1 + 1 is 2 and 1 * 1 is 1.
    accumulator = alg_make_node(mult ? 1 : 2, 14);
    return;
  }
  if (a == nullptr) {
    if (mult) {
      accumulator = b;
      return;
    }
    // The missing accumulator becomes an explicit 1 before adding: for x + 3 * x the added 3 turns
    // into 3 + 1.
    expression_node* one = alg_make_node(1, b->type);
    accumulator = alg_make_sum(alg_cell(b), alg_cell(one), context);
    return;
  }
  if (b == nullptr) {
    if (mult) return;
    expression_node* one = alg_make_node(1, a->type);
    accumulator = alg_make_sum(alg_cell(a), alg_cell(one), context);
    return;
  }
  int32_t c = 0, sa = 0, sb = 0;
  // A finite constant against an infinity. Adding leaves the infinity; multiplying keeps it for c
  // >= 1, flips its sign for c < 0, and for c == 0 the result is the constant, which accumulator
  // already holds.
  if (alg_get_constant(a, c) && alg_get_infinity_sign(b, sb)) {
    if (!mult) {
      expr_free_node(a);
      accumulator = b;
    } else if (c < 0) {
      b->set_left_value(-sb);
      alg_hash_expr(b);
      expr_free_node(a);
      accumulator = b;
    } else if (c >= 1) {
      expr_free_node(a);
      accumulator = b;
    } else {
      expr_free_node(b);
    }
    return;
  }
  // The same rules with the operands swapped; here the accumulator already holds the infinity, and
  // only a zero constant replaces it.
  if (alg_get_infinity_sign(a, sa) && alg_get_constant(b, c)) {
    if (!mult || c >= 1) {
      expr_free_node(b);
    } else if (c < 0) {
      a->set_left_value(-sa);
      alg_hash_expr(a);
      expr_free_node(b);
    } else {
      expr_free_node(a);
      accumulator = b;
    }
    return;
  }
  if (alg_get_infinity_sign(a, sa) && alg_get_infinity_sign(b, sb)) {
    // Signs multiply in a product. In a sum, equal signs stay and opposite ones give sign 0, an
    // infinity without direction, which process_node turns into a definite bound inside an
    // interval.
    a->set_left_value(mult ? sa * sb : (sa != sb ? 0 : sa));
    alg_hash_expr(a);
    expr_free_node(b);
    return;
  }
  accumulator = mult ? alg_make_product(alg_cell(a), alg_cell(b), context) : alg_make_sum(alg_cell(a), alg_cell(b), context);
}

// Splits a term into what is compared and what is combined. In sum mode 3 * x * 2 becomes x with
// coefficient 6; in product mode (x ** 2) ** 3 becomes x with exponent 6. The coefficient stays
// null when there is nothing to split off, which means 1.
void alg_extract_coefficient(alg_cell term, expression_node*& coefficient, int32_t mode, int32_t context) {
  coefficient = nullptr;
  expression_node* t = term.get();
  if (t == nullptr) return;
  if (mode == alg_unify_sum_mode) {
    if (!is_op(t, op_multiply)) return;
    // Read now, because take_chain_terms frees t.
    const int32_t type = t->type, shape = t->shape;
    scratch_vector<expression_node*> factors_scratch;
    take_chain_terms(t, *factors_scratch);
    std::vector<expression_node*>& factors = *factors_scratch;
    scratch_vector<expression_node*> kept_scratch;
    std::vector<expression_node*>& kept = *kept_scratch;
    for (expression_node* f : factors) {
      if (is_op(f, op_constant) || is_infinity(f)) {
        // The first literal finds a null coefficient and is taken over as it is; later ones are
        // multiplied into it.
        alg_combine_coefficients(coefficient, f, context, false, true);
      } else {
        kept.push_back(f);
      }
    }
    if (kept.empty()) {
      // Only literal factors: the term is its own value.
      kept.push_back(coefficient);
      coefficient = nullptr;
    }
    term.set(join(kept, op_multiply, type, shape));
    return;
  }
  // Product mode: the positive integer literal exponents of nested powers.
  int64_t exponent = 1;
  expression_node* base = t;
  int32_t k = 0;
  // The order of the tests matters: k is valid only after the literal test succeeded. The product
  // is formed in 64 bits and the walk stops before the exponent leaves the 32-bit range, so the
  // remaining power then stays part of the base.
  while (is_op(base, op_power) && alg_get_integer_constant(base->right.node(), k) && k >= 1 &&
         exponent * k <= INT32_MAX) {
    exponent *= k;
    base = base->left.node();
  }
  if (base == t) return;
  // Free the power nodes and their literal exponents down to the base.
  expression_node* n = t;
  while (n != base) {
    expression_node* next = n->left.node();
    // Detached so that disposing of the power node takes its exponent along but leaves the rest of
    // the nest alive.
    n->left.clear();
    expr_dispose(n);
    n = next;
  }
  coefficient = alg_make_node(static_cast<int32_t>(exponent), 14);
  term.set(base);
}

// Takes over both trees and nulls the caller's pointers. Coefficients are added in both modes,
// since x ** 2 * x ** 3 adds its exponents just as 2 * x + 3 * x adds its factors; mode is
// therefore not needed.
void alg_like_term_insert(like_term_table& table, expression_node*& coefficient, expression_node*& term, int32_t mode,
                          int32_t context) {
  (void)mode;
  const int32_t key = table_key(term);
  like_term_entry* first = alg_like_term_lookup(table, term);
  for (like_term_entry* e = first; e != nullptr; e = e->next) {
    if (alg_exprs_equal(e->term, term)) {
      alg_combine_coefficients(e->coefficient, coefficient, context, true, false);
      expr_dispose(term);
      coefficient = nullptr;
      term = nullptr;
      return;
    }
  }
  like_term_entry* entry = table.store->new_entry();
  entry->coefficient = coefficient;
  entry->term = term;
  if (first == nullptr) {
    table.store->add(key, entry);
  } else {
    // The new entry goes in second place, so the slot's pointer to the first entry stays right and
    // the table need not be touched.
    entry->next = first->next;
    first->next = entry;
  }
  coefficient = nullptr;
  term = nullptr;
}

void alg_collect_like_terms(like_term_table& table, alg_cell root, expression_node* last, int32_t mode,
                            int32_t context) {
  (void)last;
  expression_node* r = root.get();
  if (r == nullptr) return;
  // Saved before the chain nodes are freed; join needs them for the terms that stay.
  const int32_t type = r->type, shape = r->shape;
  scratch_vector<expression_node*> terms_scratch;
  take_chain_terms(r, *terms_scratch);
  std::vector<expression_node*>& terms = *terms_scratch;
  scratch_vector<expression_node*> kept_scratch;
  std::vector<expression_node*>& kept = *kept_scratch;
  for (expression_node* t : terms) {
    if (t == nullptr) continue;
    // A term that alg_is_replicable rejects is not merged. It stays in root, in its old order
    // relative to the others kept there.
    if (!alg_is_replicable(t)) {
      kept.push_back(t);
      continue;
    }
    expression_node* coefficient = nullptr;
    // The cell refers to the local t, so after the call t is the stripped term that goes into the
    // table.
    alg_extract_coefficient(alg_cell(t), coefficient, mode, context);
    alg_like_term_insert(table, coefficient, t, mode, context);
  }
  // Replaces the pointer to the freed chain. If nothing was kept the root becomes null, which the
  // callers read as no terms outside the table.
  root.set(join(kept, r == nullptr ? op_add : (mode == alg_unify_sum_mode ? op_add : op_multiply), type, shape));
}

// --- The rebuild. ---

namespace {

// The entries in slot order, each bucket from its first entry.
void all_entries(const like_term_table& table, std::vector<like_term_entry*>& entries) {
  for (const like_term_store::slot& s : table.store->slots) {
    if (s.home == sparse_assoc_empty_home) continue;
    for (like_term_entry* e = s.bucket; e != nullptr; e = e->next) entries.push_back(e);
  }
}

// term applied with its coefficient (consumed).
expression_node* apply_coefficient(expression_node* term, expression_node* coefficient, int32_t mode, int32_t context) {
  // A coefficient of null or literal 1 adds no operation. Otherwise the coefficient is brought to
  // the type of the term first, then multiplied in (sum) or used as exponent (product).
  if (coefficient == nullptr) return term;
  if (alg_is_integer_constant_value(coefficient, 1) && is_op(coefficient, op_constant)) {
    expr_free_node(coefficient);
    return term;
  }
  bool changed = false;
  if (coefficient->type != term->type) alg_match_ctype(alg_cell(coefficient), term, context);
  return mode == alg_unify_sum_mode ? alg_make_product_unrotated(alg_cell(term), alg_cell(coefficient), changed, context)
                                    : alg_make_power_unrotated(alg_cell(term), alg_cell(coefficient), changed, context);
}

}  // namespace

void alg_rebuild_from_table(like_term_table& table, int32_t context, expression_node*& rest,
                            expression_node*& quotient, bool& again, int32_t mode) {
  // Works in two passes. The first gathers exact integer quotients with literal divisors into N /
  // D; the second applies the remaining entries to N / D if there is one, and otherwise joins them
  // into rest. For exact x / 2 + y / 3 + z it gives N = 3 * x + 2 * y + 6 * z and D = 6. The
  // entries are emptied on the way.
  rest = nullptr;
  quotient = nullptr;
  again = false;
  expression_node* N = nullptr;
  expression_node* D = nullptr;
  int32_t merges = 0;
  const bool sum = mode == alg_unify_sum_mode;
  scratch_vector<like_term_entry*> entries_scratch;
  std::vector<like_term_entry*>& entries = *entries_scratch;
  all_entries(table, entries);
  // With a single key there is nothing to bring over a common denominator, so a quotient is left
  // as it stands.
  const bool several_keys = alg_like_term_count(table) > 1;
  for (like_term_entry* e : entries) {
    // Mark 0 leaves the entry to the second pass; 1 says that its term has already gone into N and
    // D.
    e->mark = 0;
    if (e->coefficient != nullptr) alg_fold(alg_cell(e->coefficient), context);
    expression_node* q = e->term;
    int32_t d = 0;
    if (!several_keys || !is_op(q, op_divide) || !is_integer_type(q->type) ||
        !alg_get_integer_constant(q->right.node(), d))
      continue;
    // Only exact divisions may be joined: with truncation 1 / 2 + 1 / 2 is 0, but (1 + 1) / 2 is
    // 1. A mark on the quotient answers the question; without one the numerator is tested.
    bool exact = false;
    if (alg_has_rational_mark(q)) {
      exact = true;
    } else if (alg_has_integral_mark(q)) {
      exact = false;
    } else {
      exact = alg_is_divisible_by_integer(q->left.node(), d, context);
    }
    if (!exact) {
      // Records the negative answer, so a later pass finds the mark and skips the divisibility
      // test.
      alg_set_integral_mark(q, false);
      continue;
    }
    alg_set_rational_mark(q, false);
    if (sum) {
      // N / D + c * x / d over one denominator; D * d must not overflow.
      int32_t dv = 0, product = 0;
      const bool same = D != nullptr && alg_get_integer_constant(D, dv) && dv == d;
      // If the common denominator would not fit, the entry keeps mark 0 and the second pass treats
      // it as an ordinary term.
      if (N != nullptr && !same && !(alg_get_integer_constant(D, dv) && safe_multiply(product, dv, d))) continue;
      e->mark = 1;
      ++merges;
      expression_node* x = q->left.node();
      expression_node* divisor = q->right.node();
      // The operands live on in N and D, so they are detached before the division node is freed.
      q->left.clear();
      q->right.clear();
      expr_free_node(q);
      e->term = nullptr;
      expression_node* c = e->coefficient;
      e->coefficient = nullptr;
      expression_node* cx = c == nullptr ? x : alg_make_product(alg_cell(c), alg_cell(x), context);
      if (N == nullptr) {
        N = cx;
        D = divisor;
      } else if (same) {
        // Equal divisors need no scaling: the numerators are added and the second copy of the
        // divisor is dropped.
        N = alg_make_sum(alg_cell(cx), alg_cell(N), context);
        expr_free_node(divisor);
      } else {
        // Cross-multiplies. With N = x, D = 2 and the new term y / 3, N becomes 3 * x + 2 * y and
        // D becomes 6.
        expression_node* dn = alg_make_product(alg_cell(divisor), alg_cell(N), context);
        // The product builder takes its operand over, while D itself is still needed for the type
        // of the new denominator.
        expression_node* dcopy = alg_copy_rehashed(D);
        expression_node* dcx = alg_make_product(alg_cell(dcopy), alg_cell(cx), context);
        N = alg_make_sum(alg_cell(dn), alg_cell(dcx), context);
        expression_node* nd = alg_make_node(product, D->type);
        expr_dispose(D);
        D = nd;
        if (N != nullptr && D->type != N->type) alg_match_ctype(alg_cell(D), N, context);
      }
    } else {
      e->mark = 1;
      ++merges;
      expression_node* x = q->left.node();
      expression_node* divisor = q->right.node();
      q->left.clear();
      q->right.clear();
      expr_free_node(q);
      e->term = nullptr;
      expression_node* c = e->coefficient;
      e->coefficient = nullptr;
      // The power (x / d) ** c becomes x ** c over d ** c. The exponent is needed twice, so it is
      // copied before the first power takes it.
      expression_node* c2 = c == nullptr ? nullptr : alg_copy_rehashed(c);
      expression_node* xc = alg_make_power(alg_cell(x), alg_cell(c), context);
      expression_node* dc = alg_make_power(alg_cell(divisor), alg_cell(c2), context);
      N = N == nullptr ? xc : alg_make_product(alg_cell(N), alg_cell(xc), context);
      D = D == nullptr ? dc : alg_make_product(alg_cell(D), alg_cell(dc), context);
    }
  }
  for (like_term_entry* e : entries) {
    if (e->mark != 0) continue;
    expression_node* t = apply_coefficient(e->term, e->coefficient, mode, context);
    e->term = nullptr;
    e->coefficient = nullptr;
    bool changed = false;
    if (N != nullptr) {
      ++merges;
      if (sum) {
        // Over the common denominator a plain term t becomes t * D. D is copied for each such
        // term, as the original ends up under the quotient.
        expression_node* dcopy = alg_copy_rehashed(D);
        expression_node* td = alg_make_product_unrotated(alg_cell(t), alg_cell(dcopy), changed, context);
        N = alg_make_sum_unrotated(alg_cell(N), alg_cell(td), changed, context);
      } else {
        // In a product the term multiplies the numerator alone; the denominator is unaffected.
        N = alg_make_product_unrotated(alg_cell(N), alg_cell(t), changed, context);
      }
    } else if (rest == nullptr) {
      rest = t;
    } else {
      rest = sum ? alg_make_sum_unrotated(alg_cell(rest), alg_cell(t), changed, context)
                 : alg_make_product_unrotated(alg_cell(rest), alg_cell(t), changed, context);
    }
  }
  if (N != nullptr) {
    expression_node* qn = expr_new_node(true);
    qn->type_of_operation = op_divide;
    qn->type = N->type;
    qn->shape = N->shape;
    qn->left.set_node(N);
    qn->right.set_node(D);
    alg_hash_expr(qn);
    // The joined division is still exact: with x = 4 and y = 9, x / 2 + y / 3 is 5, and (3 * 4 + 2
    // * 9) / 6 is 30 / 6, also 5.
    alg_set_rational_mark(qn, false);
    quotient = qn;
    // More than one merge means a numerator of new make-up that can hold like terms again, as x /
    // 2 + x gives x + 2 * x over 2. The caller is told to unify the quotient once more.
    if (merges > 1) {
      settle(alg_cell(quotient));
      again = true;
    }
  }
}

void alg_unify_sum(alg_cell root, expression_node* last, int32_t context) {
  expression_node* r = root.get();
  if (r == nullptr) return;
  const int32_t type = r->type, shape = r->shape;
  like_term_table table;
  alg_like_term_table_create(table);
  alg_collect_like_terms(table, root, last, alg_unify_sum_mode, context);
  expression_node* rest = nullptr;
  expression_node* quotient = nullptr;
  bool again = false;
  alg_rebuild_from_table(table, context, rest, quotient, again, alg_unify_sum_mode);
  // The store goes back before the recursive alg_unify, so a nested sum or product can use it
  // again.
  alg_like_term_table_free(table);
  if (again) alg_unify(alg_cell(quotient), context);
  expression_node* remaining = root.get();
  // No part is left at all, so the sum is its neutral value, a zero of the sum's own type.
  if (remaining == nullptr && rest == nullptr && quotient == nullptr) {
    root.set(alg_make_node(0, type));
    return;
  }
  (void)shape;
  expression_node* tail = alg_make_sum(alg_cell(quotient), alg_cell(rest), context);
  root.set(alg_make_sum(alg_cell(remaining), alg_cell(tail), context));
  // The folds of the builders hand back an operand as it is: the rest was built unrotated.
  settle(root);
}

// Follows the path of alg_unify_sum with exponents for coefficients: x ** 2 * x ** 3 becomes x **
// (2 + 3). The neutral value of an empty result is 1 instead of 0.
void alg_unify_product(alg_cell root, expression_node* last, int32_t context) {
  expression_node* r = root.get();
  if (r == nullptr) return;
  const int32_t type = r->type;
  like_term_table table;
  alg_like_term_table_create(table);
  alg_collect_like_terms(table, root, last, alg_unify_product_mode, context);
  expression_node* rest = nullptr;
  expression_node* quotient = nullptr;
  bool again = false;
  alg_rebuild_from_table(table, context, rest, quotient, again, alg_unify_product_mode);
  alg_like_term_table_free(table);
  if (again) alg_unify(alg_cell(quotient), context);
  expression_node* remaining = root.get();
  if (remaining == nullptr && rest == nullptr && quotient == nullptr) {
    root.set(alg_make_node(1, type));
    return;
  }
  expression_node* tail = alg_make_product(alg_cell(quotient), alg_cell(rest), context);
  root.set(alg_make_product(alg_cell(remaining), alg_cell(tail), context));
  settle(root);
}

void alg_unify_chain_terms(alg_cell root, expression_node* last, int32_t context) {
  (void)last;
  expression_node* r = root.get();
  if (r == nullptr) return;
  scratch_vector<expression_node*> nodes_scratch;
  chain_of(r, *nodes_scratch);
  const std::vector<expression_node*>& nodes = *nodes_scratch;
  // Each term is unified through its operand cell, so a replacement lands in the chain directly.
  // Like terms of this chain itself are not merged here; it is only rehashed and sorted again.
  for (expression_node* n : nodes) alg_unify(alg_left_cell(n), context);
  alg_unify(alg_right_cell(nodes.back()), context);
  alg_rehash_chain(r);
  settle(root);
}

// --- Quotients, logical chains, ranges. ---

void alg_simplify_quotient(alg_cell root, int32_t context) {
  expression_node* x = root.get();
  if (!is_op(x, op_divide)) return;
  const std::uint32_t marks = alg_signature(x) & alg_sig_division_marks;
  int32_t c1 = 0, c2 = 0, product = 0;
  expression_node* a = x->left.node();
  // Nested divisions by literals become one: (a / 3) / 4 turns into a / 12, reusing the inner
  // node. If the product overflows, the nesting stays.
  if (alg_get_divisor_constant(x, c1) && alg_get_divisor_constant(a, c2) && safe_multiply(product, c1, c2)) {
    a->right.node()->set_left_value(product);
    // The divisor is hashed before the quotient, as the hash of a node builds on those of its
    // operands.
    alg_hash_expr(a->right.node());
    alg_hash_expr(a);
    expr_free_tree(x->right.node());
    x->left.clear();
    x->right.clear();
    expr_free_node(x);
    root.set(a);
    return;
  }
  expression_node* f = alg_common_factor_pair(alg_left_cell(x), alg_right_cell(x));
  if (f != nullptr) {
    // Only the finding of a common factor matters here; the factor itself is not needed any more.
    expr_dispose(f);
    // A denominator of 1 leaves the numerator; one of -1 its negation (so that no quotient by -1
    // goes into a common denominator).
    const bool one = alg_is_constant_value(x->right.node(), 1);
    const bool minus_one = alg_is_constant_value(x->right.node(), -1) && is_integer_type(x->type);
    if (one || minus_one) {
      expression_node* num = x->left.node();
      expr_free_tree(x->right.node());
      x->left.clear();
      x->right.clear();
      expr_free_node(x);
      root.set(minus_one ? alg_negate(num, context) : num);
      // The negation is a newly built expression, so it gets folded; the plain numerator is passed
      // on as it was.
      if (minus_one) alg_fold(root, context);
      return;
    }
  }
  alg_hash_expr(x);
  alg_store_signature(x, (alg_signature(x) & ~alg_sig_division_marks) | marks);
}

// Searches from the second term on, because the callers look for a match to the first one, which
// would otherwise match itself. The returned term still belongs to the chain.
expression_node* alg_chain_find_equal(expression_node* chain, const expression_node* term) {
  if (chain == nullptr) return nullptr;
  scratch_vector<expression_node*> nodes_scratch;
  chain_of(chain, *nodes_scratch);
  const std::vector<expression_node*>& nodes = *nodes_scratch;
  scratch_vector<expression_node*> terms_scratch;
  std::vector<expression_node*>& terms = *terms_scratch;
  for (expression_node* n : nodes) terms.push_back(n->left.node());
  terms.push_back(nodes.back()->right.node());
  for (std::size_t i = 1; i < terms.size(); ++i)
    if (alg_exprs_equal(terms[i], term)) return terms[i];
  return nullptr;
}

expression_node* alg_chain_find_absorber(expression_node* chain, const expression_node* term) {
  if (chain == nullptr) return nullptr;
  scratch_vector<expression_node*> nodes_scratch;
  chain_of(chain, *nodes_scratch);
  const std::vector<expression_node*>& nodes = *nodes_scratch;
  scratch_vector<expression_node*> terms_scratch;
  std::vector<expression_node*>& terms = *terms_scratch;
  for (expression_node* n : nodes) terms.push_back(n->left.node());
  terms.push_back(nodes.back()->right.node());
  for (std::size_t i = 1; i < terms.size(); ++i) {
    expression_node* t = terms[i];
    // Only .OR. terms can absorb; one that equals the term as a whole is a duplicate and is passed
    // over.
    if (!is_op(t, 27)) continue;
    if (alg_exprs_equal(t, term)) continue;
    // The first term of the .OR. is compared separately, since alg_chain_find_equal skips it.
    if (alg_exprs_equal(t->left.node(), term) || alg_chain_find_equal(t, term) != nullptr) return t;
  }
  return nullptr;
}

// Looks for a later term that equals the given one or is its complement, in either direction: p
// with .NOT. p, or .NOT. p with p. The first match in chain order wins, and complement tells which
// kind it is.
expression_node* alg_chain_find_partner(expression_node* chain, const expression_node* term, int32_t complement_op,
                                        bool& complement) {
  complement = false;
  if (chain == nullptr) return nullptr;
  scratch_vector<expression_node*> nodes_scratch;
  chain_of(chain, *nodes_scratch);
  const std::vector<expression_node*>& nodes = *nodes_scratch;
  scratch_vector<expression_node*> terms_scratch;
  std::vector<expression_node*>& terms = *terms_scratch;
  for (expression_node* n : nodes) terms.push_back(n->left.node());
  terms.push_back(nodes.back()->right.node());
  for (std::size_t i = 1; i < terms.size(); ++i) {
    expression_node* t = terms[i];
    if (alg_exprs_equal(t, term)) return t;
    if (is_op(term, complement_op) && alg_exprs_equal(t, term->right.node())) return complement = true, t;
    if (is_op(t, complement_op) && alg_exprs_equal(t->right.node(), term)) return complement = true, t;
  }
  return nullptr;
}

// Turns a op rest into rest and frees a. In a chain of two terms the rest is simply the last term.
void alg_chain_drop_first(alg_cell root) {
  expression_node* x = root.get();
  if (x == nullptr || !op_has_left(x->type_of_operation) || !op_has_right(x->type_of_operation)) return;
  expression_node* rest = x->right.node();
  expr_free_tree(x->left.node());
  x->left.clear();
  x->right.clear();
  expr_free_node(x);
  root.set(rest);
}

// Takes over the replacement and disposes of old_term, which is found by its address, not by
// equality. If old_term is not in the tree, the replacement is disposed of and the tree stays as
// it was.
void alg_chain_replace_term(alg_cell root, expression_node* old_term, expression_node* replacement) {
  expression_node* r = root.get();
  if (r == old_term) {
    root.set(replacement);
    expr_dispose(old_term);
    return;
  }
  expression_node* parent = expr_find_parent(r, old_term);
  if (parent == nullptr) {
    expr_dispose(replacement);
    return;
  }
  if (parent->left.node() == old_term)
    parent->left.set_node(replacement);
  else
    parent->right.set_node(replacement);
  expr_dispose(old_term);
  // The hashes of the nodes above the replaced term depend on it, so the tree is rehashed.
  alg_rehash_tree(r);
}

void alg_logical_absorb(alg_cell root, int32_t complement_op) {
  expression_node* x = root.get();
  if (x == nullptr) return;
  const int32_t op = x->type_of_operation;
  const int32_t type = x->type;
  expression_node* f = x->left.node();
  if (f == nullptr || !alg_is_replicable(f)) return;
  bool complement = false;
  expression_node* t = alg_chain_find_partner(x, f, complement_op, complement);
  if (t != nullptr) {
    expression_node* replacement = nullptr;
    // For .AND., .OR. and their bitwise forms a duplicate needs no replacement: p .AND. p is p, so
    // dropping the first copy is enough. With exclusive or the pair cancels to false or 0.
    if (!complement) {
      if (op == op_xor) replacement = alg_typed_false(type);
      if (op == op_bit_xor) replacement = alg_make_node(0, type);
    } else {
      if (op == op_and) replacement = alg_typed_false(type);
      if (op == op_or || op == op_xor) replacement = alg_typed_true(type);
      if (op == op_bit_and) replacement = alg_make_node(0, type);
      // p | ~p and p ^ ~p have all bits set, which is written as the complement of 0.
      if (op == op_bit_or || op == op_bit_xor) {
        expression_node* zero = alg_make_node(0, type);
        replacement = expr_new_node(true);
        replacement->type_of_operation = op_complement;
        replacement->type = type;
        replacement->shape = x->shape;
        replacement->right.set_node(zero);
        alg_hash_expr(replacement);
      }
    }
    if (replacement != nullptr) {
      // Putting in the replacement would delete t, so a term that is not replicable ends the
      // attempt with the chain unchanged.
      if (!alg_is_replicable(t)) {
        expr_dispose(replacement);
        return;
      }
      alg_chain_replace_term(root, t, replacement);
    }
    // The replacement has taken the place of the later term, and now the first goes: p .AND. q
    // .AND. .NOT. p becomes q .AND. false.
    alg_chain_drop_first(root);
    alg_rehash_tree(root.get());
    return;
  }
  if (op != op_and) return;
  // p AND (p OR q): the OR-term is true.
  for (int32_t guard = 0; guard < 1000; ++guard) {
    expression_node* first = root.get()->left.node();
    expression_node* absorber = alg_chain_find_absorber(root.get(), first);
    if (absorber == nullptr || !alg_is_replicable(absorber)) break;
    alg_chain_replace_term(root, absorber, alg_typed_true(type));
  }
  // (p OR q) AND ... p ...: the OR-term is true.
  expression_node* head = root.get();
  if (!is_op(head, 25)) return;
  expression_node* first = head->left.node();
  if (!is_op(first, 27) || !alg_is_replicable(first)) return;
  scratch_vector<expression_node*> or_terms_scratch;
  std::vector<expression_node*>& or_terms = *or_terms_scratch;
  scratch_vector<expression_node*> first_scratch;
  chain_of(first, *first_scratch);
  for (expression_node* n : *first_scratch) or_terms.push_back(n->left.node());
  or_terms.push_back(first_scratch->back()->right.node());
  for (expression_node* o : or_terms) {
    if (alg_chain_find_equal(head, o) != nullptr) {
      // The collected .OR. terms lie inside first, which is disposed of here, so the loop must not
      // go on.
      alg_chain_replace_term(root, first, alg_typed_true(type));
      return;
    }
  }
}

bool alg_shares_variable(const expression_node* t, const expression_node* e) {
  scratch_vector<const expression_node*> pending_scratch;
  std::vector<const expression_node*>& pending = *pending_scratch;
  // Walks e with an explicit stack and asks, for each symbol or loop index met there, whether t
  // refers to it. The first hit ends the walk.
  pending.push_back(e);
  while (!pending.empty()) {
    const expression_node* n = pending.back();
    pending.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op) && expr_references_symbol(n->right.value(), t)) return true;
    if ((op == op_loop_sdi || op == op_loop_index) && alg_refers_to_loop(t, n->left.block())) return true;
    if (op_has_left(op)) pending.push_back(n->left.node());
    if (op_has_right(op)) pending.push_back(n->right.node());
  }
  return false;
}

void alg_merge_like_factors(alg_cell root, expression_node* last, int32_t context) {
  (void)last;
  expression_node* r = root.get();
  if (!is_op(r, op_multiply)) return;
  const int32_t type = r->type, shape = r->shape;
  scratch_vector<expression_node*> factors_scratch;
  take_chain_terms(r, *factors_scratch);
  std::vector<expression_node*>& factors = *factors_scratch;
  // Each factor, starting from the last, absorbs matching factors elsewhere in the list. In x ** 2
  // * y * x ** 3 the last one takes the first, giving y * x ** 5. Absorbed places become null,
  // which the loops and join skip.
  for (std::size_t i = factors.size(); i-- > 0;) {
    expression_node*& f = factors[i];
    if (f == nullptr || is_op(f, op_constant) || !alg_is_replicable(f)) continue;
    for (std::size_t j = 0; j < factors.size(); ++j) {
      expression_node*& g = factors[j];
      if (j == i || g == nullptr || !alg_is_replicable(g)) continue;
      int32_t ef = 0, eg = 0, value = 0;
      expression_node* bf = alg_factor_base(f, ef);
      expression_node* bg = alg_factor_base(g, eg);
      expression_node* out = nullptr;
      if (alg_exprs_equal(bf, bg) && (ef >= 1 && eg >= 1)) {
        int32_t sum = 0;
        // If the exponents add up to more than fits, both factors stay separate.
        if (!safe_add(sum, ef, eg)) continue;
        // bf lies inside f, so the base is copied before f is disposed of.
        expression_node* base = alg_copy_rehashed(bf);
        expr_dispose(f);
        expr_dispose(g);
        g = nullptr;
        bool changed = false;
        expression_node* k = alg_make_node(sum, 14);
        f = alg_make_power_unrotated(alg_cell(base), alg_cell(k), changed, context);
      } else if (alg_same_exponent_literal_bases(f, g, out, value)) {
        int32_t fb = 0, product = 0;
        alg_get_constant(f->left.node(), fb);
        if (!safe_multiply(product, fb, value)) continue;
        f->left.node()->set_left_value(product);
        alg_hash_expr(f->left.node());
        alg_hash_expr(f);
        expr_dispose(g);
        g = nullptr;
      }
    }
  }
  expression_node* joined = join(factors, op_multiply, type, shape);
  root.set(joined);
  if (joined != nullptr) settle(root);
}

// --- The stage. ---

namespace {

// Expects the operands to be unified already. Sums, products and lists return early, as their own
// steps take care of the hashes; the cases that break are rehashed at the end, through the cell
// because the node may have been replaced.
void process_node(alg_cell cell, int32_t context) {
  expression_node* x = cell.get();
  if (x == nullptr) return;
  switch (x->type_of_operation) {
    case op_add:
      alg_unify_sum(cell, nullptr, context);
      return;
    case op_multiply:
      alg_unify_product(cell, nullptr, context);
      return;
    case op_list:
      alg_rehash_chain(x);
      return;
    case op_divide:
      alg_simplify_quotient(cell, context);
      break;
    case op_and: case op_or: case op_xor:
      alg_logical_absorb(cell, op_not);
      break;
    case op_bit_and: case op_bit_or: case op_bit_xor:
      alg_logical_absorb(cell, 40);
      break;
    case op_interval: {
      int32_t s = 0;
      // An infinity without direction (sign 0) becomes minus infinity as lower bound and plus
      // infinity as upper bound, the widest reading of the interval.
      if (alg_get_infinity_sign(x->left.node(), s) && s == 0) x->left.node()->set_left_value(-1), alg_hash_expr(x->left.node());
      if (alg_get_infinity_sign(x->right.node(), s) && s == 0) x->right.node()->set_left_value(1), alg_hash_expr(x->right.node());
      expression_node* lo = x->left.node();
      // An interval n:n is the single value n. Infinite bounds and bounds that are not replicable
      // keep the interval form.
      if (lo != nullptr && alg_is_replicable(lo) && !is_infinity(lo) && alg_exprs_equal(lo, x->right.node())) {
        expr_free_tree(x->right.node());
        x->left.clear();
        x->right.clear();
        expr_free_node(x);
        cell.set(lo);
        return;
      }
      break;
    }
    default:
      break;
  }
  if (cell.get() != nullptr) alg_hash_expr(cell.get());
}

}  // namespace

void alg_unify(alg_cell root, int32_t context) {
  // Post-order on an explicit stack; a sum or product chain is one unit whose terms come first,
  // after which the chain is rotated, sorted and unified.
  struct frame {
    alg_cell cell;
    bool expanded;
  };
  scratch_vector<frame> stack_scratch;
  std::vector<frame>& stack = *stack_scratch;
  stack.push_back({root, false});
  while (!stack.empty()) {
    const frame f = stack.back();
    stack.pop_back();
    // The node is read through the cell each time, since unifying may have put another one there.
    // The cells of operands stay valid because their parent is processed after them.
    expression_node* n = f.cell.get();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    // The whole subtree below an opaque operator is left untouched.
    if (alg_is_opaque_op(op)) continue;
    if (f.expanded) {
      if (op == op_add || op == op_multiply) {
        // The terms may have changed since the chain was expanded, so hashes and order are renewed
        // before like terms are looked up.
        alg_rehash_chain(n);
        settle(f.cell);
        n = f.cell.get();
        if (n == nullptr || (n->type_of_operation != op_add && n->type_of_operation != op_multiply)) {
          process_node(f.cell, context);
          continue;
        }
      }
      process_node(f.cell, context);
      continue;
    }
    // Pushed below its operands, so it comes off the stack again once they are done.
    stack.push_back({f.cell, true});
    if (op == op_add || op == op_multiply) {
      scratch_vector<expression_node*> nodes_scratch;
      chain_of(n, *nodes_scratch);
      const std::vector<expression_node*>& nodes = *nodes_scratch;
      // The last term is pushed first and the first one last, so the terms are unified from left
      // to right. The inner chain nodes get no frame of their own.
      stack.push_back({alg_right_cell(nodes.back()), false});
      for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) stack.push_back({alg_left_cell(*it), false});
    } else if (op == op_list) {
      for (expression_node* c = n; c != nullptr && c->type_of_operation == op_list; c = c->right.node())
        stack.push_back({alg_left_cell(c), false});
    } else {
      if (op_has_right(op) && n->right.node() != nullptr) stack.push_back({alg_right_cell(n), false});
      if (op_has_left(op) && n->left.node() != nullptr) stack.push_back({alg_left_cell(n), false});
    }
  }
}

}  // namespace lor
