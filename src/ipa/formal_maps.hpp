// IPA formal maps and call-site collection: turns the current program unit into IPA facts. For
// each entry of the unit: its procedure record with the formals, its call sites (replacing those
// of an earlier analysis) with the constant values of the actuals, the mark 0x200 when the unit
// does what the analysis cannot follow, and the external bit cleared.
//
// Marked as unknown effects: I/O statements, calls through a computed callee, intrinsics with the
// side-effect attribute, references to file-scope, address-taken, based or length-temporary
// symbols, and stores whose target has no base variable (a store through a pointer, `v[i] = 0` on
// a pointer formal): the caller cannot see those stores either.
//
// The expression walks use explicit stacks, so a tree of any depth is scanned.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct ipa_call_site_record;
struct ipa_procedure_record;
struct statement_record;

void ipa_formalmap_module_init();
bool ipa_formalmap_initialised();
// transitive 1: the old calls are removed with transitive release. record_variables: every caller
// passes 0.
void ipa_populate_formal_maps(int32_t transitive, int32_t record_variables);

// The steps, for the other modules of the subsystem and for tests.
ipa_procedure_record* ipa_enter_unit_entry(statement_record* entry);
void ipa_scan_statements(ipa_procedure_record* p);
void ipa_scan_expression(expression_node* node, statement_record* statement, ipa_procedure_record* p);
ipa_procedure_record* ipa_record_call(expression_node* call, statement_record* statement, ipa_procedure_record* p);
void ipa_record_actual_slot(ipa_call_site_record* site, expression_node* actual, int32_t position);
void ipa_record_actual_value(ipa_call_site_record* site, int32_t position, expression_node* actual, int32_t offset,
                             int32_t length, bool& no_value);
void ipa_check_symbol_reference(const expression_node* node, ipa_procedure_record* p);
// Consecutive argument-list cells (operator 72) along the right operands.
int32_t ipa_count_actuals(const expression_node* list);
// Product of the trip estimates (8 without one) of the block and its parents below the unit's
// block; 2147483647 on overflow.
int32_t ipa_block_trip_product(const block_record* block);
// The unit's symbol for heading kinds 129, 130 and 132; 0 (the unit's own name text) otherwise.
int32_t ipa_heading_symbol(const statement_record* heading);
// Whether the current unit has a single entry; the last main-program record seen.
bool ipa_single_entry();
ipa_procedure_record* ipa_main_program_record();
// Accepts a one-dimensional array with constant bounds and an extent of at most 50; gives its
// lower bound.
bool ipa_array_is_suitable(int32_t symbol, int32_t& lower_bound);

// Back to the start values (tests start each case clean).
void formal_maps_seam_reset();

}  // namespace lor
