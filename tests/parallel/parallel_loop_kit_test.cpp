// The parallel loop kit's lists: find, add, remove and the reduction groups, the statement cells,
// the value table, the section directives and the IF-level lists.
#include "parallel/parallel_loop_kit.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "support/c_loop_fixture.hpp"

namespace lor::test {
namespace {

// Drives the kit's shared lists directly with small made-up symbol numbers and checks what comes
// back. SetUp parses one loop and initialises the kit, so each test starts from that state and
// uses the loop as the owner of its entries or as the place to insert statements. Entries go in
// through the add and push calls and are read back through the find calls, the links between
// entries, or the list text from symbols(). The value table and the expression queries are tested
// without the loop.
class parallel_loop_kit_test : public c_loop_fixture {
 protected:
  void SetUp() override {
    c_loop_fixture::SetUp();
    // The body holds exactly two assignments: the tests reach them through lexical_succ from the
    // DO statement, and SectionDirectives needs the second to stand directly before the enddo.
    loop_ = parse_loop("int a[10]; void f(int n) { int i; for (i = 0; i < n; i++) { a[i] = 1; a[i] = 2; } }\n");
    parkit_module_init();
  }
  // Keeps the list's own order, so a comparison checks order as well as membership; an empty list
  // gives an empty string.
  static std::string symbols(int32_t list) {
    std::string out;
    for (const parkit_entry* e = parkit_list(list); e != nullptr; e = e->next)
      out += (out.empty() ? "" : ",") + std::to_string(e->symbol);
    return out;
  }
  block_record* loop_ = nullptr;
};

TEST_F(parallel_loop_kit_test, FindAddRemoveAndGroups) {
  ASSERT_NE(loop_, nullptr);
  EXPECT_TRUE(parkit_initialised());
  parkit_add_entry(5, nullptr, parkit_local, nullptr, loop_, 0, parkit_origin_scan);
  parkit_add_entry(6, nullptr, parkit_local, nullptr, loop_, 0, parkit_origin_scan);
  EXPECT_EQ(symbols(parkit_local), "6,5") << "newest first";
  parkit_entry* found = nullptr;
  EXPECT_TRUE(parkit_find_entry(5, found, parkit_local, nullptr, 0, nullptr));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->origin, parkit_origin_scan);
  EXPECT_FALSE(parkit_find_entry(5, found, parkit_shared, nullptr, 0, nullptr));
  // Symbol 7 was never added, so this removal must leave the list as it is.
  parkit_remove_entry(7, false, parkit_local);
  parkit_remove_entry(5, false, parkit_local);
  EXPECT_EQ(symbols(parkit_local), "6");

  // Reduction entries of one symbol form a group in the order they came; elements must match.
  parkit_entry* r1 = parkit_add_entry(9, expr_make_int_constant(1), parkit_reduction, nullptr, loop_, 11, 4);
  parkit_entry* r2 = parkit_add_entry(9, expr_make_int_constant(2), parkit_reduction, nullptr, loop_, 11, 4);
  parkit_entry* other = parkit_add_entry(8, nullptr, parkit_reduction, nullptr, loop_, 11, 4);
  parkit_entry* r3 = parkit_add_entry(9, expr_make_int_constant(3), parkit_reduction, nullptr, loop_, 11, 4);
  // The group of symbol 9 runs r1, r2, r3 and passes over symbol 8, added between them; each
  // member points to the first entry as its head, and an entry alone in its group heads itself.
  EXPECT_EQ(r1->group_head, r1);
  EXPECT_EQ(r1->group_link, r2);
  EXPECT_EQ(r2->group_link, r3);
  EXPECT_EQ(r3->group_head, r1);
  EXPECT_EQ(other->group_head, other);
  // A freshly built constant, not the node stored in r2, so the match has to be by value; the
  // probe still belongs to the test, which disposes of it.
  expression_node* two = expr_make_int_constant(2);
  EXPECT_TRUE(parkit_find_entry(9, found, parkit_reduction, two, 0, nullptr));
  EXPECT_EQ(found, r2);
  expr_dispose(two);

  // Shapes must be alike.
  reduction_shape_record* s1 = parkit_new_reduction_record(2);
  reduction_shape_record* s2 = parkit_new_reduction_record(2);
  // Only s1 gets the kind, so the two records differ until s2 gets it too. The null element in
  // both searches matches any element, which is why r1 is found although its element is 1.
  s1->entries[0].kind = 1;
  r1->shape = s1;
  EXPECT_FALSE(parkit_find_entry(9, found, parkit_reduction, nullptr, 0, s2));
  s2->entries[0].kind = 1;
  EXPECT_TRUE(parkit_find_entry(9, found, parkit_reduction, nullptr, 0, s2));
  EXPECT_EQ(found, r1);

