// Kernel option values: scopes and take-once, clipping, side effects on the switch block and the
// type codes, the start values of a whole command line, bad numbers, and the routine-name lists.
#include "foundation/kernel_option_values.hpp"
#include "options/option_start_values.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"
#include "options/file_options.hpp"
#include "resolution_fixture.hpp"

namespace lor {
namespace {

// The option values are global state shared by the tests, so SetUp brings the tables back to their
// start before each one.
class KernelOptionValues : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_messages();
    opt_table_reset();
    opt_values_init();
    type_options_module_init();
    // The limits are raised far above the values used here, so that settings pass unclipped. A
    // test about clipping lowers the limits it needs.
    for (int32_t& m : kernel_option_values.maximum) m = 999999;
  }
  // Gives the current, file and global value in this order, so "9,4,4" means that only the current
  // value was changed.
  static std::string triple(int32_t n) {
    const kernel_option_values_type& k = kernel_option_values;
    return std::to_string(k.current_value[n]) + "," + std::to_string(k.file_value[n]) + "," +
           std::to_string(k.global_value[n]);
  }
};

TEST_F(KernelOptionValues, ScopesDecideWhichValuesASettingWritesAndATakeRestores) {
  kernel_option_values_type& k = kernel_option_values;
  // Before the unit scope is entered every setting writes all three values.
  opt_set_value(36, 4, scope_next_construct, false);
  EXPECT_EQ(triple(36), "4,4,4");
  k.unit_scope_entered = true;
  // With the unit scope entered, the scope decides how far a setting reaches: next-construct
  // writes the current value, file scope the current and file values, global scope all three.
  opt_set_value(36, 9, scope_next_construct, false);
  EXPECT_EQ(triple(36), "9,4,4");
  // A take returns the current value and then copies the file value over it, so 9 comes out and
  // "4,4,4" is left behind.
  EXPECT_EQ(opt_take_value(36), 9);
  EXPECT_EQ(opt_take_value(36), 4);  // a next-construct setting is seen by one take
  opt_set_value(36, 7, scope_file, true);
  EXPECT_EQ(triple(36), "7,7,4");
  EXPECT_EQ(opt_take_value(36), 7);
  EXPECT_EQ(opt_take_value(36), 7);
  opt_set_value(37, 3, scope_global, false);
  EXPECT_EQ(triple(37), "3,3,3");
  // The next unit starts from the global values: the file setting is gone, the global one stays.
  opt_restore_global_values();
  EXPECT_EQ(triple(36), "4,4,4");
  EXPECT_EQ(triple(37), "3,3,3");
}

TEST_F(KernelOptionValues, ValuesAreClippedFromAboveOnly) {
  kernel_option_values_type& k = kernel_option_values;
  k.maximum[17] = 6;
  // A maximum of 0 is a real limit and does not mean "no limit": the 5 set below is stored as 0.
  k.maximum[113] = 0;
  opt_set_value(17, 7, scope_global, false);
  opt_set_value(59, -1, scope_global, false);
  opt_set_value(113, 5, scope_global, false);
  EXPECT_EQ(k.current_value[17], 6);
  EXPECT_EQ(k.current_value[59], -1);
  EXPECT_EQ(k.current_value[113], 0);
}

