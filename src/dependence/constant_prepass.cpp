/*
 * Finds integer scalar variables of the current unit that are assigned one constant and records
 * that value in their symbol records. Candidates come from the straight-line prefix, then a
 * lexical scan of the unit strikes out those that are defined again, read too early or have their
 * address taken. The survivors are marked as known. The steps share one candidate list and must
 * run in that order.
 */
#include "dependence/constant_prepass.hpp"

#include <vector>

#include "dependence/address_taken.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "symbolic/newderiv_facts.hpp"

namespace lor {
namespace {

struct constant_candidate {
  int32_t symbol = 0;
  int32_t definitions = 0;
  int32_t value = 0;
  bool defined = false;
};

// The candidates of one run, newest last; the scratch goes at the end of the pass.
std::vector<constant_candidate> candidates;

bool integer_type(int32_t type) { return type >= 11 && type <= 16; }  // the integer type codes
bool scalar_shape(int32_t shape) { return shape == shape_unknown || shape == shape_scalar; }

// The definition count starts at 0 because the later scan meets this same assignment again and
// counts it as the first definition.
void constprep_note_candidate(const expression_node* assignment) {
  if (assignment == nullptr || assignment->type_of_operation != op_assign) return;
  const expression_node* target = assignment->left.node();
  if (target == nullptr || target->type_of_operation != op_ref_def) return;
  if (!scalar_shape(target->shape) || !integer_type(target->type)) return;
  int32_t value = 0;
  if (!expr_constant_value(assignment->right.node(), value, 0x7ffff)) return;
  const int32_t s = target->right_value();
  // The range test must come before the fetch, which would otherwise be given an index outside the
  // symbol table.
  if (s < 1 || s > sym_count() || sym_fetch(s)->symbol_class != sym_class_variable) return;
  if (newderiv_symbol_unsafe(s)) return;
  candidates.push_back(constant_candidate{s, 0, value, false});
}

// Every entry for the symbol is counted, so k = 3 followed by k = 5 leaves two entries that both
// reach 2, and both are dropped.
void constprep_note_definition(int32_t s) {
  for (constant_candidate& c : candidates) {
    if (c.symbol != s) continue;
    ++c.definitions;
    c.defined = true;
  }
  std::erase_if(candidates, [](const constant_candidate& c) { return c.definitions > 1; });
}

// A read before the constant definition drops the variable's undefined candidates.
void constprep_drop_if_undefined(int32_t s) {
  std::erase_if(candidates, [s](const constant_candidate& c) { return c.symbol == s && !c.defined; });
}

// Unlike the read check, this drops the symbol even after its definition: once the address is
// taken, a store through a pointer can change it without naming it.
void constprep_drop_symbol(int32_t s) {
  std::erase_if(candidates, [s](const constant_candidate& c) { return c.symbol == s; });
}

void constprep_scan_expression(const expression_node* e) {
  std::vector<const expression_node*> pending;
  if (e != nullptr) pending.push_back(e);
  while (!pending.empty()) {
    const expression_node* n = pending.back();
    pending.pop_back();
    // Down the chain of left operands; each right operand is scanned first.
    while (n != nullptr) {
      const int32_t op = n->type_of_operation;
      // Type 0 is accepted here though a candidate's target must have an integer type, so an
      // untyped reference still counts as a definition.
      if ((op == op_ref_def || op == op_ref_read) && scalar_shape(n->shape) && (n->type == 0 || integer_type(n->type))) {
        constprep_note_definition(n->right_value());
      } else if (op == op_ref_use) {
        if (ptr_symbol_is_address_taken(n->right_value())) {
          constprep_drop_symbol(n->right_value());
        } else {
          constprep_drop_if_undefined(n->right_value());
        }
      }
      if (op_has_right(op) && n->right.node() != nullptr) {
        // The right side before the rest, so that a read in the initialising statement counts first.
        constprep_scan_expression(n->right.node());
      }
      n = op_has_left(op) ? n->left.node() : nullptr;
    }
  }
}

void constprep_scan_statements(statement_record* first, statement_record* last) {
  for (statement_record* s = first; s != nullptr && !candidates.empty(); s = s->lexical_succ) {
    if (s->type_of_statement >= stmt_kind_none && s->type_of_statement < stmt_kind_first_nonexecutable)
      constprep_scan_expression(s->stmt_expression);
    // Tested after the scan, so the last statement is included.
    if (s == last) break;
  }
}

void constprep_apply() {
  for (const constant_candidate& c : candidates) {
    symbol_record* r = sym_fetch(c.symbol);
    // A value already known is kept, and an equivalenced variable is skipped because its storage
    // can change under another name.
    if ((r->flags & (flag_formal_parameter | flag_equivalenced | flag_value_known)) != 0) continue;
    if (r->symbol_class != sym_class_variable || (r->flags2 & flags2_volatile_like) != 0) continue;
    r->flags |= flag_value_known;
    r->value = c.value;
    sym_put(r);
  }
}

}  // namespace

void ptr_scan_constant_assignments() {
  candidates.clear();
  statement_record* first = current_unit_globals.first_statement;
  statement_record* last = current_unit_globals.last_statement;
  // The prefix before the first branch.
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    // Tested before the statement is noted, so a branching statement supplies no candidate itself.
    if (s->flow_succ_count > 1) break;
    if (s->type_of_statement == stmt_kind_assignment) constprep_note_candidate(s->stmt_expression);
    if (s == last) break;
  }
  // The scan restarts at the first statement and covers the whole unit, since a definition after
  // the first branch also disqualifies a candidate.
  if (!candidates.empty()) constprep_scan_statements(first, last);
  if (!candidates.empty()) constprep_apply();
  candidates.clear();
}

}  // namespace lor
