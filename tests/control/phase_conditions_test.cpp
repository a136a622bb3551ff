// The conditions of the phase sequences: each predicate answers from its own switches and from
// nothing else, and the scalar level two is read from the root block's flag.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "control/phase_conditions.hpp"
#include "control/phase_sequence.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"

namespace lor::test {
namespace {

// The switches the conditions read. Every case starts from all of them off except the fixed
// switches, and turns on what it names.
struct settings {
  // These six, down to multiprocessor, each end up as 1 or 0 in a field of the global
  // switch_block. Designated initialisers in the cases name just what is on, so the order of the
  // fields here fixes the order in which a case may name them.
  bool inline_ipa = false;
  bool ipa = false;
  bool inline_and_copy = false;
  bool serial = false;
  bool parallel = false;
  bool multiprocessor = false;
  // Unlike the switches above, this one is written to a flag cell of option_cells, not to
  // switch_block.
  bool concurrentize = false;
  std::uint32_t root_flags = 0;
  // Wins over root_flags: the flags are still stored, but no root block is there to read them
  // from.
  bool no_root = false;
  bool fixed_off = false;  // the five fixed switches of the sequence off
};

// Puts the settings in place for one case and the run's own values back afterwards.
class applied_settings {
 public:
  // The initialisers copy the run's values before the body overwrites them, which is what lets the
  // destructor put them back.
  explicit applied_settings(const settings& s)
      : switches_(switch_block),
        concurrentize_(option_cells.flag[resolution_cells::flag_concurrentize]),
        phase_switches_(phase_switches),
        root_(current_unit_globals.root_block) {
    // Six fields are overwritten and the rest of switch_block keeps the run's values,
    // arcmark_phase_switch among them unless fixed_off is set.
    switch_block_type& sw = switch_block;
    sw.inline_ipa_mode = s.inline_ipa ? 1 : 0;
    sw.ipa_mode = s.ipa ? 1 : 0;
    sw.inline_and_copy_mode = s.inline_and_copy ? 1 : 0;
    sw.serial_mode = s.serial ? 1 : 0;
    sw.parallel_runtime = s.parallel ? 1 : 0;
    sw.multiprocessor_target = s.multiprocessor ? 1 : 0;
    option_cells.flag[resolution_cells::flag_concurrentize] = s.concurrentize ? 1 : 0;
    // Back to the type's own defaults, with which the cases expect the fixed conditions to hold.
    // This has to come before the fixed_off branch, whose zeros it would otherwise wipe out.
    phase_switches = phase_switches_type{};
    if (s.fixed_off) {
      phase_switches.pointer_analysis = phase_switches.assertion_derivation = phase_switches.c_data_analysis = 0;
      // The fifth fixed switch lives in switch_block, so the reset of phase_switches above does
      // not touch it; the saved copy of switch_block brings it back.
      phase_switches.unrolling = switch_block.arcmark_phase_switch = 0;
    }
    block_.feature_flags = s.root_flags;
    // The global now points into this object, so it is valid only while the object lives.
    current_unit_globals.root_block = s.no_root ? nullptr : &block_;
  }
  // Whole structures are restored, so a change a test makes to them after construction, such as a
  // new cleanup_repeat_count, is undone too. Resetting root_block here keeps it from dangling once
  // block_ is gone.
  ~applied_settings() {
    switch_block = switches_;
    option_cells.flag[resolution_cells::flag_concurrentize] = concurrentize_;
    phase_switches = phase_switches_;
    current_unit_globals.root_block = root_;
  }
  // A copy would restore the globals a second time, and root_block would still point at the block
  // of the first object.
  applied_settings(const applied_settings&) = delete;
  applied_settings& operator=(const applied_settings&) = delete;

