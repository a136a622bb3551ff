// The input-translation utilities (trip counts, symbol values, declarators, temporaries, bound
// replacement and the routines nothing calls yet), the variance test, and the address-taken list
// as the C front end fills it.
#include "c_layer/inputtrans.hpp"

#include <gtest/gtest.h>

#include <string>

#include "c_layer/parser_test_support.hpp"
#include "c_layer/variant.hpp"
#include "dependence/address_taken.hpp"
#include "dependence/pointer_analysis.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/exprutil.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "messages/message_reporter.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

// Folds an expression to an integer and returns it. A tree that does not fold fails the test with
// its dump, but the helper still returns, with 0 if the fold left value untouched. A check that
// expects 0 therefore depends on this recorded failure to tell a real 0 from no constant at all.
int32_t constant_of(const expression_node* e) {
  int32_t value = 0;
  EXPECT_TRUE(expr_constant_value(e, value, 0x7ffff)) << ir_dump_expression(e);
  return value;
}

class InputTrans : public ::testing::Test {
 protected:
  // Each test then builds its own unit, so statement labels such as u["d"] and symbols looked up
  // by name belong to that test's unit alone.
  void SetUp() override { start_ir(); }
};

// --- Trip counts. ---

TEST_F(InputTrans, ConstantTripCounts) {
  struct row {
    const char* loop;
    int32_t count;
  };
  // 1 to 10 step 3 runs 4 times; 5 to 1 runs no time: a count below 0 is 0, never negative.
  const row rows[] = {{"do i = 1, 10, 3", 4}, {"do i = 10, 1, -1", 10}, {"do i = 5, 1", 0}, {"do i = 3, 3", 1},
                      {"do i = 1, 10, -2", 0}};
  // The expected counts follow (last - first + step) / step, cut off at 0: (10 - 1 + 3) / 3 is 4,
  // (1 - 10 - 1) / -1 is 10, (1 - 5 + 1) / 1 is -3 and so 0, and 1 to 10 by -2 is negative as well
  // and gives 0.
  for (const row& r : rows) {
    // SetUp runs once for the whole test, not once per row, so each row resets the representation
    // itself before it builds a unit.
    start_ir();
    ir_unit u = build_unit(std::string("@d ") + r.loop + "\nx = i\nenddo\n");
    expression_node* count = inputtrans_trip_count_expr(u["d"]->stmt_expression);
    // This must be an ASSERT: left_value is read as the count below, which makes sense only on a
    // constant node.
    ASSERT_EQ(count->type_of_operation, op_constant) << r.loop << ": " << ir_dump_expression(count);
    EXPECT_EQ(count->left_value(), r.count) << r.loop;
    EXPECT_EQ(count->type, inputtrans_small_int_type_code());
    // The count is a tree handed to the caller, which disposes of it when done.
    expr_dispose(count);
  }
}

TEST_F(InputTrans, ASymbolicCountIsKeptFromGoingNegative) {
  ir_unit u = build_unit("@d do i = n, 1\nx = i\nenddo\n");
  expression_node* count = inputtrans_trip_count_expr(u["d"]->stmt_expression);
  // MAX(1 - n + 1, 0), simplified.
  ASSERT_EQ(count->type_of_operation, op_intrinsic_call) << ir_dump_expression(count);
  EXPECT_EQ(count->left_value(), 464);
  // Arguments hang to the right of the call as a chain of cells. The left of a cell is the
  // argument and its right the next cell, so first->right_node()->left_node() is the second
  // argument, the 0.
  const expression_node* first = count->right_node();
  ASSERT_NE(first, nullptr);
  // Only the presence of n is checked, not the exact shape of the simplified sum, so another order
  // of its terms would still pass.
  EXPECT_TRUE(expr_references_symbol(u.symbol("n"), first->left_node())) << ir_dump_expression(count);
  EXPECT_EQ(constant_of(first->right_node()->left_node()), 0);
  // n = 1 and n = 5 give the counts 1 and 0 through the MAX.
  expr_dispose(count);
}

