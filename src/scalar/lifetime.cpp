/*
 * Solves live variables over the basic blocks of the current unit. One zeroed chunk holds four bit
 * sets per block: defined (D), used before defined (U), live-in and live-out, with one bit per
 * range position. lifetime_block_sets walks a block's statements in order and scans their
 * expressions into D and U; lifetime_propagate then sweeps the blocks until live-in and live-out
 * stop changing. The flow edges it follows depend on marks that lifetime_mark_blocks leaves in
 * scratch1 of the block records. So allocation must come before the block sets, and both these and
 * the marks before propagation; lifetime_set then hands out the results.
 */
#include "scalar/lifetime.hpp"

#include <cstring>
#include <vector>

#include "foundation/heap.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/blocks.hpp"
#include "ir/equivalence.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/dataflow.hpp"

namespace lor {
namespace {

constexpr std::uint32_t loop_flag_may_skip = 0x20000;      // block_flags2 of a kind-1 loop
constexpr std::uint32_t root_flag_no_shared_rule = 0x100;  // block_flags2 of the root block

// The working state shared by the whole module. A null chunk means no sets exist:
// lifetime_block_sets and lifetime_propagate then do nothing and lifetime_set returns null.
struct lifetime_state {
  bool initialised = false;
  bit_word* chunk = nullptr;
  int32_t blocks = 0;  // B + 1
  int32_t words = 0;   // W
  int32_t mode = 0;
  int32_t sweeps = 0;
};
lifetime_state st;

// The chunk is laid out family by family, then block by block. With 100 blocks of 3 words, family
// 1 of block 2 starts at word (1 * 100 + 2) * 3 = 306. The product is formed in size_t so that a
// large unit does not overflow 32 bits.
bit_word* fam(int32_t k, int32_t b) {
  return st.chunk + (static_cast<std::size_t>(k) * static_cast<std::size_t>(st.blocks) + static_cast<std::size_t>(b)) *
                        static_cast<std::size_t>(st.words);
}

// The property sets, read once when the block sets are made (reading fills them): the adding rules
// take them for every reference.
const bit_word* property_sets[range_set_count] = {};
const bit_word* cls(range_set_id id) { return property_sets[id]; }

// X |= (A - minus), over W words; nil sets count as empty.
void or_minus(bit_word* x, const bit_word* a, const bit_word* minus) {
  if (a == nullptr) return;
  for (int32_t i = 0; i < st.words; ++i) x[i] |= a[i] & ~(minus != nullptr ? minus[i] : 0u);
}

// The sets a block's D and U have taken whole. While the block's sets are made, D and U only grow
// and the sets they take are fixed (or, for A - D, shrink as D grows): taking one again adds
// nothing. So each is taken once per block, and a long statement of references to a shared or
// aliased variable costs its references, not its references times the symbols.
struct taken_set {
  const bit_word* x;
  const bit_word* a;
  const bit_word* minus;
};
std::vector<taken_set> taken_in_block;

// or_minus once per block for each (X, A, minus).
void or_minus_once(bit_word* x, const bit_word* a, const bit_word* minus) {
  if (a == nullptr) return;
  for (const taken_set& t : taken_in_block)
    if (t.x == x && t.a == a && t.minus == minus) return;
  // The key is the three pointers, not the contents of the sets, so the sets must stay where they
  // are while a block is being scanned.
  taken_in_block.push_back({x, a, minus});
  or_minus(x, a, minus);
}

// An untracked position (-1) and an absent set both answer false, so callers need not test for
// either first.
bool in(const bit_word* set, int32_t pos) { return set != nullptr && pos >= 0 && bitset_test(set, pos, st.words); }

int32_t sym_limit() { return static_cast<int32_t>(sym_count()); }

// The adding rules: use (true) or definition (false).
void add_symbol(bit_word* x, int32_t s, bool use) {
  const int32_t p = range_position(s);
  // A symbol without a range position is not tracked. The second test keeps the bit inside the
  // set, whose word count was fixed when the chunk was allocated.
  if (p < 0 || p / 32 >= st.words) return;
  bitset_add(x, p);
  const bit_word* aggregate = cls(range_aggregate);
  // A use of one addressed variable counts as a use of all of them. Bits that D already holds are
  // not taken out here, which can only keep a variable live longer.
  if (use && in(cls(range_addressed), p)) or_minus_once(x, cls(range_addressed), nullptr);
  const symbol_record* r = sym_fetch(s);
  const int32_t group = equiv_chain_group(s);
  if (group > 0 && ((r->flags & flag_equivalenced) != 0 || r->last_sym < 0)) {
    const int32_t offset = equiv_member_offset(s);
    int32_t guard = 0;
    // Walks the equivalence group from its head. The guard ends the walk after at most one step
    // more than there are symbols, even if the chain loops back on itself.
    for (int32_t m = equiv_group_head(group); m > 0 && guard <= sym_limit(); m = equiv_chain_next(m), ++guard) {
      const int32_t mp = range_position(m);
      if (mp < 0 || mp / 32 >= st.words) continue;
      // A use marks the whole group, since the storage read may belong to any member. A definition
      // marks only members at the same offset that are not aggregates: defining a member at offset
      // 0 leaves one at offset 4 out of D, so its old value stays live.
      if (use || (equiv_member_offset(m) == offset && !in(aggregate, mp))) bitset_add(x, mp);
    }
  }
  const block_record* root = current_unit_globals.root_block;
  if (root != nullptr && (root->block_flags2 & root_flag_no_shared_rule) != 0) return;
  const bit_word* shared = cls(range_bit0);
  const bit_word* visible = cls(range_bit7);
  if (in(shared, p)) {
    or_minus_once(x, shared, use ? nullptr : aggregate);
    or_minus_once(x, visible, use ? nullptr : aggregate);
  } else if (in(visible, p)) {
    or_minus_once(x, shared, use ? nullptr : aggregate);
  }
}

// Reads through a pointer or a call may reach every aliased variable: a use of all of them.
void use_aliased(bit_word* d, bit_word* u) { or_minus_once(u, cls(range_addressed), d); }

bool is_pointer_symbol(int32_t s) {
  if (s < 1 || s > sym_limit()) return false;
  const symbol_record* r = sym_fetch(s);
  return r->shape == shape_array && r->rank == 0;
}

int32_t ref_symbol(const expression_node* n) { return n->right.value(); }

// A node still to be scanned. part is true when the node is the base of a subscript and is itself
// a defining or reading reference, so that only a part of the variable is touched.
struct scan_item {
  const expression_node* node;
  bool part;
};
// The scan's stack, kept from scan to scan (a scan does not start another).
std::vector<scan_item> scan_stack;

// The scan of one expression into D and U (an explicit stack; left before right unless noted).
void scan(const expression_node* root, bit_word* d, bit_word* u) {
  using item = scan_item;
  std::vector<item>& stack = scan_stack;
  stack.clear();
  stack.push_back({root, false});
  const bit_word* aggregate = cls(range_aggregate);
  while (!stack.empty()) {
    const item it = stack.back();
    stack.pop_back();
    const expression_node* n = it.node;
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_ref_use || op == op_ref_def || op == op_ref_read) {
      int32_t s = ref_symbol(n);
      if (s < 1 || s > sym_limit()) continue;
      const symbol_record* r = sym_fetch(s);
      // An expansion symbol with no origin stands for its value expression, so the variables in
      // that expression are scanned as well. It is pushed here and comes off the stack right after
      // this reference is dealt with.
      if ((r->flags & flag_expansion) != 0 && r->origin == 0 && r->value_expr != nullptr) {
        stack.push_back({r->value_expr, false});
      }
      if (r->origin > 0 && s > symtab_cells().kept_symbol_count && (r->flags & flag_generated) != 0) {
        s = lifetime_original_symbol(s);
        r = sym_fetch(s);
      }
      const int32_t p = range_position(s);
      if (p < 0 || p / 32 >= st.words) continue;
      const bool array_part = r->shape == shape_array && r->rank == 0;
      if (op == op_ref_use) {
        // A use enters U only if the block has not defined the variable yet; after a definition
        // the value read is the block's own and nothing is needed from before the block.
        if (!in(d, p)) add_symbol(u, s, true);
      } else if (op == op_ref_def) {
        if (array_part) {
          if (it.part) {
            // Storing through a subscript of an array of rank 0 reads the symbol to find the
            // storage and leaves the symbol itself unchanged, so this is a use although the
            // reference is a defining one.
            if (!in(d, p)) add_symbol(u, s, true);
          } else {
            add_symbol(d, s, false);
          }
        } else if (!in(aggregate, p)) {
          // A definition of an aggregate does not enter D on this path, so a value it had before
          // stays live across the store.
          add_symbol(d, s, false);
        }
      } else {
        // This kind of reference both uses and defines. The use must be tested first; once D holds
        // the variable it would no longer be seen as needed from before the block.
        if (!in(d, p)) add_symbol(u, s, true);
        if (array_part && !it.part) {
          add_symbol(d, s, false);
        } else if (!in(aggregate, p)) {
          add_symbol(d, s, false);
        }
      }
      continue;
    }
    const bool has_l = op_has_left(op), has_r = op_has_right(op);
    const expression_node* l = has_l ? n->left_node() : nullptr;
    const expression_node* rr = has_r ? n->right_node() : nullptr;
    switch (op) {
      case op_subscript: case op_assign: {
        const bool part = op == op_subscript && l != nullptr &&
                          (l->type_of_operation == op_ref_def || l->type_of_operation == op_ref_read);
        if (op == op_subscript && l != nullptr && l->type_of_operation == op_ref_use &&
            is_pointer_symbol(ref_symbol(l))) {
          use_aliased(d, u);  // a read through a pointer subscript
        }
        // The right side is popped first, so in x = x + 1 the read of x reaches U before the store
        // puts x into D. In the other order x would look dead on entry to the block.
        stack.push_back({l, part});
        stack.push_back({rr, false});  // scanned first
        break;
      }
      case op_call: case op_subroutine_call: case op_function_call: {
        const bit_word* visible = cls(range_bit7);
        // U must take the visible variables before D does. Once they are in D, the subtraction
        // would remove them all and the call would seem to read none of them. The operands come
        // last, when a visible argument is already accounted for in one set or the other.
        or_minus_once(u, visible, d);
        or_minus_once(d, visible, nullptr);
        use_aliased(d, u);
        stack.push_back({rr, false});
        stack.push_back({l, false});
        break;
      }
      case op_deref:
        use_aliased(d, u);
        stack.push_back({rr, false});
        stack.push_back({l, false});
        break;
      case op_expanded: case op_substituted_pair: case op_unmatched:
        // The right operand of these nodes counts only when lifetime_block_sets was called with
        // mode 1; in other modes its references add nothing to D or U.
        if (st.mode == 1) stack.push_back({rr, false});
        stack.push_back({l, false});
        break;
      case op_conditional_assignment:
        stack.push_back({l, false});
        break;
      case op_do_index:
        // The bounds are read before the index is set: a start value taken from the index
        // itself is a read of the value before the loop.
        stack.push_back({l, false});
        stack.push_back({rr, false});
        break;
      case op_tripcount:
      case op_raw_tripcount: {
        const block_record* b = n->left_block();
        if (b == nullptr) break;
        // The node names a block, not a symbol. The symbol read is the one the block record keeps
        // for its trip count, or for the raw trip count.
        const int32_t s = b->bound_expressions[op == op_tripcount ? block_bound_tripcount : block_bound_raw_tripcount];
        const int32_t p = s > 0 && s <= sym_limit() ? range_position(s) : -1;
        if (p >= 0 && p / 32 < st.words && !in(d, p)) add_symbol(u, s, true);
        break;
      }
      default:
        stack.push_back({rr, false});
        stack.push_back({l, false});
        break;
    }
  }
}

// The DO index of the block's first statement (the reference in the 165 cell), 0 when none.
int32_t do_index_symbol(const block_record* b) {
  // Follows the right operands of the first statement's expression to the DO index node. A left
  // operand that is not a plain reference gives 0, which callers treat as no index.
  if (b == nullptr || b->block_first == nullptr) return 0;
  for (const expression_node* c = b->block_first->stmt_expression; c != nullptr;
       c = op_has_right(c->type_of_operation) ? c->right_node() : nullptr) {
    if (c->type_of_operation != op_do_index) continue;
    const expression_node* ref = op_has_left(c->type_of_operation) ? c->left_node() : nullptr;
    return ref != nullptr && ref->type_of_operation <= op_ref_read &&
           ref->type_of_operation >= op_ref_use ? ref_symbol(ref) : 0;
  }
  return 0;
}

int32_t bb_of(const statement_record* s) {
  // A null statement stands for the flow sink, so a missing successor is treated as leaving the
  // unit. The block number is read from scratch3; one outside the table gives -1 and take_in then
  // adds nothing.
  if (s == nullptr) s = current_unit_globals.flow_sink;
  if (s == nullptr) return -1;
  const std::intptr_t b = s->scratch3;
  return b >= 0 && b < st.blocks ? static_cast<int32_t>(b) : -1;
}

statement_record* succ(const statement_record* s, int32_t i) {
  if (s == nullptr || i >= s->flow_succ_count || s->flow_succs == nullptr) return nullptr;
  return s->flow_succs[i];
}

void take_in(bit_word* t, const statement_record* s) {
  const int32_t b = bb_of(s);
  if (b < 0) return;
  const bit_word* li = fam(lifetime_live_in, b);
  for (int32_t i = 0; i < st.words; ++i) t[i] |= li[i];
}

std::intptr_t mark_of(const statement_record* s) { return s->block != nullptr ? s->block->scratch1 : 0; }

// Adds to t the live-in sets of the blocks that can follow s. WHERE and loop statements get edges
// chosen here, not simply those in flow_succs.
void successors_into(bit_word* t, const statement_record* s) {
  const block_record* blk = s->block;
  const std::intptr_t mark = mark_of(s);
  switch (s->type_of_statement) {
    case stmt_kind_where: case stmt_kind_where_block: {
      // The mask may select nothing, so what is live after the matching end is live here too,
      // beside what the body needs.
      take_in(t, succ(s, 0));
      const statement_record* e = lifetime_end_where_of_where(const_cast<statement_record*>(s));
      if (e != nullptr) take_in(t, succ(e, 0));
      break;
    }
    case stmt_kind_end_logical_where: case stmt_kind_end_where: {
      take_in(t, succ(s, 0));
      const statement_record* w = lifetime_where_of_end_where(const_cast<statement_record*>(s));
      if (w != nullptr) take_in(t, w);
      break;
    }
    case stmt_kind_otherwise: {
      take_in(t, succ(s, 0));
      const statement_record* e = lifetime_end_where_of_otherwise(const_cast<statement_record*>(s));
      if (e != nullptr) take_in(t, succ(e, 0));
      break;
    }
    case stmt_kind_do: case stmt_kind_do_reduction: case stmt_kind_do_recurrence:
      take_in(t, succ(s, 0));
      // The edge past the loop belongs to the header only if the loop may run no times. For DO I =
      // 1, 10 the loop is marked as running: the header loses this edge and the loop end takes it
      // below. A variable set in the body and read after the loop is then not live before the loop
      // on that account.
      if (mark == lifetime_mark_none) take_in(t, succ(s, 1));
      break;
    case stmt_kind_enddo: case stmt_kind_end_do_reduction: case stmt_kind_end_do_recurrence: case stmt_kind_end_do:
      take_in(t, succ(s, 0));
      if (mark == lifetime_mark_runs && blk != nullptr) take_in(t, succ(blk->block_first, 1));
      break;
    case stmt_kind_forall: case stmt_kind_forall2: case stmt_kind_doall:
      take_in(t, succ(s, 0));
      if (mark == lifetime_mark_none && blk != nullptr) take_in(t, succ(blk->block_last, 0));
      break;
    case stmt_kind_end_forall: case stmt_kind_end_doall:
      // The exit edge sits at one end only. With the runs mark it is taken here; with no mark the
      // header takes it, and this statement reaches it through the edge back to the first
      // statement.
      if (mark == lifetime_mark_runs) take_in(t, succ(s, 0));
      if (blk != nullptr) take_in(t, blk->block_first);
      break;
    default:
      if (s->flow_succ_count <= 0) {
        take_in(t, nullptr);
      } else {
        for (int32_t i = 0; i < s->flow_succ_count; ++i) take_in(t, succ(s, i));
      }
      // A box marked as skipped may be passed over whole, so what is live after its last statement
      // is live at its start as well.
      if (s->type_of_statement == stmt_kind_begin_box && mark == lifetime_mark_skipped && blk != nullptr) {
        take_in(t, succ(blk->block_last, 0));
      }
      break;
  }
}

void listing_line(const char* text) {
  unit_write_string(unit_output, text, static_cast<int32_t>(std::strlen(text)), 0);
  LQQPLN(unit_output);
}

}  // namespace

