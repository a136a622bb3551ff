/*
 * Gives the steps of an expansion their common services: choosing by marks and user lists whether
 * a call may be expanded, queueing refusals, tidying the call afterwards and undoing a failed
 * attempt. The reports and the clean-up work on the shared expansion state, so its call statement
 * and routine name must be set before a message is queued. After an attempt, expansion_tidy_call
 * keeps either the result or the call, while expansion_discard frees the new statements, blanks
 * the new symbols and releases the saved tables.
 */
#include "ipa/expansion.hpp"

#include <string>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/type_cells.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

bool initialised = false;

// Names compared as blank-padded strings: trailing blanks do not count.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool is_plain_reference(const expression_node* ref) {
  return ref != nullptr && (ref->type_of_operation == op_ref_use || ref->type_of_operation == op_ref_list);
}

// The operator table says whether the left word is an operand; for other operators it may hold a
// number and must not be followed.
bool has_left(const expression_node* n) { return operator_operand_tables.left[n->type_of_operation] != 0; }
bool has_right(const expression_node* n) { return operator_operand_tables.right[n->type_of_operation] != 0; }

const routine_name_record* command_line(int32_t kind) { return kernel_option_values.global_lists[kind]; }

// The directive lists: those of the rest of the file and of the next construct.
bool in_directive_list(int32_t symbol, int32_t kind) {
  return expansion_name_in_list(symbol, kernel_option_values.unit_lists[kind]) ||
         expansion_name_in_list(symbol, kernel_option_values.next_construct_lists[kind]);
}

// True if either kind of list names the routine, whether on the command line or in a directive.
bool in_lists(int32_t symbol, int32_t first_kind, int32_t second_kind) {
  return expansion_name_in_list(symbol, command_line(first_kind)) || in_directive_list(symbol, first_kind) ||
         expansion_name_in_list(symbol, command_line(second_kind)) || in_directive_list(symbol, second_kind);
}

counted_string routine_name() {
  const expansion_state& e = expansion();
  return cs(e.routine_name, e.name_length);
}

// Codes compared with the left word of an op_intrinsic_call node; an argument holding one of them
// stops the expansion.
constexpr int32_t pseudo_intrinsic_refused[] = {3, 4, 5, 268, 448};

}  // namespace

void expansion_module_init() { initialised = true; }
bool expansion_initialised() { return initialised; }
void expansion_module_clear() { initialised = false; }

// Whole names are compared once trailing blanks are gone from both sides: "SUB  " matches "SUB",
// but "SUB1" does not.
bool expansion_name_in_list(int32_t symbol, const routine_name_record* list) {
  const std::string name = trimmed(sym_name_string(symbol));
  for (const routine_name_record* r = list; r != nullptr; r = r->next) {
    if (std::string(r->name.c, static_cast<size_t>(r->name.trimmed_length())) == name) return true;
  }
  return false;
}

bool expansion_can_ignore_limits(int32_t symbol) { return in_lists(symbol, list_inline, list_ipa); }

bool expansion_should_process_symbol(int32_t symbol) {
  // The source marks the routine noinline: its calls stay calls, whatever the lists say.
  if (symbol >= 1 && symbol <= sym_count() && (sym_fetch(symbol)->cflags & cflag_noinline) != 0) return false;
  switch (switch_block.inline_ipa_selection) {
    case inlining_mode_unset: sym_internal_error("unknown inlining/ipa mode");
    case inlining_mode_exclude:
    // In these two modes a routine passes unless a list forbids it.
    case inlining_mode_noinline: return !in_lists(symbol, list_noinline, list_noipa);
    case inlining_mode_include:
      // Here the default is reversed: a routine passes only if a list names it.
      return expansion_name_in_list(symbol, kernel_option_values.global_inline_and_copy) ||
             in_lists(symbol, list_inline, list_ipa);
    default: return false;  // manual mode, and any value above it
  }
}

