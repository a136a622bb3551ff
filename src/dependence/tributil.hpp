// Tributil: integer polynomials over symbols, as the unlinearization of subscripts splits them.
//
// A symbol list is a monomial: symbols in ascending number, each once with its exponent (at least
// 1). A term list is the sum of coefficient x monomial x factor over its terms, where a factor is
// an expression tree not decomposed into terms (or none); the empty list is 0. Lists are not
// canonical: equal monomials may occur several times. Elements come from the registries
// "tributil-symbol_list_element" and "tributil-dist_term" (10 per chunk), which the module's
// initialiser registers and tributil_free_lists deregisters.
//
// Coefficients are 32-bit; a sum or product that leaves 32 bits sets the overflow mark, which the
// caller reads to give up on the result.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

struct symbol_list_element {
  int32_t symbol = 0;
  int32_t exponent = 1;
  symbol_list_element* next = nullptr;
};

struct dist_term {
  int32_t coefficient = 0;
  expression_node* factor = nullptr;
  symbol_list_element* symbols = nullptr;
  dist_term* next = nullptr;
};

void tributil_module_init();
bool tributil_initialised();
void tributil_set_initialised(bool value);
// Deregisters both registries (every element goes with them).
void tributil_free_lists();
// Whether a coefficient left 32 bits since the mark was last cleared; and clearing it.
bool tributil_overflowed();
void tributil_clear_overflow();

symbol_list_element* tributil_new_symbol_element(int32_t symbol);
void tributil_free_symbol_list(symbol_list_element*& list);
symbol_list_element* tributil_copy_symbol_list(const symbol_list_element* list);
bool tributil_list_has_symbol(int32_t symbol, const symbol_list_element* list);
// One occurrence of the symbol removed (the list is consumed).
symbol_list_element* tributil_divide_by_symbol(int32_t symbol, symbol_list_element* list);
// The product of two monomials (both consumed).
symbol_list_element* tributil_merge_symbol_lists(symbol_list_element* a, symbol_list_element* b);

dist_term* tributil_new_term();
void tributil_free_terms(dist_term*& list);
// A copy of the list, or of its first term only.
dist_term* tributil_copy_terms(const dist_term* list, bool first_only);
// Sum and product (both lists consumed).
dist_term* tributil_add_terms(dist_term* a, dist_term* b);
dist_term* tributil_multiply_terms(dist_term* a, dist_term* b);
// The product of two factors (consumed); either may be nil.
expression_node* tributil_multiply_factors(expression_node* a, expression_node* b);
// The term list of the expression in the slot; the expression is consumed (the slot is cleared).
dist_term* tributil_terms_of_expr(expression_node*& slot);
// Remainder and quotient of the list (consumed) by the constant, term by term (truncating).
void tributil_split_by_constant(dist_term* list, int32_t divisor, dist_term*& remainder, dist_term*& quotient);
// The terms without the symbol, and the terms with it divided by it (list consumed).
void tributil_split_by_symbol(dist_term* list, int32_t symbol, dist_term*& without, dist_term*& divided);
// The expression of the list (consumed): the integer constant 0 for an empty or all-zero list.
expression_node* tributil_expr_of_terms(dist_term* list);

// Back to the start state (tests start each case clean).
void tributil_module_reset();

}  // namespace lor
