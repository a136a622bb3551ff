// DO-loop trip counts on demand and the placeholders that stand for them: C loops parsed
// in-process, their counts computed, the words and the inserted statements checked.
#include "loops/bounds_normalise.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>

#include "c_layer/parser_test_support.hpp"
#include "ir/block_delete.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_cloning.hpp"
#include "ir/loop_control.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "loops/temputil.hpp"
#include "c_layer/ctypeexpr.hpp"
#include "c_types/ctypeutil.hpp"
#include "ir/operator_tables.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

// Parses a small C function in-process and hands the tests its first DO loop. The static helpers
// turn a count word and an inserted-statement chain into something a test can compare.
class bounds_normalise_test : public parser_fixture {
 protected:
  // The first DO loop of the function, parsed; the temporaries pool ready.
  block_record* loop_of(const std::string& text) {
    // The pool's state is reset before the parse and the pool itself is set up only after it,
    // since the temporaries it hands out belong to the unit that has just been parsed.
    parser_start_clean();
    temp_pool_seam_reset();
    parse_first_unit(text);
    EXPECT_EQ(errors(), "");
    temp_pool_init();
    for (statement_record* q = current_unit_globals.first_statement; q != nullptr; q = q->lexical_succ)
      if (q->type_of_statement == stmt_kind_do) return q->block;
    // Reached only when the parsed unit holds no DO. The null return lets a caller stop with
    // ASSERT_NE instead of reading through the pointer.
    ADD_FAILURE() << "no DO loop";
    return nullptr;
  }
  // A count word as text: #symbol, or the expression it names; "none" for 0.
  static std::string word_text(int32_t word) {
    // The sign tells the two uses of a count word apart: a positive word is a symbol number, a
    // negative one is the negated number of an expression. So 12 prints as "#12", and -12 prints
    // the expression numbered 12.
    if (word == 0) return "none";
    if (word > 0) return "#" + std::to_string(word);
    return ir_dump_expression(expr_num_to_ptr(-word, false));
  }
  // The chain is the address of its first statement held as an integer, and each statement links
  // to the next through scratch4. Zero is the empty chain and gives length 0.
  static int chain_length(std::intptr_t chain) {
    int n = 0;
    for (auto* s = reinterpret_cast<statement_record*>(chain); s != nullptr;
         s = reinterpret_cast<statement_record*>(s->scratch4))
      ++n;
    return n;
  }
};

// The text after the loop header is the loop's body, not a statement behind the loop: "for (...)"
// followed by " a[0] = i;". Tests rely on this when they take block_first->lexical_succ as the
// body assignment.
std::string function_with(const std::string& loop) {
  return "void f(int n, int *a)\n{\n    int i;\n    " + loop + " a[0] = i;\n}\n";
}

// The zero_trip member says whether the block flag is set before the count is made; it decides the
// result when the bounds give no iteration.
struct constant_case {
  const char* loop;
  bool zero_trip;
  int32_t count;
};

// The count is (upper - lower + step) / step: 1 to 10 by 3 gives 12 / 3 = 4, and 10 down to 1
// gives -10 / -1 = 10. For 5 to 1 the formula gives -3, which becomes 0 when the loop may run zero
// times and 1 when it may not.
TEST_F(bounds_normalise_test, ConstantBoundsGiveAConstantCount) {
  const constant_case cases[] = {
      {"for (i = 1; i <= 10; i += 3)", true, 4},  {"for (i = 5; i <= 1; i++)", false, 1},
      {"for (i = 5; i <= 1; i++)", true, 0},      {"for (i = 10; i >= 1; i--)", true, 10},
      {"for (i = 3; i <= 12; i += 3)", true, 4},
  };
  for (const constant_case& c : cases) {
    SCOPED_TRACE(c.loop);
    block_record* b = loop_of(function_with(c.loop));
    ASSERT_NE(b, nullptr);
    // The flag is set or cleared explicitly in both branches, so the expected count does not
    // depend on what the parser left in it.
    if (c.zero_trip)
      b->block_flags2 |= block_flag2_zero_trip;
    else
      b->block_flags2 &= ~block_flag2_zero_trip;
    std::intptr_t chain = 0;
    bounds_normalise_loop(b, chain, 0);
    int32_t value = -1;
    // A negative word means an expression and not a temporary. It must be checked first, because
    // the next line negates the word to look the expression up.
    ASSERT_LT(b->bound_expressions[block_bound_tripcount], 0);
    EXPECT_TRUE(expr_constant_value(expr_num_to_ptr(-b->bound_expressions[block_bound_tripcount], false), value, 0));
    EXPECT_EQ(value, c.count);
    // A request with 0 as the last argument fills only the trip count. The raw word stays 0, and a
    // constant needs no statement in front of the loop, so the chain stays empty.
    EXPECT_EQ(b->bound_expressions[block_bound_raw_tripcount], 0);
    EXPECT_EQ(chain_length(chain), 0);
    EXPECT_IR_CONSISTENT();
  }
}

