// The dependence items of the dependence analysis: items numbered from a base number to a last
// number, each recording its statement and its list of out-arcs. While the analysis runs, each
// statement's scratch3 holds its item number, and statements outside the analysed region hold -1.
//
// Until the dependence analysis is built, the table is empty (base 1, last 0): no statement has
// an item, so every query finds none.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct reference_atom;
struct statement_record;

// One dependence arc, on the out-arc list of its source item.
struct dependence_arc {
  int32_t sink_item = 0;            // the item the arc leads to
  std::uint8_t state = 0;           // its low seven bits are 0 for an arc still to be explained
  int32_t question = 0;             // the run-time question that would break it; 0 none
  reference_atom* atom = nullptr;   // the reference that carries it
  dependence_arc* next_out = nullptr;
  int32_t source_item = 0;          // the item whose out-arc list holds it
  std::uint32_t direction_vector = 0;  // three bits per nest level k = 1..10: bit 3k-2 "<",
                                       // bit 3k-1 "=", bit 3k ">" (bit 0 is the lowest)
};

struct dependence_item {
  statement_record* item_statement = nullptr;
  dependence_arc* out_arcs = nullptr;
};

// The table the analysis fills: items[0] is item `base`.
struct dependence_item_table {
  int32_t base = 1;
  int32_t last = 0;
  dependence_item* items = nullptr;
  block_record* region = nullptr;  // the current dependence region: the block analysed last
};
dependence_item_table& dep_item_table();

int32_t dep_item_base();
int32_t dep_item_last();
// The item of a number from dep_item_base() to dep_item_last(); nil for any other number.
dependence_item* dep_item(int32_t number);

}  // namespace lor