void lifetime_init() {
  st.initialised = true;
  st.chunk = nullptr;
  st.blocks = 0;
  st.words = 0;
  st.sweeps = 0;
}
bool lifetime_initialised() { return st.initialised; }
void lifetime_clear_initialised() { st.initialised = false; }

// Leaves value untouched when it returns false. Operands of an operator must be constants
// themselves: 2 + 3 gives 5, but (2 + 3) * 4 is not evaluated.
bool lifetime_constant_value(const expression_node* node, int32_t& value) {
  if (node == nullptr) return false;
  const int32_t op = node->type_of_operation;
  if (op == op_constant) {
    value = node->left.value();
    return true;
  }
  if (op == op_ref_use) {
    const int32_t s = ref_symbol(node);
    if (s < 1 || s > sym_limit()) return false;
    const symbol_record* r = sym_fetch(s);
    if ((r->flags & flag_value_known) == 0) return false;
    value = r->value;
    return true;
  }
  if (op == op_paren) {
    const expression_node* c = op_has_left(op) ? node->left_node() : node->right_node();
    if (c == nullptr || c->type_of_operation != op_constant) return false;
    value = c->left.value();
    return true;
  }
  if (op == op_add || op == op_subtract || op == op_multiply) {
    const expression_node* a = node->left_node();
    const expression_node* b = node->right_node();
    if (a == nullptr || b == nullptr || a->type_of_operation != op_constant || b->type_of_operation != op_constant)
      return false;
    const int64_t x = a->left.value(), y = b->left.value();
    const int64_t v = op == op_add ? x + y : op == op_subtract ? x - y : x * y;
    // The result is formed in 64 bits, where no product of two 32-bit values can overflow.
    // 2147483647 + 1 is refused rather than wrapped to a negative bound.
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
  }
  return false;
}