// The last argument 1 asks for the raw count. With constant bounds the ordinary count is filled by
// the same call, and since the loop runs four times both words are 4.
TEST_F(bounds_normalise_test, ARawRequestOnConstantBoundsFillsBothWords) {
  block_record* b = loop_of(function_with("for (i = 1; i <= 10; i += 3)"));
  std::intptr_t chain = 0;
  bounds_normalise_loop(b, chain, 1);
  EXPECT_EQ(word_text(b->bound_expressions[block_bound_tripcount]), "4");
  EXPECT_EQ(word_text(b->bound_expressions[block_bound_raw_tripcount]), "4");
}

// For 1 to n by 1 the count is n itself. With the zero-trip flag cleared the loop counts as
// running at least once, so the word becomes MAX0(n, 1). The invariant mark on the upper bound
// lets the expression read n directly, which is why no statement is inserted.
TEST_F(bounds_normalise_test, AnUpperBoundInATemporaryGivesMax0WithoutStatements) {
  block_record* b = loop_of(function_with("for (i = 1; i <= n; i++)"));
  b->block_flags |= block_flag_upper_invariant;
  b->block_flags2 &= ~block_flag2_zero_trip;
  std::intptr_t chain = 0;
  bounds_normalise_loop(b, chain, 0);
  const std::string text = word_text(b->bound_expressions[block_bound_tripcount]);
  const expression_node* count = expr_num_to_ptr(-b->bound_expressions[block_bound_tripcount], false);
  EXPECT_EQ(count->type_of_operation, op_intrinsic_call) << text;
  EXPECT_EQ(count->left_value(), bounds_intrinsic_max0) << text;  // MAX0(n, 1)
  EXPECT_EQ(chain_length(chain), 0);
  // A raw request takes the bound itself.
  bounds_normalise_loop(b, chain, 1);
  // The raw count carries no lower limit, so its expression must not be the MAX0 call that guards
  // the ordinary count.
  EXPECT_NE(expr_num_to_ptr(-b->bound_expressions[block_bound_raw_tripcount], false)->type_of_operation,
            op_intrinsic_call);
}

// The count would be 2147483646 + 2147483647 + 1 = 4294967294, which does not fit in 32 signed
// bits. The constant form is therefore not taken, although both bounds are constants, and the
// count ends up in a temporary.
TEST_F(bounds_normalise_test, OverflowingConstantsTakeTheGeneralFormAndASecondCallHoistsNothingTwice) {
  block_record* b = loop_of(function_with("for (i = -2147483647; i <= 2147483646; i++)"));
  std::intptr_t chain = 0;
  bounds_normalise_loop(b, chain, 0);
  EXPECT_GT(b->bound_expressions[block_bound_tripcount], 0);  // a temporary
  const int first = chain_length(chain);
  EXPECT_GE(first, 2);  // the upper bound and the count
  // The chain variable still holds the first call's statements when it is passed in again. The
  // expected length of 1 therefore covers the second call alone: the bounds already sit in
  // temporaries and only the raw count is assigned.
  bounds_normalise_loop(b, chain, 1);
  EXPECT_EQ(chain_length(chain), 1);  // only the new count
  EXPECT_GT(b->bound_expressions[block_bound_raw_tripcount], 0);
  EXPECT_IR_CONSISTENT();
}

// The parse is needed only for a live unit in which expressions can be made; the loop itself is
// not used. The expression reads symbol 3 and adds 1, so 3 is found, 4 is not, and a null
// expression uses no symbol.
TEST_F(bounds_normalise_test, TheIndexInABoundIsTestedByReferences) {
  loop_of(function_with("for (i = 0; i < n; i++)"));
  expression_node* e = expr_make_op(expr_make_symref(3, op_ref_use), op_add, expr_make_int_constant(1));
  EXPECT_TRUE(temputil_expr_uses_symbol(e, 3));
  EXPECT_FALSE(temputil_expr_uses_symbol(e, 4));
  EXPECT_FALSE(temputil_expr_uses_symbol(nullptr, 3));
}

// --- The placeholders. ---

expression_node* placeholder(int32_t op, block_record* b) {
  // A placeholder has no operand expression: its left field names the loop whose count it stands
  // for. The rewrite finds the loop through that field, so it must be set before the node is put
  // into a statement.
  expression_node* p = expr_new_node(true);
  p->type_of_operation = op;
  p->type = 14;
  p->shape = 2;
  p->set_left_block(b);
  return p;
}

// Both kinds of placeholder stand in one expression, so a single rewrite has to compute both
// counts of the loop and replace each node with the matching one.
TEST_F(bounds_normalise_test, PlaceholdersBecomeTheCountsAndNeverStayWithoutOne) {
  block_record* b = loop_of(function_with("for (i = 0; i < n; i++)"));
  statement_record* body = b->block_first->lexical_succ;
  ASSERT_EQ(body->type_of_statement, stmt_kind_assignment);
  // a[0] = tc# + utc#
  expression_node* value = expr_make_op(placeholder(op_tripcount, b), op_add, placeholder(op_raw_tripcount, b));
  // The old tree is released before the field is overwritten, because afterwards the statement no
  // longer leads to it.
  expr_dispose(body->stmt_expression);
  body->stmt_expression = expr_make_op(expr_make_symref(2, op_ref_def), op_assign, value);
  statement_record* chain = nullptr;
  temputil_rewrite_statement(body, chain);
  const std::string text = ir_dump_expression(body->stmt_expression);
  // The dump writes operators as numbers, so a placeholder that survived the rewrite would show up
  // in the text by its operator number.
  EXPECT_EQ(text.find("176"), std::string::npos) << text;
  EXPECT_EQ(text.find("181"), std::string::npos) << text;
  // The limit n is not a constant, so computing the counts puts statements in front of the loop.
  // The rewrite hands them back through the chain.
  EXPECT_NE(chain, nullptr);
  EXPECT_IR_CONSISTENT();
}

