/*
 * Takes back array dimensions that were added over loops: a reference subscripted by loop indices
 * becomes a scalar where the loops permit it, or an array of lower rank. unexpand_scalars marks
 * the candidate symbols, then a walk of the block tree sorts their references into groups by the
 * loops their subscripts name. Once the walk is complete, each symbol's groups are judged and
 * rewritten, and the local lists and temporaries statements are brought into line. The passes
 * share the state st and the scratch fields of blocks and statements, so collection must end
 * before the first rewrite: a later reference can still change what its group may become.
 */
#include "scalar/unexpand.hpp"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/abstract_data.hpp"
#include "foundation/heap.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_walks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/global_utilities.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"

namespace lor {

namespace {

// The two unexpansion switches (vector-form and kind-4 loops): on, and no option changes them.
constexpr bool unexpand_vector_form_on = true;
constexpr bool unexpand_kind4_on = true;

// One reference of a group: the subscripted node, its statement, and how its chain reads.
struct unexpand_reference {
  // The topmost subscript node of the chain. It is rewritten in place, so the expression or
  // statement that points at it needs no change.
  expression_node* node = nullptr;
  statement_record* stmt = nullptr;
  bool definition = false;  // a pure definition (operator 2)
  bool plain = true;        // only subscripts and parentheses between the node and its base
};

// One loop of a group. Entry k is matched with dimension k when dimensions are dropped, so the
// order of the entries must follow the order of the subscripts.
struct unexpand_entry {
  block_record* loop = nullptr;
  bool removable = false;
};

// References to one symbol that are rewritten alike. They name the same loops or, within one box,
// the same number of loops; in the second case the positions that differ are no longer removable.
struct unexpand_group {
  std::vector<unexpand_reference> references;  // the latest first
  unexpand_group* next = nullptr;
  block_record* parallel_loop = nullptr;
  block_record* box = nullptr;
  // Starts true and falls with the first definition whose value depends on an open loop. Uses
  // leave it alone, so it speaks for the definitions of the group.
  bool all_invariant = true;
  bool has_use = false;
  bool to_scalar = false;
  bool some_removable = false;
  bool only_in_copy = false;
  int32_t origin_rank = 0;
  int32_t expanded_rank = 0;
  // Set to the symbol when the symbol itself was turned into a scalar, else -1. The local list
  // then receives this symbol instead of a replacement.
  int32_t made_scalar = -1;
  int32_t symbol = 0;  // the symbol the group's kept references name
  std::vector<unexpand_entry> entries;
  int32_t count() const { return static_cast<int32_t>(entries.size()); }
};

// The tables by symbol are sized once, before any rewriting. Symbols created during the rewrite
// have numbers beyond their end, which is why is_candidate tests the size and the main loop stops
// at the size of the groups table.
struct unexpand_state {
  std::vector<char> candidate;
  std::vector<unexpand_group*> groups;  // by symbol: the first group
  std::vector<statement_record*> start, stop;
  std::vector<char> made_scalar;  // made a scalar in this pass
  std::vector<char> left_alone;   // some reference of the symbol was left as it was
  std::vector<char> named_whole;  // some reference names the symbol without subscripts
  // Loop and index symbol of each open level, indexed by block depth from 1. Entries above the
  // current level can be left from loops already closed, so a search must stop at level.
  std::vector<block_record*> loop_at;
  std::vector<int32_t> index_at;
  // A deque, because the groups are linked by pointer and emplace_back on a deque leaves the
  // addresses of the elements in place; a vector could move them.
  std::deque<unexpand_group> store;
  std::vector<std::pair<statement_record*, statement_record*>> pairs;
  int32_t level = 0;
  // Number of IF and WHERE constructs open at the current point of the walk. It is copied into
  // scratch1 of the statements, where the rewrite reads it.
  int32_t depth = 0;  // conditional depth
  block_record* box = nullptr;
  bool in_copy = false;
} st;

std::size_t at(int32_t n) { return static_cast<std::size_t>(n); }

bool valid_symbol(int32_t s) { return s >= 1 && s <= sym_count(); }
bool in_unit(int32_t s) { return s > symtab_cells().kept_symbol_count; }
bool is_candidate(int32_t s) { return s >= 1 && at(s) < st.candidate.size() && st.candidate[at(s)] != 0; }

bool stands_for_expression(const symbol_record* r) { return r->origin == 0 && r->value_expr != nullptr; }

// The end of the symbol's origin chain outside the unit (x, 0 when the chain ends inside) and the
// last symbol of the chain inside the unit (p).
struct origin_chain {
  int32_t x = 0;
  int32_t p = 0;
};
// Follows origin links until one leaves the unit. With 20 kept symbols, symbol 40 with origin 35
// and symbol 35 with origin 7 gives p = 35 and x = 7. The guard limits the walk to the symbol
// count, so a cycle of origins still ends.
origin_chain origin_of(int32_t s) {
  origin_chain c;
  c.p = s;
  int32_t cur = s;
  for (int32_t guard = 0; guard < sym_count(); ++guard) {
    const int32_t o = sym_fetch(cur)->origin;
    if (!valid_symbol(o) || o == cur) break;
    if (!in_unit(o)) {
      c.x = o;
      break;
    }
    c.p = cur = o;
  }
  return c;
}

// The rank the symbol had outside the unit, with a negative rank taken as 0. The dimensions beyond
// this rank are the ones counted as expanded; 0 also stands for a chain that ends inside the unit.
int32_t origin_rank_of(int32_t s) {
  const origin_chain c = origin_of(s);
  return c.x != 0 ? std::max(sym_fetch(c.x)->rank, 0) : 0;
}

// A reference chain: the subscripts from the first (leading) to the last, each with the
// subscript node that holds it and its list cell (nil when the node holds it alone).
struct subscript_place {
  expression_node* owner = nullptr;
  expression_node* cell = nullptr;
  expression_node* value = nullptr;
};
struct reference_chain {
  expression_node* base = nullptr;
  bool cast = false;
  bool plain = true;
  std::vector<subscript_place> subscripts;
};

// Walks from the top node down to the base and records the subscripts met on the way. The base
// stays nil when the walk ends on an operator that is neither a reference nor one of the links
// handled here, so callers test it first.
reference_chain read_chain(expression_node* top) {
  reference_chain c;
  std::vector<std::vector<subscript_place>> levels;
  for (expression_node* n = top; n != nullptr;) {
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op)) {
      c.base = n;
      break;
    }
    if (op == op_subscript) {
      std::vector<subscript_place> level;
      expression_node* r = n->right_node();
      if (r != nullptr && r->type_of_operation == op_list) {
        for (expression_node* cell = r; cell != nullptr && cell->type_of_operation == op_list; cell = cell->right_node())
          level.push_back({n, cell, cell->left_node()});
      } else {
        level.push_back({n, nullptr, r});
      }
      levels.push_back(std::move(level));
      n = n->left_node();
    } else if (op == op_paren) {
      n = n->right_node();
    } else if (op == op_cast || op == op_deref) {
      c.cast = c.cast || op == op_cast;
      c.plain = false;
      n = n->right_node();
    } else if (op == op_member) {
      c.plain = false;
      n = n->left_node();
    } else {
      break;
    }
  }
  // The walk met the outermost subscript node first, but the leading subscripts sit on the deepest
  // one. Reading the levels backwards puts them in order: a node with j above a node with i gives
  // i, then j.
  for (auto l = levels.rbegin(); l != levels.rend(); ++l)
    for (const subscript_place& p : *l) c.subscripts.push_back(p);
  return c;
}

