// Switches from options: the syntax presets, the switch rules from whole command lines, the
// ENABLE/DISABLE names, the size rules and the heap limit.
#include "options/switches_from_options.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "options/file_options.hpp"
#include "resolution_fixture.hpp"

namespace lor {
namespace {

using S = switch_block_type;

// One switch of the preset table and its entries in presets a, t, k, d, v ("-" leaves the switch
// alone, "$" is 1 only with DOLLAR).
struct preset_expectation {
  const char* name;
  // Exactly one of byte and word is set and the other is null; the test picks the member to fill
  // and read by that null check.
  std::uint8_t S::*byte;
  int32_t S::*word;
  // One blank-separated entry for each preset, found by position, so a switch that a preset leaves
  // alone still needs its "-".
  const char* entries;
};

// The member's name is written once and becomes both the label in failure messages and the member
// pointer. BYTE is for the one-byte switches, WORD for the int32_t ones.
#define BYTE(n, e) {#n, &S::n, nullptr, e}
#define WORD(n, e) {#n, nullptr, &S::n, e}
// Read a row across the presets: c_int_size "- 4 - - -" means that only t writes it, with 4, and
// a, k, d and v keep the previous value. The entries for long and pointer are fixed at 8, so they
// fit a host where both take 8 bytes.
const preset_expectation presets[] = {
    BYTE(ansi_escapes, "1 1 0 1 1"),
    BYTE(ansi_mode, "1 0 0 1 0"),
    BYTE(array_address_ansi, "1 1 0 1 0"),
    BYTE(assignment_mismatch_warning, "0 0 1 0 1"),
    BYTE(builtins_on, "0 0 0 0 1"),
    WORD(c_char_size, "- 1 - - -"),
    WORD(c_double_size, "- 8 - - -"),
    WORD(c_enum_size, "- 4 - - -"),
    WORD(c_float_size, "- 4 - - -"),
    WORD(c_function_size, "- 0 - - -"),
    WORD(c_int_size, "- 4 - - -"),
    WORD(c_long_double_size, "- 16 - - -"),
    WORD(c_long_long_size, "- 8 - - -"),
    WORD(c_long_size, "- 8 - - -"),     // the host's long
    WORD(c_pointer_size, "- 8 - - -"),  // the host's pointer
    WORD(c_short_size, "- 2 - - -"),
    WORD(c_void_size, "- 4 - - -"),
    BYTE(dollar_in_identifiers, "$ 1 - - 1"),
    BYTE(equal_size_structs_similar, "0 0 0 1 1"),
    BYTE(extra_type_combinations, "0 1 1 0 1"),
    BYTE(float_to_double, "0 0 1 0 0"),
    BYTE(float_literals, "1 1 0 1 1"),
    BYTE(for_loop_rule, "- 0 - - -"),
    BYTE(ignore_register, "0 0 0 0 1"),
    BYTE(initializer_needs_nul_room, "0 0 1 0 -"),
    BYTE(keep_file_scope_symbols, "0 0 1 0 0"),
    BYTE(keyword_asm, "0 0 - 0 0"),
    BYTE(keyword_const, "1 1 - 1 -"),
    BYTE(keyword_restrict, "0 0 0 0 0"),
    BYTE(keyword_signed, "1 1 0 1 -"),
    BYTE(keyword_volatile, "1 1 - 1 -"),
    BYTE(main_detection, "0 0 0 0 1"),
    BYTE(member_alignment_one, "- 0 - - -"),
    BYTE(natural_alignment, "- 1 - - -"),
    BYTE(parser_rule_a, "- 1 - - 0"),
    BYTE(plain_char_unsigned, "- 0 - 0 0"),
    BYTE(pointer_integer_mix_error, "- 0 0 0 0"),
    BYTE(pointer_rule_a, "0 1 1 0 1"),
    BYTE(pointer_rule_b, "0 0 - 0 1"),
    BYTE(pointer_rule_c, "1 1 - 1 -"),
    BYTE(pointer_rule_d, "0 1 - 0 -"),
    BYTE(print_prototypes, "1 1 0 1 0"),
    BYTE(redefinition_warning, "0 0 0 0 1"),
    BYTE(similar_struct_pointers_compatible, "0 0 1 0 1"),
    WORD(size_t_kind, "0 0 0 0 0"),
    BYTE(sized_int_keywords, "0 0 0 1 -"),
    BYTE(string_concatenation, "1 1 - 1 1"),
    BYTE(struct_pointer_mix_error, "1 0 0 0 0"),
    BYTE(tag_forward_declaration, "1 1 0 1 1"),
    BYTE(value_preserving_arithmetic, "1 1 0 1 0"),
    BYTE(vax_extensions, "0 0 0 1 1"),
    BYTE(vax_keyword_warning, "0 0 0 0 -"),
    BYTE(vax_packing, "0 0 0 0 0"),
    BYTE(vax_pragmas, "0 0 0 - -"),
};
#undef BYTE
#undef WORD

TEST(SyntaxPresets, EachPresetWritesItsEntriesAndLeavesTheOthers) {
  // A switch added to the presets without a row here, or the reverse, stops the build.
  static_assert(sizeof presets / sizeof presets[0] == syntax_preset_switch_count);
  // No entry of the table is 7, so a 7 found afterwards can only mean that the preset did not
  // write the switch.
  constexpr int32_t untouched = 7;
  for (int32_t preset = 0; preset < syntax_preset_count; ++preset) {
    for (const bool dollar : {false, true}) {
      switch_block_reset();
      opt_table_reset();
      // Set after the reset of the option table, which could otherwise overwrite it. The flag
      // decides the "$" entry, and both of its states are tried with each preset.
      option_cells.flag[153] = dollar ? 1 : 0;
      for (const preset_expectation& p : presets) {
        if (p.byte != nullptr) switch_block.*p.byte = untouched;
        if (p.word != nullptr) switch_block.*p.word = untouched;
      }
      opt_apply_syntax_preset(preset);
      for (const preset_expectation& p : presets) {
        std::istringstream entries(p.entries);
        std::string entry;
        // Reads one word more than the preset's index and keeps the last: for k, index 2, the row
        // "1 1 0 1 1" gives the third word, 0.
        for (int32_t i = 0; i <= preset; ++i) entries >> entry;
        // A "$" without DOLLAR counts as "-". For dollar_in_identifiers under preset a this
        // expects 1 with the flag and the untouched 7 without it.
        const int32_t expected = entry == "-" || (entry == "$" && !dollar) ? untouched
                                 : entry == "$"                           ? 1
                                                                          : std::stoi(entry);
        const int32_t actual = p.byte != nullptr ? switch_block.*p.byte : switch_block.*p.word;
        EXPECT_EQ(actual, expected) << p.name << " preset " << "atkdv"[preset] << " dollar " << dollar;
      }
    }
  }
  // Both tables are global to the test process, so the fill values and the last preset must not
  // reach later tests.
  switch_block_reset();
  opt_table_reset();
}

TEST(HeapLimit, MegabytesBecomeBytesWithoutOverflow) {
  EXPECT_EQ(opt_heap_limit_bytes(100), 104857600u);
  // 4096 * 1048576 is 2^32, one more than 32 unsigned bits can hold, so the multiplication has to
  // be done in a wider type.
  EXPECT_EQ(opt_heap_limit_bytes(4096), 4294967296u);
  // The largest int32_t argument gives a product just below 2^51.
  EXPECT_EQ(opt_heap_limit_bytes(2147483647), 2147483647ull * 1048576ull);
}

class SwitchesFromOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(dir.file("x.c"), "int x;\n");
    std::filesystem::create_directory(dir.file("libs"));
    // The only library in libs, so expanding the directory must give exactly "libs/a.llib," and
    // the count 1.
    test::write_file(dir.file("libs/a.llib"), "");
  }
  test::temp_dir dir;
};

