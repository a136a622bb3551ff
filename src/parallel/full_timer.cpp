#include "parallel/full_timer.hpp"

#include "foundation/units.hpp"

namespace lor {
namespace {

struct full_timer_state {
  int32_t start = 0;
};
full_timer_state st;

}  // namespace

void full_timer_init() { st = full_timer_state{}; }
void full_timer_start() { st.start = rt_cpu_clock(); }

void full_timer_seam_reset() { st = full_timer_state{}; }

}  // namespace lor
