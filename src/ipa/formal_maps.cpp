/*
 * Collects what interprocedural analysis needs from the current unit: a procedure record per
 * entry, the positions of its formals, its call sites with constant actuals, and marks for effects
 * that cannot be followed. ipa_populate_formal_maps drives it, going through the flow source's
 * successors; for each one it makes a map, enters the entry's record and formals, then walks the
 * unit's statements and their expressions. Calls found on the walk go to ipa_record_call, which
 * fills a site's slots one argument at a time. The file state st carries the map, the single-entry
 * test and the recording switch between these steps, so the driver must set them before the scan
 * starts.
 */
#include "ipa/formal_maps.hpp"

#include <algorithm>
#include <vector>

#include "c_layer/c_expression_actions.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/heap.hpp"
#include "foundation/safeops.hpp"
#include "foundation/sparse_assoc.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ipa/ipa_records.hpp"
#include "ipa/ipa_unit_data.hpp"

namespace lor {
namespace {

// Stands in for a block's trip count when its number word is below 1, so two such nested blocks
// count as 8 * 8 = 64.
constexpr int32_t trip_without_estimate = 8;
constexpr int32_t trip_overflow = 2147483647;

// The map pointer is in use only while one entry is being processed; main_program stays null until
// a program heading has been entered.
struct formal_maps_state {
  bool initialised = false;
  bool single_entry = false;
  bool record_variables = false;
  ipa_procedure_record* main_program = nullptr;
  sparse_assoc_type* formal_map = nullptr;  // "IPA_Populate_Formal_Map": formal symbol -> position
};
formal_maps_state st;

bool is_symbol_reference(const expression_node* e) {
  return e != nullptr && op_is_reference(e->type_of_operation);
}

// The intrinsic codes of the C operators that store into their first operand: '=', the compound
// assignments and the increments.
bool is_store_intrinsic(int32_t code) {
  // Built once, on the first call, and kept. Operators that map to code 0 are dropped from the
  // list, and code 0 itself is refused below, so a missing mapping cannot match.
  static const std::vector<int32_t> codes = [] {
    std::vector<int32_t> c{pseudo_intrinsic_of_c_operator(cop_assign)};
    for (int32_t op = cop_constant + 1; op <= cop_predec; ++op) c.push_back(pseudo_intrinsic_of_c_operator(op));
    c.erase(std::remove(c.begin(), c.end(), 0), c.end());
    return c;
  }();
  return code != 0 && std::find(codes.begin(), codes.end(), code) != codes.end();
}

// A store whose target has no base variable writes storage that the caller may see.
void check_store_target(const expression_node* target, ipa_procedure_record* p) {
  // A null target is passed over without a mark; only a target that is present and has no base
  // variable counts against the procedure.
  if (target != nullptr && expr_base_variable_node(target, true) == nullptr) ipa_mark_unknown(p);
}

void enter_formal_position(int32_t symbol, int32_t position) {
  // Without a map there is nothing to enter, so a call made outside the per-entry loop does
  // nothing.
  if (st.formal_map != nullptr) sparse_assoc_add(symbol, st.formal_map, position);
}

// Recording of variables (only when the second argument of the collection is set).
void record_variable_statement(const statement_record* s) {
  if (s->stmt_expression == nullptr) return;
  expr_walk_stack<const expression_node*> stack;
  stack.push(s->stmt_expression);
  while (!stack.empty()) {
    const expression_node* e = stack.pop();
    if (e == nullptr) continue;
    // A reference keeps a symbol number in its right word, not a node, so the walk stops here
    // instead of following it. The result of ipa_variable_of_symbol is dropped: for an array that
    // is not equivalenced, being mentioned is enough to ask for its record.
    if (is_symbol_reference(e)) {
      const int32_t symbol = e->right_value();
      if (symbol >= 1 && symbol <= sym_count() && (sym_fetch(symbol)->flags & flag_equivalenced) == 0 &&
          sym_fetch(symbol)->shape == shape_array)
        ipa_variable_of_symbol(symbol);
      continue;
    }
    if (op_has_right(e->type_of_operation)) stack.push(e->right_node());
    if (op_has_left(e->type_of_operation)) stack.push(e->left_node());
  }
  if (s->type_of_statement != stmt_kind_assignment) return;
  const expression_node* a = s->stmt_expression;
  if (a->type_of_operation != op_assign) return;
  const expression_node* target = a->left_node();
  const expression_node* value = a->right_node();
  // These three describe where the assignment stores: the variable, the zero-based element offset
  // in it, and whether that offset is known. A target of neither form below leaves symbol at 0,
  // and the range test then ends the work.
  int32_t symbol = 0;
  int32_t offset = 0;
  bool placed = false;
  if (target != nullptr && target->type_of_operation == op_ref_def && target->shape == shape_scalar) {
    symbol = target->right_value();
    placed = true;
  } else if (target != nullptr && target->type_of_operation == op_subscript && target->left_node() != nullptr &&
             target->left_node()->type_of_operation == op_ref_def) {
    symbol = target->left_node()->right_value();
    int32_t lower = 1;
    int32_t subscript = 0;
    // The subscript: the index itself, or a one-cell list of it.
    const expression_node* index = target->right_node();
    if (index != nullptr && index->type_of_operation == op_list)
      index = index->right_node() == nullptr ? index->left_node() : nullptr;
    // The order matters: ipa_array_is_suitable fills lower, which the subtraction then uses. For
    // an array with bounds 5:10 and subscript 7 the offset is 7 - 5 = 2. A subscript that is not
    // constant, an unsuitable array or a failed subtraction leaves placed false.
    if (ipa_integer_constant(index, subscript) && ipa_array_is_suitable(symbol, lower) &&
        safe_subtract(offset, subscript, lower))
      placed = true;
  }
  if (symbol < 1 || symbol > sym_count() || (sym_fetch(symbol)->flags & flag_equivalenced) != 0) return;
  ipa_variable_record* v = ipa_variable_of_symbol(symbol);
  // Starts out true so that every path that does not record a value closes the variable: an
  // unknown position, a negative offset (subscript 3 with lower bound 5 gives -2) or a value that
  // is not an integer constant. Only ipa_add_variable_value can clear it.
  bool conflict = true;
  if (placed && offset >= 0) {
    int32_t known = 0;
    if (ipa_integer_constant(value, known))
      ipa_add_variable_value(v, offset, 1, conflict, true, known, 0, cs("", 0), 0, true);
  }
  if (conflict) v->flags |= ipa_formal_closed;
}

}  // namespace

void ipa_formalmap_module_init() {
  st = formal_maps_state{};
  st.initialised = true;
  ipa_reset_propagation_ready();
}

bool ipa_formalmap_initialised() { return st.initialised; }

void ipa_populate_formal_maps(int32_t transitive, int32_t record_variables) {
  statement_record* source = current_unit_globals.flow_source;
  if (source == nullptr) return;
  // The return for a missing flow source comes before this call, so Lqqmrk and the heap_release at
  // the end are either both reached or both skipped.
  Lqqmrk();
  st.record_variables = record_variables != 0;
  // Must be set before the loop, because the argument recording reads it: with two or more entries
  // no actual values are stored.
  st.single_entry = source->flow_succ_count < 2;
  for (int32_t i = 0; i < source->flow_succ_count; ++i) {
    statement_record* entry = source->flow_succs[i];
    if (entry == nullptr) continue;
    // Positions belong to one entry's argument list, so each entry gets a fresh map. It has to
    // exist before ipa_enter_unit_entry, which enters the formals, and it is destroyed even when
    // that call returns null.
    sparse_assoc_create(st.formal_map, cs("IPA_Populate_Formal_Map"), 20, 0, true, 0);
    ipa_procedure_record* p = ipa_enter_unit_entry(entry);
    if (p != nullptr) {
      ipa_reset_procedure_calls(p, transitive == 1);
      // Walks the whole statement list of the unit for this entry, so in a unit with several
      // entries each record receives the effects and calls of all the scanned statements.
      ipa_scan_statements(p);
      ipa_clear_external(p);
    }
    sparse_assoc_destroy(st.formal_map);
  }
  heap_release();
}

int32_t ipa_heading_symbol(const statement_record* heading) {
  const int32_t kind = heading->type_of_statement;
  if (kind != stmt_kind_function_heading && kind != stmt_kind_program_heading &&
      kind != stmt_kind_subroutine_heading) return 0;
  // The live unit's routine symbol is preferred; the heading's expression is read only when that
  // number lies outside 1..sym_count().
  const int32_t unit_symbol = sym_live_unit().unit_routine_symbol;
  if (unit_symbol >= 1 && unit_symbol <= sym_count()) return unit_symbol;
  // The name in the heading: operator 196 over the heading-name node over the reference.
  const expression_node* e = heading->stmt_expression;
  if (e != nullptr && e->type_of_operation == op_heading) {
    const expression_node* name = e->left_node();
    if (name != nullptr && name->type_of_operation == op_heading_name && is_symbol_reference(name->right_node()))
      return name->right_node()->right_value();
  }
  return 0;
}

ipa_procedure_record* ipa_enter_unit_entry(statement_record* entry) {
  std::uint32_t flag = 0;
  switch (entry->type_of_statement) {
    case stmt_kind_entry_heading: flag = ipa_flag_entry; break;
    case stmt_kind_function_heading: flag = ipa_flag_function; break;
    case stmt_kind_program_heading: case stmt_kind_program_unit: flag = ipa_flag_program; break;
    case stmt_kind_subroutine_heading: flag = ipa_flag_subroutine; break;
    case stmt_kind_block_data_heading: flag = ipa_flag_block_data; break;
    case stmt_kind_module_heading: flag = ipa_flag_module; break;
    // A successor that is not a heading has no procedure record; the null makes the driver skip
    // its scan.
    default: return nullptr;
  }
  ipa_procedure_record* p = ipa_procedure_of_symbol(ipa_heading_symbol(entry), true, flag);
  const int32_t kind = entry->type_of_statement;
  if (kind == stmt_kind_entry_heading || kind == stmt_kind_function_heading || kind == stmt_kind_subroutine_heading) {
    const expression_node* heading = entry->stmt_expression;
    const expression_node* list =
        heading != nullptr && op_has_right(heading->type_of_operation) ? heading->right_node() : nullptr;
    const int32_t n = ipa_count_actuals(list);
    // A true result means the arguments could not be stored, and the entry is then given up before
    // any formal is written.
    if (ipa_store_arguments(p, n)) return nullptr;
    // Positions count from 1 and advance over missing formals too, since the loop header steps
    // them even after continue. In a list of a, nothing, c, the formal c gets position 3.
    int32_t position = 1;
    for (const expression_node* cell = list; cell != nullptr && cell->type_of_operation == op_list;
         cell = cell->right_node(), ++position) {
      const expression_node* formal = cell->left_node();
      if (formal == nullptr) continue;  // a missing formal
      if (is_symbol_reference(formal)) {
        ipa_store_formal(p, position, formal->right_value(), false);
        enter_formal_position(formal->right_value(), position);
      }
    }
    return p;
  }
  if (kind == stmt_kind_program_heading || kind == stmt_kind_program_unit) st.main_program = p;
  return ipa_store_arguments(p, 0) ? nullptr : p;
}

void ipa_scan_statements(ipa_procedure_record* p) {
  statement_record* last = current_unit_globals.last_statement;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t kind = s->type_of_statement;
    if (stmt_kind_is_io(kind)) {
      // Input and output mark the procedure unknown whatever the operands are; the expression is
      // still scanned so that calls inside it are recorded.
      ipa_mark_unknown(p);
      ipa_scan_expression(s->stmt_expression, s, p);
    } else if (stmt_kind_is_heading(kind) || kind == stmt_kind_data) {
      // headings and DATA
    } else if (kind >= stmt_kind_none && kind < stmt_kind_first_nonexecutable) {
      ipa_scan_expression(s->stmt_expression, s, p);
    }
    // Stands apart from the chain above, so an I/O statement whose kind falls in this range has
    // its variables recorded as well.
    if (st.record_variables && kind >= stmt_kind_none && kind < stmt_kind_first_nonexecutable)
      record_variable_statement(s);
    // Tested after the work, so the last statement is itself scanned and nothing linked behind it
    // is.
    if (s == last) break;
  }
}

