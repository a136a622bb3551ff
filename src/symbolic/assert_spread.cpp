// Assertspread: copies a block's facts into new loop blocks, and drops the facts of the boxes
// that only bracket temporaries before they are dissolved.
#include "symbolic/assert_spread.hpp"

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "symbolic/oracle.hpp"

namespace lor {
namespace {

constexpr int32_t directive_using_temporary = 342;

struct assert_spread_state {
  bool initialised = false;
};
assert_spread_state st;

// The block after b in a pre-order walk of the tree below `top` (nil at the end).
block_record* preorder_next(block_record* b, const block_record* top) {
  if (b->block_inner != nullptr) return b->block_inner;
  for (; b != nullptr && b != top; b = b->block_outer)
    if (b->block_next != nullptr) return b->block_next;
  return nullptr;
}

// The first block of a post-order walk below b: its deepest first descendant.
block_record* deepest_first(block_record* b) {
  while (b->block_inner != nullptr) b = b->block_inner;
  return b;
}

bool brackets_temporaries(const block_record* b) {
  if (b->block_kind != block_kind_box) return false;
  const statement_record* first = b->block_first;
  const statement_record* last = b->block_last;
  if (first == nullptr || last == nullptr || first->type_of_statement != stmt_kind_begin_using_temporary ||
      last->type_of_statement != stmt_kind_end_using_temporary)
    return false;
  const statement_record* before = first->lexical_pred;
  const expression_node* e = before != nullptr ? before->stmt_expression : nullptr;
  return e != nullptr && e->type_of_operation == op_clause && e->left.value() == directive_using_temporary;
}

}  // namespace

void assertdb_spread_to_blocks(block_record* source, block_record* block) {
  for (block_record* b = block; b != nullptr; b = preorder_next(b, block))
    if (b != source && b->block_kind >= block_kind_wrapped_loop &&
        b->block_kind <= block_kind_recurrence) oracle_copy_block_assertions(source, b);
}

void assertdb_drop_guarded_blocks(block_record* block) {
  if (block == nullptr) return;
  block_record* b = deepest_first(block);
  while (b != nullptr) {
    // The next block in post-order, taken before b may be dissolved.
    block_record* next = nullptr;
    if (b != block) next = b->block_next != nullptr ? deepest_first(b->block_next) : b->block_outer;
    if (brackets_temporaries(b)) {
      oracle_drop_block_assertions(b);
      block_dissolve_loop(b, true);
    }
    b = next;
  }
}

void assert_spread_module_init() { st.initialised = true; }
bool assert_spread_initialised() { return st.initialised; }
void assert_spread_module_reset() { st = assert_spread_state{}; }

}  // namespace lor
