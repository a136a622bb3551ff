// Shared by the tests of the passes over parsed units: a C text parsed unit by unit as the per-file
// driver does it, a pass run on each unit, and the units printed as C into one output file.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "c_layer/cpdata.hpp"
#include "c_layer/parser_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "messages/notation.hpp"
#include "output/c_printer.hpp"
#include "output/cprint_output.hpp"
#include "output/keyword_table.hpp"
#include "output/printer_test_support.hpp"
#include "support/ir_checker.hpp"
#include "support/parse_print_fixture.hpp"

namespace lor::test {

// A test-case name from a C text: letters and digits kept, the rest '_', at most 60 characters.
inline std::string case_name(const char* text) {
  std::string n;
  for (const char* p = text; *p != '\0' && n.size() < 60; ++p)
    n += std::isalnum(static_cast<unsigned char>(*p)) != 0 ? *p : '_';
  return n;
}

// Every block of the current unit (the root block included) gets the bits.
inline void unit_blocks_set_features(std::uint32_t bits) {
  std::vector<block_record*> stack;
  if (current_unit_globals.root_block != nullptr) stack.push_back(current_unit_globals.root_block);
  while (!stack.empty()) {
    block_record* b = stack.back();
    stack.pop_back();
    b->feature_flags |= bits;
    for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) stack.push_back(c);
  }
}

// The blocks of the current unit of a kind.
inline int count_blocks_of_kind(int32_t kind) {
  int n = 0;
  std::vector<block_record*> stack;
  if (current_unit_globals.root_block != nullptr) stack.push_back(current_unit_globals.root_block);
  while (!stack.empty()) {
    block_record* b = stack.back();
    stack.pop_back();
    if (b->block_kind == kind) ++n;
    for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) stack.push_back(c);
  }
  return n;
}

class unit_print_fixture : public parse_print_fixture {
 protected:
  void SetUp() override {
    parse_print_fixture::SetUp();
    units_reset(true);
    print_keyword_table_init();
    switch_block.input_file_name.assign("in.i");
    srcline_start_file();
  }

  // Parses the text, runs the pass on every unit without C errors, checks the IR after it and
  // prints the unit. Returns the printed file.
  std::string print_file(const std::string& text, const std::function<void()>& pass) {
    return parse_pass_print(text, pass);
  }
};

// The text between the first line that holds `from` and the end of the function (a line "}").
inline std::string body_of(const std::string& printed, const std::string& from) {
  const std::size_t start = printed.find(from);
  if (start == std::string::npos) return "";
  const std::size_t line = printed.rfind('\n', start);
  const std::size_t end = printed.find("\n}\n", start);
  return printed.substr(line == std::string::npos ? 0 : line + 1,
                        end == std::string::npos ? std::string::npos : end + 3 - (line + 1));
}

}  // namespace lor::test
