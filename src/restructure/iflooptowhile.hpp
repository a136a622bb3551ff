// Iflooptowhile: IF-loops that did not become DO loops become DO WHILE loops on a fresh integer
// flag W: W = 1; DO WHILE (W == 1) ... END DO. The test that jumped back (or the jump back) ends
// the loop; a jump out IF (c) GO TO N becomes IF (.NOT. c) GO TO Y; W = 0; GO TO end; Y:.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct found_loop_record;
struct statement_record;

constexpr int32_t iflooptowhile_msg_begin = 70712;  // "IF loop beginning here was transformed into a DO WHILE loop."
constexpr int32_t iflooptowhile_msg_end = 70713;    // "IF loop ending here was transformed into a DO WHILE loop."

// The pass over all loops.
void iflooptowhile_entry();
// One loop; true when it became a DO WHILE loop.
bool iflooptowhile_convert(found_loop_record* loop);
// As many block IFs as END IFs from f to g, and at least one.
bool iflooptowhile_block_ifs_balanced(statement_record* f, statement_record* g);
// Whether the expression is a usable logical condition.
bool iflooptowhile_condition_usable(const expression_node* e);

}  // namespace lor
