/*
 * Turns integer expressions into lists of terms, does algebra on those lists and builds
 * expressions from them again. A term is a coefficient times a list of symbols with exponents
 * times an optional factor, an expression kept whole because it cannot be broken down.
 * tributil_terms_of_expr takes an expression apart, the add, multiply and split functions rework
 * the lists, and tributil_expr_of_terms puts the result together. These steps consume their
 * inputs, so a list passed in must not be used again. Terms and symbol elements come from two
 * pools that tributil_module_init must register first, and coefficient overflow is collected in
 * one shared flag.
 */
#include "dependence/tributil.hpp"

#include <limits>

#include "foundation/thing_manager.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/blocks.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

constexpr int32_t elements_per_chunk = 10;

struct tributil_state {
  bool initialised = false;
  bool overflow = false;
  thing_id symbol_elements = nullptr;
  thing_id terms = nullptr;
};
tributil_state tu;

// Narrows a 64-bit result. On overflow the value becomes 0 and the flag stays set until it is
// cleared, so a caller has to ask tributil_overflowed after a calculation before using its result.
int32_t checked(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    tu.overflow = true;
    return 0;
  }
  return static_cast<int32_t>(v);
}

bool is_integer_type(int32_t type) { return type_is_integer(type); }

bool is_constant_term(const dist_term* t) { return t->factor == nullptr && t->symbols == nullptr; }

// The factor and the symbol list belong to the term and go with it. The link to the next term must
// be read beforehand, as tributil_free_terms does.
void free_one(dist_term*& t) {
  expr_dispose(t->factor);
  tributil_free_symbol_list(t->symbols);
  void* p = t;
  thing_free(tu.terms, p);
  t = nullptr;
}

dist_term* constant_term(int32_t value) {
  dist_term* t = tributil_new_term();
  t->coefficient = value;
  return t;
}

dist_term* factor_term(expression_node* e) {
  dist_term* t = tributil_new_term();
  t->coefficient = 1;
  t->factor = e;
  return t;
}

// Negates in 64 bits, because the negative of the smallest int32_t does not fit in 32 bits;
// checked then reports it as overflow.
void negate(dist_term* list) {
  for (dist_term* t = list; t != nullptr; t = t->next) t->coefficient = checked(-static_cast<int64_t>(t->coefficient));
}

// The loop of a loop-node placeholder (176, 177, 181) and its DO control.
bool placeholder_loop(const expression_node* e, expression_node*& initial, expression_node*& limit,
                      expression_node*& step, int32_t& index) {
  const block_record* loop = e->left_block();
  // Without a first statement there is no DO control to read. A missing step does not cause
  // failure, so callers must expect a null step.
  if (loop == nullptr || loop->block_first == nullptr) return false;
  initial = limit = step = nullptr;
  index = 0;
  do_loop_control(loop->block_first, index, initial, limit, step);
  return initial != nullptr && limit != nullptr;
}

bool is_constant_value(const expression_node* e, int32_t wanted) {
  int32_t v = 0;
  return e != nullptr && expr_constant_value(e, v, 0) && v == wanted;
}

}  // namespace

void tributil_module_init() {
  // Pools already registered are kept, so a repeated call only clears the overflow flag and sets
  // the module initialised.
  if (tu.symbol_elements == nullptr)
    tu.symbol_elements = thing_register(cs("tributil-symbol_list_element"),
                                        static_cast<int32_t>(sizeof(symbol_list_element)), elements_per_chunk);
  if (tu.terms == nullptr)
    tu.terms = thing_register(cs("tributil-dist_term"), static_cast<int32_t>(sizeof(dist_term)), elements_per_chunk);
  tu.overflow = false;
  tu.initialised = true;
}
bool tributil_initialised() { return tu.initialised; }
void tributil_set_initialised(bool value) { tu.initialised = value; }

void tributil_free_lists() {
  if (tu.symbol_elements != nullptr) thing_deregister(tu.symbol_elements);
  if (tu.terms != nullptr) thing_deregister(tu.terms);
}

bool tributil_overflowed() { return tu.overflow; }
void tributil_clear_overflow() { tu.overflow = false; }

symbol_list_element* tributil_new_symbol_element(int32_t symbol) {
  auto* e = static_cast<symbol_list_element*>(thing_new(tu.symbol_elements));
  *e = symbol_list_element{symbol, 1, nullptr};
  return e;
}

