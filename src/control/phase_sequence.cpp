/*
 * Runs the optimizer over one program unit by walking a table of steps in order. For each step the
 * runner tests the condition, forces engine switches if the step asks for it, calls the entry and
 * then has the unit's representation checked; an entry that answers false ends the walk with that
 * step's own result. The steps pass no data to each other directly: they work on the current unit
 * and on module state. The clean-up steps share helpers that repeat substitution, dead-code and
 * lifetime passes until nothing changes or a repeat count is reached.
 */
#include "control/phase_sequence.hpp"

#include <algorithm>
#include <optional>

#include "c_layer/iostrength.hpp"
#include "c_layer/loopexit.hpp"
#include "c_layer/temp_substitution.hpp"
#include "control/backend_sequence.hpp"
#include "control/call_trace.hpp"
#include "control/file_driver.hpp"
#include "control/ir_step_check.hpp"
#include "dependence/arc_marking.hpp"
#include "dependence/cdata.hpp"
#include "dependence/constant_prepass.hpp"
#include "dependence/pointer_analysis.hpp"
#include "dependence/unlinearize.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "induction/arrayref.hpp"
#include "induction/expregion.hpp"
#include "induction/fwdsub.hpp"
#include "induction/indstep.hpp"
#include "induction/indvar.hpp"
#include "induction/indvar_search.hpp"
#include "induction/lastvalue.hpp"
#include "induction/limitscope.hpp"
#include "induction/loopblock.hpp"
#include "induction/structexp.hpp"
#include "ipa/formal_maps.hpp"
#include "ipa/ipa_units.hpp"
#include "ipa/subroutine_expansion.hpp"
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/distribution.hpp"
#include "loops/checkblocks.hpp"
#include "loops/memmgmt.hpp"
#include "loops/peel.hpp"
#include "loops/reroll.hpp"
#include "loops/search_loops.hpp"
#include "loops/temputil.hpp"
#include "loops/unroll.hpp"
#include "parallel/candidate_screen.hpp"
#include "parallel/full_engine.hpp"
#include "parallel/instancing.hpp"
#include "parallel/outer_loop_scan.hpp"
#include "parallel/sections_doall.hpp"
#include "parallel/serial_loops.hpp"
#include "restructure/dead_code.hpp"
#include "restructure/doloop_validate.hpp"
#include "restructure/iftoblockif.hpp"
#include "restructure/loop_finding.hpp"
#include "restructure/region_flow_links.hpp"
#include "scalar/codefloat.hpp"
#include "scalar/deadtime.hpp"
#include "scalar/floatinv.hpp"
#include "scalar/iftointrinsic.hpp"
#include "scalar/lifetime.hpp"
#include "scalar/loop_lifetime.hpp"
#include "scalar/removetemp.hpp"
#include "scalar/semanticifmerge.hpp"
#include "scalar/semanticifrpmov.hpp"
#include "scalar/simplify.hpp"
#include "scalar/srlcd.hpp"
#include "scalar/unexpand.hpp"
#include "symbolic/newderiv.hpp"

namespace lor {

namespace {

// Lives across units: the runner never resets it, and only phase_module_reset puts both members
// back.
struct phase_sequence_state {
  bool initialised = false;
  // Zero until the symbol_mark step first runs, and overwritten each time that step runs again.
  int32_t unit_symbol_mark = 0;
};
phase_sequence_state st;

// The three switches that a step forces around a loop-engine pass, saved on construction and put
// back on destruction.
class forced_engine_switches {
 public:
  // The initialiser list reads all three settings before the body changes any, so the destructor
  // restores what stood before the step.
  explicit forced_engine_switches(engine_switches setting)
      : vector_(switch_block.vector_mode),
        concurrent_(switch_block.concurrent_mode),
        ordering_(full_engine_loop_ordering()) {
    // Only the vector switch is forced here; concurrency and loop ordering stay as the run has
    // them, so a run with concurrent_mode 0 is not made concurrent by this setting.
    if (setting == engine_switches::concurrentize) {
      switch_block.vector_mode = 0;
    } else if (setting == engine_switches::vectorize) {
      switch_block.vector_mode = 1;
      switch_block.concurrent_mode = 0;
      // The function returns a reference to the engine's own setting, so this assignment and the
      // one in the destructor write straight into the engine.
      full_engine_loop_ordering() = 0;
    }
  }
  // All three are written back whatever the setting was, so a change that the step itself makes to
  // any of them is lost when it ends.
  ~forced_engine_switches() {
    switch_block.vector_mode = vector_;
    switch_block.concurrent_mode = concurrent_;
    full_engine_loop_ordering() = ordering_;
  }
  // A copy would carry the same saved values and write them back a second time, possibly over a
  // later setting.
  forced_engine_switches(const forced_engine_switches&) = delete;
  forced_engine_switches& operator=(const forced_engine_switches&) = delete;

