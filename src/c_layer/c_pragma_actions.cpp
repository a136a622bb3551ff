// Cpragma: directive cells, kinds and codes (see the header).
#include "c_layer/c_pragma_actions.hpp"

#include "c_layer/c_loop_actions.hpp"
#include "c_layer/c_pragma_lines.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"

namespace lor {
namespace {

// The code of each kind 1..89.
constexpr int32_t kind_code_table[directive_kind_count] = {
    dcode_serial, dcode_concurrent, dcode_vector, dcode_concurrent_call, dcode_no_side_effects,       // 1..5
    dcode_parallel_region, dcode_if_828, dcode_shared_832, dcode_byvalue, dcode_local_829,            // 6..10
    dcode_numthreads, dcode_pfor, dcode_iterate, dcode_schedtype, dcode_chunksize,                    // 11..15
    dcode_synchronize, dcode_enter_gate, dcode_exit_gate, dcode_name, dcode_end_name,                 // 16..20
    dcode_dependson, dcode_end_dependson, dcode_independent, dcode_end_independent,                   // 21..24
    dcode_critical_section, dcode_end_critical_section, dcode_one_processor_section,                  // 25..27
    dcode_end_one_processor_section, dcode_simple, dcode_dynamic, dcode_interleave, dcode_gss,        // 28..32
    dcode_runtime, dcode_concurrentize, dcode_no_concurrentize, dcode_vectorize, dcode_no_vectorize,  // 33..37
    dcode_storage_order, dcode_padding, dcode_once, dcode_reduction, 381, 385, 387, 350, 310, 363,    // 38..47
    365, 348, 352, 364, 366, 367, 393, dcode_enable, dcode_disable, dcode_save, dcode_restore,        // 48..58
    dcode_message, dcode_linkage, dcode_module, dcode_dictionary, dcode_ignore_dependency,            // 59..63
    dcode_safe_call, dcode_sequential_loop, dcode_builtins, dcode_nobuiltins, dcode_standard,         // 64..68
    dcode_nostandard, dcode_member_alignment, dcode_nomember_alignment, dcode_inline,                 // 69..72
    dcode_noinline, dcode_end_parallel_region, dcode_ordered_section, dcode_end_ordered_section,      // 73..76
    dcode_if, dcode_shared, dcode_local, dcode_initialize_local, dcode_blocked,                       // 77..81
    dcode_schedule_dynamic, dcode_schedule_gss2, dcode_schedule_static2, dcode_last_local,            // 82..85
    dcode_ordered, dcode_unordered, dcode_extend, 359,                                                // 86..89
};

// Module state, kept between calls. The code table stays all zero until directive_kinds_init runs,
// and the list cache holds plain pointers to nodes that this module does not own.
struct pragma_actions_state {
  bool kinds_filled = false;
  // Indexed by the kind itself, hence one element more than there are kinds; element 0 is never
  // filled.
  int32_t kind_codes[directive_kind_count + 1] = {};
  // The last list that directive_name_list_add extended and its last node: long name lists grow
  // in constant time per name.
  expression_node* list_head = nullptr;
  // A hint, not a fact: directive_name_list_add uses it only when list_head is the list at hand
  // and this node still has no successor.
  expression_node* list_tail = nullptr;
};
pragma_actions_state st;

bool is_cell(const expression_node* e) { return e != nullptr && e->type_of_operation == op_clause; }
bool is_list(const expression_node* e) { return e != nullptr && e->type_of_operation == op_list; }

// The last node of a chain, following right operands.
expression_node* chain_end(expression_node* chain) {
  // Stops at a node whose operator takes no right operand or whose right operand is empty, so the
  // cost grows with the chain's length; an empty chain gives nullptr.
  expression_node* e = chain;
  while (e != nullptr && op_has_right(e->type_of_operation) && e->right.node() != nullptr) e = e->right_node();
  return e;
}

// The argument as it is linked behind its cell.
expression_node* linked_argument(expression_node* argument) {
  // Wrapping gives an argument a list node whose right operand is free for the next cell. Without
  // it chain_end would walk into the argument's own operands and hang the next cell inside the
  // expression. A list already has that form and nullptr needs none.
  if (argument == nullptr || is_list(argument)) return argument;
  if (is_cell(argument)) {
    // A cell used as an argument can be linked bare, except when its code lies from dcode_dynamic
    // to dcode_simple: such a cell is wrapped like an ordinary expression. The test depends on the
    // numeric order of the codes.
    const int32_t code = argument->left.value();
    if (code < dcode_dynamic || code > dcode_simple) return argument;
  }
  return expr_make_op(argument, op_list, nullptr);
}

expression_node* new_cell(int32_t code, expression_node* argument) {
  return expr_make_pair(code, linked_argument(argument));
}

void set_option(int32_t number, int32_t value, int32_t scope) { opt_set_value(number, value, scope, false); }

// Whether a cell of the code marks the unit as holding a parallel region.
bool marks_region(int32_t code) {
  // The answer matters only for codes that apply_code_effect does not handle in a case of its own,
  // since those return before asking.
  switch (code) {
    case dcode_parallel_region: case dcode_if_828: case dcode_shared_832: case dcode_byvalue: case dcode_local_829:
    case dcode_numthreads: case dcode_pfor: case dcode_iterate: case dcode_schedtype: case dcode_chunksize:
    case dcode_synchronize: case dcode_enter_gate: case dcode_exit_gate: case dcode_name: case dcode_end_name:
    case dcode_dependson: case dcode_end_dependson: case dcode_independent: case dcode_end_independent:
    case dcode_critical_section: case dcode_end_critical_section: case dcode_one_processor_section:
    case dcode_end_one_processor_section: case dcode_reduction: case dcode_end_parallel_region:
    case dcode_end_ordered_section: case dcode_if: case dcode_shared: case dcode_local:
      return true;
    default:
      return false;
  }
}

// The side effect of a directive cell of the code, after the cell is in the chain.
void apply_code_effect(int32_t code) {
  // The modes gate only the side effects. With a mode off, the directive's cell still stands in
  // the chain but no option changes.
  const bool concurrent = switch_block.concurrent_mode != 0;
  const bool vector = switch_block.vector_mode != 0;
  switch (code) {
    case dcode_serial:
      // Needs no mode, unlike the concurrent and vector cases, which set the same option 25 to 3
      // and 2. All three last for the next construct, whereas options 15 and 16 below are switched
      // for the file.
      set_option(25, 1, scope_next_construct);
      return;
    case dcode_concurrent:
      if (concurrent) set_option(25, 3, scope_next_construct);
      return;
    case dcode_vector:
      if (vector) set_option(25, 2, scope_next_construct);
      return;
    case dcode_concurrent_call:
      if (concurrent) set_option(34, 1, scope_next_construct);
      return;
    case dcode_concurrentize:
      if (concurrent) set_option(16, 1, scope_file);
      return;
    case dcode_no_concurrentize:
      if (concurrent) set_option(16, 0, scope_file);
      return;
    case dcode_vectorize:
      if (vector) set_option(15, 1, scope_file);
      return;
    case dcode_no_vectorize:
      if (vector) set_option(15, 0, scope_file);
      return;
    case dcode_ignore_dependency:
    case dcode_safe_call:
    case dcode_sequential_loop:
      // Goes straight to the unit's root block, even inside an open loop or switch, where
      // directive_mark_region would mark the context instead.
      if (switch_block.vax_pragmas != 0) directive_inhibit_block(current_unit_globals.root_block);
      return;
    default:
      break;
  }
  if (marks_region(code)) directive_mark_region();
}

// The side effect of a kind: that of its code.
void apply_kind_effect(int32_t kind) {
  // Reads the constant table, not st.kind_codes, so the effect does not depend on
  // directive_kinds_init. Kind 1 takes entry 0; a kind out of range has no effect.
  if (kind >= 1 && kind <= directive_kind_count) apply_code_effect(kind_code_table[kind - 1]);
}

}  // namespace

// 0 stands for no code: the result for a kind out of range, and for every kind before
// directive_kinds_init has filled the table.
int32_t directive_kind_code(int32_t kind) {
  if (kind < 1 || kind > directive_kind_count) return 0;
  return st.kind_codes[kind];
}

void directive_kinds_init() {
  for (int32_t k = 1; k <= directive_kind_count; ++k) st.kind_codes[k] = kind_code_table[k - 1];
  st.kinds_filled = true;
}

// Builds the cell, links it at the end of the chain and only then applies the kind's effect.
// Without a chain reference nothing happens at all, the side effect included. *chain_ref may start
// as nullptr, in which case the new cell becomes the head.
void directive_cell_add(expression_node** chain_ref, int32_t kind, expression_node* argument) {
  if (chain_ref == nullptr) return;
  expression_node* cell = new_cell(directive_kind_code(kind), argument);
  *chain_ref = directive_chain_append(*chain_ref, cell);
  apply_kind_effect(kind);
}

void directive_cell_add_by_code(int32_t code, expression_node* argument) {
  pragma_line_chain_append(new_cell(code, argument));
  // Only these two codes act at once here, and still only when their mode is on; for any other
  // code the cell is all that is made.
  if (code == dcode_no_concurrentize || code == dcode_no_vectorize) apply_code_effect(code);
}

void directive_statement_make(statement_fragment& pair, expression_node* chain) {
  // An empty chain makes no statement, and the pair is cleared so that the caller sees an empty
  // fragment.
  if (chain == nullptr) {
    pair.first = pair.last = nullptr;
    return;
  }
  statement_record* s = nullptr;
  stmt_new_linked(s, stmt_kind_directive, chain, nullptr, nullptr, 0);
  s->stmt_flags |= directive_stmt_flag;
  // The chain is searched once, here, and the result kept as a flag on the statement.
  if (directive_has_untyped_ref(chain)) s->stmt_flags |= directive_untyped_ref_flag;
  s->stmt_marks |= directive_stmt_mark;
  pair.first = pair.last = s;
}

// True when a reachable op_ref_list node has type type_none. Right operands are followed first and
// left ones wait, so a long list needs no recursion: for the list a, b the walk puts a and b
// aside, then looks at b, then at a.
bool directive_has_untyped_ref(const expression_node* expression) {
  // Right operands are followed in a loop; left operands wait on an explicit stack.
  expr_walk_stack<const expression_node*> pending;
  const expression_node* e = expression;
  for (;;) {
    while (e != nullptr) {
      const int32_t op = e->type_of_operation;
      if (op == op_ref_list) {
        if (e->type == type_none) return true;
        // A typed reference ends this path without a look at its operands; the walk goes on with
        // the next pending left operand.
        break;
      }
      if (op_has_left(op) && e->left.node() != nullptr) pending.push(e->left_node());
      e = op_has_right(op) ? e->right_node() : nullptr;
    }
    if (pending.empty()) return false;
    e = pending.pop();
  }
}

expression_node* directive_name_list_add(expression_node** list_ref, counted_string name) {
  const int32_t length = name.length() < 0 ? 0 : name.length();
  int32_t number = 0;
  sym_lookup_text(name, number, length, ns_ordinary);
  // An undeclared name gets error 31 but is still entered, as a scalar int variable, so the list
  // receives a reference to a real symbol and parsing can go on.
  if (number == 0) {
    symbol_record* r = nullptr;
    sym_find_or_create(name, number, r, length, ns_ordinary);
    c_error_at_current(31);
    r = sym_fetch(number);
    r->symbol_class = sym_class_variable;
    r->type = type_int;
    r->shape = shape_scalar;
    r->ctype = nullptr;
    sym_put(r);
  }
  expression_node* node = expr_make_op(expr_make_symref(number, op_ref_list), op_list, nullptr);
  // Without a list the caller gets a lone node, and the cached tail of the list being built stays
  // as it was.
  if (list_ref == nullptr) return node;
  if (*list_ref == nullptr) {
    *list_ref = node;
  } else {
    // With a, b cached and c to add, b is the tail and no walk is needed. If something has been
    // linked behind b since, or another list is extended, chain_end finds the true end.
    expression_node* tail = *list_ref == st.list_head && st.list_tail != nullptr && st.list_tail->right.node() == nullptr
                                ? st.list_tail
                                : chain_end(*list_ref);
    tail->set_right_node(node);
  }
  // Set after the slow path too, so the next name added to this list is quick again. For a new
  // list, head and tail are the same node.
  st.list_head = *list_ref;
  st.list_tail = node;
  return node;
}

// The cache compares heads by address and then reads the tail, so it has to be cleared before the
// nodes' storage is given up or reused.
void directive_list_cache_clear() {
  st.list_head = nullptr;
  st.list_tail = nullptr;
}

void directive_symref(expression_node** out, int32_t symbol) {
  if (out != nullptr) *out = expr_make_symref(symbol, op_ref_list);
}

void directive_iterate_clause(expression_node** out, expression_node* index, expression_node* start,
                              expression_node* end, expression_node* step) {
  if (out == nullptr) return;
  // Built from the innermost node outwards, because each node takes the next as its right operand.
  // For index i from 1 to 10 step 2 the result is index(i, initial(1, limit(10, step(2)))).
  expression_node* step_node = expr_make_op(step, op_do_step, nullptr);
  expression_node* end_node = expr_make_op(end, op_do_limit, step_node);
  expression_node* start_node = expr_make_op(start, op_do_initial, end_node);
  *out = expr_make_op(index, op_do_index, start_node);
}

// Links all of b behind the last node of a, changing a in place. The caller must keep the returned
// head, since it is b when a is empty. The two chains must not share nodes, or the result would
// loop.
expression_node* directive_chain_append(expression_node* a, expression_node* b) {
  if (a == nullptr) return b;
  if (b == nullptr) return a;
  chain_end(a)->set_right_node(b);
  return a;
}

// Inside an open construct only the innermost context is marked, and loop_switch_pop hands the
// mark outwards. With no construct open, the unit's root block is inhibited at once.
void directive_mark_region() {
  if (loop_switch_context* context = loop_switch_current()) {
    context->pragma_seen = 1;
    return;
  }
  directive_inhibit_block(current_unit_globals.root_block);
}

void directive_inhibit_block(block_record* block) {
  if (block == nullptr) return;
  block->block_flags2 |= directive_inhibit_flag;
  // Clears the whole word, not single bits, so whatever features were recorded for the block are
  // lost.
  block->feature_flags = 0;
}

// --- The grammar's names. ---

void pragma_directive_add(expression_node** chain, int32_t kind, expression_node* operand) {
  directive_cell_add(chain, kind, operand);
}

void pragma_directive_statement(token_record* pragma_token, expression_node* chain) {
  if (pragma_token == nullptr) return;
  // The token's fragment is emptied first, so nothing from an earlier use of the record remains.
  pragma_token->extra().fragment = statement_fragment{};
  directive_statement_make(pragma_token->extra().fragment, chain);
}

// Takes references to the chains but updates neither: the joined head is only returned. A null
// reference counts as an empty chain.
expression_node* pragma_clause_join(expression_node** a, expression_node** b) {
  return directive_chain_append(a != nullptr ? *a : nullptr, b != nullptr ? *b : nullptr);
}

expression_node* pragma_make_iterate(expression_node** destination, expression_node* index, expression_node* first,
                                     expression_node* limit, expression_node* step) {
  expression_node* clause = nullptr;
  directive_iterate_clause(&clause, index, first, limit, step);
  if (destination != nullptr) *destination = clause;
  return clause;
}

expression_node* pragma_make_linkage_pair(expression_node** destination, expression_node* name,
                                          expression_node* other) {
  // A list of exactly two nodes, name first, so it can be linked behind a cell without further
  // wrapping.
  expression_node* pair = expr_make_op(name, op_list, expr_make_op(other, op_list, nullptr));
  if (destination != nullptr) *destination = pair;
  return pair;
}

expression_node* pragma_make_symbol_ref(expression_node** destination, int32_t symbol) {
  expression_node* reference = nullptr;
  directive_symref(&reference, symbol);
  if (destination != nullptr) *destination = reference;
  return reference;
}

expression_node* pragma_list_add_name(expression_node** list, counted_string name) {
  return directive_name_list_add(list, name);
}

// Empties the code table along with the list cache, so directive_kinds_init has to run again
// before cells are added by kind; otherwise their code would be 0.
void c_pragma_actions_module_reset() { st = pragma_actions_state{}; }

}  // namespace lor
