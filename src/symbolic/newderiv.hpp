// Newderiv: the derivation pass. Walks the flow graph of the current unit from its entries and
// finds out what holds about the unit's integer scalars at each block: the user's relations
// become range facts, and assignments, DO loops, IF conditions and array subscripts add facts;
// a symbol that may change is forgotten; two branches are joined where they meet. What holds
// throughout a block is left in the base level of the assertion database, and for every DO loop
// whether it may run zero times, once or more often (bits 512, 1024, 2048 on (symbol 0, loop
// block)). On the way IF conditions the facts decide are folded, and IFs whose condition on a
// loop index changes value at a computable iteration get stmt_flag_assertion (0x400000).
//
// The range facts themselves (entering, combining, joining, forgetting, the stack of enclosing
// levels) are in newderiv_facts.hpp.
//
// Levels of one run: A (the converted user assertions), W (one walk from an entry) and, per
// invocation of the walk, the scratch levels S, T and E; each made with 100 symbol and 20 block
// keys, all gone at the end of the run together with the DO records and the stacked levels.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// One DO loop being walked, a thing of the registry "newderiv_do_stack" (100 per chunk); the
// stack runs newest first through `link`. first, limit and step point into the DO statement's
// clause cells (not owned); last_value is built on demand and disposed with the record.
struct alignas(8) newderiv_do_record {
  block_record* block = nullptr;
  std::uint32_t trip_props = 0;  // 512, 1024, 2048 found for the loop
  int32_t index = 0;
  expression_node* first = nullptr;
  expression_node* limit = nullptr;
  expression_node* last_value = nullptr;
  expression_node* step = nullptr;  // nil: no step
  int32_t step_class = 7;           // sign_class_code of the step; 7 until computed, 1 without step
  bool bounds_vary = false;         // first, limit or step may change in the outermost loop walked
  newderiv_do_record* link = nullptr;
};

// The start-up of each input file (when assertion derivation is on): the flag, both stacks empty,
// the registries "newderiv_do_stack" and "newderiv_curr_set_stack".
void newderiv_module_init();
bool newderiv_initialised();

// The pass over the current unit. Nothing unless the assertions switch is on and the unit
// block's flag word D (feature_flags) has bit 0x1 or 0x400.
void newderiv_derive_assertions();

// The final value of a DO loop's index (the walk does not use it): at the base level, when the
// index lacks property bit 64 at the loop's block, enters index .EQ. first + ((limit - first +
// step) / step) * step (limit + 1 without a step) at the parent of the loop's block, with the
// options no-lookup and forget-first and the assignment attribute.
void newderiv_final_index_value(statement_record* do_statement);

// DO records in use (the stack between runs is empty).
int32_t newderiv_do_records_in_use();

// Back to the state before newderiv_module_init (tests start each case clean).
void newderiv_module_reset();

}  // namespace lor