  found->mark = 3;
  parkit_clear_entry_marks(parkit_reduction);
  EXPECT_EQ(r1->mark, 0u);
  parkit_reset_lists();
  EXPECT_EQ(parkit_list(parkit_reduction), nullptr);
  EXPECT_EQ(parkit_list(parkit_local), nullptr);
}

TEST_F(parallel_loop_kit_test, ValueTableGrowsPastForty) {
  std::vector<int32_t> table;
  // The result is the value's position counted from 1: 0 gives 1, 7 gives 2 and 693 gives 100.
  for (int32_t v = 0; v < 100; ++v) EXPECT_EQ(parkit_intern_value(table, v * 7), v + 1);
  // 315 was the 46th value added, so its old position comes back and the table stays at 100.
  EXPECT_EQ(parkit_intern_value(table, 7 * 45), 46);
  EXPECT_EQ(table.size(), 100u);
}

TEST_F(parallel_loop_kit_test, PushedEntriesLoseDuplicateStatements) {
  ASSERT_NE(loop_, nullptr);
  statement_record* s = loop_->block_first->lexical_succ;
  parkit_entry* e = parkit_add_entry(4, nullptr, parkit_last_local, s, loop_, 0, 4);
  parkit_statement_cell c2{nullptr, s->lexical_succ};
  parkit_statement_cell c1{&c2, s};
  // The entry already has a cell for s from the add, so the chain becomes s, s, next statement,
  // and the push must cut it to two.
  e->statements->next = &c1;
  parkit_push_entry(e, parkit_first_local);
  int cells = 0;
  for (parkit_statement_cell* c = e->statements; c != nullptr; c = c->next) ++cells;
  EXPECT_EQ(cells, 2) << "the second cell of the same statement went";
  EXPECT_EQ(parkit_list(parkit_first_local), e);
}

TEST_F(parallel_loop_kit_test, SmallQueries) {
  EXPECT_TRUE(parkit_is_constant_or_absent(nullptr));
  expression_node* c = expr_make_int_constant(4);
  EXPECT_TRUE(parkit_is_constant_or_absent(c));
  expression_node* sum = expr_make_op(expr_make_symref(3, op_ref_use), op_add, c);
  EXPECT_FALSE(parkit_is_constant_or_absent(sum));
  EXPECT_TRUE(pardir_expr_references_symbol(sum, 3));
  // The constant in the sum has the value 4, which must not be taken for symbol 4.
  EXPECT_FALSE(pardir_expr_references_symbol(sum, 4));
  expression_node* cell = parkit_new_clause_cell(751, nullptr);
  EXPECT_EQ(cell->type_of_operation, op_clause);
  EXPECT_EQ(cell->left_value(), 751);
}

// Begin directives go before their statement, ends after it; an end before an enddo gets a null
// statement between.
TEST_F(parallel_loop_kit_test, SectionDirectives) {
  ASSERT_NE(loop_, nullptr);
  statement_record* first = loop_->block_first->lexical_succ;
  statement_record* second = first->lexical_succ;
  ASSERT_EQ(second->lexical_succ, loop_->block_last) << ir_dump();
  struct directive_case {
    int32_t mode;
    int32_t code;
  };
  // The second argument picks the directive: 0 and 1 begin and end an ordered section, 2 and 3 a
  // critical one.
  statement_record* begin = parkit_insert_section_directive(first, 0, 3);
  EXPECT_EQ(begin->lexical_succ, first);
  EXPECT_EQ(begin->type_of_statement, stmt_kind_directive);
  EXPECT_EQ(begin->stmt_expression->left_value(), dcode_ordered_section);
  statement_record* end = parkit_insert_section_directive(second, 3, 3);
  EXPECT_EQ(second->lexical_succ, end);
  EXPECT_EQ(end->stmt_expression->left_value(), dcode_end_critical_section);
  ASSERT_NE(end->lexical_succ, nullptr);
  EXPECT_EQ(end->lexical_succ->type_of_statement, stmt_kind_null);
  EXPECT_EQ(end->lexical_succ->lexical_succ, loop_->block_last);
  EXPECT_EQ(parkit_insert_section_directive(first, 2, 3)->stmt_expression->left_value(), dcode_critical_section);
  EXPECT_EQ(parkit_insert_section_directive(first, 1, 3)->stmt_expression->left_value(),
            dcode_end_ordered_section);
}

TEST_F(parallel_loop_kit_test, IfLevelLists) {
  ASSERT_NE(loop_, nullptr);
  statement_record* s = loop_->block_first->lexical_succ;
  // The outward search for symbol 7 starts from this current level, 2, and has to reach level 0.
  parkit_if_level() = 2;
  parkit_level_add(0, 7, nullptr);
  parkit_level_add(2, 8, s);
  EXPECT_EQ(parkit_level_add(2, 8, nullptr)->statement, s) << "added once";
  EXPECT_NE(parkit_level_find_outward(7), nullptr);
  // Symbol 8 sits at level 2: it is pending as seen from level 1, but not from level 2 itself.
  EXPECT_TRUE(parkit_level_has_pending(1, 8));
  EXPECT_FALSE(parkit_level_has_pending(2, 8));
  // Flushing moves symbol 8 from level 2 to level 1 without its statement, and enters it once in
  // the lock list.
  parkit_flush_level(2);
  EXPECT_EQ(parkit_level_find(2, 8), nullptr);
  ASSERT_NE(parkit_level_find(1, 8), nullptr) << "handed outward";
  EXPECT_EQ(parkit_level_find(1, 8)->statement, nullptr);
  EXPECT_EQ(parkit_lock_count(), 1);
  EXPECT_EQ(symbols(parkit_lock), "8");
  parkit_level_remove(0, 7);
  EXPECT_EQ(parkit_level_find(0, 7), nullptr);
}

}  // namespace
}  // namespace lor::test
