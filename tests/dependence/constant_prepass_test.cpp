// The constant pre-pass over parsed C units: which variables become named constants.
#include "dependence/constant_prepass.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "support/named_cases.hpp"
#include "foundation/switch_block.hpp"
#include "ir/symutil.hpp"

namespace lor::test {
namespace {

// Each table row holds a small C unit and what the pre-pass must conclude about its variables. The
// parameterised test parses the text, runs the pass over the resulting symbols, then reads the
// known-value flag and the value back from the symbol records. A separate test plants a value
// before the pass runs. Both turn the pointer analysis switch on before parsing.
struct prepass_case {
  const char* name;
  const char* text;
  std::vector<const char*> constants;      // "n=100"
  std::vector<const char*> not_constants;  // names
};

const prepass_case prepass_cases[] = {
    {"a constant before the first branch, used in loops",
     "int f(int *a) { int n, i; n = 100; for (i = 0; i < n; i++) a[i * n] = i; return 0; }\n", {"n=100"}, {"i"}},
    {"assigned again in a loop", "int f(int *a) { int n, i; n = 4; for (i = 0; i < 9; i++) n = n + a[i]; return n; }\n",
     {}, {"n"}},
    {"assigned a constant twice in the prefix", "int f(void) { int n; n = 1; n = 2; return n; }\n", {}, {"n"}},
    {"read before its constant assignment", "int f(void) { int n, m; m = n; n = 3; return n + m; }\n", {}, {"n"}},
    {"read in its own initialising statement", "int f(void) { int n; n = n * 0 + 3; return n; }\n", {}, {"n"}},
    {"after the first branch", "int f(int k) { int n; if (k) k = 2; n = 5; return n + k; }\n", {}, {"n"}},
    {"address taken, static, file scope and formal",
     "int g;\nint h(int *);\nint f(int k) { int n; static int s; n = 1; s = 2; g = 3; k = 4; h(&n); return n + s + k; }\n",
     {}, {"n", "s", "g", "k"}},
};

class constant_prepass_test : public parser_fixture, public ::testing::WithParamInterface<prepass_case> {
 protected:
  int32_t sym(const std::string& name) { return newest_symbol_named(name); }
};

TEST_P(constant_prepass_test, NamedConstants) {
  const prepass_case& c = GetParam();
  switch_block.pointer_analysis_switch = 1;
  parse_first_unit(c.text);
  ASSERT_TRUE(errors().empty()) << errors();
  ptr_scan_constant_assignments();
  for (const char* spec : c.constants) {
    const std::string s = spec;
    // For "n=100" the '=' is at index 1, so the name is "n" and the text from index 2 on converts
    // to 100.
    const std::string name = s.substr(0, s.find('='));
    const symbol_record* r = sym_fetch(sym(name));
    EXPECT_NE(r->flags & flag_value_known, 0u) << name;
    EXPECT_EQ(r->value, std::stoi(s.substr(s.find('=') + 1))) << name;
  }
  // Only the flag is checked here; whatever the value field holds is left open.
  for (const char* name : c.not_constants) EXPECT_EQ(sym_fetch(sym(name))->flags & flag_value_known, 0u) << name;
}

INSTANTIATE_TEST_SUITE_P(cases, constant_prepass_test, ::testing::ValuesIn(prepass_cases),
                         [](const ::testing::TestParamInfo<prepass_case>& info) { return case_test_name(info.param.name); });

// The assignment of 7 is the kind the pass accepts: a single constant, stored before any read or
// branch. The record already says 3, so a pass that overwrote known values would show up as 7.
TEST_F(constant_prepass_test, AVariableWithAValueKeepsIt) {
  switch_block.pointer_analysis_switch = 1;
  parse_first_unit("int f(void) { int n; n = 7; return n; }\n");
  symbol_record* r = sym_fetch(sym("n"));
  r->flags |= flag_value_known;
  r->value = 3;
  ptr_scan_constant_assignments();
  EXPECT_EQ(sym_fetch(sym("n"))->value, 3);
}

}  // namespace
}  // namespace lor::test