// The trip count is set by hand to MAX0(x, 1) while the raw word stays empty. The raw placeholder
// must then become x, the first argument of the call, without the lower limit of 1.
TEST_F(bounds_normalise_test, TheSecondCountOfAGuardedCountIsTheUnguardedValue) {
  block_record* b = loop_of(function_with("for (i = 0; i < n; i++)"));
  b->block_flags2 &= ~block_flag2_zero_trip;
  expression_node* x = expr_make_symref(1, op_ref_use);
  // Arguments form a right-linked list: each op_list node holds one argument on its left and the
  // rest on its right, and a null right side ends it.
  expression_node* args = expr_make_op(x, op_list, expr_make_op(expr_make_int_constant(1), op_list, nullptr));
  b->bound_expressions[block_bound_tripcount] = -expr_ptr_to_num(expr_make_call(bounds_intrinsic_max0, args, false), false);
  statement_record* body = b->block_first->lexical_succ;
  body->stmt_expression->set_right_node(placeholder(op_raw_tripcount, b));
  statement_record* chain = nullptr;
  temputil_rewrite_statement(body, chain);
  EXPECT_EQ(ir_dump_expression(body->stmt_expression->right_node()), ir_dump_expression(x));
}

// When no count can be made the rewrite must keep the placeholder node in place. Storing the
// missing count instead would leave the assignment with a null right side.
TEST_F(bounds_normalise_test, ALoopWithoutBoundsKeepsItsPlaceholder) {
  block_record* b = loop_of(function_with("for (i = 0; i < n; i++)"));
  b->block_kind = block_kind_while;  // no count can be formed for it
  statement_record* body = b->block_first->lexical_succ;
  body->stmt_expression->set_right_node(placeholder(op_tripcount, b));
  statement_record* chain = nullptr;
  temputil_rewrite_statement(body, chain);
  ASSERT_NE(body->stmt_expression->right_node(), nullptr);
  EXPECT_EQ(body->stmt_expression->right_node()->type_of_operation, op_tripcount);
  // The kind is put back so that the block agrees again with the DO statement that heads it.
  b->block_kind = block_kind_wrapped_loop;
}

// The unit rewrite visits the statements itself and takes no chain. One expression holds a
// placeholder it must leave alone and one it must replace, so the test shows that the choice is
// made node by node.
TEST_F(bounds_normalise_test, TheUnitRewriteLeavesTestPlaceholdersAndDeletesTemporaryMarkers) {
  block_record* b = loop_of(function_with("for (i = 0; i < n; i++)"));
  statement_record* body = b->block_first->lexical_succ;
  body->stmt_expression->set_right_node(
      expr_make_op(placeholder(180, b), op_add, placeholder(op_tripcount, b)));
  statement_record* marker = nullptr;
  // The marker carries no expression. It is linked in beside the body statement so that the unit
  // rewrite meets it on its way through the unit.
  stmt_create(marker, stmt_kind_start_temporaries, nullptr, body->line, 0, body, nullptr, true, nullptr, nullptr);
  temputil_rewrite_unit();
  const std::string text = ir_dump_expression(body->stmt_expression);
  EXPECT_NE(text.find("180"), std::string::npos) << text;
  EXPECT_EQ(text.find("176"), std::string::npos) << text;
  for (statement_record* q = current_unit_globals.first_statement; q != nullptr; q = q->lexical_succ)
    EXPECT_NE(q->type_of_statement, stmt_kind_start_temporaries);
  // A statement whose expression was rewritten carries the restructured flag afterwards.
  EXPECT_NE(body->stmt_flags & stmt_flag_restructured, 0u);
}

// --- Built units: strip-mined pairs, iteration numbers, clone groups. ---

