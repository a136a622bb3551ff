// Fusion group driver: sweeps, screening, constraints.
#include "loops/fusion_group_driver.hpp"

#include <cstdlib>
#include <vector>

#include "dependence/graph_build.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/exprutil.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "loops/blob_ordering.hpp"
#include "loops/forloop.hpp"
#include "loops/fusion_groups.hpp"
#include "parallel/expr_simplified.hpp"
#include "restructure/substexpr.hpp"

namespace lor {
namespace {

// Codes 20 to 26 of an expression tree.
void expression_codes(const expression_node* e, std::vector<int32_t>& codes) {
  // The codes come out in preorder and may repeat; ifg_add_reason drops the repeats when they are
  // recorded.
  if (e == nullptr) return;
  const int32_t op = e->type_of_operation;
  if (op == op_address) codes.push_back(20);
  if (op == op_deref) codes.push_back(21);
  // Without the assertion database every call counts.
  if (op == op_call || op == op_subroutine_call) codes.push_back(22);
  // The two flag bits are tested apart, so one intrinsic can give 23, 24, both or neither.
  if (op == op_intrinsic_call) {
    std::uint32_t flags = 0;
    intrinsic_flags(e->left_value(), flags);
    if ((flags & 1) != 0) codes.push_back(23);
    if ((flags & 2) != 0) codes.push_back(24);
  }
  if (op == op_argument_holder) codes.push_back(25);
  if (op == op_reference_form) codes.push_back(26);
  if (op_has_left(op)) expression_codes(e->left_node(), codes);
  if (op_has_right(op)) expression_codes(e->right_node(), codes);
}

// Answers whether the member is a candidate and records why not. A failed test usually ends the
// screening, so a member carries the reasons up to that point and not every reason that applies.
// deeper is set only by a loop that passes everything at this depth and has an inner block.
bool screen_member(ifg_member* m, int32_t mode, int32_t sweep, bool& deeper) {
  const block_record* b = m->loop;
  const int32_t kind = b->block_kind;
  if (kind == block_kind_none || (kind >= block_kind_box && kind <= block_kind_region))
    return ifg_add_reason(m, nullptr, 1), false;
  if (kind == block_kind_while) return ifg_add_reason(m, nullptr, 2), false;
  if (kind > block_kind_region) return false;
  const bool low_level = (b->feature_flags & feature_scalaropt_2) == 0;
  const bool inhibited = (b->block_flags2 & 0x800000) != 0;
  if (low_level) ifg_add_reason(m, nullptr, 4);
  if (inhibited) ifg_add_reason(m, nullptr, 5);
  if (low_level || inhibited) return false;
  // The code follows from the position in the table: 0x200 is entry 2 and gives code 8. These six
  // reasons are recorded only; they do not reject the loop.
  const std::uint32_t recorded[] = {0x10, 0x20, 0x200, 0x20000, 0x400000, 0x4000000};
  for (int32_t k = 0; k < 6; ++k)
    if ((b->block_flags & recorded[k]) != 0) ifg_add_reason(m, nullptr, 6 + k);
  const bool no_fuse = (b->block_flags & block_flag_fuse) == 0;
  const bool no_mode_bit = mode == 2 && (b->block_flags & block_flag_varying_self_output) == 0;
  if (no_fuse) ifg_add_reason(m, nullptr, 13);
  if (no_mode_bit) ifg_add_reason(m, nullptr, 14);
  // Code 15 goes on top of 13 or 14 as the common mark of both rejections.
  if (no_fuse || no_mode_bit) return ifg_add_reason(m, nullptr, 15), false;
  if (b->block_depth != sweep) return ifg_add_reason(m, nullptr, 17), false;
  if (b->block_inner != nullptr) deeper = true;
  return true;
}

// The climb starts at the outer block of inner, so a block does not enclose itself.
bool encloses(const block_record* outer, const block_record* inner) {
  for (const block_record* b = inner->block_outer; b != nullptr; b = b->block_outer)
    if (b == outer) return true;
  return false;
}

// The pass's reasons of the pair; false when there are none.
bool pair_reasons(int32_t pass, ifg_member* a, ifg_member* b, bool align) {
  block_record* x = a->loop;
  block_record* y = b->loop;
  auto add = [&](int32_t code) { ifg_add_reason(a, b, code); };
  if (pass == 1) {
    // The structural tests run from the most specific to the least, and the first that fails
    // decides, so a pair gets one code per pass. Each comma expression records the code and then
    // yields true.
    if (encloses(x, y)) return add(46), true;
    if (encloses(y, x)) return add(47), true;
    if (x->block_outer != y->block_outer) return add(51), true;
    if (x->block_depth != y->block_depth) return add(48), true;
    if (stmt_region_start(x->block_first) != stmt_region_start(y->block_first)) return add(49), true;
    return false;
  }
  if (pass == 2) {
    // The trip count is built once and kept on the member for its later pairs; the driver disposes
    // it at the end of the sweep.
    for (ifg_member* m : {a, b})
      if (m->trip == nullptr) m->trip = forloop_trip_count_expr(m->loop);
    // The subtraction takes copies, because the difference is simplified and disposed here while
    // the members' own trip counts must last for further pairs.
    expression_node* d = expr_make_op(expr_copy(a->trip), op_subtract, expr_copy(b->trip));
    d = expr_take_simplified(d);
    int32_t v = 0;
    const bool constant = expr_constant_value(d, v, 0x7ffff);
    expr_dispose(d);
    // Trip counts 10 and 12 differ by -2: accepted with align, code 50 without it. With 10 and 13
    // the pair gets 50 either way, as does a difference that is no constant.
    if (constant && (v == 0 || (align && std::abs(v) <= 2))) return false;
    return add(50), true;
  }
  if (((x->block_flags ^ y->block_flags) & 0x1800c00) != 0) return add(27), true;
  // When 0x4000 is the only differing bit it is cleared in both blocks, which makes the words
  // equal for the next test. The blocks themselves change, so later pairs see the cleared bit.
  // With a second differing bit nothing is cleared and code 28 follows.
  if ((x->block_flags2 ^ y->block_flags2) == 0x4000) {
    x->block_flags2 &= ~0x4000u;
    y->block_flags2 &= ~0x4000u;
  }
  if (x->block_flags2 != y->block_flags2) return add(28), true;
  if (x->block_flags3 != y->block_flags3) return add(29), true;
  if (x->feature_flags != y->feature_flags) return add(30), true;
  // The order of the table fixes the codes: strip_length gives 31 and each_invariant_if_growth 44.
  // A new entry needs the loop bound raised, and at the end of the table it would collide with
  // code 45 below.
  const std::intptr_t block_record::*words[] = {
      &block_record::strip_length, &block_record::collapse_value, &block_record::cthreshold,
      &block_record::order_limit, &block_record::min_vector_length, &block_record::minconcurrent,
      &block_record::minvectorconcurrent, &block_record::inherited_word, &block_record::unroll,
      &block_record::unroll2, &block_record::unroll3, &block_record::arc_limit,
      &block_record::max_invariant_if_growth, &block_record::each_invariant_if_growth};
  for (int32_t k = 0; k < 14; ++k)
    if (x->*words[k] != y->*words[k]) return add(31 + k), true;
  if (x->bounds_tail_word != y->bounds_tail_word) return add(45), true;
  return false;
}

}  // namespace

bool fusion_candidates_screen(int32_t mode, int32_t sweep) {
  ifg_group* accepted = ifg_new_group(true);
  ifg_group* rejected = ifg_new_group(false);
  bool deeper = false;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    // Only a block's first statement makes a member, so each block gets at most one. A nonzero
    // scratch2 counts as a member already made, so the word must be 0 before the sweep.
    if (s->block == nullptr || s->block->block_first != s || ifg_member_of(s->block) != nullptr) continue;
    ifg_member* m = ifg_new_member(s->block);
    ifg_add_member(m, screen_member(m, mode, sweep, deeper) ? accepted : rejected);
  }
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    std::vector<int32_t> codes;
    if ((k >= stmt_kind_goto && k <= stmt_kind_assigned_goto_list) ||
        (k >= stmt_kind_two_way_if && k <= stmt_kind_two_way_if2))
      codes.push_back(19);
    if (k >= stmt_kind_punch && k <= stmt_kind_define_file) codes.push_back(18);
    if (k < stmt_kind_first_nonexecutable || k > stmt_kind_max) expression_codes(s->stmt_expression, codes);
    if (codes.empty()) continue;
    // A reason found in a statement holds for every loop around it, so it climbs through all outer
    // blocks. The group test keeps a member that was rejected before from being moved again.
    for (block_record* b = s->block; b != nullptr; b = b->block_outer) {
      ifg_member* m = ifg_member_of(b);
      if (m == nullptr) continue;
      for (int32_t c : codes) ifg_add_reason(m, nullptr, c);
      if (m->group == accepted) ifg_move_member(m, rejected);
    }
  }
  return deeper;
}

