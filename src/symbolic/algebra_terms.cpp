#include "symbolic/algebra_terms.hpp"

#include <cstring>
#include <vector>

#include "foundation/heap.hpp"
#include "symbolic/algebra_scratch.hpp"

namespace lor {
namespace {

bool is_associative(int32_t op) {
  return op == op_add || op == op_multiply || op == op_and || op == op_or || op == op_xor || op == op_bit_and ||
         op == op_bit_or || op == op_bit_xor;
}

// Operators that the canonical order leaves alone (neither entered nor rehashed).
bool is_opaque(int32_t op) {
  return op == op_member || op == op_subscript || op == op_paren || op == op_substring || op == op_call ||
         op == op_intrinsic_call || op == op_subroutine_call;
}

bool same_chain(const expression_node* a, const expression_node* b) {
  return a != nullptr && b != nullptr && a->type_of_operation == b->type_of_operation && a->type == b->type &&
         a->shape == b->shape;
}

expression_node* left_of(const expression_node* n) {
  return n != nullptr && op_has_left(n->type_of_operation) ? n->left.node() : nullptr;
}
expression_node* right_of(const expression_node* n) {
  return n != nullptr && op_has_right(n->type_of_operation) ? n->right.node() : nullptr;
}

// The nodes of the chain from node through right operands, in a reused scratch vector (the
// normaliser asks for chains at every node it sorts).
class chain_nodes {
 public:
  explicit chain_nodes(expression_node* node) {
    std::vector<expression_node*>& nodes = *nodes_;
    for (expression_node* n = node; n != nullptr; n = right_of(n)) {
      if (!nodes.empty() && !same_chain(n, node)) break;
      nodes.push_back(n);
    }
  }
  std::vector<expression_node*>::const_iterator begin() const { return list().begin(); }
  std::vector<expression_node*>::const_iterator end() const { return list().end(); }
  std::vector<expression_node*>::const_reverse_iterator rbegin() const { return list().rbegin(); }
  std::vector<expression_node*>::const_reverse_iterator rend() const { return list().rend(); }
  expression_node* back() const { return list().back(); }
  bool empty() const { return list().empty(); }

