#include "scalar/simplify.hpp"

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "scalar/simplifier.hpp"

namespace lor {
namespace {

struct simplify_state {
  bool initialised = false;
};
simplify_state st;

constexpr int32_t class_scalar_optimization = 16;

// Kinds whose expression the pass leaves alone: PAUSE, STOP, the unit headings and ENTRY, DATA,
// FORMAT, SAVE and the directives.
bool skipped_kind(int32_t kind) {
  switch (kind) {
    case stmt_kind_pause: case stmt_kind_stop: case stmt_kind_data: case stmt_kind_format: case stmt_kind_save:
    case stmt_kind_directive: case stmt_kind_directive2: return true;
    default: return kind >= stmt_kind_entry_heading && kind < stmt_kind_first_nonexecutable;
  }
}

}  // namespace

void simplify_module_init() {
  st.initialised = true;
  simplify_set_pairwise(false);
  simplify_register_terms();
}

bool simplify_initialised() { return st.initialised; }

void simplify_statements(statement_record* first, statement_record* last, int32_t report, int32_t move_target_first,
                         int32_t tree_height) {
  simplify_set_pairwise(tree_height != 0 && switch_block.tree_height_reduction != 0);
  for (statement_record* s = first; s != nullptr; s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    if (!skipped_kind(kind) && s->stmt_expression != nullptr && (s->stmt_flags & stmt_flag_protected) == 0) {
      // The statement's mask is its block's option-level word. (Under bit 0x80 nested subscripts
      // would be flattened first; this IR's subscripts stay nested, so there is nothing to do.)
      const std::uint32_t mask = s->block != nullptr ? s->block->feature_flags : 0;
      if (simplify_expr(s->stmt_expression, move_target_first, static_cast<int32_t>(mask))) {
        s->stmt_flags |= stmt_flag_restructured;
        // Statements the phases insert carry the mark that suppresses the report.
        if (report != 0 && simplify_reportable_change() && (s->stmt_marks & stmt_mark_inserted) == 0)
          msg_report_class_stmt(class_scalar_optimization, s);
        if (kind == stmt_kind_assignment) {
          expression_node* target = s->stmt_expression->type_of_operation == op_assign
                                        ? s->stmt_expression->left_node()
                                        : nullptr;
          expression_node* base = expr_base_variable_node(target, false);
          if (base != nullptr) base->type_of_operation = op_ref_def;
        }
      }
    }
    if (s == last) break;
  }
  simplify_set_pairwise(false);
}

void simplify_seam_reset() {
  st = simplify_state{};
  simplify_set_pairwise(false);
}

}  // namespace lor
