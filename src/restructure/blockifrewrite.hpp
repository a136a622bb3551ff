// Blockifrewrite: turns the group tree of IF-TO-BLOCK-IF selection into block IFs: each IF becomes
// a block IF (or a logical IF over one statement) with its condition translated to be true on the
// THEN path, ELSE statements open the further parts, an END IF closes the group, and the flow is
// rewired so that every part ends at the END IF, which leads to the join. The data-flow module's
// basic-block table is kept current.
#pragma once
#include <cstdint>

namespace lor {

struct ifgroup_record;
struct statement_record;

constexpr int32_t blockifrewrite_msg_converted = 70128;
constexpr int32_t blockifrewrite_msg_too_deep = 230647;

// The entry: checks the nesting limit switch, then rewrites the root's level.
void iftoblockif_rewrite(ifgroup_record* root, statement_record* outer_end_if);
// The depth of the group tree: 1 for the top level, plus 1 per level of inner groups.
int32_t blockifrewrite_tree_depth(const ifgroup_record* root);
// Removes a forwarding statement (GO TO, CONTINUE, target statement, end logical IF); true when
// removed.
bool blockifrewrite_remove_forwarding(statement_record* x);
// Cuts statement Q's flow to T.
void blockifrewrite_cut(statement_record* q, statement_record* t);
// Whether L's flow to J can be redirected.
bool blockifrewrite_can_redirect(statement_record* l, statement_record* j);

void blockifrewrite_module_reset();

}  // namespace lor
