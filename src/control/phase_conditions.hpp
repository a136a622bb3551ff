// The conditions of the phase sequences: named predicates over the run's switches and the unit's
// scalar-optimization level, deciding whether a step of the per-unit or of the back-end sequence
// runs. Both sequences take them from here, so neither depends on the other for them.
#pragma once
#include <cstdint>

namespace lor {

// Fixed settings of the sequence: on by default, and no option changes them.
struct phase_switches_type {
  std::uint8_t pointer_analysis = 1;
  std::uint8_t assertion_derivation = 1;
  std::uint8_t c_data_analysis = 1;
  std::uint8_t unrolling = 1;
  int32_t cleanup_repeat_count = 4;  // passes of the iterated clean-up at scalaroptimize 2 or more
};
extern phase_switches_type phase_switches;

// Whether the unit's scalar-optimization level is 2 or more: the front end folds the scalaroptimize
// value into the root block's flags, and one flag stands for level 2. False without a root block.
bool phase_scalar_level_two();

// A step's condition: its name as the sequence tables show it, and the predicate that decides.
struct phase_condition {
  const char* name;
  bool (*holds)();
};

extern const phase_condition when_always;
// The inline and IPA modes.
extern const phase_condition when_inline_ipa_mode;
extern const phase_condition when_not_inline_ipa_mode;
extern const phase_condition when_inline_and_copy_precheck;  // inline_ipa_mode and inline_and_copy_mode
extern const phase_condition when_inline_and_copy_mode;
extern const phase_condition when_ipa_mode;
// The serial settings (-noconcurrentize, -processors=1, -limit=0).
extern const phase_condition when_serial_mode;
// The fixed switches of phase_switches.
extern const phase_condition when_pointer_analysis;
extern const phase_condition when_assertion_derivation;
extern const phase_condition when_c_data_analysis;
extern const phase_condition when_unrolling;
extern const phase_condition when_dependence_arc_pass;
// The back end's: the parallel runtime, with the multiprocessor target, with -concurrentize as it
// stands after resolution, and the scalar-optimization level.
extern const phase_condition when_parallel_runtime;
extern const phase_condition when_parallel_multiprocessor;
extern const phase_condition when_parallel_concurrentize;
extern const phase_condition when_not_parallel_concurrentize;
extern const phase_condition when_scalar_level_two;

}  // namespace lor
