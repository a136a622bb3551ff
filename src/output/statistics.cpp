#include "output/statistics.hpp"

namespace lor {
namespace {

struct statistics_state {
  statistics_words words{};
};
statistics_state st;

}  // namespace

statistics_words& listing_statistics() { return st.words; }
void list_statistics(int32_t& /*unit*/) {}

void statistics_seam_reset() { st = statistics_state{}; }

}  // namespace lor
