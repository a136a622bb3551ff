// Checkblocks: the legality test of a fusion group (its own dependence graph, the reference sets,
// the split into subgroups) and the fusion of one subgroup.
#include <algorithm>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/graph_build.hpp"
#include "dependence/nest_window.hpp"
#include "foundation/heap.hpp"
#include "foundation/switch_block.hpp"
#include "induction/origsym.hpp"
#include "ir/block_sets.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/expr_walks.hpp"
#include "parallel/expr_simplified.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "loops/bounds_normalise.hpp"
#include "loops/checkblocks.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

// Decides which loops of a run of candidates may become one loop, and fuses them. One dependence
// graph is built over the whole run; the split then walks the members in order, keeps the
// reference sets of the open subgroup, and tests each newcomer by its arcs, its set conflicts and
// its scalars. A finished subgroup has its local scalars separated and its final index values
// assigned before the bodies are merged into its first loop. The state here hands the fused level
// and its direction bit from the graph build to the arc test, so both must be set before the split
// starts, and it carries a failure out of the recursive expression walk.
struct group_state {
  int32_t level = 0;               // the fused level L
  std::uint32_t less_bit = 0;      // its "<" direction bit
  bool collect_failed = false;
};
group_state gs;

bool assertions() { return switch_block.assertions_on != 0; }

// The symbols with the loop-local property at the block.
std::vector<int32_t> local_symbols(block_record* block) {
  // The result is a separate list, so a caller may clear the property while looping over it
  // without disturbing the iterator. Records that the iterator gives for other blocks are dropped.
  std::vector<int32_t> out;
  assertdb_iterator it;
  for (bool done = assertdb_first(it, 3, 0, block, assertdb_walk_records_only); !done; done = assertdb_next(it)) {
    int32_t symbol = 0;
    block_record* b = nullptr;
    std::uint32_t props = 0;
    assertdb_record_props(it, symbol, b, props);
    if (b == block && (props & assertdb_prop_loop_local) != 0) out.push_back(symbol);
  }
  return out;
}

void walk_expression(const expression_node* e, reference_set& a, reference_set& b);

void collect_member_reference(const expression_node* ref, reference_set& b) {
  const expression_node* base = expr_base_variable_node(ref, false);
  if (base == nullptr) {
    // Without a base variable there is no key to file the reference under. The flag makes the
    // whole collection of this loop fail, and the split then keeps the loop apart.
    gs.collect_failed = true;
    return;
  }
  // The whole reference is filed under its base, then the subscripts along the path are walked for
  // themselves. For a(i)%b(j) set B gets the full tree under a, and nodes without an expression
  // for j and i.
  refset_insert(b, base->right_value(), ref);
  reference_set unused;
  for (const expression_node* n = ref; n != nullptr;) {
    const int32_t op = n->type_of_operation;
    if (op_is_reference(op)) break;
    if (op == op_cast || op == op_deref || op == op_paren) {
      n = n->right_node();
    } else if (op == op_subscript) {
      walk_expression(n->right_node(), unused, b);
      n = n->left_node();
    } else {
      n = op_has_left(op) ? n->left_node() : nullptr;
    }
  }
  // Expanded arrays found inside the subscripts of a member reference belong in B here, not in A,
  // so they are collected apart and moved over.
  refset_merge(unused, b);
}

void collect_subscripted(const expression_node* ref, reference_set& a, reference_set& b) {
  for (const expression_node* n = ref; n != nullptr;) {
    const int32_t op = n->type_of_operation;
    // A component anywhere on the way to the base makes the whole tree a member reference, so the
    // original ref is passed on, not the node reached.
    if (op == op_member) {
      collect_member_reference(ref, b);
      return;
    }
    if (op == op_cast || op == op_deref || op == op_paren) n = n->right_node();
    else if (op == op_subscript) n = n->left_node();
    else break;
  }
  const int32_t base = expr_base_symbol_deep(ref);
  if (base <= 0) return;
  // A holds the expanded arrays with their reference trees; another array leaves just its symbol
  // in B. The subscripts of a plain array reference are not walked here.
  if ((sym_fetch(base)->flags & flag_expansion) != 0)
    refset_insert(a, base, ref);
  else
    refset_insert(b, base, nullptr);
}

