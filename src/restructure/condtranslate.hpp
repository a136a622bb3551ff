// Condtranslate: rewrites the condition of an IF statement in place so that the statement can
// become a block IF or a WHILE loop: it keeps the condition (mode 0), negates it (mode 1), or
// compares the selector of a three-way IF with zero (modes 2 to 7: .LT., .GT., .EQ., .NE., .LE.,
// .GE.). Negation rewrites operators (reversed relations, De Morgan) when the condition has fewer
// than three logical leaves, and wraps it once in .NOT. otherwise. Negating an IF's branch weight
// complements it.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

enum : int32_t {
  cond_mode_keep = 0,
  cond_mode_negate = 1,
  cond_mode_lt_zero = 2,
  cond_mode_gt_zero = 3,
  cond_mode_eq_zero = 4,
  cond_mode_ne_zero = 5,
  cond_mode_le_zero = 6,
  cond_mode_ge_zero = 7,
};

// Translates S's expression by the mode, stores it back and adjusts S's weight. A mode outside
// 0 to 7 is the internal error "ERROR IN treatment".
void cond_translate(statement_record* s, int32_t mode);
// The translation of the condition in the slot; returns the new condition.
expression_node* cond_translate_condition(expression_node*& condition, int32_t mode);
// The number of logical leaves of the condition.
int32_t cond_count_logical_leaves(const expression_node* condition);
// Negation by rewriting operators, in place; returns what the slot should hold.
expression_node* cond_negate_by_operators(expression_node*& slot);
// Negation by adding or removing one .NOT.; returns the new condition.
expression_node* cond_negate_with_not(expression_node* condition);

// Back to the start state (tests start each case clean).
void condtranslate_module_reset();

}  // namespace lor
