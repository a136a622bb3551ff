// Modrecurhelp: splits the right-hand side of a reduction or recurrence statement into terms and
// factors, finds and cuts out the band the engine's description names, and rebuilds products and
// sums from the pieces. Arithmetic family (+ - * /) for most classes, logical family (or, and,
// not) for classes 15, 16, 43 and 44.
#pragma once
#include <cstdint>

#include "parallel/fullmake.hpp"

namespace lor {

// A top-level term of the right-hand side (records numbered from 1).
struct modrecurhelp_term {
  expression_node* expr = nullptr;  // the term's tree as the decomposition met it
  bool negated = false;
  int32_t first_factor = 0;
  int32_t next = 0;
  int32_t prev = 0;
};
// A factor of a term: its expression, the operator node that held it and the side (0 left, 1 right).
struct modrecurhelp_factor {
  expression_node* expr = nullptr;
  expression_node* holder = nullptr;
  int32_t side = 0;
  bool divisor = false;  // a division node whose dividend was taken out
  int32_t next = 0;
  int32_t prev = 0;
};

void modrecurhelp_module_init();
bool modrecurhelp_initialised();
// Back to the start state, as before the initialiser ran (tests start each case clean).
void modrecurhelp_module_reset();
// Empties both tables (each rewrite starts with them empty).
void modrecurhelp_reset_tables();
const modrecurhelp_term& modrecurhelp_term_at(int32_t number);
const modrecurhelp_factor& modrecurhelp_factor_at(int32_t number);

// The first term of the right-hand side's term list (0 when none); the description's band entries
// get their factor and term indexes. Operator nodes the decomposition passes through are freed.
// A term whose band lies in a sum factor, c * (s + a), is distributed: the band's term gets copies
// of the factors beside the sum (c), the listed term keeps them with what stays of the sum (a).
int32_t modrecurhelp_decompose(expression_node* rhs, fullmake_item_list* description, int32_t class_code);
// The term list of an expression under the operator family of the last decomposition, every term
// negated once more when negated is set.
int32_t modrecurhelp_terms(expression_node* expression, fullmake_item_list* description, bool negated);
// One term split into factors (the family of the last decomposition).
struct modrecurhelp_split {
  int32_t others = 0;        // chain of the factors not tied to the band
  int32_t band_entry = -1;   // the band's entry, -1 when the term holds none
  int32_t band_factor = 0;
  int32_t negations = 0;     // negations met outside the band's sum
  // A sum factor that held the band: what stays of it (one factor of the term without the band),
  // the factors tied to the band inside it, and the negations of both sides.
  int32_t rest = 0;
  bool rest_negated = false;
  int32_t band_chain = 0;
  bool band_negated = false;
};
modrecurhelp_split modrecurhelp_factors(expression_node* term, fullmake_item_list* description);
// Clears the parent's operand on the side when the parent is of operator 8, 9, 13, 14, 24, 25, 27
// or 55, unless the band is a call or a power.
void modrecurhelp_detach_band(const expression_node* band, expression_node* parent, int32_t side);
// The second chain after the first: the first's head, or the second's when the first is empty.
int32_t modrecurhelp_link_factors(int32_t first, int32_t second);
// New records with copied expressions for the chain; 0 for an empty chain.
int32_t modrecurhelp_copy_factors(int32_t first);
// The product of the factor chain (divisors take the product so far as dividend); nil when empty.
expression_node* modrecurhelp_product(int32_t first_factor);
// Takes the factor's expression out of the operator node that held it (the holder's operand on
// its side is cleared) and makes the factor a chain of its own (its links are cleared; a walk of
// its old chain takes the next factor first).
void modrecurhelp_take_out_factor(int32_t factor);
// Clears the negated flags of the term chain.
void modrecurhelp_clear_negations(int32_t first_term);
// The sum of the term chain from each term's product; terms without factors are passed over.
expression_node* modrecurhelp_sum(int32_t first_term);

}  // namespace lor