// Four sources of a symbol's value are covered: symbol number 0 gives the constant 1, a known
// value gives that constant, a value expression gives the expression, and a symbol with neither
// flag gives a plain use of itself.
TEST_F(InputTrans, SymbolValues) {
  ir_unit u = build_unit("x = k + m\n");
  const int32_t k = u.symbol("k");
  const int32_t m = u.symbol("m");
  symbol_record* r = sym_fetch(k);
  r->flags |= flag_value_known;
  r->value = 12;
  sym_put(r);
  r = sym_fetch(m);
  r->flags |= flag_value_is_expression;
  // The stored expression folds to 2 * 3 + 1 = 7, the number expected for m below.
  r->value_expr = build_expression(u, "2 * 3 + 1");
  sym_put(r);
  EXPECT_EQ(constant_of(inputtrans_symbol_value_expr(0)), 1);
  EXPECT_EQ(constant_of(inputtrans_symbol_value_expr(k)), 12);
  EXPECT_EQ(constant_of(inputtrans_symbol_value_expr(m)), 7);
  r = sym_fetch(m);
  r->value_expr = build_expression(u, "k + x");
  sym_put(r);
  // This value does not fold, so the dumps are compared. That holds whether the routine hands back
  // the stored tree or a copy of it.
  EXPECT_EQ(ir_dump_expression(inputtrans_symbol_value_expr(m)), ir_dump_expression(r->value_expr));
  const expression_node* plain = inputtrans_symbol_value_expr(u.symbol("x"));
  EXPECT_EQ(plain->type_of_operation, op_ref_use);
  EXPECT_EQ(plain->right_value(), u.symbol("x"));
}

// The internal error of a declarator stops the run; where the message system drops it (IPA mode on
// a statement of an expanded routine) the walk goes on, one report per node, and finds the symbol.
TEST_F(InputTrans, DeclaratorSymbols) {
  ir_unit u = build_unit("@s x = 1\n");
  const int32_t a = ir_variable(u, "a", 1);
  // The declarator is built from the inside out: the symbol, a subscript above it, then a pointer
  // node. The walk has to pass both known nodes to reach a.
  expression_node* declarator = expr_make_op(expr_make_symref(a, op_ref_list), op_subscript, expr_make_int_constant(3));
  declarator = expr_make_op(declarator, op_pointer_declarator, nullptr);
  EXPECT_EQ(inputtrans_declarator_symbol(declarator), a);
  EXPECT_EQ(inputtrans_declarator_symbol(nullptr), 0);
  // Two unknown nodes (13, 14) above the subscript.
  expression_node* odd =
      expr_make_op(expr_make_op(expr_copy(declarator), op_multiply, nullptr), op_divide, nullptr);
  EXPECT_NE(expect_internal_error_in_ir("Unknown node in declarator", [&] { inputtrans_declarator_symbol(odd); }),
            "");
  // These three settings together make the dropping case: IPA mode, the expanded flag on a
  // statement, and that statement being the current one.
  switch_block.ipa_mode = 1;
  u["s"]->stmt_flags |= stmt_flag_expanded;
  current_unit_globals.current_statement = u["s"];
  // The class counter accumulates, and the run above may have raised it, so only the difference
  // counts: one report for the op_divide node and one for the op_multiply node below it.
  const int32_t before = msg_class_count(19);
  EXPECT_EQ(inputtrans_declarator_symbol(odd), a);
  EXPECT_EQ(msg_class_count(19) - before, 2);
}

