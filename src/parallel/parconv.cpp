/*
 * Turns sections constructs into parallel regions by rewriting their statements in place. The unit
 * pass walks the block tree and hands region blocks to the converter, which goes once through
 * their statements in lexical order: begin and end statements become null statements that anchor
 * the new directives, and executable statements have their references renamed or classified. The
 * region directive is inserted without clauses, because the kit's lists still fill up while the
 * body is scanned; the end statement builds the clauses from them. The state in st links these
 * steps, and the kit's lists are emptied after the construct.
 */
#include "parallel/parconv.hpp"

#include <vector>

#include "foundation/rt_errors.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/global_utilities.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtinit.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "parallel/loop_classification.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/pardir.hpp"

namespace lor {
namespace {

// The first flag word's bits of a listed local variable that get a private copy.
constexpr std::uint32_t copied_local_bits = flag_formal_parameter | flag_call_visible;
constexpr int32_t type_integer = 14;

struct parconv_state {
  // Per construct: the copy of each symbol (by symbol number - 1), the indices of the DO loops
  // around the current statement, and the source loops whose final index was copied back.
  std::vector<int32_t> copy_table;
  // A loop without an index pushes 0, so its ENDDO still pops the entry of its own DO; set_copy
  // ignores that 0.
  std::vector<int32_t> do_stack;
  std::vector<std::uint8_t> loop_done;
  statement_record* region_directive = nullptr;
  int32_t section_variable = 0;
};
parconv_state st;

int32_t copy_of(int32_t symbol) {
  // Symbols made since the table was sized, such as the copies themselves, may lie past its end
  // and read as 0, which means no copy.
  if (symbol < 1 || static_cast<std::size_t>(symbol) > st.copy_table.size()) return 0;
  return st.copy_table[static_cast<std::size_t>(symbol - 1)];
}
void set_copy(int32_t symbol, int32_t copy) {
  if (symbol < 1) return;
  if (static_cast<std::size_t>(symbol) > st.copy_table.size()) st.copy_table.resize(static_cast<std::size_t>(symbol));
  st.copy_table[static_cast<std::size_t>(symbol - 1)] = copy;
}

bool on_list(int32_t list, int32_t symbol) {
  parkit_entry* e = nullptr;
  return parkit_find_entry(symbol, e, list, nullptr, 0, nullptr);
}

void classify(expression_node* reference, expression_node* whole) {
  // The kit may put another symbol number into this variable; the reference then takes that one.
  // For an array the whole subscript tree goes along, not just its base.
  int32_t symbol = reference->right_value();
  parkit_classify_reference(symbol, whole, 0);
  if (symbol != reference->right_value()) reference->set_right_value(symbol);
}

// Renames the references of the tree: a symbol with a copy takes it; another one the kit
// classifies unless it is local or last-local.
void rename_expression(expression_node* root, statement_record* stmt) {
  std::vector<expression_node*> pending;
  if (root != nullptr) pending.push_back(root);
  while (!pending.empty()) {
    expression_node* e = pending.back();
    pending.pop_back();
    if (e == nullptr) continue;
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) {
      const int32_t s = e->right_value();
      if (s < 1 || s > sym_count()) continue;
      // The copy goes before classification: inside its loop an index must become the private
      // copy, which is already on the local list, and the original must not enter a clause because
      // of such a reference.
      if (const int32_t c = copy_of(s); c != 0) {
        e->set_right_value(c);
        stmt->stmt_flags |= stmt_flag_restructured;
      } else if (!on_list(parkit_local, s) && !on_list(parkit_last_local, s)) {
        classify(e, e);
      }
    } else if (op == op_subscript) {
      expression_node* base = e;
      // Subscript nodes are chained through their left operands. For a(i, j) both subscripts are
      // pushed for renaming, and the loop ends at what stands below them.
      while (base != nullptr && base->type_of_operation == op_subscript) {
        pending.push_back(base->right_node());
        base = base->left_node();
      }
      while (base != nullptr && !(base->type_of_operation >= op_ref_use && base->type_of_operation <= op_ref_read))
        base = op_has_left(base->type_of_operation) ? base->left_node() : nullptr;
      if (base != nullptr) classify(base, e);
    } else if (op == op_member) {
      pending.push_back(e->left_node());
    } else if (op == op_call || op == op_reference_form || op == op_subroutine_call || op == op_intrinsic_call2) {
      pending.push_back(e->right_node());
    } else {
      if (op_has_right(op)) pending.push_back(e->right_node());
      if (op_has_left(op)) pending.push_back(e->left_node());
    }
  }
}

void become_null(statement_record* s) {
  // The expression is gone after this, so callers read their lists from it first. The statement
  // keeps its place as the anchor for inserted directives.
  expr_dispose(s->stmt_expression);
  s->type_of_statement = stmt_kind_null;
}

statement_record* directive_after(statement_record* at, expression_node* chain) {
  return pardir_insert_directive(at, false, chain, at->line);
}

void handle_do(statement_record* s) {
  block_record* loop = s->block;
  parkit_current_loop() = loop;
  const int32_t index = parconv_loop_index(loop);
  if (index > 0) {
    const int32_t copy = parconv_new_copy(index);
    // Set before the DO's own expression is renamed below, so that its index definition takes the
    // copy too.
    set_copy(index, copy);
    st.do_stack.push_back(index);
    parkit_make_local(copy);
    const int32_t source = origloop_ptr_to_num(loop->orig_loop, true);
    if (block_set_contains(index, loop) && source > 0) {
      if (static_cast<std::size_t>(source) >= st.loop_done.size()) st.loop_done.resize(static_cast<std::size_t>(source) + 1);
      // When one source loop has become two loops, say both with number 3, the first one met sets
      // loop_done[3] and the second adds no assignment.
      if (st.loop_done[static_cast<std::size_t>(source)] == 0) {
        statement_record* made = nullptr;
        // The assignment goes behind the loop's last statement. The scan gets there after ENDDO
        // has cleared the copy, so the original index keeps its name on the left side and is
        // classified, while the copy is already local.
        stmt_create(made, stmt_kind_assignment,
                    expr_make_op(expr_make_symref(index, op_ref_def), op_assign, expr_make_symref(copy, op_ref_use)),
                    loop->block_last->line, 0, nullptr, loop->block_last, false, nullptr, nullptr);
        st.loop_done[static_cast<std::size_t>(source)] = 1;
      }
    }
  } else {
    st.do_stack.push_back(0);
  }
  parkit_current_statement() = s;
  rename_expression(s->stmt_expression, s);
}

void take_construct_lists(statement_record* s) {
  for (const expression_node* c = s->stmt_expression; c != nullptr; c = c->right_node()) {
    const int32_t op = c->type_of_operation;
    if (op != op_do_local && op != op_do_lastlocal) continue;
    for (const expression_node* n = c->left_node(); n != nullptr && n->type_of_operation == op_list;
         n = n->right_node()) {
      const expression_node* r = n->left_node();
      if (r == nullptr || !op_is_reference(r->type_of_operation)) continue;
      const int32_t symbol = r->right_value();
      if (op == op_do_lastlocal) {
        parkit_add_last_local(symbol);
      } else if ((sym_fetch(symbol)->flags & copied_local_bits) != 0) {
        // Only the copy goes on the local list; references to the original in the body reach it
        // through the copy table.
        const int32_t copy = parconv_new_copy(symbol);
        set_copy(symbol, copy);
        parkit_make_local(copy);
      } else {
        parkit_make_local(symbol);
      }
    }
  }
}

void begin_region(statement_record* s) {
  parkit_current_loop() = s->block;
  parkit_current_statement() = s;
  // Must come before become_null, which disposes of the expression that holds the lists.
  take_construct_lists(s);
  become_null(s);
  st.region_directive = directive_after(s, nullptr);
}

void finish_region_clauses() {
  if (st.region_directive == nullptr) return;
  // The chain is built from its back: local first and shared last puts the shared clause in front,
  // right after the region's code cell.
  expression_node* chain = parkit_build_clause(nullptr, parkit_local, code_local, false, false);
  chain = parkit_build_clause(chain, parkit_last_local, code_last_local, false, false);
  chain = parkit_build_clause(chain, parkit_shared, code_shared, false, false);
  st.region_directive->stmt_expression = parkit_new_clause_cell(code_parallel_region, chain);
}

void end_region(statement_record* s) {
  become_null(s);
  directive_after(s, parkit_new_clause_cell(code_end_parallel_region, nullptr));
  finish_region_clauses();
}

// The 787 clause over the number variables the null statements before the section hold.
expression_node* section_predecessors(const statement_record* s) {
  expression_node* list = nullptr;
  expression_node* last = nullptr;
  for (int32_t i = 0; i < s->flow_pred_count; ++i) {
    const statement_record* p = s->flow_preds[i];
    // Accepts only former END SECTION statements: scratch1 was zeroed for the whole unit, and
    // end_section sets it on the statement it turns null. One that is not yet converted still has
    // its old kind and is passed over.
    if (p == nullptr || p->type_of_statement != stmt_kind_null || p->scratch1 <= 0) continue;
    expression_node* cell =
        expr_make_op(expr_make_symref(static_cast<int32_t>(p->scratch1), op_ref_list), op_list, nullptr);
    if (last == nullptr)
      list = cell;
    else
      last->set_right_node(cell);
    last = cell;
  }
  return list != nullptr ? parkit_new_clause_cell(code_section_predecessors, list) : nullptr;
}

void begin_section(statement_record* s) {
  expression_node* predecessors = section_predecessors(s);
  become_null(s);
  st.section_variable = sym_new_temp(type_integer, false);
  expression_node* name = expr_make_op(expr_make_symref(st.section_variable, op_ref_list), op_list, predecessors);
  directive_after(s, parkit_new_clause_cell(code_section_begin, name));
}

void end_section(statement_record* s) {
  const statement_record* next = parconv_next_statement(s);
  become_null(s);
  s->scratch1 = st.section_variable;
  // With two sections, the first END SECTION is followed by a BEGIN SECTION and gets no directive;
  // the second is followed by the end of the construct and gets the section end.
  if (next->type_of_statement != stmt_kind_begin_section)
    directive_after(s, parkit_new_clause_cell(code_section_end, nullptr));
}

}  // namespace