class bounds_built : public ::testing::Test {
 protected:
  // Loops are concurrent unless the caller asks otherwise. The kind matters for iteration numbers:
  // with a step other than one, a concurrent loop computes the number from its index, while a
  // serial loop keeps a counter.
  ir_unit build(const std::string& text, int32_t loop_kind = block_kind_doall) {
    start_ir();
    temp_pool_seam_reset();
    builder_options options;
    options.loop_block_kind = loop_kind;
    ir_unit u = build_unit(text, options);
    temp_pool_init();
    return u;
  }
  // The dump with the unit's variables by name; other symbols (temporaries) as "#t".
  static std::string readable(const ir_unit& u, const std::string& dump) {
    // The unit maps names to numbers, so the map is turned round first. If i is symbol 5, "(12 #5
    // 1)" becomes "(12 i 1)". All temporaries print alike as "#t", so expected texts do not depend
    // on their numbers, but two different temporaries cannot be told apart in them.
    std::map<int32_t, std::string> names;
    for (const auto& [name, number] : u.variables) names[number] = name;
    std::string out;
    const std::regex ref("#([0-9]+)");
    // This iterator marks the end of the last reference replaced. Each round copies the text
    // between it and the next match, then the name, and moves it past the match.
    auto at = dump.cbegin();
    for (std::sregex_iterator m(dump.begin(), dump.end(), ref), end; m != end; ++m) {
      out.append(at, dump.cbegin() + m->position());
      auto n = names.find(std::stoi((*m)[1].str()));
      out += n != names.end() ? n->second : "#t";
      at = dump.cbegin() + m->position() + m->length();
    }
    // Copies what follows the last reference; a dump without references passes through here whole.
    out.append(at, dump.cend());
    return out;
  }
  static std::string word_text(const ir_unit& u, int32_t word) {
    if (word == 0) return "none";
    if (word > 0) {
      for (const auto& [name, number] : u.variables)
        if (number == word) return name;
      return "#t";
    }
    return readable(u, ir_dump_expression(expr_num_to_ptr(-word, false)));
  }
  // The texts come in chain order, which has the newest statement first, so a counter's step
  // precedes its start value.
  static std::vector<std::string> chain_texts(const ir_unit& u, std::intptr_t chain) {
    std::vector<std::string> out;
    for (auto* s = reinterpret_cast<statement_record*>(chain); s != nullptr;
         s = reinterpret_cast<statement_record*>(s->scratch4))
      out.push_back(readable(u, ir_dump_expression(s->stmt_expression)));
    return out;
  }
};

struct strip_case {
  const char* strip_limit;
  const char* count;
};

// The count is read off the strip loop's limit, not off the inner loop's own bounds. A limit of n
// - 4 gives n, the left side of the subtraction. A constant limit gives one more than itself: 7
// gives 8, and 2147483647 + 1 wraps to -2147483648.
TEST_F(bounds_built, TheStripLoopGivesTheInnerTripCount) {
  // The count of a constant bound wraps as the IR's arithmetic does.
  const strip_case cases[] = {{"n - 4", "n"}, {"7", "8"}, {"2147483647", "-2147483648"}};
  for (const strip_case& c : cases) {
    SCOPED_TRACE(c.strip_limit);
    ir_unit u = build(std::string("@s do j = 1, ") + c.strip_limit +
                      "\n"
                      "  @i do i = j, j + 3\n"
                      "    x = i\n"
                      "  enddo\n"
                      "enddo\n");
    // This flag on the outer loop is what makes the two loops a strip-mined pair; a freshly built
    // nest is just two loops.
    u.loops["s"]->block_flags |= block_flag_strip_loop;
    EXPECT_TRUE(bounds_strip_inner_trip_count(u.loops["i"], u["s"]->stmt_expression));
    EXPECT_EQ(word_text(u, u.loops["i"]->bound_expressions[block_bound_tripcount]), c.count);
    // The count request of the inner loop takes the same way.
    u.loops["i"]->bound_expressions[block_bound_tripcount] = 0;
    // The count was cleared above so that this request has to form it again. Although the raw
    // count is asked for, a strip pair fills only the ordinary one and inserts no statement.
    std::intptr_t chain = 0;
    bounds_normalise_loop(u.loops["i"], chain, 1);
    EXPECT_EQ(word_text(u, u.loops["i"]->bound_expressions[block_bound_tripcount]), c.count);
    EXPECT_EQ(u.loops["i"]->bound_expressions[block_bound_raw_tripcount], 0);  // only the count
    EXPECT_EQ(chain, 0);
  }
  // Without an upper bound in the strip loop's chain the loop's own bounds count.
  ir_unit u = build("@i do i = 1, n\n  x = i\nenddo\n");
  // The refusal is reported by the false result and leaves the count word at 0, so the caller can
  // go on to the general form.
  EXPECT_FALSE(bounds_strip_inner_trip_count(u.loops["i"], nullptr));
  EXPECT_EQ(u.loops["i"]->bound_expressions[block_bound_tripcount], 0);
}

// The limit n * 4 is neither a constant nor a subtraction, so no inner count can be read from it.
// For a loop marked as a strip loop that is an internal error, not a reason to fall back on the
// inner loop's bounds.
TEST_F(bounds_built, AStripLoopOfAnotherFormIsCorrupt) {
  ir_unit u = build(
      "@s do j = 1, n * 4\n"
      "  @i do i = j, j + 3\n"
      "    x = i\n"
      "  enddo\n"
      "enddo\n");
  u.loops["s"]->block_flags |= block_flag_strip_loop;
  // The report's parameter field holds 30 characters.
  expect_internal_error_in_ir("strip-mined loop bounds corrup", [&] {
    std::intptr_t chain = 0;
    bounds_normalise_loop(u.loops["i"], chain, 0);
  });
}

struct iteration_case {
  const char* name;
  const char* loop;
  int32_t kind;
  const char* value;                  // the current-iteration word
  std::vector<const char*> inserted;  // the chain, newest first
};