// True when the loop is known to run at least once. Bounds that are not constant give false, the
// answer that keeps the edge around the loop.
bool lifetime_loop_runs_once(const block_record* block) {
  if (block == nullptr || block->block_kind != block_kind_wrapped_loop) return false;
  if ((block->block_flags2 & loop_flag_may_skip) == 0) return true;
  int32_t index = 0;
  expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
  do_loop_control(block->block_first, index, initial, limit, step);
  int32_t l = 0, u = 0, s = 1;
  if (!lifetime_constant_value(initial, l) || !lifetime_constant_value(limit, u)) return false;
  if (step != nullptr && !lifetime_constant_value(step, s)) return false;
  // Bounds 1, 10 with step 1, or 10, 1 with step -1, are true; 1, 0 with step 1 is false. A
  // missing step counts as 1, and a step of 0 satisfies neither half.
  return (u >= l && s >= 1) || (u <= l && s < 0);
}

// Writes scratch1 only where a mark applies. Other blocks keep what the field held, so it must be
// in its unmarked state before the walk.
void lifetime_mark_blocks(block_record* block) {
  blocks_walk_preorder(block, [](block_record* b) {
    const int32_t kind = b->block_kind;
    if (kind == block_kind_none || kind == block_kind_while ||
        (kind >= block_kind_unit_header && kind <= block_kind_region)) {
      // no mark
    } else if (kind == block_kind_wrapped_loop || (kind >= block_kind_forall && kind <= block_kind_recurrence)) {
      // lifetime_loop_runs_once accepts only wrapped loops, so the other kinds in this branch get
      // no mark here; they can get one from an enclosing box.
      if (lifetime_loop_runs_once(b)) b->scratch1 = lifetime_mark_runs;
    } else if (kind == block_kind_box) {
      if (b->block_inner != nullptr && !lifetime_loop_runs_once(b->block_inner)) {
        b->scratch1 = lifetime_mark_skipped;
        // The box start now carries the edge for running no times. Blocks inside that are not
        // wrapped loops are therefore marked as running, while wrapped loops are left to their own
        // check.
        for (block_record* c = b->block_inner; c != nullptr; c = c->block_next) {
          c->scratch1 = c->block_kind == block_kind_wrapped_loop ? lifetime_mark_none : lifetime_mark_runs;
        }
      }
    } else {
      listing_line(" * * * invalid block type in LIFETIME.");
    }
  });
}

