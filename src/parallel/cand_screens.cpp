/*
 * Looks through expressions for whatever keeps a loop from running in vector form or concurrently,
 * and records each obstacle as a reason instead of returning a result. cand_screen_expr picks the
 * treatment by operator and recurses; cand_screen_condition takes over for truth values and
 * cand_screen_reference for symbols. A separate census, driven by cand_find_attribute_conflict,
 * counts uses and definitions of scalar formals and call-visible variables and reports when their
 * mix is a conflict. Both parts share the state behind ps(), and the census adds up across
 * expressions until cand_census_clear is called.
 */
#include "parallel/cand_screens.hpp"

#include "dependence/address_taken.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "parallel/loop_reasons.hpp"
#include "symbolic/asksym.hpp"

namespace lor {

namespace {

cand_pass_state& ps() {
  static cand_pass_state s;
  return s;
}

// Reason codes of the screens.
enum : int32_t {
  reason_type = 10,
  reason_operation = 11,
  reason_intrinsic = 13,
  reason_variable = 14,
  reason_call = 16,
  reason_subscripted_subscript = 40,
  reason_vector_operation_type = 41,
};

// Intrinsic codes the intrinsic screen knows.
constexpr int32_t intrinsic_condition_first = 373;  // its first argument is a condition
constexpr int32_t intrinsic_condition_third = 472;  // its third argument is a condition

// Symbol attributes the reference and call screens test.
constexpr std::uint32_t attribute_vector_unsafe = 0x8000;    // keeps every enclosing loop from vector form
constexpr std::uint32_t attribute_vector_callable = 0x80000;  // a routine callable in vector form
// Splits the census: symbols with this flag count in the _a counters, the other call-visible ones
// in the _b counters. A symbol with both flags counts as a.
constexpr std::uint32_t census_flag_a = flag_formal_parameter;
constexpr std::uint32_t census_flags = flag_formal_parameter | flag_call_visible;

// The property of the assertion database that lets a call run concurrently.
constexpr std::uint32_t property_call_concurrent = 16;

enum class scope : std::uint8_t { statement, innermost, all };

void note_v(int32_t code, int32_t p, scope sc, const expression_node* e = nullptr) {
  cand_note_not_vector(code, p, sc == scope::innermost, sc == scope::all, e);
}
void note_c(int32_t code, int32_t p, scope sc) {
  cand_note_not_concurrent(code, p, sc == scope::innermost, sc == scope::all);
}
// The forms recorded only while screening for that kind.
void note_v_star(int32_t code, int32_t p, scope sc, const expression_node* e = nullptr) {
  if (cand_vectorizing()) note_v(code, p, sc, e);
}
void note_c_star(int32_t code, int32_t p, scope sc) {
  if (cand_concurrentizing()) note_c(code, p, sc);
}

// The operator decides whether the left word is a node at all: an intrinsic call keeps its code
// there, which must not be read as a pointer. Null in gives null out, so the helpers can be
// chained.
expression_node* left_of(const expression_node* e) {
  return e != nullptr && op_has_left(e->type_of_operation) ? e->left.node() : nullptr;
}
expression_node* right_of(const expression_node* e) {
  return e != nullptr && op_has_right(e->type_of_operation) ? e->right.node() : nullptr;
}

void screen_if_present(expression_node* e, bool subscript) {
  if (e != nullptr) cand_screen_expr(e, subscript);
}
void screen_both(expression_node* e, bool subscript) {
  screen_if_present(left_of(e), subscript);
  screen_if_present(right_of(e), subscript);
}

block_record* current_block() {
  const statement_record* s = current_unit_globals.current_statement;
  return s != nullptr ? s->block : nullptr;
}

// Operators 11, 12, 13, 18..23, 34..36, and the unary and parenthesis forms.
void screen_typed_operator(expression_node* e, bool subscript) {
  if (!cand_in_operand_set(e->type)) note_v(reason_type, e->type, scope::statement);
  screen_both(e, subscript);
}

// Division and power: the node and both operands must have types of the operand set.
void screen_division(expression_node* e, bool subscript) {
  const expression_node* typed[3] = {e, left_of(e), right_of(e)};
  // An operand of type 10, for example, is outside the operand set and gives reason 41 with 10 as
  // its detail and the division or power itself as the node.
  for (const expression_node* t : typed) {
    if (t != nullptr && !cand_in_operand_set(t->type)) note_v(reason_vector_operation_type, t->type, scope::statement, e);
  }
  screen_both(e, subscript);
}

// Members and subscripts, walked from the outermost access to the base variable.
void screen_access_chain(expression_node* e, bool subscript) {
  // Set once the outermost member of the chain has been screened; that member then stands for the
  // whole access. In x.a.b only b is screened, and neither a nor x.
  bool member_screened = false;
  for (expression_node* x = e; x != nullptr;) {
    const int32_t op = x->type_of_operation;
    if (op_is_reference(op)) {
      if (!member_screened) cand_screen_reference(x);
      return;
    }
    switch (op) {
      case op_cast:
        note_v_star(reason_operation, op_cast, scope::all);
        x = right_of(x);
        break;
      case op_member:
        if (!member_screened) {
          if (expression_node* member = right_of(x)) cand_screen_reference(member);
          member_screened = true;
        }
        x = left_of(x);
        break;
      case op_subscript:
        // In a[b[i]] the inner access is screened with subscript set and gets reason 40, unless
        // pass_argument is nonzero. A type outside the operand set is handled in its place, not in
        // addition.
        if (!cand_in_operand_set(x->type)) {
          note_v_star(reason_type, x->type, scope::statement);
        } else if (subscript && ps().pass_argument == 0) {
          note_v(reason_subscripted_subscript, 0, scope::statement);
        }
        screen_if_present(right_of(x), true);
        x = left_of(x);
        break;
      case op_paren:
        x = right_of(x);
        break;
      default:
        note_v(reason_operation, op, scope::all);
        note_c(reason_operation, op, scope::all);
        return;
    }
  }
}

// Calls (operators 64, 69 and 254).
void screen_call(expression_node* e, bool subscript) {
  expression_node* callee = left_of(e);
  const int32_t op = callee != nullptr ? callee->type_of_operation : 0;
  // Only a reference node holds a symbol number in its right word, so plain is tested before that
  // number is read, and the range test comes before sym_fetch.
  const bool plain = op == op_ref_use || op == op_ref_def || op == op_ref_list;
  if (!plain || callee->right_value() < 1 || callee->right_value() > sym_count()) {
    // A call through an expression: nothing is known of the routine it reaches, so the loop can
    // run neither in vector form nor concurrently.
    note_v(reason_call, 0, scope::all);
    note_c_star(reason_call, 0, scope::all);
    screen_both(e, subscript);
    return;
  }
  const int32_t symbol = callee->right_value();
  const symbol_record* y = sym_fetch(symbol);
  // Three things excuse a call from the concurrency reason: the calls_concurrent setting, a symbol
  // flagged iteration-local or builtin, and an assertion with the concurrent property. With
  // assertions_on at 0 the database is not asked and the reason is noted.
  if (!ps().calls_concurrent && (y->flags & (flag_iteration_local | flag_builtin_routine)) == 0) {
    if (switch_block.assertions_on == 0 ||
        !asksym_query_property(symbol, property_call_concurrent, current_block(), false, 1))
      note_c_star(reason_call, symbol, scope::all);
  }
  // A builtin routine that is not callable in vector form holds back only its statement; another
  // routine holds back all the loops around it.
  if ((y->flags & attribute_vector_callable) == 0)
    note_v_star(reason_call, symbol, (y->flags & flag_builtin_routine) == 0 ? scope::all : scope::statement);
  screen_if_present(right_of(e), subscript);
}

}  // namespace

cand_pass_state& cand_pass() { return ps(); }

// The type sets differ at the edges: between 5 and 22 this one leaves out 6, 10 and 11, the
// reference set adds 1 to it, and the condition set takes 1 and 10 but not 5. Type 11 is in the
// integral set alone and type 6 in the logical set alone.
bool cand_in_operand_set(int32_t type) { return type == 5 || (type >= 7 && type <= 9) || (type >= 12 && type <= 22); }
bool cand_in_reference_set(int32_t type) { return type == 1 || cand_in_operand_set(type); }
bool cand_in_condition_set(int32_t type) { return type == 1 || (type >= 7 && type <= 10) || (type >= 12 && type <= 22); }
bool cand_in_integral_set(int32_t type) { return type >= 11 && type <= 16; }
bool cand_in_logical_set(int32_t type) { return type >= 6 && type <= 10; }

void cand_module_init() {
  ps() = cand_pass_state{};
  ps().initialised = true;
}

void cand_screens_module_reset() { ps() = cand_pass_state{}; }

bool cand_vectorizing() { return switch_block.vector_mode != 0; }
bool cand_concurrentizing() { return switch_block.concurrent_mode != 0; }

// The subscript flag tells whether e stands inside an index. Arithmetic and lists hand it down
// unchanged, while conditions and intrinsic arguments are screened with it off.
void cand_screen_expr(expression_node* e, bool subscript) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op <= op_none || op > op_function_call) {
    note_v(reason_operation, op, scope::statement);
    return;
  }
  switch (op) {
    case op_ref_use: case op_ref_def: case op_ref_read: case op_ref_list: case op_constant:
      // This test is on the node's type and is stricter than the ones in cand_screen_reference,
      // which also accept type 1.
      if (!cand_in_operand_set(e->type)) note_v_star(reason_type, e->type, scope::statement);
      cand_screen_reference(e);
      return;
    case op_unary_plus: case op_negate: case op_paren:
    case op_add: case op_subtract: case op_multiply: case op_lt: case op_le: case op_eq: case op_ne: case op_gt:
    case op_ge: case op_left_shift: case op_right_shift: case op_mod:
      screen_typed_operator(e, subscript);
      return;
    case op_cast:
      if (right_of(e) == nullptr) return;
      note_v(reason_operation, op_cast, scope::statement);
      // Outside an index the operand of the cast is screened; inside one it is not, and the
      // innermost loop gets a concurrency reason instead.
      if (!subscript) {
        cand_screen_expr(right_of(e), subscript);
      } else {
        note_c(reason_operation, op_cast, scope::innermost);
      }
      return;
    case op_divide: case op_power:
      screen_division(e, subscript);
      return;
    case op_not:
      if (!cand_in_operand_set(e->type)) note_v(reason_type, e->type, scope::statement);
      if (expression_node* r = right_of(e)) cand_screen_condition(r);
      return;
    case op_and: case op_or:
      if (!cand_in_operand_set(e->type)) note_v(reason_type, e->type, scope::statement);
      if (expression_node* l = left_of(e)) cand_screen_condition(l);
      if (expression_node* r = right_of(e)) cand_screen_condition(r);
      return;
    case op_bit_and: case op_bit_or: case op_bit_xor: case op_complement: case op_bit_eqv: case op_bit_neqv:
    case op_list: case op_do_index: case op_do_initial: case op_do_limit: case op_do_step: case op_do_hic:
    case op_do_if: case op_do_local: case op_do_lastlocal: case op_do_reduction:
      screen_both(e, subscript);
      return;
    case op_member: case op_subscript:
      screen_access_chain(e, subscript);
      return;
    case op_deref:
      note_v(reason_operation, op_deref, scope::all);
      screen_if_present(right_of(e), subscript);
      return;
    case op_address:
      note_v(reason_operation, op_address, scope::all);
      if (!subscript) {
        screen_if_present(right_of(e), subscript);
      } else {
        note_c(reason_operation, op_address, scope::all);
      }
      return;
    case op_section: case op_section_upper: case op_section2:
      // Sections are refused as a whole for the statement, so the operands are not looked at.
      note_v(reason_operation, op, scope::statement);
      note_c(reason_operation, op, scope::statement);
      return;
    case op_call: case op_subroutine_call: case op_function_call:
      screen_call(e, subscript);
      return;
    case op_intrinsic_call:
      cand_screen_intrinsic_call(e, subscript);
      return;
    case op_substituted_pair: {
      const expression_node* l = left_of(e);
      // A call on the left is passed over, so it gives no reason; only the right side is screened.
      if (l != nullptr && (l->type_of_operation == op_call || l->type_of_operation == op_subroutine_call)) {
        screen_if_present(right_of(e), subscript);
      } else {
        screen_both(e, subscript);
      }
      return;
    }
    case op_transparent_typed:
      screen_if_present(right_of(e), subscript);
      return;
    case op_loop_sdi: case op_tripcount: case op_loop_index: case op_loop_li: case op_loop_ei: case op_loop_tt:
    case op_raw_tripcount:
      return;
    case op_assign:
      screen_both(e, subscript);
      return;
    case op_unused:
      note_v(reason_operation, op_unused, scope::all);
      note_c(reason_operation, op_unused, scope::all);
      return;
    default:
      note_v(reason_operation, op, scope::statement);
      return;
  }
}