TEST_F(KernelOptionValues, SettingsChangeTheSwitchBlockAndTheTypeCodes) {
  kernel_option_values_type& k = kernel_option_values;
  const switch_block_type& s = switch_block;
  // File and global settings differ only once this flag is set. Without it the file-scope calls
  // below would also overwrite the global value of 104, and there would be nothing to return to.
  k.unit_scope_entered = true;
  // Source form: free form 4 then fixed form again at file scope; 104 returns to its global value.
  opt_set_value(104, 1, scope_global, false);
  opt_set_value(75, 4, scope_file, false);
  // Option 75 selects the statement width: 4 gives 1024, 3 gives 32768, 5 gives 132 and 0 gives
  // 72.
  EXPECT_EQ(s.statement_width, 1024);
  EXPECT_EQ(s.free_form_kind, 4);
  EXPECT_EQ(triple(104), "0,0,1");
  EXPECT_EQ(s.blank_padding, 0);
  // Going back to fixed form copies the global value of 104, still 1, into its current and file
  // values, and blank padding follows.
  opt_set_value(75, 0, scope_file, false);
  EXPECT_EQ(s.statement_width, 72);
  EXPECT_EQ(triple(104), "1,1,1");
  EXPECT_EQ(s.blank_padding, 1);
  // A global free-form setting keeps the global value of 104.
  opt_set_value(75, 3, scope_global, false);
  EXPECT_EQ(s.statement_width, 32768);
  EXPECT_EQ(triple(104), "0,0,1");
  opt_set_value(75, 5, scope_file, false);
  EXPECT_EQ(s.statement_width, 132);
  opt_set_value(84, 100, scope_file, false);  // free form: the scan width does not apply
  EXPECT_EQ(s.statement_width, 132);
  opt_set_value(75, 0, scope_file, false);
  // The order matters: the form must be fixed again before option 84 is set, because the width of
  // 100 is taken over only in fixed form.
  opt_set_value(84, 100, scope_file, false);
  EXPECT_EQ(s.statement_width, 100);

  // Each row sets one option and reads one word of the switch block through a member pointer.
  // Option 98 fills two words, so its settings appear twice. For 78 and 81 the stored mode in
  // these rows is the value less one, with 0 stored as 3.
  struct {
    int32_t number;
    int32_t value;
    int32_t switch_block_type::*word;
    int32_t expected;
  } const words[] = {
      {97, 1, &switch_block_type::logical_model, 8}, {97, 3, &switch_block_type::logical_model, 2},
      {97, 5, &switch_block_type::logical_model, 7}, {97, 6, &switch_block_type::logical_model, 1},
      {98, 2, &switch_block_type::true_value_form, 2}, {98, 2, &switch_block_type::false_value_form, 1},
      {98, 4, &switch_block_type::true_value_form, 0}, {98, 4, &switch_block_type::false_value_form, 0},
      {78, 1, &switch_block_type::autodouble_complex_mode, 0}, {78, 3, &switch_block_type::autodouble_complex_mode, 2},
      {78, 0, &switch_block_type::autodouble_complex_mode, 3}, {81, 2, &switch_block_type::autodouble_real_mode, 1},
      {81, 0, &switch_block_type::autodouble_real_mode, 3},
  };
  for (const auto& w : words) {
    opt_set_value(w.number, w.value, scope_file, false);
    EXPECT_EQ(switch_block.*w.word, w.expected) << w.number << "=" << w.value;
  }

  opt_set_value(69, 8, scope_file, false);
  EXPECT_EQ(s.integer_size, 8);
  EXPECT_EQ(typeoptions.default_integer_type, type_code_for_size(11, 16, 8));
  // The size word is written before or without regard to the type lookup, so size and type code
  // can disagree after such a setting: 3 bytes here, but still the code of the 8-byte integer.
  opt_set_value(69, 3, scope_file, false);  // no integer type has 3 bytes: the code stays
  EXPECT_EQ(s.integer_size, 3);
  EXPECT_EQ(typeoptions.default_integer_type, type_code_for_size(11, 16, 8));
  opt_set_value(99, 8, scope_file, false);
  EXPECT_EQ(s.real_size, 8);
  EXPECT_EQ(typeoptions.default_real_type, type_code_for_size(17, 19, 8));
  // Setting the real size also moves the default complex type. The expected code is looked up from
  // the complex size now in the switch block, so this checks that the two agree.
  EXPECT_EQ(typeoptions.default_complex_type, type_code_for_size(20, 22, s.complex_size));
}

// Option numbers run from 0 to 113, so 114 is the first one past the table and -1 the last one
// before it. One goes through the setter and the other through the take.
TEST_F(KernelOptionValues, ANumberOutsideTheTableIsAnInternalErrorThatStopsTheRun) {
  for (const auto& body : {std::function<void()>([] { opt_set_value(114, 1, scope_global, false); }),
                           std::function<void()>([] { opt_take_value(-1); })}) {
    // The error ends the process, so each call runs in a child. "went on" is printed only if the
    // call returns.
    const test::child_result r = test::run_in_child([&] {
      test::start_messages();
      opt_values_init();
      body();
      std::puts("went on");
    });
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.out.find("went on"), std::string::npos);
    // The text stops at "opt_" so that it matches the message of either function.
    EXPECT_NE(r.err.find("Internal Error : opt_"), std::string::npos) << r.err;
  }
}