TEST_F(InputTrans, TemporariesAndBoundReplacement) {
  ir_unit u = build_unit("@d do i = 1, n\nx = i\nenddo\n");
  // The arguments are a rank, a type code and a model expression. Rank 0 makes a scalar and a
  // higher rank an array; with type 0 the type is taken from the expression instead, as for like
  // below.
  const int32_t scalar = inputtrans_new_temp_symbol(0, 14, nullptr);
  EXPECT_EQ(sym_fetch(scalar)->shape, shape_scalar);
  EXPECT_EQ(sym_fetch(scalar)->type, 14);
  const int32_t array = inputtrans_new_temp_symbol(2, 17, nullptr);
  EXPECT_EQ(sym_fetch(array)->shape, shape_array);
  EXPECT_EQ(sym_fetch(array)->rank, 2);
  const int32_t structure = inputtrans_new_temp_symbol(0, 27, nullptr);
  EXPECT_NE(sym_fetch(structure)->flags2 & 0x1000u, 0u);
  const int32_t like = inputtrans_new_temp_symbol(0, 0, build_expression(u, "x + 1"));
  // x + 1 has type 14 here, the same code that was passed outright for the scalar.
  EXPECT_EQ(sym_fetch(like)->type, 14);

  statement_record* d = u["d"];
  expression_node* initial_cell = d->stmt_expression->right_node();
  // With a cell given, the new bound replaces only the left operand of that cell: the loop start 1
  // becomes 2, and the DO statement is marked as restructured.
  inputtrans_set_bound_expr(d, expr_make_int_constant(2), initial_cell, 0);
  EXPECT_EQ(constant_of(initial_cell->left_node()), 2);
  EXPECT_NE(d->stmt_flags & stmt_flag_restructured, 0u);
  statement_record* x = d->lexical_succ;
  // Without a cell the statement's whole expression is replaced, so x = i turns into a bare
  // reference to y.
  inputtrans_set_bound_expr(x, build_expression(u, "y"), nullptr, 5);
  EXPECT_EQ(x->stmt_expression->right_value(), u.symbol("y"));
  inputtrans_module_init();
  EXPECT_TRUE(inputtrans_initialised());
}

// --- The routines nothing calls yet. ---

TEST_F(InputTrans, StatementRanges) {
  ir_unit u = build_unit("@a kind 21\n@b kind 23\n@c kind 25\n@d kind 22\n@e x = 1\n");
  // Kind 21 closes with 22 and kind 23 with 25, and here the second pair lies inside the first.
  // Taking the nearest closer from a would give c, so the search has to step over the inner pair.
  EXPECT_EQ(inputtrans_matching_closer(u["a"]), u["d"]);
  EXPECT_EQ(inputtrans_matching_closer(u["b"]), u["c"]);
  // A statement that opens nothing has no closer, and the result is null.
  EXPECT_EQ(inputtrans_matching_closer(u["e"]), nullptr);
  // The range includes both ends, and the return value is the statement after it, where a caller
  // can go on.
  EXPECT_EQ(inputtrans_mark_range(u["c"], u["d"]), u["e"]);
  EXPECT_NE(u["c"]->stmt_flags & stmt_flag_no_serialization, 0u);
  EXPECT_EQ(u["a"]->stmt_flags & stmt_flag_no_serialization, 0u);
  ir_unit v = build_unit("x = 1\n@f do i = 1, 3\n@g y = i\nenddo\n@h z = 2\n", builder_options{block_kind_wrapped_loop});
  // The range comes from the block of the statement passed in. g lies inside the loop and is
  // marked; h follows the enddo, outside that block, and stays clear.
  inputtrans_mark_block_range(v["g"]);
  EXPECT_NE(v["g"]->stmt_flags & stmt_flag_no_serialization, 0u);
  EXPECT_EQ(v["h"]->stmt_flags & stmt_flag_no_serialization, 0u);
}