void parconv_convert_unit() {
  parconv_module_reset();
  stmt_fill_scratch1(0);
  blocks_walk_preorder_pruned(current_unit_globals.root_block, [](block_record* b) {
    if (b->block_kind != block_kind_region) return true;
    parconv_convert_sections(b);
    // Stops the descent, so a region block nested in a converted one is not converted separately.
    return false;
  });
}

void parconv_convert_sections(block_record* block) {
  st.copy_table.assign(static_cast<std::size_t>(sym_count()), 0);
  st.do_stack.clear();
  st.loop_done.assign(static_cast<std::size_t>(current_unit_globals.origloop_count) + 1, 0);
  st.region_directive = nullptr;
  st.section_variable = 0;
  statement_record* last = block->block_last;
  for (statement_record* s = block->block_first; s != nullptr;) {
    // Read before the conversion, so that directives inserted behind this statement are not
    // scanned. The end test likewise uses the last statement noted before the loop began.
    statement_record* next = s->lexical_succ;
    const bool at_end = s == last;
    const int32_t kind = s->type_of_statement;
    parkit_current_statement() = s;
    switch (kind) {
      case stmt_kind_do:
        handle_do(s);
        break;
      case stmt_kind_enddo:
        if (!st.do_stack.empty()) {
          // From here on the index means the original variable again.
          set_copy(st.do_stack.back(), 0);
          st.do_stack.pop_back();
        }
        break;
      case stmt_kind_parallel_sections:
        begin_region(s);
        break;
      case stmt_kind_end_parallel_sections:
        end_region(s);
        break;
      case stmt_kind_begin_section:
        begin_section(s);
        break;
      case stmt_kind_end_section:
        end_section(s);
        break;
      default:
        if (kind >= stmt_kind_none && kind < stmt_kind_first_nonexecutable) rename_expression(s->stmt_expression, s);
        break;
    }
    if (at_end) break;
    s = next;
  }
  st.copy_table.clear();
  st.do_stack.clear();
  st.loop_done.clear();
  parkit_reset_lists();
}

int32_t parconv_loop_index(const block_record* block) {
  // handle_do needs the answer before it renames the DO; afterwards the index cell holds the copy.
  const statement_record* d = block != nullptr ? block->block_first : nullptr;
  if (d == nullptr) return 0;
  for (const expression_node* c = d->stmt_expression; c != nullptr && op_has_right(c->type_of_operation);
       c = c->right_node()) {
    if (c->type_of_operation != op_do_index) continue;
    const expression_node* r = c->left_node();
    return r != nullptr && r->type_of_operation == op_ref_def ? r->right_value() : 0;
  }
  return 0;
}

int32_t parconv_new_copy(int32_t symbol) {
  const int32_t copy = parkit_copy_symbol(symbol);
  symbol_record* r = sym_fetch(copy);
  r->origin = 0;
  sym_put(r);
  return copy;
}

statement_record* parconv_next_statement(statement_record* end_section) {
  for (statement_record* s = end_section->lexical_succ; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement != stmt_kind_null && s->type_of_statement != stmt_kind_deleted) return s;
  rt_report_missing_return("Convertpar625xt_nextstatemmee7v");
}

void parconv_module_reset() { st = parconv_state{}; }

}  // namespace lor
