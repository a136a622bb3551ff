// Reference atoms of the current dependence graph: every variable reference of the region that a
// dependence may run through, chained per symbol and per access kind. An atom is the reference's
// own expression node (the compound node for a member or subscript reference): its scratch0 holds
// the next atom of its chain (dep_atom_next) and its scratch1 its item number (dep_atom_item), so
// a node stands in one chain, once. A read-and-write reference (kind 3) is the shared tail of both
// chains of its symbol. Each chain runs in increasing item order from its head.
//
// A store through a pointer is a write atom of each symbol the pointer may reference: the node
// itself for the first, a proxy atom (a copy of the reference, freed with the graph) for each
// further one. A pointer that may reference no named symbol keeps the store as its own write.
//
// Reads take atoms only where a dependence may need them: when the symbol is written in the
// region (or through a store that may reach it), has a formal-parameter or equivalence flag, may
// be aliased, stands behind an expansion, or the build asks for input (read-read) arcs.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// A reference with the block of its item: how the oracle is told the blocks of a pair.
struct reference_atom {
  expression_node* atom_reference = nullptr;  // the reference expression
  block_record* atom_item_block = nullptr;    // the block of the item's statement
  reference_atom* atom_next = nullptr;        // unused by the graph's chains
};

// Step 2 of the graph build over the items of dep_graph(): the atom chains, the I/O and CALL item
// lists (-1 ends each). walk_option selects the operand walked under operator 76 (1: the right);
// input gives every read an atom. An unexpected operator inside a compound reference sets the graph
// status to 3 (unexpected operator) and ends the walk.
void dep_collect_atoms(bool walk_option, bool input);
// Frees the proxy atoms and empties the per-symbol table (the graph's release calls it).
void dep_release_atoms();
// Back to the start state without freeing anything (tests start each case clean).
void reference_atoms_reset();

// The heads of the symbol's read and write chains; nil when it has none or no graph holds atoms.
expression_node* dep_symbol_read_atoms(int32_t symbol);
expression_node* dep_symbol_write_atoms(int32_t symbol);
bool dep_symbol_has_atoms(int32_t symbol);
// The next atom of a chain, and the item an atom belongs to.
expression_node* dep_atom_next(const expression_node* atom);
int32_t dep_atom_item(const expression_node* atom);
// Whether the current graph's atom table covers the symbol and holds no write atom of it. With no
// graph built no symbol is covered: false.
bool dep_symbol_unwritten_in_graph(int32_t symbol);
// Whether the symbol is a variable that only its own stores in the region can change, so that its
// reads do not say where it varies: storage of the routine's own (not static, extern or at file
// level), address never taken, shared with nothing (no equivalence, union, call-visible,
// pointer-based, volatile or IPA-copy flag), standing for no expression and behind no
// expansion. False with no graph built.
bool dep_symbol_changed_only_by_own_stores(int32_t symbol);

}  // namespace lor