TEST_F(InputTrans, LoopRecordsAndLoopWrapping) {
  ir_unit u = build_unit("@a do i = 1, 10, 3\nx = i\nenddo\n@b do j = 1, n\ny = j\nenddo\n@c z = 1\n",
                         builder_options{block_kind_wrapped_loop});
  // c is not a loop and gets no record: the keys run 1 and 2, although b is third in the list, and
  // the first record links straight to the last.
  inputtrans_loop_record* first = inputtrans_loop_records_build({u["a"], u["c"], u["b"]}, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->key, 1);
  EXPECT_EQ(constant_of(first->trip_count), 4);
  EXPECT_EQ(first->loop, u["a"]->block);
  inputtrans_loop_record* last = inputtrans_loop_records_last();
  ASSERT_EQ(first->next, last);
  EXPECT_EQ(last->key, 2);
  EXPECT_EQ(last->trip_count->type_of_operation, op_intrinsic_call);  // MAX(n, 0)
  // The reference gets one subscript level per record, with the last record outermost, so the
  // outer index node names the block of b's loop.
  expression_node* ref = inputtrans_tripcount_reference(u.symbol("x"), first);
  EXPECT_EQ(ref->type_of_operation, op_subscript);
  EXPECT_EQ(ref->left_node()->type_of_operation, op_subscript);
  EXPECT_EQ(ref->right_node()->left_node()->type_of_operation, op_loop_index);
  EXPECT_EQ(ref->right_node()->left_node()->left.block(), u["b"]->block);
  const int32_t k = ir_variable(u, "k");
  // The range to wrap is the single statement c, which must come directly after the new DO. The
  // call still uses the record first, so the records may be freed only afterwards.
  block_record* loop = inputtrans_wrap_loop(u["c"], u["c"], k, first);
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->block_first->type_of_statement, stmt_kind_do);
  EXPECT_EQ(loop->block_first->lexical_succ, u["c"]);
  EXPECT_NE(loop->orig_loop, nullptr);
  inputtrans_loop_records_free();
  EXPECT_EQ(inputtrans_loop_records_first(), nullptr);
}

TEST_F(InputTrans, SubfieldsDimensionsAndDeclarations) {
  ir_unit u = build_unit("@s x = s.a\n");
  const int32_t field = u.fields.at("a");
  symbol_record* r = sym_fetch(field);
  // The field needs a rank above 0 before the record is made, since the bound pairs are made one
  // per dimension.
  r->rank = 2;
  sym_put(r);
  const expression_node* subfield = u["s"]->stmt_expression->right_node();
  inputtrans_subfield_record* rec = inputtrans_subfield_with_bounds(field, subfield);
  ASSERT_NE(rec->pairs, nullptr);
  // The list of pairs starts with the highest dimension, which is 2 for this rank.
  EXPECT_EQ(rec->pairs->dimension, 2);
  EXPECT_EQ(rec->pairs->lower->left_value(), 438);
  EXPECT_EQ(rec->pairs->upper->left_value(), 655);
  EXPECT_EQ(rec->array_node, rec->base);
  EXPECT_EQ(inputtrans_subfield_find(field, subfield), rec);
  // Comparing pointers shows that get hands back the record already made for this field and
  // expression instead of building a second one.
  EXPECT_EQ(inputtrans_subfield_get(field, subfield), rec);
  EXPECT_NE(expect_internal_error_in_ir("can not find array-symbol in s",  // the report keeps 30 characters

                                        [&] { inputtrans_subfield_array_node(build_expression(u, "x + 1"), field); }),
            "");
  inputtrans_subfields_free();

  const int32_t b = ir_variable(u, "b", 2);
  inputtrans_dimension_add(nullptr, expr_make_int_constant(1), expr_make_int_constant(10));
  // The two records differ on purpose: the first has no index and becomes a section, the second
  // has the index i and becomes a plain subscript. The last one added ends up outermost.
  inputtrans_dimension_add(build_expression(u, "i"), expr_make_int_constant(0), expr_make_int_constant(4));
  expression_node* e = inputtrans_append_subscripts(expr_make_symref(b, op_ref_use), inputtrans_dimensions_first());
  ASSERT_EQ(e->type_of_operation, op_subscript);
  EXPECT_EQ(e->right_node()->right_value(), u.symbol("i"));
  EXPECT_EQ(e->left_node()->right_node()->type_of_operation, op_section);
  EXPECT_TRUE(inputtrans_dimensions_from_bounds(b, inputtrans_dimensions_first()));
  // The caller provides the storage for the bounds, so the array must have room for both
  // dimensions of b.
  bound_pair pairs[2];
  bound_pair_list list;
  list.count = 2;
  list.pairs = pairs;
  int32_t rank = 0;
  sym_get_bounds(b, list, rank);
  ASSERT_EQ(list.count, 2);
  // A bound is kept as a symbol number, so the 10 of the first record is read from that symbol's
  // value.
  EXPECT_EQ(sym_fetch(list.pairs[0].upper)->value, 10);
  inputtrans_dimensions_free();

  const int32_t before = current_unit_globals.statement_count;
  // Two statements go in before s: the type bracket first and the dimension bracket directly
  // before s.
  inputtrans_declare_array(b, u["s"], false);
  EXPECT_EQ(current_unit_globals.statement_count - before, 2);
  EXPECT_EQ(u["s"]->lexical_pred->type_of_statement, stmt_kind_dimension_bracket);
  EXPECT_EQ(u["s"]->lexical_pred->lexical_pred->type_of_statement, stmt_kind_type_bracket);
}

