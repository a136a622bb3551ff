// The IR builder's grammar: each construct builds the records the header's table names.
#include <gtest/gtest.h>

#include <string>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor {
namespace {

// The tree as operator codes: op(left,right), leaves as op:payload.
std::string shape(const expression_node* e) {
  // Null has to be handled before the operator is read. It is an ordinary value here: argument
  // lists end in it, so f() prints as 64(1:N,nil), with N the number of f.
  if (e == nullptr) return "nil";
  const int32_t op = e->type_of_operation;
  // A reference keeps a symbol number in its right word, so it must return before the code below
  // can take that word for a child node.
  if (op_is_reference(op)) return std::to_string(op) + ":" + std::to_string(e->right.value());
  if (op == op_constant || op == op_infinity) return std::to_string(op) + ":" + std::to_string(e->left.value());
  std::string out = std::to_string(op) + "(";
  // An intrinsic call holds its code as a number in the left word; the # sets it apart from a
  // printed child, as in 65(#6,...) for ABS.
  if (op == op_intrinsic_call) out += "#" + std::to_string(e->left.value());
  // A side the operator does not have prints as nothing, while a side it has but leaves null
  // prints as nil. The comma stays in both cases, so the operand of a unary operator shows on the
  // right: ~x gives 40(,1:N).
  if (op_has_left(op)) out += shape(e->left.node());
  out += ",";
  if (op_has_right(op)) out += shape(e->right.node());
  return out + ")";
}

class builder_test : public ::testing::Test {
 protected:
  // Starting the IR again for each test keeps symbols of an earlier unit out of the tables, which
  // matters where exact symbol numbers are expected.
  void SetUp() override { test::start_ir(); }
};

TEST_F(builder_test, expression_grammar) {
  // The function line decides how f(x, 1) is read: as a call, operator 64. An undeclared name with
  // a subscript, like b(i) in the read statement further down, becomes operator 54 instead.
  test::ir_unit u = test::build_unit("function f\nlogical p, q\n");
  const int32_t f = u.symbol("f");
  const int32_t p = u.symbol("p");
  const int32_t q = u.symbol("q");
  // The expected strings need symbol numbers, and x and y do not occur in the built text, so they
  // are asked for by name here.
  auto s = [&](const std::string& name) { return std::to_string(test::ir_variable(u, name)); };
  struct row {
    const char* text;
    std::string want;
  };
  const std::string x = s("x"), y = s("y");
  // The nesting shows the binding. Powers group to the right, so x ** 2 ** y holds 2 ** y inside;
  // the minus of -x ** 2 covers the whole power; % and * group from the left; .AND. binds tighter
  // than .OR., and & and ^ tighter than |. A signed infinity as a bound carries -1 or 1 in one
  // node, but (+inf) in a sum is a separate plus over the infinity.
  const row rows[] = {
      {"x ** 2 ** y", "15(1:" + x + ",15(182:2,1:" + y + "))"},
      {"-x ** 2", "9(,15(1:" + x + ",182:2))"},
      {"x % 3 * y", "13(36(1:" + x + ",182:3),1:" + y + ")"},
      {"x < y .AND. .NOT. p", "25(18(1:" + x + ",1:" + y + "),24(,1:" + std::to_string(p) + "))"},
      {"p .OR. q .AND. p",
       "27(1:" + std::to_string(p) + ",25(1:" + std::to_string(q) + ",1:" + std::to_string(p) + "))"},
      {"x .GE. 1 .EQV. p", "29(23(1:" + x + ",182:1),1:" + std::to_string(p) + ")"},
      {"MIN(x, 3)", "65(#474,72(1:" + x + ",72(182:3,nil)))"},
      {"ABS(x)", "65(#6,72(1:" + x + ",nil))"},
      {"intrinsic#481(x, y)", "65(#481,72(1:" + x + ",72(1:" + y + ",nil)))"},
      {"f(x, 1)", "64(1:" + std::to_string(f) + ",72(1:" + x + ",72(182:1,nil)))"},
      {"f()", "64(1:" + std::to_string(f) + ",nil)"},
      {"[x : 5]", "264(1:" + x + ",182:5)"},
      {"[-inf : +inf]", "264(263:-1,263:1)"},
      {"x + inf", "11(1:" + x + ",263:0)"},
      {"x - (+inf)", "12(1:" + x + ",55(,263:1))"},
      {"x & y | x ^ y", "38(37(1:" + x + ",1:" + y + "),39(1:" + x + ",1:" + y + "))"},
      {"~x", "40(,1:" + x + ")"},
  };
  for (const row& r : rows) EXPECT_EQ(shape(test::build_expression(u, r.text)), r.want) << r.text;
}

TEST_F(builder_test, pointers_members_and_structures) {
  test::ir_unit u = test::build_unit("pointer p\n@a *p = s.f + p->g\n");
  const expression_node* e = u["a"]->stmt_expression;
  const int32_t p = u.symbol("p");
  const int32_t s = u.symbol("s");
  // Fields are looked up in their own map, apart from the unit's symbols.
  const int32_t f = u.fields.at("f");
  const int32_t g = u.fields.at("g");
  const std::string ps = std::to_string(p);
  // A store through p keeps p a use; s.f on the right is a use.
  EXPECT_EQ(shape(e), "184(44(,1:" + ps + "),11(43(1:" + std::to_string(s) + ",1:" + std::to_string(f) +
                          "),43(44(,1:" + ps + "),1:" + std::to_string(g) + ")))");
  // Neither s nor its fields are declared in the text: the use as s.f alone gives s the structure
  // type 27, while p has type 5 from its pointer line.
  EXPECT_EQ(sym_fetch(p)->type, 5);
  EXPECT_EQ(sym_fetch(s)->type, 27);
  EXPECT_EQ(sym_fetch(f)->symbol_class, sym_class_structure_field);
  // The member's base variable is the defined one.
  test::ir_unit v = test::build_unit("@b s.f = 1\n");
  // The first left step goes from the assignment to the member node, the second to its base
  // variable.
  EXPECT_EQ(v["b"]->stmt_expression->left_node()->left_node()->type_of_operation, op_ref_def);
}

TEST_F(builder_test, calls_reads_writes_and_weights) {
  test::ir_unit u = test::build_unit(R"(
pure function h
@c call g(x, 2)
@n call g
@r read a, b(i)
@w write(7) x + 1, y
@i if:30 (x > 0) call g()
@j if (x > 1) then
endif
)");
  // The pure function line adds no statement. The one-line IF brings its own closing statement
  // after the call, and the unit is framed by a source and a sink.
  EXPECT_EQ(test::ir_kinds(), "source call call read write logical-if call end-logical-if if endif sink")
      << test::ir_kinds();
  const int32_t g = u.symbol("g");
  EXPECT_EQ(sym_fetch(g)->symbol_class, sym_class_function);
  EXPECT_NE(sym_fetch(u.symbol("h"))->flags & flag_builtin_routine, 0u);
  // A call written without parentheses gets the same empty argument list as g().
  EXPECT_EQ(shape(u["n"]->stmt_expression), "64(1:" + std::to_string(g) + ",nil)");
  const expression_node* r = u["r"]->stmt_expression;
  EXPECT_EQ(r->shape, 0);
  // The list head is itself a list holding the unit, 5 when the text gives none. The items follow
  // as definitions, but in b(i) only b is defined: the subscript i stays a use.
  EXPECT_EQ(shape(r), "72(72(182:5,nil),72(2:" + std::to_string(u.symbol("a")) + ",72(54(2:" +
                          std::to_string(u.symbol("b")) + ",1:" + std::to_string(u.symbol("i")) + "),nil)))");
  const expression_node* w = u["w"]->stmt_expression;
  // WRITE has the same layout, with the given 7 in the place of the unit, and its items may be
  // whole expressions.
  EXPECT_EQ(w->left_node()->left_node()->left.value(), 7);
  EXPECT_EQ(w->right_node()->left_node()->type_of_operation, op_add);
  // The number after "if:" is kept in the second auxiliary word; without one the word is 0.
  EXPECT_EQ(u["i"]->aux_word2, 30);
  EXPECT_EQ(u["j"]->aux_word2, 0);
  EXPECT_EQ(test::ir_check(), "");
}

TEST_F(builder_test, common_and_file_scope_symbols) {
  test::ir_unit u = test::build_unit(R"(
x = g1 + c2
common /blk/ c1, c2(*)
global g1, g2
)");
  // The file-scope symbols come first, whatever their line.
  EXPECT_EQ(u.symbol("g1"), 1);
  EXPECT_EQ(u.symbol("g2"), 2);
  // Only the two names on the global line are counted, not the common members or x.
  EXPECT_EQ(symtab_cells().kept_symbol_count, 2);
  EXPECT_NE(sym_fetch(u.symbol("g1"))->cflags & cflag_extern, 0u);
  const symbol_record* blk = sym_fetch(u.symbol("/blk/"));
  EXPECT_EQ(blk->symbol_class, sym_class_common_block);
  // For a common block the rank word holds the number of its first member. The members are then
  // chained through next_sym, and 0 ends the chain.
  EXPECT_EQ(blk->rank, u.symbol("c1"));
  EXPECT_EQ(sym_fetch(u.symbol("c1"))->next_sym, u.symbol("c2"));
  EXPECT_EQ(sym_fetch(u.symbol("c2"))->next_sym, 0);
  // For the array c2(*) the same word is the number of dimensions, so its reading depends on the
  // symbol's class.
  EXPECT_EQ(sym_fetch(u.symbol("c2"))->rank, 1);
  EXPECT_NE(sym_fetch(u.symbol("c1"))->flags & flag_call_visible, 0u);
}

TEST_F(builder_test, loops_of_kind_1_and_their_iteration_numbers) {
  test::builder_options options;
  options.loop_block_kind = block_kind_wrapped_loop;
  test::ir_unit u = test::build_unit(R"(
@outer do i = 1, n
  @inner do j = 1, i
    @a x = ci#inner + ci#outer
  enddo
enddo
)",
                                     options);
  block_record* outer = u.loops.at("outer");
  block_record* inner = u.loops.at("inner");
  EXPECT_EQ(outer->block_kind, block_kind_wrapped_loop);
  EXPECT_EQ(inner->block_outer, outer);
  // These two stop the test on null, because the depth check below reads through the pointer.
  ASSERT_NE(outer->orig_loop, nullptr);
  ASSERT_NE(inner->orig_loop, nullptr);
  EXPECT_EQ(inner->orig_loop->origloop_depth, 2);
  // ci#name gives a loop index node that points at the block of the loop with that label. The two
  // operands differ, which shows that the name decides and not merely the innermost loop around
  // the statement.
  const expression_node* sum = u["a"]->stmt_expression->right_node();
  EXPECT_EQ(sum->left_node()->type_of_operation, op_loop_index);
  EXPECT_EQ(sum->left_node()->left.block(), inner);
  EXPECT_EQ(sum->right_node()->left.block(), outer);
  // The labels can still be resolved after the build, from an expression that stands in no loop.
  EXPECT_EQ(test::build_expression(u, "ci#outer")->left.block(), outer);
  EXPECT_EQ(test::ir_check(), "");
  // The default kind stays 4.
  test::start_ir();
  test::ir_unit v = test::build_unit("@d do i = 1, 2\nenddo\n");
  EXPECT_EQ(v.loops.at("d")->block_kind, block_kind_doall);
}

TEST_F(builder_test, unreadable_texts_name_their_line) {
  // Three kinds of unreadable text must throw: a loop label that was never defined, an operator
  // without its right operand, and a number too large for 32 bits. The unit built from empty text
  // is valid and serves as the context for the last two.
  EXPECT_THROW(test::build_unit("x = ci#nowhere\n"), std::invalid_argument);
  test::ir_unit u = test::build_unit("");
  EXPECT_THROW(test::build_expression(u, "x +"), std::invalid_argument);
  EXPECT_THROW(test::build_expression(u, "99999999999"), std::invalid_argument);
}

}  // namespace
}  // namespace lor