void walk_expression(const expression_node* e, reference_set& a, reference_set& b) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    refset_insert(b, e->right_value(), nullptr);
  } else if (op == op_member) {
    collect_member_reference(e, b);
  } else if (op == op_subscript) {
    // Subscripts do not take the generic descent below, because the base array must be filed by
    // its expansion flag and not as a bare variable.
    collect_subscripted(e, a, b);
  } else {
    if (op_has_left(op)) walk_expression(e->left_node(), a, b);
    if (op_has_right(op)) walk_expression(e->right_node(), a, b);
  }
}

// The symbol a set node resolves to along its expansion links, with the value expression of an
// expanded symbol that stands for one.
void resolve(int32_t symbol, int32_t& key, const expression_node*& expression) {
  expression = nullptr;
  key = symbol;
  // The count bounds the walk, so links that form a ring cannot hang it. For an array whose origin
  // is the scalar t, the first step moves the key to t and the second returns it, with no
  // expression.
  for (int32_t guard = sym_count() + 1; guard > 0; --guard) {
    const symbol_record* r = sym_fetch(key);
    if ((r->flags & flag_expansion) != 0 && r->origin == 0 && r->value_expr != nullptr) {
      expression = r->value_expr;
      key = expr_base_symbol_deep(expression);
      return;
    }
    if (r->origin == 0 || r->origin == key) return;
    key = r->origin;
  }
}

// A block already at or above the level is returned as it is; the answer is nil when the chain of
// outer blocks runs out first.
block_record* ancestor_at(block_record* b, int32_t level) {
  while (b != nullptr && b->block_depth > level) b = b->block_outer;
  return b;
}

const expression_node* assignment_target(const statement_record* s) {
  const expression_node* e = s->stmt_expression;
  return e != nullptr && e->type_of_operation == op_assign ? e->left_node() : nullptr;
}

bool names_placeholder_of(const expression_node* e, const block_record* loop) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  // The placeholder must belong to the given loop; one of an inner or a neighbouring loop does not
  // count.
  if (op == op_loop_index) return e->left_block() == loop;
  return (op_has_left(op) && names_placeholder_of(e->left_node(), loop)) ||
         (op_has_right(op) && names_placeholder_of(e->right_node(), loop));
}

// Two writes of one expanded array through their own loops' current-iteration placeholders.
bool harmless_arc(const statement_record* s, const statement_record* other, block_record* s_loop,
                  block_record* other_loop) {
  if (s->type_of_statement != stmt_kind_assignment || other->type_of_statement != stmt_kind_assignment) return false;
  const expression_node* ts = assignment_target(s);
  const expression_node* to = assignment_target(other);
  const expression_node* bs = ts != nullptr ? expr_base_variable_node(ts, false) : nullptr;
  const expression_node* bo = to != nullptr ? expr_base_variable_node(to, false) : nullptr;
  if (bs == nullptr || bo == nullptr) return false;
  if ((sym_fetch(bs->right_value())->flags & flag_expansion) == 0 ||
      (sym_fetch(bo->right_value())->flags & flag_expansion) == 0)
    return false;
  int32_t ks = 0, ko = 0;
  const expression_node *es = nullptr, *eo = nullptr;
  // The two bases may be different symbols that stand for one original, so they are compared after
  // resolving. When both have a value expression, the expressions must match; when neither has
  // one, the keys must be equal; a mixed pair is not the same array.
  resolve(bs->right_value(), ks, es);
  resolve(bo->right_value(), ko, eo);
  const bool same = es != nullptr && eo != nullptr ? expr_match(es, eo, false, false, true, true, true, false) == 0
                                                   : es == nullptr && eo == nullptr && ks == ko;
  return same && names_placeholder_of(ts, s_loop) && names_placeholder_of(to, other_loop);
}