// The number is (index - lower) / step, with the parts that change nothing left out: i from zero,
// i - 1 from one. For 1 to n by 2, i = 5 gives (5 - 1) / 2 = 2, the third iteration. A serial loop
// with such a step gets a counter instead of the division.
TEST_F(bounds_built, TheIterationNumberCountsFromZero) {
  const iteration_case cases[] = {
      {"from zero: the index itself", "do i = 0, n", block_kind_doall, "i", {}},
      {"from one", "do i = 1, n", block_kind_doall, "(12 i 1)", {}},
      // The temporary has no C type of its own: the count type's is cast over it.
      {"from a variable, moved once", "do i = m, n", block_kind_doall, "(12 i (10 #t))", {"(184 #t= m)"}},
      {"other step", "do i = 1, n, 2", block_kind_doall, "(14 (12 i 1) 2)", {}},
      {"other step, serial loop: a counter", "do i = 1, n, 2", block_kind_wrapped_loop, "#t", {"(184 #t= (11 #t 1))",
          "(184 #t= -1)"}},
  };
  for (const iteration_case& c : cases) {
    SCOPED_TRACE(c.name);
    ir_unit u = build(std::string("@l ") + c.loop + "\n  x = i\nenddo\n", c.kind);
    block_record* b = u.loops["l"];
    // The marks are set beforehand so that their removal can be seen. They must survive when the
    // number is only computed from the index, and go when a counter is made, because its value
    // passes from one iteration to the next.
    b->block_flags |= block_flag_no_concurrent_reduction | block_flag_serialized_vector;
    b->mem_all_directions_equal = true;
    std::intptr_t chain = 0;
    bounds_create_iteration_bounds(b, chain);
    EXPECT_EQ(word_text(u, b->bound_expressions[block_bound_iteration]), c.value);
    const std::vector<std::string> inserted = chain_texts(u, chain);
    EXPECT_EQ(inserted, std::vector<std::string>(c.inserted.begin(), c.inserted.end()));
    // Two inserted statements, the start value and the step, are what identifies the counter case
    // in the table.
    EXPECT_EQ((b->block_flags & (block_flag_no_concurrent_reduction | block_flag_serialized_vector)) == 0,
              c.kind == 1 && c.inserted.size() == 2);
    // The counter is carried: memory management's all-= mark goes with the loop flags.
    EXPECT_EQ(!b->mem_all_directions_equal, c.kind == 1 && c.inserted.size() == 2);
    EXPECT_IR_CONSISTENT();
  }
}

// The counter is stepped before the body reads it, so it has to start one too low: -1 in front of
// the loop, then -1 + 1 = 0 in the first iteration. Starting at 0 would number every iteration one
// too high.
TEST_F(bounds_built, TheSerialCounterStartsBeforeTheLoopAndStepsAtTheTop) {
  ir_unit u = build("@l do i = 1, n, 2\n  x = i\nenddo\n", 1);
  block_record* b = u.loops["l"];
  std::intptr_t chain = 0;
  bounds_create_iteration_bounds(b, chain);
  statement_record* head = b->block_first;
  ASSERT_EQ(head->lexical_pred->type_of_statement, stmt_kind_assignment);
  EXPECT_EQ(readable(u, ir_dump_expression(head->lexical_pred->stmt_expression)), "(184 #t= -1)");
  // The first flow successor of the DO is the entry to the loop body, so the step runs ahead of
  // all the body's own statements.
  ASSERT_EQ(head->flow_succs[0]->type_of_statement, stmt_kind_assignment);
  EXPECT_EQ(readable(u, ir_dump_expression(head->flow_succs[0]->stmt_expression)), "(184 #t= (11 #t 1))");
  EXPECT_IR_CONSISTENT();
}

// The inner index counts only within its strip, so the strip loop's index is added to it: j = 8
// and i = 2 give iteration 10.
TEST_F(bounds_built, AnInnerLoopOfAStripPairCountsFromTheStripIndex) {
  ir_unit u = build(
      "@s do j = 0, n - 4\n"
      "  @i do i = 0, 3\n"
      "    x = i\n"
      "  enddo\n"
      "enddo\n");
  u.loops["s"]->block_flags |= block_flag_strip_loop;
  std::intptr_t chain = 0;
  bounds_create_iteration_bounds(u.loops["i"], chain);
  EXPECT_EQ(word_text(u, u.loops["i"]->bound_expressions[block_bound_iteration]), "(11 j i)");
}

TEST_F(bounds_built, ALoopWithoutALowerBoundHasNoIterationNumber) {
  ir_unit u = build("@l do i = 1, n\n  x = i\nenddo\n");
  // The initial-value clause stays in the DO's chain and only its operand is removed, so the error
  // comes from a clause with no bound in it.
  expression_node* lower = u.loops["l"]->block_first->stmt_expression->right_node();
  ASSERT_EQ(lower->type_of_operation, op_do_initial);
  lower->set_left_node(nullptr);
  expect_internal_error_in_ir("create iter-bounds corrupt", [&] {
    std::intptr_t chain = 0;
    bounds_create_iteration_bounds(u.loops["l"], chain);
  });
}

// The loop's iteration word is still empty when the statement is rewritten. The rewrite fills it
// as an expression, hence the negative word, and puts i - 1 in place of the placeholder.
TEST_F(bounds_built, TheIterationPlaceholderIsComputedOnDemand) {
  ir_unit u = build(
      "@l do i = 1, n\n"
      "  @x x = ci#l\n"
      "enddo\n");
  statement_record* chain = nullptr;
  temputil_rewrite_statement(u["x"], chain);
  EXPECT_EQ(readable(u, ir_dump_expression(u["x"]->stmt_expression)), "(184 x= (12 i 1))");
  EXPECT_LT(u.loops["l"]->bound_expressions[block_bound_iteration], 0);
}