// Preorder walk with its own stack instead of recursion. Each case only inspects the node and then
// falls out of the switch to the pushes, so operands are visited too: for a call f(g(1)) the site
// of f is recorded first, then that of g.
void ipa_scan_expression(expression_node* node, statement_record* statement, ipa_procedure_record* p) {
  expr_walk_stack<expression_node*> stack;
  stack.push(node);
  while (!stack.empty()) {
    expression_node* e = stack.pop();
    if (e == nullptr) continue;
    const int32_t op = e->type_of_operation;
    switch (op) {
      case op_call:
      case op_subroutine_call:
        ipa_record_call(e, statement, p);
        break;
      case op_intrinsic_call:
      case op_intrinsic_call2: {
        std::uint32_t flags = 0;
        intrinsic_flags(e->left_value(), flags);
        if ((flags & intrinsic_flag_side_effect) != 0) ipa_mark_unknown(p);
        // The store operators take their operands as a list, so the first cell holds the target.
        const expression_node* list = e->right_node();
        if (is_store_intrinsic(e->left_value()) && list != nullptr && list->type_of_operation == op_list)
          check_store_target(list->left_node(), p);
        break;
      }
      case op_argument_holder:
        ipa_mark_unknown(p);
        break;
      case op_function_call: {
        const expression_node* callee = e->left_node();
        // The call is harmless only if the callee is a direct reference to a valid symbol flagged
        // as a builtin routine. The range tests come before sym_fetch so that it is not given a
        // bad number.
        const bool harmless = callee != nullptr &&
                              (callee->type_of_operation == op_ref_use || callee->type_of_operation == op_ref_list) &&
                              callee->right_value() >= 1 && callee->right_value() <= sym_count() &&
                              (sym_fetch(callee->right_value())->flags & flag_builtin_routine) != 0;
        if (!harmless) ipa_mark_unknown(p);
        break;
      }
      // Of the reference operators, op_ref_use is not among these and passes through the default
      // without a check.
      case op_ref_def:
      case op_ref_read:
      case op_ref_list:
        ipa_check_symbol_reference(e, p);
        break;
      case op_assign:
        check_store_target(e->left_node(), p);
        break;
      default:
        break;
    }
    // Left before right: push right first.
    if (op_has_right(op)) stack.push(e->right_node());
    if (op_has_left(op)) stack.push(e->left_node());
  }
}

