// Algebrair: the bridge from normalised algebra terms back to printable IR expressions.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

// The start-up of each input file.
void algebra_ir_module_init();
bool algebra_ir_initialised();
// Back to the start values (tests start each case clean).
void algebra_ir_seam_reset();

// Converts a normalised expression back to IR form in place; whether powers were expanded.
bool algir_to_ir(expression_node*& e, int32_t feature);
// x + (-y) + (-3) becomes x - (y + 3); negative constant factors made positive, sign kept.
void algir_restore_subtractions(expression_node*& e);
// b ** n (n > 0 a constant) becomes ((b * b) * b)...; whether anything was expanded.
bool algir_expand_powers(expression_node*& e);
// Keeps b only when strictly smaller than a; disposes the other and returns the kept one.
expression_node* algir_pick_smaller(expression_node*& a, expression_node*& b, int32_t feature);
// The expression's size: its work estimate.
int32_t algir_size(const expression_node* e);

}  // namespace lor
