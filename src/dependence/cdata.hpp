// The C data analysis of pointer formals and global storage.
//
// For each loop of a C unit it finds the storage items the loop reaches through pointer formal
// parameters and variables of global storage, describes the addresses each item's references can
// take as monotonic functions of the loop indices, and from them builds a run-time test that the
// items' byte ranges do not overlap.
//
// Two modes, one entry:
// - loop marking (region nil, nested on), once per unit: every loop whose references pass the
//   analysis gets block_flag3_cdata_testable, so that the arc builder may turn arcs between
//   pointer references into distinctness questions;
// - test (a loop region, nested off), by the questions module: the logical expression that is true
//   when the items are pairwise disjoint (the constant true or false, or nil: no test needed or
//   none can be made).
//
// The test compares the last byte of each item: (char *) high_i + size_i - 1 < (char *) low_j,
// and symmetrically, so items of different element types or misaligned views that overlap only
// in their last element are never taken as distinct.
#pragma once
#include <array>
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// Storage classes of the analysis.
enum : int32_t {
  cdata_class_global = 1,  // a static, extern or file-scope variable
  cdata_class_formal = 2,  // a formal parameter
  cdata_class_local = 3,   // any other variable
  cdata_class_other = 4,   // not a plain variable
};
int32_t cdata_classify_symbol(int32_t symbol);

// The test's answer in the version of a two-version loop that runs under it (the blocks of that
// version carry block_flag_distinct_formals, and the tested loop block_flag3_cdata_testable):
// whether the block is that version or lies inside it.
bool cdata_under_disjointness_test(const block_record* block);
// The item of the test that a reference touches: the symbol of a global variable, or of a formal
// or global pointer of one level that the reference dereferences or subscripts; 0 for any other
// reference (a local, a formal that holds no pointer, a pointer's own storage, a pointer of two
// levels, a selection through a cast or a computed address).
int32_t cdata_tested_item(const expression_node* reference);
// Whether the two references touch two different items: under the test, disjoint storage. The
// test compares every pair of items of which one is written, so no flow, anti or output
// dependence joins them; two reads never conflict.
bool cdata_disjoint_under_test(const expression_node* x, const expression_node* y);

// Clears the module state.
void cdata_module_init();

// The analysis of a region (nil: the whole unit); `flag` is passed as 0; `nested` selects the
// loop-marking mode. The result is a logical expression or nil.
expression_node* cdata_analyze_region(block_record* region, int32_t flag, int32_t nested);

// At most this many items are tested; more give the constant false.
constexpr int32_t cdata_item_limit = 10;

// Operations on a run-time descriptor array of structures, one element per storage item; no
// phase builds such an array yet. The statements are made outside the lexical list and the flow
// graph, for the caller to place.
// descriptor[element].member = value (value consumed).
statement_record* formal_store_descriptor_field(int32_t descriptor, int32_t element, int32_t member,
                                                expression_node* value);
// The four assignments that fill element `element`: members[0] = value, members[1] = low,
// members[2] = high, members[3] = constant, in that order (the expressions consumed).
std::array<statement_record*, 4> formal_fill_descriptor(int32_t descriptor, int32_t element,
                                                        const std::array<int32_t, 4>& members, expression_node* value,
                                                        expression_node* low, expression_node* high, int32_t constant);
// Sets (set true) or clears block_flag_formal_marked on the block and every block inside it.
void formal_mark_blocks(block_record* block, bool set);

}  // namespace lor
