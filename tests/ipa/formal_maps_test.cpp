// Call-site collection over small C files: the sites, their actual values, the unknown-effects
// mark, the trip products, re-analysis, and inputs of 100,000 terms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipa_test_support.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"

namespace lor::test {
namespace {

class formal_maps_test : public ipa_fixture {};

// Follows the outgoing chain from its head, so the result also shows the order of the sites, which
// the tests expect to be source order.
std::vector<int32_t> site_lines(const ipa_procedure_record* p) {
  std::vector<int32_t> lines;
  for (const ipa_call_site_record* s = p->outgoing_first; s != nullptr; s = s->next_outgoing) lines.push_back(s->line);
  return lines;
}

TEST_F(formal_maps_test, calls_of_external_routines) {
  ASSERT_TRUE(analyse("int printf(const char *, ...);\n"
                      "void hello(void) {\n"
                      "  printf(\"a\");\n"
                      "  printf(\"b%d\", 2);\n"
                      "}\n"))
      << errors();
  const ipa_procedure_record* hello = find("hello");
  ASSERT_NE(hello, nullptr);
  // A string literal is a file-scope symbol whose address the call takes: unknown effects.
  EXPECT_EQ(hello->flags, ipa_flag_function | ipa_flag_unknown);
  EXPECT_EQ(site_lines(hello), (std::vector<int32_t>{3, 4}));
  const ipa_procedure_record* printf_record = find("printf");
  ASSERT_NE(printf_record, nullptr);
  EXPECT_EQ(printf_record->flags, ipa_flag_external);
  // Both sites lie in hello, so printf has one distinct caller and one live reference but two
  // incoming sites.
  EXPECT_EQ(printf_record->distinct_callers, 1);
  EXPECT_EQ(printf_record->live_references, 1);
  EXPECT_EQ(printf_record->incoming_count, 2);
  EXPECT_EQ(hello->outgoing_first->actual_count, 1);
  // The variable part of the argument list counts as well: the format and the 2 make two actuals.
  EXPECT_EQ(hello->outgoing_first->next_outgoing->actual_count, 2);
}

// Which routines do what their callers cannot see.
TEST_F(formal_maps_test, unknown_effects) {
  ASSERT_TRUE(analyse("int g;\n"
                      "int (*pf)(int);\n"
                      "struct S { int a; };\n"
                      "void global_store(void) { g = 1; }\n"
                      "int global_read(void) { return g; }\n"
                      "void through_pointer(void) { (*pf)(1); }\n"
                      "int init(int *v, int n) { int i; for (i = 0; i < n; i++) v[i] = 0; return n; }\n"
                      "void deref_store(int *p) { *p = 1; }\n"
                      "void deref_update(int *p) { *p += 1; }\n"
                      "void member_store(struct S *s) { s->a = 1; }\n"
                      "int local_only(int a, int b) { int k; k = a + b; return k; }\n"
                      "int pointer_read(int *p) { return *p; }\n"
                      "void pointer_move(int *p) { int *q; q = p; q++; }\n"
                      "int pointer_sum(int *v, int n) { int i, s; s = 0; for (i = 0; i < n; i++) s = s + v[i]; return s; }\n"))
      << errors();
  // Storing to a global or through a pointer sets the mark, whether by assignment, update, member
  // or subscript, and so does a call through a pointer. Reading a global or a pointed-to value
  // does not, nor does moving a local pointer, as pointer_move does with q.
  const struct {
    const char* name;
    bool unknown;
  } cases[] = {
      {"global_store", true},  {"global_read", false},  {"through_pointer", true}, {"init", true},
      {"deref_store", true},   {"deref_update", true},  {"member_store", true},    {"local_only", false},
      {"pointer_read", false}, {"pointer_move", false}, {"pointer_sum", false},
  };
  for (const auto& c : cases) EXPECT_EQ(unknown(c.name), c.unknown) << c.name;
}

TEST_F(formal_maps_test, two_calls_to_one_callee) {
  ASSERT_TRUE(analyse("void work(int);\n"
                      "void run(int n) {\n"
                      "  work(1);\n"
                      "  n = n + 1;\n"
                      "  work(n);\n"
                      "}\n"))
      << errors();
  const ipa_procedure_record* run = find("run");
  EXPECT_EQ(site_lines(run), (std::vector<int32_t>{3, 5}));
  // Two sites in the same routine still make one distinct caller.
  EXPECT_EQ(find("work")->distinct_callers, 1);
  EXPECT_EQ(run->argument_count, 1);
}

TEST_F(formal_maps_test, actual_values) {
  ASSERT_TRUE(analyse("void callee(int a, int b, int c);\n"
                      "void caller(int n) { callee(5, n, 2 * 3); }\n"))
      << errors();
  const ipa_call_site_record* s = find("caller")->outgoing_first;
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->actual_count, 3);
  EXPECT_EQ(s->slots[0].kind, ipa_slot_ordinary);
  ASSERT_NE(s->slots[0].values, nullptr);
  // A literal argument becomes a single integer value that starts at offset 0 and covers one
  // element.
  EXPECT_EQ(s->slots[0].values->integer, 5);
  EXPECT_EQ(s->slots[0].values->offset, 0);
  EXPECT_EQ(s->slots[0].values->length, 1);
  EXPECT_EQ(s->slots[0].values->flags, ipa_value_integer | ipa_value_met);
  // The caller's own formal n has no known value at the call. Its slot is closed and holds no
  // value records.
  EXPECT_EQ(s->slots[1].kind, ipa_slot_ordinary | ipa_slot_closed);
  EXPECT_EQ(s->slots[1].values, nullptr);
  ASSERT_NE(s->slots[2].values, nullptr);
  // The expression 2 * 3 arrives as the one integer 6.
  EXPECT_EQ(s->slots[2].values->integer, 6);
}

TEST_F(formal_maps_test, formals_recorded_and_a_differing_count_is_left_out) {
  ipa_procedure_record* f = ipa_procedure_for_name(cs("f"), true, 0);
  // Gives f three arguments before its definition is seen. The definition below has one, so the
  // counts disagree.
  ASSERT_FALSE(ipa_store_arguments(f, 3));
  ASSERT_TRUE(analyse("void g(void);\n"
                      "void f(int a) { g(); }\n"
                      "void h(int a, char *s) { g(); }\n"))
      << errors();
  // f does call g, but no site is recorded for it, and its flags still describe an external
  // routine.
  EXPECT_EQ(f->outgoing_count, 0);
  EXPECT_EQ(f->flags, ipa_flag_external | ipa_flag_function);
  const ipa_procedure_record* h = find("h");
  ASSERT_EQ(h->argument_count, 2);
  EXPECT_EQ(h->arguments[0].element_size, 4);
  EXPECT_EQ(h->arguments[0].shape, 2);
  // For char *s the size is that of the character pointed to, not of the pointer.
  EXPECT_EQ(h->arguments[1].element_size, 1);
}

TEST_F(formal_maps_test, analysing_again_replaces_the_sites) {
  ASSERT_TRUE(parse_first_unit("void a(void); void b(void);\n"
                               "void top(void) {\n"
                               "  a();\n"
                               "  b();\n"
                               "}\n")
                  .syntax_errors == 0)
      << errors();
  ipa_populate_formal_maps(0, 0);
  ipa_procedure_record* top = find("top");
  ipa_procedure_record* b = find("b");
  ipa_procedure_record* b_callee = ipa_procedure_for_name(cs("b_callee"), true, 0);
  // b is only declared, so its own call is recorded by hand. This makes a chain from top over b to
  // b_callee, through which a lost reference can travel.
  ipa_record_call_site(b, b_callee, 1, 0, 1, 0);
  EXPECT_EQ(b->live_references, 1);
  // The call of b is expanded in line: its statement goes, and the late analysis runs.
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->line == 4 && s->stmt_expression != nullptr && s->stmt_expression->type_of_operation == op_call)
      s->type_of_statement = stmt_kind_deleted;
  ipa_populate_formal_maps(1, 0);
  EXPECT_EQ(site_lines(top), (std::vector<int32_t>{3}));
  EXPECT_EQ(find("a")->live_references, 1);
  EXPECT_EQ(b->live_references, 0);
  EXPECT_EQ(b->distinct_callers, 0);
  EXPECT_EQ(b_callee->live_references, 0);  // transitively
  EXPECT_EQ(b_callee->distinct_callers, 1);
}