 private:
  const std::vector<expression_node*>& list() const { return *nodes_; }
  mutable scratch_vector<expression_node*> nodes_;
};

expression_node*& element(algebra_term_array& array, int32_t i) {
  return i <= termarray_slots_in_place ? array.slots[i - 1] : array.overflow[i - 1];
}

// Sorts elements first .. last (at(i) the element i) ascending by signed hash: for v from last down
// to first + 1, the first position holding the largest hash among first .. v is exchanged with
// position v. A long range (a chain of thousands of terms) finds each largest hash in a tree of
// maxima over the positions, each hash taken once: the same exchanges in n log n steps, not n
// squared.
template <class At> void selection_sort(const At& at, int32_t first, int32_t last) {
  constexpr int32_t short_range = 32;
  if (last - first + 1 <= short_range) {
    for (int32_t v = last; v >= first + 1; --v) {
      int32_t best = first;
      int32_t best_hash = static_cast<int32_t>(alg_hash_of(at(first)));
      for (int32_t k = first + 1; k <= v; ++k) {
        const int32_t h = static_cast<int32_t>(alg_hash_of(at(k)));
        if (h > best_hash) {
          best = k;
          best_hash = h;
        }
      }
      if (best != v) std::swap(at(best), at(v));
    }
    return;
  }
  const int32_t n = last - first + 1;
  scratch_vector<int32_t> hash_scratch;
  std::vector<int32_t>& hash = *hash_scratch;
  hash.resize(static_cast<std::size_t>(n));
  for (int32_t k = 0; k < n; ++k) hash[static_cast<std::size_t>(k)] = static_cast<int32_t>(alg_hash_of(at(first + k)));
  int32_t leaves = 1;
  while (leaves < n) leaves *= 2;
  // tree[i]: the first position of the largest hash under node i (-1 for none); leaves from `leaves`.
  scratch_vector<int32_t> tree_scratch;
  std::vector<int32_t>& tree = *tree_scratch;
  tree.assign(static_cast<std::size_t>(2 * leaves), -1);
  const auto better = [&hash](int32_t a, int32_t b) {
    if (a < 0) return b;
    if (b < 0) return a;
    return hash[static_cast<std::size_t>(b)] > hash[static_cast<std::size_t>(a)] ? b : a;  // a < b
  };
  const auto update = [&](int32_t k) {
    std::size_t i = static_cast<std::size_t>(leaves + k);
    for (i /= 2; i >= 1; i /= 2) tree[i] = better(tree[2 * i], tree[2 * i + 1]);
  };
  for (int32_t k = 0; k < n; ++k) tree[static_cast<std::size_t>(leaves + k)] = k;
  for (int32_t i = leaves - 1; i >= 1; --i)
    tree[static_cast<std::size_t>(i)] = better(tree[static_cast<std::size_t>(2 * i)], tree[static_cast<std::size_t>(2 * i + 1)]);
  for (int32_t v = n - 1; v >= 1; --v) {
    // The first largest among positions 0 .. v: the leaves above v are cleared below.
    const int32_t best = tree[1];
    if (best != v) {
      std::swap(at(first + best), at(first + v));
      std::swap(hash[static_cast<std::size_t>(best)], hash[static_cast<std::size_t>(v)]);
      update(best);
    }
    tree[static_cast<std::size_t>(leaves + v)] = -1;
    update(v);
  }
}

// The canonical sort of elements 1 .. count (at(i) the element i), variable[i - 1] telling whether
// element i has a variable leaf (a nil element counts as one): the constant terms go to the end,
// exchanged with the last unsettled position, and both parts are sorted.
template <class At> void sort_terms(const At& at, int32_t count, std::vector<char>& variable) {
  int32_t n = count;
  for (int32_t i = 1; i <= n;) {
    const auto k = static_cast<std::size_t>(i - 1);
    if (at(i) != nullptr && variable[k] == 0) {
      if (i != n) {
        std::swap(at(i), at(n));
        std::swap(variable[k], variable[static_cast<std::size_t>(n - 1)]);
      }
      --n;
    } else {
      ++i;
    }
  }
  selection_sort(at, 1, n);
  selection_sort(at, n + 1, count);
}

// Steps 1 and 3 to 5 of the chain sort, the elements being canonical already: the terms of the
// chain's nodes sorted and put back, the nodes rehashed from the last up. variable_of(j, term)
// tells whether term j (from 0: the left operands in chain order, then the rest) has a variable
// leaf.
template <class VariableOf> void sort_chain_core(const chain_nodes& nodes, const VariableOf& variable_of) {
  if (nodes.empty()) return;
  scratch_vector<expression_node*> terms_scratch;
  std::vector<expression_node*>& terms = *terms_scratch;
  for (expression_node* n : nodes) terms.push_back(left_of(n));
  if (expression_node* rest = right_of(nodes.back())) terms.push_back(rest);
  scratch_vector<char> variable_scratch;
  std::vector<char>& variable = *variable_scratch;
  for (std::size_t j = 0; j < terms.size(); ++j)
    variable.push_back(terms[j] != nullptr && variable_of(j, terms[j]) ? 1 : 0);
  const auto at = [&terms](int32_t i) -> expression_node*& { return terms[static_cast<std::size_t>(i - 1)]; };
  sort_terms(at, static_cast<int32_t>(terms.size()), variable);
  std::size_t i = 0;
  for (expression_node* n : nodes) n->left.set_node(terms[i++]);
  nodes.back()->right.set_node(i < terms.size() ? terms[i] : nullptr);
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) alg_hash_expr(*it);
}

bool leaf_test(std::size_t, const expression_node* e) { return alg_has_variable_leaf(e); }

}  // namespace

void termarray_init(algebra_term_array& array) { termarray_reset(array); }

