// The IR consistency checker: run it after every phase a test runs.
//
// It checks the current unit (current_unit_globals):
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
//     range, siblings stand in lexical order without overlapping, and ranges run forward.
#pragma once
#include <string>

#include "support/ir_dump.hpp"

namespace lor::test {

struct ir_check_options {
  bool conventions = true;  // check the entry conventions of IFs and loops
  bool blocks = true;       // check the block tree and the statements' blocks
};

// The problems found, one a line; empty when the unit is consistent.
std::string ir_check(const ir_check_options& options = {});

}  // namespace lor::test

// Fails the test (with the problems and a dump of the unit) when the unit is not consistent.
#define EXPECT_IR_CONSISTENT(...)                                                          \
  do {                                                                                     \
    const std::string ir_problems_ = ::lor::test::ir_check(__VA_ARGS__);                   \
    EXPECT_TRUE(ir_problems_.empty()) << ir_problems_ << ::lor::test::ir_dump();           \
  } while (0)
