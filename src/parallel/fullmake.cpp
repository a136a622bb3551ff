#include "parallel/fullmake.hpp"

#include <vector>

#include "ir/blocks.hpp"

namespace lor {

fullmake_region_record* block_first_region(const block_record* block) {
  return reinterpret_cast<fullmake_region_record*>(block->scratch1);
}
fullmake_region_record* block_last_region(const block_record* block) {
  return reinterpret_cast<fullmake_region_record*>(block->scratch2);
}
void block_set_first_region(block_record* block, fullmake_region_record* region) {
  block->scratch1 = reinterpret_cast<std::intptr_t>(region);
}
void block_set_last_region(block_record* block, fullmake_region_record* region) {
  block->scratch2 = reinterpret_cast<std::intptr_t>(region);
}

int32_t fullmake_region_ordinal(const fullmake_region_record* first, const fullmake_region_record* region) {
  std::vector<const fullmake_region_record*> pending;
  int32_t n = 0;
  for (const fullmake_region_record* r = first; r != nullptr || !pending.empty();) {
    if (r == nullptr) {
      r = pending.back();
      pending.pop_back();
      continue;
    }
    ++n;
    if (r == region) return n;
    if (r->next != nullptr) pending.push_back(r->next);
    r = r->first_child;
  }
  return 0;
}

}  // namespace lor