bool lifetime_alloc_sets() {
  st.chunk = nullptr;
  st.blocks = 0;
  const int32_t last = dataflow_state.last_block;
  const int32_t positions = range_count();
  if (last < 0 || positions < 0) return false;
  // One word more than a plain division gives, so position numbers up to and including the count
  // fit: 64 positions take 3 words. With 100 blocks the chunk is then 4 * 100 * 3 = 1200 words.
  const int32_t w = positions / 32 + 1;
  const uint64_t words = 4ull * (static_cast<uint64_t>(last) + 1) * static_cast<uint64_t>(w);
  const uint64_t bytes = words * sizeof(bit_word);
  // The size is computed in 64 bits and checked before it is narrowed to the 32 bits that
  // heap_allocate takes. A unit too large returns false, as a failed allocation does.
  if (bytes > 0xFFFFFFF0ull) return false;
  void* p = nullptr;
  heap_tolerate_next_failure();
  heap_allocate(p, static_cast<uint32_t>(bytes));
  if (p == nullptr) return false;
  // The zeros are needed: D and U are built by adding bits, and the sweeps must start from empty
  // live sets to reach the smallest solution.
  std::memset(p, 0, static_cast<std::size_t>(bytes));
  st.chunk = static_cast<bit_word*>(p);
  st.blocks = last + 1;
  st.words = w;
  return true;
}