// Each copy comes out in the opposite order of its source: the global list reads "g f", the unit
// list saved from it "f g", and the global list copied back "g f" again.
TEST_F(KernelOptionValues, RoutineNameListsAreCopiedBetweenTheFamilies) {
  kernel_option_values_type& k = kernel_option_values;
  auto names = [](const routine_name_record* r) {
    std::string out;
    for (; r != nullptr; r = r->next) out += std::string(r->name.c, r->name.trimmed_length()) + " ";
    return out;
  };
  option_cells.inline_names.count += opt_append_name_list(cs("f,g"), option_cells.inline_names.head);
  option_cells.ipa_names.count += opt_append_name_list(cs("h"), option_cells.ipa_names.head);
  // The modes are switched on step by step, with a rebuild after each, to show which list each
  // mode lets through.
  switch_block.inline_ipa_mode = 0;
  opt_enter_unit_scope();
  EXPECT_TRUE(k.unit_scope_entered);
  EXPECT_EQ(k.global_lists[list_inline], nullptr);  // only in inline/IPA mode
  switch_block.inline_ipa_mode = 1;
  opt_build_name_lists();
  EXPECT_EQ(names(k.global_lists[list_inline]), "g f ");
  EXPECT_EQ(k.global_lists[list_ipa], nullptr);  // only in IPA mode
  switch_block.ipa_mode = 1;
  opt_build_name_lists();
  EXPECT_EQ(names(k.global_lists[list_ipa]), "h ");
  opt_save_name_lists(true);
  EXPECT_EQ(names(k.unit_lists[list_inline]), "f g ");
  EXPECT_EQ(k.unit_lists[list_ipa], nullptr);
  opt_copy_name_lists();
  EXPECT_EQ(names(k.global_lists[list_inline]), "g f ");
  // The unit list is made of its own records, so it can still be read after the global list is
  // freed.
  opt_free_inline_lists(false);
  EXPECT_EQ(k.global_lists[list_inline], nullptr);
  EXPECT_EQ(names(k.unit_lists[list_inline]), "f g ");
  opt_free_inline_lists(true);
  opt_free_ipa_lists(false);
  // The modes were set in a global block, so they are cleared here and do not reach later tests in
  // the same process.
  switch_block_reset();
}

class KernelOptionStartValues : public ::testing::Test {
 protected:
  void SetUp() override { test::write_file(dir.file("x.c"), "int x;\n"); }
  // The values that are not 0 after start-up, and whether file and global values follow them.
  test::child_result run(const std::vector<std::string>& args) {
    // The report reads the globals in the process that resolved the command line, and its text
    // comes back in the output after the "error=0" line. Values of 0 are left out, but a file or
    // global value that differs is reported even then.
    const auto report = [] {
      std::string out;
      const kernel_option_values_type& k = kernel_option_values;
      for (int n = 0; n < kernel_option_count; ++n) {
        if (k.current_value[n] != 0) out += std::to_string(n) + "=" + std::to_string(k.current_value[n]) + " ";
        if (k.file_value[n] != k.current_value[n] || k.global_value[n] != k.current_value[n])
          out += "(" + std::to_string(n) + " differs) ";
      }
      return out + "\n";
    };
    return test::run_options(args, test::stage::switches_set, {nullptr, report}, dir.path());
  }
  test::temp_dir dir;
};

TEST_F(KernelOptionStartValues, StartValuesComeFromTheResolvedCommandLine) {
  // The options missing from this list are 0. The second command line is checked against the same
  // numbers, so a changed default must be updated in both strings.
  const std::string defaults =
      "13=1 15=1 17=5 18=3 19=1 24=1 25=8 35=-90 36=50 38=4 55=1 57=1000 64=5000 65=160 69=4 70=4 72=3 "
      "73=20 74=500 76=1 84=72 86=1 91=1 99=4 101=1 102=1 107=1 112=1 \n";
  const test::child_result plain = run({"x.c"});
  EXPECT_EQ(plain.err, "");
  EXPECT_EQ(plain.out, "error=0\n" + defaults);

  // Compared with the defaults, 17 goes from 5 to 3, 36 from 50 to 7 and 38 from 4 to 8. For 73
  // the value 6000 is cut to 5000 with a warning, and the run still ends with error=0. Options 16,
  // 41, 42 and 88 appear, and 112 drops out because it is now 0.
  const test::child_result given = run({"x.c", "-optimize=3", "-unroll=8", "-inline_manual", "-concurrentize",
                                        "-nointerchange", "-dependencegraph", "-limit=7", "-eiifg=6000"});
  EXPECT_EQ(given.err, test::warning_line("\"each_invariant_if_growth\" too big; using maximum value: 5000."));
  EXPECT_EQ(given.out,
            "error=0\n13=1 15=1 16=1 17=3 18=3 19=1 24=1 25=8 35=-90 36=7 38=8 41=1 42=1 55=1 57=1000 "
            "64=5000 65=160 69=4 70=4 72=3 73=5000 74=500 76=1 84=72 86=1 88=1 91=1 99=4 101=1 102=1 107=1 \n");
}

}  // namespace
}  // namespace lor