// Whether a node holds a subtree in the field (not a payload: the loop placeholders hold a block).
bool has_left_node(const expression_node* n) {
  const int32_t op = n->type_of_operation;
  return op_has_left(op) && !(op >= op_loop_sdi && op <= op_raw_tripcount) && n->left_node() != nullptr;
}
bool has_right_node(const expression_node* n) {
  return op_has_right(n->type_of_operation) && n->right_node() != nullptr;
}

// The node takes the place (and the fields) of `made`, whose root record goes back; the node's
// old operands are freed. Parents keep pointing at the node.
void replace_in_place(expression_node* node, expression_node* made) {
  // The old operands are saved before the node is overwritten, and freed last. An operand that is
  // to survive inside the new tree must therefore be unlinked from the node before the call.
  expression_node* left = has_left_node(node) ? node->left_node() : nullptr;
  expression_node* right = has_right_node(node) ? node->right_node() : nullptr;
  *node = *made;
  // The node now owns these operands. The spare root lets go of them before its record is freed,
  // so that they keep one owner.
  made->left.clear();
  made->right.clear();
  made->type_of_operation = op_constant;
  expr_free_node(made);
  expr_dispose(left);
  expr_dispose(right);
}

// The node becomes a plain scalar reference to the symbol, with the handedness given.
void make_plain_reference(expression_node* node, int32_t symbol, int32_t handedness) {
  // The new reference keeps the type of the replaced node, so the surrounding expression sees the
  // same type as before; the shape becomes scalar because no subscripted array remains here.
  expression_node* ref = expr_make_symref(symbol, handedness);
  ref->type = node->type;
  ref->shape = expr_shape_scalar;
  replace_in_place(node, ref);
}

// The symbol's C type without the array levels of the dimensions marked in `drop`; with `all`,
// without every leading array and pointer level.
void retype_symbol(int32_t symbol, const std::vector<bool>& drop, bool all) {
  // Without a chain of its own the symbol's chain is built later from its (changed) IR data.
  c_type_node* chain = ctype_of_symbol(symbol, false);
  if (chain == nullptr) return;
  // A local head in front of a copy of the chain lets the first level be unlinked in the same way
  // as the others.
  c_type_node head;
  head.next = ctype_copy_chain(chain, false);
  c_type_node* prev = &head;
  // Counts array levels, kept or removed, so it stays in step with the dimensions. For drop =
  // {false, true} on two array levels, the first stays, the second is unlinked, and the walk ends
  // at the element type.
  std::size_t k = 0;
  while (c_type_node* n = prev->next) {
    const bool array = n->kind == ctype_array;
    if (!array && !(all && n->kind == ctype_pointer)) break;
    const bool remove = all || (k < drop.size() && drop[k]);
    if (array) ++k;
    if (remove)
      prev->next = n->next;
    else
      prev = n;
  }
  ctype_set_for_symbol(symbol, head.next, true);
}

}  // namespace

// --- Collection. ---

bool unexpand_block_has_jumps(const block_record* block) {
  if (block == nullptr || block->block_first == nullptr) return false;
  for (const statement_record* s = block->block_first->lexical_succ; s != nullptr && s != block->block_last;
       s = s->lexical_succ) {
    // A statement of an inner block is passed over here; that block is tested for jumps when the
    // walk reaches it.
    if (s->block != block) continue;
    const int32_t k = s->type_of_statement;
    if ((k >= stmt_kind_goto && k <= stmt_kind_assigned_goto_list) || (k >= stmt_kind_two_way_if && k <= stmt_kind_two_way_if2) ||
        k == stmt_kind_return || k == stmt_kind_stop)
      return true;
    const bool io = k == stmt_kind_call || k == stmt_kind_read || k == stmt_kind_write ||
                    (k >= stmt_kind_open && k <= stmt_kind_rewind);
    // A call or an input/output statement counts as a jump when control can go on to more than one
    // place, as with an error label.
    if (io && s->flow_succ_count > 1) return true;
  }
  return false;
}

