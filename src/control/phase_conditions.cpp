/*
 * Answers, at the moment of asking, whether a step of a phase sequence is to run. Each condition
 * pairs a display name with a predicate that takes no arguments and reads global settings: the
 * switch block, the option cells, phase_switches or the root block's flags. Nothing is cached, so
 * a switch changed between two steps counts for the next question.
 */
#include "control/phase_conditions.hpp"

#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"

namespace lor {

phase_switches_type phase_switches;

namespace {

// Any nonzero byte counts as set, not just 1.
bool on(std::uint8_t value) { return value != 0; }

// Shared by a condition and its negation below, so exactly one of the two holds for the same
// settings.
bool parallel_concurrentize() {
  return on(switch_block.parallel_runtime) && on(option_cells.flag[resolution_cells::flag_concurrentize]);
}

}  // namespace

// The null test comes first because the flags are read through the root block.
bool phase_scalar_level_two() {
  const block_record* root = current_unit_globals.root_block;
  return root != nullptr && (root->feature_flags & feature_scalaropt_2) != 0;
}

// These constants have external linkage only through the extern declarations in the header;
// without that include, const would keep them local to this file.
const phase_condition when_always{"always", [] { return true; }};

const phase_condition when_inline_ipa_mode{"inline_ipa_mode", [] { return on(switch_block.inline_ipa_mode); }};
const phase_condition when_not_inline_ipa_mode{"not inline_ipa_mode",
                                               [] { return !on(switch_block.inline_ipa_mode); }};
const phase_condition when_inline_and_copy_precheck{
    "inline_ipa_mode and inline_and_copy_mode",
    [] { return on(switch_block.inline_ipa_mode) && on(switch_block.inline_and_copy_mode); }};
const phase_condition when_inline_and_copy_mode{"inline_and_copy_mode",
                                                [] { return on(switch_block.inline_and_copy_mode); }};
const phase_condition when_ipa_mode{"ipa_mode", [] { return on(switch_block.ipa_mode); }};
const phase_condition when_serial_mode{"serial_mode", [] { return on(switch_block.serial_mode); }};

const phase_condition when_pointer_analysis{"pointer_analysis", [] { return on(phase_switches.pointer_analysis); }};
const phase_condition when_assertion_derivation{"assertion_derivation",
                                                [] { return on(phase_switches.assertion_derivation); }};
const phase_condition when_c_data_analysis{"c_data_analysis", [] { return on(phase_switches.c_data_analysis); }};
const phase_condition when_unrolling{"unrolling", [] { return on(phase_switches.unrolling); }};
// Read from the switch block, unlike the four conditions before it, so resetting phase_switches
// does not affect it.
const phase_condition when_dependence_arc_pass{"dependence_arc_pass",
                                               [] { return on(switch_block.arcmark_phase_switch); }};

const phase_condition when_parallel_runtime{"parallel_runtime", [] { return on(switch_block.parallel_runtime); }};
const phase_condition when_parallel_multiprocessor{
    "parallel_runtime and multiprocessor_target",
    [] { return on(switch_block.parallel_runtime) && on(switch_block.multiprocessor_target); }};
const phase_condition when_parallel_concurrentize{"parallel_runtime and concurrentize", parallel_concurrentize};
const phase_condition when_not_parallel_concurrentize{"not (parallel_runtime and concurrentize)",
                                                      [] { return !parallel_concurrentize(); }};
const phase_condition when_scalar_level_two{"scalaroptimize 2 or more", phase_scalar_level_two};

}  // namespace lor
