// Srlcddecide: the srlcd treatment of one innermost serial DO loop. The loop's dependence graph
// is built and copied into the flexible tables with their CCs; each CC gets one of the four
// methods of srlcd_trans.hpp or none, the CCs with a method are sorted by priority and applied
// within a budget of 100 temporaries; the invariant methods first, then, when a CC wants it, the
// loop is unrolled (its cleanup loop is remembered and never treated) and the graph rebuilt.
// Messages: 160849 on a treated loop, 230574 when the graph cannot be built.
//
// A CC with a volatile reference, one whose definitions lie under an IF (the rotating method
// stores at the end of the body unconditionally), and one whose subscripts hold further element
// references (the rewrite of one CC would dispose another's atoms) get no method. The unrolling
// uses the smaller of twice the unroll choice's amount and the amount wanted, and none when the
// choice (or the UNROLL limit) gives less than 2.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
namespace flexdd {
struct flex_cc;
struct atom_assoc;
}

constexpr int32_t msg_srlcd_eliminated = 160849;
constexpr int32_t msg_srlcd_graph_problems = 230574;
constexpr int32_t srlcd_temporaries_budget = 100;
constexpr int32_t srlcd_unknown = 2147483647;

// The CC's treatment words (flex_cc::caller_words).
std::intptr_t& srlcd_cc_method(flexdd::flex_cc* cc);
std::intptr_t& srlcd_cc_temporaries(flexdd::flex_cc* cc);
std::intptr_t& srlcd_cc_unroll(flexdd::flex_cc* cc);

void srlcd_treat_loop(block_record* block);
void srlcd_build_graph(block_record* block, bool& ok);
void srlcd_free_graph(block_record* block, bool ok);
void srlcd_number_conditionals(block_record* block);
int32_t srlcd_choose_treatments(block_record* block, flexdd::flex_cc* first);
bool srlcd_root_not_string(const flexdd::atom_assoc* root);
bool cc_fits_one_temporary(const flexdd::flex_cc* cc);
bool cc_has_conditional_atom(const flexdd::flex_cc* cc);
// 1-based: entry 0 is unused.
void srlcd_collect_treated_ccs(std::vector<flexdd::flex_cc*>& array, flexdd::flex_cc* first);
void srlcd_sort_ccs(std::vector<flexdd::flex_cc*>& array);
bool srlcd_cc_is_better(const flexdd::flex_cc* candidate, const flexdd::flex_cc* best);
int32_t srlcd_unroll_amount(const std::vector<flexdd::flex_cc*>& array);
int32_t srlcd_unroll_loop(block_record* block, int32_t wanted);

// The cleanup loop the last unrolling made (never treated); the phase clears it.
block_record*& srlcd_cleanup_loop();
// Forgets the cleanup loop (the module's initialiser, which no phase calls).
void srlcd_decide_init();

}  // namespace lor