TEST_F(formal_maps_test, several_entries_record_no_values) {
  ASSERT_EQ(parse_first_unit("void callee(int a);\n"
                             "void two(void) { callee(5); }\n")
                .syntax_errors,
            0)
      << errors();
  statement_record* source = current_unit_globals.flow_source;
  // The unit's single entry is listed twice, which makes the flow source look as if it had two
  // successors.
  statement_record* entries[2] = {source->flow_succs[0], source->flow_succs[0]};
  flow_link_array kept = source->flow_succs;
  source->flow_succs = entries;
  source->flow_succ_count = 2;
  ipa_populate_formal_maps(0, 0);
  // The replacement array is local to this test, so the original links must be back before it goes
  // out of scope.
  source->flow_succs = kept;
  source->flow_succ_count = 1;
  const ipa_call_site_record* s = find("two")->outgoing_first;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->next_outgoing, nullptr);  // the second pass replaced the first one's site
  EXPECT_EQ(s->slots[0].kind, ipa_slot_ordinary);
  // With one entry the literal 5 would have left a value here, as in actual_values. With two, the
  // slot keeps its ordinary kind but gets no value.
  EXPECT_EQ(s->slots[0].values, nullptr);
}

TEST_F(formal_maps_test, trip_products) {
  struct chain_case {
    std::vector<int32_t> estimates;  // innermost first, below the unit's block
    int32_t product;
  };
  // An estimate of 0 or -1 counts as 8 trips: 100 * 8 is 800, and 3 * 8 * 5 is 120. The product
  // stops at the largest 32-bit integer: 65536 * 65536 would be 4294967296, so 2147483647 is
  // expected. With no loop around the call it is 1.
  const chain_case cases[] = {
      {{}, 1},
      {{100, -1}, 800},
      {{3, 0, 5}, 120},
      {{65536, 65536}, 2147483647},
      {{2147483647, 1}, 2147483647},
  };
  for (const chain_case& c : cases) {
    // One block more than there are estimates, because the last one stands for the unit. The
    // vector gets its full size at once, so the addresses kept in block_outer stay valid.
    std::vector<block_record> blocks(c.estimates.size() + 1);
    blocks.back().block_kind = block_kind_unit;
    for (std::size_t i = 0; i < c.estimates.size(); ++i) {
      blocks[i].block_kind = block_kind_wrapped_loop;
      blocks[i].block_number_word = c.estimates[i];
      blocks[i].block_outer = &blocks[i + 1];
    }
    EXPECT_EQ(ipa_block_trip_product(&blocks.front()), c.product);
  }
  // A site outside any block counts as executed once.
  EXPECT_EQ(ipa_block_trip_product(nullptr), 1);
}

