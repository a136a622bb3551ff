// The assertion database, empty until the symbolic reasoning records assertions.
#include "symbolic/assertion_db.hpp"

namespace lor {

void assertdb_drop_block_assertions(block_record* /*block*/, bool /*keep_props*/) {}

bool assertdb_first(assertdb_iterator& it, int32_t /*mode*/, int32_t /*symbol_key*/, block_record* /*block_key*/,
                    int32_t /*flags*/) {
  it = assertdb_iterator{};
  return true;
}

bool assertdb_next(assertdb_iterator& /*it*/) { return true; }

void assertdb_record_props(const assertdb_iterator& /*it*/, int32_t& symbol, block_record*& block,
                           std::uint32_t& props) {
  symbol = 0;
  block = nullptr;
  props = 0;
}

}  // namespace lor
