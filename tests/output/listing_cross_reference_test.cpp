// Cross-reference and call summary: the table of variables and common blocks with their type, class
// and storage names, the abbreviations, and the call summary with its title and no rows; its row
// machinery (routine names, descending sort) when entries are asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/report_to_user.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "output/call_summary.hpp"
#include "output/cross_reference.hpp"
#include "output/listing_test_support.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

class CrossReference : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    set_unit_name("main");
  }
  // Makes a variable first and then overwrites its class, type, shape and flags, so common blocks
  // and functions come from the same call. The changed record is written back with sym_put.
  int32_t symbol(ir_unit& u, const std::string& name, int32_t cls, int32_t type, int32_t shape,
                 std::uint32_t cflags) {
    const int32_t n = ir_variable(u, name);
    symbol_record* r = sym_fetch(n);
    r->symbol_class = cls;
    r->type = type;
    r->shape = shape;
    r->cflags = cflags;
    sym_put(r);
    return n;
  }
  listing_settings settings_;
  listing_file file_;
};

// The two blanks before each field belong to the expected line: the type starts in column 17 + 2 =
// 19, right under its heading, and the storage name in 37 + 2 = 39.
std::string row(const std::string& name, const std::string& type, const std::string& cls, const std::string& storage) {
  return line_at({{1, name}, {17, "  " + type}, {26, "  " + cls}, {37, "  " + storage}});
}

TEST_F(CrossReference, RowsOfVariablesAndCommonBlocks) {
  ir_unit u = build_unit("x = 1\n");
  // Building the unit creates symbols of its own. Giving the listable ones class 16 takes them out
  // of the table, so the expected text depends only on the five symbols made next. Symbol numbers
  // run from 1 up to and including sym_count().
  for (int32_t n = 1; n <= sym_count(); ++n) {  // only the symbols made below are listed
    symbol_record* r = sym_fetch(n);
    if (r->symbol_class == sym_class_variable || r->symbol_class == sym_class_common_block) r->symbol_class = 16;
  }
  symbol(u, "count", sym_class_variable, 14, shape_scalar, 0);
  // The array shape, not the symbol class, turns "Var" into "Array" in the expected row.
  symbol(u, "table", sym_class_variable, 18, shape_array, cflag_static);
  symbol(u, "blk", sym_class_common_block, 0, shape_scalar, cflag_extern);
  symbol(u, "r", sym_class_variable, 10, shape_scalar, cflag_register);
  symbol(u, "f", sym_class_function, 14, shape_scalar, 0);  // not listed
  list_symbol_table(file_.unit());
  EXPECT_EQ(file_.text(),
            "\n" + line_at({{47, "CROSS REFERENCE TABLE"}}) + "\n\n\n" +
                line_at({{3, "Name"}, {19, "Type"}, {29, "Class"}, {39, "Storage"}}) + "\n" + std::string(80, '-') +
                "\n" + row("count", "s.INT", "Var", " Automatic") + "\n" +
                row("table", "d.REAL", "Array", " Static  ") + "\n" + row("blk", " ", "Comm Blk", " Static  ") + "\n" +
                row("r", "", "Var", " Register") + "\n\n" + "Abbreviations used in Source Program References\n\n" +
                joined({" A = used as actual argument", " D = Declared or Defined", " M = Contents may get modified",
                        " U = Its value is used"}));
}

TEST(CrossReferenceNames, TypeAndClassNames) {
  // Names are compared over a fixed number of characters, so the leading blank of " Pointer"
  // counts. Types 10 and 28 and class 19 have no name and must give length 0.
  EXPECT_EQ(std::string(list_symbol_type_name(26).addr, 8), " Pointer");
  EXPECT_EQ(list_symbol_type_name(10).length(), 0);
  EXPECT_EQ(list_symbol_type_name(28).length(), 0);
  EXPECT_EQ(std::string(list_symbol_type_name(22).addr, 8), "qd.CMPLX");
  EXPECT_EQ(std::string(list_symbol_class_name(23, shape_scalar).addr, 8), "Enum tag");
  EXPECT_EQ(std::string(list_symbol_class_name(2, shape_array).addr, 5), "Array");
  EXPECT_EQ(list_symbol_class_name(19, shape_scalar).length(), 0);
  int32_t from[3] = {1, 2, 3};
  int32_t to[3] = {};
  list_copy_words(from, to, 3);
  EXPECT_EQ(to[2], 3);
  listing_words_init();
  EXPECT_TRUE(listing_words_initialised());
  // Looks at the last word, which shows that the initialisation reaches the end of the array.
  EXPECT_EQ(listing_words()[listing_word_count - 1], 0);
}

TEST_F(CrossReference, CallSummaryShowsItsTitleAndNoRows) {
  build_unit("x = 1\n");
  list_call_summary_init();
  list_call_summary(file_.unit());
  EXPECT_EQ(file_.text(), "\n" + line_at({{47, "CALL SUMMARY TABLE"}}) + "\n\n");
}

TEST_F(CrossReference, CallSummaryRowsWhenEntriesAreAskedFor) {
  ir_unit u = build_unit("@a x = 1\n@b y = 2\n");
  u["a"]->stmt_flags |= stmt_flag_region_routine;
  u["b"]->stmt_flags |= stmt_flag_region_routine;
  // The message class is the number divided by 10000: 280405 and 280321 give 28, the inline class,
  // while 270321 gives 27 and must not produce a row.
  msg_report_stmt(280405, u["a"]);  // INL: "Call is assumed to be concurrent."
  msg_report_stmt(280321, u["b"]);  // INL: "Too little concurrentizable code."
  msg_report_stmt(270321, u["b"]);  // not an inline message
  list_call_summary_init();
  // Set after the init call, which would otherwise be free to overwrite it. The count is larger
  // than the two matching messages, yet only two rows are expected, and the listing leaves it at
  // 0.
  call_summary_count() = 5;
  list_call_summary(file_.unit());
  EXPECT_EQ(call_summary_count(), 0);
  EXPECT_EQ(file_.text(),
            "\n" + line_at({{47, "CALL SUMMARY TABLE"}}) + "\n\n" +
                line_at({{1, padded("little", 32)}, {33, "Line:2"}, {45, padded("Too little concurrentizable code.", 80)}}) +
                "\n" +
                line_at({{1, padded("is", 32)}, {33, "Line:1"}, {45, padded("Call is assumed to be concurrent.", 80)}}) +
                "\n");
  char name[call_summary_name_length];
  // The text is 30 characters long. Leading and doubled blanks are skipped, "Routine" is passed
  // over as the first word, and the second word fills the 32-character field with blanks behind
  // it. The field has no terminator, so the check below gives its length.
  call_summary_routine_name("  Routine  sub_one was inlined", 30, name);
  EXPECT_EQ(std::string(name, call_summary_name_length), padded("sub_one", 32));
}

TEST(CallSummarySort, DescendingByName) {
  call_summary_index index[4];
  const char* names[] = {"b", "d", "a", "c"};
  for (int i = 0; i < 4; ++i) {
    // Names are fixed-length fields filled with blanks; without this the bytes after the first
    // letter would be indeterminate and could upset the comparison.
    std::memset(index[i].name, ' ', call_summary_name_length);
    index[i].name[0] = names[i][0];
    index[i].entry = i + 1;
  }
  call_summary_sort(index, 4);
  std::string order;
  for (const call_summary_index& e : index) order += e.name[0];
  EXPECT_EQ(order, "dcba");
}

}  // namespace
}  // namespace lor::test