namespace {

void unexpand_walk_block(block_record* block);
void unexpand_collect_references(expression_node* tree, statement_record* stmt);

// The loop of the outermost open level whose index is the symbol; nil when none.
block_record* loop_of_index(int32_t symbol) {
  // The search goes from the outermost level inwards, so the outer loop wins if two open levels
  // share an index. Symbol 0 is refused, since 0 in the table marks a loop whose index is not
  // known.
  for (int32_t l = 1; l <= st.level && at(l) < st.index_at.size(); ++l)
    if (st.index_at[at(l)] == symbol && symbol != 0) return st.loop_at[at(l)];
  return nullptr;
}

// Appends loops in tree order, left operand before right, so that the list built over a chain
// follows its subscripts. Constants and symbols that are not an open index add nothing.
void unexpand_subscript_loops(const expression_node* tree, std::vector<block_record*>& out) {
  if (tree == nullptr) return;
  const int32_t op = tree->type_of_operation;
  if (op == op_ref_use) {
    if (block_record* loop = loop_of_index(tree->right_value())) out.push_back(loop);
    return;
  }
  if (op == op_loop_index) {
    if (tree->left_block() != nullptr) out.push_back(tree->left_block());
    return;
  }
  if (has_left_node(tree)) unexpand_subscript_loops(tree->left_node(), out);
  if (has_right_node(tree)) unexpand_subscript_loops(tree->right_node(), out);
}

// Whether the value of the assignment depends on no open loop: no reference to the index of an
// open level, no iteration count of a vector-form loop.
bool depends_on_loops(const expression_node* tree) {
  if (tree == nullptr) return false;
  const int32_t op = tree->type_of_operation;
  if (op_is_reference(op)) return loop_of_index(tree->right_value()) != nullptr;
  if (op == op_loop_index) return tree->left_block() != nullptr && tree->left_block()->block_kind == block_kind_forall;
  return (has_left_node(tree) && depends_on_loops(tree->left_node())) ||
         (has_right_node(tree) && depends_on_loops(tree->right_node()));
}

// Only a plain assignment can qualify. A definition made by any other kind of statement has no
// right side to examine here and counts as varying.
bool unexpand_invariant_definition(const statement_record* stmt) {
  if (stmt->type_of_statement != stmt_kind_assignment) return false;
  const expression_node* e = stmt->stmt_expression;
  if (e == nullptr || e->type_of_operation != op_assign) return false;
  return !depends_on_loops(e->right_node());
}

// Decides whether the dimension of one loop can go. Outside copy regions, a wrapped loop permits
// it whatever the origin's rank, the vector and parallel kinds only for an origin of rank 0, and
// the while, reduction and recurrence kinds not at all. The parallel argument is set for a DOALL
// kind even when the answer is false, and is otherwise untouched, so the caller clears it first.
bool removable_in(block_record* loop, int32_t origin_rank, block_record*& parallel) {
  const int32_t kind = loop->block_kind;
  if (kind == block_kind_doall || kind == block_kind_doall_group) parallel = loop;
  // Inside a copy region the loop kind no longer matters: the whole range of loop kinds is
  // removable, even those refused below.
  if (st.in_copy && kind >= block_kind_wrapped_loop && kind <= block_kind_recurrence) return true;
  switch (kind) {
    case block_kind_wrapped_loop:
      return true;
    case block_kind_forall:
      return origin_rank == 0 && unexpand_vector_form_on;
    case block_kind_doall:
      return origin_rank == 0 && unexpand_kind4_on;
    case block_kind_doall_group:
      return origin_rank == 0 && unexpand_vector_form_on;
    case block_kind_while:  // no DO control: nothing to expand over
    case block_kind_reduction:
    case block_kind_recurrence:
      return false;
    default:
      ir_internal_error("Expanded scalar bad DO");
  }
}

unexpand_group* unexpand_new_group(int32_t symbol, const std::vector<block_record*>& loops, bool use,
                                   int32_t origin_rank, int32_t rank) {
  unexpand_group& g = st.store.emplace_back();
  g.has_use = use;
  g.only_in_copy = st.in_copy;
  g.box = st.box;
  g.origin_rank = origin_rank;
  g.expanded_rank = rank;
  for (block_record* loop : loops) {
    block_record* parallel = nullptr;
    const bool removable = removable_in(loop, origin_rank, parallel);
    // With several parallel loops among the subscripts, the last one is kept; its local list is
    // the one updated after the rewrite.
    if (parallel != nullptr) g.parallel_loop = parallel;
    g.entries.push_back({loop, removable});
  }
  // New groups go to the front, so the chain runs from the newest to the oldest. The choice of the
  // group that keeps the symbol relies on this order.
  g.next = st.groups[at(symbol)];
  st.groups[at(symbol)] = &g;
  return &g;
}

// Finds a group for the reference, newest first, or makes one. Equal loops fit whatever the box;
// different loops fit when the count and the box agree, and being outside any box counts as one
// box. A reference over L1, L3 that joins a group over L1, L2 leaves L1 as it was and makes the
// second position not removable.
unexpand_group* unexpand_join_group(int32_t symbol, const std::vector<block_record*>& loops, bool use,
                                    int32_t origin_rank, int32_t rank) {
  for (unexpand_group* g = st.groups[at(symbol)]; g != nullptr; g = g->next) {
    if (g->count() != static_cast<int32_t>(loops.size())) continue;
    bool same = true;
    for (std::size_t k = 0; k < loops.size() && same; ++k) same = g->entries[k].loop == loops[k];
    if (!same && g->box != st.box) continue;
    for (std::size_t k = 0; k < loops.size(); ++k) {
      if (g->entries[k].loop == loops[k]) continue;
      g->entries[k].removable = false;
      // A parallel loop whose position no longer matches cannot stand for the whole group, so the
      // group loses it and its local list is not touched.
      if (g->parallel_loop == g->entries[k].loop) g->parallel_loop = nullptr;
    }
    g->has_use = g->has_use || use;
    // One reference outside a copy region is enough to clear this, just as one use is enough to
    // set has_use.
    g->only_in_copy = g->only_in_copy && st.in_copy;
    return g;
  }
  return unexpand_new_group(symbol, loops, use, origin_rank, rank);
}

void unexpand_add_reference(expression_node* node, const reference_chain& chain, int32_t symbol, bool use,
                            statement_record* stmt) {
  const int32_t rank = sym_fetch(symbol)->rank;
  const int32_t origin_rank = origin_rank_of(symbol);
  std::vector<block_record*> loops;
  for (const subscript_place& p : chain.subscripts) unexpand_subscript_loops(p.value, loops);
  // Only the leading expanded dimensions are candidates for removal. With rank 3 and an origin of
  // rank 1, two loops are kept and a third is cut off, which protects the origin's own dimension.
  const auto expanded = static_cast<std::size_t>(std::max(rank - origin_rank, 0));
  if (loops.size() > expanded) loops.resize(expanded);
  unexpand_group* g = unexpand_join_group(symbol, loops, use, origin_rank, rank);
  // Placing the newest in front matters for nesting. In a(a(i)) the outer reference is collected
  // first and the inner one later; the rewrite then meets the inner node first, before rewriting
  // the outer reference frees the subscript that holds it.
  g->references.insert(g->references.begin(), unexpand_reference{node, stmt, !use, chain.plain});
  if (!use) g->all_invariant = g->all_invariant && unexpand_invariant_definition(stmt);
}

void unexpand_collect_references(expression_node* tree, statement_record* stmt) {
  // An explicit stack replaces recursion. Operands are pushed right before left, and subscripts
  // last to first, so that they are handled from left to right.
  std::vector<expression_node*> pending;
  if (tree != nullptr) pending.push_back(tree);
  while (!pending.empty()) {
    expression_node* n = pending.back();
    pending.pop_back();
    if (n->type_of_operation == op_subscript) {
      const reference_chain chain = read_chain(n);
      if (chain.base != nullptr) {
        // The whole chain is consumed here and just its subscripts are searched further.
        // Descending to the base instead would record the symbol as named without subscripts and
        // exclude it from the rewrite.
        for (auto p = chain.subscripts.rbegin(); p != chain.subscripts.rend(); ++p)
          if (p->value != nullptr) pending.push_back(p->value);
        const int32_t symbol = chain.base->right_value();
        // Any base operator other than the pure definition counts as a use, so a reference that
        // both reads and writes sets has_use.
        if (is_candidate(symbol)) unexpand_add_reference(n, chain, symbol, chain.base->type_of_operation != op_ref_def, stmt);
        continue;
      }
    }
    // A candidate named without subscripts (passed whole, say) cannot change its shape.
    if (op_is_reference(n->type_of_operation) && n->type_of_operation != op_ref_list && is_candidate(n->right_value()))
      st.named_whole[at(n->right_value())] = 1;
    if (has_right_node(n)) pending.push_back(n->right_node());
    if (has_left_node(n)) pending.push_back(n->left_node());
  }
}

void unexpand_note_temporaries_statement(statement_record* stmt) {
  // Records for each listed symbol the statement that names it. A later statement of the same kind
  // replaces an earlier one in the table.
  std::vector<statement_record*>& table = stmt->type_of_statement == stmt_kind_start_temporaries ? st.start : st.stop;
  for (const expression_node* cell = stmt->stmt_expression; cell != nullptr && cell->type_of_operation == op_list;
       cell = cell->right_node()) {
    const expression_node* ref = cell->left_node();
    if (ref == nullptr || !op_is_reference(ref->type_of_operation)) continue;
    const int32_t s = ref->right_value();
    if (s >= 1 && at(s) < table.size()) table[at(s)] = stmt;
  }
}

// The child of the block that holds the statement; nil when the statement lies outside it.
block_record* child_holding(const block_record* block, const statement_record* s) {
  // Climbs from the statement's own block until the next step out is the given block, so a
  // statement nested several blocks deep still yields the direct child.
  for (block_record* b = s->block; b != nullptr; b = b->block_outer)
    if (b->block_outer == block) return b;
  return nullptr;
}

void set_conditional_depth(statement_record* s, int32_t extra) {
  const int32_t k = s->type_of_statement;
  if (k == stmt_kind_logical_if || k == stmt_kind_block_if || k == stmt_kind_where || k == stmt_kind_where_block) {
    // The opening statement takes the depth before the increase and the closing one the depth
    // after the decrease, so both get the same number. From depth 0, IF gets 0, its body 1 and END
    // IF 0. The extra is 1 in a block with jumps, which marks its ordinary statements as
    // conditional too.
    s->scratch1 = st.depth++;
  } else if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if || k == stmt_kind_end_logical_where ||
             k == stmt_kind_end_where) {
    s->scratch1 = --st.depth;
  } else {
    s->scratch1 = st.depth + extra;
  }
}

