// Shared by the parser tests: a clean start of the C front end, and the parse of a C text unit by
// unit the way the per-file driver does it, with what the diagnostics write on the error stream.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_declarations.hpp"
#include "c_layer/c_declare.hpp"
#include "c_layer/c_parser.hpp"
#include "c_layer/c_prototypes.hpp"
#include "c_layer/c_tags.hpp"
#include "c_layer/cpdata.hpp"
#include "scanner_test_support.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "ir/expr_fixture.hpp"
#include "ir/symtab_fixture.hpp"

namespace lor::test {

inline void parser_start_clean() {
  scanner_start_clean();
  start_symbol_table();
  start_expression_modules();   // the primary action builds symbol references
  cpdata_symbol_types_module_reset();  // and type chains, over the storage just started
  cpdata_module_init();
  stmtutil_module_init();  // the statement actions build IR statements
  stmtutil_pools_reset();
  c_actions_module_init();
  cdecl_reset();
  cdecl_module_reset();
  c_tags_module_reset();
  cproto_module_reset();
  cproto_module_init();
  cparse_reset();
}

struct unit_result {
  int32_t status = -1;
  int syntax_errors = -1;
  int optimisable = -1;
};

inline bool operator==(const unit_result& a, const unit_result& b) {
  return a.status == b.status && a.syntax_errors == b.syntax_errors && a.optimisable == b.optimisable;
}
inline std::ostream& operator<<(std::ostream& os, const unit_result& u) {
  return os << "{status " << u.status << ", errors " << u.syntax_errors << ", optimisable " << u.optimisable
            << "}";
}

class parser_fixture : public ::testing::Test {
 protected:
  void SetUp() override { parser_start_clean(); }

  // Parses the file as the per-file driver does: units while the scanner has more input, stopping
  // after a unit with syntax errors. Returns one result per unit.
  std::vector<unit_result> parse_units(const std::string& text, const std::string& name = "t.c") {
    path_ = dir_.file(name);
    write_file(path_, text);
    EXPECT_EQ(Lexinit(path_.c_str()), 0);
    cscan_set_more_input(1);
    std::vector<unit_result> units;
    ::testing::internal::CaptureStderr();
    for (int guard = 0; guard < 100000 && cscan_more_input() != 0; ++guard) {
      std::uint8_t errors = 0;
      std::uint8_t optimisable = 0;
      unit_result u;
      u.status = cparse_unit(errors, optimisable);
      u.syntax_errors = errors;
      u.optimisable = optimisable;
      units.push_back(u);
      if (errors != 0) break;
    }
    errors_ = ::testing::internal::GetCapturedStderr();
    Lexclose(path_.c_str());
    return units;
  }

  // Parses only the file's first unit and leaves the parser and the unit's IR at its end.
  unit_result parse_first_unit(const std::string& text, const std::string& name = "t.c") {
    path_ = dir_.file(name);
    write_file(path_, text);
    EXPECT_EQ(Lexinit(path_.c_str()), 0);
    cscan_set_more_input(1);
    std::uint8_t errors = 0;
    std::uint8_t optimisable = 0;
    ::testing::internal::CaptureStderr();
    unit_result u;
    u.status = cparse_unit(errors, optimisable);
    u.syntax_errors = errors;
    u.optimisable = optimisable;
    errors_ = ::testing::internal::GetCapturedStderr();
    Lexclose(path_.c_str());
    return u;
  }

  const std::string& errors() const { return errors_; }
  const std::string& path() const { return path_; }

  temp_dir dir_;
  std::string path_;
  std::string errors_;
};

// The syntax-error line of the C front end.
inline std::string syntax_error_line(int line, int column, const std::string& file) {
  return "Error: line " + std::to_string(line) + ", column " + std::to_string(column) + ", file " + file +
         ":  syntax error.\n";
}

}  // namespace lor::test
