/*
 * Dissolves the block of a sections construct into its parent, rewrites its statements in place as
 * a switch, and wraps that range in a loop marked as a concurrent DOALL. The entry point starts
 * the helper modules and gives the unit's root block to the walk, which passes the first statement
 * of a matching block to the conversion. At a section's end the conversion asks for a sync
 * directive, whose variable list comes from scanning statements for definitions under IFs. The
 * state kept between calls is a conversion count and the start flags of the helpers.
 */
#include "parallel/sections_doall.hpp"

#include "foundation/abstract_data.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "induction/indstep.hpp"
#include "ir/block_delete.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/type_codes.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "restructure/doloop_kit.hpp"

namespace lor {

namespace {

struct sections_state {
  // Runs on from unit to unit; sections_doall_module_reset sets it back to zero.
  int32_t converted = 0;
  // The modules this pass initialised, so that it clears them again at its end.
  bool started_global_utilities = false;
  bool started_abstract_data = false;
  bool started_indstep = false;
};
sections_state st;

// The parallel flag word of the new loop: ascending, the concurrent candidate, and invariant
// lower bound, upper bound and step.
constexpr std::uint32_t sections_loop_flags = block_flag_ascending | block_flag_concurrent_candidate |
                                              block_flag_lower_invariant | block_flag_upper_invariant |
                                              block_flag_step_invariant;
// Pins the combined word: a change to one of the flag constants that alters the sum stops the
// build.
static_assert(sections_loop_flags == 0x40807);

// The operator table is asked first because the field of some operators holds a number, not a
// node: a reference keeps its symbol number on the right.
expression_node* right_of(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right.node() : nullptr;
}
expression_node* left_of(const expression_node* e) {
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left.node() : nullptr;
}

}  // namespace

int32_t par_sections_converted() { return st.converted; }
void sections_doall_module_reset() { st = sections_state{}; }

void par_sections_to_doall() {
  Lqqmrk();
  // Asked before the init call, so a module that is already running is not initialised a second
  // time.
  st.started_global_utilities = !global_utilities_initialised();
  if (st.started_global_utilities) global_utilities_module_init();
  st.started_abstract_data = !adt_initialised();
  if (st.started_abstract_data) adt_module_init();
  indstep_module_init();
  st.started_indstep = true;
  par_sections_walk_blocks(current_unit_globals.root_block);
  // The global utilities and the abstract-data module offer no way to clear their marks; the
  // induction-step module's is cleared.
  indstep_clear_initialised();
  heap_release();
}

void par_sections_walk_blocks(block_record* first) {
  for (block_record* b = first; b != nullptr;) {
    // The children and the next sibling are taken before the block is converted: the conversion
    // lifts the children into the parent.
    block_record* inner = b->block_inner;
    block_record* next = b->block_next;
    // The conversion expects the header statement, which is the first statement of the block.
    if (b->block_kind == block_kind_region && b->block_first != nullptr) par_convert_sections_block(b->block_first);
    par_sections_walk_blocks(inner);
    b = next;
  }
}

// Works in two steps: one pass over the statements relabels them and counts the sections, then the
// loop is built from that count.
void par_convert_sections_block(statement_record* header) {
  block_record* construct = header->block;
  if (construct == nullptr) return;
  // Read before block_delete. After the delete, construct is only compared with the statements'
  // block fields and not followed.
  block_record* parent = construct->block_outer;
  ++st.converted;
  block_delete(construct);
  int32_t sections = 0;
  statement_record* end = nullptr;
  statement_record* next = nullptr;
  for (statement_record* s = header; s != nullptr; s = next) {
    next = s->lexical_succ;
    // Statements of nested blocks keep their own block and kind.
    if (s->block != construct) continue;
    s->block = parent;
    switch (s->type_of_statement) {
      case stmt_kind_begin_section:
        ++sections;
        s->type_of_statement = stmt_kind_target;
        expr_dispose(s->stmt_expression);
        // With three sections the targets get no constant, 1 and 2, so index 0 matches no case and
        // reaches the default.
        if (sections >= 2) s->stmt_expression = expr_make_int_constant(sections - 1);
        break;
      case stmt_kind_end_section:
        // The last section is known by the construct's end following directly; its END SECTION
        // closes the switch, while the earlier ones branch.
        s->type_of_statement =
            next != nullptr && next->type_of_statement == stmt_kind_end_parallel_sections ? stmt_kind_switch : stmt_kind_goto;
        expr_dispose(s->stmt_expression);
        par_sections_insert_sync(s);
        break;
      case stmt_kind_send_sync: case stmt_kind_wait_sync: case stmt_kind_begin_sequential: case stmt_kind_end_sequential:
      case stmt_kind_begin_critical: case stmt_kind_end_critical:
        msg_report_p1(msg_internal_error, cs("synchronization statement type"));
        break;
      case stmt_kind_end_parallel_sections:
        end = s;
        // Ends the scan here, so statements after the construct are not touched.
        next = nullptr;
        break;
      default:
        break;
    }
  }
  if (end == nullptr) return;
  const int32_t index = temp_new_symbol(type_int, 0);
  end->type_of_statement = stmt_kind_target;
  expr_dispose(end->stmt_expression);
  end->label = sym_new_label(type_int);
  header->type_of_statement = stmt_kind_switch;
  expr_dispose(header->stmt_expression);
  header->stmt_expression = expr_make_symref(index, op_ref_use);
  // The control chain is built from the inside out: index, then initial value, then limit. Three
  // sections give the range 0 to 2; with no section it is 0 to -1, which is empty.
  expression_node* limit = expr_make_op(expr_make_int_constant(sections - 1), op_do_limit, nullptr);
  expression_node* initial = expr_make_op(expr_make_int_constant(0), op_do_initial, limit);
  expression_node* control = expr_make_op(expr_make_symref(index, op_ref_def), op_do_index, initial);
  block_record* loop = doloop_wrap_range(control, header, end, false, doloop_msg_inserted, false);
  if (loop == nullptr) return;
  origloop_record_create(loop, false, false);
  indstep_block(loop);
  loop->block_kind = block_kind_doall;
  // Overwrites the whole flag word, whereas the concurrency flags below keep the bits they had.
  loop->block_flags = sections_loop_flags;
  loop->concurrency_flags |= block_concurrency_concurrent;
  loop->minconcurrent = 0;
  loop->block_number_word = sections;
  // The bounding statements must agree with the new block kind.
  if (loop->block_first != nullptr) loop->block_first->type_of_statement = stmt_kind_doall;
  if (loop->block_last != nullptr) loop->block_last->type_of_statement = stmt_kind_end_doall;
}

void par_sections_insert_sync(statement_record* end_section) {
  // The scan starts at the first flow predecessor of the END SECTION. Without one the list is nil,
  // and the directive is still made.
  statement_record* first = end_section->flow_pred_count > 0 ? end_section->flow_preds[0] : nullptr;
  expression_node* list = first != nullptr ? par_sections_assigned_vars(first, end_section) : nullptr;
  statement_record* made = nullptr;
  stmt_create(made, stmt_kind_directive, expr_make_pair(sections_sync_code, list), end_section->line, 0, nullptr,
              nullptr, true, end_section, nullptr);
}

expression_node* par_sections_assigned_vars(statement_record* first, statement_record* end_section) {
  expression_node* head = nullptr;
  expression_node* tail = nullptr;
  int32_t open_ifs = 0;
  for (statement_record* s = first; s != nullptr && s != end_section; s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    // A logical IF carries its assignment in its own expression, so it is searched at depth zero
    // too. An assignment outside an IF is not listed.
    if (kind == stmt_kind_logical_if) par_sections_collect_def(s->stmt_expression, head, tail);
    if (open_ifs > 0) par_sections_collect_def(s->stmt_expression, head, tail);
    // Counted after the test above, so the condition of an outermost block IF is not searched, but
    // the statements after it are. Repeated variables are not merged.
    if (kind == stmt_kind_block_if) ++open_ifs;
    if (kind == stmt_kind_end_if && open_ifs > 0) --open_ifs;
  }
  return head;
}

// Follows the left operands in a loop and recurses into the right ones, with head and tail shared
// by the recursion. For x(i) = y it tries y, then i, then reaches x, the definition, and appends
// it.
void par_sections_collect_def(const expression_node* e, expression_node*& head, expression_node*& tail) {
  for (const expression_node* n = e; n != nullptr; n = left_of(n)) {
    if (n->type_of_operation == op_ref_def) {
      // A fresh reference is made from the symbol number, so the list shares no node with the
      // statement.
      expression_node* cell = expr_make_op(expr_make_symref(n->right_value(), op_ref_list), op_list, nullptr);
      if (tail != nullptr) {
        tail->set_right_node(cell);
      } else {
        head = cell;
      }
      tail = cell;
      return;
    }
    par_sections_collect_def(right_of(n), head, tail);
  }
}

}  // namespace lor
