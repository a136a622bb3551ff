// Iftoblockif: finds, in the GOTO-shaped flow graph of the current unit, the IF statements whose
// outcomes lead into well-formed regions of basic blocks, groups them into a tree of IF parts and
// hands the tree to block IF rewriting (Blockifrewrite).
//
// While the phase runs, a statement's basic-block number is in its third scratch word (the
// data-flow module's numbering); the fourth scratch word of a demoted block IF keeps the line of
// its END IF.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// One part of a block IF to be built; lives on the phase's heap mark.
struct ifgroup_record {
  int32_t kind = 0;                        // 0 IF part, 1 ELSE part, 2 ELSE IF part
  statement_record* if_stmt = nullptr;     // the candidate IF
  ifgroup_record* first_inner = nullptr;   // the first group nested in this part
  ifgroup_record* enclosing = nullptr;     // the part open when the group was found; null at the top
  ifgroup_record* next = nullptr;          // the next group at the same level
  ifgroup_record* previous = nullptr;      // the previous group at the same level
  expression_node* condition = nullptr;    // of an ELSE IF part
  int32_t mode = 0;                        // cond_translate mode of the IF's condition
  ifgroup_record* else_part = nullptr;     // the ELSE record of the group; null when none
  int32_t start_block = 0;
  int32_t end_block = 0;
  int32_t join_block = 0;
};

constexpr int32_t iftoblockif_max_open_parts = 200;
constexpr int32_t iftoblockif_msg_else_dropped = 70001;
constexpr int32_t iftoblockif_msg_overflow = 230402;

// The phase over the current unit.
void iftoblockif_phase();

// The preparation of the unit's IF statements and their restoration (exposed for tests).
void iftoblockif_prepare();
void iftoblockif_restore();

// Whether S is a candidate as far as its own successors tell; the start block of the part the
// translated condition leads to, the other block and the translation mode.
bool iftoblockif_first_test(statement_record* s, int32_t& start_block, int32_t& other_block, int32_t& mode);
// Whether a condition may head a logical or kind-14 IF candidate.
bool iftoblockif_condition_usable(const expression_node* condition);
// Whether a logical IF's condition is a scalar integer (C's if (c)): the IF is then taken as the
// two-way IF on that selector, its condition compared with zero.
bool iftoblockif_integer_selector(const expression_node* condition);
// Whether the lexical range from X to T is balanced in block IFs and loops.
bool iftoblockif_range_balanced(statement_record* x, statement_record* t);
// The region test over basic blocks and dominators.
bool iftoblockif_second_test(statement_record* s, int32_t a, int32_t b, int32_t& then_start, int32_t& then_end,
                             int32_t& else_start, int32_t& else_end, int32_t& join);
// Adds a group to the tree and pushes it (passed over when 200 parts are open).
void iftoblockif_record_group(statement_record* s, int32_t mode, int32_t then_start, int32_t then_end,
                              int32_t else_start, int32_t else_end, int32_t join);
// Removes a GO TO that only leads where control falls anyway; true when removed.
bool iftoblockif_delete_redundant_goto(statement_record* g);

// The tree of the last phase run (valid only while the phase runs) and the open-part stack depth.
ifgroup_record* iftoblockif_root();
int32_t iftoblockif_open_parts();
// Sets the IF's own block and the last block of its forwarding chain (tests of the second test).
void iftoblockif_set_chain(int32_t if_block, int32_t chain_last);

// Back to the start state (tests start each case clean).
void iftoblockif_module_reset();

}  // namespace lor
