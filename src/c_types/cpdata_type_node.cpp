/*
 * Hands out, copies and compares C type nodes held in two registries, one kept for the run and one
 * emptied between units. Allocation goes through ctype_new_node, which registers both pools on
 * first use, so it works before any initialiser has run. Emptying the unit's pool invalidates its
 * nodes, so a chain that must survive goes through ctype_chain_to_global first, as cpdata_unit_end
 * does.
 */
#include "c_types/cpdata_type_node.hpp"

#include "foundation/thing_manager.hpp"

namespace lor {

namespace {

constexpr int32_t nodes_per_chunk = 250;

struct type_pool_state {
  bool initialised = false;
  typed_registry<c_type_node> global_types;
  typed_registry<c_type_node> local_types;
};
type_pool_state state;

static_assert(sizeof(c_type_node) % thing_word_bytes == 0);

void register_global() { state.global_types.register_type(cs("cpdata.global_types"), nodes_per_chunk); }
void register_local() { state.local_types.register_type(cs("cpdata.local_types"), nodes_per_chunk); }

void ensure_pools() {
  if (state.initialised) return;
  register_global();
  register_local();
  state.initialised = true;
}

// Before registration no node can be local, so the flag is tested before the registry is asked.
bool in_local_pool(const c_type_node* node) {
  return state.initialised && node != nullptr && state.local_types.pointer_is_valid(node);
}

// A copy of one node list (linked by next) in the pool; parameter lists of prototyped function
// nodes are copied with it; parameter chains go through `parameter` (shared or moved).
template <class ParameterChain>
c_type_node* copy_list(const c_type_node* chain, bool global, ParameterChain parameter) {
  c_type_node* head = nullptr;
  // Points at the field that receives the next copy, first head and then each copy's next, which
  // keeps the order without a special case for the first node.
  c_type_node** link = &head;
  for (const c_type_node* n = chain; n != nullptr; n = n->next) {
    c_type_node* copy = ctype_new_node(global);
    *copy = *n;
    // The word copy also took the source's next; without this the last copy could still lead into
    // the source list.
    copy->next = nullptr;
    copy->parameter_tokens = ctype_parameter_tokens_kept(n, global);
    copy->parameter_type = parameter(n->parameter_type);
    // Without the prototype flag params stays as copied; ctype_chain_has_local_node follows params
    // under the same condition.
    if (n->kind == ctype_function && (n->node_flags & ctype_flag_prototype) != 0 && n->params != nullptr)
      copy->params = copy_list(n->params, global, parameter);
    *link = copy;
    link = &copy->next;
  }
  return head;
}

}  // namespace

token_record* ctype_parameter_tokens_kept(const c_type_node* node, bool global) {
  if (node == nullptr) return nullptr;
  if (global && (node->node_flags & ctype_flag_kept_parameter_tokens) == 0) return nullptr;
  return node->parameter_tokens;
}

c_type_node* ctype_new_node(bool global) {
  ensure_pools();
  c_type_node* node = global ? state.global_types.take() : state.local_types.take();
  *node = c_type_node{};
  return node;
}

c_type_node* ctype_copy_chain(const c_type_node* chain, bool global) {
  return copy_list(chain, global, [](c_type_node* p) { return p; });
}

bool ctype_node_is_local(const c_type_node* node) { return in_local_pool(node); }

bool ctype_chains_identical(const c_type_node* a, const c_type_node* b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next) {
    // From a shared node on both chains are the same nodes, so the rest needs no comparison.
    if (a == b) return true;
    if (a->kind != b->kind || a->qualifiers != b->qualifiers || a->tag_or_count != b->tag_or_count ||
        a->typedef_symbol != b->typedef_symbol || a->handle_or_psect != b->handle_or_psect ||
        a->node_flags != b->node_flags || a->parameter_type != b->parameter_type ||
        a->parameter_tokens != b->parameter_tokens || !ctype_chains_identical(a->params, b->params))
      return false;
  }
  // At least one chain has ended here, so this holds only when both have: pointer, int against
  // pointer alone gives false.
  return a == b;
}

bool ctype_chain_has_local_node(const c_type_node* chain) {
  if (!state.initialised) return false;
  for (const c_type_node* n = chain; n != nullptr; n = n->next) {
    if (in_local_pool(n)) return true;
    if (n->parameter_type != nullptr && ctype_chain_has_local_node(n->parameter_type)) return true;
    if (n->kind == ctype_function && (n->node_flags & ctype_flag_prototype) != 0 &&
        ctype_chain_has_local_node(n->params))
      return true;
  }
  return false;
}

c_type_node* ctype_chain_to_global(c_type_node* chain) {
  if (!ctype_chain_has_local_node(chain)) return chain;
  // One local node causes the whole list to be copied: a run's pointer to a local int gives two
  // new nodes. Each parameter chain is tested separately, so one without local nodes is returned
  // as it is.
  return copy_list(chain, true, [](c_type_node* p) { return ctype_chain_to_global(p); });
}

void ctype_pools_init() {
  if (!state.initialised) {
    ensure_pools();
    return;
  }
  // Registered on first use already: the run's nodes made so far (builtins' types) stay.
  ctype_local_pool_reset();
}

void ctype_local_pool_reset() {
  if (!state.initialised) {
    ensure_pools();
    return;
  }
  // The handle must be registered again at once, since ctype_new_node skips registration while
  // initialised is set.
  state.local_types.deregister();
  register_local();
}

void ctype_pools_forget() { state = type_pool_state{}; }

}  // namespace lor