void termarray_reset(algebra_term_array& array) {
  if (array.overflow != nullptr) heap_free_permanent(array.overflow);
  array.overflow = nullptr;
  array.capacity = 0;
  array.count = 0;
  array.compacted_count = 0;
  for (expression_node*& s : array.slots) s = nullptr;
}

void termarray_free(algebra_term_array& array) {
  if (array.overflow != nullptr) heap_free_permanent(array.overflow);
  array.overflow = nullptr;
  array.capacity = 0;
  array.count = -1;
}

expression_node* termarray_get(const algebra_term_array& array, int32_t i) {
  if (i < 1 || i > array.count) return nullptr;
  if (i <= termarray_slots_in_place) return array.slots[i - 1];
  return array.overflow != nullptr && i <= array.capacity ? array.overflow[i - 1] : nullptr;
}

int32_t termarray_set(algebra_term_array& array, int32_t i, expression_node* term) {
  if (i < 1) return array.count;
  if (i > termarray_slots_in_place) {
    if (array.overflow == nullptr) {
      array.capacity = termarray_first_block;
      heap_allocate_permanent(array.overflow, static_cast<std::uint32_t>(sizeof(expression_node*)) *
                                                  static_cast<std::uint32_t>(array.capacity));
      std::memset(array.overflow, 0, sizeof(expression_node*) * static_cast<std::size_t>(array.capacity));
    }
    if (array.capacity < i) {
      const int32_t capacity = i + array.capacity;
      expression_node** block = nullptr;
      heap_allocate_permanent(block, static_cast<std::uint32_t>(sizeof(expression_node*)) *
                                         static_cast<std::uint32_t>(capacity));
      std::memset(block, 0, sizeof(expression_node*) * static_cast<std::size_t>(capacity));
      for (int32_t k = termarray_slots_in_place + 1; k <= array.capacity; ++k) block[k - 1] = array.overflow[k - 1];
      heap_free_permanent(array.overflow);
      array.overflow = block;
      array.capacity = capacity;
    }
  }
  if (array.count < 0) array.count = 0;
  element(array, i) = term;
  if (i > array.count) array.count = i;
  return array.count;
}

void termarray_compact(algebra_term_array& array) {
  int32_t kept = 0;
  for (int32_t i = 1; i <= array.count; ++i) {
    expression_node* e = element(array, i);
    if (e != nullptr) element(array, ++kept) = e;
  }
  for (int32_t i = kept + 1; i <= array.count; ++i) element(array, i) = nullptr;
  array.count = kept;
  array.compacted_count = kept;
}

int32_t alg_chain_length(expression_node* node, expression_node*& last, bool via_right) {
  last = node;
  if (node == nullptr) return 0;
  int32_t count = 1;
  for (;;) {
    expression_node* next = via_right ? right_of(last) : left_of(last);
    if (!same_chain(next, node)) break;
    last = next;
    ++count;
  }
  const expression_node* rest = via_right ? right_of(last) : left_of(last);
  return count + (rest != nullptr ? 1 : 0);
}

void termarray_from_chain(algebra_term_array& array, expression_node* node, expression_node*& last) {
  termarray_reset(array);
  last = node;
  if (node == nullptr) return;
  int32_t i = 0;
  if (node->type_of_operation == op_list) {
    for (expression_node* cell = node; cell != nullptr && cell->type_of_operation == op_list; cell = cell->right.node()) {
      termarray_set(array, ++i, cell->left.node());
      last = cell;
    }
    return;
  }
  const chain_nodes nodes(node);
  for (expression_node* n : nodes) termarray_set(array, ++i, left_of(n));
  last = nodes.back();
  if (expression_node* rest = right_of(last)) termarray_set(array, ++i, rest);
}

void termarray_add_factors(algebra_term_array& array, expression_node* x) {
  if (x == nullptr) return;
  if (x->type_of_operation != op_multiply) {
    termarray_set(array, array.count + 1, x);
    return;
  }
  const chain_nodes nodes(x);
  for (expression_node* n : nodes) termarray_set(array, array.count + 1, n->left.node());
  if (expression_node* rest = nodes.back()->right.node()) termarray_set(array, array.count + 1, rest);
}