// The block-set union and the DOALL form of the members, then the final index values.
void unite_and_restore(fusion_candidate* first, fusion_candidate* last) {
  // Starts at the second member, so the caller must pass at least two loops; with one, the walk
  // would never meet `last`.
  for (fusion_candidate* r = first->next;; r = r->next) {
    block_sets_copy(r->block, first->block);
    if (r == last) break;
  }
  for (fusion_candidate* r = first;; r = r->next) {
    // The graph was built while the DOALLs were in serial form; their own form has to be back
    // before the bodies are merged.
    if (r->block->scratch1 != 0) loopfusion_restore_doall(reinterpret_cast<doall_save_record*>(r->block->scratch1));
    if (r == last) break;
  }
}

int32_t rename_symbol(int32_t symbol) {
  symbol_record* r = sym_new(symbol, false);
  // Cuts the link to the old symbol, so that resolving the new one ends at itself and not at the
  // scalar it was split from.
  r->origin = 0;
  const int32_t made = r->number;
  sym_put(r);
  return made;
}

void rename_in_member(int32_t symbol, block_record* member) {
  const int32_t made = rename_symbol(symbol);
  // Begins behind the opening statement, whose own expression keeps the old name, and takes in the
  // closing one.
  for (statement_record* s = member->block_first->lexical_succ; s != nullptr; s = s->lexical_succ) {
    if (s->stmt_expression != nullptr) expr_replace_symbol(s->stmt_expression, symbol, made, nullptr, s);
    if (s == member->block_last) break;
  }
  if (assertions()) assertdb_add_property(made, assertdb_prop_loop_local, member);
}

// The scalars a loop writes (its index among them) and reads (its index not among them).
struct scalar_uses {
  std::vector<int32_t> written, read;
  bool has(const std::vector<int32_t>& v, int32_t s) const { return std::find(v.begin(), v.end(), s) != v.end(); }
};

void collect_scalars(const expression_node* e, int32_t index, scalar_uses& u) {
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op_is_reference(op)) {
    const int32_t s = e->right_value();
    const symbol_record* r = sym_fetch(s);
    // Arrays are left to the dependence graph. Subscripts are still reached by the descent below,
    // so a scalar read in one counts as read.
    if (s != index && r->shape == expr_shape_scalar && r->rank == 0) {
      std::vector<int32_t>& v = op == op_ref_def ? u.written : u.read;
      if (!u.has(v, s)) v.push_back(s);
    }
    return;
  }
  if (op_has_left(op)) collect_scalars(e->left_node(), index, u);
  if (op_has_right(op)) collect_scalars(e->right_node(), index, u);
}

scalar_uses scalars_of(const fusion_candidate* r) {
  scalar_uses u;
  // The loop itself sets its index, though no assignment in the body shows it.
  u.written.push_back(r->index_symbol);
  for (statement_record* s = r->block->block_first->lexical_succ; s != nullptr && s != r->block->block_last;
       s = s->lexical_succ)
    collect_scalars(s->stmt_expression, r->index_symbol, u);
  return u;
}

// Whether a scalar flows between the candidate and the subgroup: one writes what the other reads
// or writes. The graph builder gives the arcs of such scalars between sibling loops no direction
// that the arc test could probe, so they are refused here; an index shared by the loops is
// rewritten with them and does not count.
bool scalar_conflict(const fusion_candidate* start, const fusion_candidate* candidate) {
  const scalar_uses c = scalars_of(candidate);
  // If an earlier loop sets s and the candidate reads s, each iteration would see the value of its
  // own pass in place of the final one. An index common to both loops is let through, but the
  // candidate reading the different index of an earlier loop is refused.
  for (const fusion_candidate* r = start; r != candidate; r = r->next) {
    const scalar_uses g = scalars_of(r);
    for (int32_t s : c.written)
      if ((g.has(g.written, s) && !(s == candidate->index_symbol && s == r->index_symbol)) || g.has(g.read, s))
        return true;
    for (int32_t s : g.written)
      if (c.has(c.read, s)) return true;
  }
  return false;
}

}  // namespace

