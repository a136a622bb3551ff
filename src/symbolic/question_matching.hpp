// Question matching: implication between questions, and the gathering of the questions of
// dependence arcs into one question list from which one run-time test removes them all.
//
// questions_implies (a, b) tells whether question a is at least as strong as question b: for
// groups, every assignment that meets a meets b, so that a list holding b needs no copy of a.
// For two terms it is the matching of the table's terms, which also counts uses.
#pragma once
#include <cstdint>

namespace lor {

struct dependence_arc;

// The arc's direction bits at nest level k (1 "<", 2 "=", 4 ">").
int32_t questions_arc_directions(const dependence_arc* arc, int32_t level);
// The smaller nest depth of the blocks of the arc's two items; -1 for no arc.
int32_t questions_arc_level(const dependence_arc* arc);
// 41 - rel: .LT. and .GE., .LE. and .GT., .EQ. and .NE. exchange.
int32_t questions_negate_rel(int32_t relation);
// The relation with its operands exchanged; any other code than 18..23 stops the run.
int32_t questions_reverse_rel(int32_t relation);

bool questions_term_implies(int32_t a, int32_t b, bool negate);
// The n terms from `first` on as one chain M < P < H (or <=); false when they cannot be merged.
bool questions_merge_pair_terms(int32_t& pivot, int32_t first, int32_t n, int32_t& lower, bool& lower_strict,
                                int32_t& upper, bool& upper_strict);
// The n terms from `first` on as one interval of a symbol; false when they cannot be merged.
bool questions_merge_const_terms(int32_t& symbol, int32_t first, int32_t n, bool& has_lower, int32_t& lower,
                                 bool& has_upper, int32_t& upper);
bool questions_implies(int32_t a, int32_t b, bool negate);

// Whether a run-time test built from the list removes the arc: true only when each of the arc's
// groups that cover its directions (chosen as questions_collect_for_arc chooses them) implies a
// group of the list; false for an arc without questions and with negated set.
bool questions_arc_covered(int32_t list, const dependence_arc* arc, bool negated);
// Appends a copy of the group, its terms in their order, at the end of the list; false when the
// record is no group or the table is full (nothing is appended then).
bool questions_append_copy(int32_t& list, int32_t group);
// Merges the arc's questions into the list, for one level (level >= 1) or for the first level
// whose groups cover the arc's directions; true when the list then answers for the arc.
bool questions_collect_for_arc(int32_t& list, const dependence_arc* arc, int32_t level);

}  // namespace lor