void termarray_sum_factors(algebra_term_array& array, expression_node* expr) {
  termarray_reset(array);
  if (expr == nullptr || expr->type_of_operation != op_add) {
    termarray_add_factors(array, expr);
    return;
  }
  const chain_nodes nodes(expr);
  for (expression_node* n : nodes) termarray_add_factors(array, n->left.node());
  termarray_add_factors(array, nodes.back()->right.node());
}

expression_node* alg_rotate_chain(expression_node* node) {
  if (node == nullptr || !is_associative(node->type_of_operation)) return node;
  while (same_chain(node->left.node(), node)) {
    expression_node* l = node->left.node();
    node->left.set_node(l->right.node());
    l->right.set_node(node);
    alg_hash_expr(node);
    alg_hash_expr(l);
    node = l;
  }
  return node;
}

namespace {

// Rotates every chain of the tree to the right; the rotated nodes are rehashed, the nodes above
// them not.
void rotate_chains(alg_cell cell) {
  scratch_vector<alg_cell> pending_scratch;
  std::vector<alg_cell>& pending = *pending_scratch;
  pending.push_back(cell);
  while (!pending.empty()) {
    const alg_cell c = pending.back();
    pending.pop_back();
    expression_node* n = alg_rotate_chain(c.get());
    c.set(n);
    if (n == nullptr) continue;
    if (left_of(n) != nullptr) pending.push_back(alg_left_cell(n));
    for (expression_node* m = n; m != nullptr && op_has_right(m->type_of_operation);) {
      const alg_cell rc = alg_right_cell(m);
      expression_node* r = alg_rotate_chain(rc.get());
      rc.set(r);
      if (r == nullptr) break;
      if (left_of(r) != nullptr) pending.push_back(alg_left_cell(r));
      m = r;
    }
  }
}

}  // namespace

void alg_right_associate(alg_cell cell) {
  rotate_chains(cell);
  // Operands changed below nodes already hashed: the whole tree gets its signatures again.
  alg_rehash_tree(cell.get());
}

void alg_right_associate_and_sort(alg_cell cell) {
  rotate_chains(cell);
  // The canonical order rehashes every node it enters, operands first: only the subtrees it leaves
  // alone (opaque operators, the tail of a list that is no list cell) need their signatures here.
  scratch_vector<expression_node*> pending_scratch;
  std::vector<expression_node*>& pending = *pending_scratch;
  pending.push_back(cell.get());
  while (!pending.empty()) {
    expression_node* n = pending.back();
    pending.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (is_opaque(op)) {
      alg_rehash_tree(n);
    } else if (op == op_list) {
      expression_node* c = n;
      for (; c != nullptr && c->type_of_operation == op_list; c = c->right.node()) pending.push_back(c->left.node());
      if (c != nullptr) alg_rehash_tree(c);
    } else {
      pending.push_back(left_of(n));
      pending.push_back(right_of(n));
    }
  }
  alg_canonicalize(cell.get());
}

void termarray_sort(algebra_term_array& array) {
  const auto at = [&array](int32_t i) -> expression_node*& { return element(array, i); };
  scratch_vector<char> variable_scratch;
  std::vector<char>& variable = *variable_scratch;
  for (int32_t i = 1; i <= array.count; ++i) variable.push_back(at(i) != nullptr && alg_has_variable_leaf(at(i)) ? 1 : 0);
  sort_terms(at, array.count, variable);
}

bool alg_has_variable_leaf(const expression_node* node) {
  scratch_vector<const expression_node*> pending_scratch;
  std::vector<const expression_node*>& pending = *pending_scratch;
  pending.push_back(node);
  while (!pending.empty()) {
    const expression_node* n = pending.back();
    pending.pop_back();
    if (n == nullptr) return true;
    const int32_t op = n->type_of_operation;
    if (op == op_constant || op == op_array_reference_form || op == op_constant_leaf || op == op_infinity ||
        op == op_typed_literal) continue;
    if (op < op_add || op > op_power) return true;
    pending.push_back(n->left.node());
    pending.push_back(n->right.node());
  }
  return false;
}

