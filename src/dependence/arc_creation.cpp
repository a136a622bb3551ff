/*
 * Filters a candidate pair through a series of early exits, strips directions loop by loop, and
 * allocates an arc only if some direction is left. The small predicates answer single questions
 * for those steps from subscript levels, callee marks and symbol flags, and the normalisation
 * repairs the direction word once bits have been taken out. The common loops come from
 * dep_graph().pair, the region and origin from dep_arcs(), so both must describe the current pair
 * before a call. A call also leaves traces outside the arc: bits in the loop direction summary and
 * carried-subscript marks, both indexed by block number and only added to here.
 */
#include "dependence/arc_creation.hpp"

#include <climits>
#include <vector>

#include "dependence/cdata.hpp"
#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "dependence/index_expressions.hpp"
#include "dependence/reference_atoms.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expr_calls.hpp"
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "symbolic/algebra_scratch.hpp"
#include "symbolic/asksym.hpp"
#include "symbolic/oracle.hpp"
#include "symbolic/questions.hpp"

namespace lor {
namespace {

statement_record* statement_of(int32_t item) {
  const dependence_item* d = dep_item(item);
  return d != nullptr ? d->item_statement : nullptr;
}

// Symbol numbers start at 1. callee_symbol gives 0 for an unknown callee, so the range check must
// come before the fetch.
bool symbol_iteration_local(int32_t symbol) {
  if (symbol < 1 || symbol > sym_count()) return false;
  const symbol_record* r = sym_fetch(symbol);
  return r != nullptr && (r->flags & flag_iteration_local) != 0;
}

// The symbol of the callee of a call node (64 or 69), 0 when its base is no variable.
int32_t callee_symbol(const expression_node* call) {
  const expression_node* v = expr_base_variable_node(call->left_node(), false);
  return v != nullptr ? v->right_value() : 0;
}

bool callee_free_of_carried_effects(int32_t symbol, block_record* block) {
  return oracle_has_dependence_mark16(symbol, block) || oracle_has_dependence_mark8(symbol, block);
}

// The subscripts on the way down a reference, outermost last; false when the walk meets an
// operator other than references, members and subscripts.
bool subscripts_of(const expression_node* r, std::vector<const expression_node*>& out) {
  for (const expression_node* e = r; e != nullptr;) {
    const int32_t op = e->type_of_operation;
    if (op_is_reference(op)) return true;
    if (op == op_subscript) out.push_back(e);
    if (op != op_subscript && op != op_member) return false;
    e = e->left_node();
  }
  // Running out of left operands also counts as success, so a null reference gives true with no
  // subscripts.
  return true;
}

// The level word of a subscript's index expression; INT32_MIN for the folded marker or none. An
// index expression that is no live node is the internal error "index_expression number".
int32_t subscript_level(const expression_node* subscript) {
  const Index_Expression* x = indexexpr_of_subscript(subscript);
  if (x == nullptr || x == indexexpr_folded_marker()) return INT32_MIN;
  if (x == indexexpr_end_marker() || !indexexpr_valid(x)) {
    msg_report_p1(msg_internal_error, cs("index_expression number"));
    rt_terminate();
  }
  return indexexpr_level(x);
}

// The loop block of common level k with its block flags.
block_record* level_loop(int32_t k) {
  // Null for a level outside the table, which callers must expect.
  return k >= 1 && k <= dep_max_levels ? dep_graph().pair.loops[k] : nullptr;
}

// Bits accumulate over all arcs of the build. The table grows on demand with zeros, and a block
// without a number is ignored.
void set_summary(const block_record* loop, std::uint32_t bit) {
  std::vector<std::uint32_t>& s = dep_arcs().loop_direction_summary;
  const int32_t n = block_ptr_to_num(loop, true);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) >= s.size()) s.resize(static_cast<std::size_t>(n) + 1, 0u);
  s[static_cast<std::size_t>(n)] |= bit;
}

void mark_carried(const block_record* loop) {
  std::vector<std::uint8_t>& c = dep_graph().carried_subscript;
  const int32_t n = block_ptr_to_num(loop, true);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) >= c.size()) c.resize(static_cast<std::size_t>(n) + 1, 0);
  c[static_cast<std::size_t>(n)] = 1;
}

}  // namespace

// A level of 0 or below, and the folded marker (INT32_MIN), count as invariant. A reference the
// walk cannot follow to its base counts as varying.
bool dep_reference_subscripts_invariant(const expression_node* r) {
  std::vector<const expression_node*> subs;
  if (!subscripts_of(r, subs)) return false;
  for (const expression_node* s : subs) {
    const int32_t level = subscript_level(s);
    if (level != INT32_MIN && level > 0) return false;
  }
  return true;
}