TEST_F(InputTrans, MallocKeyMappingAndTheErrorText) {
  ir_unit u = build_unit("@d do i = 1, 3\n@x x = ci#d\nenddo\n@y y = 1\n", builder_options{block_kind_wrapped_loop});
  // The assignment is inserted before the statement passed in, and MALLOC is entered as an
  // external function. The later call finds that same symbol, so changing its class below is
  // enough to make it refuse.
  statement_record* s = inputtrans_malloc_assignment(build_expression(u, "p"), build_expression(u, "100"), u["y"]);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->lexical_succ, u["y"]);
  const expression_node* call = s->stmt_expression->right_node();
  EXPECT_EQ(call->type_of_operation, op_call);
  const symbol_record* m = sym_fetch(call->left_node()->right_value());
  EXPECT_EQ(m->symbol_class, sym_class_external_function);
  // A MALLOC that names something else makes no assignment.
  symbol_record* w = sym_fetch(call->left_node()->right_value());
  w->symbol_class = sym_class_variable;
  sym_put(w);
  EXPECT_EQ(inputtrans_malloc_assignment(build_expression(u, "q"), build_expression(u, "1"), u["y"]), nullptr);

  const int32_t from = block_ptr_to_num(u["d"]->block, false);
  const int32_t to = block_ptr_to_num(current_unit_globals.root_block, false);
  // The pair maps the loop's block number to the root block's number. The iteration node ci#d in x
  // names the loop's block, so after the mapping it must name the root block.
  inputtrans_map_keys_range(u["x"], u["x"], {{from, to}});
  EXPECT_EQ(u["x"]->stmt_expression->right_node()->left.block(), current_unit_globals.root_block);

  // In a child process an abort or an early exit with an error shows up as a status instead of
  // ending the whole test run.
  const child_result r = run_in_child([] {
    inputtrans_error_text(1);
    inputtrans_error_text(0);
  });
  EXPECT_EQ(r.status, 0);
}

// --- Variance. ---

TEST_F(InputTrans, VarianceWithoutADependenceGraph) {
  ir_unit u = build_unit("@d do i = 1, 3\n@x x = ci#d + k\nenddo\n");
  const expression_node* value = u["x"]->stmt_expression->right_node();
  const int32_t k = u.symbol("k");
  block_record* loop = u["d"]->block;
  // A null expression is not variant, whatever the region.
  EXPECT_FALSE(Variant(nullptr, loop, k, false));
  // No graph: every reference is variant; with the flag only the region's symbol is.
  EXPECT_TRUE(Variant(build_expression(u, "m + 1"), nullptr, 0, false));
  EXPECT_FALSE(Variant(build_expression(u, "m + 1"), nullptr, k, true));
  EXPECT_TRUE(Variant(build_expression(u, "m + k"), nullptr, k, true));
  EXPECT_FALSE(Variant(build_expression(u, "3 * 4"), nullptr, 0, false));
  // The loop's iteration node is variant in its own block only.
  EXPECT_TRUE(Variant(value, loop, 0, true));
  EXPECT_FALSE(Variant(value, current_unit_globals.root_block, 0, true));
}

