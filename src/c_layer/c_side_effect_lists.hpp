// C side-effect lists: side-effect lists into statements. At the end of every C statement that holds an
// expression the statement actions hand over the expression's side-effect list and its remaining
// value; this module drops what has no effect, simplifies assignments to temporaries, forwards
// single-use temporaries into their use, makes a compiler temporary for every placeholder left and
// emits assignment, call and block-IF statements with their flow links, as a statement fragment.
#pragma once
#include <cstdint>

#include "c_types/cpdata_type_node.hpp"
#include "ir/expression_nodes.hpp"

namespace lor {

struct statement_fragment;

// Flag bits of statements made here.
constexpr int32_t csideeffects_directive_flag = 0x100000;
constexpr int32_t csideeffects_inline_flag = 0x800000;
constexpr int32_t csideeffects_noinline_flag = 0x4000000;

// The statements of the list and the value. keep_value true: *value stays the caller's (replaced
// by its simplified form) and only the side effects become statements; false: the value is one
// more element. Never null; an empty fragment has all four words null unless a directive was
// pending.
statement_fragment* csideeffects_statement_fragment(expression_node* list, expression_node** value, bool keep_value);

// Emits the pending directives (the list first, then the single one) as kind-173 statements with
// flag 0x100000 after the fragment's last; sets first when it was null; clears the pending state.
void csideeffects_flush_directives(statement_fragment* fragment);

// Drops the tree and nulls the pointer; its placeholders are first unlinked from their chains.
// The nodes are not freed: a dropped element may share nodes with trees that stay.
void csideeffects_dispose(expression_node** expr);

// The chain with its first bit-field node replaced by that node's next; unchanged without one.
c_type_node* csideeffects_remove_bit_field(c_type_node* chain);

// Whether the tree reads (besides the given symbol) something a call could change: a variable
// other than an automatic, non-volatile scalar whose address is never taken, or anything through
// a pointer. A plain variable that the tree's top-level assignment stores into
// does not count: it is written after the value. A value holding a call is not put into such a
// tree: the order of the call and the read would be left to the printed expression
// (x[0] = x[0] | f() where f changes x[0]: the source called f first).
bool cside_reads_call_changeable(const expression_node* root, int32_t except_symbol);

void csideeffects_module_init();
bool csideeffects_initialised();
void csideeffects_module_reset();

}  // namespace lor