// --- Reference sets. ---

bool checkblocks_same_structure(const expression_node* a, const expression_node* b) {
  while (a != nullptr && b != nullptr) {
    const int32_t op = a->type_of_operation;
    if (op != b->type_of_operation) return false;
    if (op_is_reference(op)) return a->right_value() == b->right_value();
    if (op == op_member) {
      // Components must match, while subscripts are dropped further down: a(i)%p and a(j)%p count
      // as the same place, a(i)%p and a(i)%q do not. Ignoring subscripts errs towards reporting a
      // conflict.
      if (expr_match(a->right_node(), b->right_node(), false, true, true, true, false, false) != 0) return false;
      a = a->left_node();
      b = b->left_node();
    } else if (op == op_deref || op == op_paren) {
      a = a->right_node();
      b = b->right_node();
    } else if (op == op_subscript) {
      a = a->left_node();
      b = b->left_node();
    } else {
      return false;
    }
  }
  return a == nullptr && b == nullptr;
}

bool refset_lookup(const reference_set& set, int32_t symbol, const expression_node* expression) {
  auto it = set.find(symbol);
  if (it == set.end()) return false;
  // A nil expression finds just a nil node, and a tree finds just a tree; the two kinds never
  // match each other even under one symbol.
  for (const expression_node* e : it->second)
    if (expression == nullptr ? e == nullptr : e != nullptr && checkblocks_same_structure(e, expression)) return true;
  return false;
}

void refset_insert(reference_set& set, int32_t symbol, const expression_node* expression) {
  // A nil node is kept once per symbol.
  if (expression == nullptr) {
    auto& chain = set[symbol];
    if (std::find(chain.begin(), chain.end(), nullptr) == chain.end()) chain.push_back(nullptr);
    return;
  }
  if (refset_lookup(set, symbol, expression)) return;
  // The set owns its trees. Copying here lets the sets outlive changes to the statements, and lets
  // a merged set and its source be freed independently.
  set[symbol].push_back(expr_copy(expression));
}

void refset_merge(const reference_set& from, reference_set& into) {
  for (const auto& [symbol, chain] : from)
    for (const expression_node* e : chain) refset_insert(into, symbol, e);
}

bool refset_conflicts(const reference_set& x, const reference_set& y) {
  for (const auto& [symbol, chain] : x) {
    int32_t key = 0;
    const expression_node* expression = nullptr;
    // Just the symbols of x are resolved, so the order of the arguments matters: x is the A set of
    // one side and y the B set of the other. If an expanded array stands for scalar t and the
    // other loop names t itself, the key t is found in y and the loops must stay apart.
    resolve(symbol, key, expression);
    if (refset_lookup(y, key, expression)) return true;
  }
  return false;
}

void refset_free(reference_set& set) {
  for (auto& [symbol, chain] : set)
    for (expression_node* e : chain) expr_dispose(e);
  set.clear();
}

bool checkblocks_collect_references(block_record* block, reference_set& a, reference_set& b) {
  // Cleared per call, so the answer speaks for this loop alone. After a failure the sets are
  // incomplete and must not be used to allow a fusion.
  gs.collect_failed = false;
  for (statement_record* s = block->block_first; s != nullptr; s = s->lexical_succ) {
    if (s->stmt_expression != nullptr) walk_expression(s->stmt_expression, a, b);
    if (s == block->block_last) break;
  }
  // A local symbol that the loop does not mention loses the property, so it is not counted later
  // when clashing locals are renamed. The sets must come in empty, or references of another loop
  // would keep the property alive.
  if (assertions())
    for (int32_t symbol : local_symbols(block))
      if (a.count(symbol) == 0 && b.count(symbol) == 0)
        assertdb_clear_property(symbol, assertdb_prop_loop_local, block, 0);
  return !gs.collect_failed;
}

