// The strongly-connected-component records of the induction and recurrence analysis, as the IR's
// SCC walk reads them: a table of records numbered 1 to the record count, each with a done mark,
// its chain of item cells and its list of nodes; nodes carry their target (a statement with its
// loop level and marks), the direction bits of their dependences, flags, a result word and their
// children; item cells carry a dependence item, a code and the chain of its uses.
//
// Until the analysis builds SCC records the table is empty.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct statement_record;
struct scc_node;

struct scc_target {
  statement_record* statement = nullptr;
  int32_t level = 0;              // the loop level of the target
  std::uint32_t target_marks = 0;
  std::uint32_t target_modes = 0;
};

struct scc_use {
  scc_use* next = nullptr;
  int32_t use_kind = 0;
  scc_node* node = nullptr;       // the node the use belongs to (its target gives the level)
};

struct scc_item_cell {
  scc_item_cell* next = nullptr;
  int32_t item = 0;               // a dependence item number
  int32_t code = 0;
  scc_use* uses = nullptr;
};

struct scc_node {
  scc_node* next = nullptr;
  scc_node* children = nullptr;
  scc_target* target = nullptr;
  std::uint32_t directions = 0;   // bit 3L-2 and bit 3L: carried at level L
  std::uint32_t node_flags = 0;
  std::uint32_t result = 0;
  int32_t first_item = 0;
  int32_t last_item = 0;
};

struct scc_record {
  std::uint8_t done = 0;
  scc_item_cell* items = nullptr;
  scc_node* nodes = nullptr;
};

// The table: records[0] is record 1.
struct scc_table_type {
  int32_t count = 0;
  scc_record* records = nullptr;
};
scc_table_type& scc_table();

// Direction-bit words indexed by dependence item number (lo the first item number); 0 outside.
struct scc_item_directions_type {
  dynarray_descriptor words;  // std::uint32_t per item
};
scc_item_directions_type& scc_item_directions();
std::uint32_t scc_item_direction_word(int32_t item);

// True when the record has no node list, or when its first node covers a single item whose
// statement kind lies in the SCC search's fixed set (no kind is in it until the analysis exists).
bool sccrec_node_single_statement(const scc_record* record);

}  // namespace lor
