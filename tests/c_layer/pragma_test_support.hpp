// Shared by the pragma tests: a parser fixture with the kernel option values started (every
// maximum open except those the pragmas clip against), and readable forms of the directive chains
// a parse leaves on directive statements and text symbols.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "c_layer/c_pragma_actions.hpp"
#include "c_layer/c_pragma_lines.hpp"
#include "foundation/kernel_option_values.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"
#include "parser_test_support.hpp"

namespace lor::test {

inline std::string symbol_text(int32_t number) {
  if (number < 1 || number > sym_count()) return "#" + std::to_string(number);
  char buffer[1100];
  int32_t length = 0;
  sym_name(number, buffer, static_cast<int32_t>(sizeof buffer), length);
  return std::string(buffer, static_cast<std::size_t>(length));
}

// One argument element: a reference by its name, a constant by its value, a nested cell by its
// code, an iterate clause as "iterate", anything else as "op N".
inline std::string element_text(const expression_node* e) {
  if (e == nullptr) return "";
  switch (e->type_of_operation) {
    case op_ref_use:
    case op_ref_read:
    case op_ref_list:
      return symbol_text(e->right.value());
    case op_constant:
      return std::to_string(e->left.value());
    case op_clause:
      return "[" + std::to_string(e->left.value()) + "]";
    case op_do_index:
      return "iterate";
    default:
      return "op " + std::to_string(e->type_of_operation);
  }
}

// A chain as "[738][758](a)[754](b)(c)"; a chain of text pieces as "text: # pragma x".
inline std::string chain_text(const expression_node* chain) {
  std::string out;
  const bool pieces = chain != nullptr && chain->type_of_operation == op_list;
  if (pieces) out = "text:";
  for (const expression_node* e = chain; e != nullptr; e = e->right.node()) {
    if (e->type_of_operation == op_clause) {
      out += "[" + std::to_string(e->left.value()) + "]";
    } else if (e->type_of_operation == op_list) {
      out += pieces ? " " + element_text(e->left.node()) : "(" + element_text(e->left.node()) + ")";
    } else {
      out += "{" + element_text(e) + "}";
      break;
    }
  }
  return out;
}

// The unit's directive statements in lexical order, by their chains.
inline std::vector<std::string> directive_statements() {
  std::vector<std::string> out;
  int32_t steps = 0;
  for (const statement_record* s = current_unit_globals.first_statement; s != nullptr && steps < 100000;
       s = s->lexical_succ, ++steps)
    if (s->type_of_statement == stmt_kind_directive) out.push_back(chain_text(s->stmt_expression));
  return out;
}

inline std::vector<statement_record*> statements_of_kind(int32_t kind) {
  std::vector<statement_record*> out;
  int32_t steps = 0;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr && steps < 100000;
       s = s->lexical_succ, ++steps)
    if (s->type_of_statement == kind) out.push_back(s);
  return out;
}

// The chains that declarations took over as text symbols (class 0 with flag 4), in symbol order.
inline std::vector<std::string> directive_symbols() {
  std::vector<std::string> out;
  for (int32_t n = 1; n <= sym_count(); ++n) {
    const symbol_record* r = sym_fetch(n);
    if (r->symbol_class == sym_class_default && (r->flags & flag_value_is_expression) != 0)
      out.push_back(chain_text(r->value_expr));
  }
  return out;
}

// The loop blocks of the unit in depth-first order.
inline std::vector<block_record*> loop_blocks() {
  std::vector<block_record*> out;
  std::vector<block_record*> stack;
  if (current_unit_globals.root_block != nullptr && current_unit_globals.root_block->block_inner != nullptr)
    stack.push_back(current_unit_globals.root_block->block_inner);
  while (!stack.empty()) {
    block_record* b = stack.back();
    stack.pop_back();
    out.push_back(b);
    if (b->block_next != nullptr) stack.push_back(b->block_next);
    if (b->block_inner != nullptr) stack.push_back(b->block_inner);
  }
  return out;
}

// The queued listing messages as (number, statement) pairs.
inline std::vector<std::pair<int32_t, const statement_record*>> queued_listing_messages() {
  std::vector<std::pair<int32_t, const statement_record*>> out;
  for (int32_t k = 1; k <= notation_stored_count(); ++k) {
    const message_record* m = notation_stored(k);
    out.emplace_back(m->message_class * 10000 + m->identifier,
                     stmt_num_to_ptr(notation_occurrence_statement(k), true));
  }
  return out;
}

inline std::vector<std::string> routine_names(const routine_name_record* list) {
  std::vector<std::string> out;
  for (const routine_name_record* r = list; r != nullptr; r = r->next) {
    out.emplace_back(r->name.c, static_cast<std::size_t>(r->name.trimmed_length()));
  }
  return out;
}

class pragma_fixture : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    stmtutil_module_init();
    stmtutil_pools_reset();
    c_statement_fragments_module_init();
    notation_reset();
    opt_values_init();
    for (int32_t& m : kernel_option_values.maximum) m = 9999999;
    kernel_option_values.maximum[17] = 6;
    kernel_option_values.maximum[18] = 4;
    kernel_option_values.maximum[72] = 5;
    kernel_option_values.maximum[73] = 5000;
    kernel_option_values.maximum[74] = 50000;
    kernel_option_values.unit_scope_entered = true;
  }

  // The warnings and errors a unit's parse writes, with the file name left blank as the
  // diagnostics show it for a file without line markers.
  std::string parse(const std::string& text) {
    parse_first_unit(text);
    return errors();
  }

  static int32_t current(int32_t option) { return kernel_option_values.current_value[option]; }
  static int32_t file(int32_t option) { return kernel_option_values.file_value[option]; }
  static int32_t global(int32_t option) { return kernel_option_values.global_value[option]; }
};

// The warning line of a pragma message on a line.
inline std::string warning(int line, const std::string& text) {
  return "Warning: line " + std::to_string(line) + ": file   : " + text + "\n";
}

}  // namespace lor::test