bool checkblocks_arc_prevents(fusion_candidate* start, fusion_candidate* candidate) {
  const block_record* loop = candidate->block;
  // Whether the block is one of the loops from the group's start up to (not including) the candidate.
  auto earlier_member = [&](const block_record* other_loop) {
    for (block_record* b = start->block; b != nullptr && b != loop; b = b->block_next)
      if (b == other_loop) return true;
    return false;
  };
  // Concurrent loops stay concurrent when fused: an arc from an earlier loop into the candidate
  // that the fused loop would carry (an iteration reads or writes what an earlier one left, or
  // what a later one overwrites) makes the fused loop serial, so it refuses the fusion too.
  constexpr int32_t loop_class_doall = 2;  // the class checkblocks gives a DOALL loop
  // Suppose the first loop writes a(i) and the second reads a(i-1). Fused, iteration 5 reads what
  // iteration 4 wrote: correct in a serial loop, but no longer concurrent, so just the DOALL class
  // takes this first pass.
  const bool concurrent = start->loop_class == loop_class_doall;
  for (statement_record* s = loop->block_first; concurrent && s != nullptr; s = s->lexical_succ) {
    const dependence_item* item = s->item_number >= 1 ? dep_item(s->item_number) : nullptr;
    for (const dependence_arc* arc = item != nullptr ? item->dependences_to : nullptr; arc != nullptr;
         arc = arc->next_in) {
      if ((arc->directions & gs.less_bit) == 0 || arc->source_item >= s->item_number ||
          (arc->kind_state & dep_kind_mask) == dep_kind_input)
        continue;
      const statement_record* other = dep_item(arc->source_item)->item_statement;
      // Statements may sit in inner loops, so both are lifted to the fused level. Two that arrive
      // at the same loop have a dependence which that loop had before and which says nothing about
      // fusing.
      block_record* s_loop = ancestor_at(s->block, gs.level);
      block_record* other_loop = ancestor_at(other->block, gs.level);
      if (other_loop == nullptr || other_loop == s_loop || !earlier_member(other_loop)) continue;
      if (!harmless_arc(other, s, other_loop, s_loop)) return true;
    }
    if (s == loop->block_last) break;
  }
  // This pass holds for every class. If the first loop writes a(i) and the candidate reads a(i+1),
  // the fused iteration 4 would read a(5) before iteration 5 writes it. The graph shows that as an
  // arc from the later statement to the earlier one with the \"<\" direction.
  for (statement_record* s = loop->block_first; s != nullptr; s = s->lexical_succ) {
    const dependence_item* item = s->item_number >= 1 ? dep_item(s->item_number) : nullptr;
    for (const dependence_arc* arc = item != nullptr ? item->dependences_from : nullptr; arc != nullptr;
         arc = arc->next_out) {
      if ((arc->directions & gs.less_bit) == 0 || arc->sink_item >= s->item_number) continue;
      const statement_record* other = dep_item(arc->sink_item)->item_statement;
      block_record* s_loop = ancestor_at(s->block, gs.level);
      block_record* other_loop = ancestor_at(other->block, gs.level);
      if (other_loop == nullptr || other_loop == s_loop) continue;
      bool in_range = false;
      // Loops in front of the subgroup's start remain separate and still run to their end before
      // it, so arcs to them are no obstacle.
      for (block_record* b = start->block; b != nullptr; b = b->block_next) {
        if (b == other_loop) in_range = true;
        if (b == loop) break;
      }
      if (in_range && !harmless_arc(s, other, s_loop, other_loop)) return true;
    }
    if (s == loop->block_last) break;
  }
  return false;
}

