// Subroutine expansion: the inlining phase of a program unit. Calls of routines saved earlier (the
// in-memory library read from library files, or the spill files of this run) are replaced by
// translated copies of their bodies, in passes up to |inline_depth|: each pass collects the
// statements that hold expandable calls, expands them deepest nesting level first and, when a
// copied body brought control flow in, runs a scalar clean-up.
//
// Plain form: the body stands between a begin (184, listing the new symbols) and an end (185)
// expanded-routine marker, and 280335 is queued on the call. Reversible form (IPA mode): between
// 186 and 187 with the reversible-region flags, an ipa-call statement keeping the call as it
// stood, and 280439. The loop phases analyse such a region in place; region flow linking
// (restructure/region_flow_links) collapses it back into its CALL, or into nothing when the call
// was a function reference, whose statement keeps the call as the left of its pair.
//
// A refused candidate leaves the caller as it was, with its expression tidied.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

constexpr int32_t msg_routine_inlined = 280335;
constexpr int32_t msg_routine_analysed_interprocedurally = 280439;
constexpr int32_t msg_too_many_inlined = 280606;
constexpr int32_t msg_space_exceeded = 280344;

// The calls of the phase into kernel control, which sits above the phases. Empty: false, and
// nothing. after_candidate runs after each candidate of a pass, expanded (true) or refused in its
// preparation or its expansion (false), so that the IR checker can look at the unit in between.
struct expansion_hooks_type {
  bool (*resource_limits_reached)(int32_t, int32_t, int32_t, int32_t) = nullptr;
  void (*after_candidate)(bool expanded) = nullptr;
};
extern expansion_hooks_type expansion_hooks;

// The phase over the current unit.
void expand_subroutines();
// One pass over the unit; its effect is in expansion_state (count, flags).
void expansion_pass();
// Copies one saved statement into the new statement list, or defers it (DATA, EQUIVALENCE, SAVE,
// POINTER).
void expand_copy_statement(int32_t saved_statement);
// Inserts the ipa-call statement of a reversible expansion.
void expand_insert_ipa_call(expression_node* call);
// The items of a SAVE expression that stay (common blocks only with their bit 29, cleared).
expression_node* expand_filter_save_items(expression_node* items);
void expand_make_result_temp();
void expand_copy_data_flags();
void expand_free_new_symbol_list();

void subroutine_expansion_cleanup_init();
bool subroutine_expansion_cleanup_initialised();
// The scalar clean-up of a pass.
void expand_cleanup_pass(bool needed);
void expand_free_temporaries();
// Back to the start values (tests start each case clean).
void subroutine_expansion_reset();

}  // namespace lor
