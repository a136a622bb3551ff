// Unexpand scalars: undoing scalar expansions that are no longer needed, once per unit after the
// last full-engine pass.
//
// An expanded symbol (flag_expansion or flag_localizable, not a dimension record) is an array
// made from a scalar (or an array) by leading dimensions, one per loop around it, so that each
// iteration has an element of its own. The phase groups the references of each expanded symbol
// by the loops their leading subscripts name and, per group, either turns them back into
// references to one scalar or drops only the dimensions of the loops that do not need them:
//
//   loop kind          removable dimension
//   1 (serial DO)      yes
//   3 (vector form)    when the origin is a scalar (the vector-form switch is on)
//   4, 5 (concurrent)  when the origin is a scalar; the loop is the group's parallel loop
//   6, 7               no
//   2 (WHILE)          no (a subscript over a loop without DO control carries no expansion)
//   any other          internal error "Expanded scalar bad DO"
//
// and inside a copy region (block kind 11) every dimension is removable. A group also goes to a
// scalar when nothing reads it or when every definition assigns a value that does not depend on
// the loops. The scalar is the origin outside the unit, else the local scalar the symbol was made
// from, else a new compiler temporary (class 15, the symbol's type); a group that goes to a
// scalar while none was chosen (all its references in copy regions, or a symbol that stands for
// an expression without flag_expansion) gets such a temporary too, in its concurrent loop's local
// list as well, so that no reference is left without a symbol. A symbol that stands for an
// expression becomes a copy of the expression where every iteration subscript names a serial
// loop, else a scalar itself.
//
// The concurrent loops' local lists are repaired (the new scalars in, duplicates out), the
// "start/stop using temporaries" statements (kinds 104, 105) lose the symbols that went, and the
// pairs of the symbols that kept dimensions move into the DOALL they stand around. A reference
// through a cast, a member or a dereference keeps its symbol, and so does the rest of its group
// with all its dimensions: a scalar for the others would leave it reading elements no longer
// written.
//
// Every block's statements are searched, those of copy regions, parallel-sections regions and IF
// constructs too, so that no reference of a changed symbol is left out of its group.
//
// Internal errors (190156): "Block table fault" (a block reached twice), "UNEXPAND-next_stmt<=0"
// (a block's statement chain ends early), "Expanded scalar bad DO".
#pragma once
#include <cstdint>

namespace lor {

struct block_record;

// The phase over the current unit.
void unexpand_scalars();

// Removes the duplicates from the local lists of the concurrent loops and parallel-sections
// regions (kinds 4, 5, 17) of the block tree.
void unexpand_dedupe_local_lists(block_record* first);

// Whether a statement that belongs directly to the block, strictly between its first and last,
// may leave it: a GO TO form, an arithmetic IF, RETURN, STOP, or a CALL or I/O statement with
// more than one flow successor.
bool unexpand_block_has_jumps(const block_record* block);

}  // namespace lor
