// Algebrasimplify: simplification of IR expressions through the algebra, and trip counts.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The start-up of each input file.
void algebra_simplify_module_init();
bool algebra_simplify_initialised();
// Back to the start values (tests start each case clean).
void algebra_simplify_seam_reset();

// Normalises a copy, converts it back and keeps it when it is smaller (or expanded a power);
// whether the slot was replaced. Expressions holding real or complex arithmetic keep their form.
bool alg_simplify_ir_expr(expression_node*& e, int32_t feature);
// As above with range reduction in place of plain normalisation.
bool alg_reduce_ir_expr(expression_node*& e, block_record* context, int32_t feature);
// (last - first + step) / step, or nil when the step is not constant; not normalised.
expression_node* alg_trip_count_expr(const expression_node* first, const expression_node* last,
                                     const expression_node* step, int32_t feature);
// alg_simplify_ir_expr (alg_reduce_ir_expr) on the expression of every statement from first to
// last along lexical successors, each with its block's feature word; the reducing walk also folds
// decided IF conditions (kinds 12 and 17) to true or false. Statements of the declarative and
// structural kinds and those of no-optimise regions are skipped.
void alg_simplify_statements(statement_record* first, statement_record* last);
void alg_reduce_statements(statement_record* first, statement_record* last);
expression_node* alg_trip_count_normalised(const expression_node* first, const expression_node* last,
                                           const expression_node* step, int32_t feature);
bool alg_constant_trip_count(const expression_node* first, const expression_node* last, const expression_node* step,
                             int32_t feature, int32_t& count);

}  // namespace lor