bool expansion_should_process_statement(const statement_record* stmt) {
  // Flags on the statement outrank the lists, and the flag to expand wins if both are set.
  if ((stmt->stmt_flags & stmt_flag_expand_call) != 0) return true;
  if ((stmt->stmt_flags & stmt_flag_never_expand) != 0) return false;
  const expression_node* e = stmt->stmt_expression;
  // The operand test comes before left_node is read, since the operator may keep something else in
  // that word.
  if (e == nullptr || !has_left(e)) return false;
  const expression_node* callee = e->left_node();
  return is_plain_reference(callee) && expansion_should_process_symbol(callee->right_value());
}

bool expansion_should_process_call(const expression_node* call) {
  const expression_node* callee = call->left_node();
  if (callee == nullptr) return false;
  // The mark sits in the reference's own left word, which a plain reference does not use.
  const int32_t mark = callee->left.value();
  // A mark settles the matter before the lists are read, so a call marked by the search is
  // expanded without a second look at them.
  if (mark == expand_mark_expand) return true;
  if (mark == expand_mark_never) return false;
  return is_plain_reference(callee) && expansion_should_process_symbol(callee->right_value());
}

void expansion_report_callee(int32_t message, const expansion_item* items) {
  statement_record* stmt = expansion().call_statement;
  if (items == nullptr) {
    msg_report_stmt_p1(message, stmt, routine_name());
    return;
  }
  // Queues one message per item, all with the same routine name and statement.
  for (const expansion_item* i = items; i != nullptr; i = i->next) {
    msg_report_stmt_p2(message, stmt, routine_name(), cs(i->text, i->length));
  }
}

void expansion_report_number(int32_t message, int64_t number) {
  // Nothing is lost by the cut: the longest 64-bit value, -9223372036854775808, has exactly 20
  // characters.
  const std::string digits = std::to_string(number).substr(0, 20);
  msg_report_stmt_p2(message, expansion().call_statement, routine_name(),
                     cs(digits.c_str(), static_cast<int32_t>(digits.size())));
}

void expansion_report_symbol(int32_t message, int32_t symbol) {
  const std::string name = sym_name_string(symbol);
  msg_report_stmt_p2(message, expansion().call_statement, routine_name(),
                     cs(name.c_str(), static_cast<int32_t>(name.size())));
}

namespace {

// Searches the whole tree, so a refused code deep inside an argument is found as well.
bool refused_pseudo_intrinsic(const expression_node* n) {
  if (n == nullptr) return false;
  if (n->type_of_operation == op_intrinsic_call) {
    const int32_t code = n->left.value();
    for (int32_t refused : pseudo_intrinsic_refused) {
      if (code == refused) return true;
    }
  }
  return (has_left(n) && refused_pseudo_intrinsic(n->left_node())) ||
         (has_right(n) && refused_pseudo_intrinsic(n->right_node()));
}

// A substituted pair holds the result on its left and the call it replaces on its right. One half
// takes the place of the pair and the other is freed; other nodes keep their place and have their
// operands treated in turn.
expression_node* unwrapped(expression_node* n, bool keep_left) {
  if (n == nullptr) return nullptr;
  if (n->type_of_operation == op_substituted_pair) {
    expression_node* result = n->left_node();
    expression_node* call = n->right_node();
    if (result == nullptr || call == nullptr) return n;
    // A call still marked for expansion has not been dealt with, so its pair must stay whole.
    const bool waiting = call->type_of_operation == op_call && call->left_node() != nullptr &&
                         call->left_node()->left.value() == expand_mark_expand;
    if (result->type_of_operation == op_ref_use && !waiting) {
      if (keep_left) {
        // The half to be kept is cut loose first; otherwise freeing the pair would free it too.
        n->set_left_node(nullptr);
      } else {
        n->set_right_node(nullptr);
      }
      expr_free_tree(n);
      return keep_left ? result : call;
    }
  }
  // Works through the slot, so that a pair found there can be replaced within its parent.
  if (has_left(n)) expansion_unwrap_assignments(n->left_slot(), keep_left);
  if (has_right(n)) expansion_unwrap_assignments(n->right_slot(), keep_left);
  return n;
}

}  // namespace

