// Not built yet: the pair tests prove nothing, every direction stays possible and no result is
// exact (every loop that the pair spans stays serial).
#include "dependence/pair_test.hpp"

namespace lor {

int32_t dep_test_atom_pair(int32_t, const reference_atom*, const reference_atom*, std::uint32_t&,
                           std::uint32_t& mask2, std::uint32_t& mask1, int64_t, int64_t, bool& setup_flag) {
  mask1 = pair_mask_not_exact;
  mask2 = pair_mask_not_exact;
  setup_flag = false;
  return 1;
}

}  // namespace lor