bool checkblocks_fuse_group(fusion_candidate* first, fusion_candidate* last) {
  // Tested before a switch or a loop has been changed, so this early return has nothing to undo.
  nest_window_nest_exceeds_window(first->block, last->block);
  if (nest_window().exceeds) return false;
  const std::uint8_t saved_switch = switch_block.dd_switch_a;
  bool any_lacks = false;
  for (fusion_candidate* r = first;; r = r->next) {
    if ((r->block->block_flags2 & block_flag2_option13) == 0) any_lacks = true;
    if (r == last) break;
  }
  // One member without the option is enough to set the switch for the whole group, since a single
  // graph serves all its loops.
  switch_block.dd_switch_a = any_lacks ? 1 : 0;
  Lqqmrk();
  // Save records of an earlier group are settled first; then the DOALLs of this range are turned
  // serial for the graph build.
  loopfusion_restore_all_doalls();
  loopfusion_serialize_group_doalls(first->block, last->block);
  // The graph steps: items over the range, atoms, index expressions, flow tables, arcs. The
  // build lowers the nest levels into the window and raises them again when the graph is freed.
  bool ok = false;
  dep_build_graph(ok, first->block, true, true, true, false, false, false, false, true, false, false, false, false,
                  false, false, last->block, true);
  if (ok) {
    // The members are siblings, so the depth of the first is the level of them all.
    gs.level = first->block->block_depth;
    gs.less_bit = dep_level_bits(gs.level, dep_dir_less);
    checkblocks_split_group(first, last);
  }
  // Reached whether or not the build succeeded, because the DOALLs were already serialised above;
  // the graph is freed just when there is one.
  loopfusion_restore_all_doalls();
  if (ok) dep_free_graph();
  heap_release();
  switch_block.dd_switch_a = saved_switch;
  return ok;
}

void checkblocks_split_group(fusion_candidate* first, fusion_candidate* last) {
  reference_set group_a, group_b;
  // A loop whose references could not be collected still opens a subgroup, but `failed` keeps the
  // next loop from joining it.
  bool failed = !checkblocks_collect_references(first->block, group_a, group_b);
  fusion_candidate* start = first;
  fusion_candidate* end = first;
  for (fusion_candidate* cur = first->next; cur != nullptr; cur = cur->next) {
    reference_set a, b;
    if (failed) {
      // While failed is set, start and end are the same loop, so there is nothing to fuse before
      // the current one takes over.
      refset_free(group_a);
      refset_free(group_b);
      failed = !checkblocks_collect_references(cur->block, group_a, group_b);
      start = end = cur;
    } else {
      const bool collected = checkblocks_collect_references(cur->block, a, b);
      // Both directions are needed, since an expansion in either side may stand for a symbol that
      // the other side names directly.
      if (collected && !checkblocks_arc_prevents(start, cur) && !refset_conflicts(group_a, b) &&
          !refset_conflicts(a, group_b) && !scalar_conflict(start, cur)) {
        end = cur;
        refset_merge(a, group_a);
        refset_merge(b, group_b);
      } else {
        // With four loops where the third is refused, the first two are fused here, the third
        // becomes the new start, and if the fourth joins it, that pair is fused by the call after
        // the loop. Later arc tests begin at the new start, so the loops absorbed here do not
        // enter into them.
        checkblocks_fuse_subgroup(start, end);
        refset_free(group_a);
        refset_free(group_b);
        // The refused loop's sets become those of the new subgroup without another collection; the
        // swap leaves empty sets for the frees below.
        std::swap(group_a, a);
        std::swap(group_b, b);
        failed = !collected;
        start = end = cur;
      }
      refset_free(a);
      refset_free(b);
    }
    if (cur == last) break;
  }
  checkblocks_fuse_subgroup(start, end);
  refset_free(group_a);
  refset_free(group_b);
  loopfusion_restore_all_doalls();
}

// --- Fusing a subgroup. ---

