// Region flow linking and box brackets: flow-graph edits around a whole statement region.
//
// A reversible expanded routine is the region between a "begin reversible expanded routine"
// statement (186) and its matching end (187); the statement after the begin holds the call it
// came from. Collapsing the region puts that call back as a CALL statement (or nothing, for an
// assignment) and links the region's single outside predecessor and successor around it. While a
// region is collapsed, scratch2 of its statements names the region's begin.
#pragma once
#include <cstdint>

#include "ir/blocks.hpp"

namespace lor {

struct block_record;
struct statement_record;

// Block flags word B bits set on a kind-4 block that holds the begin of a reversible region.
constexpr std::uint32_t region_collapsed_flags2 = block_flag2_prefer_concurrent | block_flag2_option34;
// Symbol flag bits: bit 27 (flag_ipa_copy) clears bit 3 (flag_generated) after the collapse.
// CALL second flags word: bit 18 cleared, bit 30 set on the CALL that replaces a region.
constexpr std::uint32_t region_call_clear_bit = 0x40000;
constexpr std::uint32_t region_call_set_bit = 0x40000000;

// Collapses every reversible expanded routine of the unit, then clears bit 3 of every symbol with bit 27.
void flow_link_regions();
// Collapses the region that begins at S; with C null the CALL is made when the call is kept
// (C receives it, or null). Returns the statement that followed the region's end.
statement_record* flow_link_region(statement_record* s, statement_record*& c);
// Empty: the collapse calls them for a region without exit or without call.
void region_end_no_exit(statement_record* s);
void region_end_no_call(statement_record* s);
// Puts "begin box" (68) and "end box" (69) around the sibling blocks F..L and makes the run a new
// block of kind 8, which it returns.
block_record* block_enclose_in_box(block_record* f, block_record* l);

}  // namespace lor
