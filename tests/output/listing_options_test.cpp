// Options listing: the 62 rows in their order and groups, the five row forms, the letter rows, the
// name lists, and the heading again on a new page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "options/file_options.hpp"
#include "options/list_options.hpp"
#include "options/option_table.hpp"
#include "output/listing_test_support.hpp"
#include "output/options_listing.hpp"
#include "support/message_setup.hpp"

namespace lor::test {
namespace {

// The rows with every cell, value and list at its start (0 or empty) and the switches at their
// defaults; "" is a group break.
const std::vector<std::string> default_rows = {
    "   addressresolution=0", "   architecture=", "   arclimit=0", "",
    "   cache_prefetch_line_count=0", "   cacheline=0", "   cachesize=0", "   chunk=0", "   cmp=",
    "no cmpoptions", "no concurrentize", "",
    "   dpregisters=0", "",
    "   eiifg=0", "",
    "   fpregisters=0", "no fuse", "   fuselevel=0", "",
    "   heaplimit=0", "   hli=0", "",
    "no inline", "no inline_and_copy", "no inline_create", "   inline_depth=0", "no inline_from_files",
    "no inline_from_libraries", "   inline_looplevel=0", "no inline_manual", "   inline_optimize=0", "   input=",
    "no interchange", "no ipa", "no ipa_create", "   ipa_depth=0", "no ipa_from_files", "no ipa_from_libraries",
    "   ipa_looplevel=0", "no ipa_manual", "   ipa_optimize=0", "",
    "   limit=0", "   lines=0", "   list=", "   listingwidth=0", "   listoptions=k", "",
    "   machine=n", "   miifg=0", "   minconcurrent=0", "",
    "no namepartitioning", "no natural", "",
    "   optimize=0", "",
    "   processors=0", "",
    "no recursion", "   roundoff=0", "",
    "   scalaroptimize=0", "no scheduling", "   setassociativity=0", "no signed", "no skip", "no srlcd",
    "no stdio", "no suppress", "no syntax", "",
    "   unroll=0", "   unroll2=0", "   unroll3=0", ""};

std::string row(const std::string& text) { return std::string(8, ' ') + text; }

std::string heading_lines() { return "Options Used for this Program Unit\n\n"; }

class OptionsListing : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages();
    set_unit_name("main");
  }
  std::string listing() {
    list_options(file_.unit());
    return file_.text();
  }
  // Whether the listing holds the row as a line of its own.
  static bool has_row(const std::string& text, const std::string& r) {
    return text.find("\n" + row(r) + "\n") != std::string::npos;
  }
  listing_settings settings_;
  listing_file file_;
};

TEST_F(OptionsListing, SixtyTwoRowsInOrderAndGroups) {
  settings_.page_lines_ = listing_unlimited_page_lines;  // one page: the rows alone
  std::string expected = "\f\n" + line_at({{2, title30_version()}, {61, "main"}, {78, "Transformed"},
                                          {96, date_time()}, {123, page_text(1)}}) + "\n\n\n\n" + heading_lines();
  int rows = 0;
  for (const std::string& r : default_rows) {
    if (r.empty()) {
      expected += "\n";
    } else {
      expected += row(r) + "\n";
      ++rows;
    }
  }
  expected += "\n";
  EXPECT_EQ(rows, options_row_count);
  EXPECT_EQ(listing(), expected);
}