// Every temporary that the general form assigns in front of an inner loop (the moved bounds and
// step, the count) is local to the concurrent loop around it: each processor sets its own copy and
// runs its own iterations' inner loop by it.
TEST_F(bounds_built, TheBoundsMovedIntoTemporariesAreLocalToTheConcurrentLoopAround) {
  ir_unit u = build(
      "@o do j = 1, m\n"
      "  @i do i = j + k, n * j, j\n"
      "    x = i\n"
      "  enddo\n"
      "enddo\n");
  block_record* outer = u.loops["o"];
  block_record* inner = u.loops["i"];
  // None of the three bounds is a constant, so each is moved into its own temporary in front of
  // the inner loop, and the count takes a fourth.
  std::intptr_t chain = 0;
  bounds_normalise_loop(inner, chain, 0);
  std::vector<int32_t> assigned;
  for (auto* s = reinterpret_cast<statement_record*>(chain); s != nullptr;
       s = reinterpret_cast<statement_record*>(s->scratch4)) {
    ASSERT_EQ(s->stmt_expression->type_of_operation, op_assign);
    // A reference keeps its symbol number in the right field, so this is the variable the
    // statement assigns.
    assigned.push_back(s->stmt_expression->left_node()->right_value());
  }
  ASSERT_EQ(assigned.size(), 4u) << testing::PrintToString(chain_texts(u, chain));  // lower, upper, step, count
  std::vector<int32_t> listed;
  ASSERT_TRUE(looplist_listed_symbols(outer, listed));
  for (int32_t t : assigned)
    EXPECT_NE(std::find(listed.begin(), listed.end(), t), listed.end()) << "#" << t << " is shared";
  EXPECT_IR_CONSISTENT();
}

TEST_F(bounds_built, CountsComputedForALoopAreCopiedToItsClones) {
  ir_unit u = build(
      "@a do i = 0, n, 2\n"
      "  x = i\n"
      "enddo\n"
      "@b do i = 0, n, 2\n"
      "  y = i\n"
      "enddo\n");
  // The clone tables must exist before a pair is entered, and the pair must be entered before a
  // count is asked for, since the copying happens inside that request.
  loop_cloning_pool_init();
  loop_cloning_module_init();
  loop_cloning_add_pair(u["a"], u["b"]);
  block_record* a = u.loops["a"];
  block_record* b = u.loops["b"];
  std::intptr_t chain = 0;
  bounds_normalise_loop(a, chain, 0);
  ASSERT_GT(a->bound_expressions[block_bound_tripcount], 0);
  // Both words name the same temporary. Each loop has its own assignments to it directly in front
  // of its DO.
  EXPECT_EQ(b->bound_expressions[block_bound_tripcount], a->bound_expressions[block_bound_tripcount]);
  // The statements before each DO, in order, are the same.
  auto before = [&](statement_record* head) {
    // Walks back from the DO while it meets assignments and inserts each text at the front, which
    // gives program order. For the second loop the walk ends at the end of the first.
    std::vector<std::string> out;
    for (statement_record* s = head->lexical_pred; s != nullptr && s->type_of_statement == stmt_kind_assignment;
         s = s->lexical_pred)
      out.insert(out.begin(), ir_dump_expression(s->stmt_expression));
    return out;
  };
  const std::vector<std::string> own = before(u["a"]);
  EXPECT_GE(own.size(), 2u);
  EXPECT_EQ(before(u["b"]), own);
  // One chain reports the loop's own statements and the clone's copies together, so a caller sees
  // everything that was inserted.
  EXPECT_EQ(chain_texts(u, chain).size(), 2 * own.size());
  EXPECT_IR_CONSISTENT();
  // A clone whose count is set already keeps it, and nothing more is copied.
  std::intptr_t again = 0;
  // The loop's raw word is cleared so that it has to be computed, while the clone's is preset to
  // 5. The bounds are already in temporaries, so one statement is added for the loop and none for
  // the clone.
  a->bound_expressions[block_bound_raw_tripcount] = 0;
  b->bound_expressions[block_bound_raw_tripcount] = -expr_ptr_to_num(expr_make_int_constant(5), false);
  bounds_normalise_loop(a, again, 1);
  EXPECT_EQ(word_text(u, b->bound_expressions[block_bound_raw_tripcount]), "5");
  EXPECT_EQ(chain_texts(u, again).size(), 1u);
  loop_cloning_pool_release();
}

