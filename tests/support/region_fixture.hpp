// Region trees laid over a loop nest, standing in for the full loop engine's statement maker, so
// that unit finishing can be tested on IR-built and parsed nests. Each recipe makes the records
// the maker would: ranges of the nest's own statements (the statements the loop bodies place,
// without old headers, ends and continue targets), tree links, same-source chains and the source
// blocks' first-region and last-region words.
#pragma once
#include <cstdint>
#include <deque>

#include "parallel/fullmake.hpp"

namespace lor {
struct block_record;
struct statement_record;
}  // namespace lor

namespace lor::test {

class region_layout {
 public:
  // The nest whose root is `root`; the source blocks' region words are cleared.
  explicit region_layout(block_record* root);

  // A region of the kind over first..last made from `source`, the last child of `parent` (nil: at
  // level 1) and the last region of its source.
  fullmake_region_record* add(block_record* source, statement_record* first, statement_record* last,
                              fullmake_region_record* parent = nullptr, int32_t kind = block_kind_wrapped_loop);
  // The same with the empty flag.
  fullmake_region_record* add_empty(block_record* source, fullmake_region_record* parent = nullptr);

  // The cell of the first level-1 region, as unit finishing takes it.
  fullmake_region_record*& first() { return first_; }
  block_record* root() const { return root_; }

 private:
  block_record* root_ = nullptr;
  fullmake_region_record* first_ = nullptr;
  std::deque<fullmake_region_record> records_;
};

// The first and last statement a loop's body places: its range without loop headers, ends and
// continue targets (nil when nothing is left).
statement_record* body_first(const block_record* loop);
statement_record* body_last(const block_record* loop);

// Recipes. One region of the kind per loop of the nest, nested like the loops.
void lay_serial(region_layout& layout, int32_t kind = block_kind_wrapped_loop);
// The loop (the root, no inner loops) split into two pieces of one source after `split_after`.
void lay_split(region_layout& layout, statement_record* split_after);
// The root's one inner loop becomes the outer one, each region re-using its own source block.
void lay_interchange(region_layout& layout);

// The first loop block of the current unit (kind 1 or 4), nil when none.
block_record* first_loop_block();

}  // namespace lor::test
