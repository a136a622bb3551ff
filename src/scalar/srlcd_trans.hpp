// Srlcdtrans: scalar replacement of one CC of a loop's flexible dependence graph. The references
// of the CC become scalar temporaries indexed by their distance from the CC's root; loads before
// the loop, stores in and after it, and copies between the temporaries keep the values right.
//
// Four methods: rotating temporaries (1), one carried temporary (2), an invariant element loaded
// before the loop (3), an invariant element stored after it (4). Code placed outside the loop
// never touches memory the loop itself would not have touched: when the loop may run no
// iteration the loads before it and the stores after it go under a test of its trip count, a
// store after the loop of the value at distance d runs only when the loop ran far enough to have
// written that element, and the element index of a store after the loop is formed from the last
// value of the index, lower + (trip - 1) * step, never from the upper bound. A method that needs
// the trip count when none can be formed answers false and changes nothing.
//
// Every inconsistency is the internal error 190156 with the texts of the routines; it stops the run.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;
struct flex_graph;
namespace flexdd {
struct flex_cc;
}

// Access orders of one distance: statement order numbers of its first and last definition and use.
struct srlcd_range {
  int32_t first_def = 2147483647, last_def = -1, first_use = 2147483647, last_use = -1;
};
using srlcd_ranges = std::vector<srlcd_range>;  // indexed by distance 0..D
using srlcd_temps = std::vector<int32_t>;       // temporary symbols indexed by distance 0..D

// The operator of the expression's base symbol-reference node becomes h (1 use, 2 definition).
void set_handedness(expression_node* expression, int32_t h);
// The base symbol-reference node of a reference (through subscripts, casts, members,
// dereferences and parentheses); nil when there is none.
expression_node* srlcd_base_reference(expression_node* expression);
// In the tree at the holder: the index becomes a copy of new_index, an iteration number of the
// loop (new_index - lower) / step; then the tree is simplified. The simplifier's answer.
bool substitute_expr_for_loop_dependency_in_expr(expression_node*& holder, const expression_node* new_index,
                                                 block_record* loop, int32_t index, const expression_node* lower,
                                                 const expression_node* step);
// Puts new_node in the place of the atom (found by identity) and disposes the atom's subtree.
bool srlcd_substitute_node(expression_node*& holder, expression_node* atom, expression_node* new_node);
bool srlcd_substitute_in_statement(expression_node* atom, expression_node* new_node, statement_record* statement);
void srlcd_clear_access_ranges(srlcd_ranges& ranges);
void srlcd_note_access(srlcd_ranges& ranges, int32_t d, int32_t order, int32_t h);
void sub_temps_for_cc_atoms(const srlcd_temps& temps, flexdd::flex_cc* cc, srlcd_ranges& ranges, bool near,
                            bool all_to_first);
void srlcd_make_temporaries(srlcd_temps& temps, int32_t high, const expression_node* templ, block_record* loop);
statement_record* srlcd_load_temporary(int32_t t, expression_node* reference, statement_record* anchor, bool after);
statement_record* srlcd_store_temporary(int32_t t, expression_node* reference, statement_record* anchor, bool after);
// The element the template names with the index replaced by base - (k + d) * step (base - (k + d)
// without a step).
expression_node* srlcd_element(const expression_node* templ, block_record* loop, const expression_node* base,
                               int32_t k_plus_d);
// Loads t_d (low..high) from the element at lower - (k + d) * step; each statement anchors the
// next. Answers the last statement placed (the anchor when none).
statement_record* srlcd_load_range(const srlcd_temps& temps, int32_t low, int32_t high, int32_t k,
                                   const expression_node* templ, block_record* loop, statement_record* anchor,
                                   bool after);
// Stores t_d (low..high) into the element at last - (k + d) * step, `last` the last index value.
statement_record* srlcd_store_range(const srlcd_temps& temps, int32_t low, int32_t high, int32_t k,
                                    const expression_node* templ, block_record* loop, const expression_node* last,
                                    statement_record* anchor, bool after);
statement_record* srlcd_store_at_distance(const srlcd_temps& temps, int32_t d, const expression_node* templ,
                                          block_record* loop, statement_record* anchor, bool after);
// Stores after the loop the temporaries F + 1 .. L still unwritten; each under the test
// trip >= d - F when that can fail. Needs the trip count.
void srlcd_store_after_loop(const srlcd_temps& temps, const srlcd_ranges& ranges, const expression_node* templ,
                            block_record* loop, const expression_node* trip, statement_record* anchor);
// Loads the upward-exposed runs of distances before the loop (under trip > 0 when the loop may
// run no iteration).
void srlcd_load_before_loop(const srlcd_temps& temps, const srlcd_ranges& ranges, const expression_node* templ,
                            block_record* loop, const expression_node* trip, statement_record* anchor);
void srlcd_rotate_temporaries(const srlcd_temps& temps, int32_t low, int32_t high, statement_record* anchor);

// The loop's trip count as a new expression (bounds_normalise_loop forms it); nil when none.
expression_node* srlcd_trip_count(block_record* loop);
// Whether the loop may run no iteration (its zero-trip mark and no constant count above 0).
bool srlcd_may_skip(const block_record* loop);

// The four methods; false when the CC was left alone (a trip count was needed and none formed).
bool srlcd_replace_rotating(block_record* loop, flexdd::flex_cc* cc);
bool srlcd_replace_single(block_record* loop, flexdd::flex_cc* cc);
bool srlcd_hoist_invariant_load(block_record* loop, flexdd::flex_cc* cc);
bool srlcd_sink_invariant_store(block_record* loop, flexdd::flex_cc* cc);

// Two versions of a loop: a copy and the loop itself under IF ((b - a) < n * s) ... ELSE, the
// condition simplified (n alone without s). Called by no phase.
void srlcd_two_version_loop(block_record* loop, const expression_node* a, const expression_node* b,
                            const expression_node* s, int32_t n);

}  // namespace lor