TEST_F(formal_maps_test, calls_in_loops_take_depth_and_trip) {
  ASSERT_TRUE(analyse("void w(int);\n"
                      "void nest(int n) {\n"
                      "  int i, j;\n"
                      "  for (i = 0; i < n; i++)\n"
                      "    for (j = 0; j < n; j++)\n"
                      "      w(j);\n"
                      "}\n"))
      << errors();
  const ipa_call_site_record* s = find("nest")->outgoing_first;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->nest_depth, 2);
  // Neither loop has a known bound, so each counts as 8 trips and the product is 8 * 8.
  EXPECT_EQ(s->trip_product, 64);
}

// A 100,000-term sum with a call at its far end, and a call of 100,000 arguments.
TEST_F(formal_maps_test, long_expressions) {
  ASSERT_EQ(parse_first_unit("int k(int);\n"
                             "int g;\n"
                             "void big(int x) {\n"
                             "  x = 0;\n"
                             "  x = 1;\n"
                             "}\n")
                .syntax_errors,
            0)
      << errors();
  // The two assignments only provide statements to work on; their right sides are replaced below
  // by trees too large to write as source text.
  std::vector<statement_record*> assignments;
  for (statement_record* s = current_unit_globals.first_statement; s != nullptr; s = s->lexical_succ)
    if (s->type_of_statement == stmt_kind_assignment) assignments.push_back(s);
  ASSERT_EQ(assignments.size(), 2u);
  // Taking the symbol of a local variable keeps the assignments from being stores to a global, so
  // big must not get the unknown-effects mark.
  const int32_t x = assignments[0]->stmt_expression->left_node()->right_value();  // a local
  int32_t callee = 0;
  for (int32_t n = 1; n <= sym_count(); ++n) {
    char name[8];
    int32_t length = 0;
    sym_name(n, name, sizeof name, length);
    if (length == 1 && name[0] == 'k') callee = n;
  }
  ASSERT_NE(callee, 0);
  // The call k(1) is the innermost left operand. Each step of the loop puts the tree so far on the
  // left of a new addition, so the call ends up 100,000 levels down, where a walk that recursed on
  // left operands would need a stack frame for each level.
  expression_node* sum = expr_make_op(expr_make_symref(callee, op_ref_use), op_call,
                                      expr_make_op(expr_make_int_constant(1), op_list, nullptr));
  for (int i = 0; i < 100000; ++i) sum = expr_make_op(sum, op_add, expr_make_symref(x, op_ref_use));
  assignments[0]->stmt_expression->set_right_node(sum);
  expression_node* list = nullptr;
  // Each new node goes in front of the list. The last constant made, 99999, is therefore the first
  // argument, and 0 is the last.
  for (int i = 0; i < 100000; ++i) list = expr_make_op(expr_make_int_constant(i), op_list, list);
  assignments[1]->stmt_expression->set_right_node(
      expr_make_op(expr_make_symref(callee, op_ref_use), op_call, list));
  ipa_populate_formal_maps(0, 0);
  const ipa_procedure_record* big = find("big");
  ASSERT_EQ(big->outgoing_count, 2);
  EXPECT_EQ(big->outgoing_first->actual_count, 1);
  const ipa_call_site_record* wide = big->outgoing_first->next_outgoing;
  ASSERT_EQ(wide->actual_count, 100000);
  ASSERT_NE(wide->slots[99999].values, nullptr);
  EXPECT_EQ(wide->slots[0].values->integer, 99999);
  EXPECT_EQ(wide->slots[99999].values->integer, 0);
  EXPECT_FALSE(unknown("big"));
  ipa_remove_call_sites(find("big"), true, true);
  // Both sites in big call k, so removing them leaves k without a live reference.
  EXPECT_EQ(find("k")->live_references, 0);
}