void unexpand_walk_statements(block_record* block, int32_t extra) {
  for (statement_record* s = block->block_first; s != nullptr;) {
    block_record* child = s->block != block ? child_holding(block, s) : nullptr;
    if (child != nullptr) {
      unexpand_walk_block(child);
      // The child's walk has covered its statements, so this walk resumes at the child's last one.
      // If that is also the last statement of this block, the test below ends the loop.
      s = child->block_last;
    } else if (s->type_of_statement == stmt_kind_start_temporaries || s->type_of_statement == stmt_kind_stop_temporaries) {
      unexpand_note_temporaries_statement(s);
    } else if (s->type_of_statement < stmt_kind_first_nonexecutable) {
      if (s->stmt_expression != nullptr) {
        unexpand_collect_references(s->stmt_expression, s);
        // Both marks are cleared here and set again in the rewrite for statements that still read
        // or write a temporary array.
        s->stmt_flags &= ~(stmt_flag_writes_temporary | stmt_flag_reads_temporary);
      }
      // Every executable statement keeps the count, so that an END IF without an expression
      // closes its IF.
      set_conditional_depth(s, extra);
    }
    if (s == nullptr || s == block->block_last) break;
    if (s->lexical_succ == nullptr) ir_internal_error("UNEXPAND-next_stmt<=0");
    s = s->lexical_succ;
  }
}

void unexpand_walk_block(block_record* block) {
  // The mark catches a block reached twice, which would collect its references twice. It depends
  // on scratch2 having been cleared over the whole tree before the walk.
  if (block->scratch2 != 0) ir_internal_error("Block table fault");
  block->scratch2 = 1;
  const int32_t kind = block->block_kind;
  if (kind >= block_kind_wrapped_loop && kind <= block_kind_recurrence) {
    const int32_t saved = st.level;
    const int32_t d = block->block_depth;
    // A loop whose depth lies outside the tables is walked without opening a level. A loop without
    // DO control opens its level with index 0, so no subscript is matched to it by name.
    if (d >= 1 && at(d) < st.loop_at.size()) {
      int32_t index = 0;
      expression_node *initial = nullptr, *limit = nullptr, *step = nullptr;
      if (block_kind_is_do_loop(kind) && block->block_first != nullptr && block->block_first->stmt_expression != nullptr &&
          block->block_first->stmt_expression->type_of_operation == op_do_index)
        do_loop_control(block->block_first, index, initial, limit, step);
      st.level = d;
      st.loop_at[at(d)] = block;
      st.index_at[at(d)] = index;
    }
    unexpand_walk_statements(block, unexpand_block_has_jumps(block) ? 1 : 0);
    // Back out of the loop: its level is no longer open.
    st.level = saved;
  } else if (kind == block_kind_unit_header || kind == block_kind_unit) {
    unexpand_walk_statements(block, unexpand_block_has_jumps(block) ? 1 : 0);
  } else if (kind == block_kind_box) {
    block_record* saved = st.box;
    st.box = block;
    // The extra is 0 here whether or not the box contains jumps, unlike in the other kinds of
    // block.
    unexpand_walk_statements(block, 0);
    st.box = saved;
  } else if (kind == block_kind_copy_region) {
    const bool saved = st.in_copy;
    st.in_copy = true;
    unexpand_walk_statements(block, unexpand_block_has_jumps(block) ? 1 : 0);
    st.in_copy = saved;
  } else {
    // Parallel-sections regions, IF and WHERE constructs: their own statements are searched too,
    // since a reference left out of its group would keep naming a symbol that changed shape.
    unexpand_walk_statements(block, unexpand_block_has_jumps(block) ? 1 : 0);
  }
}