void tributil_free_symbol_list(symbol_list_element*& list) {
  while (list != nullptr) {
    void* p = list;
    list = list->next;
    thing_free(tu.symbol_elements, p);
  }
}

symbol_list_element* tributil_copy_symbol_list(const symbol_list_element* list) {
  symbol_list_element* head = nullptr;
  symbol_list_element** tail = &head;
  for (const symbol_list_element* e = list; e != nullptr; e = e->next) {
    *tail = tributil_new_symbol_element(e->symbol);
    (*tail)->exponent = e->exponent;
    tail = &(*tail)->next;
  }
  return head;
}

bool tributil_list_has_symbol(int32_t symbol, const symbol_list_element* list) {
  // The search stops at the first larger symbol, so it relies on the ascending order that
  // tributil_merge_symbol_lists keeps.
  for (const symbol_list_element* e = list; e != nullptr && e->symbol <= symbol; e = e->next)
    if (e->symbol == symbol) return true;
  return false;
}

// Lowers the exponent by one and unlinks the element when it was 1: x^2*y divided by x gives x*y,
// and a second division gives y. The head itself may be freed, so the caller must store the
// returned list. A symbol that is not in the list leaves it unchanged.
symbol_list_element* tributil_divide_by_symbol(int32_t symbol, symbol_list_element* list) {
  for (symbol_list_element** p = &list; *p != nullptr; p = &(*p)->next) {
    if ((*p)->symbol != symbol) continue;
    if ((*p)->exponent > 1) {
      --(*p)->exponent;
    } else {
      void* gone = *p;
      *p = (*p)->next;
      thing_free(tu.symbol_elements, gone);
    }
    break;
  }
  return list;
}

// Merges two ascending lists by relinking their elements, so both arguments are used up. Equal
// symbols add their exponents and b's element is freed: x*y merged with y^2*z gives x*y^3*z.
symbol_list_element* tributil_merge_symbol_lists(symbol_list_element* a, symbol_list_element* b) {
  symbol_list_element* head = nullptr;
  symbol_list_element** tail = &head;
  while (a != nullptr || b != nullptr) {
    symbol_list_element* take = nullptr;
    if (b == nullptr || (a != nullptr && a->symbol < b->symbol)) {
      take = a;
      a = a->next;
    } else if (a == nullptr || b->symbol < a->symbol) {
      take = b;
      b = b->next;
    } else {
      take = a;
      a = a->next;
      take->exponent = checked(static_cast<int64_t>(take->exponent) + b->exponent);
      void* gone = b;
      b = b->next;
      thing_free(tu.symbol_elements, gone);
    }
    take->next = nullptr;
    *tail = take;
    tail = &take->next;
  }
  return head;
}

dist_term* tributil_new_term() {
  auto* t = static_cast<dist_term*>(thing_new(tu.terms));
  *t = dist_term{};
  return t;
}

void tributil_free_terms(dist_term*& list) {
  while (list != nullptr) {
    dist_term* t = list;
    list = list->next;
    free_one(t);
  }
}

// Deep copy: factors and symbol lists are duplicated, so the copy can be changed or freed
// independently of the original.
dist_term* tributil_copy_terms(const dist_term* list, bool first_only) {
  dist_term* head = nullptr;
  dist_term** tail = &head;
  for (const dist_term* t = list; t != nullptr; t = t->next) {
    dist_term* c = tributil_new_term();
    c->coefficient = t->coefficient;
    c->factor = expr_copy(t->factor);
    c->symbols = tributil_copy_symbol_list(t->symbols);
    *tail = c;
    tail = &c->next;
    if (first_only) break;
  }
  return head;
}

// Moves b's terms to the front of a, which reverses their order. Only constants are combined, so x
// + x stays two terms. A constant sum of 0 is removed: adding -4 to x + 4 leaves x alone.
dist_term* tributil_add_terms(dist_term* a, dist_term* b) {
  while (b != nullptr) {
    dist_term* t = b;
    b = b->next;
    t->next = nullptr;
    if (is_constant_term(t)) {
      dist_term** c = &a;
      while (*c != nullptr && !is_constant_term(*c)) c = &(*c)->next;
      if (*c != nullptr) {
        (*c)->coefficient = checked(static_cast<int64_t>((*c)->coefficient) + t->coefficient);
        free_one(t);
        if ((*c)->coefficient == 0) {
          dist_term* zero = *c;
          *c = zero->next;
          free_one(zero);
        }
        continue;
      }
    }
    t->next = a;
    a = t;
  }
  return a;
}