void fusion_group_constraints(bool align) {
  // New groups are appended to the list, so this same pass reaches a group it has just split off.
  // With trip counts 10, 10, 20, 30 and no align, the first group keeps the two 10s, 20 and 30
  // move out together, and the visit to their group then parts 30 from 20.
  for (int32_t pass = 1; pass <= 3; ++pass)
    for (ifg_group* g = ifg_first_group(); g != nullptr; g = g->next) {
      if (g->active == 0) continue;
      ifg_group* split = nullptr;
      for (ifg_member* a = g->first; a != nullptr; a = a->next)
        for (ifg_member* b = a->next; b != nullptr;) {
          // Read before the move, since ifg_move_member overwrites b->next.
          ifg_member* next = b->next;
          if (pair_reasons(pass, a, b, align)) {
            if (split == nullptr) split = ifg_new_group(true);
            ifg_move_member(b, split);
          }
          b = next;
        }
    }
  for (ifg_group* g = ifg_first_group(); g != nullptr; g = g->next)
    if (g->active != 0 && ifg_member_count(g) < 2) g->active = 0;
}

void fusion_group_driver(int32_t mode, bool reverse, bool align) {
  fusion_groups_module_init();
  blob_ordering_module_init();
  // The substitution module is released at the end only when it was started here; a caller that
  // already had it running keeps it.
  const bool started_subst = !subst_initialised();
  if (started_subst) subst_module_init();
  dep_graph_module_init();
  for (int32_t sweep = 1;; ++sweep) {
    const bool deeper = fusion_candidates_screen(mode, sweep);
    // This must follow the screening, which tests the fuse bit itself. Rejected members lose the
    // bit as well, so that no loop outside the group being processed still carries it.
    for (ifg_member* m = ifg_first_member(); m != nullptr; m = m->next_all) {
      if ((m->loop->block_flags & block_flag_fuse) != 0) m->flags |= ifg_saved_fuse;
      m->loop->block_flags &= ~block_flag_fuse;
    }
    bool any_active = false;
    for (ifg_group* g = ifg_first_group(); g != nullptr; g = g->next) any_active = any_active || g->active != 0;
    if (any_active) fusion_group_constraints(align);
    for (ifg_group* g = ifg_first_group(); g != nullptr; g = g->next) {
      if (g->active == 0) continue;
      blob_flow(g);
      forloop_process_group(g, reverse, align);
    }
    // Loops absorbed by a fusion are gone (kind 0); the others get their bit back.
    for (ifg_member* m = ifg_first_member(); m != nullptr; m = m->next_all)
      if (m->loop->block_kind != block_kind_none && (m->flags & ifg_saved_fuse) != 0)
        m->loop->block_flags |= block_flag_fuse;
    // The reset below drops the member records without their trip counts, so these go first. It
    // also clears the scratch2 words, which lets the next sweep make members for the same loops
    // again.
    for (ifg_member* m = ifg_first_member(); m != nullptr; m = m->next_all) expr_dispose(m->trip);
    fusion_groups_reset();
    if (!deeper) break;
  }
  if (started_subst) subst_module_release();
  blob_ordering_release();
  fusion_groups_release();
}

}  // namespace lor
