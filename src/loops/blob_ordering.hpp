// Blob ordering: the block flow of a fusion group (fusion_groups.hpp). The group's region is
// wrapped in a one-trip DOALL loop, a dependence graph is built over it, the region is cut into
// runs ("blobs": each loop of the group, and the straight-line pieces between them), the runs are
// ordered topologically along the graph's arcs with the loops' nest heights breaking ties, the
// statements and flow are relinked in that order and the wrapper is removed again. The group's
// loops can then become neighbours.
#pragma once
#include <cstdint>

namespace lor {

struct ifg_group;
struct statement_record;
struct blob_edge;

struct blob_record {
  blob_record* next = nullptr;
  blob_record* prev = nullptr;
  blob_edge* first_edge = nullptr;  // of this source
  blob_edge* last_edge = nullptr;
  statement_record* entry = nullptr;
  statement_record* exit = nullptr;
  int32_t incoming = 0;
  int32_t key = 0;  // 0 for straight-line pieces, the nest height for a loop
  statement_record* first = nullptr;
  statement_record* last = nullptr;
};

struct blob_edge {
  blob_edge* next_all = nullptr;
  blob_edge* next = nullptr;  // of the same source
  blob_record* source = nullptr;
  blob_record* target = nullptr;
};

void blob_ordering_module_init();
bool blob_ordering_initialised();
// Frees every run and edge.
void blob_ordering_reset();
void blob_ordering_release();

blob_record* blob_new(int32_t key, statement_record* first, statement_record* last);
void blob_order_edge(blob_record* source, blob_record* target);
void blob_remove(blob_record* run);
// The runs in list order.
blob_record* blob_first();
// Orders the list topologically, smaller keys first among the runs ready; false (the list as it
// was) when a cycle of edges keeps it from emptying.
bool blob_sort();
// The whole step for one group: false when the group keeps its order.
bool blob_flow(ifg_group* group);

// Region tests; a statement without a block is the internal error "no block number" (the flow
// source excepted, which begins a region and ends none).
bool stmt_begins_region(const statement_record* s);
bool stmt_ends_region(const statement_record* s);
// The statement before which the straight-line region holding s begins; nil at the unit's start.
statement_record* stmt_region_start(statement_record* s);

// Back to the start state (tests start each case clean).
void blob_ordering_module_reset();

}  // namespace lor
