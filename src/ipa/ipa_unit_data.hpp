// Ipaunitdata: walks over the call graph. Unknown-effects propagation (0x80, 0x200), aggregate
// loop nests and trip products (walk mode 1), value propagation along the call sites (mode 2),
// constant substitution in the current unit, and the flag clearing operations.
//
// Every walk uses an explicit stack: a chain of any length is walked without deep recursion.
//
// Propagation on a cycle would leave a routine with the answer of the moment it was visited. So
// the mark 0x200 is kept closed over the propagated routines: whenever a routine with 0x80 gains
// 0x200 (directly, by a later collection, or by a new call site to a marked callee), every caller
// with 0x80 gains it too, along the incoming sites.
#pragma once
#include <cstdint>

namespace lor {

struct ipa_call_site_record;
struct ipa_procedure_record;

constexpr int32_t ipa_mode_nests = 1;
constexpr int32_t ipa_mode_values = 2;

void ipa_unitdata_module_init();
// Inline/IPA mode outside the IPA file pass with the aggressive letter d.
bool ipa_aggressive_externals();
// Whether a callee's state makes its caller unknown: 0x200, or 0x100 without aggressive externals.
bool ipa_callee_taints(const ipa_procedure_record* callee);
void ipa_propagate_flags(ipa_procedure_record* p, std::uint32_t bits);
// Gives p 0x200 and carries it to every propagated caller (above).
void ipa_mark_unknown(ipa_procedure_record* p);
// After a new site of caller to callee: a propagated caller of a tainting callee gains 0x200.
void ipa_note_new_site(ipa_call_site_record* site);
void ipa_compute_call_graph_info(int32_t mode);
void ipa_clear_visit_marks();
int32_t ipa_overall_max_nest_value();
// Clearing a flag bit: only 0x80 is allowed (others are ignored).
void ipa_clear_flag(ipa_procedure_record* p, std::uint32_t bit);
void ipa_clear_flag_reachable(ipa_procedure_record* p, std::uint32_t bit);
void ipa_clear_flag_all(std::uint32_t bit);
void ipa_forget_walk_modes(int32_t mode);
// Value propagation along one site, when propagation is ready and the callee is not external.
bool ipa_propagation_ready();
void ipa_reset_propagation_ready();
void ipa_propagate_site_values(ipa_procedure_record* caller, ipa_call_site_record* site,
                               ipa_procedure_record* callee);
// The propagated procedure by name (created when absent, flags 0).
ipa_procedure_record* ipa_propagated_procedure(const char* name, int32_t length);
// Replaces references to formals and variables with known values in the current unit, when
// propagation is ready; the number of references replaced.
int32_t ipa_substitute_constants();

// Back to the start values (tests start each case clean).
void ipa_unit_data_reset();

}  // namespace lor