// Walks the argument list and stops at the first refused argument, reporting its place counted
// from 1: a refused code in the third argument gives the number 3.
bool expansion_check_pseudo_intrinsics(const expression_node* arguments) {
  int64_t position = 1;
  for (const expression_node* a = arguments; a != nullptr && a->type_of_operation == op_list;
       a = a->right_node(), ++position) {
    if (refused_pseudo_intrinsic(a->left_node())) {
      expansion_report_number(msg_not_inlined_type_mismatch, position);
      return false;
    }
  }
  return true;
}

void expansion_unwrap_assignments(expr_word* slot, bool keep_left) {
  slot->set_node(unwrapped(slot->node(), keep_left));
}

void expansion_tidy_call(bool failed) {
  statement_record* stmt = expansion().call_statement;
  if (stmt == nullptr) return;
  // After success the result stays in the statement; after failure the original call comes back.
  stmt->stmt_expression = unwrapped(stmt->stmt_expression, !failed);
}

void expansion_unlink_common(int32_t symbol, int32_t replacement) {
  scope_counts& counts = sym_live_counts();
  // The count drops before the block is looked for, so call this once for a block that is in the
  // chain.
  --counts.common_block_count;
  int32_t& head = counts.list_heads[list_head_common_blocks];
  if (head == symbol) {
    head = replacement;
    return;
  }
  // A bounded walk: the chain never holds more blocks than there are symbols.
  for (int32_t block = head, guard = sym_count(); block >= 1 && block <= sym_count() && guard-- > 0;) {
    symbol_record* r = sym_fetch(block);
    if (r->next_common == symbol) {
      // The predecessor takes over the link: with A, B, C in the chain, removing B with
      // replacement C leaves A, C.
      r->next_common = replacement;
      return;
    }
    block = r->next_common;
  }
}

void expansion_discard(statement_record* first) {
  for (statement_record* s = first; s != nullptr;) {
    // The successor is read before stmt_free releases the statement that holds it.
    statement_record* next = s->lexical_succ;
    expr_dispose(s->stmt_expression);
    stmt_free(s);
    s = next;
  }
  expansion_state& e = expansion();
  // These pointed into the statements just freed and must not be followed again.
  e.new_list_head = e.new_list_tail = nullptr;
  e.first_new_executable = e.last_new_executable = nullptr;
  for (int32_t symbol : e.new_symbols) {
    if (symbol < 1 || symbol > sym_count()) continue;
    symbol_record* r = sym_fetch(symbol);
    const bool common = r->symbol_class == sym_class_common_block;
    // Class and link are read now because the class is wiped below, while the unlinking after that
    // still needs both.
    const int32_t next_block = r->next_common;
    // The name is unbound while the record still holds it; once name is name_none the link to the
    // name would be lost.
    if (common && r->name >= 0) sym_unbind_name(symbol);
    r->symbol_class = sym_class_default;
    r->type = 0;
    r->shape = 0;
    r->flags = 0;
    r->flags2 = 0;
    r->cflags = 0;
    r->name = name_none;
    r->pass_word_a = 0;
    r->pass_word_b = 0;
    sym_put(r);
    if (common) expansion_unlink_common(symbol, next_block);
  }
  // Emptied so that a later discard does not blank these symbols again.
  e.new_symbols.clear();
  expansion_free_tables();
}

void expansion_free_type_cells() {
  if (type_cells_initialised()) type_cells_release();
}

void expansion_free_tables() {
  expansion_saved_tables& saved = expansion().saved;
  for (const symbol_record& r : saved.symbols) {
    const int64_t word = r.pass_word_b;
    // A negative word is minus the number of an expression node that the saved table owns: -57
    // means the tree at node 57. Positive words are symbol numbers and own nothing.
    if (word < 0) expr_free_tree(expr_num_to_ptr(static_cast<int32_t>(-word), true));
  }
  // Must follow the loop, since replacing the tables drops the last references to those trees.
  saved = expansion_saved_tables{};
  expansion_free_type_cells();
}

}  // namespace lor
