#include "parallel/unit_end_phase.hpp"

#include <unordered_set>
#include <vector>

#include "c_layer/c_pragma_actions.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"
#include "parallel/runtime_names.hpp"

namespace lor {
namespace {

constexpr std::uint32_t flag_lowered = 0x2;

struct open_section {
  int32_t number = 0;
  statement_record* enter_call = nullptr;
};

struct driver_state {
  // Critical-section names of the unit walk: the index of an entry is its section number.
  std::vector<int32_t> csec_names;
  // Sections begun and not yet ended, innermost last.
  std::vector<open_section> open_sections;
};

driver_state st;

bool is_executable(const statement_record* s) { return s->type_of_statement < stmt_kind_first_nonexecutable; }

bool is_reference(const expression_node* e) {
  const int32_t op = e->type_of_operation;
  return op == op_ref_use || op == op_ref_def || op == op_ref_read || op == op_ref_list;
}

int32_t clause_code(const statement_record* s) {
  const expression_node* e = s->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_clause) return -1;
  return e->left_value();
}

bool is_directive(const statement_record* s) {
  return s->type_of_statement == stmt_kind_directive || s->type_of_statement == stmt_kind_directive2;
}

// A CALL statement of the call right before `anchor` (after = false) or right after it, in the
// flow graph on the anchor's default edge.
statement_record* insert_call(expression_node* call, statement_record* anchor, bool after, int32_t line,
                              std::uint32_t flags) {
  statement_record* s = nullptr;
  stmt_create(s, stmt_kind_call, call, line, 0, after ? nullptr : anchor, after ? anchor : nullptr, false, nullptr,
              nullptr);
  s->stmt_flags |= flags;
  return s;
}

// The name of a section directive: the base variable of the first list element after its code
// cell, or after a name clause there ("critical name (lock)"); 0 when unnamed.
int32_t section_name(const statement_record* d) {
  const expression_node* cell = d->stmt_expression;
  const expression_node* list = cell != nullptr ? cell->right_node() : nullptr;
  if (list != nullptr && list->type_of_operation == op_clause && list->left_value() == dcode_name)
    list = list->right_node();
  if (list == nullptr || list->type_of_operation != op_list) return 0;
  const expression_node* base = expr_base_variable_node(list->left_node(), false);
  return base != nullptr && is_reference(base) ? base->right_value() : 0;
}

void delete_directive(statement_record* d) {
  expr_dispose(d->stmt_expression);
  delete_statement(d);
}

// Critical section begin or end D outside any region.
void lower_csec(statement_record* d, bool begin) {
  const int32_t name = section_name(d);
  const int32_t line = d->line;
  if (begin) {
    const int32_t number = midproc_csec_number(name);
    statement_record* anchor = d->lexical_succ;
    while (anchor != nullptr && !is_executable(anchor)) anchor = anchor->lexical_succ;
    if (anchor == nullptr) ir_internal_error("Unmatched END_critical_section");
    expression_node* call = parrt_call(parrt_routine::enter_csec, expr_make_op(expr_make_int_constant(number), op_list, nullptr));
    statement_record* enter = insert_call(call, anchor, false, line, flag_lowered);
    st.open_sections.push_back(open_section{number, enter});
    delete_directive(d);
    return;
  }
  // An unnamed end closes the innermost open section; a named one the innermost of its name.
  auto open = st.open_sections.end();
  for (auto it = st.open_sections.rbegin(); it != st.open_sections.rend(); ++it) {
    if (name == 0 || st.csec_names[static_cast<size_t>(it->number)] == name) {
      open = std::next(it).base();
      break;
    }
  }
  if (open == st.open_sections.end()) ir_internal_error("Unmatched END_critical_section");
  const open_section section = *open;
  st.open_sections.erase(open);
  statement_record* last = d->lexical_pred;
  while (last != nullptr && !is_executable(last)) last = last->lexical_pred;
  if (last == section.enter_call) {
    // Nothing to protect: the enter call goes too.
    expr_dispose(section.enter_call->stmt_expression);
    delete_statement(section.enter_call);
  } else {
    if (last == nullptr) ir_internal_error("Unmatched END_critical_section");
    expression_node* call =
        parrt_call(parrt_routine::exit_csec, expr_make_op(expr_make_int_constant(section.number), op_list, nullptr));
    insert_call(call, last, true, line, flag_lowered);
  }
  delete_directive(d);
}

// The directive that ends the region begun at R, or nil.
statement_record* region_end(statement_record* r) {
  int32_t depth = 0;
  for (statement_record* s = r->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (!is_directive(s)) continue;
    const int32_t code = clause_code(s);
    if (code == dcode_parallel_region) ++depth;
    if (code == dcode_end_parallel_region && depth-- == 0) return s;
  }
  return nullptr;
}

void walk_unit(block_record* root) {
  st.csec_names.clear();
  st.open_sections.clear();
  statement_record* s = root->block_first;
  statement_record* const last = root->block_last;
  while (s != nullptr) {
    statement_record* next = s == last ? nullptr : s->lexical_succ;
    if (is_directive(s)) {
      const int32_t code = clause_code(s);
      if (code == dcode_parallel_region) {
        // Regions are not lowered yet: the region runs serially as it stands.
        statement_record* end = region_end(s);
        if (end != nullptr) next = end == last ? nullptr : end->lexical_succ;
      } else if (code == dcode_critical_section || code == dcode_end_critical_section) {
        lower_csec(s, code == dcode_critical_section);
      }
    }
    s = next;
  }
  if (!st.open_sections.empty()) ir_internal_error("Unmatched END_critical_section");
}

bool unit_is_main() {
  const scope_unit_state& unit = sym_live_unit();
  return unit.unit_name_length == 4 && unit.unit_name.view().length() >= 4 &&
         str_compare(rel_equal, cs(unit.unit_name.view().addr, 4), cs("main"));
}

// The statements reachable from the flow source that leave the unit: no flow successor, or STOP.
std::vector<statement_record*> reachable_exits() {
  std::vector<statement_record*> exits;
  statement_record* source = current_unit_globals.flow_source;
  statement_record* sink = current_unit_globals.flow_sink;
  if (source == nullptr) return exits;
  std::unordered_set<statement_record*> seen{source};
  std::vector<statement_record*> work{source};
  while (!work.empty()) {
    statement_record* s = work.back();
    work.pop_back();
    for (int32_t k = 0; k < s->flow_succ_count; ++k) {
      statement_record* t = s->flow_succs[k];
      if (t != nullptr && seen.insert(t).second) work.push_back(t);
    }
  }
  // In lexical order, so that the inserted calls follow the program's order.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    if (s == source || s == sink || !seen.contains(s) || !is_executable(s)) continue;
    bool leaves = s->type_of_statement == stmt_kind_stop;
    for (int32_t k = 0; k < s->flow_succ_count && !leaves; ++k) leaves = s->flow_succs[k] == sink;
    if (s->flow_succ_count == 0) leaves = true;
    if (leaves) exits.push_back(s);
  }
  return exits;
}

}  // namespace