 private:
  switch_block_type switches_;
  std::uint8_t concurrentize_;
  phase_switches_type phase_switches_;
  // Not owned: just the pointer that was in place before, which may be null.
  block_record* root_;
  block_record block_;
};

// One row: under the settings in set, the condition must answer holds.
struct condition_case {
  const phase_condition* condition;
  settings set;
  bool holds;
};

TEST(PhaseConditions, EachAnswersFromItsOwnSwitches) {
  // no_root and fixed_off stay false, since turning them on would take away what the conditions
  // need.
  const settings all_on{.inline_ipa = true,
                        .ipa = true,
                        .inline_and_copy = true,
                        .serial = true,
                        .parallel = true,
                        .multiprocessor = true,
                        .concurrentize = true,
                        .root_flags = feature_scalaropt_2};
  // The rows expecting false often turn on neighbouring switches, so a condition that reads the
  // wrong one is caught. For example, when_parallel_multiprocessor gets parallel with
  // concurrentize and must still fail, and when_scalar_level_two gets every flag except its own.
  const condition_case cases[] = {
      {&when_always, {}, true},
      {&when_always, {.fixed_off = true}, true},

      {&when_inline_ipa_mode, {.inline_ipa = true}, true},
      {&when_inline_ipa_mode, {.ipa = true, .inline_and_copy = true}, false},
      {&when_not_inline_ipa_mode, {}, true},
      {&when_not_inline_ipa_mode, {.inline_ipa = true}, false},
      {&when_not_inline_ipa_mode, {.ipa = true}, true},

      {&when_inline_and_copy_precheck, {.inline_ipa = true, .inline_and_copy = true}, true},
      {&when_inline_and_copy_precheck, {.inline_ipa = true}, false},
      {&when_inline_and_copy_precheck, {.inline_and_copy = true}, false},
      {&when_inline_and_copy_mode, {.inline_and_copy = true}, true},
      {&when_inline_and_copy_mode, {.inline_ipa = true, .ipa = true}, false},

      {&when_ipa_mode, {.ipa = true}, true},
      {&when_ipa_mode, {.inline_ipa = true}, false},
      {&when_serial_mode, {.serial = true}, true},
      {&when_serial_mode, {.parallel = true, .multiprocessor = true}, false},

      {&when_pointer_analysis, {}, true},
      {&when_pointer_analysis, {.fixed_off = true}, false},
      {&when_assertion_derivation, {}, true},
      {&when_assertion_derivation, {.fixed_off = true}, false},
      {&when_c_data_analysis, {}, true},
      {&when_c_data_analysis, {.fixed_off = true}, false},
      {&when_unrolling, {}, true},
      {&when_unrolling, {.fixed_off = true}, false},
      {&when_dependence_arc_pass, {}, true},
      {&when_dependence_arc_pass, {.fixed_off = true}, false},

      {&when_parallel_runtime, {.parallel = true}, true},
      {&when_parallel_runtime, {.multiprocessor = true, .concurrentize = true}, false},
      {&when_parallel_multiprocessor, {.parallel = true, .multiprocessor = true}, true},
      {&when_parallel_multiprocessor, {.parallel = true, .concurrentize = true}, false},
      {&when_parallel_multiprocessor, {.multiprocessor = true}, false},
      {&when_parallel_concurrentize, {.parallel = true, .concurrentize = true}, true},
      {&when_parallel_concurrentize, {.parallel = true, .multiprocessor = true}, false},
      {&when_parallel_concurrentize, {.concurrentize = true}, false},
      {&when_not_parallel_concurrentize, {.parallel = true, .concurrentize = true}, false},
      {&when_not_parallel_concurrentize, {.parallel = true}, true},
      {&when_not_parallel_concurrentize, {.concurrentize = true}, true},

      {&when_scalar_level_two, {.root_flags = feature_scalaropt_2}, true},
      {&when_scalar_level_two, {.root_flags = ~feature_scalaropt_2}, false},
      {&when_scalar_level_two, {.root_flags = feature_scalaropt_2, .no_root = true}, false},
  };
  for (const condition_case& c : cases) {
    // Built anew in each pass and destroyed at its end, so each case saves and restores the run's
    // own values, not those of the case before.
    const applied_settings applied(c.set);
    EXPECT_EQ(c.condition->holds(), c.holds) << c.condition->name;
  }
  // Everything on: only the negations fail.
  const applied_settings applied(all_on);
  for (const phase_condition* condition :
       {&when_inline_ipa_mode, &when_inline_and_copy_precheck, &when_inline_and_copy_mode, &when_ipa_mode,
        &when_serial_mode, &when_parallel_runtime, &when_parallel_multiprocessor, &when_parallel_concurrentize,
        &when_scalar_level_two})
    EXPECT_TRUE(condition->holds()) << condition->name;
  EXPECT_FALSE(when_not_inline_ipa_mode.holds());
  EXPECT_FALSE(when_not_parallel_concurrentize.holds());
}

// The list is kept by hand, so a new condition is compared only once it is added here.
TEST(PhaseConditions, NamesAreDistinct) {
  const std::vector<const phase_condition*> all{&when_always,
                                                &when_sequence_uninitialised,
                                                &when_inline_ipa_mode,
                                                &when_not_inline_ipa_mode,
                                                &when_inline_and_copy_precheck,
                                                &when_inline_and_copy_mode,
                                                &when_ipa_mode,
                                                &when_serial_mode,
                                                &when_pointer_analysis,
                                                &when_assertion_derivation,
                                                &when_c_data_analysis,
                                                &when_unrolling,
                                                &when_dependence_arc_pass,
                                                &when_parallel_runtime,
                                                &when_parallel_multiprocessor,
                                                &when_parallel_concurrentize,
                                                &when_not_parallel_concurrentize,
                                                &when_scalar_level_two};
  // Starting j at i + 1 compares each pair once and no name with itself: 18 conditions give 153
  // comparisons. The texts are compared, not the pointers.
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_STRNE(all[i]->name, all[j]->name);
}

TEST(PhaseConditions, RepeatCountIsTheFixedCountAtScalarLevelTwoCappedByMaxPasses) {
  struct repeat_case {
    std::uint32_t root_flags;
    int32_t fixed_count;  // phase_switches.cleanup_repeat_count
    int32_t max_passes;
    int32_t repeat;
  };
  // With the level two flag, a count of 4 and a maximum of 2 give 2, while a maximum of 9 leaves
  // 4. Without the flag the result is 1 whatever the other two numbers are.
  const repeat_case cases[] = {
      {0, 4, -1, 1},
      {0, 4, 2, 1},
      {0, 4, 0, 1},
      {feature_scalaropt_2, 4, -1, 4},
      {feature_scalaropt_2, 4, 0, 4},  // only a positive max_passes caps
      {feature_scalaropt_2, 4, 1, 1},
      {feature_scalaropt_2, 4, 2, 2},
      {feature_scalaropt_2, 4, 9, 4},
      {feature_scalaropt_2, 6, -1, 6},
      {feature_scalaropt_2, 0, -1, 1},  // never fewer than one pass
      {feature_scalaropt_1, 4, -1, 1},    // level 1 sets only the flag below
  };
  for (const repeat_case& c : cases) {
    const applied_settings applied({.root_flags = c.root_flags});
    // Set after the settings are applied, because their constructor resets phase_switches and
    // would discard the count.
    phase_switches.cleanup_repeat_count = c.fixed_count;
    EXPECT_EQ(phase_repeat_count(c.max_passes), c.repeat)
        << std::hex << c.root_flags << std::dec << " count " << c.fixed_count << " max " << c.max_passes;
  }
  // With no root block there is no flag to read, and the answer must be a single pass.
  const applied_settings applied({.no_root = true});
  EXPECT_EQ(phase_repeat_count(-1), 1);
}

}  // namespace
}  // namespace lor::test
