// The per-unit phase sequence: the fixed order in which the analysis and transformation phases of
// the other subsystems run over one program unit that is to be optimized, and the small routines
// that repeat the scalar clean-up phases a bounded number of times. The phases work on the current
// unit's records and on their own module state; the sequence passes almost nothing and reads back
// almost nothing: the order is the contract.
//
// The sequence is a table of steps, walked in order: a step runs when its condition holds, under
// the engine switches it names, and two steps can end the unit early.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "control/phase_conditions.hpp"
#include "ir/ir_verify.hpp"

namespace lor {

// Results of phase_run_unit.
enum : int32_t {
  phase_result_done = 0,          // the sequence ran to its end
  phase_result_precheck = 2,      // the -inline_and_copy pre-check handed the unit back unoptimized
  phase_result_unit_errors = 3,   // the instancing pass found errors (syntax_errors is set)
};

// The vector, concurrency and loop-ordering switches a step runs under. A forced setting is saved
// before the step and put back after it, so the user's settings hold again for the next steps.
enum class engine_switches : std::uint8_t {
  as_set,         // the user's settings
  concurrentize,  // vector off
  vectorize,      // vector on, concurrency off, loop ordering off
};

// One step of the per-unit sequence. The entry answers false to end the sequence with end_result.
struct phase_unit_step {
  const char* name;  // what the call trace records when the step runs
  const phase_condition* condition;
  bool (*entry)();
  const char* purpose;
  engine_switches switches = engine_switches::as_set;
  int32_t end_result = phase_result_done;
  // What the IR check between steps (control/ir_step_check) checks after the step.
  ir_verify_checks checks = {};
};

// The per-unit sequence, in its order.
std::span<const phase_unit_step> phase_unit_steps();

// The condition of the first step: the file start-up has not initialised this module.
extern const phase_condition when_sequence_uninitialised;

// Sets the module's initialised mark and clears the unit status flags syntax_errors,
// optimisable, has_definitions and written_unoptimised.
void phase_module_init();
bool phase_module_initialised();
// The unit's symbol mark: the symbol count when the sequence reached structure expansion; the
// later phases tell the symbols they made by numbers above it.
int32_t unit_symbol_mark();
// Forgets the initialised mark and puts the fixed switches back (tests start each case clean).
void phase_module_reset();

// Runs the sequence over the current unit; 0, 2 or 3 (above).
int32_t phase_run_unit();
// Runs the steps as phase_run_unit runs the table (tests run steps of their own through it).
int32_t phase_run_steps(std::span<const phase_unit_step> steps);

// The passes of the iterated clean-up: the repeat count at scalar level two or more, else 1; a
// positive max_passes caps it.
int32_t phase_repeat_count(int32_t max_passes);

// The pass structure of the iterated clean-up. Inner passes of substitute (it answers whether
// dead code changed) run until one answers false or repeat of them ran; then lifetimes runs (it
// answers whether the lifetime pass changed something); outer passes go on until that answers
// false or repeat of them ran. Answers the last answer of lifetimes.
bool phase_cleanup_passes(int32_t repeat, const std::function<bool()>& substitute,
                          const std::function<bool()>& lifetimes);
// The pass structure of the iterated lifetime step: pass runs up to repeat times, stopping at the
// first that answers false. Answers the number of passes run.
int32_t phase_lifetime_passes(int32_t repeat, const std::function<bool()>& pass);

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
