#include "parallel/loop_records.hpp"

#include "ir/blocks.hpp"

namespace lor {

namespace {

struct looprecords_state {
  bool initialised = false;
  std::intptr_t scratch = 0;
  loop_nest_tree_list trees;
  std::vector<int32_t> group_next;  // per item (index item): the next item of its group ring
};
looprecords_state& lr() {
  static looprecords_state s;
  return s;
}

}  // namespace

loop_nest_tree_list& full_nest_trees() { return lr().trees; }

void full_nest_trees_clear() { lr().trees = loop_nest_tree_list{}; }

void looprecords_module_init() {
  lr().initialised = true;
  lr().scratch = 0;
}
bool looprecords_initialised() { return lr().initialised; }
void looprecords_module_reset() { lr() = looprecords_state{}; }

}  // namespace lor
