// The state code floating keeps for the one loop it is working on: what the analysis
// (codefloat.cpp) learnt, and what the hoisting (codefloat_hoist.cpp) reads and adds. Only these
// two modules (and their tests) include it.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/abstract_data.hpp"

namespace lor {

struct block_record;
struct expression_node;
struct statement_record;

// One place where an invariant expression stands.
struct cf_occurrence {
  statement_record* stmt = nullptr;
  expression_node* node = nullptr;
  expression_node* parent = nullptr;
  int32_t position = 2;  // 0 left operand of parent, 1 right operand, 2 the statement's expression
  bool enabled = true;
  bool move_before_loop = false;
  int32_t ordinal = 0;
  bool reads_value = true;
  std::uint32_t context = 0;  // control-context bits of its statement
};

struct cf_candidate {
  bool leaf = false;  // a variable reference or an integer constant
  int32_t uses = 0;   // occurrences that are not operands of a larger invariant expression
  bool selected = true;
  bool from_header = false;
  int32_t temp = 0;  // the temporary's symbol, 0 until made
  expression_node* saved = nullptr;  // copy of the first occurrence's expression
  int32_t reads = 0, stores = 0;
  std::uint32_t context = 0;  // union of the occurrences' control-context bits
  std::vector<cf_occurrence> occs;
  block_record* landing = nullptr;     // where the computation lands: the loop, or a loop around it
  std::vector<block_record*> expand;   // the expansion loops of an expanded temporary, outermost first
};

// A reference form on a modification record's list: the outermost member access or subscript
// above a reference to the variable. A thing of the registry "CF.name dep nodes".
struct cf_name_dep_node {
  expression_node* form = nullptr;
  cf_name_dep_node* next = nullptr;
};

// What the loop may change or expose of one variable: a node of a modification tree, keyed by the
// symbol number. A thing of the registry "CF.tree nodes".
struct cf_tree_node : adt_int_node {
  int32_t count = 0;       // 1 at creation; in the modified tree each further modification adds 1
  bool whole = false;      // also changed as a whole, beyond the listed forms
  int32_t store_kind = 0;  // 0 not known, 1 plain stores, 2 read-write or possibly by a call
  cf_name_dep_node* forms_head = nullptr;
  cf_name_dep_node* forms_tail = nullptr;
};

// The variable's record in the tree, or nil.
inline cf_tree_node* cf_tree_find(const adt_header* tree, int32_t symbol) {
  return static_cast<cf_tree_node*>(adt_tree_find(tree, symbol));
}

struct cf_loop {
  block_record* loop = nullptr;
  bool exits = false, internal_branching = false, no_aliased_ref = true, contains_call = false;
  bool conservative_calls = false, persistent_pointers = true, roundoff = false, follows_parallel = false;
  int32_t hli = 0;
  int32_t symbols_at_start = 0;
  // The modified-variable and exposed-variable trees, made at the loop's heap mark.
  adt_header* modified = nullptr;
  adt_header* exposed = nullptr;
  std::vector<cf_candidate> cands;
  std::vector<block_record*> expansion;  // enclosing parallel-form loops, outermost last
  // Hoisting.
  bool guard_needed = false, may_run_zero = false;
  statement_record* first_before = nullptr;
  statement_record* last_after = nullptr;
};

// Symbol marks of the phase.
constexpr std::uint32_t cf_address_taken = 0x1, cf_pointer = 0x2, cf_aliased = 0x4, cf_external = 0x8,
                        cf_persistent = 0x10, cf_volatile = 0x20;
// The phase's marks of a symbol; 0 for symbols made during the phase.
std::uint32_t cf_symbol_marks(int32_t symbol);
// The hoisting step: selection, replacement and emission over the analysed loop.
void codefloat_hoist_loop(cf_loop& lp);
// Whether the tree contains a node that may fault when evaluated before the loop (a division by
// a non-constant or by 0, a read through a pointer, an element load with a variable subscript or
// a constant one outside the array); pointer reads set `through_pointer`.
bool cf_may_fault(const expression_node* e, bool& through_pointer);
// The control-context bit of an occurrence in an operand its statement evaluates on some runs
// only (the right of && and ||, an arm of ?:): such a value may be hoisted unless it may fault.
constexpr std::uint32_t cf_ctx_some_runs = 0x100;
// Whether an integer divisor is known to be 0.
bool cf_divides_by_zero(const expression_node* divisor);
// The outermost reference of a variable reference node, climbing the parent links.
expression_node* cf_outermost(expression_node* node);

}  // namespace lor