// A clone whose bounds differ from the loop's (each copy of an invariant-IF split got its own
// temporary for the start value) takes none of the loop's statements, which read the loop's
// start: it counts from its own bounds when asked.
TEST_F(bounds_built, ACloneWithOtherBoundsCountsForItself) {
  ir_unit u = build(
      "@a do i = s, n, 2\n"
      "  x = i\n"
      "enddo\n"
      "@b do i = t, n, 2\n"
      "  y = i\n"
      "enddo\n");
  loop_cloning_pool_init();
  loop_cloning_module_init();
  loop_cloning_add_pair(u["a"], u["b"]);
  block_record* a = u.loops["a"];
  block_record* b = u.loops["b"];
  // Kept to compare by identity afterwards: if the same statement still stands before the second
  // DO, nothing was placed there.
  const statement_record* before_b = u["b"]->lexical_pred;
  std::intptr_t chain = 0;
  bounds_normalise_loop(a, chain, 0);
  ASSERT_GT(a->bound_expressions[block_bound_tripcount], 0);
  EXPECT_EQ(b->bound_expressions[block_bound_tripcount], 0);
  EXPECT_EQ(u["b"]->lexical_pred, before_b);
  // The blank in the search text keeps temporaries out: they print as "#t", so " t" matches only
  // the variable t.
  for (const std::string& text : chain_texts(u, chain)) EXPECT_EQ(text.find(" t"), std::string::npos) << text;
  bounds_normalise_loop(b, chain, 0);
  ASSERT_GT(b->bound_expressions[block_bound_tripcount], 0);
  EXPECT_NE(b->bound_expressions[block_bound_tripcount], a->bound_expressions[block_bound_tripcount]);
  bool reads_t = false;
  // The closing parenthesis picks t as the last operand read, as in "(184 #t= t)". As the target
  // of an assignment it would be followed by an equals sign.
  for (const std::string& text : chain_texts(u, chain)) reads_t = reads_t || text.find(" t)") != std::string::npos;
  EXPECT_TRUE(reads_t) << testing::PrintToString(chain_texts(u, chain));
  EXPECT_IR_CONSISTENT();
  loop_cloning_pool_release();
}

// In MAX, MIN and MOD an argument of another type than the call's is cast to the call's type.
TEST_F(bounds_built, TheArgumentsOfMaxTakeTheCallsType) {
  ir_unit u = build(
      "@l do i = 1, n\n"
      "  @x x = MAX(w, ci#l)\n"
      "enddo\n");
  ir_typed_variable(u, "w", 15);
  expression_node* call = u["x"]->stmt_expression->right_node();
  ASSERT_EQ(call->type_of_operation, op_intrinsic_call);
  // The types are set by hand so that the call and its first argument disagree, while the second
  // argument is still a placeholder. The rewrite must replace that one and cast only the first.
  call->type = 14;
  call->right_node()->left_node()->type = 15;
  statement_record* chain = nullptr;
  temputil_rewrite_statement(u["x"], chain);
  // The call is read from the statement again because a rewrite may put new nodes into the tree,
  // and the earlier pointer would not show that.
  call = u["x"]->stmt_expression->right_node();
  ASSERT_EQ(call->type_of_operation, op_intrinsic_call);
  const expression_node* first = call->right_node()->left_node();
  const expression_node* second = call->right_node()->right_node()->left_node();
  EXPECT_EQ(first->type_of_operation, op_cast);
  EXPECT_EQ(first->type, 14);
  EXPECT_EQ(readable(u, ir_dump_expression(second)), "(12 i 1)");
}

// Three loops a, b and c over i, b and c clones of a, with t = n + 1 before a as a's trip count;
// answers t.
const char* const clone_trio_text =
    "@a do i = 1, n\n"
    "  x = i\n"
    "enddo\n"
    "@b do i = 1, n\n"
    "  y = i\n"
    "enddo\n"
    "@c do i = 1, n\n"
    "  z = i\n"
    "enddo\n";
int32_t clone_trio_counted(ir_unit& u) {
  loop_cloning_pool_init();
  loop_cloning_module_init();
  loop_cloning_add_pair(u["a"], u["b"]);
  loop_cloning_add_pair(u["a"], u["c"]);
  const int32_t t = ir_variable(u, "t");
  statement_record* made = nullptr;
  // The assignment is linked in directly before the first DO, where the copying looks for the
  // statements that belong to a loop's count.
  stmt_create(made, stmt_kind_assignment, expr_make_op(expr_make_symref(t, op_ref_def), op_assign, build_expression(u, "n + 1")), u["a"]->line, 0, u["a"], nullptr, false,
              nullptr, nullptr);
  u.loops["a"]->bound_expressions[block_bound_tripcount] = t;
  return t;
}

TEST_F(bounds_built, TheStatementsBeforeALoopAreCopiedBeforeItsClones) {
  ir_unit u = build(clone_trio_text);
  const int32_t t = clone_trio_counted(u);
  u.loops["c"]->bound_expressions[block_bound_tripcount] = u.symbol("n");  // set already: left alone
  std::intptr_t chain = 0;
  bounds_copy_to_clones(u.loops["a"], u.source, 0, chain);
  EXPECT_EQ(u.loops["b"]->bound_expressions[block_bound_tripcount], t);
  EXPECT_EQ(u.loops["c"]->bound_expressions[block_bound_tripcount], u.symbol("n"));
  ASSERT_EQ(chain_texts(u, chain), std::vector<std::string>{"(184 t= (11 n 1))"});
  // The chain reports the copy and not the original, so its head is the statement now standing
  // directly before the second DO.
  EXPECT_EQ(reinterpret_cast<statement_record*>(chain)->lexical_succ, u["b"]);
  EXPECT_NE(u["c"]->lexical_pred->type_of_statement, stmt_kind_assignment);
  EXPECT_IR_CONSISTENT();
  loop_cloning_pool_release();
}

