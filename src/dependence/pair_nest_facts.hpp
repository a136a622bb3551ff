// Loop-nest facts of the reference pair under test: the loop at each nest level for each
// reference, the levels they share, and per loop block its bounds, step and trip count as linear
// forms (loop_bound_record). Beside them the small services that the subscript tests share: the
// single outer level at which a form varies, the extended gcd, the normalisation of two level
// entries to the same index form, and the refutation of a relation from the loop bounds or else by
// the oracle.
//
// The forms are the subscript forms of subscript_forms.hpp (flag bits as the class tests read
// them: analysable, no symbolic coefficient, no region term, no trip-count factor), built from a
// loop's bounds by the subscript forms' own reader: the region-term bit is clear for any term at
// or inside the region's level (a loop index, or a symbol that varies there), so a bound with the
// bit set is a constant plus symbols invariant in the region, and it is a constant plus at most
// one symbol at entry 0 only when its highest level is 0. Integer arithmetic here runs in 64 bits: a value outside 32 bits gives no form, no trip
// count, no proof and no gcd.
#pragma once
#include <cstdint>

#include "dependence/subscript_forms.hpp"

namespace lor {

struct block_record;
struct expression_node;

// The highest loop level of a form (entries 0 .. dep_form_top_level; entry 0 the constant term).
constexpr int32_t dep_form_top_level = subscript_forms_level_count - 1;

// The bounds of one loop block.
struct loop_bound_record {
  subscript_form lower;
  subscript_form upper;
  subscript_form step;
  subscript_form trip;
  int64_t constant_step = 1;  // the step used for trip counts (1 when not a known constant)
  expression_node* lower_index = nullptr;
  expression_node* upper_index = nullptr;
  expression_node* step_index = nullptr;
  int64_t test_words[2] = {};  // left to the subscript tests
  bool fixed_mark = false;     // the loop keeps its place in the nest: the range test's loop order
                               // search moves no loop past it
};

// The nest of the pair under test.
struct dependence_pair_levels {
  bool active = false;                                // a pair is set up
  block_record* first_levels[subscript_forms_level_count] = {};   // the first reference's block per level
  block_record* second_levels[subscript_forms_level_count] = {};
  int32_t first_depth = 0;
  int32_t second_depth = 0;
  int32_t common_levels = 0;
  int32_t deepest_level = 0;
  int32_t outside_levels = 0;  // the region block's depth less one, at least 0
};
dependence_pair_levels& dep_pair_levels();

// Sets the module initialised and clears its state; the graph build runs it.
void pair_nest_facts_module_init();
bool pair_nest_facts_initialised();
// Back to the state before pair_nest_facts_module_init: records and pair gone, not initialised.
void pair_nest_facts_module_reset();
// Frees the loop records and ends the pair (the graph's release runs it).
void dep_pair_nest_release();

// The nest of two innermost blocks: level blocks, depths, common levels (sibling loops of a
// multi-loop region count as one loop at the region's level), the deepest and outside levels,
// and the loop records of the loops involved. Also fills dep_graph().pair.
void dep_pair_nest_setup(block_record* block1, block_record* block2);
// The number of levels the two blocks of the pair set up last share (the depth of the deepest loop
// around both); 0 none.
int32_t dep_pair_common_level();
// Ends the pair under test: no stop block.
void dep_pair_nest_clear();

// The record of a loop block, made (mode 1: first reference's loops, 2: the second's) when missing.
loop_bound_record* dep_make_loop_bound_record(block_record* block, int32_t mode);
// The record of a loop block; nil when none was made.
loop_bound_record* loop_bound_record_of(const block_record* block);
// Fills the form from an index expression (a right-leaning sum of level terms), term by term as
// the subscript forms read a subscript: a bound that is no linear form over the loop levels (two
// symbols at one level, a division, a symbol that varies at its own level) has the analysable bit
// clear; nil or a marker gives flags 0.
void dep_form_of_index_expression(const expression_node* index, subscript_form& form, int32_t mode);
// The trip form of the record from its lower, upper and step forms (flags 0: no trip count).
void dep_make_trip_form(loop_bound_record& record);
// The single level outside the region at which the form varies; -1 none.
int32_t pair_nest_facts_varyingnest(const subscript_form& form);

// g = gcd(|a|, |b|) and x, y with a*x - b*y = g. False (and all zero) when an argument or a
// result lies outside 32 bits.
bool dep_extended_gcd(int64_t a, int64_t b, int64_t& g, int64_t& x, int64_t& y);

// Brings the two entries of one level to the same normalisation (k1, k2: the forms' constant
// entries), for the loop of the block number; false when they cannot be.
bool dep_normalise_level_entries(subscript_forms_entry& e1, subscript_forms_entry& e2, subscript_forms_entry& k1, subscript_forms_entry& k2, int32_t block_number);

// Whether the relation (op_lt .. op_ge) a REL b (b a symbol) or, with b 0, a REL c is proven
// false: by the bounds of the pair's common loops, or else by the oracle at the region block
// (`questions`: an undecided answer may be recorded as a run-time question). "!=" only asks the
// oracle.
bool dep_relation_refuted(int32_t a, int32_t relation, int32_t c, int32_t b, bool questions);

// The first reference's level block at the depth of the dependence region; nil: no pair.
block_record* dep_pair_stop_block();

}  // namespace lor
