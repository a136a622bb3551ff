// Origsym: the value-before-loop analysis. For scalars recorded against a loop it answers whether
// the value a scalar had before the loop is needed on some path out of it: a scalar assigned only
// conditionally keeps its value from before the loop on the paths that do not assign it.
//
// Seam until induction analysis builds this module: the analysis cannot run (origsym_prepare
// answers false), so it cannot tell; callers must then treat every recorded scalar as one whose
// value before the loop may be needed.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;
struct expression_node;

struct origsym_record {
  int32_t symbol = 0;
  expression_node* value = nullptr;  // nil: the record has no value
  bool flag = false;                 // after a test-only run: the scalar is one the answer concerns
};

// True when the analysis can run for the block (and sets up its data for it).
bool origsym_prepare(block_record* block, bool keep);
// The record list of the analysis.
std::vector<origsym_record>& origsym_records();
// Adds a record to the list.
void origsym_record_value(int32_t symbol, expression_node* value, bool flag);
// True when, for some recorded scalar, the value before the loop is not needed on any path; in
// test-only mode nothing is rewritten and the records whose flag stays set are the scalars concerned.
bool origsym_try_replace(std::vector<origsym_record>& records, block_record* block, bool test_only);
// Back to the start values (tests start each case clean).
void origsym_seam_reset();

}  // namespace lor