// Screens an expression used as a truth value. Logical operators recurse here; comparisons go back
// to cand_screen_expr for their operands, as do operators without a case of their own.
void cand_screen_condition(expression_node* e) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  switch (op) {
    case op_ref_use: case op_constant:
      if (!cand_in_condition_set(e->type)) note_v(reason_type, e->type, scope::statement);
      cand_screen_reference(e);
      return;
    // The comparison's own type is not tested; its operands are plain values, so the operand set
    // applies to them and not the condition set.
    case op_lt: case op_le: case op_eq: case op_ne: case op_gt: case op_ge: {
      expression_node* l = left_of(e);
      expression_node* r = right_of(e);
      if (l != nullptr && !cand_in_operand_set(l->type)) note_v(reason_type, l->type, scope::statement);
      if (r != nullptr && !cand_in_operand_set(r->type)) note_v(reason_type, r->type, scope::statement);
      screen_if_present(l, false);
      screen_if_present(r, false);
      return;
    }
    case op_not: case op_complement: case op_paren: case op_transparent_typed:
      cand_screen_condition(right_of(e));
      return;
    case op_and: case op_or:
      // These two operators cost the statement its vector form even if both sides pass; the
      // operators of the next case give no reason of their own.
      note_v(reason_operation, op, scope::statement);
      cand_screen_condition(left_of(e));
      cand_screen_condition(right_of(e));
      return;
    case op_xor: case op_eqv: case op_neqv: case op_bit_and: case op_bit_or: case op_bit_xor:
      cand_screen_condition(left_of(e));
      cand_screen_condition(right_of(e));
      return;
    case op_member: case op_subscript: {
      const expression_node* typed = op == op_subscript ? e : right_of(e);
      if (typed != nullptr && !cand_in_condition_set(typed->type)) note_v(reason_type, e->type, scope::statement);
      expression_node* base = e;
      // Goes down the left operands to the variable at the bottom, as from a[i].f to a.
      while (base != nullptr && (base->type_of_operation == op_subscript || base->type_of_operation == op_member))
        base = left_of(base);
      if (base == nullptr || !op_is_reference(base->type_of_operation)) {
        note_c(reason_operation, op, scope::all);
        note_v(reason_operation, op, scope::all);
        return;
      }
      cand_screen_reference(base);
      return;
    }
    case op_conditional_assignment: {
      // The right operand carries the pair: its left is the target, its right the value.
      expression_node* r = right_of(e);
      if (r == nullptr) return;
      if (expression_node* target = left_of(r)) cand_screen_reference(target);
      screen_if_present(right_of(r), false);
      return;
    }
    default:
      cand_screen_expr(e, false);
      return;
  }
}