void lifetime_block_sets(int32_t mode) {
  if (st.chunk == nullptr) return;
  st.mode = mode;
  for (int32_t id = 0; id < range_set_count; ++id)
    property_sets[id] = range_property_set(static_cast<range_set_id>(id));
  const bit_word* exit_live = cls(range_static);
  const bit_word* all = cls(range_members);
  for (int32_t b = 0; b < st.blocks; ++b) {
    bit_word* d = fam(lifetime_defined, b);
    bit_word* u = fam(lifetime_used, b);
    const basic_block_entry& e = dataflow_state.block_table[b];
    // The keys point into this block's own sets, so entries from another block could not match.
    // Clearing keeps the search short and drops keys left from an earlier chunk that may have had
    // the same address.
    taken_in_block.clear();
    for (statement_record* s = e.first; s != nullptr; s = s == e.last ? nullptr : s->lexical_succ) {
      const int32_t k = s->type_of_statement;
      if (k >= stmt_kind_first_nonexecutable) continue;
      if (k == stmt_kind_return || k == stmt_kind_stop) {
        // Leaving the unit counts as a use of the static variables, except those this block has
        // already defined.
        or_minus(u, exit_live, d);
        if (s->stmt_expression != nullptr) scan(s->stmt_expression, d, u);
      } else if (k >= stmt_kind_end && k < stmt_kind_last_terminal) {
        or_minus(u, exit_live, d);
      } else if (k == stmt_kind_enddo || k == stmt_kind_end_do) {
        const int32_t index = do_index_symbol(s->block);
        const int32_t p = index > 0 && index <= sym_limit() ? range_position(index) : -1;
        // The loop end counts as a read of the DO index, so the index stays live through the body
        // up to here.
        if (p >= 0 && p / 32 < st.words) add_symbol(u, index, true);
      } else if (k == stmt_kind_flow_sink) {
        or_minus(u, exit_live, nullptr);
      } else if (k == stmt_kind_unknown_side_effects) {
        // Everything goes into both sets. U wins in the live-in formula, so all members are live
        // on entry, and with D full nothing that is live after the block adds to that.
        or_minus(d, all, nullptr);
        or_minus(u, all, nullptr);
      } else if (k == stmt_kind_entry_heading || k == stmt_kind_function_heading || k == stmt_kind_program_heading ||
                 k == stmt_kind_subroutine_heading) {
        // nothing
      } else if (s->stmt_expression != nullptr) {
        scan(s->stmt_expression, d, u);
      }
    }
  }
}

