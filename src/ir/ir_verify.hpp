// The IR consistency check of the current unit (current_unit_globals). The kernel runs it between
// the steps of the phase sequence and of the back end when the check is switched on
// (control/ir_step_check); the tests run it after the phases they drive.
//
// It checks:
//   - the lexical list is a chain: first_statement has no predecessor, every link is answered by
//     the back link, the walk ends at last_statement, no freed record is linked;
//   - flow arrays agree: when A lists B n times among its successors, B lists A n times among its
//     predecessors, and the other way round; flow neighbours are linked statements; non-flow
//     statements and "** Deleted **" placeholders have no flow links (null holes are allowed);
//   - the entry conventions: a block IF or ELSE IF has two successors, a logical IF two whose
//     second is its end logical IF, a DO header two successors and two predecessors the second of
//     which is a loop end that leads back to it, a loop end's first successor is a DO header;
//   - every statement is in exactly one block: while a block tree exists, each statement's block
//     is a live block of the tree, its range holds the statement, and no child of it does;
//   - the block tree is sound: sibling links answer each other, outer links name the parent, a
//     child's depth is its parent's plus one for a loop level, children lie inside their parent's
//     range, siblings stand in lexical order without overlapping, and ranges run forward;
//   - the original-loop records form a tree: from the unit's chain, through first children and
//     next siblings, each record is reached once, and each child names its parent.
#pragma once
#include <string>

namespace lor {

// The checks beyond the lexical chain and the flow arrays, which always run.
struct ir_verify_checks {
  bool conventions = true;  // the entry conventions of IFs and loops
  bool blocks = true;       // the block tree and the statements' blocks
  bool original_loops = true;  // the tree of original-loop records
};

// The problems found, one a line; empty when the unit is consistent.
std::string ir_verify_unit(const ir_verify_checks& checks = {});

}  // namespace lor