// --- Rewriting. ---

// Every iteration count in the subscripts names a serial loop.
bool unexpand_counts_name_serial_loops(const reference_chain& chain) {
  // Searches all the subscripts for iteration counts. One count without a block, or of a loop that
  // is neither wrapped nor a while loop, answers false; subscripts without counts answer true.
  std::vector<const expression_node*> pending;
  for (const subscript_place& p : chain.subscripts)
    if (p.value != nullptr) pending.push_back(p.value);
  while (!pending.empty()) {
    const expression_node* n = pending.back();
    pending.pop_back();
    if (n->type_of_operation == op_loop_index) {
      const block_record* b = n->left_block();
      if (b == nullptr || (b->block_kind != block_kind_wrapped_loop && b->block_kind != block_kind_while)) return false;
      continue;
    }
    if (has_left_node(n)) pending.push_back(n->left_node());
    if (has_right_node(n)) pending.push_back(n->right_node());
  }
  return true;
}

// A compiler temporary of class 15 of the symbol's type, scalar, with the temporary flag.
int32_t new_scalar_like(int32_t symbol) {
  const int32_t t = sym_new_temp(sym_fetch(symbol)->type, false);
  symbol_record* r = sym_fetch(t);
  r->struct_def = sym_fetch(symbol)->struct_def;
  sym_put(r);
  c_type_node* chain = ctype_of_symbol(symbol, false);
  if (chain != nullptr) {
    // The temporary starts from a copy of the C type, and the leading array and pointer levels are
    // then stripped from it, leaving the symbol's own chain as it was.
    ctype_set_for_symbol(t, ctype_copy_chain(chain, false), true);
    retype_symbol(t, {}, true);
  }
  return t;
}

void make_symbol_scalar(int32_t symbol) {
  // Several references can ask for the same change; the mark lets the first one do it.
  // unexpand_finish_symbol reads the mark later to decide whether the symbol keeps its generated
  // flag.
  if (st.made_scalar[at(symbol)] != 0) return;
  symbol_record* r = sym_fetch(symbol);
  r->shape = shape_scalar;
  r->rank = 0;
  r->dims = 0;
  sym_put(r);
  st.made_scalar[at(symbol)] = 1;
  retype_symbol(symbol, {}, true);
}

// Rewrites one reference in one of three ways: by a copy of the symbol's value expression, by the
// symbol itself made scalar, or by the scalar x. The value expression serves when the iteration
// counts in the subscripts all name serial loops. The handedness of the old base is carried over,
// so a definition stays a definition.
void unexpand_reference_to_scalar(unexpand_group& g, const unexpand_reference& ref, int32_t x, bool definition_only,
                                  int32_t symbol) {
  const reference_chain chain = read_chain(ref.node);
  if (chain.base == nullptr || !ref.plain || chain.cast) {
    st.left_alone[at(symbol)] = 1;
    return;
  }
  const int32_t handedness = chain.base->type_of_operation;
  const symbol_record* r = sym_fetch(symbol);
  if ((r->flags & flag_expansion) != 0 && stands_for_expression(r)) {
    if (unexpand_counts_name_serial_loops(chain)) {
      expression_node* copy = expr_copy_retag_base(r->value_expr, handedness);
      replace_in_place(ref.node, copy);
    } else {
      make_symbol_scalar(symbol);
      g.made_scalar = symbol;
      make_plain_reference(ref.node, symbol, handedness);
    }
  } else {
    make_plain_reference(ref.node, x, handedness);
  }
  if (definition_only) {
    // Applies to groups without a use. A definition at conditional depth above 0 loses the
    // unconditional mark, and an assignment at depth 0 gains it; other statements at depth 0 keep
    // what they had.
    statement_record* s = ref.stmt;
    if (s->scratch1 > 0)
      s->stmt_flags &= ~stmt_flag_unconditional_def;
    else if (s->type_of_statement == stmt_kind_assignment)
      s->stmt_flags |= stmt_flag_unconditional_def;
  }
}

// Dimension k of the group's symbol goes when the group's k-th subscript loop is removable.
std::vector<bool> dropped_dimensions(const unexpand_group& g, int32_t rank) {
  // Dimensions without an entry are kept. Rank 3 with entries removable, not removable gives
  // {true, false, false}.
  std::vector<bool> drop(static_cast<std::size_t>(std::max(rank, 0)), false);
  for (std::size_t k = 0; k < drop.size() && k < g.entries.size(); ++k) drop[k] = g.entries[k].removable;
  return drop;
}

void unexpand_drop_subscripts(const unexpand_reference& ref, const unexpand_group& g, int32_t symbol, int32_t origin) {
  // The symbol must already have its reduced rank when this runs, because the return to the origin
  // compares that rank with the number of subscripts kept. For a reference a(i, j) that loses i,
  // with an origin of rank 1, one subscript is kept and the base names the origin again.
  const reference_chain chain = read_chain(ref.node);
  if (chain.base == nullptr) return;
  std::vector<bool> drop = dropped_dimensions(g, static_cast<int32_t>(chain.subscripts.size()));
  int32_t kept = 0;
  for (const bool d : drop) kept += d ? 0 : 1;
  // The base names the group's symbol, or goes back to the origin when only its dimensions stay.
  const bool back_to_origin = origin != 0 && kept == sym_fetch(origin)->rank && sym_fetch(symbol)->rank == kept;
  chain.base->set_right_value(back_to_origin ? origin : symbol);
  // Subscripts go from the leading one on: the deepest node first, so that the places of the
  // ones above stay valid; the top node is rewritten in place.
  for (std::size_t k = 0; k < chain.subscripts.size(); ++k) {
    if (!drop[k]) continue;
    const subscript_place& p = chain.subscripts[k];
    expression_node* owner = p.owner;
    // True while the list still has another cell. For the list (i, j) with both dropped, i has a
    // successor and is unlinked; j is then the sole cell, so the test fails and the subscript node
    // itself is taken out below.
    if (p.cell != nullptr && (p.cell != owner->right_node() || p.cell->right_node() != nullptr)) {
      // One cell of a list of several: unlinked and freed.
      expression_node* prev = nullptr;
      for (expression_node* c = owner->right_node(); c != nullptr && c != p.cell; c = c->right_node()) prev = c;
      expression_node* next = p.cell->right_node();
      if (prev != nullptr)
        prev->set_right_node(next);
      else
        owner->set_right_node(next);
      // Cutting the link first keeps the disposal from running on into the cells that stay.
      p.cell->set_right_node(nullptr);
      expression_node* cell = p.cell;
      expr_dispose(cell);
      continue;
    }
    // The node's only subscript: the node leaves the chain.
    expression_node* below = owner->left_node();
    // The part below is unlinked first, because it lives on in the chain while the rest of this
    // node is freed.
    owner->set_left_node(nullptr);
    if (owner == ref.node) {
      replace_in_place(owner, below);
    } else {
      expression_node* parent = expr_find_parent(ref.node, owner);
      if (parent == nullptr) continue;
      if (op_has_left(parent->type_of_operation) && parent->left_node() == owner)
        parent->set_left_node(below);
      else
        parent->set_right_node(below);
      expr_dispose(owner);
    }
  }
  if (back_to_origin) {
    symbol_record* r = sym_fetch(symbol);
    r->flags &= ~flag_generated;
    sym_put(r);
  } else {
    // Reached when the reference still names a temporary array, so the mark cleared during the
    // walk is set again on its statement.
    ref.stmt->stmt_flags |= ref.definition ? stmt_flag_writes_temporary : stmt_flag_reads_temporary;
  }
  // With its last subscript gone the top node is a bare reference, and its shape must say so.
  if (ref.node->type_of_operation != op_subscript) ref.node->shape = expr_shape_scalar;
}