void checkblocks_fuse_subgroup(fusion_candidate* first, fusion_candidate* last) {
  // Also protects the steps below, which start from the second member and rely on there being one.
  if (first == last) return;
  // Has to come before the merge: once the bodies share one loop, two locals of the same name can
  // no longer be told apart by member.
  checkblocks_expand_local_scalars(first, last);
  unite_and_restore(first, last);
  const int32_t kind = first->block->block_kind;
  const bool back_edge = kind == block_kind_wrapped_loop || kind == block_kind_reduction || kind == block_kind_recurrence;
  // The final values go behind the last member, each after the one before. They are placed before
  // the merge, while that closing statement still serves as an anchor.
  statement_record* at = last->block->block_last;
  int32_t common = 0;
  bool first_time = true;
  for (fusion_candidate* r = first;; r = r->next) {
    if (r->index_needed_after) {
      at = checkblocks_assign_final_index(first, common, r, first_time, at);
      first_time = false;
    }
    if (r == last) break;
  }
  bool index_created = false, normalised = false;
  // The two flags are shared by all the merges of the subgroup, so what one call has set up is
  // known to the next.
  for (fusion_candidate* r = first->next;; r = r->next) {
    loopfusion_merge_loop(first, r, index_created, normalised, back_edge);
    // Tells the level scan not to descend into this loop any more.
    r->absorbed = true;
    if (r == last) break;
  }
}

statement_record* checkblocks_assign_final_index(fusion_candidate* first, int32_t& common_index,
                                                 fusion_candidate* record, bool first_time,
                                                 statement_record* insertion_point) {
  expression_node* value = nullptr;
  if (first_time) {
    std::intptr_t chain = 0;
    // The final value is built from the trip count of the first loop, which must therefore be
    // stored in its block before the value is made.
    bounds_normalise_loop(first->block, chain, 0);
    value = checkblocks_final_index_value(first->block, record);
    common_index = record->index_symbol;
  } else if (record->fusion_mark == fusion_kind_same_trips) {
    value = checkblocks_final_index_value(first->block, record);
    // Loops with equal trips but other bounds may still end at the same value; then the index of
    // the earlier member is copied instead of computing it again. Members whose index is not
    // needed have no index_value and are skipped.
    for (fusion_candidate* r = first; r != record; r = r->next)
      if (r->index_value != nullptr && expr_match(value, r->index_value, false, false, false, true, false, false) == 0) {
        expr_dispose(value);
        value = expr_make_symref(r->index_symbol, op_ref_use);
        break;
      }
  } else {
    // In the remaining case the first index assigned already holds the value: after i = n + 1
    // comes j = i.
    value = expr_make_symref(common_index, op_ref_use);
  }
  expr_dispose(record->index_value);
  // The assignment built below takes over `value`, so the record keeps its own copy for comparison
  // with later members.
  record->index_value = expr_copy(value);
  statement_record* made = nullptr;
  expression_node* e = expr_make_op(expr_make_symref(record->index_symbol, op_ref_def), op_assign, value);
  stmt_create(made, stmt_kind_assignment, e, insertion_point->line, 0, nullptr, insertion_point, false, nullptr,
              nullptr);
  // The caller inserts the next assignment behind this one, which keeps a copied index after the
  // statement that sets it.
  return made;
}

expression_node* checkblocks_final_index_value(block_record* first_block, const fusion_candidate* record) {
  // A cell of 57 names symbol 57, and a cell of -12 names expression 12, which is copied because
  // the block goes on using it.
  const int32_t cell = first_block->bound_expressions[block_bound_tripcount];
  expression_node* t = cell > 0 ? expr_make_symref(cell, op_ref_use)
                                : cell < 0 ? expr_copy(expr_num_to_ptr(-cell, false)) : expr_make_int_constant(0);
  // Builds (trips + 1) * step - step + lower. For 3 to 21 by 2 there are 10 trips, so 11 * 2 - 2 +
  // 3 = 23, the value a DO index has after its last iteration. Without a step, 10 trips from 1
  // give 11 - 1 + 1 = 11.
  expression_node* v = expr_make_op(t, op_add, expr_make_int_constant(1));
  if (record->step != nullptr)
    v = expr_make_op(expr_make_op(v, op_multiply, expr_copy(record->step)), op_subtract, expr_copy(record->step));
  else
    v = expr_make_op(v, op_subtract, expr_make_int_constant(1));
  v = expr_make_op(v, op_add, expr_copy(record->lower));
  return expr_take_simplified(v);
}