void cand_screen_reference(expression_node* e) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_constant) {
    // The constant's right word holds its C type, not a symbol: the reason names no variable.
    if (!cand_in_reference_set(e->type)) note_v(reason_variable, 0, scope::statement);
    return;
  }
  if (!op_is_reference(op)) {
    note_v(reason_operation, op, scope::statement);
    return;
  }
  const int32_t symbol = e->right_value();
  // sym_fetch is called only with a number from 1 to sym_count(); anything else is passed over
  // without a reason.
  if (symbol < 1 || symbol > sym_count()) return;
  const symbol_record* y = sym_fetch(symbol);
  switch (y->symbol_class) {
    case sym_class_function: case sym_class_function_entry: case sym_class_variable: case sym_class_constant:
    case sym_class_structure_field:
      break;
    default:
      note_v_star(reason_variable, symbol, scope::statement);
      break;
  }
  if ((y->flags & attribute_vector_unsafe) != 0) note_v(reason_variable, symbol, scope::all);
  if ((y->flags & flag_volatile) != 0) {
    note_v(reason_variable, symbol, scope::all);
    note_c(reason_variable, symbol, scope::all);
  }
  if (y->shape != shape_array && y->shape != shape_scalar) note_v(reason_variable, symbol, scope::statement);
  if (!cand_in_reference_set(y->type)) note_v_star(reason_variable, symbol, scope::statement);
  const cand_reason_state& rs = cand_reasons();
  // The search through the loop levels is skipped when the statement already has reasons of both
  // kinds, or when there are no equivalence groups to match.
  if (!(rs.vector.for_statement && rs.concurrent.for_statement) && sym_live_counts().equivalence_group_count > 0)
    cand_check_equivalenced_index(y);
  if (ps().index_exposed && ptr_symbol_in_address_valued_list(symbol)) {
    note_v(reason_variable, symbol, scope::all);
    note_c(reason_variable, symbol, scope::all);
  }
}