// A clone whose loop was deleted after the copy was made (invariant-IF floating copies a loop, a
// later clean-up deletes one copy) gets nothing: its DO is no longer in the unit, and a statement
// placed before it was an internal error ("DO, no pred").
TEST_F(bounds_built, ADeletedCloneGetsNoCopy) {
  ir_unit u = build(clone_trio_text);
  clone_trio_counted(u);
  // The loop is deleted after the pairs were entered, so the clone group still names it. The
  // copying has to notice this itself and still serve the remaining clone.
  block_delete(u.loops["c"]);
  const statement_record* before_c = u["c"]->lexical_pred;
  std::intptr_t chain = 0;
  bounds_copy_to_clones(u.loops["a"], u.source, 0, chain);
  EXPECT_EQ(chain_texts(u, chain), std::vector<std::string>{"(184 t= (11 n 1))"});
  EXPECT_EQ(reinterpret_cast<statement_record*>(chain)->lexical_succ, u["b"]);
  EXPECT_EQ(u["c"]->lexical_pred, before_c);
  loop_cloning_pool_release();
}

// A copied statement that names the iteration number of a loop around the original names the
// clone of that loop around the copy.
TEST_F(bounds_built, CopiesNameTheIterationsOfTheLoopsAroundThem) {
  ir_unit u = build(
      "@o1 do k = 1, m\n"
      "  @i1 do i = 0, n + ci#o1, 2\n"
      "    x = i\n"
      "  enddo\n"
      "enddo\n"
      "@o2 do k = 1, m\n"
      "  @i2 do i = 0, n + ci#o2, 2\n"
      "    y = i\n"
      "  enddo\n"
      "enddo\n");
  loop_cloning_pool_init();
  loop_cloning_module_init();
  // Both levels are paired. The inner pair causes the copying, and the outer pair tells which loop
  // takes the place of the first outer one in the copied statements.
  loop_cloning_add_pair(u["o1"], u["o2"]);
  loop_cloning_add_pair(u["i1"], u["i2"]);
  std::intptr_t chain = 0;
  bounds_normalise_loop(u.loops["i1"], chain, 0);
  int32_t seen = 0;
  for (statement_record* s = u["i2"]->lexical_pred; s != nullptr && s->type_of_statement == stmt_kind_assignment;
       s = s->lexical_pred) {
    std::vector<const expression_node*> pending{s->stmt_expression};
    while (!pending.empty()) {
      const expression_node* e = pending.back();
      pending.pop_back();
      if (e == nullptr) continue;
      // This test comes before the operands are followed, because the left field of such a node
      // names a block and not an expression.
      if (e->type_of_operation == op_loop_index) {
        EXPECT_EQ(e->left_block(), u.loops["o2"]);
        ++seen;
        continue;
      }
      // Constants and references are leaves: their fields hold values or symbol numbers, which
      // must not be followed as nodes.
      if (e->type_of_operation == op_constant ||
        op_is_reference(e->type_of_operation)) continue;
      if (op_has_left(e->type_of_operation)) pending.push_back(e->left_node());
      if (op_has_right(e->type_of_operation)) pending.push_back(e->right_node());
    }
  }
  // The number occurs in the moved upper bound alone; the count reads the temporary. Exactly one
  // find also shows that the walk did reach a copied statement.
  EXPECT_EQ(seen, 1);
  EXPECT_IR_CONSISTENT();
  loop_cloning_pool_release();
}

// --- Casts. ---

TEST_F(bounds_normalise_test, ACastIsMadeOnlyWhereTheCTypesDiffer) {
  block_record* b = loop_of(function_with("for (i = 0; i < n; i++)"));
  const int32_t i = b->block_first->stmt_expression->left_node()->right_value();
  // The same C type: the expression itself, with the type code.
  expression_node* same = expr_make_symref(i, op_ref_use);
  // The result is the very node passed in, with only its type code set, so no cast node is made.
  EXPECT_EQ(temputil_cast_expr(same, 14, nullptr), same);
  EXPECT_EQ(same->type, 14);
  // The standard C type of another code, and a given C type.
  struct cast_case {
    int32_t type;
    c_type_node* ctype;
  };
  // The second case keeps type code 14 but asks for a short. The C type alone must be enough to
  // force a cast, even when the code agrees.
  const cast_case cases[] = {{16, nullptr}, {14, ctype_conversion_node(ctconv_short)}};
  for (const cast_case& c : cases) {
    SCOPED_TRACE(c.type);
    expression_node* e = expr_make_op(expr_make_symref(i, op_ref_use), op_add, expr_make_symref(i, op_ref_use));
    // Saved before the call so that the cast node can be checked to take over the shape of its
    // operand.
    const int32_t shape = e->shape;
    expression_node* r = temputil_cast_expr(e, c.type, c.ctype);
    ASSERT_EQ(r->type_of_operation, op_cast);
    // A cast holds its operand on the right and its C type on the left.
    EXPECT_EQ(r->right_node(), e);
    EXPECT_EQ(r->type, c.type);
    EXPECT_EQ(r->shape, shape);
    EXPECT_NE(r->left_ctype(), nullptr);
  }
  EXPECT_EQ(temputil_cast_expr(nullptr, 14, nullptr), nullptr);
}

}  // namespace
}  // namespace lor::test