 private:
  std::uint8_t vector_;
  std::uint8_t concurrent_;
  std::uint8_t ordering_;
};

// The equivalence information the lifetime passes read: the symbol range of the whole unit with
// its property sets, and the group headers.
void set_up_equivalences() {
  // The order matters: the range is fixed first, then its sets are allocated, and only then
  // filled. free_equivalences undoes this in reverse, the range last.
  LOR_CALL(equiv_range_set(0, 0));
  LOR_CALL(range_sets_alloc());
  LOR_CALL(range_sets_fill());
  LOR_CALL(equiv_headers_alloc());
}

void free_equivalences() {
  LOR_CALL(equiv_headers_free());
  LOR_CALL(range_sets_free());
  LOR_CALL(equiv_range_free());
}

// The modules of one clean-up round, initialised at its start and cleared at its end so that the
// next round initialises them afresh.
void init_cleanup_modules() {
  // Each init here has its matching clear in clear_cleanup_marks. A module added to one must be
  // added to the other, or the next round would find it still marked as initialised.
  LOR_CALL(dead_code_module_init());
  LOR_CALL(temputil_module_init());
  LOR_CALL(temp_pool_init());
}

void clear_cleanup_marks() {
  temputil_clear_initialised();
  temp_pool_clear_initialised();
  dead_code_clear_initialised();
}

// Looked up at every call instead of being kept, because steps rewrite the unit and a different
// statement may come first by the time a later step asks.
statement_record* first_statement() { return current_unit_globals.first_statement; }
block_record* root_block() { return current_unit_globals.root_block; }

// The final lifetime sets of a stretch: analysed afresh with the given mode, and the lifetime
// module's mark cleared for the next user.
void analyse_lifetimes(int32_t mode) {
  // The mode goes straight to the analysis: 0 for the sets rebuilt between steps, 1 for the final
  // sets near the end of the sequence.
  LOR_CALL(lifetime_init());
  LOR_CALL(lifetime_analysis(mode));
  lifetime_clear_initialised();
}

// The steps, in their order. An entry answers true to go on.
const phase_unit_step unit_steps[] = {
    {"init_sequence_module", &when_sequence_uninitialised,
     [] {
       // The condition is tested just before this entry, so when the module is already initialised
       // the step is skipped and the status flags keep their values.
       phase_module_init();
       return true;
     },
     "initialise this module and clear the unit status flags, unless the file start-up did"},
    {"substitute_front_end_temporaries", &when_always,
     [] {
       LOR_CALL(temp_substitution_analyze_unit());
       return true;
     },
     "substitute the C front end's compiler temporaries into their uses"},
    {"inline_and_copy_precheck", &when_inline_and_copy_precheck, [] { return !LOR_CALL(ipa_unit_precheck()); },
     "hand back, unoptimized, a routine that -inline_and_copy copies", engine_switches::as_set,
     phase_result_precheck},
    {"instancing", &when_always,
     [] {
       LOR_CALL(inst_init());
       LOR_CALL(inst_process_unit(unit_status_flags.syntax_errors));
       // The verdict comes from the status flag and not from the call, so any nonzero count
       // standing here ends the unit with phase_result_unit_errors, and no later step sees it.
       return unit_status_flags.syntax_errors == 0;
     },
     "instance the PARALLEL, LOCAL, NEWCOPY and NEWINSTANCE directives; an error ends the unit",
     engine_switches::as_set, phase_result_unit_errors},
    {"simplify_unit", &when_always,
     [] {
       LOR_CALL(simplify_statements(first_statement(), nullptr, 1, 0, 0));
       return true;
     },
     "simplify the expressions of the unit's statements"},
    {"constant_assignments_before_maps", &when_inline_ipa_mode,
     [] {
       // The same scan appears again under the opposite condition after the formal maps. One of
       // the two runs for a given setting of inline_ipa_mode; only its place relative to the maps
       // differs.
       LOR_CALL(ptr_scan_constant_assignments());
       return true;
     },
     "find the compiler-made scalars assigned constants, before the formal maps see them"},
    {"formal_maps", &when_always,
     [] {
       LOR_CALL(ipa_populate_formal_maps(0, 0));
       return true;
     },
     "collect the unit's call sites into the formal-argument maps"},
    {"io_strength_reduction", &when_always,
     [] {
       LOR_CALL(iostrength_phase());
       return true;
     },
     "rewrite formatted I/O calls"},
    {"constant_assignments", &when_not_inline_ipa_mode,
     [] {
       LOR_CALL(ptr_scan_constant_assignments());
       return true;
     },
     "find the compiler-made scalars assigned constants, before pointer analysis"},
    {"subroutine_expansion", &when_inline_ipa_mode,
     [] {
       LOR_CALL(expand_subroutines());
       return true;
     },
     "expand the calls that inlining selects"},
    {"analyse_pointers", &when_pointer_analysis,
     [] {
       LOR_CALL(ptr_analysis_phase());
       return true;
     },
     "find what pointers may point to"},
    {"validate_do_loops", &when_always,
     [] {
       LOR_CALL(doloop_validate_phase(root_block()));
       return true;
     },
     "check the unit's DO loops and their DO variables"},
    {"loop_exits", &when_always,
     [] {
       LOR_CALL(loopexit_phase());
       return true;
     },
     "turn counted WHILE loops into DO loops"},
    {"find_loops", &when_always,
     [] {
       LOR_CALL(loop_finding_phase());
       return true;
     },
     "find the loops of the flow graph and turn IF-loops into DO loops"},
    {"constant_trip_counts", &when_always,
     [] {
       // The block check comes after this init, which has to stay ahead of it.
       LOR_CALL(global_utilities_module_init());
       LOR_CALL(block_check_constant_tripcounts(root_block()));
       // The global utilities' initialised mark stays set: that module offers no way to clear it.
       return true;
     },
     "mark the DO loops whose trip counts are constant"},
    {"if_to_block_if", &when_always,
     [] {
       LOR_CALL(iftoblockif_phase());
       return true;
     },
     "turn IF-GOTO groups into block IFs"},
    {"if_to_intrinsic", &when_always,
     [] {
       LOR_CALL(iftointrinsic_phase());
       return true;
     },
     "turn IFs computing MIN, MAX or ABS into intrinsic calls"},
    {"scalar_cleanup", &when_always,
     [] {
       // A negative pass limit means no limit from the caller, so the repeat count alone bounds
       // the work: by default 4 at scalar level 2 or more, otherwise 1.
       LOR_CALL(phase_iterate_scalar_cleanup(-1, true, 1));
       return true;
     },
     "iterate forward substitution (mode 1), temporary and dead-code removal, with lifetimes"},
    {"normalize_array_references", &when_always,
     [] {
       LOR_CALL(arrayref_normalize_phase());
       return true;
     },
     "turn the pointer walks and post-increment copies of DO loops into subscripts"},
    {"lifetime_cleanup", &when_always,
     [] {
       // The limit of 1 holds at every optimization level: even where the repeat count is 4,
       // min(4, 1) leaves a single lifetime pass.
       LOR_CALL(phase_iterate_lifetime(1));
       return true;
     },
     "one dead-code and lifetime pass"},
    {"remove_temporaries", &when_always,
     [] {
       LOR_CALL(removetemp_phase());
       return true;
     },
     "remove compiler temporaries"},
    {"merge_ifs", &when_always,
     [] {
       LOR_CALL(semanticifmerge_phase(0));
       return true;
     },
     "merge IFs with identical conditions"},
    {"float_invariant_ifs", &when_always,
     [] {
       LOR_CALL(floatinv_phase());
       return true;
     },
     "float loop-invariant IFs out of loops"},
    {"move_if_guards", &when_always,
     [] {
       LOR_CALL(semanticifrpmov_phase(nullptr, 1));
       return true;
     },
     "move IF guards out of DO loops or remove them"},
    {"if_to_block_if_again", &when_always,
     [] {
       // Repeats the earlier conversion because the merging, floating and guard steps in between
       // may have changed the unit's IFs.
       LOR_CALL(iftoblockif_phase());
       return true;
     },
     "turn the IF-GOTO groups the IF passes left into block IFs"},
    {"limit_scopes", &when_always,
     [] {
       LOR_CALL(limitscope_phase(1));
       return true;
     },
     "narrow the scopes of scalars through copy symbols (mode 1)"},
    {"derive_assertions", &when_assertion_derivation,
     [] {
       LOR_CALL(newderiv_derive_assertions());
       return true;
     },
     "derive new assertions per block over the flow graph"},
    {"screen_for_concurrency", &when_always,
     [] {
       // Runs with the vector switch forced off, as concurrentize_loops does later. The switch is
       // back to its former value before merge_ifs_again starts.
       LOR_CALL(cand_screen_unit(1));
       return true;
     },
     "number the statements and screen each loop, the vector switch off", engine_switches::concurrentize},
    {"merge_ifs_again", &when_always,
     [] {
       LOR_CALL(semanticifmerge_phase(0));
       return true;
     },
     "merge the IFs with identical conditions that screening left"},
    {"reroll_loops", &when_always,
     [] {
       LOR_CALL(reroll_phase());
       return true;
     },
     "reroll unrolled loop bodies"},
    {"peel_wraparound", &when_always,
     [] {
       LOR_CALL(peel_wraparound_phase());
       return true;
     },
     "peel iterations to remove wrap-around index variables"},
    {"induction_variables", &when_always,
     [] {
       LOR_CALL(indvar_phase());
       return true;
     },
     "recognise and substitute induction variables"},
    {"unlinearize", &when_always,
     [] {
       LOR_CALL(unlin_phase());
       return true;
     },
     "recover multi-dimensional subscripts from linearised ones"},
    {"scalar_cleanup_again", &when_always,
     [] {
       // Differs from the first clean-up only in the forward-substitution mode, 0 in place of 1;
       // the pass limits are the same.
       LOR_CALL(phase_iterate_scalar_cleanup(-1, true, 0));
       return true;
     },
     "iterate forward substitution (mode 0), temporary and dead-code removal, with lifetimes"},
    {"loop_block_extents", &when_always,
     [] {
       LOR_CALL(loopblock_extent_phase());
       return true;
     },
     "estimate the trip count of every loop from array extents and bounds"},
    {"limit_scopes_again", &when_always,
     [] {
       LOR_CALL(limitscope_phase(0));
       return true;
     },
     "narrow the scopes of scalars through copy symbols (mode 0)"},
    {"expanded_region_copies", &when_inline_ipa_mode,
     [] {
       LOR_CALL(expregion_copy_scan());
       return true;
     },
     "find the copy symbols' assignments in expanded-routine regions"},
    {"c_data_analysis", &when_c_data_analysis,
     [] {
       LOR_CALL(cdata_analyze_region(nullptr, 0, 1));  // its count is not used
       return true;
     },
     "the C data analysis of pointer formals"},
    {"symbol_mark", &when_always,
     [] {
       // The position is the point of this step: symbols made by expand_structures and everything
       // after it lie beyond the mark, while a step moved ahead of it would have its symbols
       // counted among the unit's own.
       st.unit_symbol_mark = sym_count();
       return true;
     },
     "remember the symbol count, so that later phases tell the symbols they make"},
    {"expand_structures", &when_always,
     [] {
       LOR_CALL(structexp_phase());
       return true;
     },
     "expand structure expressions over DO loops"},
    {"lifetime_reset", &when_always,
     [] {
       LOR_CALL(phase_lifetime_reset());
       return true;
     },
     "build the lifetime sets afresh"},
    {"search_loops", &when_always,
     [] {
       LOR_PENDING("getpp_init");
       LOR_CALL(search_phase());
       LOR_CALL(search_transform_unit());
       return true;
     },
     "rewrite search loops into calls of a search routine"},
    {"distribute_loops", &when_always,
     [] {
       LOR_CALL(distribution_phase());
       return true;
     },
     "distribute DO loops over their strongly connected components"},
    {"serialize_loop_forms", &when_always,
     [] {
       LOR_CALL(par_serialize_loop_forms(1));
       return true;
     },
     "turn vector forms back into DO loops and concurrent loops into serial ones (mode 1)"},
    {"concurrentize_loops", &when_always,
     [] {
       // Runs in serial mode as well; the step after it then serializes the result, so serial mode
       // is not a reason to skip the engine.
       LOR_CALL(full_run_engine());
       return true;
     },
     "the loop engine, concurrentizing: the vector switch off", engine_switches::concurrentize},
    {"serialize_for_serial_mode", &when_serial_mode,
     [] {
       // Same call and mode as before the engine, needed a second time because the engine may have
       // made loops concurrent since then.
       LOR_CALL(par_serialize_loop_forms(1));
       return true;
     },
     "serialize again what the engine made concurrent (mode 1)"},
    {"sections_to_doall", &when_always,
     [] {
       LOR_CALL(par_sections_to_doall());
       return true;
     },
     "turn each PARALLEL SECTIONS block into a DOALL loop"},
    {"link_region_flow", &when_ipa_mode,
     [] {
       LOR_CALL(flow_link_regions());
       return true;
     },
     "set the block flags and flow links of expanded-routine regions"},
    {"float_invariant_ifs_again", &when_always,
     [] {
       LOR_CALL(floatinv_phase());
       return true;
     },
     "float the loop-invariant IFs the engine left out of loops"},
    {"scan_outer_loops", &when_always,
     [] {
       LOR_CALL(par_scan_outer_loops());
       return true;
     },
     "the minimum-work test of every outermost DO loop"},
    {"fuse_loops", &when_always,
     [] {
       // The last argument asks for the lifetime sets to be rebuilt first, since the steps since
       // lifetime_reset may have changed the unit.
       LOR_CALL(phase_loop_fusion("loop_fusion_before_memory_management", 0, true));
       return true;
     },
     "fuse loops before memory management, on fresh lifetime sets"},
    {"memory_management", &when_always,
     [] {
       LOR_CALL(memmgmt_phase_a());
       LOR_CALL(memmgmt_phase_b());
       return true;
     },
     "the two memory-management phases over DO nests"},
    {"vectorize_loops", &when_always,
     [] {
       // Screening and engine share one step here, so a single forced setting covers both. In the
       // concurrentizing round they are separate steps, each forcing the switches for itself.
       LOR_CALL(cand_screen_unit(1));
       LOR_CALL(full_run_engine());
       return true;
     },
     "screening and the loop engine again, vectorizing: no concurrency, no loop reordering",
     engine_switches::vectorize},
    {"serialize_loop_forms_last", &when_always,
     [] {
       // Mode 0 here, where the two earlier serializing steps pass 1.
       LOR_CALL(par_serialize_loop_forms(0));
       return true;
     },
     "turn the remaining vector forms and concurrent loops into serial ones (mode 0)"},
    {"induction_steps", &when_always,
     [] {
       LOR_CALL(indstep_module_init());
       LOR_CALL(indstep_phase());
       return true;
     },
     "search the block tree for induction steps"},
    {"search_induction_variables", &when_always,
     [] {
       LOR_CALL(indvar_search_phase());
       return true;
     },
     "find the induction variables of loops over the unit's statements"},
    {"undo_scalar_expansion", &when_always,
     [] {
       LOR_CALL(unexpand_scalars());
       return true;
     },
     "undo the scalar expansions no longer needed"},
    {"last_values", &when_always,
     [] {
       LOR_CALL(lastvalue_phase(root_block(), 1));
       return true;
     },
     "assign the final values of scalars used after their loop"},
    {"float_code", &when_always,
     [] {
       LOR_CALL(phase_codefloat());
       return true;
     },
     "float loop-invariant code out of loops"},
    {"srlcd_treatment", &when_always,
     [] {
       LOR_CALL(srlcd_phase());
       return true;
     },
     "the loop treatment the srlcd option selects"},
    {"lifetimes_before_unrolling", &when_always,
     [] {
       analyse_lifetimes(0);
       return true;
     },
     "build the lifetime sets afresh before unrolling"},
    {"unroll_loops", &when_unrolling,
     [] {
       LOR_CALL(unroll_loops_phase());
       return true;
     },
     "unroll loops"},
    {"mark_dependence_arcs", &when_dependence_arc_pass,
     [] {
       LOR_CALL(dep_arc_marking_phase());
       return true;
     },
     "give references joined by dependence arcs one common scalar temporary"},
    {"lifetime_cleanup_repeated", &when_always,
     [] {
       // With no limit from the caller this can make up to the full repeat count of passes, unlike
       // the earlier lifetime_cleanup, which is held to one.
       LOR_CALL(phase_iterate_lifetime(-1));
       return true;
     },
     "dead code, then lifetime passes up to the repeat count"},
    {"final_lifetimes", &when_always,
     [] {
       // Comes after the last lifetime clean-up, so the sets describe the code that clean-up left;
       // mode 1 sets this analysis apart from the two earlier rebuilds.
       analyse_lifetimes(1);
       return true;
     },
     "the final lifetime sets (mode 1)"},
    {"formal_maps_for_copies", &when_inline_and_copy_mode,
     [] {
       // The first argument is 1 here and 0 in the early formal_maps step: this call records the
       // routine as optimized, that one as it came in.
       LOR_CALL(ipa_populate_formal_maps(1, 0));
       return true;
     },
     "fill the formal maps of the optimized routine for -inline_and_copy"},
    {"back_end", &when_always,
     [] {
       LOR_CALL(phase_finish_unit());
       return true;
     },
     "prepare the unit for printing: temporaries, parallel forms, directives, microtasks"},
    {"final_simplify", &when_always,
     [] {
       // Works on the statements as the back end left them, and passes 1, 1, 1 where the first
       // simplification passes 1, 0, 0.
       LOR_CALL(simplify_statements(first_statement(), nullptr, 1, 1, 1));
       return true;
     },
     "simplify the statements of the finished unit"},
};

}  // namespace

const phase_condition when_sequence_uninitialised{"sequence module not initialised", [] { return !st.initialised; }};

std::span<const phase_unit_step> phase_unit_steps() { return unit_steps; }

// Sets the mark that the first step's condition tests, so a call made before the sequence starts
// keeps that step from clearing the flags again.
void phase_module_init() {
  st.initialised = true;
  unit_status_flags.syntax_errors = 0;
  unit_status_flags.optimisable = 0;
  unit_status_flags.has_definitions = 0;
  unit_status_flags.written_unoptimised = 0;
}

bool phase_module_initialised() { return st.initialised; }

int32_t unit_symbol_mark() { return st.unit_symbol_mark; }

// Assigning fresh objects puts back every default in one go: the mark false, the symbol count 0,
// the phase switches 1 and the repeat count 4. The next run of the sequence therefore begins with
// init_sequence_module.
void phase_module_reset() {
  st = phase_sequence_state{};
  phase_switches = phase_switches_type{};
}

int32_t phase_repeat_count(int32_t max_passes) {
  // Never less than 1, even if the stored count were 0 or negative. With the default 4 at level 2,
  // a limit of -1 gives 4, a limit of 2 gives 2 and a limit of 9 gives 4; below level 2 the answer
  // is 1 for any limit.
  int32_t repeat = phase_scalar_level_two() ? std::max(phase_switches.cleanup_repeat_count, int32_t{1}) : 1;
  // Zero and negative limits mean no limit; a positive one can lower the count but not raise it.
  if (max_passes > 0) repeat = std::min(repeat, max_passes);
  return repeat;
}

int32_t phase_run_unit() { return phase_run_steps(unit_steps); }

// Takes any span of steps, so a part of the sequence can be run by itself. An empty span, or one
// whose conditions all fail, ends with phase_result_done.
int32_t phase_run_steps(std::span<const phase_unit_step> steps) {
  for (const phase_unit_step& step : steps) {
    // Tested in turn, not for the whole table beforehand, so a step can change what a later
    // condition sees. A skipped step leaves no trace note and gets no check.
    if (!step.condition->holds()) continue;
    // Declared inside the loop body so that its destructor restores the switches at the end of
    // each iteration, and also on the early return below. They stay forced during the check after
    // the step.
    std::optional<forced_engine_switches> forced;
    if (step.switches != engine_switches::as_set) forced.emplace(step.switches);
    call_trace_note(step.name);
    const bool go_on = step.entry();
    // Done before the answer is looked at, so a step that ends the unit is checked like the
    // others.
    ir_step_check_after(step.name, step.checks);
    if (!go_on) return step.end_result;
  }
  return phase_result_done;
}

// Each outer round runs substitute until it reports no change or has run repeat times, then
// lifetimes once. With repeat 4 the most is 16 substitute calls and 4 lifetimes calls. If
// substitute answers true then false, and lifetimes true, a second round starts; if both then
// answer false, the result is false after three substitute calls and two lifetimes calls.
bool phase_cleanup_passes(int32_t repeat, const std::function<bool()>& substitute,
                          const std::function<bool()>& lifetimes) {
  bool changed = false;
  for (int32_t outer = 1;; ++outer) {
    for (int32_t inner = 1;; ++inner) {
      // The call comes before the count is tested, so substitute runs at least once per outer
      // round even with a repeat of 0 or 1.
      if (!substitute() || inner >= repeat) break;
    }
    changed = lifetimes();
    if (!changed || outer >= repeat) break;
  }
  // Holds the last lifetimes answer: true means the repeat count stopped the rounds while changes
  // were still being made.
  return changed;
}

// Returns the passes made, counting the one that found nothing to change: with repeat 4 and
// answers true, true, false it returns 3. A repeat of 0 or less makes no pass.
int32_t phase_lifetime_passes(int32_t repeat, const std::function<bool()>& pass) {
  int32_t passes = 0;
  while (passes < repeat) {
    ++passes;
    if (!pass()) break;
  }
  return passes;
}

void phase_iterate_scalar_cleanup(int32_t max_passes, bool use_lifetimes, int32_t fsubst_mode) {
  // Drops any symbol range left from earlier work before the range of the whole unit is set.
  LOR_CALL(equiv_range_clear());
  Lqqmrk();
  init_cleanup_modules();
  const int32_t repeat = phase_repeat_count(max_passes);
  if (use_lifetimes) set_up_equivalences();
  const bool changed = phase_cleanup_passes(
      repeat,
      [&] {
        LOR_CALL(phase_fsubst_and_remove_temps(fsubst_mode));
        LOR_CALL(phase_run_deadcode());
        // Only the dead-code pass decides on another inner round; substitutions or removed
        // temporaries that leave it nothing to do do not. It must be asked after the pass, whose
        // result it reports.
        return dead_code_changed();
      },
      [&] {
        // Redone before every lifetime pass, because the substitution and dead-code passes just
        // run may have changed the unit.
        LOR_CALL(equiv_setup_offsets());
        LOR_CALL(equiv_setup_all());
        // Without lifetimes this is false at once, so the outer loop ends after its first round.
        return use_lifetimes && LOR_CALL(phase_lifetime_changed());
      });
  free_equivalences();
  // Still true only when the last lifetime pass made changes and the repeat count ended the
  // rounds, so no dead-code pass has yet seen those changes; this one does.
  if (changed) LOR_CALL(phase_run_deadcode());
  clear_cleanup_marks();
  heap_release();
}

void phase_iterate_lifetime(int32_t max_passes) {
  Lqqmrk();
  init_cleanup_modules();
  LOR_CALL(equiv_range_clear());
  // Dead code goes first, and once, so that the equivalence sets built next describe the unit
  // without it. Unlike the scalar clean-up, the passes that follow share that one set-up.
  LOR_CALL(phase_run_deadcode());
  set_up_equivalences();
  phase_lifetime_passes(phase_repeat_count(max_passes), [] { return LOR_CALL(phase_lifetime_changed()); });
  clear_cleanup_marks();
  free_equivalences();
  heap_release();
}

void phase_fsubst_and_remove_temps(int32_t fsubst_mode) {
  // Substitution goes first, since a temporary whose uses have been replaced is then a candidate
  // for removal by the next call.
  LOR_CALL(fwdsub_phase(1, fsubst_mode));
  LOR_CALL(removetemp_phase());
}

void phase_run_deadcode() { LOR_CALL(dead_code_phase()); }

bool phase_lifetime_changed() {
  // Passed to the phase by reference as its result; starting from false, it reads as no change
  // unless the phase sets it.
  bool changed = false;
  LOR_CALL(deadtime_phase(changed));
  return changed;
}

void phase_codefloat() { LOR_CALL(codefloat_phase()); }

void phase_lifetime_reset() { analyse_lifetimes(0); }

void phase_loop_fusion(const char* /*label*/, int32_t fusion_argument, bool reset) {
  // The rebuild has to come before fusion; a caller passing false must have lifetime sets that
  // still fit the unit.
  if (reset) LOR_CALL(phase_lifetime_reset());
  (void)fusion_argument;
  LOR_CALL(fusion_phase());
}

bool resource_limits_reached(int32_t /*percent1*/, int32_t /*percent2*/, int32_t /*percent3*/, int32_t /*percent4*/) {
  return false;
}

}  // namespace lor