// --- The address-taken list of the C front end. ---

class AddressTaken : public parser_fixture {
 protected:
  // Several symbols can share a name, as f is both a struct member and a function in the test
  // below. The search runs from the highest number down, so the match with the highest number
  // wins; 0 means there is none.
  int32_t symbol_named(const char* name) {
    for (int32_t n = sym_count(); n >= 1; --n) {
      char buffer[64];
      int32_t length = 0;
      sym_name(n, buffer, 64, length);
      if (std::string(buffer, static_cast<std::size_t>(length)) == name) return n;
    }
    return 0;
  }
  bool taken(const char* name) {
    const int32_t s = symbol_named(name);
    // The query answers true for symbol 0, so a misspelt name would pass as taken without this
    // check.
    EXPECT_NE(s, 0) << name;
    return ptr_symbol_is_address_taken(s);
  }
};

TEST_F(AddressTaken, EveryWayAnAddressEscapesIsNoted) {
  parse_first_unit(
      "struct S { int f; int g[3]; };\n"
      "int h(int *, int);\n"
      "static int st;\n"
      "int glob;\n"
      "int f(int par, int unused) {\n"
      "  int plain, amp, arr[4], passed[4], sum[4], deref[4], memb[2], plainarr[4], cmp[2];\n"
      "  struct S s, t, u; int *p; static int loc;\n"
      "  plain = 1; p = &amp; p = &s.f; h(passed, 0); p = sum + 1; *deref = 2;\n"
      "  p = t.g; p = &memb[1]; plainarr[2] = 3; u.f = 4; h(&par, unused);\n"
      "  if (cmp == p) plain = 2;\n"
      "  return plain + arr[0] + st + glob + loc;\n"
      "}\n");
  EXPECT_TRUE(errors().empty()) << errors();
  // amp, s, memb and par have & applied to them or a part of them; passed, sum, deref, t and cmp
  // have an array used as a pointer, in a call, a sum, an indirection, an assignment and a
  // comparison. st, glob and loc are only read, and count because of their static storage.
  for (const char* name : {"amp", "s", "passed", "sum", "deref", "t", "memb", "par", "cmp", "st", "glob", "loc"})
    EXPECT_TRUE(taken(name)) << name;
  // Subscripting arr and plainarr, storing into the member u.f, passing unused by value and
  // assigning to the pointer p itself let no address out.
  for (const char* name : {"plain", "arr", "plainarr", "u", "p", "unused"}) EXPECT_FALSE(taken(name)) << name;
}

TEST_F(AddressTaken, TheQueryAndItsList) {
  parse_first_unit("int f(int a) { int b; b = a; return b; }\n");
  const int32_t b = symbol_named("b");
  ASSERT_NE(b, 0);
  EXPECT_FALSE(ptr_symbol_is_address_taken(b));
  // The answer for a reference through a depends on whether b is on the list, so noting b below
  // turns both queries from false to true.
  EXPECT_FALSE(ptr_may_reference(symbol_named("a"), b));
  ptr_note_address_taken_symbol(b);
  EXPECT_TRUE(ptr_symbol_is_address_taken(b));
  EXPECT_TRUE(ptr_may_reference(symbol_named("a"), b));
  EXPECT_TRUE(ptr_symbol_is_address_taken(0));  // no such symbol: taken
  // A symbol that stands for an expression is taken with the expression's base.
  const int32_t a = symbol_named("a");
  symbol_record* r = sym_fetch(a);
  r->flags |= flag_expansion;
  r->value_expr = expr_make_symref(b, op_ref_use);
  sym_put(r);
  EXPECT_TRUE(ptr_symbol_is_address_taken(a));
  // The next unit's parse drops the entries of the unit's symbols.
  ptr_prune_pairs(b - 1);
  EXPECT_FALSE(ptr_symbol_noted_address_taken(b));
}

}  // namespace
}  // namespace lor::test