void ipa_check_symbol_reference(const expression_node* node, ipa_procedure_record* p) {
  const int32_t symbol = node->right_value();
  if (symbol < 1 || symbol > sym_count()) {
    ipa_mark_unknown(p);
    return;
  }
  const symbol_record* s = sym_fetch(symbol);
  // One condition is enough to mark the procedure; a reference leaves it unmarked only when none
  // of them holds.
  if (ptr_symbol_is_address_taken(symbol) || s->level == 0 || (s->flags2 & flags2_length_temporary) != 0 ||
      (s->flags & (flag_label_used | flag_pointer_based)) != 0)
    ipa_mark_unknown(p);
}

ipa_procedure_record* ipa_record_call(expression_node* call, statement_record* statement, ipa_procedure_record* p) {
  expression_node* callee = call->left_node();
  // A callee that is not a plain symbol reference names no procedure, so the caller is marked
  // unknown and no call site is made.
  if (!is_symbol_reference(callee)) {
    ipa_mark_unknown(p);
    return nullptr;
  }
  ipa_procedure_record* c = ipa_procedure_of_symbol(callee->right_value(), true, 0);
  // A null statement or block is allowed: the site then gets depth 0 and trip product 1.
  const block_record* block = statement != nullptr ? statement->block : nullptr;
  const int32_t depth = block != nullptr ? block->block_depth : 0;
  const int32_t trip = ipa_block_trip_product(block);
  expression_node* list = call->right_node();
  const int32_t n = ipa_count_actuals(list);
  ipa_call_site_record* site =
      ipa_record_call_site(p, c, statement != nullptr ? statement->line : 0, depth, trip, n);
  int32_t position = 1;
  for (expression_node* cell = list; cell != nullptr && cell->type_of_operation == op_list && position <= n;
       cell = cell->right_node(), ++position) {
    // Done before the value is recorded, because ipa_record_actual_slot may add the closed bit to
    // the slot's kind. A missing actual gets only this step.
    ipa_set_actual_kind(site, position, false, false, 0, 0);
    if (cell->left_node() != nullptr) ipa_record_actual_slot(site, cell->left_node(), position);
  }
  return c;
}

