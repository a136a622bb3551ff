// Conditiontrees: condition nodes in their own registry.
#include "ir/condition_trees.hpp"

#include <algorithm>

#include "foundation/thing_manager.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"

namespace lor {
namespace {

struct conditiontrees_state {
  bool initialised = false;
  std::intptr_t scratch_word = 0;
  typed_registry<condition_node> registry;
  int32_t chunk_size = 0;
};
conditiontrees_state state;

}  // namespace

// Binary kinds own two child conditions, which copy and dispose recurse into. A kind outside 0 to
// 8 is neither binary nor leaf, so those routines handle just the node itself.
bool cond_kind_is_binary(int32_t kind) { return kind >= 2 && kind <= 6; }
bool cond_kind_is_leaf(int32_t kind) { return kind == 0 || kind == 1 || kind == 7 || kind == 8; }

void cond_module_init() {
  state.initialised = true;
  state.scratch_word = 0;
  // The product is taken in 64 bits: a large unit must not wrap into a small chunk size.
  const std::int64_t b = current_unit_globals.block_count;
  // With 10 blocks and 500 expression nodes this gives 10 * 10 * 500 / 10 = 5000. With 3 blocks
  // and 50 nodes it gives 45, which is raised to 100; results above 10000 are cut to 10000.
  const std::int64_t wanted = b * b * static_cast<std::int64_t>(expr_node_count()) / 10;
  state.chunk_size = static_cast<int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(wanted, 100), 10000));
  state.registry.register_type(cs("full_bound_expressions"), state.chunk_size);
}

bool cond_initialised() { return state.initialised; }
int32_t cond_chunk_size() { return state.chunk_size; }

// Clears the operands the kind uses; for a leaf, operand2 is not set.
condition_node* cond_node_new(int32_t kind) {
  condition_node* n = state.registry.take();
  n->kind = kind;
  if (cond_kind_is_leaf(kind)) {
    n->operand1 = 0;
  } else if (cond_kind_is_binary(kind)) {
    n->operand1 = 0;
    n->operand2 = 0;
  }
  return n;
}

void cond_node_free(condition_node*& node) { state.registry.free(node); }

// Frees children before their parent, reading both links while the node is still valid. Each child
// must have a single parent, or it would be freed twice.
void cond_tree_dispose(condition_node*& node) {
  if (node == nullptr) return;
  if (cond_kind_is_binary(node->kind)) {
    condition_node* a = node->first();
    condition_node* b = node->second();
    cond_tree_dispose(a);
    cond_tree_dispose(b);
  }
  cond_node_free(node);
}

// Builds new nodes for the whole tree, so copy and source can be disposed separately. A leaf's
// operand1 is carried over as it is.
condition_node* cond_tree_copy(const condition_node* node) {
  if (node == nullptr) return nullptr;
  condition_node* c = cond_node_new(node->kind);
  if (cond_kind_is_leaf(node->kind)) {
    c->operand1 = node->operand1;
  } else if (cond_kind_is_binary(node->kind)) {
    c->set_first(cond_tree_copy(node->first()));
    c->set_second(cond_tree_copy(node->second()));
  }
  return c;
}

void cond_pool_empty() { state.registry.reset(); }

void cond_pool_release() {
  // A null id means no registration to undo, so the call is skipped.
  if (state.registry.id() != nullptr) state.registry.deregister();
}

void cond_module_reset() { state = conditiontrees_state{}; }

}  // namespace lor
