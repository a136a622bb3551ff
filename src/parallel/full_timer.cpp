/*
 * Keeps one file-local set of statistics cells; full_timer_init has to precede full_timer_start,
 * because it replaces the whole state and would wipe the start times.
 */
#include "parallel/full_timer.hpp"

#include "foundation/rt_time.hpp"

namespace lor {
namespace {

struct full_timer_state {
  bool initialised = false;
  statistics_counters counters;
};
full_timer_state st;

}  // namespace

void full_timer_init() {
  st = full_timer_state{};
  st.initialised = true;
}

bool full_timer_initialised() { return st.initialised; }

void full_timer_start() {
  statistics_counters& c = st.counters;
  rt_cpu_time(c.start_times[0], c.start_times[1], c.start_times[2], c.start_times[3]);
  // Makes the first interval count from the start reading instead of zero.
  c.previous_time = c.start_times[0];
}

statistics_counters& full_timer_counters() { return st.counters; }

void full_timer_module_reset() { st = full_timer_state{}; }

}  // namespace lor
