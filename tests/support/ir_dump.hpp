// A readable dump of the current unit for failure messages: the statements in lexical order with
// their kind, line, label, block, flow predecessors and successors and expression, then the
// block tree. Statements and blocks are named by their numbers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace lor {
struct expression_node;
struct statement_record;
}

namespace lor::test {

std::string ir_dump();
// An expression in prefix form: (operator operands...), references as #symbol, constants as values.
std::string ir_dump_expression(const expression_node* e);
// A short name of a statement kind ("assign", "goto", "if", ...; "kind N" for the rest).
std::string ir_kind_name(int32_t kind);
// The numbers of a statement's flow predecessors and successors, in array order.
std::vector<int32_t> flow_pred_numbers(const statement_record* s);
std::vector<int32_t> flow_succ_numbers(const statement_record* s);

}  // namespace lor::test