TEST_F(OptionsListing, RowFormsFollowTheSettings) {
  option_cells_type& c = option_cells;
  kernel_option_values_type& k = kernel_option_values;
  k.file_value[64] = -1;  // arclimit without limit
  k.file_value[16] = 2;   // on/off rows show "on" only for 1
  k.file_value[91] = 1;
  k.file_value[38] = -1;  // unroll rows with negative values are left out
  k.file_value[65] = -1;
  k.file_value[102] = -1;
  k.file_value[55] = 1;
  c.int_value[44] = 3;
  c.int_value[45] = 7;
  c.int_value[22] = 8;  // a second value of 0 is not shown
  c.int_value[41] = 4;
  c.int_value[42] = 2;
  c.flag[flag_natural_given] = 1;
  c.flag[flag_natural_p] = 1;
  c.flag[179] = 1;
  c.flag[67] = c.flag[64] = 1;  // scheduling d and s
  c.flag[27] = c.flag[44] = 1;  // syntax a and v
  c.flag[flag_compile_to_stdout] = 1;
  c.flag[flag_no_input] = 1;
  c.flag[flag_inline_create] = 1;
  opt_set_text(c.inline_library_name, cs("lib.il"));
  opt_set_text(c.arch_text, cs("x86"));
  c.flag[flag_inline] = 1;
  for (const char* name : {"a", "b", "c"}) opt_append_name_list(cs(name), c.inline_names.head);
  c.flag[flag_noipa] = 1;
  opt_append_name_list(cs("q"), c.noipa_names.head);
  switch_block.suppress_cells[0] = 0;  // d and w given
  switch_block.suppress_cells[6] = 0;
  switch_block.machine_n_allowed = 1;
  switch_block.processors_allowed = 0;
  settings_.processors_ = 9;
  switch_block.listoptions_k = 0;
  switch_block.listoptions_l = switch_block.listoptions_p = 1;

  const std::string text = listing();
  for (const char* r : {"   architecture=x86", "no arclimit", "   cache_prefetch_line_count=3,7", "   cachesize=8",
                        "   cmp=<stdout>", "no concurrentize", "   fuse", "   inline=a,b,c", "   inline_create=lib.il",
                        "no input", "no ipa=q", "   listoptions=lp", "   machine=s", "   namepartitioning=4,2",
                        "   natural=p", "   recursion", "   scheduling=ds", "   suppress=dw", "   syntax=av"})
    EXPECT_TRUE(has_row(text, r)) << r << "\n" << text;
  EXPECT_EQ(text.find("unroll"), std::string::npos);
  EXPECT_EQ(text.find("processors"), std::string::npos);
  // The group of the unroll rows writes nothing, so the section ends with syntax's break and the
  // last empty line.
  EXPECT_EQ(text.substr(text.size() - row("   syntax=av").size() - 3), row("   syntax=av") + "\n\n\n");
}

TEST_F(OptionsListing, LetterRowsWithNothingOnShowTheNoForm) {
  switch_block_type& sw = switch_block;
  sw.listoptions_c = sw.listoptions_k = sw.listoptions_l = sw.listoptions_n = sw.listoptions_p = sw.listoptions_s = 0;
  option_cells.flag[listoptions_t] = 1;  // t alone is not among the letters shown
  sw.machine_n_allowed = 0;
  sw.cmpoptions_i = 1;
  const std::string text = listing();
  EXPECT_TRUE(has_row(text, "no listoptions")) << text;
  EXPECT_TRUE(has_row(text, "no machine")) << text;
  EXPECT_TRUE(has_row(text, "   cmpoptions=i")) << text;
}

TEST_F(OptionsListing, ARowThatDoesNotFitGoesToANewPageUnderTheHeading) {
  settings_.page_lines_ = 20;
  const std::string text = listing();
  // Page 1: header, empty line, two empty lines, heading, empty line and rows up to 20 lines.
  const std::string page2 = "\f\n" + line_at({{2, title30_version()}, {61, "main"}, {78, "Transformed"},
                                             {96, date_time()}, {123, page_text(2)}}) + "\n\n" + heading_lines();
  const std::size_t at = text.find(page2);
  ASSERT_NE(at, std::string::npos) << text;
  // 2 header lines, 2 empty, 2 of the heading, then 14 lines of rows and breaks fill page 1.
  std::string first_page_rows;
  int lines = 0;
  for (const std::string& r : default_rows) {
    if (lines == 14) break;
    first_page_rows += r.empty() ? "\n" : row(r) + "\n";
    ++lines;
  }
  EXPECT_EQ(text.substr(at - first_page_rows.size(), first_page_rows.size()), first_page_rows);
  EXPECT_EQ(text.substr(at + page2.size(), row(default_rows[14]).size()), row(default_rows[14]));
  std::size_t pages = 0;
  for (std::size_t p = text.find('\f'); p != std::string::npos; p = text.find('\f', p + 1)) ++pages;
  EXPECT_EQ(static_cast<int32_t>(pages), settings_.counter_);
  EXPECT_GE(pages, 4u);
}

TEST(OptionsListingNames, NameListAndPackedNames) {
  start_messages();
  listing_settings settings;
  listing_file file;
  name_entry* head = nullptr;
  list_name_list(file.unit(), head, true);  // empty: nothing
  for (const char* name : {"a", "bb", "c"}) opt_append_name_list(cs(name), head);
  list_name_list(file.unit(), head, true);
  unit_write_char(file.unit(), '|', 1);
  list_name_list(file.unit(), head, false);
  LQQPLN(file.unit());
  EXPECT_EQ(file.text(), "=a,bb,c|a,bb,c\n");
  EXPECT_EQ(std::string(options_row_name(1).addr, 17), "addressresolution");
  EXPECT_EQ(options_row_name(62).length(), 7);
  EXPECT_EQ(options_row_name(0).length(), 0);
  while (head != nullptr) {
    name_entry* next = head->next;
    opt_free_name_entry(head);
    head = next;
  }
}

}  // namespace
}  // namespace lor::test