void cand_screen_intrinsic_call(expression_node* e, bool subscript) {
  if (e == nullptr) return;
  const int32_t code = e->left_value();
  // 0 means that no argument is a condition; positions start at 1, so it never matches. Code 373
  // sets 1 and code 472 sets 3.
  int32_t condition_argument = 0;
  if (code == intrinsic_condition_first) {
    condition_argument = 1;
  } else if (code == intrinsic_condition_third) {
    condition_argument = 3;
  }
  // This intrinsic is an obstacle only to vector form and only inside an index; its flags are not
  // read.
  if (code == intrinsic_mod) {
    if (subscript) note_v_star(reason_intrinsic, code, scope::all);
  } else {
    std::uint32_t flags = 0;
    intrinsic_flags(code, flags);
    if ((flags & intrinsic_flag_side_effect) != 0) {
      note_v_star(reason_intrinsic, code, scope::all);
      note_c_star(reason_intrinsic, code, scope::all);
    }
  }
  int32_t position = 0;
  for (expression_node* cell = right_of(e); cell != nullptr; cell = right_of(cell)) {
    // Counted before the test for an empty argument, so a gap does not shift the later ones: with
    // the second argument absent, the third is still at position 3.
    ++position;
    if (cell->type_of_operation != op_list) {
      // An argument chain that is not a list: the expression itself is the argument.
      cand_screen_expr(cell, false);
      break;
    }
    expression_node* argument = left_of(cell);
    if (argument == nullptr) continue;
    if (position == condition_argument) {
      cand_screen_condition(argument);
    } else {
      cand_screen_expr(argument, false);
    }
  }
}