void ipa_record_actual_slot(ipa_call_site_record* site, expression_node* actual, int32_t position) {
  // In a unit with several entries the slot is left without a value and without the closed bit
  // from here.
  if (!st.single_entry) return;
  bool no_value = true;
  ipa_record_actual_value(site, position, actual, 0, 1, no_value);
  // No value could be attached, so the slot is closed.
  if (no_value) ipa_site_slot(site, position).kind |= ipa_slot_closed;
}

void ipa_record_actual_value(ipa_call_site_record* site, int32_t position, expression_node* actual, int32_t offset,
                             int32_t length, bool& no_value) {
  // Set first so that each early return reports failure; the ipa_add_actual_value calls receive
  // the variable and can change it.
  no_value = true;
  if (!st.single_entry || actual == nullptr) return;
  int32_t value = 0;
  if (ipa_integer_constant(actual, value)) {
    ipa_add_actual_value(site, position, offset, length, no_value, true, value, 0, cs("", 0), 0, true);
    return;
  }
  if (!is_symbol_reference(actual)) return;
  const int32_t symbol = actual->right_value();
  if (symbol < 1 || symbol > sym_count()) return;
  const symbol_record* s = sym_fetch(symbol);
  // A known value takes precedence over the constant's name text, which is used only for scalar
  // constants whose value word lies in 2..29; that word is passed along with the text.
  if ((s->flags & flag_value_known) != 0) {
    ipa_add_actual_value(site, position, offset, length, no_value, true, s->value, 0, cs("", 0), 0, true);
  } else if (s->symbol_class == sym_class_constant && s->shape == shape_scalar && s->value >= 2 && s->value <= 29) {
    const int32_t size = std::max(sym_name_buffer_length(), 63);
    std::vector<char> name(static_cast<std::size_t>(size));
    int32_t name_length = 0;
    sym_name(symbol, name.data(), size, name_length);
    // An empty name leaves no_value set, and ipa_record_actual_slot then closes the slot.
    if (name_length < 1) return;
    ipa_add_actual_value(site, position, offset, length, no_value, false, 0, name_length,
                         cs(name.data(), name_length), s->value, true);
  }
}

