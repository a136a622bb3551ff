#include "dependence/address_taken.hpp"

#include <algorithm>

namespace lor {
namespace {

struct address_taken_state {
  std::vector<int32_t> address_taken;
  std::vector<int32_t> address_valued;
  std::vector<ptr_distinct_pair> pairs;  // the list's top is the back
};
address_taken_state state;

void note(std::vector<int32_t>& list, int32_t symbol) {
  if (symbol < 1) return;
  if (std::find(list.begin(), list.end(), symbol) == list.end()) list.push_back(symbol);
}

bool holds(const std::vector<int32_t>& list, int32_t symbol) {
  return std::find(list.begin(), list.end(), symbol) != list.end();
}

}  // namespace

bool ptr_symbol_is_address_taken(int32_t /*symbol*/) { return true; }

void ptr_note_address_taken_symbol(int32_t symbol) { note(state.address_taken, symbol); }

void ptr_address_valued_entry(int32_t symbol) { note(state.address_valued, symbol); }

bool ptr_symbol_in_address_valued_list(int32_t symbol) { return holds(state.address_valued, symbol); }

bool ptr_symbol_noted_address_taken(int32_t symbol) { return holds(state.address_taken, symbol); }

const std::vector<int32_t>& ptr_address_taken_list() { return state.address_taken; }
const std::vector<int32_t>& ptr_address_valued_list() { return state.address_valued; }

void ptr_address_lists_clear() {
  state.address_taken.clear();
  state.address_valued.clear();
}

void ptr_record_pair(int32_t a, int32_t b, bool a_indirect, bool b_indirect) {
  if (a == b && a_indirect == b_indirect) return;
  state.pairs.push_back(ptr_distinct_pair{a, b, a_indirect, b_indirect});
}

void ptr_prune_pairs(int32_t mark) {
  std::erase_if(state.pairs, [mark](const ptr_distinct_pair& p) { return p.a > mark || p.b > mark; });
}

const std::vector<ptr_distinct_pair>& ptr_pair_list() { return state.pairs; }

void address_taken_module_reset() { state = address_taken_state{}; }

}  // namespace lor
