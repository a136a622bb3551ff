// Unroll candidate records (see the header).
#include "loops/unroll_candidate.hpp"

namespace lor {

void unroll_candidate_init(unroll_candidate& record, block_record* loop) {
  record = unroll_candidate{};
  record.loop = loop;
}

}  // namespace lor
