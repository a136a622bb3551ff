// Direction words of the tests: the "<", "=", ">" and all three bits of a nest level.
#pragma once
#include <cstdint>

namespace lor::test {

constexpr std::uint32_t lt(int32_t k) { return 1u << (3 * k - 2); }
constexpr std::uint32_t eq(int32_t k) { return 2u << (3 * k - 2); }
constexpr std::uint32_t gt(int32_t k) { return 4u << (3 * k - 2); }
constexpr std::uint32_t all(int32_t k) { return 7u << (3 * k - 2); }

}  // namespace lor::test
