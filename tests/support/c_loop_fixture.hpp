// A fixture for the phases that work on loops: a C text parsed in-process, its first function's
// IR left in place, and its DO loops (blocks of the DO statements, lexical order) at hand. The
// kernel options start from their values with every maximum open, so that a test can set an
// option the way the command line leaves it (command_line_option) or use the pragmas in the text.
// The temporaries pool is ready for the phases that make temporaries.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/parser_test_support.hpp"
#include "foundation/kernel_option_values.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {

class c_loop_fixture : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    opt_values_init();
    for (int32_t& m : kernel_option_values.maximum) m = 9999999;
    kernel_option_values.unit_scope_entered = true;
  }
  // Called once the text is parsed (parsing resets the switch block): a fixture's own settings.
  virtual void after_parse() {}
  // An option at the global scope, as a command-line switch such as -minconcurrent=N sets it.
  static void command_line_option(int32_t number, int32_t value) { opt_set_value(number, value, scope_global, false); }

  // Parses the text's first unit; the DO loops of the function in lexical order.
  std::vector<block_record*> parse_loops(const std::string& text) {
    parser_start_clean();
    c_statement_fragments_module_init();
    temp_pool_seam_reset();
    parse_first_unit(text);
    EXPECT_EQ(errors(), "") << text;
    temp_pool_init();
    after_parse();
    std::vector<block_record*> loops;
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_do) loops.push_back(s->block);
    return loops;
  }
  // The first DO loop of the text's function (a failure when there is none).
  block_record* parse_loop(const std::string& text) {
    std::vector<block_record*> loops = parse_loops(text);
    if (loops.empty()) {
      ADD_FAILURE() << "no DO loop in\n" << text << ir_dump();
      return nullptr;
    }
    return loops.front();
  }
};

}  // namespace lor::test
