// PARALLEL SECTIONS into a parallel region, on units built from parsed C (no C pragma makes the
// construct): the statement layout with the section directives, the 787 clause naming the
// sections that flow into the next one, the clauses from the loop kit, a DO index inside a section
// given a private copy whose final value is copied back once per source loop, and the stop when an
// END SECTION is followed by nothing.
#include "parallel/parconv.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/symutil.hpp"
#include "parallel/parallel_loop_kit.hpp"
#include "parallel/pardir.hpp"
#include "parallel/region_conversion_fixture.hpp"
#include "support/c_loop_fixture.hpp"

namespace lor::test {
namespace {

class parconv_test : public c_loop_fixture {
 protected:
  static statement_record* make(int32_t kind, expression_node* e, statement_record* before) {
    statement_record* s = nullptr;
    stmt_create(s, kind, e, before->line, 0, before, nullptr, false, nullptr, nullptr);
    return s;
  }
  static statement_record* make_after(int32_t kind, statement_record* after) {
    statement_record* s = nullptr;
    stmt_create(s, kind, nullptr, after->line, 0, nullptr, after, false, nullptr, nullptr);
    return s;
  }
  static statement_record* assignment_to(const std::string& name) {
    for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
      if (s->type_of_statement == stmt_kind_assignment && s->stmt_expression != nullptr &&
          expr_base_reference_symbol(s->stmt_expression->left_node()) == region_symbol(name))
        return s;
    return nullptr;
  }
  // Sections around x = 1 and around the statements from y = 2 to the last one given, the whole
  // in a PARALLEL SECTIONS construct whose local list names `local`.
  block_record* build_sections(statement_record* last_of_second, const std::string& local) {
    statement_record* x = assignment_to("x");
    statement_record* y = assignment_to("y");
    expression_node* list = expr_make_op(
        expr_make_op(expr_make_symref(region_symbol(local), op_ref_list), op_list, nullptr), op_do_local, nullptr);
    statement_record* begin = make(stmt_kind_parallel_sections, list, x);
    make(stmt_kind_begin_section, nullptr, x);
    make_after(stmt_kind_end_section, x);
    make(stmt_kind_begin_section, nullptr, y);
    statement_record* end_second = make_after(stmt_kind_end_section, last_of_second);
    statement_record* end = make_after(stmt_kind_end_parallel_sections, end_second);
    return add_block(block_kind_region, begin, end);
  }
  // The statements of the unit from the region's first null statement on, one letter each: N null,
  // R region, E end of region, S section begin, s section end, A assignment, D DO, d enddo.
  static std::string layout(block_record* region) {
    std::string out;
    for (const statement_record* s = region->block_first; s != nullptr; s = s->lexical_succ) {
      const expression_node* e = s->stmt_expression;
      const int32_t code = s->type_of_statement == stmt_kind_directive && e != nullptr ? e->left_value() : 0;
      switch (s->type_of_statement) {
        case stmt_kind_null: out += 'N'; break;
        case stmt_kind_assignment: out += 'A'; break;
        case stmt_kind_do: out += 'D'; break;
        case stmt_kind_enddo: out += 'd'; break;
        case stmt_kind_directive:
          out += code == 738 ? 'R' : code == 724 ? 'E' : code == 692 ? 'S' : code == 682 ? 's' : '?';
          break;
        default: out += '.'; break;
      }
      if (code == 724) break;
    }
    return out;
  }
  static std::vector<const statement_record*> directives(int32_t code, block_record* region) {
    std::vector<const statement_record*> found;
    for (const statement_record* s = region->block_first; s != nullptr; s = s->lexical_succ) {
      if (s->type_of_statement == stmt_kind_directive && s->stmt_expression != nullptr &&
          s->stmt_expression->left_value() == code)
        found.push_back(s);
      if (s == region->block_last) break;
    }
    return found;
  }
};

TEST_F(parconv_test, TwoSectionsBecomeARegionWithSectionDirectives) {
  parse_loops("int a[8]; void f(int n) { int i, x, y, t; x = 1; y = 2; t = y; a[0] = x + t + n; }\n");
  block_record* region = build_sections(assignment_to("t"), "t");
  statement_record* first = region->block_first;
  parkit_module_init();
  parconv_convert_unit();
  EXPECT_EQ(layout(region), "NRNSANNSAANsNE");
  const std::vector<const statement_record*> begins = directives(dcode_section_begin, region);
  ASSERT_EQ(begins.size(), 2u);
  const expression_node* first_name = begins[0]->stmt_expression->right_node();
  ASSERT_EQ(first_name->type_of_operation, op_list);
  const int32_t first_section = first_name->left_node()->right_value();
  EXPECT_EQ(first_name->right_node(), nullptr);
  // The second section lists the first as a predecessor.
  const expression_node* second_name = begins[1]->stmt_expression->right_node();
  const expression_node* predecessors = second_name->right_node();
  ASSERT_NE(predecessors, nullptr);
  EXPECT_EQ(predecessors->left_value(), dcode_wait);
  EXPECT_EQ(predecessors->right_node()->left_node()->right_value(), first_section);
  EXPECT_EQ(sym_fetch(first_section)->type, 14);
  // The region's clauses: x and y shared; t, named by the construct's local list without either of
  // the bits 0x81, stays itself and is private (last local: without the lifetime sets every
  // variable counts as live after the construct).
  const std::vector<const statement_record*> regions = directives(dcode_parallel_region, region);
  ASSERT_EQ(regions.size(), 1u);
  std::set<int32_t> shared, last_local, local;
  pardir_clause_symbols_to_set(regions[0], shared, dcode_shared, dcode_shared);
  pardir_clause_symbols_to_set(regions[0], last_local, dcode_last_local, dcode_last_local);
  pardir_clause_symbols_to_set(regions[0], local, dcode_local, dcode_local);
  EXPECT_EQ(shared, (std::set<int32_t>{region_symbol("x"), region_symbol("y")}));
  EXPECT_EQ(last_local.size() + local.size(), 1u);
  EXPECT_TRUE(last_local.count(region_symbol("t")) || local.count(region_symbol("t")));
  EXPECT_FALSE(shared.count(region_symbol("t")));
  EXPECT_EQ(first->type_of_statement, stmt_kind_null);
}

TEST_F(parconv_test, ADoIndexInsideASectionGetsAPrivateCopyAndItsFinalValueOnce) {
  std::vector<block_record*> loops =
      parse_loops("int a[8]; void f(int n) { int i, x, y; x = 1; y = 2; for (i = 0; i < n; i++) a[i] = y; }\n");
  ASSERT_EQ(loops.size(), 1u);
  block_record* loop = loops[0];
  block_record* region = build_sections(loop->block_last, "x");
  const int32_t index = region_symbol("i");
  parkit_module_init();
  parconv_convert_unit();
  int32_t loop_index = 0;
  expression_node *lower = nullptr, *upper = nullptr, *step = nullptr;
  do_loop_control(loop->block_first, loop_index, lower, upper, step);
  EXPECT_NE(loop_index, index);
  EXPECT_GT(loop_index, 0);
  const statement_record* after = loop->block_last->lexical_succ;
  ASSERT_EQ(after->type_of_statement, stmt_kind_assignment);
  EXPECT_EQ(expr_base_reference_symbol(after->stmt_expression->left_node()), index);
  EXPECT_EQ(after->stmt_expression->right_node()->right_value(), loop_index);
  EXPECT_EQ(layout(region), "NRNSANNSADAdANsNE");
}

TEST_F(parconv_test, AnEndSectionFollowedByNothingStopsTheRun) {
  parse_loops("void f(void) { int x, y; x = 1; y = 2; }\n");
  const child_result r = run_in_child([] {
    statement_record* s = nullptr;
    stmt_create(s, stmt_kind_end_section, nullptr, 1, 0, nullptr, current_unit_globals.last_statement, true, nullptr,
                nullptr);
    parconv_next_statement(s);
  });
  EXPECT_NE(r.status, 0);
  EXPECT_NE((r.out + r.err).find("Convertpar625xt_nextstatemmee7v"), std::string::npos) << r.out << r.err;
}

}  // namespace
}  // namespace lor::test