expression_node* tributil_multiply_factors(expression_node* a, expression_node* b) {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  expression_node* chain = a->type_of_operation == op_multiply ? a : b->type_of_operation == op_multiply ? b : nullptr;
  if (chain == nullptr) return expr_make_op(a, op_multiply, b);
  expression_node* other = chain == a ? b : a;
  // Both factors are chains of products nested to the left, and the other one is inserted at the
  // deepest product. With chain (p*q)*r and factor s the result is ((p*s)*q)*r. The chain is
  // changed in place, so the caller must own both expressions.
  expression_node* end = chain;
  while (end->left_node() != nullptr && end->left_node()->type_of_operation == op_multiply) end = end->left_node();
  end->set_left_node(expr_make_op(end->left_node(), op_multiply, other));
  return chain;
}

// Forms each product of a term of a with a term of b: (x + 2) times (y + 3) gives x*y, 3*x, 2*y
// and 6. An empty list stands for zero and gives an empty result. Both inputs are freed at the
// end, so they must be two separate lists.
dist_term* tributil_multiply_terms(dist_term* a, dist_term* b) {
  dist_term* head = nullptr;
  dist_term** tail = &head;
  for (const dist_term* x = a; x != nullptr; x = x->next) {
    for (const dist_term* y = b; y != nullptr; y = y->next) {
      dist_term* t = tributil_new_term();
      t->coefficient = checked(static_cast<int64_t>(x->coefficient) * y->coefficient);
      t->symbols =
          tributil_merge_symbol_lists(tributil_copy_symbol_list(x->symbols), tributil_copy_symbol_list(y->symbols));
      t->factor = tributil_multiply_factors(expr_copy(x->factor), expr_copy(y->factor));
      *tail = t;
      tail = &t->next;
    }
  }
  tributil_free_terms(a);
  tributil_free_terms(b);
  return head;
}

dist_term* tributil_terms_of_expr(expression_node*& slot) {
  expression_node* e = slot;
  // Ownership moves from the caller's slot to this function. The node either becomes the factor of
  // a term, on the early returns, or is disposed of at the end.
  slot = nullptr;
  if (e == nullptr) return nullptr;
  const int32_t op = e->type_of_operation;
  // Expressions of other types are not rearranged; the whole node becomes one factor.
  if (!is_integer_type(e->type)) return factor_term(e);
  dist_term* result = nullptr;
  switch (op) {
    case op_ref_use: {
      const int32_t symbol = e->right_value();
      const symbol_record* r = sym_fetch(symbol);
      // A literal or a named constant of known value is a constant term.
      if ((r->flags & flag_value_known) != 0 && r->shape != shape_array) {
        result = constant_term(r->value);
      } else {
        result = tributil_new_term();
        result->coefficient = 1;
        result->symbols = tributil_new_symbol_element(symbol);
      }
      break;
    }
    case op_add:
    case op_subtract:
    case op_multiply: {
      expression_node* left = e->left_node();
      expression_node* right = e->right_node();
      // The operands are detached first because the recursive calls consume them; the final
      // disposal must not reach them through this node.
      e->set_left_node(nullptr);
      e->set_right_node(nullptr);
      dist_term* l = tributil_terms_of_expr(left);
      dist_term* r = tributil_terms_of_expr(right);
      if (op == op_subtract) negate(r);
      result = op == op_multiply ? tributil_multiply_terms(l, r) : tributil_add_terms(l, r);
      break;
    }
    case op_paren:
    case op_substituted_pair: {
      expression_node* right = e->right_node();
      e->set_right_node(nullptr);
      result = tributil_terms_of_expr(right);
      break;
    }
    case op_constant:
      result = constant_term(e->left_value());
      break;
    case op_tripcount:
    case op_raw_tripcount: {
      expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
      int32_t index = 0, count = 0;
      // Only a constant, non-negative count replaces the placeholder. Otherwise the node itself
      // lives on as a factor, so this path must return before the disposal.
      if (placeholder_loop(e, initial, limit, step, index) && do_trip_count(initial, limit, step, count) && count >= 0)
        result = constant_term(count);
      else
        return factor_term(e);
      break;
    }
    case op_loop_index: {
      expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
      int32_t index = 0;
      // The counter is replaced by the DO variable only for a loop that starts at 0 and steps by
      // 1, with a missing step taken as 1. In other loops the two need not be equal, and the node
      // stays a factor.
      if (placeholder_loop(e, initial, limit, step, index) && index > 0 && is_constant_value(initial, 0) &&
          (step == nullptr || is_constant_value(step, 1))) {
        result = tributil_new_term();
        result->coefficient = 1;
        result->symbols = tributil_new_symbol_element(index);
      } else {
        return factor_term(e);
      }
      break;
    }
    default:
      return factor_term(e);
  }
  expr_dispose(e);
  return result;
}

