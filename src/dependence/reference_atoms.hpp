// Reference atoms of the dependence analysis: one atom per reference of a symbol in a dependence
// item, with the reference expression and the block of the item's statement.
//
// Until the dependence analysis records atoms, no symbol has any: dep_symbol_atoms answers nil.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

struct reference_atom {
  expression_node* atom_reference = nullptr;  // the reference expression
  block_record* atom_item_block = nullptr;    // the block of the item's statement
  reference_atom* atom_next = nullptr;        // the next atom of the same symbol
};

// The first reference atom of the symbol; nil when it has none.
reference_atom* dep_symbol_atoms(int32_t symbol);
// Whether the per-symbol table of the current dependence graph covers the symbol and holds no
// write atom of it. With no graph built no symbol is covered: false.
bool dep_symbol_unwritten_in_graph(int32_t symbol);

}  // namespace lor