// The result of the walk is not looked at: subscripts collected before an unsupported operator are
// still tested. False therefore does not prove that the reference is invariant at the level.
bool dep_reference_varies_at_level(const expression_node* r, int32_t level) {
  std::vector<const expression_node*> subs;
  subscripts_of(r, subs);
  for (const expression_node* s : subs)
    if (subscript_level(s) == level) return true;
  return false;
}

// Only subscripts are stepped over, so a member between the subscripts and the base gives false.
bool dep_reference_base_is_op3(const expression_node* r) {
  const expression_node* e = r;
  while (e != nullptr && e->type_of_operation == op_subscript) e = e->left_node();
  return e != nullptr && e->type_of_operation == op_ref_read;
}

// An invariant reference writes the same element in each iteration, so its self output arc is
// kept. Otherwise one flagged loop from the region outward, whose depth equals the level of some
// subscript, is enough to drop the arc; the root block is not asked.
bool dep_skip_self_output_arc(int32_t /*item*/, const expression_node* x) {
  if (dep_reference_subscripts_invariant(x)) return false;
  for (block_record* b = dep_arcs().region; b != nullptr && b != current_unit_globals.root_block; b = b->block_outer)
    if ((b->block_flags & block_flag_varying_self_output) != 0 && dep_reference_varies_at_level(x, b->block_depth))
      return true;
  return false;
}

// The first call that gives a verdict decides for the whole tree, so the visiting order matters.
// The reference is matched by node identity, not by structure: it must be the very node that
// stands in the argument list.
bool dep_expr_passes_to_marked_call(const expression_node* e, const expression_node* r, block_record* block) {
  if (e == nullptr) return false;
  scratch_vector<const expression_node*> work_scratch;  // reused: this runs for every arc pair
  std::vector<const expression_node*>& work = *work_scratch;
  work.push_back(e);
  while (!work.empty()) {
    const expression_node* n = work.back();
    work.pop_back();
    if (n == nullptr) continue;
    const int32_t op = n->type_of_operation;
    if (op == op_call) {
      const int32_t callee = callee_symbol(n);
      if (callee == 0) return false;
      if (symbol_iteration_local(callee)) return true;
      if (!callee_free_of_carried_effects(callee, block)) return false;
      // Only whole arguments are compared. The arguments of a call without a match are not
      // searched for nested calls.
      for (const expression_node* c = n->right_node(); c != nullptr && c->type_of_operation == op_list;
           c = c->right_node())
        if (c->left_node() == r) return true;
      continue;
    }
    // Left operand first: the right is pushed below it.
    if (op_has_right(op)) work.push_back(n->right_node());
    if (op_has_left(op)) work.push_back(n->left_node());
  }
  return false;
}

namespace {

// Whether an item's statement holds a call node, looked at once per item: a statement without a
// call passes nothing to one, and its tree need not be walked again for each of its arcs.
bool item_holds_call(int32_t item) {
  dependence_item* d = dep_item(item);
  if (d == nullptr || d->item_statement == nullptr) return false;
  // A negative holds_call means not looked at yet. The answer is kept on the item, so it goes
  // stale if the statement's expression changes afterwards.
  if (d->holds_call < 0)
    d->holds_call = expr_holds_call(d->item_statement->stmt_expression, call_meaning::function) ? 1 : 0;
  return d->holds_call != 0;
}

}  // namespace

bool dep_pair_is_iteration_local(int32_t a, int32_t b, const expression_node* x, const expression_node* y) {
  const statement_record* sa = statement_of(a);
  const statement_record* sb = statement_of(b);
  if (sa == nullptr || sb == nullptr) return false;
  for (const statement_record* s : {sa, sb}) {
    const expression_node* call = s->stmt_expression;
    if (s->type_of_statement != stmt_kind_call || call == nullptr || call->type_of_operation != op_subroutine_call)
      continue;
    // A CALL settles the pair at once when its callee is unknown (false) or carries one of the two
    // marks (true). Otherwise the other statement is tried.
    const int32_t callee = callee_symbol(call);
    if (callee == 0) return false;
    if (callee_free_of_carried_effects(callee, s->block)) return true;
  }
  auto local_reference = [](const expression_node* r) {
    return r != nullptr && op_is_reference(r->type_of_operation) && symbol_iteration_local(r->right_value());
  };
  if (sa->type_of_statement != stmt_kind_call) {
    if (item_holds_call(a) && dep_expr_passes_to_marked_call(sa->stmt_expression, x, sb->block)) return true;
    if (local_reference(x)) return true;
  }
  if (sb->type_of_statement == stmt_kind_call) return false;
  return (item_holds_call(b) && dep_expr_passes_to_marked_call(sb->stmt_expression, y, sb->block)) ||
         local_reference(y);
}

