// Checkblocks: the loop fusion pass. At each nesting level it collects the sequence of sibling
// blocks (looking through boxes), cuts it into groups of neighbouring loops that pass the
// pairwise compatibility test, and hands each group to the legality test, which builds a
// dependence graph over the group and splits it into subgroups that may legally become one loop.
// Each subgroup is fused into its first loop. Only loops made under the "fuse" option take part
// (block_flag_fuse), so without FUSE or a directive nothing changes. Every loop that takes part
// in a fusion gets message 80345.
#pragma once
#include <cstdint>
#include <map>
#include <vector>

#include "loops/loopfusion.hpp"

namespace lor {

struct block_record;
struct expression_node;

// The pass entry for the phase step.
void fusion_phase();
void fusion_counters_init();
void checkblocks_pass();
void checkblocks_scan_level(block_record* block);
// True when `next` cannot join the group that `current` ends.
bool checkblocks_incompatible_next(fusion_candidate* current, fusion_candidate* next);
void checkblocks_take_group(fusion_candidate* first, fusion_candidate* last);
void checkblocks_fusion_data_init();

// --- The legality test of a group. ---

// A reference set: per key symbol its chain of reference expressions (nil: a node without one).
using reference_set = std::map<int32_t, std::vector<expression_node*>>;
bool checkblocks_same_structure(const expression_node* a, const expression_node* b);
bool refset_lookup(const reference_set& set, int32_t symbol, const expression_node* expression);
void refset_insert(reference_set& set, int32_t symbol, const expression_node* expression);
void refset_merge(const reference_set& from, reference_set& into);
bool refset_conflicts(const reference_set& x, const reference_set& y);
void refset_free(reference_set& set);
// The sets A and B of one loop; false when a member reference has no base variable.
bool checkblocks_collect_references(block_record* block, reference_set& a, reference_set& b);
bool checkblocks_arc_prevents(fusion_candidate* start, fusion_candidate* candidate);
// Builds the group's graph and fuses what is legal; answers whether the graph was built.
bool checkblocks_fuse_group(fusion_candidate* first, fusion_candidate* last);
void checkblocks_split_group(fusion_candidate* first, fusion_candidate* last);

// --- Fusing a subgroup. ---

void checkblocks_fuse_subgroup(fusion_candidate* first, fusion_candidate* last);
void checkblocks_expand_local_scalars(fusion_candidate* first, fusion_candidate* last);
// Renames the symbol in the members before j (1-based) that have it in their byte vector.
void checkblocks_rename_local_scalar(int32_t symbol, int32_t j, const std::vector<std::uint8_t>& locals,
                                     const std::vector<block_record*>& members);
// Assigns the member's index its value after the fused loop; returns the new insertion point.
statement_record* checkblocks_assign_final_index(fusion_candidate* first, int32_t& common_index,
                                                 fusion_candidate* record, bool first_time,
                                                 statement_record* insertion_point);
expression_node* checkblocks_final_index_value(block_record* first_block, const fusion_candidate* record);

// Back to the start state (tests start each case clean).
void checkblocks_module_reset();

}  // namespace lor