void lifetime_propagate() {
  if (st.chunk == nullptr) return;
  std::vector<bit_word> t(static_cast<std::size_t>(st.words));
  st.sweeps = 0;
  bool changed = true;
  bool first = true;
  // The live sets only grow and are finite, so the loop ends. The last sweep is one that changed
  // nothing, and lifetime_sweeps counts it.
  while (changed || first) {
    changed = false;
    ++st.sweeps;
    // Goes through the order backwards because liveness passes from a block to its predecessors; a
    // set updated early in a sweep can then be used later in the same sweep.
    for (int32_t pos = dataflow_state.dfs_last; pos >= 0; --pos) {
      const int32_t b = dataflow_state.dfs_order[pos];
      if (b < 0 || b >= st.blocks) continue;
      const statement_record* s = dataflow_state.block_table[b].last;
      std::fill(t.begin(), t.end(), 0u);
      // Nothing is live after the flow sink (its block does not feed itself).
      if (s != nullptr && s != current_unit_globals.flow_sink) successors_into(t.data(), s);
      bit_word* out = fam(lifetime_live_out, b);
      if (!bitset_equal(t.data(), out, st.words)) {
        bitset_copy(out, t.data(), st.words);
        changed = true;
      }
      // The first sweep must compute live-in even where live-out stayed empty, or U would never
      // get into it. Once a block has changed, the rest of the sweep recomputes too, which costs
      // time but gives the same sets.
      if (first || changed) {
        bit_word* li = fam(lifetime_live_in, b);
        const bit_word* d = fam(lifetime_defined, b);
        const bit_word* u = fam(lifetime_used, b);
        for (int32_t i = 0; i < st.words; ++i) li[i] = u[i] | (out[i] & ~d[i]);
      }
    }
    first = false;
  }
}

