// The assertion database, empty until the symbolic reasoning records assertions; the property
// requests of the assertion pragmas are kept aside.
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

struct assertion_db_seam_state {
  std::vector<assertdb_property_request> requests;
};
assertion_db_seam_state state;

}  // namespace

void assertdb_add_property(int32_t symbol, std::uint32_t props, block_record* block) {
  for (assertdb_property_request& r : state.requests) {
    if (r.symbol == symbol && r.block == block) {
      r.props |= props;
      return;
    }
  }
  state.requests.push_back(assertdb_property_request{symbol, props, block});
}

const std::vector<assertdb_property_request>& assertdb_added_properties() { return state.requests; }

void assertdb_seam_reset() { state = assertion_db_seam_state{}; }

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
