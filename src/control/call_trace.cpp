/*
 * Keeps one shared list of names, filled while recording is on, and passes each stored name to the
 * observer if one is set.
 */
#include "control/call_trace.hpp"

#include <utility>

namespace lor {
namespace {

struct call_trace_state {
  bool on = false;
  std::vector<std::string> calls;
  std::function<void(const std::string&)> observer;
};
call_trace_state st;

}  // namespace

void call_trace_note(std::string_view name) {
  if (!st.on) return;
  st.calls.emplace_back(name);
  // The reference points into the list, valid until the next note or start.
  if (st.observer) st.observer(st.calls.back());
}

void call_trace_start() {
  st.calls.clear();
  st.on = true;
}

void call_trace_stop() { st.on = false; }

const std::vector<std::string>& call_trace() { return st.calls; }

void call_trace_set_observer(std::function<void(const std::string&)> observer) { st.observer = std::move(observer); }

}  // namespace lor
