// Loop clauses: the small reads of a DO loop that rerolling and peeling share: its clause chain,
// one clause cell of it, whether a tree holds a call, whether a type code is an integer's.
#pragma once
#include <cstdint>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {

// Type codes 11 to 16: the integer types.
inline bool loop_integer_type(int32_t type) { return type >= type_integer_default && type <= type_long_long; }

// The loop's DO clause chain: the kept clauses, or its DO statement's expression.
inline expression_node* loop_do_chain(const block_record* b) {
  if ((b->block_flags & block_flag_keeps_clauses) != 0) return b->kept_do_clauses;
  return b->block_first != nullptr ? b->block_first->stmt_expression : nullptr;
}

// The first clause cell of the operator along the chain; nil when there is none.
inline expression_node* loop_clause(expression_node* chain, int32_t op) {
  for (expression_node* c = chain; c != nullptr && do_clause_rank(c->type_of_operation) != 0; c = c->right_node())
    if (c->type_of_operation == op) return c;
  return nullptr;
}

}  // namespace lor
