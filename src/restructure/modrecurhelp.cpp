/*
 * Breaks an expression tree into signed terms and each term into factors, setting the band
 * references listed in a description apart from everything else. Decomposition picks the operator
 * family for the class, then walks the tree; a band entry receives the numbers of its term and
 * factor, and the returned chain links the terms that are left. Product and sum later rebuild
 * trees from such chains. Terms and factors sit in two file-wide tables and are linked by number,
 * with 0 for none, so numbers stay good only until the tables are reset. The input tree is
 * consumed: nodes are freed or lose operands, so callers must go on with the records, not the old
 * tree.
 */
#include "restructure/modrecurhelp.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"

namespace lor {
namespace {

// The operators that play the same role in arithmetic and in logical expressions. The defaults are
// the arithmetic set; a 0 in subtract, divide or plus means the family has no such operator, so
// those fields are tested against 0 before they are compared.
struct operator_family {
  int32_t joiner = 11;
  int32_t subtract = 12;
  int32_t negate = 9;
  int32_t factor = 13;
  int32_t divide = 14;
  int32_t plus = 8;
};

// State shared by all functions here. Record 0 of both tables is a dummy, which lets 0 end a chain
// and real numbers start at 1.
struct modrecurhelp_state {
  bool initialised = false;
  operator_family family;
  int32_t class_code = 0;
  std::vector<modrecurhelp_term> terms{1};
  std::vector<modrecurhelp_factor> factors{1};
};
modrecurhelp_state st;


bool is_logical_class(int32_t c) { return c == 15 || c == 16 || c == 43 || c == 44; }
// For these classes a band reference stays attached to its operator node when it is found; for the
// others it is detached.
bool is_recurrence_class(int32_t c) { return c >= 66 && c <= 77; }

// Growing the table may move the records, so no reference to a factor may be held across this
// call.
int32_t new_factor(expression_node* e, expression_node* holder, int32_t side) {
  modrecurhelp_factor f;
  f.expr = e;
  f.holder = holder;
  f.side = side;
  st.factors.push_back(f);
  return static_cast<int32_t>(st.factors.size()) - 1;
}

// Compares node addresses, not contents: an equal expression elsewhere in the tree, or a copy of
// the band, is no match. The first matching entry wins, and -1 means none.
int32_t band_entry_of(const fullmake_item_list* d, const expression_node* e) {
  if (d == nullptr) return -1;
  for (int32_t k = 0; k < d->count; ++k)
    if (d->band(k).band == e) return k;
  return -1;
}

bool holds_band(const fullmake_item_list* d, const expression_node* tree) {
  std::vector<const expression_node*> stack{tree};
  while (!stack.empty()) {
    const expression_node* n = stack.back();
    stack.pop_back();
    if (n == nullptr) continue;
    if (band_entry_of(d, n) >= 0) return true;
    if (op_has_left(n->type_of_operation)) stack.push_back(n->left_node());
    if (op_has_right(n->type_of_operation)) stack.push_back(n->right_node());
  }
  return false;
}

// The path from a node down to the first band reference below it: the nodes passed and the side
// taken at each; the band node last (nil when the tree holds no band). One walk of the tree.
struct band_path {
  std::vector<std::pair<expression_node*, int32_t>> nodes;
  expression_node* band = nullptr;
  int32_t entry = -1;
};
band_path find_band_path(const fullmake_item_list* d, expression_node* top) {
  band_path path;
  struct visit {
    expression_node* node;
    int32_t parent;  // index into seen, -1 for the top
    int32_t side;
  };
  // Parents are kept as indexes because the vector moves its elements as it grows.
  std::vector<visit> seen;
  std::vector<int32_t> stack;
  seen.push_back({top, -1, 0});
  stack.push_back(0);
  while (!stack.empty()) {
    const int32_t at = stack.back();
    stack.pop_back();
    expression_node* n = seen[static_cast<std::size_t>(at)].node;
    if (n == nullptr) continue;
    if (const int32_t entry = band_entry_of(d, n); entry >= 0) {
      path.band = n;
      path.entry = entry;
      // Climbs from the band to the top. The side stored with a node says which operand of its
      // parent it is, so it is read before stepping up and paired with the parent. The band itself
      // is not in the list.
      for (const visit* v = &seen[static_cast<std::size_t>(at)]; v->parent >= 0;) {
        const int32_t side = v->side;
        v = &seen[static_cast<std::size_t>(v->parent)];
        path.nodes.emplace_back(v->node, side);
      }
      std::reverse(path.nodes.begin(), path.nodes.end());
      return path;
    }
    const int32_t op = n->type_of_operation;
    // The right operand goes on the stack first so that the left one is visited first; with
    // several bands the leftmost is found.
    if (op_has_right(op)) {
      seen.push_back({n->right_node(), at, 1});
      stack.push_back(static_cast<int32_t>(seen.size()) - 1);
    }
    if (op_has_left(op)) {
      seen.push_back({n->left_node(), at, 0});
      stack.push_back(static_cast<int32_t>(seen.size()) - 1);
    }
  }
  return path;
}

void clear_operand(expression_node* n, int32_t side) {
  if (side == 0) n->left.clear();
  else n->right.clear();
}


// Splits one term into its factors. A sum or difference factor that holds the band is split once:
// the path from it down to the band (through sums, differences and one-operand nodes) is cut out
// and the sum node, its band side replaced by what stays of that side, stays as one factor (the
// other side alone where nothing stays); a product at the path's end gives its factors to the
// band's chain. Other forms around the band stay one factor, and the band is then not found.
modrecurhelp_split split_term(expression_node* term, fullmake_item_list* d) {
  modrecurhelp_split out;
  struct item {
    expression_node* node;
    expression_node* holder;
    int32_t side;
    bool divisor;    // the division itself, after its dividend's factors
    bool band_side;  // inside the band's side of a split sum
  };
  std::vector<item> stack{{term, nullptr, 0, false, false}};
  const operator_family& f = st.family;
  int32_t last = 0;
  int32_t band_last = 0;
  bool split_done = false;
  auto link = [&](int32_t& head, int32_t& tail, int32_t k) {
    if (tail == 0) head = k;
    else {
      st.factors[static_cast<std::size_t>(tail)].next = k;
      st.factors[static_cast<std::size_t>(k)].prev = tail;
    }
    tail = k;
  };
  auto is_sum = [&](int32_t op) { return op == f.joiner || (f.subtract != 0 && op == f.subtract); };
  // Nodes of these kinds keep their single operand on the right, which is why the code below reads
  // or clears only that side.
  auto is_unary = [&](int32_t op) { return (f.plus != 0 && op == f.plus) || op == f.negate || op == op_paren; };
  auto found_band = [&](expression_node* n, int32_t entry, expression_node* holder, int32_t side) {
    const int32_t k = new_factor(n, holder, side);
    out.band_entry = entry;
    out.band_factor = k;
    d->band(entry).factor_index = k;
    if (!is_recurrence_class(st.class_code)) modrecurhelp_detach_band(n, holder, side);
  };
  // The split of a sum that holds the band; false (nothing changed) when its path does not fit.
  auto split_sum = [&](expression_node* top, expression_node* holder, int32_t side) {
    // Every test that can refuse the split comes before the first change to the tree, because
    // after a refusal the caller keeps the whole sum as one factor.
    const band_path path = find_band_path(d, top);
    if (path.band == nullptr) return false;
    std::size_t cut = path.nodes.size();  // the first product on the path, if any
    for (std::size_t k = 0; k < path.nodes.size(); ++k) {
      const int32_t op = path.nodes[k].first->type_of_operation;
      if (op == f.factor || (f.divide != 0 && op == f.divide)) {
        cut = k;
        break;
      }
      if (!is_sum(op) && !is_unary(op)) return false;
    }
    if (cut == 0) return false;
    expression_node* rest = nullptr;
    bool rest_negated = false;
    bool band_negated = false;
    // Works from the band upwards, carrying what remains of the sum. For a - (b + x) with band x,
    // the inner sum leaves b; the outer difference flips the band's sign and takes b in place of
    // its right side, giving the rest a - b and a negated band.
    for (std::size_t k = cut; k-- > 0;) {
      expression_node* n = path.nodes[k].first;
      const int32_t band_side = path.nodes[k].second;
      const int32_t op = n->type_of_operation;
      if (is_unary(op)) {
        // A negation applies to all below it, so both signs flip. If no rest exists yet, its flip
        // has no effect, since the first sum reached sets that flag afresh.
        if (op == f.negate) {
          band_negated = !band_negated;
          rest_negated = !rest_negated;
        }
        n->right.clear();
        continue;
      }
      const bool minus = f.subtract != 0 && op == f.subtract;
      if (minus && band_side == 1) band_negated = !band_negated;
      // The lowest sum disappears: its other operand alone becomes the rest, negated when it was
      // subtracted. Both operands are cleared so the dropped node no longer holds them.
      if (rest == nullptr) {
        rest = band_side == 0 ? n->right_node() : n->left_node();
        rest_negated = minus && band_side == 0;
        n->left.clear();
        n->right.clear();
        continue;
      }
      // The pending sign must go into the tree before the rest is hung under another sum. For a +
      // (x - b) with band x, the rest b is negated and becomes a + (-b).
      if (rest_negated) rest = expr_make_op(nullptr, f.negate, rest);
      rest_negated = false;
      clear_operand(n, band_side);
      if (band_side == 0) n->set_left_node(rest);
      else n->set_right_node(rest);
      rest = n;
    }
    // What was below the cut no longer hangs in the rest.
    if (cut == path.nodes.size()) {
      found_band(path.band, path.entry, nullptr, 0);
    } else {
      expression_node* product = path.nodes[cut].first;
      // The main loop takes this product apart later, and its factors go to the band's chain
      // instead of the common one.
      stack.push_back({product, nullptr, 0, false, true});
    }
    out.rest = new_factor(rest, holder, side);
    out.rest_negated = rest_negated;
    // Set before the product just stacked is popped, so negations met inside that product toggle
    // this value further.
    out.band_negated = band_negated;
    return true;
  };
  while (!stack.empty()) {
    const item it = stack.back();
    stack.pop_back();
    expression_node* n = it.node;
    if (n == nullptr) continue;
    // Factors from the band's side of a split sum form their own chain; all others multiply the
    // whole term.
    int32_t& head = it.band_side ? out.band_chain : out.others;
    int32_t& tail = it.band_side ? band_last : last;
    if (it.divisor) {
      const int32_t k = new_factor(n, it.holder, it.side);
      st.factors[static_cast<std::size_t>(k)].divisor = true;
      link(head, tail, k);
      continue;
    }
    const int32_t op = n->type_of_operation;
    const int32_t entry = band_entry_of(d, n);
    // A node that is itself a band is never opened, whatever its operator. The left operand is
    // stacked last and so handled first, which keeps the factors in source order.
    if (entry < 0 && op == f.factor) {
      stack.push_back({n->right_node(), n, 1, false, it.band_side});
      stack.push_back({n->left_node(), n, 0, false, it.band_side});
      continue;
    }
    if (entry < 0 && is_unary(op)) {
      if (op == f.negate) {
        if (it.band_side) out.band_negated = !out.band_negated;
        else ++out.negations;
      }
      stack.push_back({n->right_node(), n, 1, false, it.band_side});
      continue;
    }
    // For a * x / b with band x, the factors come out as a, then the division without its
    // dividend. Stacking the division first makes it follow its dividend's factors, the order
    // modrecurhelp_product needs. A division with no band in its dividend stays one factor.
    if (entry < 0 && f.divide != 0 && op == f.divide && holds_band(d, n->left_node())) {
      // The dividend is split for the band; the division, its dividend taken out, divides them.
      expression_node* dividend = n->left_node();
      n->left.clear();
      stack.push_back({n, it.holder, it.side, true, it.band_side});
      stack.push_back({dividend, n, 0, false, it.band_side});
      continue;
    }
    // Only one sum per term is split, and only while no band has been found; a later sum stays
    // whole as a factor.
    if (entry < 0 && is_sum(op) && !split_done && !it.band_side && out.band_entry < 0) {
      if (split_sum(n, it.holder, it.side)) {
        split_done = true;
        continue;
      }
    }
    if (entry >= 0) {
      found_band(n, entry, it.holder, it.side);
      continue;
    }
    link(head, tail, new_factor(n, it.holder, it.side));
  }
  return out;
}

}  // namespace

// Resets the tables only; class and operator family keep their values, unlike in the full module
// reset.
void modrecurhelp_module_init() {
  st.initialised = true;
  modrecurhelp_reset_tables();
}
bool modrecurhelp_initialised() { return st.initialised; }
void modrecurhelp_module_reset() { st = modrecurhelp_state{}; }

void modrecurhelp_reset_tables() {
  st.terms.assign(1, modrecurhelp_term{});
  st.factors.assign(1, modrecurhelp_factor{});
}

// The reference is good only until a term is added or the tables are reset. A number outside the
// table throws.
const modrecurhelp_term& modrecurhelp_term_at(int32_t number) { return st.terms.at(static_cast<std::size_t>(number)); }
const modrecurhelp_factor& modrecurhelp_factor_at(int32_t number) {
  return st.factors.at(static_cast<std::size_t>(number));
}

// Clears the parent's operand only under the listed operators; under a sum or difference the band
// stays in place. A band that is itself a power or a call is never detached.
void modrecurhelp_detach_band(const expression_node* band, expression_node* parent, int32_t side) {
  if (parent == nullptr || band == nullptr) return;
  const int32_t b = band->type_of_operation;
  if (b == op_power || b == op_call || b == op_intrinsic_call || b == op_intrinsic_call2) return;
  switch (parent->type_of_operation) {
    case op_unary_plus: case op_negate: case op_multiply: case op_divide: case op_not: case op_and: case op_or:
    case op_paren:
      if (side == 0) parent->left.clear();
      else parent->right.clear();
      break;
    default: break;
  }
}

// Does not empty the tables, so numbers from earlier calls stay usable. The family chosen here
// also governs later calls of modrecurhelp_product and modrecurhelp_sum, which must therefore run
// before another class is decomposed.
int32_t modrecurhelp_decompose(expression_node* rhs, fullmake_item_list* description, int32_t class_code) {
  st.class_code = class_code;
  st.family = is_logical_class(class_code) ? operator_family{27, 0, 24, 25, 0, 0} : operator_family{};
  return modrecurhelp_terms(rhs, description, false);
}

modrecurhelp_split modrecurhelp_factors(expression_node* term, fullmake_item_list* description) {
  return split_term(term, description);
}

// Returns the chain of terms without a separate band, in source order, or 0 when there is none. A
// term whose band was found is reached through the term_index of its description entry instead.
int32_t modrecurhelp_terms(expression_node* rhs, fullmake_item_list* description, bool negated) {
  const operator_family& f = st.family;
  struct item {
    expression_node* node;
    bool negated;
  };
  std::vector<item> stack{{rhs, negated}};
  int32_t first = 0;
  int32_t last = 0;
  while (!stack.empty()) {
    const item it = stack.back();
    stack.pop_back();
    expression_node* n = it.node;
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (band_entry_of(description, n) < 0) {
      if (op == op_paren || op == f.negate) {
        // Operands are read and stacked before the node is freed. A unary plus is not opened here
        // but in split_term.
        stack.push_back({n->right_node(), op == f.negate ? !it.negated : it.negated});
        expr_free_node(n);
        continue;
      }
      if (op == f.joiner || (f.subtract != 0 && op == f.subtract)) {
        stack.push_back({n->right_node(), op == f.subtract ? !it.negated : it.negated});
        stack.push_back({n->left_node(), it.negated});
        expr_free_node(n);
        continue;
      }
    }
    const modrecurhelp_split sp = split_term(n, description);
    // An odd number of negations among the factors flips the sign: for -(a * (-b)) the outer one
    // and the inner one cancel.
    const bool negated = it.negated != ((sp.negations & 1) != 0);
    modrecurhelp_term t;
    t.expr = n;
    t.negated = negated;
    t.first_factor = sp.others;
    if (sp.rest != 0) {
      // A split sum: the band's term takes copies of the factors beside the sum; the listed term
      // keeps them, with what stays of the sum.
      modrecurhelp_term band;
      band.negated = negated != sp.band_negated;
      // For c * (x + b) with band x, the band's term gets a copy of c and the listed term becomes
      // c * b. The copy must be made before the rest is linked to the same chain below, or b would
      // end up in the band's term as well.
      band.first_factor = modrecurhelp_link_factors(modrecurhelp_copy_factors(sp.others), sp.band_chain);
      st.terms.push_back(band);
      if (sp.band_entry >= 0) description->band(sp.band_entry).term_index = static_cast<int32_t>(st.terms.size()) - 1;
      t.negated = negated != sp.rest_negated;
      t.first_factor = modrecurhelp_link_factors(sp.others, sp.rest);
    }
    st.terms.push_back(t);
    const int32_t k = static_cast<int32_t>(st.terms.size()) - 1;
    // An unsplit term that holds the band is left out of the chain; the caller finds it by number.
    if (sp.rest == 0 && sp.band_entry >= 0) {
      description->band(sp.band_entry).term_index = k;
      continue;
    }
    if (last == 0) first = k;
    else {
      st.terms[static_cast<std::size_t>(last)].next = k;
      st.terms[static_cast<std::size_t>(k)].prev = last;
    }
    last = k;
  }
  return first;
}

// Either chain may be empty. The two must be separate, since joining a chain to itself would make
// it endless.
int32_t modrecurhelp_link_factors(int32_t first, int32_t second) {
  if (first == 0) return second;
  int32_t last = first;
  while (st.factors[static_cast<std::size_t>(last)].next != 0) last = st.factors[static_cast<std::size_t>(last)].next;
  st.factors[static_cast<std::size_t>(last)].next = second;
  if (second != 0) st.factors[static_cast<std::size_t>(second)].prev = last;
  return first;
}

int32_t modrecurhelp_copy_factors(int32_t first) {
  int32_t head = 0;
  int32_t last = 0;
  for (int32_t k = first; k != 0; k = st.factors[static_cast<std::size_t>(k)].next) {
    // Taken by value because new_factor may move the table. The copy gets no holder, so taking it
    // out later cannot touch the original tree.
    const modrecurhelp_factor src = st.factors[static_cast<std::size_t>(k)];
    const int32_t n = new_factor(expr_copy(src.expr), nullptr, src.side);
    st.factors[static_cast<std::size_t>(n)].divisor = src.divisor;
    if (last == 0) head = n;
    else {
      st.factors[static_cast<std::size_t>(last)].next = n;
      st.factors[static_cast<std::size_t>(n)].prev = last;
    }
    last = n;
  }
  return head;
}

// A divisor record is a division node with an empty left side, which receives the product so far:
// a followed by the division by b gives a / b. With nothing before it the dividend is a constant 1
// of the division's type. An empty chain gives nil.
expression_node* modrecurhelp_product(int32_t first_factor) {
  expression_node* result = nullptr;
  for (int32_t k = first_factor; k != 0; k = st.factors[static_cast<std::size_t>(k)].next) {
    const modrecurhelp_factor& f = st.factors[static_cast<std::size_t>(k)];
    if (f.expr == nullptr) continue;
    if (f.divisor) {
      expression_node* dividend = result;
      if (dividend == nullptr) {
        dividend = expr_make_int_constant(1);
        dividend->type = f.expr->type;
      }
      f.expr->set_left_node(dividend);
      result = f.expr;
      continue;
    }
    result = result == nullptr ? f.expr : expr_make_op(result, st.family.factor, f.expr);
  }
  return result;
}

void modrecurhelp_take_out_factor(int32_t factor) {
  modrecurhelp_factor& f = st.factors.at(static_cast<std::size_t>(factor));
  if (expression_node* h = f.holder; h != nullptr && f.expr != nullptr) {
    const int32_t op = h->type_of_operation;
    // The operand is cleared only if it still is this expression, since the holder may have been
    // cut or refilled during the split.
    if (f.side == 0 && op_has_left(op) && h->left.node() == f.expr) h->left.clear();
    if (f.side == 1 && op_has_right(op) && h->right.node() == f.expr) h->right.clear();
  }
  f.holder = nullptr;
  // The neighbours' links are not changed, so a caller walking the chain must read the next number
  // before this call.
  f.next = 0;
  f.prev = 0;
}

void modrecurhelp_clear_negations(int32_t first_term) {
  for (int32_t k = first_term; k != 0; k = st.terms[static_cast<std::size_t>(k)].next)
    st.terms[static_cast<std::size_t>(k)].negated = false;
}

// Terms without factors are skipped, and nil is returned when nothing remains. A negated first
// term gets a negation; a later one is subtracted or, in the logical family, which has no
// subtraction, negated and then joined.
expression_node* modrecurhelp_sum(int32_t first_term) {
  const operator_family& f = st.family;
  expression_node* result = nullptr;
  for (int32_t k = first_term; k != 0; k = st.terms[static_cast<std::size_t>(k)].next) {
    const modrecurhelp_term& t = st.terms[static_cast<std::size_t>(k)];
    if (t.first_factor == 0) continue;
    expression_node* p = modrecurhelp_product(t.first_factor);
    if (p == nullptr) continue;
    if (result == nullptr) {
      result = t.negated ? expr_make_op(nullptr, f.negate, p) : p;
    } else if (!t.negated) {
      result = expr_make_op(result, f.joiner, p);
    } else if (f.subtract != 0) {
      result = expr_make_op(result, f.subtract, p);
    } else {
      result = expr_make_op(result, f.joiner, expr_make_op(nullptr, f.negate, p));
    }
  }
  return result;
}

}  // namespace lor