int32_t unexpand_new_bound_symbol(int32_t bound) {
  // Bounds that are not symbols, and symbols whose value is not an expression, are returned
  // unchanged. Only a bound defined by an expression gets a new symbol, with its own copy of the
  // expression.
  if (!valid_symbol(bound)) return bound;
  const symbol_record old = *sym_fetch(bound);
  if ((old.flags & flag_value_is_expression) == 0) return bound;
  symbol_record* r = sym_new(0, false);
  r->symbol_class = old.symbol_class;
  r->type = old.type;
  r->shape = old.shape;
  r->flags = old.flags;
  r->value_expr = expr_copy(old.value_expr);
  const int32_t made = r->number;
  sym_put(r);
  return made;
}

// The symbol's bounds without the dropped dimensions, each bound symbol passed on.
void give_reduced_dimensions(int32_t from, int32_t to, const std::vector<bool>& drop) {
  // The bounds are read before the target is changed, since source and target can be the same
  // symbol. For rank 3 and drop {true, false, false} the second and third pairs are kept, in that
  // order.
  const int32_t rank = std::max(sym_fetch(from)->rank, 0);
  std::vector<bound_pair> pairs(static_cast<std::size_t>(rank));
  bound_pair_list list{rank, pairs.data()};
  int32_t got = 0;
  const bool has_records = sym_fetch(from)->dims != 0;
  if (has_records) sym_get_bounds(from, list, got);
  std::vector<bound_pair> kept;
  for (int32_t k = 0; k < rank; ++k)
    if (!(at(k) < drop.size() && drop[at(k)]))
      kept.push_back({unexpand_new_bound_symbol(pairs[at(k)].lower), unexpand_new_bound_symbol(pairs[at(k)].upper)});
  const auto n = static_cast<int32_t>(kept.size());
  symbol_record* r = sym_fetch(to);
  // With no dimension left the target becomes a scalar; the array path below would leave it an
  // array of rank 0.
  if (n == 0) {
    r->shape = shape_scalar;
    r->rank = 0;
    r->dims = 0;
    sym_put(r);
    return;
  }
  // Without bound records there is nothing to copy, and the new rank alone is stored.
  if (!has_records) {
    r->rank = n;
    sym_put(r);
    return;
  }
  if (to != from) r->dims = 0;
  r->rank = 0;
  sym_put(r);
  sym_set_rank(to, n);
  sym_set_bounds(to, bound_pair_list{n, kept.data()}, n);
}

// Makes a separate array for a group that cannot share the symbol with the group that keeps it.
// The drop list is matched against the old symbol's rank, so this must run while that symbol still
// has its full dimensions.
int32_t unexpand_new_symbol(int32_t symbol, const unexpand_group& g) {
  const symbol_record old = *sym_fetch(symbol);
  symbol_record* r = sym_new(symbol, false);
  r->symbol_class = old.symbol_class;
  r->flags = old.flags | flag_expansion;
  r->flags2 = old.flags2;
  r->cflags = old.cflags;
  r->origin = old.origin;
  r->value_expr = old.value_expr != nullptr ? expr_copy(old.value_expr) : nullptr;
  r->shape = shape_array;
  // Rank and records start empty so that the copy does not point at the bound records of the old
  // symbol.
  r->rank = 0;
  r->dims = 0;
  const int32_t made = r->number;
  sym_put(r);
  const std::vector<bool> drop = dropped_dimensions(g, old.rank);
  if (c_type_node* chain = ctype_of_symbol(symbol, false)) ctype_set_for_symbol(made, ctype_copy_chain(chain, false), true);
  // The bounds are read through the symbol's records; the copy gets records of its own.
  give_reduced_dimensions(symbol, made, drop);
  retype_symbol(made, drop, false);
  return made;
}

void unexpand_shrink_symbol(int32_t symbol, const unexpand_group& g) {
  // Worked out before the dimensions are reduced, because its length comes from the rank, and the
  // C type needs the same list afterwards.
  const std::vector<bool> drop = dropped_dimensions(g, sym_fetch(symbol)->rank);
  give_reduced_dimensions(symbol, symbol, drop);
  retype_symbol(symbol, drop, false);
}

// The DO statement's local list cell (172); nil when none.
expression_node* local_cell(block_record* loop) {
  if (loop == nullptr || loop->block_first == nullptr) return nullptr;
  for (expression_node* c = loop->block_first->stmt_expression; c != nullptr && do_clause_rank(c->type_of_operation) != 0;
       c = c->right_node())
    if (c->type_of_operation == op_do_local) return c;
  return nullptr;
}

// Answers the reference node inside the list rather than its cell, so that the caller can rename
// the entry where it stands.
expression_node* local_entry(block_record* loop, int32_t symbol) {
  expression_node* cell = local_cell(loop);
  for (expression_node* n = cell != nullptr ? cell->left_node() : nullptr; n != nullptr; n = n->right_node()) {
    expression_node* ref = n->left_node();
    if (ref != nullptr && op_is_reference(ref->type_of_operation) && ref->right_value() == symbol) return ref;
  }
  return nullptr;
}