int32_t midproc_csec_number(int32_t name_symbol) {
  if (name_symbol != 0) {
    for (size_t k = 0; k < st.csec_names.size(); ++k)
      if (st.csec_names[k] == name_symbol) return static_cast<int32_t>(k);
  }
  st.csec_names.push_back(name_symbol);
  return static_cast<int32_t>(st.csec_names.size() - 1);
}

void midproc_insert_end_calls(block_record* root) {
  int32_t exit_symbol = 0;
  sym_lookup_text(cs("exit"), exit_symbol, 4, ns_ordinary);
  if (exit_symbol == 0) return;
  for (statement_record* s = root->block_first; s != nullptr; s = s->lexical_succ) {
    const expression_node* e = s->stmt_expression;
    if (s->type_of_statement == stmt_kind_call && e != nullptr && e->type_of_operation == op_call) {
      const expression_node* callee = e->left_node();
      if (callee != nullptr && is_reference(callee) && callee->right_value() == exit_symbol)
        insert_call(parrt_call(parrt_routine::end, nullptr), s, false, s->line, 0);
    }
    if (s == root->block_last) break;
  }
}

void midproc_insert_exit_end_calls() {
  const bool main_unit = unit_is_main();
  for (statement_record* p : reachable_exits()) {
    if (!main_unit && p->type_of_statement != stmt_kind_stop) continue;
    statement_record* call = insert_call(parrt_call(parrt_routine::end, nullptr), p, false, p->line, 0);
    call->stmt_flags |= p->stmt_flags & (stmt_flag_region_routine | stmt_flag_calling_unit);
  }
}

void midproc_run(block_record* root) {
  parrt_init();
  midproc_insert_end_calls(root);
  walk_unit(root);
  midproc_insert_exit_end_calls();
}

void par_unit_end_phase() {
  block_record* root = current_unit_globals.root_block;
  if (root == nullptr || root->block_first == nullptr) return;
  if (option_cells.flag[resolution_cells::flag_concurrentize] != 0) midproc_run(root);
}

}  // namespace lor
