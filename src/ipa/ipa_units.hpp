// IPA program units: the queries over the call graph (unknown effects, aggregate loop nests), the
// inline pre-check and the "Calling Tree" listing (module Ipaunits), with the walks and the
// propagation they run (module Ipaunitdata, ipa_unit_data.hpp).
//
// A routine without a record counts as referenced, so the pre-check never drops it.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"
#include "ipa/ipa_unit_data.hpp"

namespace lor {

struct ipa_procedure_record;

void ipa_units_module_init();

// Whether a call to the symbol's routine may have side effects the analysis cannot see. The two
// option words do not change the answer.
bool ipa_callee_is_marked(int32_t symbol, int32_t option1 = 0, int32_t option2 = 0);
int32_t ipa_max_aggregate_nest(ipa_procedure_record* p);
int32_t ipa_overall_max_nest();
// overall maximum nest - (level + the routine's nest) + 1; 0 for none.
int32_t ipa_min_inline_looplevel(ipa_procedure_record* p, int32_t level);
int32_t ipa_min_inline_looplevel_of_symbol(int32_t symbol, int32_t level);
// True when no record has the name; else whether its live references (live) or its distinct
// callers are above 0.
bool ipa_name_is_referenced(counted_string name, bool live);
bool ipa_symbol_is_referenced(int32_t symbol, bool live);
int32_t ipa_max_aggregate_nest_of_symbol(int32_t symbol);
int32_t ipa_aggregate_trip_of_symbol(int32_t symbol);
// The procedure of the main program, else the first routine.
ipa_procedure_record* ipa_main_or_first_procedure();
// True when the current unit may be dropped (under -inline_and_remove) or copied unchanged (under
// -inline_and_copy).
bool ipa_unit_precheck();
// The routine table and the calling tree, on the listing.
void ipa_list_units();
void ipa_list_procedures(int32_t& unit);
void ipa_list_calling_tree(int32_t& unit, ipa_procedure_record* root);

// The listing's page check lives in the output layer: kernel control installs it. Empty: no page
// breaks.
struct ipa_units_hooks_type {
  bool (*page_check)(int32_t& unit, bool force, counted_string subtitle) = nullptr;
};
extern ipa_units_hooks_type ipa_units_hooks;

// Back to the start values (tests start each case clean).
void ipa_units_seam_reset();

}  // namespace lor
