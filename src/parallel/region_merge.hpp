// Region merging and hoisting (module Regiondirectives, with pardir): fewer parallel regions, so
// that fewer teams are forked.
//
// After every concurrent loop became its own region, the phase repeats two walks until nothing
// changes: hoisting moves a region whose loop sits directly in a serial DO loop around that loop
// (the outer loop then runs on every processor, its index private, its final value assigned after
// the region when it is live), and merging joins the regions of neighbouring sibling loops (the
// first region's end becomes a barrier, the conditions are ORed and simplified). The statements of
// the gaps (at most the switch block's region_gap_limit assignments) run on every processor when
// they only assign variables that may become private, or else inside a one-processor section
// ("one processor section" 748 ... "end one processor section" 732), whose end the other processors
// wait for, with every gap variable shared.
//
// Safe forms beside the rules of the gap scans: a region with a clause other than its condition,
// local and shared lists (a reduction clause) is left as it is; a gap statement that reads a
// variable the other region assigns, or whose private value could be read outside the gap and the
// region, runs in the one-processor section with its variables shared; a region whose enclosing
// loop's bounds the loop changes, or that has no constant step, is not hoisted when the index is
// live after the loop. A one-processor section then gives back to every processor the runs of
// assignments of privatized scalars whose values are alike on every processor (see
// pardir_refine_one_processor_sections).
#pragma once
#include <cstdint>
#include <set>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// The whole phase over the unit's block tree: boxes dissolved, then hoisting and merging until a
// pass changes nothing.
void pardir_region_symbol_sets(block_record* root);
// The region condition rewritten over the range of the loop's index (a constant step; the range from
// the initial value to the limit), as a new tree; nil when the algebra cannot rewrite it or the
// result still refers to the index.
expression_node* pardir_rewrite_condition_over_index(const expression_node* condition, block_record* loop,
                                                     int32_t index);
// Whether the expression is an assignment, without a call, whose targets are all privatized.
bool pardir_expr_writes_only_privatized(const expression_node* expression, const std::set<int32_t>& privatized);
// The one-processor sections that open from `from` up to `to` (inclusive), in the region
// region_first..region_last: each run of assignments at a section's top level that write only
// privatized scalars, with no call and only values that are alike on every processor while it runs
// (constants, shared scalars the region never assigns, privatized ones that no section assigns),
// is taken out of its section (whose begin or end goes, or which is split around the run), so
// that every processor runs it. A run that the range ends in the middle of is left in its section.
void pardir_refine_one_processor_sections(statement_record* from, statement_record* to,
                                          statement_record* region_first, statement_record* region_last,
                                          const std::set<int32_t>& privatized);
// Whether a statement from `from` up to (not including) `to` has a call inside a one-processor
// section, or anywhere when the flag is set.
bool pardir_call_in_one_processor_section(statement_record* from, statement_record* to, bool anywhere);

}  // namespace lor