// Keeps only combinations in which the source can run before the sink. Example with one common
// loop, directions {<,=,>} and no same-iteration mark: > goes because no outer loop can be <, then
// = goes because this loop alone can carry the dependence, leaving {<}. With two loops of {<,=}
// each, both keep =, since either one may carry it.
void dep_normalize_directions(std::uint32_t& d, std::uint32_t& mask, bool exact) {
  const int32_t common = dep_graph().pair.common;
  // This comes before the scan because losing < at a level decides whether > may stay at the
  // levels inside it.
  if (d != 0 && (mask & dep_kind_assumed) != 0)
    for (int32_t k = 1; k <= common; ++k)
      if (const block_record* loop = level_loop(k); loop != nullptr && (loop->block_flags2 & block_flag2_option11) != 0)
        d &= ~dep_level_bits(k, dep_dir_less);
  if (d == 0) return;
  bool started = false;
  int32_t last = 0;
  int32_t previous = 0;
  for (int32_t k = 1; k <= common; ++k) {
    if (const block_record* loop = level_loop(k); loop != nullptr && loop->block_kind == block_kind_forall) started = true;
    // Cleared before the level's own < is seen: > survives only inside a level that can be <, or
    // from a FORALL loop inward.
    if (!started) d &= ~dep_level_bits(k, dep_dir_greater);
    const std::uint32_t set = dep_level_dirs(d, k);
    if ((set & dep_dir_less) != 0) {
      started = true;
      previous = last;
      last = k;
    } else if ((set & dep_dir_greater) != 0) {
      previous = last;
      last = k;
    } else if ((set & dep_dir_equal) == 0) {
      // A level with no direction left rules out the whole combination, not just that level.
      d = 0;
      break;
    }
  }
  if (d != 0 && (d & dep_dir_same_iteration) == 0) {
    // With = at each common level, or no common level, the pair could only meet in the same
    // iteration, which the missing mark forbids.
    if (last == 0)
      d = 0;
    else if (previous == 0)
      d &= ~dep_level_bits(last, dep_dir_equal);
  }
  // An exact result that is left with the same iteration alone is no longer a mere assumption.
  if (d != 0 && exact && (d & dep_dir_same_iteration) != 0 && (mask & dep_kind_assumed) != 0 && last == 0)
    mask &= ~dep_kind_assumed;
}