void checkblocks_expand_local_scalars(fusion_candidate* first, fusion_candidate* last) {
  std::vector<block_record*> members;
  for (fusion_candidate* r = first;; r = r->next) {
    members.push_back(r->block);
    if (r == last) break;
  }
  const std::size_t n = members.size();
  Lqqmrk();
  std::map<int32_t, std::vector<std::uint8_t>> expanded;  // "Expanded Symbols"
  if (assertions())
    for (std::size_t k = 0; k < n; ++k)
      for (int32_t symbol : local_symbols(members[k])) {
        auto& v = expanded[symbol];
        // Slot 0 stays unused, so members are counted from 1. A symbol local to the first and
        // third of three loops gets 0 1 0 1.
        v.resize(n + 1, 0);
        v[k + 1] = 1;
      }
  std::vector<std::vector<origsym_record>> lists(n + 1);
  for (const auto& [symbol, locals] : expanded) {
    int32_t count = 0, j = 0;
    for (std::size_t k = 1; k <= n; ++k)
      if (locals[k] != 0) ++count, j = static_cast<int32_t>(k);
    // A symbol local to a single member has no other local to clash with. Otherwise j is the last
    // member that has it, and that member keeps the name when the earlier ones are renamed.
    if (count < 2) continue;
    if (block_set_contains(symbol, members[static_cast<std::size_t>(j) - 1])) {
      origsym_record r;
      r.symbol = symbol;
      r.flag = true;
      lists[static_cast<std::size_t>(j)].push_back(r);
    } else {
      checkblocks_rename_local_scalar(symbol, j, locals, members);
    }
  }
  // Runs from the last member down, because a symbol replaced in member k is handed to k - 1 and
  // has to be tried there next. When a replacement fails, the members before k that have the
  // symbol as a local are renamed instead.
  for (std::size_t k = n; k >= 2; --k) {
    if (lists[k].empty() || !origsym_prepare(members[k - 1], true)) continue;
    for (origsym_record& r : lists[k]) {
      // Tried one symbol at a time, so a failure sends just that symbol to renaming.
      std::vector<origsym_record> one{r};
      if (origsym_try_replace(one, members[k - 1], true))
        lists[k - 1].push_back(r);
      else
        checkblocks_rename_local_scalar(r.symbol, static_cast<int32_t>(k), expanded[r.symbol], members);
    }
  }
  // The members' relations, and the marks that say how the concurrent back end treats a scalar
  // (on a loop's local or last-value list, its facts kept in the loop, first-value copy): the
  // surviving loop runs the absorbed bodies, so a scalar local to one of them stays local, with
  // its last value, in the fused loop instead of becoming shared.
  constexpr std::uint32_t scalar_marks =
      assertdb_prop_loop_local | assertdb_prop_belongs_to_loop | assertdb_prop_loop_kit_mark;
  if (assertions())
    for (std::size_t k = 1; k < n; ++k) {
      assertdb_copy_assertions(members[k], members[0], assertdb_mask_all, true);
      assertdb_copy_assertions(members[k], members[0], scalar_marks, false);
    }
  heap_release();
}

void checkblocks_rename_local_scalar(int32_t symbol, int32_t j, const std::vector<std::uint8_t>& locals,
                                     const std::vector<block_record*>& members) {
  // Member j itself is left out and keeps the old name. For a symbol local to members 1, 2 and 4,
  // with j = 4, members 1 and 2 get two different new symbols, since a fresh one is made per
  // member.
  for (int32_t k = 1; k < j; ++k)
    if (static_cast<std::size_t>(k) < locals.size() && locals[static_cast<std::size_t>(k)] != 0)
      rename_in_member(symbol, members[static_cast<std::size_t>(k) - 1]);
}

}  // namespace lor
