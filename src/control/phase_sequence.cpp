#include "control/phase_sequence.hpp"

#include <algorithm>

#include "control/backend_sequence.hpp"
#include "control/call_trace.hpp"
#include "control/file_driver.hpp"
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
#include "loops/distribution.hpp"
#include "loops/fusion.hpp"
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
#include "restructure/if_to_block_if.hpp"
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
#include "scalar/temp_pool.hpp"
#include "scalar/unexpand.hpp"
#include "symbolic/newderiv.hpp"

namespace lor {

phase_switches_type phase_switches;

namespace {

constexpr std::uint32_t root_flag_scalar_level_two = 0x800;

struct phase_sequence_state {
  bool initialised = false;
  int32_t unit_symbol_mark = 0;
};
phase_sequence_state st;

// The three switches that the sequence forces around the loop-engine passes, saved on
// construction and put back on destruction.
class forced_engine_switches {
 public:
  forced_engine_switches()
      : vector_(switch_block.vector_mode),
        concurrent_(switch_block.concurrent_mode),
        ordering_(full_engine_loop_ordering()) {}
  ~forced_engine_switches() {
    switch_block.vector_mode = vector_;
    switch_block.concurrent_mode = concurrent_;
    full_engine_loop_ordering() = ordering_;
  }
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
  LOR_CALL(deadcode_module_init());
  LOR_CALL(temputil_module_init());
  LOR_CALL(temp_pool_init());
}

void clear_cleanup_marks() {
  temputil_clear_initialised();
  temp_pool_clear_initialised();
  deadcode_clear_initialised();
}

statement_record* first_statement() { return current_unit_globals.first_statement; }
block_record* root_block() { return current_unit_globals.root_block; }

}  // namespace

void phase_module_init() {
  st.initialised = true;
  unit_status_flags.syntax_errors = 0;
  unit_status_flags.optimisable = 0;
  unit_status_flags.has_definitions = 0;
  unit_status_flags.written_unoptimised = 0;
}

bool phase_module_initialised() { return st.initialised; }

int32_t unit_symbol_mark() { return st.unit_symbol_mark; }

void phase_module_reset() {
  st = phase_sequence_state{};
  phase_switches = phase_switches_type{};
}

bool phase_scalar_level_two() {
  const block_record* root = root_block();
  return root != nullptr && (root->block_flags & root_flag_scalar_level_two) != 0;
}

int32_t phase_repeat_count(int32_t max_passes) {
  int32_t repeat = phase_scalar_level_two() ? std::max(phase_switches.cleanup_repeat_count, int32_t{1}) : 1;
  if (max_passes > 0) repeat = std::min(repeat, max_passes);
  return repeat;
}

int32_t phase_run_unit() {
  unit_status_flags_type& unit = unit_status_flags;
  const switch_block_type& sw = switch_block;

  if (!st.initialised) phase_module_init();                                   // 1
  LOR_PENDING("perfcco_analyze_unit()");                                      // 2
  if (sw.inline_ipa_mode != 0 && sw.inline_and_copy_mode != 0) {              // 3
    if (LOR_CALL(ipa_unit_precheck())) return phase_result_precheck;
  }
  LOR_CALL(inst_init());                                                      // 4
  LOR_CALL(inst_process_unit(unit.syntax_errors));
  if (unit.syntax_errors != 0) return phase_result_unit_errors;
  LOR_CALL(simplify_statements(first_statement(), nullptr, 1, 0, 0));        // 5
  if (sw.inline_ipa_mode != 0) LOR_CALL(ptr_scan_constant_assignments());     // 6
  LOR_CALL(ipa_populate_formal_maps(0, 0));                                   // 7
  LOR_PENDING("iostrength_phase()");                                          // 8
  if (sw.inline_ipa_mode == 0) LOR_CALL(ptr_scan_constant_assignments());     // 9
  if (sw.inline_ipa_mode != 0) LOR_CALL(expand_subroutines());                // 10
  if (phase_switches.pointer_analysis != 0) LOR_CALL(ptr_analysis_phase());   // 11
  LOR_CALL(doloop_validate_phase(root_block()));                              // 12
  LOR_PENDING("loopexit_phase()");                                            // 13
  LOR_CALL(findloops_phase());                                                // 14
  LOR_CALL(globalutil_module_init());                                         // 15
  LOR_CALL(block_check_constant_tripcounts(root_block()));
  // (the global utilities' initialised mark is cleared once that module lets it be)
  LOR_CALL(iftoblockif_phase());                                              // 16
  LOR_CALL(iftointrinsic_phase());                                            // 17
  LOR_CALL(phase_iterate_scalar_cleanup(-1, true, 1));                        // 18
  LOR_CALL(arrayref_normalize_phase());                                       // 19
  LOR_CALL(phase_iterate_lifetime(1));                                        // 20
  LOR_CALL(removetemp_phase());                                               // 21
  LOR_CALL(semanticifmerge_phase(0));                                         // 22
  LOR_CALL(floatinv_phase());                                                 // 23
  LOR_CALL(semanticifrpmov_phase(nullptr, 1));                                // 24
  LOR_CALL(iftoblockif_phase());                                              // 25
  LOR_CALL(limitscope_phase(1));                                              // 26
  if (phase_switches.assertion_derivation != 0) LOR_CALL(newderiv_derive_assertions());  // 27
  {                                                                           // 28
    forced_engine_switches saved;
    switch_block.vector_mode = 0;
    LOR_CALL(cand_screen_unit(1));
  }
  LOR_CALL(semanticifmerge_phase(0));                                         // 29
  LOR_CALL(reroll_phase());                                                   // 30
  LOR_CALL(peel_wraparound_phase());                                          // 31
  LOR_CALL(indvar_phase());                                                   // 32
  LOR_CALL(unlin_phase());                                                    // 33
  LOR_CALL(phase_iterate_scalar_cleanup(-1, true, 0));                        // 34
  LOR_CALL(loopblock_extent_phase());                                         // 35
  LOR_CALL(limitscope_phase(0));                                              // 36
  if (sw.inline_ipa_mode != 0) LOR_CALL(expregion_copy_scan());               // 37
  if (phase_switches.c_data_analysis != 0) LOR_CALL(cdata_analyze_region(nullptr, 0, 1));  // 38
  st.unit_symbol_mark = sym_count();                                          // 39
  LOR_CALL(structexp_phase());                                                // 40
  LOR_CALL(phase_lifetime_reset());                                           // 41
  LOR_PENDING("getpp_init()");                                                // 42
  LOR_CALL(search_phase());
  LOR_CALL(search_transform_unit());
  LOR_CALL(distribution_phase());                                             // 43
  LOR_CALL(par_serialize_loop_forms(1));                                      // 44
  {                                                                           // 45
    forced_engine_switches saved;
    switch_block.vector_mode = 0;
    LOR_CALL(full_run_engine());
  }
  if (sw.serial_mode != 0) LOR_CALL(par_serialize_loop_forms(1));             // 46
  LOR_CALL(par_sections_to_doall());                                          // 47
  if (sw.ipa_mode != 0) LOR_CALL(flow_link_regions());                        // 48
  LOR_CALL(floatinv_phase());                                                 // 49
  LOR_CALL(par_scan_outer_loops());                                           // 50
  LOR_CALL(phase_loop_fusion("loop_fusion_before_memory_management", 0, true));  // 51
  LOR_CALL(memmgmt_phase_a());                                                // 52
  LOR_CALL(memmgmt_phase_b());
  {                                                                           // 53
    forced_engine_switches saved;
    switch_block.vector_mode = 1;
    switch_block.concurrent_mode = 0;
    full_engine_loop_ordering() = 0;
    LOR_CALL(cand_screen_unit(1));
    LOR_CALL(full_run_engine());
  }
  LOR_CALL(par_serialize_loop_forms(0));                                      // 54
  LOR_CALL(indstep_module_init());                                            // 55
  LOR_CALL(indstep_phase());
  LOR_CALL(indvar_search_phase());                                            // 56
  LOR_CALL(unexpand_scalars());                                               // 57
  LOR_CALL(lastvalue_phase(root_block(), 1));                                 // 58
  LOR_CALL(phase_codefloat());                                                // 59
  LOR_CALL(srlcd_phase());                                                    // 60
  LOR_CALL(lifetime_init());                                                  // 61
  LOR_CALL(lifetime_analysis(0));
  lifetime_clear_initialised();
  if (phase_switches.unrolling != 0) LOR_CALL(unroll_loops_phase());          // 62
  if (phase_switches.dependence_arc_pass != 0) LOR_CALL(dep_arc_marking_phase());  // 63
  LOR_CALL(phase_iterate_lifetime(-1));                                       // 64
  LOR_CALL(lifetime_init());                                                  // 65
  LOR_CALL(lifetime_analysis(1));
  lifetime_clear_initialised();
  if (sw.inline_and_copy_mode != 0) LOR_CALL(ipa_populate_formal_maps(1, 0));  // 66
  LOR_CALL(phase_finish_unit());                                              // 67
  LOR_CALL(simplify_statements(first_statement(), nullptr, 1, 1, 1));        // 68
  return phase_result_done;                                                   // 69
}

void phase_iterate_scalar_cleanup(int32_t max_passes, bool use_lifetimes, int32_t fsubst_mode) {
  LOR_CALL(equiv_range_clear());
  Lqqmrk();
  init_cleanup_modules();
  const int32_t repeat = phase_repeat_count(max_passes);
  if (use_lifetimes) set_up_equivalences();
  bool changed = false;
  for (int32_t outer = 1;; ++outer) {
    for (int32_t inner = 1;; ++inner) {
      LOR_CALL(phase_fsubst_and_remove_temps(fsubst_mode));
      LOR_CALL(phase_run_deadcode());
      if (!deadcode_changed() || inner >= repeat) break;
    }
    LOR_CALL(equiv_setup_offsets());
    LOR_CALL(equiv_setup_all());
    changed = use_lifetimes && LOR_CALL(phase_lifetime_changed());
    if (!changed || outer >= repeat) break;
  }
  free_equivalences();
  if (changed) LOR_CALL(phase_run_deadcode());
  clear_cleanup_marks();
  heap_release();
}

void phase_iterate_lifetime(int32_t max_passes) {
  Lqqmrk();
  init_cleanup_modules();
  LOR_CALL(equiv_range_clear());
  LOR_CALL(phase_run_deadcode());
  set_up_equivalences();
  const int32_t repeat = phase_repeat_count(max_passes);
  for (int32_t pass = 1; pass <= repeat; ++pass) {
    if (!LOR_CALL(phase_lifetime_changed())) break;
  }
  clear_cleanup_marks();
  free_equivalences();
  heap_release();
}

void phase_fsubst_and_remove_temps(int32_t fsubst_mode) {
  LOR_CALL(fwdsub_phase(1, fsubst_mode));
  LOR_CALL(removetemp_phase());
}

void phase_run_deadcode() { LOR_CALL(deadcode_phase()); }

bool phase_lifetime_changed() {
  bool changed = false;
  LOR_CALL(deadtime_phase(changed));
  return changed;
}

void phase_codefloat() { LOR_CALL(codefloat_phase()); }

void phase_lifetime_reset() {
  LOR_CALL(lifetime_init());
  LOR_CALL(lifetime_analysis(0));
  lifetime_clear_initialised();
}

void phase_loop_fusion(const char* /*label*/, int32_t fusion_argument, bool reset) {
  if (reset) LOR_CALL(phase_lifetime_reset());
  LOR_CALL(fusion_phase(fusion_argument));
}

bool resource_limits_reached(int32_t /*percent1*/, int32_t /*percent2*/, int32_t /*percent3*/, int32_t /*percent4*/) {
  return false;
}

}  // namespace lor
