// Statement reorder: moves groups of statements of a loop body into a new order (loop distribution,
// the ordering of strongly connected components) and repairs the flow links, so that control
// falls from the end of each group into the start of the next, while jumps into and out of the
// groups keep their targets.
//
// Groups already in place at the front and the back stay where they are; the groups between are
// widened first (statements of no group are carried along with the group that follows them, but
// never across an END IF, and with the group before them otherwise; an IF group reaches its
// closer). Every fall-through link between different groups is then cut on both sides, the groups
// are relinked lexically in the new order, and the cut ends are joined: the range's predecessor to
// the first group's entry, each group's exit to the next group's entry, the last exit to the
// range's successor.
//
// During the call scratch1 of every statement holds its group number (0 for statements of the
// range and its neighbours that belong to none, -1 for all others) and scratch2 a reference to the
// statement's flow lists as they were before any change (heap memory released at the end: it must
// not be read afterwards).
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

struct stmt_reorder_group_pair {
  statement_record* first = nullptr;
  statement_record* last = nullptr;
};
// n groups, group 1 first: the new order.
struct stmt_reorder_group_list {
  int32_t count = 0;
  const stmt_reorder_group_pair* pairs = nullptr;
};

void stmt_reorder_groups(statement_record* first, statement_record* last, const stmt_reorder_group_list& groups);
// Whether the edge Q -> S counts as ordinary flow rather than an IF's branch.
bool stmt_reorder_is_plain_flow_link(const statement_record* q, const statement_record* s);
// Whether B is A's default successor; an emptied successor entry is read from A's saved lists.
bool stmt_reorder_is_default_succ(const statement_record* a, const statement_record* b);
// Saves the statement's flow lists into scratch2 (at the current heap mark).
void stmt_reorder_save_links(statement_record* stmt);

}  // namespace lor
