// Type node cells: the C type chains of a unit flattened into an array of fixed-size cells that
// refer to each other by 1-based cell number, with a per-symbol index, and the chains rebuilt from
// the cells in a caller (symbols translated into the caller's numbering).
//
// A cell is a type cell (one c_type_node) or a parameter-entry cell (one entry of a prototyped
// function's parameter list). Numbering is depth-first: a node, then the rest of its chain, then
// (prototyped function) its parameter list; an entry, then its type chain, then the next entries.
// Symbol chains come first in symbol-number order, then the chains of the conversion nodes.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct c_type_node;
struct expression_node;

struct type_node_cell {
  // Type cell: kind, qualifier bits, tag symbol / element count / bit-field width, typedef symbol,
  // first parameter-entry cell (prototyped function) or the handle word, flag word, next cell.
  // Parameter-entry cell: word 2 the entry's type chain, word 6 the next entry.
  int32_t words[7] = {};
};
static_assert(sizeof(type_node_cell) == 28);

// Index values of the per-symbol cell index.
constexpr int32_t type_cells_not_saved = -1;
constexpr int32_t type_cells_no_type = 0;

// Messages of a failed rebuild.
constexpr int32_t msg_field_not_saved = 280441;
constexpr int32_t msg_global_type_mismatch = 280442;

// Resets the module: no cell array, no index, the comparison flag clear, the counter 0.
void type_cells_init();
bool type_cells_initialised();
// Frees the cell array and the index and clears the initialised flag.
void type_cells_release();

// Number of cells that flattening the current unit will produce: every symbol's chain, and the
// chains of the conversion nodes of the list given (linked through scratch0, chain in `left`).
void type_cells_count_unit(int32_t& count, expression_node* conversions);
int32_t type_cells_count_params(const c_type_node* first_entry);

// Allocates the cell array and the index and fills the index from the unit's symbols. The chains
// of the conversion nodes are flattened afterwards, one by one, by type_cells_flatten_chain.
void type_cells_flatten_unit(expression_node* conversions);
int32_t type_cells_flatten_chain(const c_type_node* chain);
int32_t type_cells_flatten_params(const c_type_node* first_entry);

// The module's arrays: cell n is cells()[n - 1], symbol s's index entry index()[s - 1]. The
// writers take them over; the loaders fill them before rebuilding.
std::vector<type_node_cell>& type_cells_cells();
std::vector<int32_t>& type_cells_index();
// Cells filled so far by the running flattening.
int32_t type_cells_counter();
// Set while a type is rebuilt only to compare it with an existing declaration.
bool type_cells_comparing();

// Rebuilding in the caller, from the module's arrays and the saved tables of expansion_state.
// Every step returns at once while the expansion's failure flag is set.
c_type_node* type_cells_rebuild_chain(int32_t cell);
c_type_node* type_cells_rebuild_params(int32_t cell);
void type_cells_rebuild_fields(int32_t saved_tag);
void type_cells_rebuild_enumerators(int32_t saved_tag);
bool type_cells_has_typed_params(const c_type_node* function_type);
void type_cells_adjust_linkage(int32_t saved_symbol, int32_t caller_symbol);
void type_cells_rebuild_unit();

}  // namespace lor