// The lambda captures nothing and reads the global switch block when called, so the table can be
// built before any option is processed. The cast gives byte and word switches one return type.
#define SW(n) {#n, [] { return static_cast<int32_t>(switch_block.n); }}
struct named_value {
  const char* name;
  std::function<int32_t()> get;
};
// The order here is the order of the report, and the defaults string below must list the same
// names in the same order. The last three entries read option cells, since the switch setting can
// change those too.
const named_value reported[] = {
    SW(natural_alignment), SW(member_alignment_one), SW(serial_mode), SW(multiprocessor_target),
    SW(listoptions_k), SW(listoptions_l), SW(listoptions_n), SW(listoptions_p), SW(listoptions_s),
    SW(listoptions_c), SW(machine_s), SW(machine_not_s), SW(machine_o), SW(machine_i), SW(machine_d),
    SW(compile_output_on), SW(listing_on), SW(plain_char_unsigned), SW(keyword_restrict), SW(interleave_mode),
    SW(suppress_q_not_given), SW(c_warnings_off), SW(inline_ipa_mode), SW(ipa_mode), SW(inline_ipa_selection),
    SW(library_create), SW(from_libraries), SW(keyword_signed), SW(float_to_double), SW(ansi_mode),
    {"processors", [] { return option_cells.int_value[7]; }},
    {"concurrentize", [] { return static_cast<int32_t>(option_cells.flag[30]); }},
    {"inline_looplevel", [] { return option_cells.int_value[19]; }},
};
#undef SW