// Splits the list so that its value equals quotient * divisor + remainder. Division truncates
// toward zero: 7*x by 3 gives 2*x and remainder x, and -7*x gives -2*x and remainder -x. With
// divisor 0 each term goes to the remainder.
void tributil_split_by_constant(dist_term* list, int32_t divisor, dist_term*& remainder, dist_term*& quotient) {
  remainder = quotient = nullptr;
  dist_term** rtail = &remainder;
  dist_term** qtail = &quotient;
  while (list != nullptr) {
    dist_term* t = list;
    list = list->next;
    t->next = nullptr;
    const int32_t q = divisor == 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(t->coefficient) / divisor);
    if (q == 0) {
      *rtail = t;
      rtail = &t->next;
    } else if (static_cast<int64_t>(q) * divisor == t->coefficient) {
      t->coefficient = q;
      *qtail = t;
      qtail = &t->next;
    } else {
      // The term contributes to both lists, so the quotient gets a copy and the original keeps
      // what is left of the coefficient.
      dist_term* c = tributil_copy_terms(t, true);
      c->coefficient = q;
      *qtail = c;
      qtail = &c->next;
      t->coefficient = checked(static_cast<int64_t>(t->coefficient) - static_cast<int64_t>(q) * divisor);
      *rtail = t;
      rtail = &t->next;
    }
  }
}

void tributil_split_by_symbol(dist_term* list, int32_t symbol, dist_term*& without, dist_term*& divided) {
  without = divided = nullptr;
  dist_term** wtail = &without;
  dist_term** dtail = &divided;
  while (list != nullptr) {
    dist_term* t = list;
    list = list->next;
    t->next = nullptr;
    // Divides just once, so x^2*y split by x goes to the divided list as x*y, which still contains
    // x.
    if (tributil_list_has_symbol(symbol, t->symbols)) {
      t->symbols = tributil_divide_by_symbol(symbol, t->symbols);
      *dtail = t;
      dtail = &t->next;
    } else {
      *wtail = t;
      wtail = &t->next;
    }
  }
}

expression_node* tributil_expr_of_terms(dist_term* list) {
  expression_node* sum = nullptr;
  for (dist_term* t = list; t != nullptr; t = t->next) {
    // Zero terms are dropped from the sum; their factors are released with the list below.
    if (t->coefficient == 0) continue;
    expression_node* product = t->coefficient != 1 ? expr_make_int_constant(t->coefficient) : nullptr;
    const auto times = [&product](expression_node* x) {
      product = product == nullptr ? x : expr_make_op(product, op_multiply, x);
    };
    // Exponents are written out as repeated products: 3*x^2 becomes (3*x)*x.
    for (const symbol_list_element* s = t->symbols; s != nullptr; s = s->next)
      for (int32_t k = 0; k < s->exponent; ++k) times(expr_make_symref(s->symbol, op_ref_use));
    if (t->factor != nullptr) {
      times(t->factor);
      // The factor now belongs to the new expression, and clearing the pointer keeps
      // tributil_free_terms from disposing of it.
      t->factor = nullptr;
    }
    // This is reached for a plain constant term 1, where the coefficient was left out and nothing
    // else followed.
    if (product == nullptr) product = expr_make_int_constant(1);
    sum = sum == nullptr ? product : expr_make_op(sum, op_add, product);
  }
  tributil_free_terms(list);
  return sum != nullptr ? sum : expr_make_int_constant(0);
}

void tributil_module_reset() {
  tributil_free_lists();
  // Clearing the state also clears the pool ids, which is what makes the next tributil_module_init
  // register the pools again.
  tu = tributil_state{};
}

}  // namespace lor
