// A fixture for the validation of loop orders over parsed C: the text's first nest with its
// dependence graph (no arcs but those a test sets), its loops numbered into a nest tree, the
// nest's statement states as the choice of an ordering makes them from the statement kinds, and
// the states of the cycle step in the tree's own array (the vector pass), which a test sets by
// hand. validate() groups the statements as the choice of an ordering does, runs the validation
// and checks on every case that it ended within statements x depth + 1 iterations and raised no
// statement's form or levels.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dependence/dependence_arcs.hpp"
#include "dependence/dependence_items.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/condition_trees.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_records.hpp"
#include "ir_analysis/stmt_states.hpp"
#include "loops/order_validate.hpp"
#include "loops/stretch_order.hpp"
#include "parallel/full_tests.hpp"
#include "support/c_graph_fixture.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {

using ints = std::vector<int32_t>;
constexpr std::uint32_t dir_lt = dep_dir_less;
constexpr std::uint32_t dir_eq = dep_dir_equal;

inline std::uint32_t directions(std::initializer_list<std::uint32_t> per_level) {
  std::uint32_t d = 0;
  int32_t level = 1;
  for (const std::uint32_t set : per_level) d |= dep_level_bits(level++, set);
  return d;
}

class order_validation_fixture : public c_graph_fixture {
 protected:
  void TearDown() override {
    switch_block.vector_pass_switch = 0;
    c_graph_fixture::TearDown();
  }

  // Parses the text, builds the graph of its first loop without arcs and numbers the nest.
  void build(const std::string& text) {
    text_ = text;
    dep_free_graph();  // an earlier case's graph goes before its unit does
    loops_ = parse_loops(text);
    ASSERT_FALSE(loops_.empty());
    ASSERT_TRUE(build_graph(loops_[0], &no_fixture_arcs)) << text;
    switch_block.vector_pass_switch = 1;  // the vector pass: the cycle step's states count
    cond_module_init();
    full_tests_module_init();
    loop_records_module_init();
    tree_ = loop_nest_tree{};
    full_number_loops(loops_[0], &tree_);
    ASSERT_GE(tree_.count, 1);
    first_ = tree_.entry(1).first_stmt;
    last_ = tree_.entry(1).last_stmt;
    full_nest_arrays_make(work_, last_, tree_.count);
    for (int32_t s = 1; s <= last_; ++s) {
      const statement_record* st = dep_item(s)->item_statement;
      // Closers of conditional constructs and labels that jumps reach stay serial; loop heads,
      // ends and the other labels by their kind.
      const int32_t kind = st->type_of_statement;
      const bool label = kind == stmt_kind_continue || kind == stmt_kind_null || kind == stmt_kind_target;
      work_.states[s].code =
          order_kind_closes(kind) ? stmt_state_serial
                                  : stmt_state_of_kind(kind, reached_by_jump(st), label ? stmt_state_serial : stmt_state_pending);
    }
    saved_.make(1, last_);
    tree_.saved_states = &saved_;
    tree_.restoring = 1;
    grouped_ = false;
  }

  static bool reached_by_jump(const statement_record* st) {
    for (int32_t k = 0; k < st->flow_pred_count; ++k)
      if (st->flow_preds[k] != nullptr && order_kind_jumps(st->flow_preds[k]->type_of_statement)) return true;
    return false;
  }
  // The n-th item (from 1) of a statement kind.
  static int32_t nth(int32_t kind, int32_t n) {
    for (int32_t i = 1; i <= dep_item_count(); ++i)
      if (dep_item(i)->item_statement->type_of_statement == kind && --n == 0) return i;
    ADD_FAILURE() << "no statement " << n << " of kind " << kind;
    return 0;
  }
  static int32_t assignment(int32_t n) { return nth(stmt_kind_assignment, n); }
  static statement_record* statement(int32_t item) { return dep_item(item)->item_statement; }

  // The cycle step's decision for a statement: its form and parallel levels.
  void form(int32_t s, int32_t code, int32_t levels) {
    saved_[s].code = code;
    saved_[s].parallel_levels = levels;
  }
  // A statement that stays serial (the choice of an ordering gives it state 4).
  void stays_serial(int32_t s) { work_.states[s].code = stmt_state_serial; }

  int32_t depth() const {
    int32_t d = 0;
    for (int32_t n = 1; n <= tree_.count; ++n) d = std::max(d, tree_.entry(n).level);
    for (const loop_nest_tree* a : alternatives_)
      for (int32_t n = 1; n <= a->count; ++n) d = std::max(d, a->entry(n).level);
    return d;
  }

  // Groups the statements once, validates and checks the bounds every validation keeps.
  bool validate() {
    if (!grouped_) full_group_statements(first_, last_);
    grouped_ = true;
    std::vector<full_stmt_state> loaded;
    for (int32_t s = 1; s <= last_; ++s) {
      full_stmt_state x = work_.states[s];
      if (x.code >= stmt_state_pending) {
        x.code = saved_[s].code >= stmt_state_pending ? saved_[s].code : stmt_state_pending;
        x.parallel_levels = saved_[s].code >= stmt_state_pending ? saved_[s].parallel_levels : 0;
        if (x.parallel_levels == 0) x.code = stmt_state_pending;
      }
      loaded.push_back(x);
    }
    const bool valid = order_validate_loop_order(&tree_, work_.states, work_.owners, first_, last_, tree_.count);
    EXPECT_LE(order_validation_iterations(), (last_ - first_ + 1) * depth() + 1) << text_;
    for (int32_t s = 1; s <= last_; ++s) {
      const full_stmt_state& was = loaded[static_cast<std::size_t>(s - 1)];
      const full_stmt_state& now = work_.states[s];
      EXPECT_LE(now.parallel_levels, was.parallel_levels) << "statement " << s << "\n" << text_;
      EXPECT_TRUE(now.code == was.code || now.code == stmt_state_pending ||
                  (now.code == stmt_state_cycle_broken && was.code >= stmt_state_cycle_free))
          << "statement " << s << " from " << was.code << " to " << now.code << "\n" << text_;
    }
    return valid;
  }

  // The order of the stretch through s.
  std::vector<int32_t> order(int32_t s, int32_t version = 1) const {
    return order_sequence(work_.states, s, version);
  }
  int32_t levels(int32_t s) const { return work_.states[s].parallel_levels; }
  int32_t code(int32_t s) const { return work_.states[s].code; }

  std::string text_;
  std::vector<block_record*> loops_;
  loop_nest_tree tree_;
  std::vector<loop_nest_tree*> alternatives_;
  full_nest_arrays work_;
  full_stmt_states saved_;
  int32_t first_ = 0;
  int32_t last_ = 0;
  bool grouped_ = false;
};

}  // namespace lor::test