// Keeps the parallel loop's local list in step with the rewrite. A symbol that became a scalar
// itself is added if absent; otherwise an entry for the old symbol is renamed to x, and x is added
// when neither is listed.
void unexpand_update_local_list(const unexpand_group& g, int32_t symbol, int32_t x) {
  block_record* loop = g.parallel_loop;
  if (loop == nullptr) return;
  if (g.made_scalar > 0) {
    if (local_entry(loop, g.made_scalar) == nullptr) looplist_add_local(g.made_scalar, loop);
    return;
  }
  if (x == 0) return;  // a group that keeps its symbol and has no scalar
  if (expression_node* ref = local_entry(loop, symbol))
    ref->set_right_value(x);
  else if (local_entry(loop, x) == nullptr)
    looplist_add_local(x, loop);
}

// Takes the symbol's entry out of the list of a start or stop statement; an emptied statement goes.
void remove_from_temporaries(statement_record* stmt, int32_t symbol) {
  if (stmt == nullptr) return;
  expression_node* prev = nullptr;
  for (expression_node* c = stmt->stmt_expression; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) {
    const expression_node* ref = c->left_node();
    if (ref == nullptr || !op_is_reference(ref->type_of_operation) || ref->right_value() != symbol) {
      prev = c;
      continue;
    }
    expression_node* next = c->right_node();
    if (prev != nullptr)
      prev->set_right_node(next);
    else
      stmt->stmt_expression = next;
    // The cell is already bypassed in the list; cutting its own link keeps the remaining entries
    // out of the disposal.
    c->set_right_node(nullptr);
    expr_dispose(c);
    break;
  }
  if (stmt->stmt_expression == nullptr) delete_statement(stmt);
}

void unexpand_register_temporaries_pair(statement_record* start, statement_record* stop) {
  // Several symbols can share one start statement. It is registered once, since the later move
  // deletes the statement and a second pair would refer to a deleted one.
  for (const auto& p : st.pairs)
    if (p.first == start) return;
  st.pairs.emplace_back(start, stop);
}

void unexpand_finish_symbol(int32_t symbol, int32_t partial) {
  statement_record* start = st.start[at(symbol)];
  statement_record* stop = st.stop[at(symbol)];
  // Some group still uses an array, so the start and stop statements keep their entry for the
  // symbol and are noted for the move into the DOALL.
  if (partial > 0) {
    if (start != nullptr) unexpand_register_temporaries_pair(start, stop);
    return;
  }
  // A reference left as it was still names the symbol: it keeps its declaration.
  if (st.left_alone[at(symbol)] != 0) return;
  // A statement is deleted only when its list is empty, so no other symbol still names it.
  remove_from_temporaries(start, symbol);
  // When one statement is recorded for both roles it has been handled above and may be deleted by
  // now, so it must not be touched again.
  if (stop != start) remove_from_temporaries(stop, symbol);
  symbol_record* r = sym_fetch(symbol);
  if (!(stands_for_expression(r) && st.made_scalar[at(symbol)] != 0)) r->flags &= ~flag_generated;
  sym_put(r);
}

// Handles each symbol in two passes over its groups: the first fixes what every group becomes, the
// second rewrites. The split is needed because the second pass must know beforehand which group
// keeps the symbol. Symbols named somewhere without subscripts are passed over whole.
void unexpand_decide_and_rewrite() {
  for (int32_t s = 1; at(s) < st.groups.size(); ++s) {
    if (st.groups[at(s)] == nullptr || st.named_whole[at(s)] != 0) continue;
    const origin_chain chain = origin_of(s);
    int32_t x = stands_for_expression(sym_fetch(s)) ? 0 : chain.x;
    int32_t partial = 0;
    for (unexpand_group* g = st.groups[at(s)]; g != nullptr; g = g->next) {
      bool all = true;
      for (const unexpand_entry& e : g->entries) {
        all = all && e.removable;
        g->some_removable = g->some_removable || e.removable;
      }
      // A reference whose chain holds more than subscripts (a cast, a member, a dereference)
      // cannot be rewritten: its group keeps the symbol with all its dimensions, since a scalar
      // for the others would leave that reference reading elements no longer written.
      bool rewritable = true;
      for (const unexpand_reference& r : g->references) rewritable = rewritable && r.plain;
      // Beyond rewritable references and an origin of rank 0, one of three reasons suffices: all
      // the loops are removable, nothing in the group reads the value, or each definition stores a
      // value that does not vary with the loops. By the last rule t(i) = 5 becomes a scalar even
      // under a loop that is not removable.
      g->to_scalar = rewritable && g->origin_rank == 0 && (all || !g->has_use || g->all_invariant);
      if (!g->to_scalar) {
        ++partial;
        if (!rewritable) g->some_removable = false;
        // Without any dimension to drop, the entries are cleared as well, so that
        // dropped_dimensions yields no dropped dimension for a group held back by a reference that
        // cannot be rewritten.
        if (!g->some_removable)
          for (unexpand_entry& e : g->entries) e.removable = false;
      }
    }
    // Ends as the last group in the chain that stays an array, that is the oldest. The other array
    // groups come before it in the next loop and copy the symbol's full dimensions before this one
    // shrinks them.
    unexpand_group* keeper = nullptr;
    for (unexpand_group* g = st.groups[at(s)]; g != nullptr; g = g->next)
      if (!g->to_scalar) keeper = g;
    for (unexpand_group* g = st.groups[at(s)]; g != nullptr; g = g->next) {
      int32_t scalar = x;
      if (g->to_scalar) {
        const symbol_record* r = sym_fetch(s);
        const bool expression_symbol = (r->flags & flag_expansion) != 0 && stands_for_expression(r);
        // Runs for the first group that needs a scalar. The choice is stored in x, outside the
        // loop over the groups, so the groups that follow share it.
        if (x == 0 && !g->only_in_copy && !stands_for_expression(r)) {
          // An earlier symbol of the origin chain inside the unit that is already scalar is used
          // again, and its generated flag is set so that it counts as a declared symbol.
          if (sym_fetch(chain.p)->shape == shape_scalar && chain.p != s) {
            x = chain.p;
            symbol_record* p = sym_fetch(x);
            p->flags |= flag_generated;
            sym_put(p);
          } else {
            x = new_scalar_like(s);
          }
          scalar = x;
        } else if (x == 0 && !expression_symbol) {
          // No scalar was chosen (copy regions only, or an expression symbol without
          // flag_expansion): the group gets a temporary of its own, so that no reference (and
          // no local-list entry) names no symbol.
          scalar = new_scalar_like(s);
        }
        g->symbol = scalar;
        for (const unexpand_reference& ref : g->references)
          unexpand_reference_to_scalar(*g, ref, scalar, !g->has_use, s);
      } else {
        if (g == keeper) {
          // Must come before the references are rewritten, because unexpand_drop_subscripts
          // compares against the reduced rank.
          if (g->some_removable) unexpand_shrink_symbol(s, *g);
          g->symbol = s;
        } else {
          g->symbol = unexpand_new_symbol(s, *g);
        }
        for (const unexpand_reference& ref : g->references) {
          if (g->some_removable) {
            unexpand_drop_subscripts(ref, *g, g->symbol, chain.x);
          } else {
            const reference_chain c = read_chain(ref.node);
            if (c.base != nullptr) c.base->set_right_value(g->symbol);
            ref.stmt->stmt_flags |= ref.definition ? stmt_flag_writes_temporary : stmt_flag_reads_temporary;
          }
        }
        scalar = x;
      }
      unexpand_update_local_list(*g, s, scalar);
    }
    // Runs after the last group, when the number of groups still on an array and any reference
    // left alone are known.
    unexpand_finish_symbol(s, partial);
  }
}

