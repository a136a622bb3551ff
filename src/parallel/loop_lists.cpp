/*
 * Holds one file-local mark, false until looplist_init runs; no routine here tests it before
 * acting.
 */
#include "parallel/loop_lists.hpp"

namespace lor {
namespace {

struct loop_lists_state {
  bool initialised = false;
};
loop_lists_state st;

}  // namespace

void looplist_init() { st.initialised = true; }
bool looplist_initialised() { return st.initialised; }
void looplist_clear_initialised() { st.initialised = false; }
void looplist_add_local_to_loops(int32_t /*symbol*/, block_record* /*block*/, int32_t /*flag*/) {}

// Replaces the whole struct, so a field added later returns to its default too.
void loop_lists_seam_reset() { st = loop_lists_state{}; }

}  // namespace lor
