// The per-unit phase sequence: the fixed order in which the analysis and transformation phases of
// the other subsystems run over one program unit that is to be optimized, and the small routines
// that repeat the scalar clean-up phases a bounded number of times. The phases work on the current
// unit's records and on their own module state; the sequence passes almost nothing and reads back
// almost nothing: the order is the contract.
#pragma once
#include <cstdint>

namespace lor {

// Results of phase_run_unit.
enum : int32_t {
  phase_result_done = 0,          // the sequence ran to its end
  phase_result_precheck = 2,      // the -inline_and_copy pre-check stopped it after step 3
  phase_result_unit_errors = 3,   // the instancing pass found errors (syntax_errors is set)
};

// Fixed settings of the sequence: on by default, and no option changes them.
struct phase_switches_type {
  std::uint8_t pointer_analysis = 1;
  std::uint8_t assertion_derivation = 1;
  std::uint8_t c_data_analysis = 1;
  std::uint8_t unrolling = 1;
  std::uint8_t dependence_arc_pass = 1;
  int32_t cleanup_repeat_count = 4;  // passes of the iterated clean-up at scalaroptimize 2 or more
};
extern phase_switches_type phase_switches;

// Sets the module's initialised mark and clears the unit status flags syntax_errors,
// optimisable, has_definitions and written_unoptimised.
void phase_module_init();
bool phase_module_initialised();
// The unit's symbol mark: the symbol count when the sequence reached structure expansion; the
// later phases tell the symbols they made by numbers above it.
int32_t unit_symbol_mark();
// Forgets the initialised mark (tests start each case clean).
void phase_module_reset();

// Runs the sequence over the current unit; 0, 2 or 3 (above).
int32_t phase_run_unit();

// Whether the unit's scalar-optimization level is 2 or more (bit 0x800 of the root block's flags).
bool phase_scalar_level_two();
// The passes of the iterated clean-up: the repeat count at level 2 or more, else 1; a positive
// max_passes caps it.
int32_t phase_repeat_count(int32_t max_passes);

void phase_iterate_scalar_cleanup(int32_t max_passes, bool use_lifetimes, int32_t fsubst_mode);
void phase_iterate_lifetime(int32_t max_passes);

// One-line wrappers of single phases.
void phase_fsubst_and_remove_temps(int32_t fsubst_mode);
void phase_run_deadcode();
bool phase_lifetime_changed();
void phase_codefloat();
void phase_lifetime_reset();
void phase_loop_fusion(const char* label, int32_t fusion_argument, bool reset);

// The resource-limit query of some phases: no unit is ever stopped for its size.
bool resource_limits_reached(int32_t percent1, int32_t percent2, int32_t percent3, int32_t percent4);

}  // namespace lor
