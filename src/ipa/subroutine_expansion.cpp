/*
 * Replaces calls in the current program unit with translated copies of saved routine bodies,
 * repeating passes until nothing more is expanded, a limit is met or the passes run out.
 * `expand_subroutines` sets up the modules and runs `expansion_pass`, which files candidate
 * statements by nesting level and takes each through `expand_prepare_call` and then
 * `expand_candidate`. That step binds the formals, copies the saved statements through
 * `expand_copy_statement`, joins the result to the caller's block and places the deferred
 * declarations. All of it works on the single state behind `expansion()`: steps report trouble by
 * setting `failure`, which must be tested before going on, and `reset_candidate_state` has to run
 * before each expansion.
 */
#include "ipa/subroutine_expansion.hpp"

#include <algorithm>
#include <cstdlib>

#include "c_layer/c_expression_actions.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "c_types/ctypeutil.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "induction/fwdsub.hpp"
#include "ipa/block_rebuilding.hpp"
#include "ipa/c_expansion.hpp"
#include "ipa/candidate_selection.hpp"
#include "ipa/data_structure.hpp"
#include "ipa/expansion.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/library_pass.hpp"
#include "ipa/symbol_translation.hpp"
#include "ir/blocks.hpp"
#include "ir/definition.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "options/option_resolution.hpp"
#include "parallel/parloop.hpp"
#include "restructure/dead_code.hpp"
#include "scalar/removetemp.hpp"
#include "scalar/simplify.hpp"