TEST_F(SwitchesFromOptions, WholeCommandLinesSetTheirSwitches) {
  const auto report = [] {
    std::string out;
    for (const named_value& v : reported) out += std::string(v.name) + "=" + std::to_string(v.get()) + "\n";
    // The text is followed by '|' and its length: lib.llib is reported as "lib.llib|8", a name not
    // given as "|0".
    out += "inline_library=" + test::text_of(option_cells.inline_library_name) + "\n";
    out += "inline_libraries=";
    // Each name is built from its pointer and length and ends with a comma; the count comes after
    // '#', so an empty list gives just "#0".
    for (const name_entry* e = option_cells.inline_libraries.head; e != nullptr; e = e->next)
      out += std::string(e->name.c, static_cast<size_t>(e->length)) + ",";
    return out + "#" + std::to_string(option_cells.inline_libraries.count) + "\n";
  };
  // The switches that differ from the defaults (the first line) for each command line.
  const std::string defaults =
      "natural_alignment=1 member_alignment_one=0 serial_mode=1 multiprocessor_target=0 listoptions_k=1 "
      "listoptions_l=1 listoptions_n=0 listoptions_p=0 listoptions_s=0 listoptions_c=0 machine_s=1 machine_not_s=0 "
      "machine_o=0 machine_i=1 machine_d=0 compile_output_on=1 listing_on=1 plain_char_unsigned=0 "
      "keyword_restrict=0 interleave_mode=1 suppress_q_not_given=1 c_warnings_off=0 inline_ipa_mode=0 ipa_mode=0 "
      "inline_ipa_selection=0 library_create=0 from_libraries=0 keyword_signed=1 float_to_double=0 ansi_mode=0 "
      "processors=1 concurrentize=0 inline_looplevel=2 inline_library=|0 inline_libraries=#0";
  // Each row lists only what departs from the defaults, and an empty string demands no change at
  // all. With -processors=1 even concurrentize ends at 0, although it was given. Of the two loop
  // levels the larger one wins: 5 against 3 leaves 5, 5 against 7 leaves 7.
  struct {
    std::vector<std::string> args;
    std::string changed;
  } const cases[] = {
      {{}, ""},
      {{"-nonatural"}, "natural_alignment=0 member_alignment_one=1"},
      {{"-nonatural", "-struct_align=4"}, ""},
      {{"-natural=p"}, ""},
      {{"-syntax=k"}, "keyword_signed=0 float_to_double=1"},
      {{"-syntax=a"}, "ansi_mode=1"},
      {{"-concurrentize", "-processors=4"}, "serial_mode=0 multiprocessor_target=1 processors=4 concurrentize=1"},
      {{"-concurrentize", "-processors=1"}, ""},
      {{"-listoptions=nps"}, "listoptions_k=0 listoptions_l=0 listoptions_n=1 listoptions_p=1 listoptions_s=1"},
      {{"-listoptions=c"}, "listoptions_k=0 listoptions_l=0 listoptions_c=1"},
      {{"-suppress=qw"}, "suppress_q_not_given=0 c_warnings_off=1"},
      {{"-machine=os"}, "machine_o=1"},
      {{"-machine=o"}, "machine_s=0 machine_not_s=1 machine_o=1"},
      // NOLIST also clears the listing letters.
      {{"-nocmp", "-nolist"}, "compile_output_on=0 listing_on=0 listoptions_k=0 listoptions_l=0"},
      {{"-unsigned"}, "plain_char_unsigned=1"},
      {{"-inline=f"}, "inline_ipa_mode=1 inline_ipa_selection=2"},
      {{"-noinline=f"}, "inline_ipa_mode=1 inline_ipa_selection=3"},
      {{"-inline_manual"}, "inline_ipa_mode=1 inline_ipa_selection=4"},
      {{"-inline_depth=4"}, "inline_ipa_mode=1 inline_ipa_selection=1"},
      {{"-ipa_create=lib.llib"},
       "inline_ipa_mode=1 ipa_mode=1 inline_ipa_selection=1 library_create=1 inline_library=lib.llib|8"},
      {{"-ipa_from_libraries=libs"},
       "inline_ipa_mode=1 ipa_mode=1 inline_ipa_selection=1 from_libraries=1 inline_libraries=libs/a.llib,#1"},
      {{"-ipa_looplevel=5"}, "inline_ipa_mode=1 ipa_mode=1 inline_ipa_selection=1 inline_looplevel=5"},
      {{"-inline=f", "-ipa=g", "-ipa_looplevel=5", "-inline_looplevel=3"},
       "inline_ipa_mode=1 ipa_mode=1 inline_ipa_selection=2 inline_looplevel=5"},
      {{"-inline=f", "-ipa=g", "-ipa_looplevel=5", "-inline_looplevel=7"},
       "inline_ipa_mode=1 ipa_mode=1 inline_ipa_selection=2 inline_looplevel=7"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"x.c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string what = c.args.empty() ? "(none)" : c.args.front();
    // The expected report: the defaults with the changed items replaced.
    std::string expected = defaults;
    std::istringstream changed(c.changed);
    std::string item;
    while (changed >> item) {
      // The key keeps its '=', so a name that is only the beginning of a longer one cannot match.
      const std::string key = item.substr(0, item.find('=') + 1);
      // The blank in front makes the key match only at the start of an item; otherwise "ipa_mode="
      // would be found inside "inline_ipa_mode=". The blank added to the searched text lets the
      // first item match as well, and it makes the position found equal to the item's index in
      // expected itself.
      const std::size_t at = (" " + expected).find(" " + key);
      // A misspelt key in a row ends the test here, before npos could be used as a position in
      // replace.
      ASSERT_NE(at, std::string::npos) << key;
      // The last item, inline_libraries, has no blank after it, so there the replacement runs to
      // the end of the string.
      const std::size_t end = expected.find(' ', at);
      expected.replace(at, (end == std::string::npos ? expected.size() : end) - at, item);
    }
    // Done only after all replacements, because the search above relies on blanks between the
    // items.
    for (char& ch : expected)
      if (ch == ' ') ch = '\n';
    const test::child_result r = test::run_options(args, test::stage::switches_set, {nullptr, report}, dir.path());
    EXPECT_EQ(r.err, "") << what;
    EXPECT_EQ(r.out, "error=0\n" + expected + "\n") << what;
  }
}

// Rules whose options resolution rejects: the cells are set directly before the switch setting.
TEST_F(SwitchesFromOptions, RulesOfCellsSetDirectly) {
  struct {
    const char* what;
    // Runs after the option tables are initialised and before the switches are set, so it stands
    // in for the command line.
    std::function<void()> cells;
    std::function<std::string()> report;
    std::string out;
    std::string err;
  } const cases[] = {
      {"enable",
       [] {
         // Marks the option as given, with the list filled next. Of the names, thr turns the
         // switch on, npl and cs pass silently, and foo and THR are warned about, which shows that
         // names compare with case.
         opt_set_flag(146, 1, cell_given);
         opt_append_name_list(cs("thr,foo,npl,cs,THR"), option_cells.enable_names.head);
       },
       [] { return std::to_string(switch_block.tree_height_reduction); }, "1",
       test::warning_line("Invalid switch: \"-enable=foo\".") + test::warning_line("Invalid switch: \"-enable=THR\".")},
      {"disable",
       [] {
         // Starts at 1 so that the expected 0 proves the clearing. The long name
         // tree_height_reduction does it here, and npl, accepted by the enable case, is refused.
         switch_block.tree_height_reduction = 1;
         opt_set_flag(147, 1, cell_given);
         opt_append_name_list(cs("npl,code_scheduling,cr,tree_height_reduction"), option_cells.disable_names.head);
       },
       [] { return std::to_string(switch_block.tree_height_reduction); }, "0",
       test::warning_line("Invalid switch: \"-disable=npl\".")},
      {"complex", [] { option_cells.int_value[34] = 16; },
       [] { return std::to_string(switch_block.complex_size); }, "16", ""},
      {"real", [] { option_cells.int_value[32] = 8; },
       [] { return std::to_string(switch_block.complex_size) + " " + std::to_string(switch_block.real_size); },
       "16 8", ""},
      {"double", [] { option_cells.int_value[33] = 4; },
       [] {
         // The complex size follows at twice the double size: 4 gives 8.
         return std::to_string(switch_block.double_size) + " " + std::to_string(switch_block.double_complex_size);
       },
       "4 8", ""},
      {"x3h5", [] { option_cells.flag[212] = 1; },
       [] { return std::to_string(switch_block.parallel_runtime); }, "0", ""},
      {"syntax a and v", [] { option_cells.flag[27] = option_cells.flag[44] = 1; },
       [] { return std::to_string(switch_block.ansi_mode) + " " + std::to_string(switch_block.builtins_on); },
       "0 1", ""},
      {"limit 0", [] { option_cells.int_value[3] = 0; option_cells.flag[30] = 1; option_cells.int_value[7] = 2; },
       [] {
         // Concurrentize is on and there are two processors, yet the limit of 0 in cell 3 keeps
         // serial_mode at 1; the whole command line with four processors above sets it to 0.
         return std::to_string(switch_block.serial_mode) + " " + std::to_string(switch_block.multiprocessor_target);
       },
       "1 1", ""},
  };
  for (const auto& c : cases) {
    // A child process for each case keeps the changed globals away from the other cases and lets
    // the messages be captured.
    const test::child_result r = test::run_in_child([&] {
      test::start_messages();
      opt_table_reset();
      opt_values_init();
      // Has to come after the two initialisations, which would overwrite the cells, and before the
      // defaults and switch rules that read them.
      c.cells();
      opt_internal_defaults();
      opt_set_switches();
      // The report adds no newline, so the expected texts have none either.
      std::fputs(c.report().c_str(), stdout);
    });
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

}  // namespace
}  // namespace lor
