#include "parallel/unused_symbols.hpp"

#include <vector>

#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

// The first flag word's bits that keep a variable whatever the statements say, and the bits that
// make its value expression the definition of the symbol.
constexpr std::uint32_t kept_variable_bits = flag_call_visible | flag_equivalenced;
constexpr std::uint32_t value_expression_bits = flag_value_is_expression | flag_enumerator;
// Cleared on a retired symbol.
constexpr std::uint32_t retired_cleared_bits = flag_value_is_expression | flag_generated | flag_localizable;
// The type code of the symbols whose length word may name a length symbol (minus its number).
constexpr int32_t linked_length_type = 4;

// The marks of one run: one byte per new symbol.
constexpr std::uint8_t mark_kept = 1;    // retained by its class or referred to
constexpr std::uint8_t mark_walked = 2;  // its value expression was walked
struct new_symbol_marks {
  int32_t first = 0;  // the lowest new symbol number
  int32_t last = 0;
  std::vector<std::uint8_t> marks;

  bool is_new(int32_t s) const { return s >= first && s <= last; }
  std::uint8_t& at(int32_t s) { return marks[static_cast<std::size_t>(s - first)]; }
};

bool is_unit_routine(int32_t s) {
  return s == symtab_cells().unit_base_symbol || s == sym_live_unit().unit_routine_symbol;
}

bool retained_by_class(const symbol_record* r) {
  switch (r->symbol_class) {
    case sym_class_common_block: case sym_class_constant: case sym_class_label: case sym_class_dimension_record:
    case sym_class_structure: case sym_class_structure_field: case sym_class_enum_tag:
      return true;
    case sym_class_function: case sym_class_subroutine: case sym_class_main_program: case sym_class_block_data:
      return is_unit_routine(r->number);
    case sym_class_variable:
      return (r->flags & kept_variable_bits) != 0 ||
             ((r->flags & value_expression_bits) != 0 && r->value_expr != nullptr);
    default:
      return r->symbol_class >= 24 && r->symbol_class <= 27;
  }
}

// Marks the new symbols the tree refers to, and what their value expressions and length symbols
// refer to in turn (each value expression once). The walk keeps its pending nodes on a stack.
void mark_tree(new_symbol_marks& m, const expression_node* root) {
  std::vector<const expression_node*> pending;
  if (root != nullptr) pending.push_back(root);
  auto mark_symbol = [&](int32_t s) {
    if (!m.is_new(s)) return;
    std::uint8_t& mark = m.at(s);
    mark |= mark_kept;
    if ((mark & mark_walked) != 0) return;
    mark |= mark_walked;
    const symbol_record* r = sym_fetch(s);
    if (r->value_expr != nullptr) pending.push_back(r->value_expr);
  };
  while (!pending.empty()) {
    const expression_node* e = pending.back();
    pending.pop_back();
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op) || op == op_ref_other) {
      const int32_t s = e->right_value();
      mark_symbol(s);
      if (m.is_new(s) && e->type == linked_length_type) {
        const int32_t linked = sym_fetch(s)->length;
        if (linked < 0) mark_symbol(-linked);
      }
      continue;
    }
    if (op_has_left(op) && e->left_node() != nullptr) pending.push_back(e->left_node());
    if (op_has_right(op) && e->right_node() != nullptr) pending.push_back(e->right_node());
  }
}

bool walked_kind(int32_t kind) {
  return (kind >= stmt_kind_none && kind < stmt_kind_first_nonexecutable) || kind == stmt_kind_data ||
         kind == stmt_kind_format || kind == stmt_kind_declaration || kind == stmt_kind_directive ||
         kind == stmt_kind_directive2;
}

}  // namespace

void par_mark_unused_new_symbols() {
  new_symbol_marks m;
  m.first = symtab_cells().kept_symbol_count + 1;
  m.last = sym_count();
  if (m.first < 1) m.first = 1;
  if (m.last < m.first) return;
  m.marks.assign(static_cast<std::size_t>(m.last - m.first + 1), 0);
  for (int32_t s = m.first; s <= m.last; ++s)
    if (retained_by_class(sym_fetch(s))) m.at(s) = mark_kept;
  for (const statement_record* s = current_unit_globals.first_statement;
       s != nullptr && s != current_unit_globals.last_statement; s = s->lexical_succ)
    if (walked_kind(s->type_of_statement)) mark_tree(m, s->stmt_expression);
  for (int32_t s = m.first; s <= m.last; ++s) {
    symbol_record* r = sym_fetch(s);
    if ((m.at(s) & mark_kept) == 0) {
      r->flags &= ~retired_cleared_bits;
      r->flags2 |= flags2_retired;
      r->type = 0;
      r->shape = 0;
      r->symbol_class = sym_class_default;
      sym_put(r);
    } else if (r->symbol_class == sym_class_variable && (r->flags & flag_expansion) != 0 && r->origin == 0 &&
               r->value_expr != nullptr) {
      expr_dispose(r->value_expr);
      sym_put(r);
    }
  }
}

}  // namespace lor
