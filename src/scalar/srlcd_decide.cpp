/*
 * Decides how the array references of one loop are replaced by temporaries, and drives the
 * replacement. srlcd_treat_loop builds the dependence graph, groups the references into CCs, has
 * srlcd_choose_treatments write a method, a temporary count and an unroll wish into each CC, then
 * sorts and applies them. A wish above 1 leads to one unrolling, after which everything is built
 * again, because the old graph describes the old body. The conditional depth in each statement's
 * scratch1 must be numbered before the CC tests read it. The graph and the flexible tables are
 * freed on the way out of each pass.
 */
#include "scalar/srlcd_decide.hpp"

#include <string>

#include "dependence/dependence_arcs.hpp"
#include "dependence/flexdd.hpp"
#include "dependence/graph_build.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "loops/unroll.hpp"
#include "loops/unroll_candidate.hpp"
#include "loops/unroll_statements.hpp"
#include "scalar/codefloat_loop.hpp"
#include "scalar/simplifier.hpp"
#include "scalar/srlcd_trans.hpp"

namespace lor {

namespace {

// The invariant-load and invariant-store switches: on, and no option changes them.
constexpr bool invariant_load_on = true;
constexpr bool invariant_store_on = true;

// Outlives the treatment of a single loop, since the walk may meet the remainder loop later.
struct decide_state {
  block_record* cleanup = nullptr;
} state;

// Reads what srlcd_number_conditionals left in scratch1; above 0 means the statement lies under an
// IF. An atom without an item or statement counts as depth 0.
int32_t depth_of(const flexdd::atom_assoc* a) {
  return a->item != nullptr && a->item->statement != nullptr ? static_cast<int32_t>(a->item->statement->scratch1) : 0;
}
int32_t order_of(const flexdd::atom_assoc* a) { return a->item != nullptr ? a->item->item_number : 0; }

// Whether the tree holds an element reference or a dereference (an atom of its own).
bool holds_reference(const expression_node* e) {
  if (e == nullptr) return false;
  const int32_t op = e->type_of_operation;
  if (op == op_subscript || op == op_deref) return true;
  return (op_has_left(op) && holds_reference(e->left_node())) || (op_has_right(op) && holds_reference(e->right_node()));
}

// A volatile object in a member's reference, a subscript that holds another reference (the
// replacement of one CC would dispose the atoms of the other), or a definition under an IF.
bool cc_unsafe(const flexdd::flex_cc* cc) {
  for (const flexdd::atom_assoc* a = cc->first; a != nullptr; a = a->next) {
    // For a[b[i]], b[i] is an atom too; replacing a[b[i]] would dispose the node that the CC of b
    // still points to.
    if (a->atom->type_of_operation == op_subscript && holds_reference(a->atom->right_node())) return true;
    expression_node* base = srlcd_base_reference(a->atom);
    if (base == nullptr || simplify_has_side_effects(a->atom)) return true;
    if (base->right_value() > 0 && (sym_fetch(base->right_value())->flags & flag_volatile) != 0) return true;
    const int32_t h = base->type_of_operation;
    // op_ref_read counts as a definition as well as a use here. Plain uses under an IF pass this
    // test and are left to the tests of the single methods.
    if ((h == op_ref_def || h == op_ref_read) && depth_of(a) > 0) return true;
  }
  return false;
}

// Favours many members over a short distance: count 4 with max_dist 1 gives 500 * 4 / 2 = 1000,
// with max_dist 3 it gives 500. An unknown distance scores 0, and the 64-bit arithmetic keeps the
// product from overflowing.
int32_t score(const flexdd::flex_cc* cc) {
  if (cc->max_dist == srlcd_unknown) return 0;
  return static_cast<int32_t>(500LL * cc->count / (static_cast<long long>(cc->max_dist) + 1));
}

void free_all(block_record* block, bool ok) {
  flex_free_tables();
  srlcd_free_graph(block, ok);
}

}  // namespace

// These three return references into the CC, so the chooser assigns through them. Their values
// mean something only after srlcd_choose_treatments has run over the chain.
std::intptr_t& srlcd_cc_method(flexdd::flex_cc* cc) { return cc->caller_words[0]; }
std::intptr_t& srlcd_cc_temporaries(flexdd::flex_cc* cc) { return cc->caller_words[1]; }
std::intptr_t& srlcd_cc_unroll(flexdd::flex_cc* cc) { return cc->caller_words[2]; }

block_record*& srlcd_cleanup_loop() { return state.cleanup; }
void srlcd_decide_init() { state = decide_state{}; }

// ok starts true and is passed to the builder; srlcd_free_graph must get the same value, since it
// reports the failure when ok is false.
void srlcd_build_graph(block_record* block, bool& ok) {
  ok = true;
  dep_graph_module_init();
  dep_build_graph(ok, block, true, true, true, true, false, false, false, true, false, false, false, true, true, false,
                  nullptr, true);
}

void srlcd_free_graph(block_record* block, bool ok) {
  dep_free_graph();
  if (!ok) msg_report_stmt(msg_srlcd_graph_problems, block->block_first);
}

// The IF and END IF get the depth outside them, the statements between get one more: IF 0, body 1,
// ELSE 0, END IF 0. An ELSE IF falls to the last branch and gets the inner depth, as its condition
// is not evaluated on every run.
void srlcd_number_conditionals(block_record* block) {
  int32_t depth = 0;
  for (statement_record* s = block->block_first; s != nullptr; s = s->lexical_succ) {
    const int32_t k = s->type_of_statement;
    if (k == stmt_kind_logical_if || k == stmt_kind_block_if) s->scratch1 = depth++;
    else if (k == stmt_kind_end_logical_if || k == stmt_kind_end_if) s->scratch1 = --depth;
    else if (k == stmt_kind_else) s->scratch1 = depth - 1;
    else s->scratch1 = depth;
    if (s == block->block_last) break;
  }
  if (depth != 0) msg_report_p1(msg_internal_error, cs("unbalanced conditionals"));
}

// A missing root passes, and so do the type carrier operators, whatever their type.
bool srlcd_root_not_string(const flexdd::atom_assoc* root) {
  if (root == nullptr || root->atom == nullptr) return true;
  const int32_t op = root->atom->type_of_operation;
  if (op == op_type_carrier || op == op_type_carrier2) return true;
  return root->atom->type != type_character;
}

bool cc_has_conditional_atom(const flexdd::flex_cc* cc) {
  if (cc == nullptr) return false;
  for (const flexdd::atom_assoc* a = cc->first; a != nullptr; a = a->next)
    if (depth_of(a) > 0) return true;
  return false;
}

// Where the node lies in the tree: 0 not there, 1 evaluated whenever the tree is, 2 in an operand
// evaluated on some runs only (the right operand of && or ||, an arm of ?:).
int32_t evaluation_of(const expression_node* tree, const expression_node* node, bool some_runs) {
  if (tree == nullptr) return 0;
  // Compares pointers, not shapes: an equal subtree elsewhere is no match. In p && a[i], p answers
  // 1 and a[i] answers 2.
  if (tree == node) return some_runs ? 2 : 1;
  const int32_t op = tree->type_of_operation;
  if (op_has_left(op)) {
    const int32_t found = evaluation_of(tree->left_node(), node, some_runs);
    if (found != 0) return found;
  }
  if (!op_has_right(op)) return 0;
  return evaluation_of(tree->right_node(), node, some_runs || op == op_and || op == op_or || op == op_question);
}

// A load that may fault (through a pointer, at a variable subscript) read only on some trips:
// loaded in front of the loop it would be read where the program never reads it.
bool cc_loads_on_some_trips(const flexdd::flex_cc* cc) {
  for (const flexdd::atom_assoc* a = cc->first; a != nullptr; a = a->next) {
    const statement_record* s = a->item != nullptr ? a->item->statement : nullptr;
    // Anything not proved to run each trip counts as partial: a missing statement, and an atom no
    // longer found in its statement's tree (answer 0), are treated like one under an IF.
    const bool some_trips = depth_of(a) > 0 || s == nullptr || evaluation_of(s->stmt_expression, a->atom, false) != 1;
    bool through_pointer = false;
    if (some_trips && cf_may_fault(a->atom, through_pointer)) return true;
  }
  return false;
}

// With one temporary the previous trip's value lives only until the root's value overwrites it, so
// the distance may be at most 1 and a conditional member rules the method out.
bool cc_fits_one_temporary(const flexdd::flex_cc* cc) {
  if (cc == nullptr || cc->max_dist_is_const == 0 || cc->max_dist >= 2) return false;
  if (cc->last_write_dist_is_known != 0 && cc->last_write_dist > 0) return false;
  if (cc->root == nullptr) return false;
  const int32_t root_order = order_of(cc->root);
  for (const flexdd::atom_assoc* a = cc->first; a != nullptr; a = a->next) {
    if (depth_of(a) > 0) return false;
    // A member at distance 1 needs the previous value, so it must come before the root in item
    // order; at or after it, the temporary already holds the new one.
    if (a != cc->root && order_of(a) >= root_order && a->known != 0 && a->distance != 0) return false;
  }
  return true;
}

int32_t srlcd_choose_treatments(block_record* block, flexdd::flex_cc* first) {
  srlcd_number_conditionals(block);
  int32_t count = 0;
  for (flexdd::flex_cc* cc = first; cc != nullptr; cc = cc->next) {
    // The unknown marks stay on CCs without a method. srlcd_collect_treated_ccs drops those,
    // otherwise srlcd_unroll_amount would take the mark as its maximum.
    int32_t method = 0, temps = srlcd_unknown, unroll = srlcd_unknown;
    const bool constant = cc->max_dist_is_const != 0;
    if (!srlcd_root_not_string(cc->root) || cc->flags != 0 || cc_unsafe(cc)) {
      method = 0;
    } else if (constant && cc->max_dist != 0 && cc_fits_one_temporary(cc)) {
      method = 2, temps = 1, unroll = 1;
    } else if (constant && cc->max_dist != 0) {
      // One temporary for each distance from 0 to max_dist: max_dist 3 takes 4 temporaries and
      // asks for an unrolling by 4. A constant distance of 0 matches no branch and gets no method.
      method = 1, temps = cc->max_dist + 1, unroll = cc->max_dist + 1;
    } else if (!constant && cc->count == 1 && cc->root_reads != 0 && invariant_load_on && !cc_loads_on_some_trips(cc)) {
      method = 3, temps = 1, unroll = 1;
    } else if (!constant && cc->count == 1 && cc->root_reads == 0 && invariant_store_on && !cc_has_conditional_atom(cc)) {
      method = 4, temps = 1, unroll = 1;
    }
    srlcd_cc_method(cc) = method, srlcd_cc_temporaries(cc) = temps, srlcd_cc_unroll(cc) = unroll;
    if (method != 0) ++count;
  }
  return count;
}

void srlcd_collect_treated_ccs(std::vector<flexdd::flex_cc*>& array, flexdd::flex_cc* first) {
  array.assign(1, nullptr);
  for (flexdd::flex_cc* cc = first; cc != nullptr; cc = cc->next)
    if (srlcd_cc_method(cc) != 0) array.push_back(cc);
}

bool srlcd_cc_is_better(const flexdd::flex_cc* candidate, const flexdd::flex_cc* best) {
  const int32_t a = score(candidate), b = score(best);
  return a > b || (a == b && candidate->max_dist < best->max_dist);
}

void srlcd_sort_ccs(std::vector<flexdd::flex_cc*>& array) {
  // Counts on the unused entry 0; on a vector without it the subtraction would wrap around.
  // Selection sort over 1..n, best first, so the budget goes to the highest scores.
  const std::size_t n = array.size() - 1;
  for (std::size_t i = 1; i < n; ++i) {
    std::size_t best = i;
    for (std::size_t j = i + 1; j <= n; ++j)
      if (srlcd_cc_is_better(array[j], array[best])) best = j;
    std::swap(array[i], array[best]);
  }
}

int32_t srlcd_unroll_amount(const std::vector<flexdd::flex_cc*>& array) {
  int32_t amount = 1;
  for (std::size_t i = 1; i < array.size(); ++i) amount = std::max<int32_t>(amount, static_cast<int32_t>(srlcd_cc_unroll(array[i])));
  return amount;
}

int32_t srlcd_unroll_loop(block_record* block, int32_t wanted) {
  unroll_candidate record;
  unroll_candidate_init(record, block);
  unroll_choose_amount(record, unroll_no_cap, unroll_no_cap, unroll_no_cap, nullptr);
  // An amount below 2 is the choice's (or the UNROLL limit's) "no unrolling", which doubling
  // would overrule.
  const int32_t amount = record.amount < 2 ? 1 : std::min(2 * record.amount, wanted);
  block_record* remainder = nullptr;
  unroll_statements(block, amount, remainder, false, 0, false);
  if (remainder != nullptr) state.cleanup = remainder;
  return amount;
}

void srlcd_treat_loop(block_record* block) {
  bool unrolled = false, treated = false;
  int32_t used = 0, largest = 0, positive = 0;
  // Runs at most twice: the second pass starts only after an unrolling, and unrolled then keeps it
  // from unrolling again. used and treated carry over, so both passes share one budget.
  for (;;) {
    bool ok = true;
    srlcd_build_graph(block, ok);
    if (!ok) return srlcd_free_graph(block, ok);
    flex_graph graph;
    flex_create_tables();
    flex_build_graph(graph);
    // A nonzero cut count ends the treatment before any CC is formed from these tables.
    if (graph.arcs_cut != 0 || graph.items_cut != 0) return free_all(block, true);
    flex_build_ccs(graph, false);
    const int32_t count = srlcd_choose_treatments(block, graph.first_cc);
    if (count == 0) return free_all(block, true);
    std::vector<flexdd::flex_cc*> array;
    srlcd_collect_treated_ccs(array, graph.first_cc);
    srlcd_sort_ccs(array);
    if (!unrolled) {
      for (std::size_t i = 1; i < array.size(); ++i) {
        flexdd::flex_cc* cc = array[i];
        const auto m = srlcd_cc_method(cc);
        if (m < 1 || m > 4) msg_report_p1(msg_internal_error, cs("unrecognized CC treatment method"));
        // The sum must stay below the budget: with 97 used, a CC needing 2 fits and one needing 3
        // is passed over, though a smaller one later in the order may still fit.
        if (m < 3 || used + srlcd_cc_temporaries(cc) >= srlcd_temporaries_budget) continue;
        const bool applied = m == 3 ? srlcd_hoist_invariant_load(block, cc) : srlcd_sink_invariant_store(block, cc);
        if (applied) treated = true, used += static_cast<int32_t>(srlcd_cc_temporaries(cc));
      }
      const int32_t U = srlcd_unroll_amount(array);
      if (U > 1) {
        // The graph and the CCs point into the body that unrolling rewrites, so they go first;
        // array is not used again in this pass.
        free_all(block, true);
        srlcd_unroll_loop(block, U);
        unrolled = true;
        continue;
      }
    }
    largest = 0;
    for (std::size_t i = 1; i < array.size(); ++i) {
      flexdd::flex_cc* cc = array[i];
      const auto m = srlcd_cc_method(cc);
      if (m < 0 || m > 4) msg_report_p1(msg_internal_error, cs("unrecognized CC treatment method"));
      // Methods 3 and 4 belong to the first pass and are skipped here. Without an unrolling, U was
      // 1, which leaves only method 2 CCs, as method 1 wishes for at least 2.
      if (m == 0 || m > 2 || used + srlcd_cc_temporaries(cc) >= srlcd_temporaries_budget) continue;
      // A replacement may still decline, and then neither the budget nor the treated mark changes.
      if (!(m == 1 ? srlcd_replace_rotating(block, cc) : srlcd_replace_single(block, cc))) continue;
      if (m == 2) block->block_flags |= block_flag_srlcd_single;
      if (cc->max_dist > 0) ++positive;
      treated = true;
      used += static_cast<int32_t>(srlcd_cc_temporaries(cc));
      if (cc->max_dist_is_const != 0) largest = std::max(largest, cc->max_dist);
    }
    if (treated) {
      msg_report_stmt_p1(msg_srlcd_eliminated, block->block_first, cs(std::to_string(largest).c_str()));
      if (positive > 0) block->block_flags &= ~block_flag_serialized_vector;
    }
    return free_all(block, true);
  }
}

}  // namespace lor
