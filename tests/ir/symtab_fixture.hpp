// A fresh symbol table for each case: messages and storage managers started clean, the default
// type codes from the size switches, the table's initialisers, and a current statement so that
// diagnostics are kept for inspection.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/name_table.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/thing_manager.hpp"
#include "foundation/type_options.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "support/message_setup.hpp"

namespace lor::test {

inline void start_symbol_table() {
  start_messages();
  thing_module_init();
  pool_module_init();
  sparse_assoc_module_init();
  nt_forget_for_tests();
  symtab_forget_for_tests();
  type_options_module_init();
  type_options_set_from_sizes();
  symtab_globals_init();
  symutil_module_init();
}

class symtab_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_symbol_table();
    stmt.type_of_statement = stmt_kind_assignment;
    stmt.line = 7;
    current_unit_globals.current_statement = &stmt;
  }
  void TearDown() override { current_unit_globals = current_unit_globals_type{}; }

  // The symbol of the name in the name space, found or made.
  static int32_t symbol(const std::string& name, int32_t name_space = ns_ordinary) {
    int32_t n = 0;
    symbol_record* r = nullptr;
    sym_find_or_create(cs(name.c_str()), n, r, 0, name_space);
    return n;
  }
  static int32_t bound(const std::string& name, int32_t name_space = ns_ordinary) {
    int32_t n = 0;
    return sym_lookup_text(cs(name.c_str()), n, 0, name_space);
  }
  static std::string name_of(int32_t number) {
    char buffer[256];
    int32_t length = 0;
    sym_name(number, buffer, sizeof buffer, length);
    return std::string(buffer, static_cast<std::size_t>(length));
  }
  // The numbers of a scope's chain, head first.
  static std::vector<int32_t> chain(const scope_record* scope) {
    std::vector<int32_t> numbers;
    for (int32_t n = scope->chain_head; n != 0 && numbers.size() <= 1000; n = sym_fetch(n)->scope_next)
      numbers.push_back(n);
    return numbers;
  }

  statement_record stmt;
};

}  // namespace lor::test
