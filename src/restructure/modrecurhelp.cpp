#include "restructure/modrecurhelp.hpp"

#include <vector>

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"

namespace lor {
namespace {

struct operator_family {
  int32_t joiner = 11;
  int32_t subtract = 12;
  int32_t negate = 9;
  int32_t factor = 13;
  int32_t divide = 14;
  int32_t plus = 8;
};

struct modrecurhelp_state {
  bool initialised = false;
  operator_family family;
  int32_t class_code = 0;
  std::vector<modrecurhelp_term> terms{1};
  std::vector<modrecurhelp_factor> factors{1};
};
modrecurhelp_state st;

constexpr int32_t op_wrapper = 55;

bool is_logical_class(int32_t c) { return c == 15 || c == 16 || c == 43 || c == 44; }
bool is_recurrence_class(int32_t c) { return c >= 66 && c <= 77; }

int32_t new_factor(expression_node* e, expression_node* holder, int32_t side) {
  modrecurhelp_factor f;
  f.expr = e;
  f.holder = holder;
  f.side = side;
  st.factors.push_back(f);
  return static_cast<int32_t>(st.factors.size()) - 1;
}

int32_t band_entry_of(const fullmake_item_list* d, const expression_node* e) {
  if (d == nullptr) return -1;
  for (int32_t k = 0; k < d->count && k < fullmake_band_capacity; ++k)
    if (d->bands[k].band == e) return k;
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

// Splits one term into its factors: the chain of the other factors, the band's entry (-1 none)
// and the band's factor, and the number of negations met.
void split_term(expression_node* term, fullmake_item_list* d, int32_t& others, int32_t& band_entry, int32_t& band_factor,
                int32_t& negations) {
  others = 0;
  band_entry = -1;
  band_factor = 0;
  negations = 0;
  struct item {
    expression_node* node;
    expression_node* holder;
    int32_t side;
    bool divisor;  // the division itself, after its dividend's factors
  };
  std::vector<item> stack{{term, nullptr, 0, false}};
  const operator_family& f = st.family;
  int32_t last = 0;
  auto link_other = [&](int32_t k) {
    if (last == 0) others = k;
    else {
      st.factors[static_cast<std::size_t>(last)].next = k;
      st.factors[static_cast<std::size_t>(k)].prev = last;
    }
    last = k;
  };
  while (!stack.empty()) {
    const item it = stack.back();
    stack.pop_back();
    expression_node* n = it.node;
    if (n == nullptr) continue;
    if (it.divisor) {
      const int32_t k = new_factor(n, it.holder, it.side);
      st.factors[static_cast<std::size_t>(k)].divisor = true;
      link_other(k);
      continue;
    }
    const int32_t op = n->type_of_operation;
    const int32_t entry = band_entry_of(d, n);
    if (entry < 0 && op == f.factor) {
      stack.push_back({n->right_node(), n, 1, false});
      stack.push_back({n->left_node(), n, 0, false});
      continue;
    }
    if (entry < 0 && ((f.plus != 0 && op == f.plus) || op == f.negate || op == op_wrapper)) {
      if (op == f.negate) ++negations;
      stack.push_back({n->right_node(), n, 1, false});
      continue;
    }
    if (entry < 0 && f.divide != 0 && op == f.divide && holds_band(d, n->left_node())) {
      // The dividend is split for the band; the division, its dividend taken out, divides them.
      expression_node* dividend = n->left_node();
      n->left.clear();
      stack.push_back({n, it.holder, it.side, true});
      stack.push_back({dividend, n, 0, false});
      continue;
    }
    const int32_t k = new_factor(n, it.holder, it.side);
    if (entry >= 0) {
      band_entry = entry;
      band_factor = k;
      d->bands[entry].factor_index = k;
      if (!is_recurrence_class(st.class_code)) modrecurhelp_detach_band(n, it.holder, it.side);
      continue;
    }
    link_other(k);
  }
}

}  // namespace

void modrecur_helpers_module_init() {
  st.initialised = true;
  modrecurhelp_reset_tables();
}
bool modrecur_helpers_initialised() { return st.initialised; }

void modrecurhelp_reset_tables() {
  st.terms.assign(1, modrecurhelp_term{});
  st.factors.assign(1, modrecurhelp_factor{});
}

const modrecurhelp_term& modrecurhelp_term_at(int32_t number) { return st.terms.at(static_cast<std::size_t>(number)); }
const modrecurhelp_factor& modrecurhelp_factor_at(int32_t number) {
  return st.factors.at(static_cast<std::size_t>(number));
}

void modrecurhelp_detach_band(const expression_node* band, expression_node* parent, int32_t side) {
  if (parent == nullptr || band == nullptr) return;
  const int32_t b = band->type_of_operation;
  if (b == 15 || b == 64 || b == 65 || b == 259) return;
  switch (parent->type_of_operation) {
    case 8: case 9: case 13: case 14: case 24: case 25: case 27: case 55:
      if (side == 0) parent->left.clear();
      else parent->right.clear();
      break;
    default: break;
  }
}

int32_t modrecurhelp_decompose(expression_node* rhs, fullmake_item_list* description, int32_t class_code) {
  st.class_code = class_code;
  st.family = is_logical_class(class_code) ? operator_family{27, 0, 24, 25, 0, 0} : operator_family{};
  const operator_family& f = st.family;
  struct item {
    expression_node* node;
    bool negated;
  };
  std::vector<item> stack{{rhs, false}};
  int32_t first = 0;
  int32_t last = 0;
  while (!stack.empty()) {
    const item it = stack.back();
    stack.pop_back();
    expression_node* n = it.node;
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (band_entry_of(description, n) < 0) {
      if (op == op_wrapper || op == f.negate) {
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
    int32_t others = 0;
    int32_t entry = -1;
    int32_t band_factor = 0;
    int32_t negations = 0;
    split_term(n, description, others, entry, band_factor, negations);
    modrecurhelp_term t;
    t.negated = it.negated != ((negations & 1) != 0);
    t.first_factor = others;
    st.terms.push_back(t);
    const int32_t k = static_cast<int32_t>(st.terms.size()) - 1;
    if (entry >= 0) {
      description->bands[entry].term_index = k;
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

void modrecurhelp_clear_negations(int32_t first_term) {
  for (int32_t k = first_term; k != 0; k = st.terms[static_cast<std::size_t>(k)].next)
    st.terms[static_cast<std::size_t>(k)].negated = false;
}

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