namespace lor {

// Both pointers are null until someone sets them, so each use in this phase tests its pointer
// first.
expansion_hooks_type expansion_hooks;

namespace {

// Set by `subroutine_expansion_cleanup_init`, cleared at the end of `expand_subroutines` and by
// the reset; the code here reports it but does not branch on it.
bool cleanup_initialised = false;

// Flags of a statement of a reversible region.
constexpr std::uint32_t reversible_region_flags = stmt_flag_not_vector | stmt_flag_expanded;
// The saved symbol's usage bit that makes the expansion fail, and the DATA flags.
constexpr std::intptr_t usage_refuses_expansion = 0x20;
// The two bits are copied together, but only 0x100 decides whether a symbol counts as initialised.
constexpr std::uint32_t data_initialised_flags = 0x100 | 0x1000;
constexpr std::uint32_t data_initialised = 0x100;
constexpr std::uint32_t common_block_saved_bit = 1u << 29;

expansion_state& ex() { return expansion(); }

// Saved statements are numbered from 1 and stored as fixed-size word records, so statement 3
// starts at word 2 * `saved_statement_words`. Word 0 is the kind, word 4 the number of the next
// statement in lexical order, word 11 the number of the expression (0 for none). A number out of
// range gives null, which callers must test.
const int32_t* saved_statement(int32_t s) {
  const expansion_saved_tables& t = ex().saved;
  if (s < 1 || s > t.statement_count) return nullptr;
  return &t.statements[static_cast<size_t>(s - 1) * saved_statement_words];
}

// Tested when a statement leaves its bucket; another kind is dropped there without a message.
bool is_candidate_kind(int32_t k) {
  return k == stmt_kind_assignment || k == stmt_kind_logical_if || k == stmt_kind_block_if ||
         k == stmt_kind_call || k == stmt_kind_return;
}

// One statement of these kinds in a copied body is enough to make the clean-up run after the pass.
bool is_control_flow_kind(int32_t k) {
  switch (k) {
    case stmt_kind_computed_goto: case stmt_kind_logical_if: case stmt_kind_two_way_if: case stmt_kind_arithmetic_if:
    case stmt_kind_two_way_if2: case stmt_kind_block_if: case stmt_kind_where: case stmt_kind_where_block:
    case stmt_kind_do: case stmt_kind_do_while:
      return true;
    default: return false;
  }
}

// `copy_body` asks this only for kinds in the nonexecutable range; those not listed are dropped
// from the copy.
bool is_copied_declaration(int32_t k) {
  switch (k) {
    case stmt_kind_data: case stmt_kind_equivalence: case stmt_kind_format: case stmt_kind_save:
    case stmt_kind_namelist: case stmt_kind_pointer: case stmt_kind_directive: case stmt_kind_directive2:
      return true;
    default: return false;
  }
}

// The block the copied statements join: the call's own, or the block around it when the call
// statement opens its block (a block IF), since the copy comes in front of it.
block_record* host_block(statement_record* s) {
  // The climb repeats, because a statement may open several nested blocks at once. It ends at the
  // outermost block even when the statement opens that one too, and gives null when the statement
  // has no block.
  block_record* b = s->block;
  while (b != nullptr && b->block_first == s && b->block_outer != nullptr) b = b->block_outer;
  return b;
}

// A statement reached from several places gets one entry in front: a null statement takes over its
// predecessors (and its label), so the copied body runs on every way into the statement.
void single_entry(statement_record* s) {
  // Link arrays may hold null entries, so the real predecessors are counted instead of trusting
  // `flow_pred_count`.
  int32_t preds = 0;
  for (int32_t i = 0; i < s->flow_pred_count; ++i) preds += s->flow_preds[i] != nullptr ? 1 : 0;
  if (preds <= 1) return;
  statement_record* n = nullptr;
  stmt_create(n, stmt_kind_null, nullptr, s->line, 0, nullptr, nullptr, true, s, nullptr);
  n->block = host_block(s);
  // The array itself is handed over, not copied, which is why `s` gets a new one below; otherwise
  // both statements would share it.
  n->flow_preds = s->flow_preds;
  n->flow_pred_count = s->flow_pred_count;
  for (int32_t i = 0; i < n->flow_pred_count; ++i) {
    statement_record* p = n->flow_preds[i];
    // All successor slots are checked, since one predecessor can name the statement twice, for
    // instance when both ways of a branch lead to it.
    for (int32_t k = 0; p != nullptr && k < p->flow_succ_count; ++k) {
      if (p->flow_succs[k] == s) p->flow_succs[k] = n;
    }
  }
  n->flow_succs = flow_new_succ_array(1);
  n->flow_succs[0] = s;
  n->flow_succ_count = 1;
  s->flow_preds = flow_new_pred_array(1);
  s->flow_preds[0] = n;
  s->flow_pred_count = 1;
  // The label's symbol points back at the statement that carries it, so moving the label means
  // changing both the statement fields and `value_expr`. With only one of them changed, a jump and
  // its target would disagree.
  if (s->label > 0) {
    n->label = s->label;
    s->label = 0;
    symbol_record* l = sym_fetch(n->label);
    l->value_expr = reinterpret_cast<expression_node*>(n);
    sym_put(l);
  }
  n->stmt_flags |= stmt_flag_restructured;
}

// Drops what the previous candidate left behind, without disposing of the expressions. It does not
// touch `failure`, which `expansion_pass` clears before the preparation. `no_value` starts true
// and is turned off by a RETURN that carries an expression.
void reset_candidate_state() {
  expansion_state& e = ex();
  e.binding_assignments.clear();
  e.deferred_data = e.deferred_equivalence = e.deferred_save = e.deferred_pointer = nullptr;
  e.first_new_executable = e.last_new_executable = nullptr;
  e.new_list_head = e.new_list_tail = nullptr;
  e.begin_marker = nullptr;
  e.return_count = 0;
  e.return_chain = nullptr;
  e.end_statement = 0;
  e.header_statement = 0;
  e.result_temporary = 0;
  e.call_copy = nullptr;
  e.empty_begin_marker = nullptr;
  e.empty_predecessor = nullptr;
  e.no_value = true;
}

// Gives up on a candidate. `discard` is false while no statement has been created, when only the
// loaded tables need freeing, and true once the begin marker exists, when the new statement list
// has to go as well. The call copy is disposed of here because no ipa-call statement has taken it
// over yet.
void refuse(bool discard) {
  expansion_state& e = ex();
  e.failure = true;
  expansion_tidy_call(true);
  if (discard) {
    expansion_discard(e.new_list_head);
  } else {
    expansion_free_tables();
  }
  if (e.call_copy != nullptr) expr_dispose(e.call_copy);
}

// Step 7: the initial values of the symbols the load translated.
bool carry_initial_values() {
  // For a saved symbol, `pass_word_b` holds the number of its counterpart in the caller, and 0
  // means it has none. Only symbols with both a counterpart and a saved value are handled, and
  // dimension records are left out. A single symbol with the refusing usage bit rejects the whole
  // routine.
  expansion_state& e = ex();
  for (int32_t n = 1; n <= e.saved.symbol_count && !e.failure; ++n) {
    symbol_record* s = symbol_translation_saved_symbol(n);
    if (s == nullptr) break;
    if ((s->pass_word_a & usage_refuses_expansion) != 0) {
      e.failure = true;
      break;
    }
    const int32_t value = lib_saved_value_expression(*s);
    const int32_t caller = static_cast<int32_t>(s->pass_word_b);
    if (s->symbol_class != sym_class_dimension_record && value > 0 && caller > 0 && caller <= sym_count()) {
      expression_node* v = translate_expression(value);
      symbol_record* r = sym_fetch(caller);
      r->value_expr = v;
      sym_put(r);
    }
  }
  return !e.failure;
}

// Follows the saved lexical chain to the first subroutine or function heading; 0 means there is
// none, and the candidate is then refused. The guard allows one step more than there are
// statements (6 for 5), so a chain that runs in a circle still ends.
int32_t find_header() {
  const expansion_saved_tables& t = ex().saved;
  size_t guard = static_cast<size_t>(t.statement_count) + 1;
  for (int32_t s = t.first_statement; s > 0 && guard-- > 0;) {
    const int32_t* w = saved_statement(s);
    if (w == nullptr) return 0;
    if (w[0] == stmt_kind_subroutine_heading || w[0] == stmt_kind_function_heading) return s;
    s = w[4];
  }
  return 0;
}

// Step 11: the body, from the header along the saved lexical chain; answers the control-flow flag.
bool copy_body(int32_t header) {
  expansion_state& e = ex();
  bool control = false;
  size_t guard = static_cast<size_t>(e.saved.statement_count) + 1;
  for (int32_t t = header; t > 0 && !e.failure && guard-- > 0;) {
    const int32_t* w = saved_statement(t);
    if (w == nullptr) break;
    const int32_t k = w[0];
    const int32_t next = w[4];
    if (is_control_flow_kind(k)) control = true;
    // Relies on the numbering of the kinds: everything from `stmt_kind_first_nonexecutable` up is
    // a declaration, and the branches below see executable kinds only.
    if (k >= stmt_kind_first_nonexecutable) {
      if (is_copied_declaration(k)) expand_copy_statement(t);
    } else if (k == stmt_kind_none || k == stmt_kind_flow_sink || k == stmt_kind_function_heading ||
               k == stmt_kind_subroutine_heading) {
      // not copied
    } else if (k == stmt_kind_return) {
      expand_copy_statement(t);
      // An expression on a RETURN shows that the routine yields a value, which keeps an otherwise
      // empty body from being refused.
      if (w[11] > 0) e.no_value = false;
    } else if (k == stmt_kind_end || k == stmt_kind_end2 || k == stmt_kind_end3) {
      // The END is not copied; only its number is kept, for the steps that close the copy.
      if (w[5] > 0) e.end_statement = t;
    } else {
      // Word 14 is the label's saved symbol. It is given the number of its saved statement before
      // the statement is copied.
      if (k == stmt_kind_target && w[14] > 0) {
        if (symbol_record* label = symbol_translation_saved_symbol(w[14])) label->pass_word_a = t;
      }
      expand_copy_statement(t);
    }
    t = next;
  }
  return control;
}

// Hangs the symbols created for this copy on the begin marker. Each one is put in front of the
// list, so symbols 10, 11, 12 come out as 12, 11, 10. Numbers outside the symbol table are
// skipped, and `new_symbols` is emptied afterwards so that the next candidate does not declare
// them again.
void build_declaration_list() {
  expansion_state& e = ex();
  expression_node* list = nullptr;
  for (int32_t s : e.new_symbols) {
    if (s < 1 || s > sym_count()) continue;
    // The C printer declares the unit's generated symbols itself (flag_generated, which the
    // declaration builder of the statement form would clear).
    list = expr_make_op(expr_make_symref(s, op_ref_list), op_list, list);
  }
  e.begin_marker->stmt_expression = list;
  if (list != nullptr) cexpr_note_pointer_args(list);
  expand_free_new_symbol_list();
}

// Step 21.2: the deferred declaration statements, each at its insertion point.
void place_deferred_declarations() {
  expansion_state& e = ex();
  const int32_t line = e.line;
  const auto at_insertion_point = [&](int32_t kind, expression_node* x) {
    statement_record* s = nullptr;
    // Asked again for each statement, since every insertion changes the declaration part; without
    // an insertion point the first statement of the unit serves.
    statement_record* after = decl_insertion_point();
    if (after == nullptr) after = current_unit_globals.first_statement;
    stmt_create(s, kind, x, line, 0, nullptr, nullptr, true, nullptr, after);
  };
  // Walks a list chained through `scratch1`. The link is read and cleared before `use` runs,
  // because `use` may dispose of the expression or hand it to a statement. The last expression
  // deferred comes first.
  const auto each = [](expression_node* head, auto&& use) {
    for (expression_node* x = head; x != nullptr;) {
      expression_node* next = x->scratch1.pointer<expression_node>();
      x->scratch1.clear();
      use(x);
      x = next;
    }
  };
  // When the filter removes every item, the statement is dropped altogether: a SAVE without a list
  // means in Fortran that everything is saved. A SAVE that had no operand to begin with is
  // inserted as it is.
  each(e.deferred_save, [&](expression_node* x) {
    if (op_has_right(x->type_of_operation)) x->right.set_node(expand_filter_save_items(x->right_node()));
    if (!op_has_right(x->type_of_operation) || x->right_node() != nullptr) {
      at_insertion_point(stmt_kind_save, x);
    } else {
      expr_dispose(x);
    }
  });
  // The first executable statement is looked up once, before the DATA statements are placed. The
  // flags are carried over only when the routine had DATA statements.
  if (e.deferred_data != nullptr) {
    decl_find_first_executable(switch_block.expansion_data_placement == 0);
    each(e.deferred_data, [&](expression_node* x) { decl_data_statement(stmt_kind_data, x); });
    expand_copy_data_flags();
  }
  each(e.deferred_equivalence, [&](expression_node* x) { at_insertion_point(stmt_kind_equivalence, x); });
  each(e.deferred_pointer, [&](expression_node* x) { at_insertion_point(stmt_kind_pointer, x); });
  // The expressions now belong to statements or are gone, so the heads must not be used again.
  e.deferred_save = e.deferred_data = e.deferred_equivalence = e.deferred_pointer = nullptr;
}

// The expansion of one candidate whose routine the preparation loaded; false when it was refused.
bool expand_candidate(statement_record* s, int32_t level) {
  // The order matters: initial values and header first, then the begin marker that opens the new
  // list, the formals, the body, and the result temporary. Up to that point a failure can still be
  // undone through `refuse`. After it the call's expression is tidied as a success, the candidate
  // is counted and the copy is joined to the caller.
  expansion_state& e = ex();
  if (!carry_initial_values()) {
    expansion_discard(e.new_list_head);
    expansion_tidy_call(true);
    return false;
  }
  const int32_t header = find_header();
  e.header_statement = header;
  if (header == 0) {
    refuse(false);
    return false;
  }
  e.block = host_block(s);
  const bool reversible_ipa = switch_block.ipa_mode != 0 && e.reversible;
  // The region of a function reference goes back to nothing when the reversible form is undone, so
  // the statement that holds the reference must keep its own evaluation: an assignment does; an IF
  // condition, a RETURN value or a CALL's argument would be evaluated a second time by the CALL
  // that undoing makes of a call copy that is no assignment.
  if (reversible_ipa && e.mode == 2 &&
      (s->stmt_expression == nullptr || s->stmt_expression->type_of_operation != op_assign)) {
    refuse(false);
    return false;
  }
  // The call is copied before `cexp_bind_formals` runs, so the copy shows the call as it stood.
  // Mode 2, a function reference, is noted as 1 in `aux_word2`; otherwise the marker gets 0 and
  // the line of the call.
  if (reversible_ipa) {
    e.begin_marker = symbol_translation_new_statement(stmt_kind_begin_expanded_reversible, nullptr, 0);
    e.call_copy = expr_copy(s->stmt_expression);
    if (e.mode == 2) {
      e.begin_marker->aux_word2 = 1;
    } else {
      e.begin_marker->line = s->line;
      e.begin_marker->line_extra = s->line_extra;
      e.begin_marker->aux_word2 = 0;
    }
  } else {
    e.begin_marker = symbol_translation_new_statement(stmt_kind_begin_expanded, nullptr, 0);
  }
  cexp_bind_formals(header, s);
  if (e.failure) {
    refuse(true);
    return false;
  }
  const bool control = copy_body(header);
  // Refuses a routine whose copy has no executable statement and no RETURN value, since there is
  // nothing to put in place of the call.
  if (!e.failure && e.first_new_executable == nullptr && e.no_value) {
    e.failure = true;
    expansion_report_callee(msg_not_inlined_empty, nullptr);
  }
  // Does nothing when copying the body has already made the temporary.
  if (!e.failure) expand_make_result_temp();
  if (e.failure) {
    refuse(true);
    return false;
  }
  expansion_tidy_call(false);
  e.expanded_in_pass = true;
  ++e.expanded_this_pass;
  // Gathered over the whole pass: one body with control flow keeps it true, whatever the later
  // candidates bring.
  e.cleanup_needed = e.cleanup_needed || control;
  build_declaration_list();
  rebuild_block();
  expression_node* x = s->stmt_expression;
  // The variable at the base of the left side is assigned, so its reference is marked as a
  // definition, not a use.
  if (s->type_of_statement == stmt_kind_assignment && x != nullptr && x->type_of_operation == op_assign) {
    if (expression_node* base = expr_base_variable_node(x->left_node(), false)) {
      base->type_of_operation = op_ref_def;
      cexpr_note_pointer_args(base);
    }
  }
  if (e.new_list_tail == nullptr) {
    e.failure = true;
    expansion_tidy_call(true);
    if (e.call_copy != nullptr) expr_dispose(e.call_copy);
    return false;
  }
  if (reversible_ipa) {
    // The end marker needs a copy of its own, because `expand_insert_ipa_call` takes over
    // `call_copy` and either stores it in a statement or disposes of it. The pointer is cleared
    // afterwards for that reason.
    if (e.new_list_tail->type_of_statement == stmt_kind_end_expanded_reversible) {
      e.new_list_tail->stmt_expression = expr_copy(e.call_copy);
    }
    expand_insert_ipa_call(e.call_copy);
    e.call_copy = nullptr;
  }
  if (e.first_new_executable != nullptr) {
    for (expression_node* a : e.binding_assignments) {
      statement_record* b = nullptr;
      stmt_create(b, stmt_kind_assignment, a, e.line, 0, e.first_new_executable, nullptr, false, nullptr, nullptr);
      // In front of the copy, so in the block the copy joins (the first copied statement may open
      // a block of its own).
      b->block = e.block;
      if (e.reversible) b->stmt_flags |= reversible_region_flags;
    }
    e.binding_assignments.clear();
    // Only the plain form puts the routine's declarations into the caller.
    if (!e.reversible) place_deferred_declarations();
    if (e.reversible) {
      // The test for the tail comes after the flags are set, so the end marker is flagged too and
      // the statement behind the region is not.
      for (statement_record* t = e.new_list_head; t != nullptr; t = t->lexical_succ) {
        t->stmt_flags |= reversible_region_flags;
        if (t == e.new_list_tail) break;
      }
      s->stmt_marks |= stmt_mark_interprocedural;
      expansion_report_callee(msg_routine_analysed_interprocedurally, nullptr);
    } else {
      e.new_list_head->stmt_marks |= stmt_mark_expanded;
      e.first_new_executable->stmt_marks |= stmt_mark_expanded;
      expansion_report_callee(msg_routine_inlined, nullptr);
      s->stmt_marks |= stmt_mark_expanded;
    }
  }
  // Look again: a further call of the same statement is taken next.
  const int32_t k = s->type_of_statement;
  // For x = f(a) + g(b), one call has just been replaced and the search finds the other. The
  // statement then goes back on top of its bucket, linked through `scratch1`, and the loop in
  // `expansion_pass` takes it next.
  if (k == stmt_kind_assignment || k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_return) {
    e.current_statement = s;
    if (expand_find_call_in_expr(s->stmt_expression, true, expand_statement_level(s))) {
      s->scratch4 = 1;
      s->scratch1 = reinterpret_cast<std::intptr_t>(e.buckets[static_cast<size_t>(level)]);
      e.buckets[static_cast<size_t>(level)] = s;
    }
  }
  // An earlier step may already have freed the tables; the flag prevents a second release.
  if (!e.tables_released) expansion_free_tables();
  return true;
}

}  // namespace

// Prepares the modules that the clean-up uses. `expand_free_temporaries` is its counterpart for
// them, but leaves `cleanup_initialised` to the caller.
void subroutine_expansion_cleanup_init() {
  cleanup_initialised = true;
  dead_code_module_init();
  temputil_module_init();
  temp_pool_init();
}
bool subroutine_expansion_cleanup_initialised() { return cleanup_initialised; }

// Simplification runs whenever a clean-up is needed; the `post_expansion_cleanup` switch governs
// only the three phases after it.
void expand_cleanup_pass(bool needed) {
  if (!needed) return;
  simplify_statements(current_unit_globals.first_statement, nullptr, 0, 1, 0);
  if (switch_block.post_expansion_cleanup == 0) return;
  fwdsub_phase(1, 0);
  removetemp_phase();
  dead_code_phase();
}

void expand_free_temporaries() {
  temp_pool_free();
  temp_pool_clear_initialised();
  temputil_clear_initialised();
  dead_code_clear_initialised();
}

void subroutine_expansion_reset() {
  cleanup_initialised = false;
  expandstate_init();
}

// Forgets the numbers only; the symbols themselves stay in the symbol table.
void expand_free_new_symbol_list() { ex().new_symbols.clear(); }

// The expression is translated first, and after a failure no statement is made. DATA, EQUIVALENCE,
// SAVE and POINTER with an expression are set aside for `place_deferred_declarations`; without one
// they are copied in place like any other statement.
void expand_copy_statement(int32_t n) {
  expansion_state& e = ex();
  const int32_t* w = saved_statement(n);
  if (w == nullptr) {
    e.failure = true;
    return;
  }
  expression_node* x = w[11] > 0 ? translate_expression(w[11]) : nullptr;
  if (e.failure) {
    if (x != nullptr) expr_dispose(x);
    return;
  }
  const int32_t k = w[0];
  // Pushes onto the front of a list chained through `scratch1`, so that field must stay untouched
  // until the list is placed.
  const auto defer = [&](expression_node*& list) {
    x->scratch1.set_pointer(list);
    list = x;
  };
  if (k == stmt_kind_data && x != nullptr) return defer(e.deferred_data);
  if (k == stmt_kind_equivalence && x != nullptr) return defer(e.deferred_equivalence);
  if (k == stmt_kind_save && x != nullptr) return defer(e.deferred_save);
  if (k == stmt_kind_pointer && x != nullptr) {
    // For POINTER (p, a) the symbol of a is marked as pointer-based and its `value` becomes the
    // symbol number of p. The right side of a pair may be a single reference or a list, and the
    // inner loop takes both.
    for (expression_node* item = x; item != nullptr && item->type_of_operation == op_list; item = item->right_node()) {
      expression_node* pair = item->left_node();
      if (pair == nullptr || pair->type_of_operation != op_pointer_pair) continue;
      const expression_node* pointer = pair->left_node();
      for (expression_node* b = pair->right_node(); b != nullptr;) {
        expression_node* ref = b->type_of_operation == op_list ? b->left_node() : b;
        if (ref != nullptr && ref->type_of_operation >= op_ref_use && ref->type_of_operation <= op_ref_list) {
          symbol_record* r = sym_fetch(ref->right_value());
          r->flags |= flag_pointer_based;
          if (pointer != nullptr) r->value = pointer->right_value();
          sym_put(r);
        }
        b = b->type_of_operation == op_list ? b->right_node() : nullptr;
      }
    }
    return defer(e.deferred_pointer);
  }
  symbol_translation_new_statement(k, x, n);
}

// Takes ownership of `call`. The statement goes directly behind the head of the new list or, when
// there is none, behind the empty begin marker; with neither, statement and expression are both
// freed. Control flow is linked in front of the first copied statement if that has predecessors,
// else behind the predecessor noted for an empty body.
void expand_insert_ipa_call(expression_node* call) {
  expansion_state& e = ex();
  statement_record* s = nullptr;
  stmt_create(s, stmt_kind_ipa_call, call, e.line, 0, nullptr, nullptr, true, nullptr, nullptr);
  statement_record* after = e.new_list_head != nullptr ? e.new_list_head : e.empty_begin_marker;
  if (after == nullptr) {
    expr_dispose(s->stmt_expression);
    stmt_free(s);
    return;
  }
  stmt_insert(s, nullptr, after, true);
  s->line = after->line;
  s->block = after->block;
  if (e.new_list_head != nullptr && e.first_new_executable != nullptr && e.first_new_executable->flow_pred_count > 0) {
    flow_default_links(s, e.first_new_executable, nullptr);
  } else if (e.empty_predecessor != nullptr && e.empty_predecessor->flow_succ_count > 0) {
    flow_default_links(s, nullptr, e.empty_predecessor);
  }
  s->stmt_flags |= reversible_region_flags;
}

// Consumes the list it is given and returns the kept items in their old order, or null when none
// is left. Items that do not name a common block are always kept.
expression_node* expand_filter_save_items(expression_node* items) {
  expression_node* head = nullptr;
  expression_node* tail = nullptr;
  for (expression_node* item = items; item != nullptr;) {
    expression_node* next = op_has_right(item->type_of_operation) ? item->right_node() : nullptr;
    // Cut off from the rest first, so that disposing of a dropped item cannot reach the items
    // behind it.
    if (op_has_right(item->type_of_operation)) item->right.set_node(nullptr);
    bool keep = true;
    const expression_node* left = op_has_left(item->type_of_operation) ? item->left_node() : nullptr;
    if (item->type_of_operation == op_decl_group && left != nullptr && left->type_of_operation == op_ref_list) {
      const int32_t c = left->right_value();
      if (c >= 1 && c <= sym_count() && sym_fetch(c)->symbol_class == sym_class_common_block) {
        symbol_record* r = sym_fetch(c);
        // The bit is used up by the first item that finds it. If a block is named twice, the first
        // item stays and the second is dropped, so the block is not saved twice.
        keep = (r->flags & common_block_saved_bit) != 0;
        r->flags &= ~common_block_saved_bit;
        sym_put(r);
      }
    }
    if (!keep) {
      expr_dispose(item);
    } else {
      if (tail != nullptr) {
        tail->right.set_node(item);
      } else {
        head = item;
      }
      tail = item;
    }
    item = next;
  }
  return head;
}

// The type comes from a throwaway call node built on the routine's symbol in the caller, which is
// disposed of on both ways out. `result_temporary` stays 0 when the routine has no counterpart in
// the caller or returns void.
void expand_make_result_temp() {
  expansion_state& e = ex();
  if (e.result_temporary > 0) return;
  const symbol_record* own = symbol_translation_saved_symbol(e.saved.own_symbol);
  const int32_t caller = own != nullptr ? static_cast<int32_t>(own->pass_word_b) : 0;
  if (caller <= 0 || caller > sym_count()) return;
  expression_node* probe = expr_make_op(expr_make_symref(caller, op_ref_use), op_call, nullptr);
  // A routine without a value gets no temporary: a variable of type void is no C.
  const c_type_node* result = ctype_of_expression_shared(probe);
  if (result != nullptr && result->kind == ctype_void) {
    expr_dispose(probe);
    return;
  }
  e.result_temporary = sym_new_temp_like(probe, false);
  expr_dispose(probe);
  if (e.result_temporary > 0 && e.reversible) {
    symbol_record* r = sym_fetch(e.result_temporary);
    r->flags |= flag_ipa_copy;
    sym_put(r);
  }
}

// Needs the translated symbols, so it must run before the tables are freed. Saved flags 0x1100
// give the caller's symbol both bits, while 0x1000 alone is passed over. A caller symbol that
// already has 0x100 keeps its flags, and unlike in `carry_initial_values` a missing saved symbol
// does not end the loop.
void expand_copy_data_flags() {
  expansion_state& e = ex();
  for (int32_t n = 1; n <= e.saved.symbol_count; ++n) {
    const symbol_record* s = symbol_translation_saved_symbol(n);
    if (s == nullptr || (s->flags & data_initialised) == 0) continue;
    const int32_t caller = static_cast<int32_t>(s->pass_word_b);
    if (caller <= 0 || caller > sym_count()) continue;
    symbol_record* r = sym_fetch(caller);
    if ((r->flags & data_initialised) == 0) {
      r->flags |= s->flags & data_initialised_flags;
      sym_put(r);
    }
  }
}

void expansion_pass() {
  expansion_state& e = ex();
  // One bucket per nesting level, level 0 included: a maximum depth of 3 gives buckets 0 to 3. The
  // buckets are chained through `scratch1`, so that field is zeroed in all statements before the
  // candidates are collected.
  e.buckets.assign(static_cast<size_t>(std::max(0, current_unit_globals.max_loop_depth)) + 1, nullptr);
  e.expanded_in_pass = false;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    s->scratch1 = 0;
    s->scratch2 = 0;
  }
  e.looplevel_limit = option_cells.int_value[switch_block.ipa_mode != 0 ? resolution_cells::int_ipa_looplevel
                                                                         : resolution_cells::int_inline_looplevel];
  e.deepest_candidate_level = 0;
  expand_collect_candidates();
  for (int32_t level = e.deepest_candidate_level; level >= 0; --level) {
    while (static_cast<size_t>(level) < e.buckets.size() && e.buckets[static_cast<size_t>(level)] != nullptr) {
      statement_record* s = e.buckets[static_cast<size_t>(level)];
      // Unlinks the statement before work on it starts, because `expand_candidate` may push the
      // same statement again.
      e.buckets[static_cast<size_t>(level)] = reinterpret_cast<statement_record*>(s->scratch1);
      s->scratch1 = 0;
      e.tables_released = false;
      if (!is_candidate_kind(s->type_of_statement)) continue;
      e.call_statement = s;
      e.failure = false;
      e.new_symbols.clear();
      e.current_statement = s;
      if (!expand_prepare_call(s)) {
        if (e.failure) expansion_free_type_cells();
        expand_free_new_symbol_list();
        if (expansion_hooks.after_candidate != nullptr) expansion_hooks.after_candidate(false);
        continue;
      }
      expand_free_new_symbol_list();
      // Counts earlier passes and this one together: with a limit of 100, 90 from before and 10
      // now, the next candidate stops the pass. That candidate is already prepared, so its tables
      // are freed and its call tidied before leaving.
      if (e.total_expanded + e.expanded_this_pass >= switch_block.expansion_limit) {
        msg_report_stmt_p1(msg_too_many_inlined, s, cs(e.routine_name, e.name_length));
        expansion_free_tables();
        expansion_tidy_call(true);
        return;
      }
      if (expansion_hooks.resource_limits_reached != nullptr &&
          expansion_hooks.resource_limits_reached(40, 40, 40, 40)) {
        // Ends the later passes as well, since `expand_subroutines` tests `stop` after each pass.
        e.stop = true;
        msg_report_stmt(msg_space_exceeded, s);
        expansion_free_tables();
        expansion_tidy_call(true);
        return;
      }
      reset_candidate_state();
      e.line = s->line;
      // Must come before the copying, so that the copy is placed on the one remaining way into the
      // statement.
      single_entry(s);
      const bool expanded = expand_candidate(s, level);
      if (expansion_hooks.after_candidate != nullptr) expansion_hooks.after_candidate(expanded);
    }
  }
}

