// The assertion database of the symbolic reasoning: assertion records attached to blocks and
// symbols, with an iterator over them.
//
// Until the symbolic reasoning is built, no assertion is ever recorded: dropping a block's
// assertions does nothing and every iteration is empty at once.
#pragma once
#include <cstdint>
#include <vector>

namespace lor {

struct block_record;

// The caller's iterator (36 bytes of state in the symbolic layer).
struct assertdb_iterator {
  int32_t words[9] = {};
};

// ORs the property bits into the record of (symbol or 0, block), making it. Until the symbolic
// reasoning is built the requests are only kept (assertdb_added_properties); no iteration returns
// them, so no phase acts on an assertion.
void assertdb_add_property(int32_t symbol, std::uint32_t props, block_record* block);
struct assertdb_property_request {
  int32_t symbol = 0;
  std::uint32_t props = 0;
  block_record* block = nullptr;
};
const std::vector<assertdb_property_request>& assertdb_added_properties();
void assertdb_seam_reset();

// Removes the assertion records attached to the block; with keep_props, records that carry
// property bits stay.
void assertdb_drop_block_assertions(block_record* block, bool keep_props);
// Starts an iteration; true when nothing matches.
bool assertdb_first(assertdb_iterator& it, int32_t mode, int32_t symbol_key, block_record* block_key, int32_t flags);
// Advances to the next matching record; true at the end.
bool assertdb_next(assertdb_iterator& it);
// The current record's symbol, block and property bits (zeros when none).
void assertdb_record_props(const assertdb_iterator& it, int32_t& symbol, block_record*& block, std::uint32_t& props);

}  // namespace lor
