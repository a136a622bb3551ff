// DO-loop validation: checks once per unit that every DO loop the C front end made is a counted
// loop. A loop whose index, limit or step is assigned inside it, or whose unsigned count could
// wrap, is reported (90453) and becomes a DO WHILE loop stepping its index explicitly, unless its
// constant bounds let it run on a signed twin of its index.
#pragma once
#include <cstdint>

namespace lor {

struct block_record;
struct expression_node;

// "Independent index set not found for this loop."
constexpr int32_t doloop_msg_no_index_set = 90453;

// The phase over the block tree from the unit's root.
void doloop_validate_phase(block_record* root);

// Whether two access paths (trees holding a member selection) select the same part: operators
// and members agree step by step, subscripts are not compared.
bool doloop_same_access_path(const expression_node* a, const expression_node* b);

// Back to the start state (tests start each case clean).
void doloop_validate_reset();

}  // namespace lor
