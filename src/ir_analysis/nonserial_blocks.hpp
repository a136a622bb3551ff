// Nonserialblocks: the set of loop blocks that concurrentization and the component records of loop
// distribution have declared non-serial for the nest at hand, and whether a reduction statement of
// the dependence graph may run in parallel given that set.
//
// The set is the sparse map "Non-serial blocks" (block numbers to 1), made on first use and emptied
// for each new one; using it before it is made is the internal error "MUST ALLOC SPARSE SET",
// which stops the run.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// What the reduction set-up of a nest knows of statement s: the levels at which its reduction is
// carried (bit 3L - 2 for level L) and its reduction reference. Reduction recognition installs the
// reader of its tables when it starts (reduction_module_init); without a reader, or for a
// statement that is no reduction, the mask is 0 and the reference nil, so nothing runs in parallel.
struct nonserial_reduction_facts {
  std::uint32_t level_mask = 0;
  expression_node* reference = nullptr;
};
using nonserial_reduction_source = nonserial_reduction_facts (*)(int32_t statement);
// Installs the reader of the reduction tables (nil: the conservative one above).
void nonserial_set_reduction_source(nonserial_reduction_source source);

// Makes the map on first use, else empties it.
void nonserial_blocks_reset();
// Enters the block with value 1.
void nonserial_blocks_add(block_record* block);
bool nonserial_blocks_contains(const block_record* block);
// Whether the reduction of statement s may run in parallel.
bool nonserial_loop_ok(int32_t statement);
// The position (1 the first subscript written ... n the last) of the one subscript of the
// reference whose index expression varies with the loop level: -1 for none, -10000 when more
// than one does.
int32_t nonserial_find_level(const expression_node* reference, int32_t level);
// Whether s is an item of the graph and its block's level, counted from the region's base level
// (1 for the base level), is above the bound.
bool nonserial_level_ok(int32_t statement, int32_t bound);
// Whether the block's constant trip count t satisfies t x 1000 >= n x 666, without overflow.
bool nonserial_enough_trips(int32_t n, const block_record* block);
// The extent of dimension d (1 the first declared) of the reference's array, upper - lower + 1
// from its constant bounds (lower 1 when absent); d = -1: the block's trip count. False when not a
// known constant, for an assumed-size last dimension and for a dimension the array lacks.
bool nonserial_trip_count(const expression_node* reference, int32_t dimension, const block_record* block,
                          int32_t& count);

// Sets the module's flag and gives the map back, so that the next reset makes it anew (the
// reduction module's init runs it).
void nonserial_module_init();
// Back to the start state (tests start each case clean).
void nonserial_module_reset();

}  // namespace lor
