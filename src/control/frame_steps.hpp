// The steps of the kernel's frame: the file start-up, the module initialisers and the per-file
// driver are tables of named steps, walked in order as the phase sequence walks its table. A step
// runs when its condition holds; its entry answers false to end the walk (the start-up after a
// command-line error, the file once its library is written). The walk records nothing itself in
// the call trace: the entries record the calls they make, as the statements they replace did.
// A table whose entries share a value of the caller (the unit's messages-counted flag) names its
// type: the walk hands the value to every entry.
#pragma once
#include <span>

#include "control/phase_conditions.hpp"

namespace lor {

template <typename... Shared>
struct frame_step {
  const char* name;
  const phase_condition* condition;
  bool (*entry)(Shared&...);
};

// Walks the steps; false as soon as an entry answers false.
template <typename... Shared>
bool run_frame_steps(std::span<const frame_step<Shared...>> steps, Shared&... shared) {
  for (const frame_step<Shared...>& step : steps) {
    if (!step.condition->holds()) continue;
    if (!step.entry(shared...)) return false;
  }
  return true;
}

// The condition of the frame's steps that the start-up and the driver both use: -listoptions=n.
extern const phase_condition when_listoptions_n;

}  // namespace lor
