// Placeholder entries of the run-time layer: each takes no argument and stops the run with the
// unknown-error report.
#pragma once
#include <array>
#include <cstdint>

namespace lor {

constexpr int32_t rt_stub_count = 96;
using rt_stub_entry = void (*)();

// The entries, numbered 0..95.
const std::array<rt_stub_entry, rt_stub_count>& rt_stub_table();

}  // namespace lor