// The caller's direction word may come back narrowed even when no arc was made. The kind is
// compared as a whole value, so it must be a single kind bit.
void dep_create_arc(int32_t symbol, expression_node* x, expression_node* y, int32_t a, int32_t b,
                    std::uint32_t& directions, std::uint32_t kind, std::uint32_t level_mask) {
  const statement_record* sa = statement_of(a);
  const statement_record* sb = statement_of(b);
  if (sa == nullptr || sb == nullptr) return;
  // 1. The oracle answers at the blocks of the two statements.
  const reference_atom ra{x, sa->block, nullptr};
  const reference_atom rb{y, sb->block, nullptr};
  oracle_set_pair_blocks(&ra, &rb);
  // 2. IPA calls make no arcs.
  if (sa->type_of_statement == stmt_kind_ipa_call || sb->type_of_statement == stmt_kind_ipa_call) return;
  block_record* region = dep_arcs().region;
  // In the version of a two-version loop that runs under the C data analysis' disjointness test,
  // two references to different items of the test touch disjoint storage. (The version's blocks
  // say so whatever this build's question switches are.)
  if (switch_block.distinctness_switch != 0 && cdata_under_disjointness_test(region) &&
      cdata_disjoint_under_test(x, y)) {
    // An arc takes over the collected question list, so the questions of this dropped pair are
    // discarded with it.
    questions_clear_group_list();
    return;
  }
  // 3, 4. Asserted away.
  for (block_record* blk = region; blk != nullptr; blk = blk->block_outer)
    if (oracle_has_dependence_mark32(symbol, blk) || oracle_has_dependence_mark32(0, blk)) return;
  // Unlike the marks above, this assertion removes only assumed arcs; a proven dependence stays.
  if ((level_mask & dep_kind_assumed) != 0 && symbol >= 0)
    for (block_record* blk = region; blk != nullptr; blk = blk->block_outer)
      if (oracle_ignores_dependence(symbol, blk)) return;
  // 5. Self output arcs of references that vary in a flagged loop.
  if (kind == dep_kind_output && a == b && dep_skip_self_output_arc(a, x)) return;
  // 6. Loop-local symbols.
  block_record* la = dep_find_enclosing_loop(symbol, sa->block);
  block_record* lb = dep_find_enclosing_loop(symbol, sb->block);
  // Also true when neither statement has such a loop, hence the separate null tests below.
  const bool same = la == lb;
  // A backward arc needs a value that crosses iterations, which a loop-local symbol does not have.
  if (b < a && kind != dep_kind_input && la != nullptr && same && (lb == sb->block || la == sa->block)) return;
  if (b > a && kind == dep_kind_anti && la != nullptr && lb != nullptr && !same) return;
  if (a == b && kind != dep_kind_anti && kind != dep_kind_input && la != nullptr && la == sa->block) return;
  // 7, 8.
  const bool local = dep_pair_is_iteration_local(a, b, x, y);
  bool restricted = false;
  if (switch_block.dep_block_flag_switch != 0 &&
      (((sa->block != nullptr && (sa->block->block_flags2 & block_flag2_option34) != 0)) ||
       (sb->block != nullptr && (sb->block->block_flags2 & block_flag2_option34) != 0)))
    restricted = sa->type_of_statement == stmt_kind_call || sb->type_of_statement == stmt_kind_call ||
                 dep_reference_base_is_op3(x) || dep_reference_base_is_op3(y);
  // 9. The kind word.
  std::uint32_t kind_word = kind;
  // Level marks survive only on self arcs of these kinds; other pairs keep just the assumed bit.
  if (a == b && (kind == dep_kind_anti || (switch_block.self_output_mark_switch != 0 && kind == dep_kind_output)))
    kind_word |= level_mask & dep_level_marks_mask;
  kind_word |= level_mask & dep_kind_assumed;
  // 10. Per common level.
  bool changed = false;
  const int32_t common = dep_graph().pair.common;
  const bool assertions = switch_block.assertions_on != 0;
  for (int32_t k = 1; k <= common; ++k) {
    block_record* loop = level_loop(k);
    if (loop == nullptr) continue;
    for (std::uint32_t dir : {dep_dir_less, dep_dir_greater}) {
      if ((dep_level_dirs(directions, k) & dir) == 0) continue;
      // Only the directions that cross iterations are removed: {<,=} becomes {=}, while {<}
      // becomes empty and the normalisation then drops the arc.
      if ((restricted && (loop->block_flags2 & block_flag2_option34) != 0) || local ||
          (assertions && asksym_has_own_property(symbol, loop))) {
        directions &= ~dep_level_bits(k, dir);
        changed = true;
      } else {
        // Recorded before the normalisation, so the summary may name a direction that the finished
        // arc lacks, or one of an arc that is never made.
        set_summary(loop, dir);
      }
    }
    if ((dep_level_dirs(directions, k) & dep_dir_equal) != 0) set_summary(loop, dep_dir_equal);
  }
  // 11, 12.
  if (changed) {
    // Works on a copy, since the kind word is already settled.
    std::uint32_t mask = level_mask;
    dep_normalize_directions(directions, mask, false);
  }
  if (directions == 0) return;
  // 13. Carried-subscript marks.
  if (x != nullptr && x->type_of_operation == op_subscript) {
    const int32_t from = dep_arcs().region_level > 1 ? dep_arcs().region_level : 1;
    for (int32_t k = from; k <= common; ++k) {
      const std::uint32_t set = dep_level_dirs(directions, k);
      if ((set & dep_dir_less) == 0) continue;
      mark_carried(level_loop(k));
      // Without =, the dependence is always carried at this level or further out, so inner loops
      // need no mark. Levels {<,=}, {<}, {<} mark the first two loops and stop.
      if ((set & dep_dir_equal) == 0) break;
    }
  }
  // 14. Fill and link.
  dependence_arc* arc = dep_arc_alloc(true);
  arc->kind_state = kind_word;
  arc->origin = dep_arcs().origin;
  const bool questions = switch_block.question_switch != 0 || switch_block.two_version_switch != 0;
  arc->question = questions ? questions_group_list() : 0;
  arc->directions = directions;
  arc->source_item = a;
  arc->sink_item = b;
  arc->source_ref = x;
  arc->sink_ref = y;
  // The arc is all that the linking gets, so its items must be filled in by now.
  dep_arc_link(arc);
  if (questions) questions_clear_group_list();
}

}  // namespace lor
