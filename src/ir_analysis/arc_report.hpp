// Arc report: explains the dependence arcs of a range of dependence items in the listing (message
// 140201 on the statements at both ends, naming the variable; a compiler-generated variable is
// named by the variable it was made from, and not at all when that one is generated too) and
// collects the run-time questions that would break them, when every arc has one.
#pragma once
#include <cstdint>

namespace lor {

struct statement_record;

// The caller's target record: its second word names the statement the questions' messages are
// queued on.
struct arc_question_target {
  std::intptr_t first_word = 0;
  statement_record* statement = nullptr;
};

void dep_arcs_in_range(int32_t first_item, int32_t last_item, arc_question_target* target);

}  // namespace lor
