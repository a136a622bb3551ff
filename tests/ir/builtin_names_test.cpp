// The builtin name tree: definitions, blank-padded lookup, per-unit marks, the system and host names.
#include "ir/builtin_names.hpp"

#include <gtest/gtest.h>

#include <string>

#include "c_types/cpdata_type_node.hpp"
#include "symtab_fixture.hpp"

namespace lor {
namespace {

// Each test starts from an empty tree, since builtin_module_init drops earlier definitions;
// without it a lookup could succeed on a name another test defined.
class Builtins : public test::symtab_test {
 protected:
  void SetUp() override {
    test::symtab_test::SetUp();
    builtin_module_init();
  }
};

TEST_F(Builtins, TheFirstDefinitionOfANameStays) {
  c_type_node short_type;
  short_type.kind = ctype_short;
  c_type_node* first = &short_type;
  builtin_define(cs("_X"), first, 1, 0x40000, 2);
  // The second definition differs in every argument, so if it replaced or merged into the first
  // node, the checks below would show it.
  builtin_define(cs("_X"), nullptr, 0, 0, 0);
  builtin_node* node = nullptr;
  ASSERT_TRUE(builtin_lookup_text(cs("_X"), node));
  EXPECT_EQ(node->result_ctype, first);
  EXPECT_EQ(node->call_flag, 1);
  EXPECT_EQ(node->flags_or, flag_builtin_routine);
  EXPECT_EQ(node->flags2_or, 2u);
  EXPECT_EQ(node->user_symbol, 0);
}

TEST_F(Builtins, SystemNamesAreFoundBySymbolNameUnderBlankPadding) {
  builtin_define_system_names(nullptr);
  builtin_node* node = nullptr;
  ASSERT_TRUE(builtin_lookup_symbol(symbol("_HALT"), node));
  // The node's key is the length of its name, so the string is built from both.
  EXPECT_EQ(std::string(node->name, node->key), "_HALT");
  EXPECT_EQ(node->call_flag, 1);
  EXPECT_EQ(node->flags_or, flag_builtin_routine);
  EXPECT_TRUE(builtin_lookup_text(cs("_HALT   "), node));
  // Padding makes trailing blanks irrelevant, but a prefix still differs: "_HAL" has a blank where
  // "_HALT" has its T.
  EXPECT_FALSE(builtin_lookup_symbol(symbol("_HAL"), node));
  EXPECT_FALSE(builtin_lookup_symbol(sym_new(0, false)->number, node));  // unnamed: an empty name
  int32_t flagged = 0;
  for (const builtin_system_name& b : builtin_system_names) {
    ASSERT_TRUE(builtin_lookup_text(cs(b.name), node)) << b.name;
    // Summing the flags counts the marked names; _HALT and _SVPCTX give two of the expected 3.
    flagged += node->call_flag;
  }
  EXPECT_EQ(flagged, 3);
  EXPECT_TRUE(builtin_lookup_text(cs("_SVPCTX"), node));
  EXPECT_EQ(node->call_flag, 1);
  EXPECT_FALSE(builtin_lookup_text(cs("__builtin_va_start"), node));
}

TEST_F(Builtins, MarksResetReachesEveryNode) {
  builtin_define_system_names(nullptr);
  builtin_define_host_names(nullptr);
  builtin_node* node = nullptr;
  for (const builtin_system_name& b : builtin_system_names) {
    builtin_lookup_text(cs(b.name), node);
    // The mark is written through the pointer into the tree itself, so a later lookup of the name
    // sees it. Any nonzero value would do, since new nodes hold 0.
    node->user_symbol = 5;
  }
  for (const char* name : builtin_host_names) {
    ASSERT_TRUE(builtin_lookup_text(cs(name), node)) << name;
    node->user_symbol = 5;
  }
  // Both name sets are in the tree and marked at this point, so a reset that missed either one
  // would leave a 5 behind.
  builtin_marks_reset();
  for (const builtin_system_name& b : builtin_system_names) {
    builtin_lookup_text(cs(b.name), node);
    EXPECT_EQ(node->user_symbol, 0) << b.name;
  }
  for (const char* name : builtin_host_names) {
    builtin_lookup_text(cs(name), node);
    EXPECT_EQ(node->user_symbol, 0) << name;
  }
}

TEST_F(Builtins, HostNamesAreOneTypeNameAndFourCalls) {
  builtin_define_host_names(nullptr);
  builtin_node* node = nullptr;
  ASSERT_TRUE(builtin_lookup_text(cs("__builtin_va_list"), node));
  EXPECT_EQ(node->type_name, 1);
  EXPECT_EQ(node->flags_or, 0u);
  ASSERT_TRUE(builtin_lookup_text(cs("__builtin_va_arg"), node));
  EXPECT_EQ(node->type_name, 0);
  EXPECT_EQ(node->flags_or, flag_builtin_routine);
  builtin_module_init();  // empties the tree
  EXPECT_FALSE(builtin_lookup_text(cs("__builtin_va_arg"), node));
}

}  // namespace
}  // namespace lor
