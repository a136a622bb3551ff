/*
 * The index sequence 0..95 instantiates rt_stub once per number at compile time, so each table
 * slot gets its own instantiation although all the bodies are alike.
 */
#include "foundation/rt_stubs.hpp"

#include <utility>

#include "foundation/rt_errors.hpp"

namespace lor {

namespace {

template <int32_t N> void rt_stub() { rt_report_unknown_error(); }

template <int32_t... N> constexpr std::array<rt_stub_entry, rt_stub_count> make_table(
    std::integer_sequence<int32_t, N...>) {
  return {&rt_stub<N>...};
}

constexpr std::array<rt_stub_entry, rt_stub_count> table =
    make_table(std::make_integer_sequence<int32_t, rt_stub_count>{});

}  // namespace

const std::array<rt_stub_entry, rt_stub_count>& rt_stub_table() { return table; }

}  // namespace lor
