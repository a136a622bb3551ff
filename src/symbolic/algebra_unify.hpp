// Algebra like-term unification, the last stage of the normaliser before the final fold.
//
// Runs bottom-up over right-leaning, sorted chains. In a sum, terms that differ only in a literal or
// infinite coefficient become one term; in a product, equal bases become one power. Integer
// quotients by literals that provably divide exactly are gathered over one common denominator
// (rational mark); a quotient that cannot be shown exact gets the integral mark and stays. It also
// simplifies quotients, removes duplicate and complementary terms of logical and bitwise chains,
// applies absorption, and tidies ranges. Terms with the call flag are never merged.
#pragma once
#include <cstdint>

#include "foundation/sparse_assoc.hpp"
#include "symbolic/algebra_base.hpp"

namespace lor {

// One term of the like-term table; taken from the table's own store.
struct like_term_entry {
  std::uint8_t mark = 0;                  // 1 when the term went into the common denominator
  expression_node* coefficient = nullptr;  // nil means 1; the exponent in product mode
  expression_node* term = nullptr;
  like_term_entry* next = nullptr;
};

// Structural hash -> bucket (a list of entries): open addressing with downward linear probing, the
// slot order (and with it the order of the rebuild) that of a sparse map of 3 expected keys. The
// slots and the entries are kept in a list of spares between tables, emptied, so that the
// normaliser builds no table per chain. The state word is 0 while the table lives, -1 after.
struct like_term_store;
struct like_term_table {
  like_term_store* store = nullptr;
  int32_t state = -1;
};
// The keys the table holds.
int32_t alg_like_term_count(const like_term_table& table);

// Modes of the collection and the rebuild.
enum : int32_t {
  alg_unify_product_mode = 0,
  alg_unify_sum_mode = 1,
};

void alg_unify(alg_cell root, int32_t context);
void alg_unify_chain_terms(alg_cell root, expression_node* last, int32_t context);
void alg_unify_sum(alg_cell root, expression_node* last, int32_t context);
void alg_unify_product(alg_cell root, expression_node* last, int32_t context);
void alg_collect_like_terms(like_term_table& table, alg_cell root, expression_node* last, int32_t mode,
                            int32_t context);
void alg_extract_coefficient(alg_cell term, expression_node*& coefficient, int32_t mode, int32_t context);
void alg_like_term_insert(like_term_table& table, expression_node*& coefficient, expression_node*& term,
                          int32_t mode, int32_t context);
// Adds (add) or multiplies (multiply) the new coefficient into the accumulator; nil stands for 1.
// The new slot becomes nil.
void alg_combine_coefficients(expression_node*& accumulator, expression_node*& added, int32_t context, bool add,
                              bool multiply);
void alg_rebuild_from_table(like_term_table& table, int32_t context, expression_node*& rest,
                            expression_node*& quotient, bool& again, int32_t mode);
void alg_like_term_table_create(like_term_table& table);
void alg_like_term_table_free(like_term_table& table);
void alg_like_term_table_clear(like_term_table& table);
like_term_entry* alg_like_term_lookup(const like_term_table& table, const expression_node* term);

void alg_simplify_quotient(alg_cell root, int32_t context);
void alg_logical_absorb(alg_cell root, int32_t complement_op);
// Chain helpers over a chain of one operator from the root: the first term after the first that
// is equal to term (nil when none); an OR-term holding a term equal to term; a term equal to term,
// to term's complement operand, or a complement of term (complement := whether it is one).
expression_node* alg_chain_find_equal(expression_node* chain, const expression_node* term);
expression_node* alg_chain_find_absorber(expression_node* chain, const expression_node* term);
expression_node* alg_chain_find_partner(expression_node* chain, const expression_node* term, int32_t complement_op,
                                        bool& complement);
// Drops the first term of the chain at the root (the rest becomes the root).
void alg_chain_drop_first(alg_cell root);
// Replaces the term old_term of the chain at the root by replacement (old_term freed).
void alg_chain_replace_term(alg_cell root, expression_node* old_term, expression_node* replacement);
bool alg_shares_variable(const expression_node* t, const expression_node* e);
void alg_merge_like_factors(alg_cell root, expression_node* last, int32_t context);

}  // namespace lor
