/*
 * Finds the statements of the current unit that hold calls fit for expansion, then readies one
 * such statement at a time. The scan runs from the last statement to the first and links accepted
 * statements through their scratch words into one list per nesting level. Preparation reads back
 * the mark that the scan left in scratch4, loads a routine and sets the mode. The two share the
 * expansion state: the scan's refusals go to current_statement and the preparation's to
 * call_statement, so these must be set before the tests run.
 */
#include "ipa/candidate_selection.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/tmpfile.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ipa/expansion.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/ipa_units.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/name_registry.hpp"
#include "ipa/spill_files.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"

namespace lor {

namespace {

// Reason 18, a routine the source marks noinline, is "not inlined/IPAed at user's request".
constexpr int32_t registry_messages[] = {280440, 280735, 280736, 280737, 280862, 280728, 280728,
                                         280729, 280730, 280731, 280732, 280733, 280749, 280765,
                                         280847, 280985, 280986, 280987, 280473};
// Must equal the last index of the table above, which has 19 entries. A message added there
// without raising this would be reported as entry 0.
constexpr int32_t last_registry_reason = 18;

bool library_in_use() { return switch_block.from_libraries != 0; }

bool is_plain_reference(const expression_node* n) {
  return n != nullptr && (n->type_of_operation == op_ref_use || n->type_of_operation == op_ref_list);
}

// Symbols are numbered from 1, so 0 can stand for "no symbol" and fails here.
bool valid_symbol(int32_t s) { return s >= 1 && s <= sym_count(); }

std::string name_of(int32_t symbol) { return valid_symbol(symbol) ? sym_name_string(symbol) : std::string(); }

// Whether the saved routine of the name may stand for the caller's symbol: both of external
// linkage, or the saved routine from the caller's own file. A library keeps no file, so it serves
// only callees of external linkage (the library pass saves no routine bound to its file).
bool linkage_matches(int32_t symbol, counted_string name) {
  // The caller's side: a static symbol may stand only for a routine of its own file.
  const bool caller_internal = (sym_fetch(symbol)->cflags & cflag_static) != 0;
  if (library_in_use()) return !caller_internal;
  const spill_origin* origin = lib_spill_origin(name);
  // Without a recorded origin the file cannot be compared, so the rule for a library applies:
  // external callees pass, static ones do not.
  if (origin == nullptr) return !caller_internal;
  if (!caller_internal && !origin->internal_linkage) return true;
  // At least one side is internal here, so equal names prove nothing; the saved routine must come
  // from the file being compiled.
  return lib_spill_origin_is_input(*origin);
}

// A probe that loads nothing. With spill files it tries to open the routine's file by name and
// closes it again at once, leaving the real load to open it later.
bool body_at_hand(counted_string name) {
  if (library_in_use()) return lib_find_routine(name);
  std::uint8_t read_before = 0;
  const std::uint8_t reading = 0;
  const std::uint8_t kept = 0;
  const int32_t length = name.length();
  const std::string text(name.addr, static_cast<size_t>(std::max(0, length)));
  if (!EXPOPN(text.c_str(), length, reading, read_before, kept)) return false;
  EXPCLS();
  return true;
}

// The loop-level test with or without its message.
bool level_admits(int32_t symbol, int32_t level, bool report) {
  // A routine on an inline or IPA list passes before the needed level is even computed.
  if (expansion_can_ignore_limits(symbol)) return true;
  // The level comes from the calling unit's routine and the level of the statement, not from the
  // callee. If 3 is needed and the limit is 2, the call is refused and the message carries the
  // text "3"; with a limit of 3 it passes.
  const int32_t needed = ipa_min_inline_looplevel_of_symbol(sym_live_unit().unit_routine_symbol, level);
  if (needed <= expansion().looplevel_limit) return true;
  if (report) {
    const std::string name = name_of(symbol);
    const std::string digits = std::to_string(needed);
    msg_report_stmt_p2(msg_not_inlined_looplevel, expansion().current_statement,
                       cs(name.c_str(), static_cast<int32_t>(name.size())),
                       cs(digits.c_str(), static_cast<int32_t>(digits.size())));
  }
  return false;
}

// Under IPA an expansion stays a region that collapses back to its call. A recursive routine's
// body expanded into itself, or into its own expanded copy, makes a region inside a copy of the
// same routine whose flow links the collapse cannot restore (the run stopped with an internal
// error): such calls are left calls.
bool expands_itself(int32_t callee) {
  if (switch_block.ipa_mode == 0) return false;
  const std::vector<int32_t>& recursive = expansion().recursive_callees;
  // Catches both the direct case, a routine calling itself, and callees already recorded as
  // recursive in the expansion state.
  return callee == sym_live_unit().unit_routine_symbol ||
         std::find(recursive.begin(), recursive.end(), callee) != recursive.end();
}

// The load of the finders: only a routine that the candidate tests accept (its linkage, the loop
// level of the statement) is loaded, whatever its name says.
int32_t finder_level = 0;
// The finder passes a name alone, so the other inputs come from outside: the callee symbol from
// the expansion state, the level from finder_level. The level test runs without its message here,
// because the search may go on to another call.
bool load_checked(counted_string name) {
  const int32_t symbol = expansion().callee_symbol;
  if (!valid_symbol(symbol) || !linkage_matches(symbol, name) || !level_admits(symbol, finder_level, false)) {
    return false;
  }
  if (expands_itself(symbol)) {
    // Tells expand_prepare_call that the call was left on purpose, so that it does not report the
    // routine as not saved.
    expansion().self_refused = true;
    return false;
  }
  return library_in_use() ? lib_load_routine(name) : lib_reload_unit(name, true);
}

// The finder over a statement's expression: the expansion state gets the name, the callee
// symbol and the call node of the call whose routine it loaded.
bool find_and_load(expression_node* tree, int32_t level) {
  // Must be set before the search, since load_checked reads it while the search is running.
  finder_level = level;
  return lib_search_call(tree, load_checked, true);
}

void set_routine_name(int32_t symbol) {
  expansion_state& e = expansion();
  const std::string name = name_of(symbol);
  // One byte is held back, so the name still ends in a zero after the copy; a longer name is cut.
  // Clearing the whole buffer first removes the tail of a longer name from an earlier candidate.
  e.name_length = static_cast<int32_t>(std::min<size_t>(name.size(), sizeof e.routine_name - 1));
  std::memset(e.routine_name, 0, sizeof e.routine_name);
  std::memcpy(e.routine_name, name.data(), static_cast<size_t>(e.name_length));
}

// With via_callee the statement and name passed in are ignored, and the expansion's own call
// statement and routine name are used. A null item gives the message with the name alone; an empty
// item still gives the form with two parameters.
void queue_reason(int32_t message, counted_string name, statement_record* stmt, bool via_callee,
                  const std::string* item) {
  // The local copy must outlive the calls below, because p2 and the item point into its
  // characters.
  const std::string text = item != nullptr ? *item : std::string();
  const counted_string p2 = cs(text.c_str(), static_cast<int32_t>(text.size()));
  if (via_callee) {
    if (item == nullptr) {
      expansion_report_callee(message, nullptr);
      return;
    }
    const expansion_item one{nullptr, p2.length(), text.c_str()};
    expansion_report_callee(message, &one);
    return;
  }
  if (item == nullptr) {
    msg_report_stmt_p1(message, stmt, name);
  } else {
    msg_report_stmt_p2(message, stmt, name, p2);
  }
}

// The reasons whose registry entry carries a list of names, to be reported one by one.
bool reason_has_items(int32_t reason) { return reason == 5 || reason == 6 || reason == 13 || reason == 14; }

}  // namespace

int32_t expand_reason_message(int32_t reason) {
  // A code outside the table gets the general "not saved" message of entry 0.
  if (reason < 0 || reason > last_registry_reason) return registry_messages[0];
  return registry_messages[reason];
}

void expand_report_registry_reason(counted_string name, statement_record* stmt, bool via_callee) {
  const name_registry_entry* entry = name_registry_find(name);
  // A name the registry does not know counts as reason 0.
  const int32_t reason = entry != nullptr ? entry->code : 0;
  const int32_t message = expand_reason_message(reason);
  if (entry == nullptr || !reason_has_items(reason) || reason > last_registry_reason) {
    queue_reason(message, name, stmt, via_callee, nullptr);
    return;
  }
  // These messages take a second parameter, so an entry with an empty list still yields one
  // message, with empty text in that place. An entry with three names yields three.
  if (entry->names.empty()) {
    const std::string none;
    queue_reason(message, name, stmt, via_callee, &none);
    return;
  }
  for (const std::string& item : entry->names) queue_reason(message, name, stmt, via_callee, &item);
}

int32_t expand_statement_level(const statement_record* stmt) {
  // The level is used as an index into the buckets, so a negative depth is raised to 0.
  return stmt->block != nullptr ? std::max(0, stmt->block->block_depth) : 0;
}

void expand_push_candidate(statement_record* stmt, int32_t inside) {
  expansion_state& e = expansion();
  const int32_t level = expand_statement_level(stmt);
  if (e.buckets.size() <= static_cast<size_t>(level)) e.buckets.resize(static_cast<size_t>(level) + 1, nullptr);
  stmt->scratch4 = inside;
  // The statement itself is the list node: scratch1 keeps the old head as an integer, and must not
  // be reused until the bucket has been read. As the scan runs backwards, statements A, B, C of
  // one level are pushed as C, B, A, and the list then reads A, B, C.
  stmt->scratch1 = reinterpret_cast<std::intptr_t>(e.buckets[static_cast<size_t>(level)]);
  e.buckets[static_cast<size_t>(level)] = stmt;
  e.deepest_candidate_level = std::max(e.deepest_candidate_level, level);
}

bool expand_routine_available(int32_t symbol) {
  if (!valid_symbol(symbol)) return false;
  expansion_state& e = expansion();
  const std::string name = name_of(symbol);
  const counted_string n = cs(name.c_str(), static_cast<int32_t>(name.size()));
  // Tested before looking for a body, so an internal procedure gets its own message even if a
  // routine of that name was saved.
  if ((sym_fetch(symbol)->flags2 & flags2_internal_procedure) != 0) {
    msg_report_stmt(msg_not_inlined_internal_procedure, e.current_statement);
    return false;
  }
  if (body_at_hand(n)) {
    if (linkage_matches(symbol, n)) return true;
    // The saved routine of that name is another one than the caller's.
    msg_report_stmt_p1(msg_not_saved_for_inlining, e.current_statement, n);
    return false;
  }
  // No body was found, so the registry is asked why the routine was not saved.
  expand_report_registry_reason(n, e.current_statement, false);
  return false;
}

bool expand_can_inline_at_level(int32_t symbol, int32_t level) { return level_admits(symbol, level, true); }

// Searches depth first: recursion takes the left operand when there are two, and the loop carries
// on with the right one. A call is tested before its arguments, so in f(g(x)) the call of g is
// looked at only if f is not taken.
bool expand_find_call_in_expr(expression_node* n, bool marking, int32_t level) {
  while (n != nullptr) {
    const int32_t op = n->type_of_operation;
    // Ends the search of this subtree. A substituted pair already holds a result beside its call,
    // and that call must not be found again.
    if (op == op_colon || op == op_substituted_pair) return false;
    if (op == op_call) {
      expression_node* callee = n->left_node();
      if (callee == nullptr) return false;
      if (callee->type_of_operation == op_ref_use || callee->type_of_operation == op_ref_list) {
        const int32_t symbol = callee->right_value();
        // A marked call is expanded whatever the lists say: only a call they admit is marked.
        const bool wanted = !marking || (valid_symbol(symbol) && callee->left.value() != expand_mark_never &&
                                         expansion_should_process_symbol(symbol));
        // The order decides the messages: a call the lists refuse is passed over in silence, while
        // the two later tests queue their own refusals.
        if (wanted && expand_routine_available(symbol) && expand_can_inline_at_level(symbol, level)) {
          // Written into the reference's left word, where expansion_should_process_call reads it
          // ahead of the lists.
          if (marking) callee->left.set_value(expand_mark_expand);
          return true;
        }
      }
      // The call itself was not taken; its right operand holds the arguments, which may contain
      // other calls.
      n = op_has_right(op) ? n->right_node() : nullptr;
      continue;
    }
    // The operator tables are asked first, because a word that is no operand may hold a plain
    // value, such as the mark on a callee reference, and must not be followed as a pointer.
    expression_node* left = op_has_left(op) ? n->left_node() : nullptr;
    expression_node* right = op_has_right(op) ? n->right_node() : nullptr;
    if (left != nullptr && right != nullptr) {
      if (expand_find_call_in_expr(left, marking, level)) return true;
      n = right;
    } else {
      n = left != nullptr ? left : right;
    }
  }
  return false;
}

void expand_collect_candidates() {
  expansion_state& e = expansion();
  for (statement_record* s = current_unit_globals.last_statement; s != nullptr; s = s->lexical_pred) {
    // Set before the tests, which queue their refusals on this statement.
    e.current_statement = s;
    if ((s->stmt_flags & stmt_flag_protected) != 0) continue;
    const int32_t level = expand_statement_level(s);
    switch (s->type_of_statement) {
      case stmt_kind_assignment:
      case stmt_kind_logical_if:
      case stmt_kind_block_if:
      case stmt_kind_return:
        if (expand_find_call_in_expr(s->stmt_expression, false, level)) expand_push_candidate(s, 1);
        break;
      case stmt_kind_call: {
        expression_node* c = s->stmt_expression;
        if (c == nullptr || c->type_of_operation == op_argument_holder || c->type_of_operation == op_intrinsic_call2 ||
            !op_has_left(c->type_of_operation) || c->left_node() == nullptr) {
          break;
        }
        const expression_node* callee = c->left_node();
        if (is_plain_reference(callee) || callee->type_of_operation == op_ref_list) {
          const int32_t symbol = callee->right_value();
          if (expand_routine_available(symbol) && expand_can_inline_at_level(symbol, level)) {
            // Mark 0 says the called routine itself passed. The arguments are then not searched,
            // so the statement is pushed once.
            expand_push_candidate(s, 0);
            break;
          }
        }
        // The routine itself was refused, but a function called in its arguments may still be
        // expanded; mark 1 records that.
        if (op_has_right(c->type_of_operation) && expand_find_call_in_expr(c->right_node(), false, level)) {
          expand_push_candidate(s, 1);
        }
        break;
      }
      default: break;
    }
  }
}

bool expand_prepare_call(statement_record* s) {
  expansion_state& e = expansion();
  // Results of the previous candidate are cleared first, since the failure and self_refused flags
  // are read after the load to judge this one.
  e.reversible = false;
  e.failure = false;
  e.self_refused = false;
  const int32_t level = expand_statement_level(s);
  switch (s->type_of_statement) {
    case stmt_kind_assignment:
    case stmt_kind_logical_if:
    case stmt_kind_block_if:
    case stmt_kind_return:
      if (!find_and_load(s->stmt_expression, level)) {
        if (!e.self_refused) expansion_report_callee(msg_not_saved_for_inlining, nullptr);
        return false;
      }
      e.mode = 2;
      return true;
    case stmt_kind_call: {
      e.call_statement = s;
      expression_node* c = s->stmt_expression;
      const expression_node* callee = c != nullptr && op_has_left(c->type_of_operation) ? c->left_node() : nullptr;
      // A callee that is no plain reference gives symbol 0, which skips the direct load below and
      // leaves the arguments to be tried.
      e.callee_symbol = is_plain_reference(callee) ? callee->right_value() : 0;
      if (valid_symbol(e.callee_symbol)) set_routine_name(e.callee_symbol);
      // The scan admitted the routine itself only with the third scratch word 0: otherwise its
      // own tests refused it, and only the calls in its arguments may be expanded.
      if (s->scratch4 == 0 && valid_symbol(e.callee_symbol) && !expands_itself(e.callee_symbol)) {
        // The scan did not consult the user's lists, so they take effect here. A refusal ends the
        // preparation without trying the arguments.
        if (!expansion_should_process_statement(s)) {
          expansion_report_callee(msg_not_inlined_by_request, nullptr);
          return false;
        }
        // The routine behind a formal parameter is known only at run time, so a saved routine of
        // the same name would be the wrong body.
        if ((sym_fetch(e.callee_symbol)->flags & flag_formal_parameter) != 0) {
          expansion_report_callee(msg_not_inlined_formal, nullptr);
          return false;
        }
        if (switch_block.ipa_mode != 0) e.reversible = true;
        const counted_string name = cs(e.routine_name, e.name_length);
        const bool loaded = library_in_use() ? lib_load_routine(name) : lib_reload_unit(name, false);
        // The failure flag overrides the load's own answer, so a routine that was loaded but
        // raised it is still refused.
        if (e.failure) {
          expansion_report_callee(msg_not_saved_for_inlining, nullptr);
          return false;
        }
        if (loaded) {
          e.mode = 3;
          return true;
        }
      }
      // Reached when the routine itself was ruled out or not loaded. A function in the arguments
      // then becomes the thing to expand, which is why the mode is 2 although the statement is a
      // CALL.
      if (c != nullptr && op_has_right(c->type_of_operation) && find_and_load(c->right_node(), level)) {
        e.mode = 2;
        return true;
      }
      expand_report_registry_reason(cs(e.routine_name, e.name_length), s, true);
      return false;
    }
    default: msg_report_stmt(msg_not_inlined_statement_kind, e.call_statement); return false;
  }
}

}  // namespace lor