void cand_check_equivalenced_index(const symbol_record* y) {
  if (y == nullptr) return;
  // A member of a group holds the group number negated: -3 means group 3. A positive last_sym
  // gives a group below 1 and leaves at once.
  const int32_t group = -y->last_sym;
  if (group < 1 || group > sym_live_counts().equivalence_group_count) return;
  const cand_pass_state& s = ps();
  for (int32_t level = s.depth; level >= 1; --level) {
    if (level >= s.level_capacity) continue;
    const cand_loop_level& l = s.levels[level];
    // Both sides hold the negated form, so they compare directly. The reason names the loop's
    // index, not y, and the walk goes on to the lower levels after a match.
    if (l.index_symbol != 0 && l.equivalence == y->last_sym) {
      note_v_star(reason_variable, l.index_symbol, scope::all);
      note_c_star(reason_variable, l.index_symbol, scope::all);
    }
  }
}

// Returns the symbol number at which the census first shows a conflict, or 0. Take an empty census
// and an assignment with a definition of formal p on the left and a use of formal q on the right:
// p gives one definition and no conflict; q then makes both counts 1, and its number is returned.
int32_t cand_find_attribute_conflict(expression_node* e) {
  // Depth first, left operand before right, on an explicit stack.
  expr_walk_stack<expression_node*> pending;
  if (e != nullptr) pending.push(e);
  while (!pending.empty()) {
    expression_node* n = pending.pop();
    const int32_t op = n->type_of_operation;
    if ((op == op_ref_use || op == op_ref_def) && cand_census_reference(n)) return n->right_value();
    // The right goes on first because the stack gives back the last one pushed, and the order
    // decides which symbol is reported.
    if (expression_node* r = right_of(n)) pending.push(r);
    if (expression_node* l = left_of(n)) pending.push(l);
  }
  return 0;
}