int32_t ipa_count_actuals(const expression_node* list) {
  // Cells are counted even when their argument is missing, which keeps the count in step with the
  // positions; the count ends at the first node that is not a list cell.
  int32_t n = 0;
  for (const expression_node* cell = list; cell != nullptr && cell->type_of_operation == op_list;
       cell = cell->right_node())
    ++n;
  return n;
}

int32_t ipa_block_trip_product(const block_record* block) {
  int32_t product = 1;
  // Multiplies outward from the given block and stops before the unit's own block. An inner block
  // with estimate 10 inside one without an estimate gives 10 * 8 = 80. A null block gives 1.
  for (const block_record* b = block; b != nullptr && b->block_kind != block_kind_unit; b = b->block_outer) {
    const int32_t estimate = b->block_number_word < 1 ? trip_without_estimate : b->block_number_word;
    // A product too large for 32 bits, such as 100000 * 100000, is reported as the largest value
    // instead of wrapping.
    if (!safe_multiply(product, product, estimate)) return trip_overflow;
  }
  return product;
}

bool ipa_single_entry() { return st.single_entry; }
ipa_procedure_record* ipa_main_program_record() { return st.main_program; }

bool ipa_array_is_suitable(int32_t symbol, int32_t& lower_bound) {
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* s = sym_fetch(symbol);
  // Only arrays of one dimension pass. The dims word is a symbol number as well, so it is
  // range-checked before it is used to fetch the bounds.
  if (s->shape != shape_array || s->rank != 1 || s->dims < 1 || s->dims > sym_count()) return false;
  const bound_pair bounds = sym_fetch(s->dims)->bounds[0];
  auto bound_value = [](int32_t bound, int32_t& out) {
    if (bound < 1 || bound > sym_count()) return false;
    const symbol_record* b = sym_fetch(bound);
    // A bound that carries an expression is decided by that expression alone: if it is not an
    // integer constant the bound is unknown, even when the symbol also has a known value.
    if ((b->flags & (flag_value_is_expression | flag_enumerator)) != 0 && b->value_expr != nullptr)
      return ipa_integer_constant(b->value_expr, out);
    if ((b->flags & flag_value_known) != 0) {
      out = b->value;
      return true;
    }
    return false;
  };
  int32_t lower = 1;
  int32_t upper = 0;
  // A lower bound of 0 means none was given and keeps the default 1. An upper bound of 0 has no
  // such default and makes the array unsuitable.
  if (bounds.lower != 0 && !bound_value(bounds.lower, lower)) return false;
  if (!bound_value(bounds.upper, upper)) return false;
  // Computed in 64 bits so that extreme bounds cannot overflow. Bounds 0:49 give 50 elements and
  // pass, 0:50 give 51 and fail, and 5:4 give 0 and fail.
  const int64_t extent = int64_t{upper} - lower + 1;
  if (extent < 1 || extent > 50) return false;
  // Written only on success, so a refused array leaves the caller's variable as it was.
  lower_bound = lower;
  return true;
}

// The storage went with the heap's reset: only the references are dropped.
void formal_maps_seam_reset() { st = {}; }

}  // namespace lor