void unexpand_move_pairs_into_doall() {
  for (const auto& [start, stop] : st.pairs) {
    if (start == nullptr || stop == nullptr || start->type_of_statement != stmt_kind_start_temporaries ||
        stop->type_of_statement != stmt_kind_stop_temporaries)
      continue;
    // The pair is moved only when control goes from the start statement straight to a DOALL;
    // otherwise both statements stay where they are.
    if (start->flow_succ_count < 1 || start->flow_succs[0] == nullptr ||
        start->flow_succs[0]->type_of_statement != stmt_kind_doall)
      continue;
    block_record* doall = start->flow_succs[0]->block;
    if (doall == nullptr || doall->block_first == nullptr || doall->block_last == nullptr) continue;
    statement_record* made = nullptr;
    // The new statements take over the symbol lists, one anchored at the DOALL's first statement
    // and the other at its last.
    stmt_create(made, stmt_kind_start_temporaries, start->stmt_expression, start->line, 0, nullptr, doall->block_first,
                false, nullptr, nullptr);
    stmt_create(made, stmt_kind_stop_temporaries, stop->stmt_expression, stop->line, 0, doall->block_last, nullptr,
                false, nullptr, nullptr);
    // The lists now belong to the new statements, so the old ones give them up before they are
    // deleted.
    start->stmt_expression = nullptr;
    stop->stmt_expression = nullptr;
    delete_statement(start);
    delete_statement(stop);
  }
}

// Gives the size of the level tables; 0 means the unit has no loops, and the pass ends at once.
int32_t deepest_level(block_record* root) {
  int32_t deepest = 0;
  blocks_walk_preorder(root, [&deepest](block_record* b) {
    if (block_kind_is_loop_level(b->block_kind)) deepest = std::max(deepest, b->block_depth);
  });
  return deepest;
}

}  // namespace

// Removes repeated entries from the local lists. Repeats can arise when two listed symbols are
// both renamed to the same scalar. The first of equal entries stays and the order is kept.
void unexpand_dedupe_local_lists(block_record* first) {
  blocks_walk_preorder(first, [](block_record* b) {
    const int32_t k = b->block_kind;
    if (k != block_kind_doall && k != block_kind_doall_group && k != block_kind_region) return;
    expression_node* cell = local_cell(b);
    if (cell == nullptr) return;
    std::vector<expression_node*> seen;
    expression_node* prev = nullptr;
    for (expression_node* n = cell->left_node(); n != nullptr;) {
      expression_node* next = n->right_node();
      bool duplicate = false;
      for (const expression_node* e : seen)
        if (expr_match(e, n->left_node(), false, false, true, false, false, false) == 0) duplicate = true;
      // The first entry has nothing to be compared with, so it is kept and prev is set before a
      // duplicate can be found.
      if (duplicate && prev != nullptr) {
        prev->set_right_node(next);
        n->set_right_node(nullptr);
        expr_dispose(n);
      } else {
        seen.push_back(n->left_node());
        prev = n;
      }
      n = next;
    }
  });
}

void unexpand_scalars() {
  block_record* root = current_unit_globals.root_block;
  if (sym_count() < 1 || root == nullptr) return;
  const int32_t deepest = deepest_level(root);
  if (deepest < 1) return;
  Lqqmrk();
  // Remembers whether the containers were in use before, so that the reset at the end undoes just
  // what this pass set up.
  const bool containers = adt_initialised();
  if (!containers) adt_module_init();
  if (!global_utilities_initialised()) global_utilities_module_init();
  block_dispose_bounds(root, false);
  // Symbol numbers start at 1, so the extra element lets the tables be indexed by the number
  // directly.
  const auto count = at(sym_count()) + 1;
  st = unexpand_state{};
  st.candidate.assign(count, 0);
  blocks_walk_preorder(root, [](block_record* b) { b->scratch2 = 0; });
  sym_new_generation(0, 0, 0);
  bool any = false;
  // Starts after the kept symbols, so that symbols from outside the unit are not candidates.
  // Within the unit, either of the two flags qualifies a symbol unless it is a dimension record.
  for (int32_t s = symtab_cells().kept_symbol_count + 1; at(s) < count; ++s) {
    const symbol_record* r = sym_fetch(s);
    if (r->symbol_class == sym_class_dimension_record || (r->flags & (flag_expansion | flag_localizable)) == 0) continue;
    st.candidate[at(s)] = 1;
    any = true;
  }
  if (any) {
    st.groups.assign(count, nullptr);
    st.start.assign(count, nullptr);
    st.stop.assign(count, nullptr);
    st.made_scalar.assign(count, 0);
    st.left_alone.assign(count, 0);
    st.named_whole.assign(count, 0);
    st.loop_at.assign(at(deepest) + 1, nullptr);
    st.index_at.assign(at(deepest) + 1, 0);
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) s->scratch1 = 0;
    // The order is fixed: the rewrite needs the complete groups, the renaming it does can leave
    // duplicates in the local lists, and the pairs to move are registered while symbols are
    // finished.
    unexpand_walk_block(root);
    unexpand_decide_and_rewrite();
    unexpand_dedupe_local_lists(root);
    unexpand_move_pairs_into_doall();
  }
  // Drops the pointers to nodes, statements and blocks, so that nothing of this unit is carried
  // into the next run.
  st = unexpand_state{};
  if (!containers) adt_module_reset();
  heap_release();
}

}  // namespace lor