void expand_subroutines() {
  expansion_state& e = ex();
  expandstate_init();
  // Leaves before any module is initialised, so there is nothing to tear down on this path.
  if (switch_block.from_libraries == 0 && switch_block.inline_ipa_mode == 0) return;
  definition_module_init();
  symbol_translation_init();
  expansion_module_init();
  data_structure_init();
  global_utilities_module_init();
  subroutine_expansion_cleanup_init();
  c_expansion_init();
  e.names_changed = false;
  e.stop = false;
  // The sign is ignored: -3 allows 3 passes and 0 none. Each pass collects its candidates anew, so
  // calls that came in with a copied body can be expanded by the next one.
  e.passes_left = std::abs(option_cells.int_value[resolution_cells::int_inline_depth]);
  while (e.passes_left >= 1) {
    e.expanded_this_pass = 0;
    e.cleanup_needed = false;
    expansion_pass();
    e.total_expanded += e.expanded_this_pass;
    expand_cleanup_pass(e.cleanup_needed);
    e.expanded_in_unit = e.expanded_in_unit || e.expanded_in_pass;
    if (!e.expanded_in_pass || e.stop || e.total_expanded >= switch_block.expansion_limit || e.passes_left <= 1) break;
    --e.passes_left;
  }
  // Changed names alone call for naming the unnamed symbols. The parallel-loop module is set up
  // around that step, and the unit's base symbol moved to the current symbol count, only when
  // something was expanded.
  if (e.expanded_in_unit || e.names_changed) {
    if (e.expanded_in_unit) parloop_init();
    sym_name_unnamed();
    if (e.expanded_in_unit) {
      parloop_clear_initialised();
      symtab_cells().unit_base_symbol = sym_count();
    }
  }
  // From here on the modules are taken down. The buckets hold plain pointers to statements of this
  // unit, so they are emptied before the next unit is handled.
  expand_free_temporaries();
  c_expansion_clear_initialised();
  cleanup_initialised = false;
  expansion_module_clear();
  symbol_translation_clear_initialised();
  definition_set_initialised(false);
  data_structure_clear_initialised();
  e.buckets.clear();
  expandstate_init();
}

}  // namespace lor