// Returns a pointer into the chunk, not a copy. Null means no sets or a block number out of range.
bit_word* lifetime_set(lifetime_family family, int32_t basic_block) {
  if (st.chunk == nullptr || basic_block < 0 || basic_block >= st.blocks) return nullptr;
  return fam(family, basic_block);
}
int32_t lifetime_set_words() { return st.words; }
int32_t lifetime_block_count() { return st.blocks; }
int32_t lifetime_sweeps() { return st.sweeps; }

// Follows origin links to the first symbol: if 40 comes from 25 and 25 from 7, the result is 7. An
// origin of 0 or of the symbol itself ends the chain, and the guard stops one that runs in a
// circle.
int32_t lifetime_original_symbol(int32_t symbol) {
  int32_t s = symbol;
  for (int32_t guard = 0; s >= 1 && s <= sym_limit() && guard <= sym_limit(); ++guard) {
    const int32_t o = sym_fetch(s)->origin;
    if (o <= 0 || o == s) break;
    s = o;
  }
  return s;
}

namespace {
bool opens_where(int32_t k) { return k == stmt_kind_where || k == stmt_kind_where_block; }
bool closes_where(int32_t k) { return k == stmt_kind_end_logical_where || k == stmt_kind_end_where; }

// count is the number of WHERE blocks open at s. For WHERE, WHERE, END WHERE, END WHERE, searching
// from just after the first, it goes 1, 2, 1 and the second END WHERE is returned. Null means the
// end was not found.
statement_record* forward_match(statement_record* s, int32_t count) {
  for (; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (closes_where(k)) {
      if (count == 1) return s;
      --count;
    } else if (opens_where(k)) {
      ++count;
    }
  }
  return nullptr;
}
}  // namespace

statement_record* lifetime_end_where_of_where(statement_record* where_statement) {
  // The WHERE itself opens the count.
  return where_statement != nullptr ? forward_match(where_statement->lexical_succ, 1) : nullptr;
}

// OTHERWISE neither opens nor closes a level, so starting after it with one level open finds the
// end of the WHERE it belongs to.
statement_record* lifetime_end_where_of_otherwise(statement_record* otherwise_statement) {
  return otherwise_statement != nullptr ? forward_match(otherwise_statement->lexical_succ, 1) : nullptr;
}

// The mirror of forward_match: it walks back, and each end it passes hides one more opening
// statement.
statement_record* lifetime_where_of_end_where(statement_record* end_where_statement) {
  int32_t count = 1;
  for (statement_record* s = end_where_statement != nullptr ? end_where_statement->lexical_pred : nullptr; s != nullptr;
       s = s->lexical_pred) {
    const int32_t k = s->type_of_statement;
    if (opens_where(k)) {
      if (count == 1) return s;
      --count;
    } else if (closes_where(k)) {
      ++count;
    }
  }
  return nullptr;
}

// Does not touch the chunk or property_sets. The latter is refilled at the start of
// lifetime_block_sets, which must therefore run before the adding rules are used again.
void lifetime_release_tables() {
  equiv_headers_free();
  range_sets_free();
  equiv_range_free();
  range_track_end();
}

void lifetime_zero_words(std::uint32_t* words, int32_t n) {
  for (int32_t i = 0; i < n; ++i) words[i] = 0;
}

int32_t lifetime_fill_words(std::uint32_t* words, std::uint32_t value, int32_t n) {
  for (int32_t i = 0; i < n; ++i) words[i] = value;
  return n;
}

// Forgets the whole state, the initialised flag and mode included, where lifetime_init sets the
// flag and leaves mode alone. The chunk pointer is dropped, not released.
void lifetime_seam_reset() { st = lifetime_state{}; }

}  // namespace lor
