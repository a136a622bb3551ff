// The option table: its rows and their order, the lookup by exact name and unambiguous prefix,
// the text helpers of the option machinery and the report routine.
#include "options/option_table.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "options_fixture.hpp"

namespace lor {
namespace {

// Checks the option table, the lookup of typed names in it, the text helpers and the message
// routine. Lookups need the table reset, initialised and built first; the helper lookup() then
// passes a name through the shared option_tokens and reads the outcome from current_option. Tests
// that expect messages run in a child process, where the output can be captured and the error flag
// they raise stays out of the other tests.
TEST(OptionTable, HoldsEveryRowInLowerCaseNameOrder) {
  opt_table_reset();
  opt_module_init();
  EXPECT_EQ(opt_table_row_count(), 0);
  opt_build_table();
  opt_build_table();  // a second build starts again
  ASSERT_EQ(opt_table_row_count(), option_row_count);
  EXPECT_EQ(option_row_count, 377);
  // Several rows may share an option number, as LIST and L share 4, so the distinct numbers are
  // collected apart from the row count.
  std::set<int32_t> numbers;
  for (int32_t i = 1; i <= opt_table_row_count(); ++i) {
    const option_row& row = opt_table_row(i);
    numbers.insert(row.option_number);
    const std::string name(row.name.c, static_cast<size_t>(row.name.trimmed_length()));
    // The cast matters because islower is undefined for a negative char.
    for (char ch : name) EXPECT_FALSE(std::islower(static_cast<unsigned char>(ch))) << name;
    if (i > 1) {
      // Strictly less also rules out two rows whose names differ merely in case.
      EXPECT_LT(opt_compare_ignore_case(opt_table_row(i - 1).name.view(), row.name.view()), 0) << name;
    }
    // Integer rows have a rule for their cell; list rows and ERROR have no cell.
    if (row.kind == opt_kind_integer) {
      // The rule and the row each record the cell, and the two must agree.
      const integer_option_rule* rule = integer_option_rule_for(row.option_number);
      ASSERT_NE(rule, nullptr) << name;
      EXPECT_EQ(rule->cell, row.cell) << name;
    } else if (row.kind == opt_kind_list || row.option_number == optno_error) {
      EXPECT_EQ(row.cell, -1) << name;
    } else {
      EXPECT_GE(row.cell, 0) << name;
      EXPECT_LT(row.cell, option_flag_cell_count) << name;
    }
  }
  EXPECT_EQ(static_cast<int32_t>(numbers.size()), option_number_count);
  EXPECT_EQ(*numbers.begin(), 0);
  EXPECT_EQ(*numbers.rbegin(), 208);
  EXPECT_EQ(std::string(opt_table_row(1).name.c, 1), "-");
  opt_table_reset();
}

// The row a typed name selects: its name and option number, or "none".
std::string lookup(const std::string& typed) {
  option_tokens.token_name.assign(cs(typed.c_str()));
  option_tokens.token_name_length = static_cast<int32_t>(typed.size());
  option_tokens.token_has_equal = 0;
  opt_make_token_text();
  // Cleared first, so that a hit from an earlier call cannot pass for a result of this one.
  current_option.option_found = 0;
  opt_lookup();
  if (current_option.option_found == 0) return "none";
  return std::string(current_option.name.c, static_cast<size_t>(current_option.name.trimmed_length())) + " " +
         std::to_string(current_option.option_number);
}

// An exact name wins over longer names it begins: "l" gives L although LIST also starts with it,
// and "listo" gives LISTO. A prefix must be long enough to leave one option, so "asse" finds
// ASSERTIONS while "ass" is ambiguous in the next test.
TEST(OptionTable, LookupTakesAnExactNameOrAPrefixOfOneOption) {
  opt_table_reset();
  opt_module_init();
  opt_build_table();
  struct {
    std::string typed;
    std::string row;
  } const cases[] = {
      {"LIST", "LIST 4"},
      {"list", "LIST 4"},
      {"LiSt", "LIST 4"},
      {"l", "L 4"},
      {"conc", "CONCU 27"},
      {"scalaro", "SCALAROPT 76"},
      {"asse", "ASSERTIONS 131"},
      {"-", "- 3"},
      {"address_r", "ADDRESS_RESOLUTION 88"},
      {"inline_and_c", "INLINE_AND_COPY 142"},
      {"listo", "LISTO 22"},
      {"nonamepartitioning", "NONAMEPARTITIONING 168"},
      {"x3", "X3H5 205"},
      {"listx", "none"},
      {"zz", "none"},
      {std::string(31, 'a'), "none"},
      {"cache_prefetch_line_count_x", "none"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookup(c.typed), c.row) << c.typed;
    // An unknown name is not an error at this level; the lookup just leaves option_found at 0.
    EXPECT_EQ(cmdline_error, 0) << c.typed;
  }
  opt_table_reset();
}

TEST(OptionTable, AnAmbiguousPrefixIsAFatalMessage) {
  // For example, "lis" begins both LIST and LISTO, which are different options, 4 and 22.
  for (const char* typed : {"lis", "ass", "inline_", "unr"}) {
    const test::child_result r = test::run_in_child([&] {
      test::start_messages();
      opt_table_reset();
      opt_module_init();
      opt_build_table();
      const std::string row = lookup(typed);
      std::printf("%s %d\n", row.c_str(), cmdline_error);
    });
    // The lookup still returns to its caller, with no row selected and the error flag set.
    EXPECT_EQ(r.out, std::string("none 1\n")) << typed;
    EXPECT_EQ(r.err, std::string(" Command line error -- Ambiguous switch: \"") + typed + "\".\n");
  }
}

TEST(OptionTable, TextHelpersIgnoreCaseAndTrailingBlanks) {
  EXPECT_EQ(opt_compare_ignore_case(cs("ab"), cs("AB   ")), 0);
  EXPECT_EQ(opt_compare_ignore_case(cs("ab"), cs("abc")), -1);
  EXPECT_EQ(opt_compare_ignore_case(cs("abd"), cs("ABC")), 1);
  // The order is that of lower-case letters: '_' (95) comes before 'r' (114), though it would come
  // after 'R' (82). Table order depends on this for names with underscores.
  EXPECT_EQ(opt_compare_ignore_case(cs("address_resolution"), cs("ADDRESSRESOLUTION")), -1);
  EXPECT_EQ(opt_compare_ignore_case(cs(""), cs("   ")), 0);
  EXPECT_TRUE(opt_equal_ignore_case(cs("Routine"), cs("ROUTINE ")));
  // A mismatch returns the difference of the lower-cased characters, here -1.
  EXPECT_EQ(opt_compare_prefix(3, cs("abc"), cs("ABD")), 'c' - 'd');
  EXPECT_EQ(opt_compare_prefix(2, cs("abc"), cs("abd")), 0);
  // A count beyond both texts is allowed; the text that ends first ranks lower.
  EXPECT_EQ(opt_compare_prefix(5, cs("ab"), cs("abc")), -1);
  EXPECT_EQ(opt_compare_prefix(5, cs("abc "), cs("ab")), 1);
  EXPECT_EQ(opt_trimmed_length(cs("a b  ")), 3);
  EXPECT_EQ(opt_trimmed_length(cs("    ")), 0);
  EXPECT_EQ(opt_to_lower_char('Q'), 'q');
  // A byte outside ASCII passes through unchanged.
  EXPECT_EQ(opt_to_lower_char('\xC4'), '\xC4');
  char text[] = "blas1,essl";
  // The count limits the change to the first four characters, so "essl" stays in lower case.
  opt_upper_case(text, 4);
  EXPECT_STREQ(text, "BLAS1,essl");
}

TEST(OptionTable, MessagesAreErrorsOrWarnings) {
  const test::child_result r = test::run_in_child([] {
    test::start_messages();
    opt_table_reset();
    // The last argument chooses the severity: false gives a warning, which returns false and
    // leaves cmdline_error at 0, while true gives an error, which returns true and sets it.
    const bool warned = opt_message(200762, opt_no_text(), opt_no_text(), false);
    std::printf("%d %d\n", warned, cmdline_error);
    // Trailing blanks of the texts are cut.
    const bool failed = opt_message(200502, cs("input file   "), cs("in=a.c     "), true);
    std::printf("%d %d\n", failed, cmdline_error);
  });
  EXPECT_EQ(r.out, "0 0\n1 1\n");
  EXPECT_EQ(r.err,
            " Command line warning -- Obsolete option inline_and_remove, replacing with inline_and_copy.\n"
            " Command line error -- input file previously defined: \"in=a.c\".\n");
}

TEST(OptionTable, TokenTextJoinsNameAndValueWithinItsField) {
  option_tokens.token_name.assign("cmp");
  option_tokens.token_name_length = 3;
  option_tokens.token_value.assign(cs(std::string(256, 'v').c_str()));
  option_tokens.token_value_length = 256;
  option_tokens.token_has_equal = 1;
  opt_make_token_text();
  // The full text would take 3 + 1 + 256 = 260 characters, so it is cut to the 256 of the field.
  EXPECT_EQ(option_tokens.token_text_length, 256);
  EXPECT_EQ(std::string(opt_token_text().addr, 6), "cmp=vv");
  option_tokens.token_has_equal = 0;
  opt_make_token_text();
  // Without an equal sign the value is left out, although token_value still holds its 256
  // characters.
  EXPECT_EQ(option_tokens.token_text_length, 3);
  opt_table_reset();
}

}  // namespace
}  // namespace lor
