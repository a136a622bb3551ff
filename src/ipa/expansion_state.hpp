// The state of the one call being expanded in line, shared by the call tests, the translation of
// symbols and expressions, the C checks, block rebuilding and the expansion driver.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "ir/symutil.hpp"

namespace lor {

struct statement_record;
struct expression_node;
struct block_record;

// The loaded routine's tables, in numbered form. The type cells and the cell index live in the
// type-cell module.
struct expansion_saved_tables {
  // Saved symbol records, symbol 1 in entry 1; word 24 (pass_word_b) is the translation into the
  // caller.
  std::vector<symbol_record> symbols;
  // The body in numbered form (library_memory.hpp): statements (scratch word 16 cleared), the
  // successor and predecessor links, expression nodes, blocks from the root's number, loops.
  std::vector<int32_t> statements;
  std::vector<int32_t> succ_links;
  std::vector<int32_t> pred_links;
  std::vector<int32_t> expressions;
  std::vector<int32_t> blocks;
  std::vector<int32_t> source_loops;
  int32_t statement_count = 0;
  int32_t links = 0;
  int32_t expression_count = 0;
  int32_t first_block = 0;
  int32_t block_count = 0;
  int32_t loop_count = 0;
  int32_t equivalences = 0;
  int32_t first_common_block = 0;
  std::vector<std::string> names;  // the saved symbols' names, symbol 1 in entry 1
  int32_t unit_kind = 0;  // the saved unit's class: 2 function, 3 subroutine
  int32_t symbol_count = 0;
  int32_t first_statement = 0;
  int32_t own_symbol = 0;  // the routine's own saved symbol
  // Saved statement s's copy in the caller, entry s (the link block rebuilding follows).
  std::vector<statement_record*> new_statements;
};

struct expansion_state {
  // Per unit and pass.
  int32_t passes_left = 0;
  int32_t expanded_this_pass = 0;
  int32_t total_expanded = 0;
  bool expanded_in_pass = false;
  bool expanded_in_unit = false;
  bool stop = false;
  bool cleanup_needed = false;
  bool names_changed = false;
  int32_t looplevel_limit = 0;
  statement_record* current_statement = nullptr;
  // The candidate buckets of the pass, one list head per nesting level (linked through the first
  // scratch word, in lexical order), and the deepest level that holds a candidate.
  std::vector<statement_record*> buckets;
  int32_t deepest_candidate_level = 0;
  // Per call.
  statement_record* call_statement = nullptr;
  char routine_name[256] = {};
  int32_t name_length = 0;
  int32_t callee_symbol = 0;
  int32_t mode = 0;  // 2 a function reference in the statement's expression; 3 a CALL statement
  expression_node* call_node = nullptr;
  bool reversible = false;
  bool failure = false;
  bool self_refused = false;  // the finder met a call it leaves under IPA (recursion)
  std::vector<int32_t> recursive_callees;  // routines whose expanded bodies called themselves
  bool tables_released = false;
  statement_record* new_list_head = nullptr;
  statement_record* new_list_tail = nullptr;
  statement_record* first_new_executable = nullptr;
  statement_record* last_new_executable = nullptr;
  statement_record* begin_marker = nullptr;
  block_record* block = nullptr;
  int32_t line = 0;
  int32_t result_temporary = 0;
  std::vector<int32_t> new_symbols;
  std::vector<expression_node*> binding_assignments;
  expression_node* deferred_data = nullptr;
  expression_node* deferred_equivalence = nullptr;
  expression_node* deferred_save = nullptr;
  expression_node* deferred_pointer = nullptr;
  int32_t return_count = 0;
  statement_record* return_chain = nullptr;
  int32_t end_statement = 0;     // the saved END-like statement that has flow predecessors, 0 none
  int32_t header_statement = 0;  // the saved routine header
  // Set while the copied body has produced no RETURN with a value (the empty-body test).
  bool no_value = false;
  // The reversible form: the call as it stood, and for an empty body its begin marker and the
  // flow predecessor the ipa-call statement follows.
  expression_node* call_copy = nullptr;
  statement_record* empty_begin_marker = nullptr;
  statement_record* empty_predecessor = nullptr;
  expansion_saved_tables saved;
};

expansion_state& expansion();
// Zeroes the state.
void expandstate_init();

}  // namespace lor