// Counts one reference and returns the verdict over everything counted since the last clear, so
// true need not be due to this symbol alone.
bool cand_census_reference(const expression_node* ref) {
  // Only scalar references take part: the base of an element reference (a pointer formal
  // subscripted, shape 1) names storage the statement reaches, not a definition of the formal.
  if (ref == nullptr || !op_is_reference(ref->type_of_operation) || ref->shape == 1) return false;
  const int32_t symbol = ref->right_value();
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* y = sym_fetch(symbol);
  if (y->symbol_class != sym_class_variable || (y->flags & census_flags) == 0) return false;
  const bool flag_a = (y->flags & census_flag_a) != 0;
  const bool definition = ref->type_of_operation == op_ref_def;
  // There is one cell per symbol: state 1 is used, 2 defined, 3 both. A later reference changes
  // the counters only through cand_census_update.
  cand_census_cell* cell = cand_census_lookup(symbol, ps().census_first);
  if (cell == nullptr) {
    cand_census_count_new(flag_a, definition);
    cand_census_new_cell(symbol, definition ? 2 : 1);
  } else {
    cand_census_update(cell, flag_a, definition);
  }
  return cand_census_verdict();
}

void cand_census_count_new(bool flag_a, bool definition) {
  cand_pass_state& s = ps();
  if (flag_a) {
    ++(definition ? s.census_defined_a : s.census_used_a);
  } else {
    ++(definition ? s.census_defined_b : s.census_used_b);
  }
}

// Appends at the end, so the list keeps the order in which symbols were first met; census_last is
// null only while the list is empty.
cand_census_cell* cand_census_new_cell(int32_t symbol, int32_t state) {
  cand_census_cell* cell = nullptr;
  heap_allocate(cell, sizeof(cand_census_cell));
  cell->next = nullptr;
  cell->symbol = symbol;
  cell->state = state;
  cand_pass_state& s = ps();
  if (s.census_last != nullptr) {
    s.census_last->next = cell;
  } else {
    s.census_first = cell;
  }
  s.census_last = cell;
  return cell;
}

void cand_census_update(cand_census_cell* cell, bool flag_a, bool definition) {
  if (cell == nullptr) return;
  cand_pass_state& s = ps();
  // Only the first access of the other kind matters; a repeat of the same kind, or any access in
  // state 3, changes nothing.
  const bool crosses = (!definition && cell->state == 2) || (definition && cell->state == 1);
  if (!crosses) return;
  if (flag_a) {
    // A formal moves from its old count to the both count: used and then defined lowers
    // census_used_a by 1 and raises census_both_a by 1. The b symbols have no such count and stay
    // in the old one too.
    --(definition ? s.census_used_a : s.census_defined_a);
    ++s.census_both_a;
  } else {
    // The new access is counted under its own kind, so a symbol used and then defined counts
    // as defined.
    ++(definition ? s.census_defined_b : s.census_used_b);
  }
  cell->state = 3;
}

// A conflict needs at least one a symbol. Uses alone are none: three used a and two used b symbols
// give false. One a symbol both used and defined is none while it stands alone, but any other
// counted symbol makes it one. A used a symbol conflicts with a definition in either group, such
// as ua = 1 and db = 1.
bool cand_census_verdict() {
  const cand_pass_state& s = ps();
  const int32_t ua = s.census_used_a;
  const int32_t da = s.census_defined_a;
  const int32_t ba = s.census_both_a;
  const int32_t ub = s.census_used_b;
  const int32_t db = s.census_defined_b;
  if (da >= 2 || ba >= 2) return true;
  if (ba == 1) return ua >= 1 || da >= 1 || ub >= 1 || db >= 1;
  if (ua == 0) return da == 1 && (ub >= 1 || db >= 1);
  return da >= 1 || db >= 1;
}

cand_census_cell* cand_census_lookup(int32_t symbol, cand_census_cell* first) {
  for (cand_census_cell* c = first; c != nullptr; c = c->next) {
    if (c->symbol == symbol) return c;
  }
  return nullptr;
}

// Cells and counters go together: a formal's cell left at state 1 would make the next definition
// lower a used count already set back to 0.
void cand_census_clear() {
  cand_pass_state& s = ps();
  s.census_first = nullptr;
  s.census_last = nullptr;
  s.census_used_a = 0;
  s.census_defined_a = 0;
  s.census_both_a = 0;
  s.census_used_b = 0;
  s.census_defined_b = 0;
}

}  // namespace lor
