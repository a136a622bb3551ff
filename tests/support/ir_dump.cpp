// A readable dump of the current unit.
#include "support/ir_dump.hpp"

#include <sstream>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor::test {
namespace {

// Renders the current unit as text for failure messages and only reads the IR. ir_dump prints the
// unit's end points, follows the lexical chain with one line per statement, then hands the root
// block to the recursive blocks. Statement expressions go through ir_dump_expression, which starts
// the recursive expression printer at depth 0. A failed consistency check calls this dump too, so
// it can meet damaged links: the statement walk and both recursions have cut-offs.
int32_t num(const statement_record* s) { return stmt_ptr_to_num(s, true); }
int32_t num(const block_record* b) { return block_ptr_to_num(b, true); }

// An empty list prints as "-" and a null slot as "_", so a missing edge stays visible: slots
// holding 4, null and 9 give 4,_,9.
void list(std::ostream& out, const flow_link_array a, int32_t n) {
  if (n <= 0) {
    out << "-";
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    if (i > 0) out << ",";
    if (a[i] == nullptr)
      out << "_";
    else
      out << num(a[i]);
  }
}

void expression(std::ostream& out, const expression_node* e, int32_t depth) {
  if (e == nullptr) {
    out << "nil";
    return;
  }
  // Cuts the recursion below 40 levels, so a node that leads back to itself through one operand
  // gives a finite text instead of exhausting the stack.
  if (depth > 40) {
    out << "...";
    return;
  }
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    out << "#" << e->right.value() << (op == op_ref_def ? "=" : "");
    return;
  }
  if (op == op_constant) {
    out << e->left.value();
    return;
  }
  // Operators print as numbers, so an assignment of 7 to symbol 5 reads (184 #5= 7), where "="
  // marks the reference as a definition.
  out << "(" << op;
  if (op_has_left(op)) {
    out << " ";
    expression(out, e->left.node(), depth + 1);
  }
  if (op_has_right(op)) {
    out << " ";
    expression(out, e->right.node(), depth + 1);
  } else if (e->right.is_set()) {
    // For this operator the right slot is not an operand node, so it must not be followed; its raw
    // value is shown behind "$".
    out << " $" << e->right.value();
  }
  out << ")";
}

void blocks(std::ostream& out, const block_record* first, int32_t indent) {
  for (const block_record* b = first; b != nullptr; b = b->block_next) {
    out << std::string(static_cast<std::size_t>(indent), ' ') << "block " << num(b) << " kind " << b->block_kind
        << " depth " << b->block_depth << " " << num(b->block_first) << ".." << num(b->block_last) << "\n";
    // Siblings are handled by the loop and nesting by recursion. Starting at indent 2 and growing
    // by 2, the dump shows at most 20 levels: blocks at indent 40 still print, their inner blocks
    // do not.
    if (indent < 40) blocks(out, b->block_inner, indent + 2);
  }
}

}  // namespace

std::string ir_kind_name(int32_t kind) {
  switch (kind) {
    case stmt_kind_none: return "freed";
    case stmt_kind_assignment: return "assign";
    case stmt_kind_goto: return "goto";
    case stmt_kind_logical_if: return "logical-if";
    case stmt_kind_end_logical_if: return "end-logical-if";
    case stmt_kind_block_if: return "if";
    case stmt_kind_else_if: return "elseif";
    case stmt_kind_else: return "else";
    case stmt_kind_end_if: return "endif";
    case stmt_kind_call: return "call";
    case stmt_kind_return: return "return";
    case stmt_kind_stop: return "stop";
    case stmt_kind_do: return "do";
    case stmt_kind_enddo: return "enddo";
    case stmt_kind_begin_box: return "box";
    case stmt_kind_end_box: return "endbox";
    case stmt_kind_continue: return "continue";
    case stmt_kind_null: return "null";
    case stmt_kind_target: return "target";
    case stmt_kind_read: return "read";
    case stmt_kind_write: return "write";
    case stmt_kind_flow_source: return "source";
    case stmt_kind_flow_sink: return "sink";
    case stmt_kind_program_unit: return "subroutine";
    case stmt_kind_data: return "data";
    case stmt_kind_format: return "format";
    case stmt_kind_directive: return "directive";
    case stmt_kind_deleted: return "deleted";
    // A kind without a case keeps its number, so the dump never hides an unexpected statement.
    default: return "kind " + std::to_string(kind);
  }
}

std::string ir_dump_expression(const expression_node* e) {
  std::ostringstream out;
  expression(out, e, 0);
  return out.str();
}

std::string ir_dump() {
  const current_unit_globals_type& u = current_unit_globals;
  std::ostringstream out;
  out << "unit: first " << num(u.first_statement) << ", last " << num(u.last_statement) << ", source "
      << num(u.flow_source) << ", sink " << num(u.flow_sink) << "\n";
  int32_t steps = 0;
  // At most statement_count + 1 statements print. A cyclic chain therefore ends, and the one extra
  // line shows that the chain is longer than the unit's count.
  for (const statement_record* s = u.first_statement; s != nullptr && steps <= u.statement_count; s = s->lexical_succ) {
    ++steps;
    out << "  " << num(s) << " " << ir_kind_name(s->type_of_statement) << " line " << s->line;
    if (s->label != 0) out << " label #" << s->label;
    out << " block " << num(s->block) << " preds ";
    list(out, s->flow_preds, s->flow_pred_count);
    out << " succs ";
    list(out, s->flow_succs, s->flow_succ_count);
    if (s->stmt_expression != nullptr) out << " " << ir_dump_expression(s->stmt_expression);
    out << "\n";
  }
  blocks(out, u.root_block, 2);
  return out.str();
}

// Duplicates and order are kept, so a test can compare the result with an exact list of edges.
std::vector<int32_t> flow_pred_numbers(const statement_record* s) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < s->flow_pred_count; ++i) v.push_back(num(s->flow_preds[i]));
  return v;
}

std::vector<int32_t> flow_succ_numbers(const statement_record* s) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i < s->flow_succ_count; ++i) v.push_back(num(s->flow_succs[i]));
  return v;
}

}  // namespace lor::test