void alg_sort_chain(expression_node* node) {
  if (node == nullptr) return;
  for (expression_node* n : chain_nodes(node)) alg_canonicalize(left_of(n));
  const chain_nodes nodes(node);
  alg_canonicalize(right_of(nodes.back()));
  sort_chain_core(nodes, leaf_test);
}

void alg_canonicalize(expression_node* node) {
  // Post-order with chains as units: the elements of a chain, the arguments of a list and the
  // operands of any other node are put in order before the node itself.
  struct frame {
    expression_node* node;
    bool children_done;
  };
  // Whether each finished operand has a variable leaf, found bottom-up once for every node (asking
  // each sort afresh would walk deep constant-looking nests again and again): every frame leaves
  // one answer, a nil or opaque operand a yes, and a node takes its operands' answers off the top,
  // the first operand pushed on top.
  scratch_vector<char> answers_scratch;
  std::vector<char>& answers = *answers_scratch;
  scratch_vector<frame> stack_scratch;
  std::vector<frame>& stack = *stack_scratch;
  stack.push_back({node, false});
  while (!stack.empty()) {
    const frame f = stack.back();
    stack.pop_back();
    expression_node* n = f.node;
    if (n == nullptr || is_opaque(n->type_of_operation)) {
      answers.push_back(1);
      continue;
    }
    const int32_t op = n->type_of_operation;
    if (f.children_done) {
      bool has_variable = true;
      if (is_associative(op)) {
        const chain_nodes nodes(n);
        const std::size_t operands = static_cast<std::size_t>(nodes.end() - nodes.begin()) + 1;
        const std::size_t top = answers.size() - 1;
        // Operand j (the left operands in chain order, then the right operand of the last node).
        const auto answer = [&answers, top](std::size_t j, const expression_node*) { return answers[top - j] != 0; };
        if (op == op_add || op == op_multiply) {
          has_variable = false;
          for (std::size_t j = 0; j < operands; ++j) has_variable = has_variable || answer(j, nullptr);
        }
        sort_chain_core(nodes, answer);
        answers.resize(answers.size() - operands);
        answers.push_back(has_variable ? 1 : 0);
        continue;
      }
      if (op == op_list) {
        std::size_t operands = 0;
        for (expression_node* c = n; c != nullptr && c->type_of_operation == op_list; c = c->right.node()) ++operands;
        answers.resize(answers.size() - operands);
        alg_rehash_chain(n);
        answers.push_back(1);
        continue;
      }
      // A missing operand counts as variable.
      const bool has_left = left_of(n) != nullptr;
      const bool has_right = right_of(n) != nullptr;
      const bool left_variable = !has_left || answers[answers.size() - 1] != 0;
      const bool right_variable = !has_right || answers[answers.size() - (has_left ? 2 : 1)] != 0;
      answers.resize(answers.size() - (has_left ? 1 : 0) - (has_right ? 1 : 0));
      if (op == op_constant || op == op_array_reference_form || op == op_constant_leaf || op == op_infinity ||
          op == op_typed_literal) {
        has_variable = false;
      } else if (op >= op_add && op <= op_power) {
        has_variable = left_variable || right_variable;
      }
      alg_hash_expr(n);
      answers.push_back(has_variable ? 1 : 0);
      continue;
    }
    stack.push_back({n, true});
    if (is_associative(op)) {
      const chain_nodes nodes(n);
      for (expression_node* c : nodes) stack.push_back({left_of(c), false});
      stack.push_back({right_of(nodes.back()), false});
    } else if (op == op_list) {
      for (expression_node* c = n; c != nullptr && c->type_of_operation == op_list; c = c->right.node())
        stack.push_back({c->left.node(), false});
    } else {
      if (expression_node* l = left_of(n)) stack.push_back({l, false});
      if (expression_node* r = right_of(n)) stack.push_back({r, false});
    }
  }
}

}  // namespace lor
