// The C layer's source line map (lookups, the input-file entry, clamping near the int32 limits,
// also through the scanner's line markers), the declaration-line table and the member-alignment
// stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/scanner_test_support.hpp"
#include "options/option_table.hpp"

namespace lor {
namespace {

struct looked_up {
  int32_t line;
  std::string name;  // the field, trailing blanks removed
  int32_t length;
};
bool operator==(const looked_up& a, const looked_up& b) {
  return a.line == b.line && a.name == b.name && a.length == b.length;
}
std::ostream& operator<<(std::ostream& os, const looked_up& l) {
  return os << "{" << l.line << ", \"" << l.name << "\", " << l.length << "}";
}

looked_up lookup(int32_t line, int32_t field_size = 32) {
  std::vector<char> field(static_cast<std::size_t>(field_size));
  int32_t source = 0, length = 0;
  srcline_lookup(line, source, field.data(), field_size, length);
  std::string name(field.data(), field.size());
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return {source, name, length};
}

class LineMap : public test::scanner_fixture {
 protected:
  void SetUp() override {
    test::scanner_fixture::SetUp();
    cpdata_module_init();
  }
  static void add(int32_t first_line, int32_t offset, const char* name) { srcline_add(first_line, offset, cs(name)); }
};

TEST_F(LineMap, LookupsFollowTheEntryInForce) {
  // No entry: the line itself and a name of two blanks.
  EXPECT_EQ(lookup(57), (looked_up{57, "", 2}));

  // Only the input file's entry: the input name, the line unchanged.
  switch_block.input_file_name.assign("prog.c");
  srcline_start_file();
  EXPECT_EQ(srcline_count(), 1);
  EXPECT_EQ(lookup(57), (looked_up{57, "prog.c", 6}));

  // Entries from lines 0 and 10: line 9 maps through the first, line 10 through the second.
  add(10, 90, "inc.h");
  struct row {
    int32_t line;
    looked_up expected;
  };
  const std::vector<row> rows = {
      {0, {0, "prog.c", 6}},   {9, {9, "prog.c", 6}},     {10, {100, "inc.h", 5}},
      {11, {101, "inc.h", 5}}, {-3, {-3, "prog.c", 6}},  // before every entry: the first entry
  };
  for (const row& r : rows) EXPECT_EQ(lookup(r.line), r.expected) << r.line;
  // A field shorter than the name is cut; the length is the name's own.
  EXPECT_EQ(lookup(12, 3), (looked_up{102, "inc", 5}));

  // Entries out of order: the first entry whose successor starts after the line.
  srcline_clear();
  add(0, 0, "a");
  add(20, 0, "b");
  add(10, 0, "c");
  EXPECT_EQ(lookup(15).name, "a");
  EXPECT_EQ(lookup(25).name, "c");  // no successor starts after it: the last entry
  EXPECT_EQ(lookup(5).name, "a");
}

// The source the first line marker names is the user's file; only for the map of the input the
// switch block now names.
TEST_F(LineMap, MarkedSourceNameIsTheFirstMarkersOfTheCurrentInput) {
  switch_block.input_file_name.assign("LPREO_a.c");
  srcline_start_file();
  EXPECT_EQ(srcline_marked_source_name(), "");  // no marker
  add(1, -1, "a.c");
  add(3, 0, "<built-in>");
  EXPECT_EQ(srcline_marked_source_name(), "a.c");
  switch_block.input_file_name.assign("b.c");  // a map started for another input
  EXPECT_EQ(srcline_marked_source_name(), "");
}

// A new input file forgets the declaration lines of the one before: they are that file's lines.
TEST_F(LineMap, StartingAFileForgetsTheDeclarationLines) {
  symbol_decl_line_set(7, 70);
  switch_block.input_file_name.assign("next.c");
  srcline_start_file();
  EXPECT_EQ(symbol_decl_line(7), -1);
  EXPECT_EQ(symbol_decl_lines_capacity(), 100);
}

TEST_F(LineMap, InputFileEntryTakesTheNameUpToItsFirstBlankAndAtMost255Characters) {
  switch_block.input_file_name.assign("dir/main.c rest");
  srcline_start_file();
  EXPECT_EQ(lookup(3), (looked_up{3, "dir/main.c", 10}));

  const std::string long_name(300, 'n');
  switch_block.input_file_name.assign(cs(long_name.c_str()));
  srcline_start_file();
  EXPECT_EQ(srcline_count(), 1);
  EXPECT_EQ(lookup(1, 512).length, 255);
}

TEST_F(LineMap, SourceLinesClampAtTheInt32LimitsInsteadOfWrapping) {
  struct row {
    int32_t first_line;
    int32_t offset;
    int32_t line;
    int32_t expected;
  };
  const std::vector<row> rows = {
      {1, INT32_MAX - 2, 2, INT32_MAX},   // exactly the limit
      {1, INT32_MAX - 2, 3, INT32_MAX},   // one past it
      {1, INT32_MAX, 1000, INT32_MAX},
      {0, INT32_MIN, 0, INT32_MIN},
      {0, INT32_MIN + 1, -5, INT32_MIN},  // below the lower limit
  };
  for (const row& r : rows) {
    srcline_clear();
    add(r.first_line, r.offset, "f.c");
    EXPECT_EQ(lookup(r.line).line, r.expected) << r.first_line << " " << r.offset << " " << r.line;
  }
}

TEST_F(LineMap, LineMarkerAtTheLargestLineNumberDoesNotWrapLaterLines) {
  const std::vector<test::scanned> tokens = scan(
      "# 2147483647 \"f.c\"\n"
      "a\n"
      "b\n"
      "c\n"
      "@\n");
  ASSERT_EQ(tokens.size(), 3u);
  for (const test::scanned& t : tokens) {
    int32_t line = 0;
    char* name = nullptr;
    ctoken_source_position(t.line, line, name);
    EXPECT_EQ(line, INT32_MAX) << t;
    EXPECT_STREQ(name, "f.c");
  }
  // The scanner's own line arithmetic of its syntax-error line clamps the same way.
  EXPECT_EQ(errors(), "Error: line 2147483647, column 1, file f.c:  syntax error.\n");
}

TEST_F(LineMap, DeclarationLinesGrowInStepsOf500AndReleaseDroppedSymbols) {
  EXPECT_EQ(symbol_decl_lines_capacity(), 100);
  EXPECT_EQ(symbol_decl_line(1), -1);
  symbol_decl_line_set(7, 70);
  symbol_decl_line_set(1234, 12);
  EXPECT_EQ(symbol_decl_lines_capacity(), 1500);
  EXPECT_EQ(symbol_decl_line(7), 70);  // kept across the growth
  EXPECT_EQ(symbol_decl_line(1234), 12);
  for (int32_t s = 101; s <= 1500; ++s) {
    if (s != 1234) {
      ASSERT_EQ(symbol_decl_line(s), -1) << s;
    }
  }
  EXPECT_EQ(symbol_decl_line(1501), -1);
  EXPECT_EQ(symbol_decl_line(0), -1);
  symbol_decl_line_set(0, 5);  // no symbol 0: ignored
  symbol_decl_line_set(1500, 15);
  EXPECT_EQ(symbol_decl_lines_capacity(), 1500);
  symbol_decl_line_set(1501, 16);
  EXPECT_EQ(symbol_decl_lines_capacity(), 2000);

  // A unit ended with 1600 symbols and the next starts with 8: entries 9 .. 1600 are dropped.
  symbol_decl_line_set(8, 80);
  symbol_decl_lines_release(8, 1600);
  EXPECT_EQ(symbol_decl_line(8), 80);
  EXPECT_EQ(symbol_decl_line(1234), -1);
  EXPECT_EQ(symbol_decl_line(1500), -1);
  EXPECT_EQ(symbol_decl_line(1501), -1);
  // The range ends at the capacity.
  symbol_decl_lines_release(0, 1'000'000);
  EXPECT_EQ(symbol_decl_line(7), -1);
}

TEST_F(LineMap, MemberAlignmentStackStaysWithinItsDepths) {
  EXPECT_EQ(member_alignment_depth(), 1);
  member_alignment_set(2);
  member_alignment_pop();  // at depth 1: stays
  EXPECT_EQ(member_alignment_depth(), 1);
  EXPECT_EQ(member_alignment_current(), 2);
  member_alignment_push();
  EXPECT_EQ(member_alignment_depth(), 2);
  EXPECT_EQ(member_alignment_current(), 2);  // copied one level up
  member_alignment_set(4);
  member_alignment_pop();
  EXPECT_EQ(member_alignment_current(), 2);
  for (int32_t k = 0; k < 150; ++k) member_alignment_push();
  EXPECT_EQ(member_alignment_depth(), 100);
  member_alignment_set(16);
  member_alignment_push();  // at depth 100: stays
  EXPECT_EQ(member_alignment_depth(), 100);
  EXPECT_EQ(member_alignment_current(), 16);
  member_alignment_pop();
  EXPECT_EQ(member_alignment_depth(), 99);
  EXPECT_EQ(member_alignment_current(), 2);
}

TEST_F(LineMap, EachInputFileRestartsTheAlignmentStackFromTheSwitchAndOption) {
  constexpr int32_t struct_align = 47;  // the STRUCT_ALIGN option's integer cell
  struct row {
    std::uint8_t member_alignment_one;
    int32_t struct_align_given;  // 0: not given
    int32_t expected;
  };
  const std::vector<row> rows = {{0, 0, 16}, {0, 4, 4}, {0, 1, 1}, {1, 0, 1}, {1, 8, 1}};
  for (const row& r : rows) {
    switch_block.member_alignment_one = r.member_alignment_one;
    option_cells.int_state[struct_align] = r.struct_align_given != 0 ? cell_given : cell_untouched;
    option_cells.int_value[struct_align] = r.struct_align_given;
    member_alignment_push();
    member_alignment_set(2);
    srcline_start_file();
    EXPECT_EQ(member_alignment_depth(), 1);
    EXPECT_EQ(member_alignment_current(), r.expected) << int(r.member_alignment_one) << " " << r.struct_align_given;
  }
}

TEST_F(LineMap, ModuleInitialiserStartsEveryPart) {
  add(0, 5, "x.c");
  symbol_decl_line_set(600, 1);
  member_alignment_push();
  cpdata_first_line_clear();
  EXPECT_FALSE(cpdata_first_line_pending());
  cpdata_module_init();
  EXPECT_TRUE(cpdata_initialised());
  EXPECT_TRUE(cpdata_first_line_pending());
  EXPECT_EQ(srcline_count(), 0);
  EXPECT_EQ(symbol_decl_lines_capacity(), 100);
  EXPECT_EQ(member_alignment_depth(), 1);
  EXPECT_EQ(member_alignment_current(), 16);  // natural up to the host's largest, long double
}

}  // namespace
}  // namespace lor
