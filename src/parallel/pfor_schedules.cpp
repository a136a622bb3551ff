/*
 * Turns a loop's clause bits and the scheduling option's letters into schedule codes:
 * pfor_schedule_defaults sets the two defaults that pfor_choose_schedule uses when there is
 * neither a dynamic nor a chunk clause.
 */
#include "parallel/pfor_schedules.hpp"

#include <cstring>

namespace lor {

int32_t pfor_choose_schedule(std::uint32_t clause_bits, int32_t default_a, int32_t default_b, bool force_interleaved) {
  const bool dynamic = (clause_bits & pfor_bit_dynamic) != 0;
  const bool chunk = (clause_bits & pfor_bit_chunk) != 0;
  const bool is_static = (clause_bits & pfor_bit_static) != 0;
  int32_t schedule = 0;
  if (dynamic) {
    schedule = chunk ? pfor_dynamic_chunked : pfor_dynamic_interleaved;
  } else if (chunk) {
    schedule = pfor_chunked;
  } else {
    schedule = is_static ? default_b : default_a;
  }
  // The codes from 3 up are the dynamic family, so a forced pfor_dynamic_chunked (4) gives 3 and a
  // forced pfor_block (2) gives 0.
  if (force_interleaved) schedule = schedule >= pfor_dynamic_interleaved ? pfor_dynamic_interleaved : pfor_interleaved;
  return schedule;
}

void pfor_schedule_defaults(const char* letters, bool chunk_given, int32_t& default_a, int32_t& default_b) {
  if (letters == nullptr) return;
  if (std::strchr(letters, 's') != nullptr) {
    default_a = default_b = chunk_given ? pfor_chunked : pfor_interleaved;
  } else if (std::strchr(letters, 'd') != nullptr || std::strchr(letters, 'e') != nullptr) {
    default_a = default_b = pfor_block;
  }
}

}  // namespace lor