TEST_F(formal_maps_test, variable_recording) {
  ASSERT_EQ(parse_first_unit("void v(int n) {\n"
                             "  int a[5], b[5];\n"
                             "  a[2] = 7;\n"
                             "  b[n] = 1;\n"
                             "}\n")
                .syntax_errors,
            0)
      << errors();
  ipa_maps_init();
  // The second argument is 1 here and 0 in the other tests; this run records values of variables
  // as well as call sites.
  ipa_populate_formal_maps(0, 1);
  int32_t a = 0;
  int32_t b = 0;
  for (int32_t n = 1; n <= sym_count(); ++n) {
    char name[8];
    int32_t length = 0;
    sym_name(n, name, sizeof name, length);
    if (length == 1 && name[0] == 'a') a = n;
    if (length == 1 && name[0] == 'b') b = n;
  }
  ASSERT_NE(a, 0);
  ipa_variable_record* va = ipa_variable_of_symbol(a);
  // Asking again must return the same record, not make a second one.
  EXPECT_EQ(ipa_variable_of_symbol(a), va);
  EXPECT_EQ(va->element_size, 4);
  int32_t lower = -1;
  ASSERT_TRUE(ipa_array_is_suitable(a, lower));
  bool mismatch = false;
  // The offset counts elements from the array's lower bound, so subscript 2 becomes 2 - lower.
  // Lower starts at -1 and is set by the suitability check, which has to come first.
  const ipa_value_record* seven = ipa_covering_value(va, 2 - lower, 1, mismatch);
  ASSERT_NE(seven, nullptr);
  EXPECT_EQ(seven->integer, 7);
  // b is stored to with the unknown subscript n, so the element written cannot be told and the
  // variable is closed.
  EXPECT_EQ(ipa_variable_of_symbol(b)->flags & ipa_formal_closed, ipa_formal_closed);
  // Comes last because va and seven point to records of the maps.
  ipa_maps_destroy();
}

}  // namespace
}  // namespace lor::test
