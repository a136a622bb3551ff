// Unexpansion of scalars over IR-built expansions (scalar expansion itself expands nothing yet):
// which groups go back to a scalar, which keep or lose dimensions, the local lists of the
// concurrent loops, the temporaries statements and the internal errors. The IR checker runs after
// each case.
#include "scalar/unexpand.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/expr_walks.hpp"
#include "ir/exprutil.hpp"
#include "ir/loop_control.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_names.hpp"
#include "ir/symutil.hpp"
#include "ir_analysis/loop_lists.hpp"
#include "support/ir_builder.hpp"
#include "support/ir_checker.hpp"
#include "support/ir_dump.hpp"

namespace lor::test {
namespace {

class unexpand_test : public ::testing::Test {
 protected:
  void SetUp() override {
    start_ir();
    looplist_module_reset();
  }

  void build(const std::string& text, int32_t loop_kind = block_kind_doall) {
    builder_options o;
    o.loop_block_kind = loop_kind;
    u_ = build_unit(text, o);
  }
  // Marks the variable as an expansion of the origin (0: none) with flag_expansion and the
  // temporary flag, at the rank its references have.
  void expand(const std::string& name, int32_t origin, std::uint32_t flag = flag_expansion) {
    symbol_record* r = sym_fetch(u_.symbol(name));
    r->flags |= flag | flag_generated;
    r->origin = origin;
    sym_put(r);
  }
  // A "start/stop using temporaries" pair around the loop of the tag, listing the variables.
  void temporaries_around(const std::string& loop, const std::vector<std::string>& names) {
    block_record* b = u_.loops.at(loop);
    expression_node* a = nullptr;
    expression_node* z = nullptr;
    for (const std::string& n : names) {
      a = expr_make_op(expr_make_symref(u_.symbol(n), op_ref_list), op_list, a);
      z = expr_make_op(expr_make_symref(u_.symbol(n), op_ref_list), op_list, z);
    }
    stmt_create(start_, stmt_kind_start_temporaries, a, b->block_first->line, 0, b->block_first, nullptr, false,
                nullptr, nullptr);
    stmt_create(stop_, stmt_kind_stop_temporaries, z, b->block_last->line, 0, nullptr, b->block_last, false, nullptr,
                nullptr);
  }
  std::string expr(const std::string& tag) { return ir_dump_expression(u_[tag]->stmt_expression); }
  // The symbols of the loop's local list, in order.
  std::vector<int32_t> locals(const std::string& loop) {
    std::vector<int32_t> out;
    for (expression_node* c = u_.loops.at(loop)->block_first->stmt_expression; c != nullptr; c = c->right_node())
      if (c->type_of_operation == op_do_local)
        for (expression_node* n = c->left_node(); n != nullptr; n = n->right_node()) out.push_back(n->left_node()->right_value());
    return out;
  }
  std::string kinds() { return ir_kinds(); }
  bool names(const std::string& tag, int32_t symbol) { return expr_has_symbol_reference(u_[tag]->stmt_expression, symbol); }

  ir_unit u_;
  statement_record* start_ = nullptr;
  statement_record* stop_ = nullptr;
};

// A scalar expanded over one loop goes back to a scalar: the origin outside the unit, the local
// scalar it was made from, or a new temporary; over a DOALL the scalar takes the array's place in
// the local list. The temporaries statements lose the symbol and, emptied, go.
TEST_F(unexpand_test, ExpandedScalarsGoBackToTheirScalar) {
  struct row {
    int32_t loop_kind;
    const char* origin;  // "global", "local", "none"
  } const rows[] = {
      {block_kind_wrapped_loop, "global"}, {block_kind_wrapped_loop, "local"}, {block_kind_wrapped_loop, "none"},
      {block_kind_doall, "global"},        {block_kind_doall, "local"},        {block_kind_doall, "none"},
  };
  for (const row& r : rows) {
    SetUp();
    build("global s\n"
          "w = 0\n"
          "@do do i = 1, n\n"
          "@def t(i) = a(i) + 1\n"
          "@use b(i) = t(i) * 2\n"
          "enddo\n",
          r.loop_kind);
    const std::string o = r.origin;
    expand("t", o == "global" ? u_.symbol("s") : o == "local" ? u_.symbol("w") : 0);
    if (r.loop_kind == block_kind_doall) looplist_add_local(u_.symbol("t"), u_.loops.at("do"));
    temporaries_around("do", {"t"});
    const int32_t before = sym_count();
    unexpand_scalars();
    EXPECT_IR_CONSISTENT();
    const int32_t x = o == "global" ? u_.symbol("s") : o == "local" ? u_.symbol("w") : sym_count();
    if (o == "none") {
      EXPECT_EQ(sym_count(), before + 1) << "a new temporary";
    }
    for (const char* tag : {"def", "use"}) {
      EXPECT_TRUE(names(tag, x)) << expr(tag);
      EXPECT_FALSE(names(tag, u_.symbol("t"))) << expr(tag);
    }
    EXPECT_EQ(kinds().find("kind 10"), std::string::npos) << kinds();
    if (r.loop_kind == block_kind_doall) {
      EXPECT_EQ(locals("do"), std::vector<int32_t>{x});
    }
    if (o == "local") {
      EXPECT_NE(sym_fetch(x)->flags & flag_generated, 0u);
    }
    EXPECT_EQ(sym_fetch(u_.symbol("t"))->flags & flag_generated, 0u);
    if (o == "none") {
      EXPECT_EQ(sym_fetch(x)->symbol_class, sym_class_variable);
      EXPECT_EQ(sym_fetch(x)->shape, shape_scalar);
    }
  }
}

// An expanded array (its origin an array) over a DOALL keeps the loop's dimension; a second group
// of the symbol with another number of subscript loops gets a symbol of its own (the last group
// of the list keeps the symbol). The temporaries pair of the kept symbol moves into the DOALL.
TEST_F(unexpand_test, ExpandedArraysKeepTheConcurrentDimension) {
  build("global g(*)\n"
        "@do do i = 1, n\n"
        "@def t(i, j) = a(i)\n"
        "@use b(i) = t(i, j)\n"
        "enddo\n"
        "@out c = t(2, 3)\n");
  const int32_t t = u_.symbol("t");
  expand("t", u_.symbol("g"));
  block_convert_to_doall(u_.loops.at("do"));
  temporaries_around("do", {"t"});
  const int32_t before = sym_count();
  unexpand_scalars();
  EXPECT_IR_CONSISTENT();
  EXPECT_TRUE(names("def", t) && names("use", t)) << expr("def") << expr("use");
  EXPECT_EQ(sym_fetch(t)->rank, 2);
  EXPECT_NE(u_["def"]->stmt_flags & stmt_flag_writes_temporary, 0u);
  EXPECT_NE(u_["use"]->stmt_flags & stmt_flag_reads_temporary, 0u);
  // The reference outside the loop names a new array of the same rank.
  EXPECT_FALSE(names("out", t)) << expr("out");
  ASSERT_GT(sym_count(), before);
  const int32_t made = sym_count() - (sym_fetch(sym_count())->symbol_class == sym_class_dimension_record ? 1 : 0);
  EXPECT_TRUE(names("out", made)) << expr("out");
  EXPECT_EQ(sym_fetch(made)->rank, 2);
  EXPECT_NE(sym_fetch(made)->flags & flag_expansion, 0u);
  EXPECT_NE(u_["out"]->stmt_flags & stmt_flag_reads_temporary, 0u);
  const block_record* loop = u_.loops.at("do");
  EXPECT_EQ(loop->block_first->lexical_succ->type_of_statement, stmt_kind_start_temporaries) << kinds();
  EXPECT_EQ(loop->block_last->lexical_pred->type_of_statement, stmt_kind_stop_temporaries) << kinds();
  int32_t starts = 0;
  for (statement_record* x = current_unit_globals.first_statement; x != nullptr; x = x->lexical_succ)
    starts += x->type_of_statement == stmt_kind_start_temporaries ? 1 : 0;
  EXPECT_EQ(starts, 1);
}

// Over a loop whose dimension cannot go (a DO-recurrence loop), a group still goes back to a
// scalar when every definition assigns a value that does not depend on the loop, or when nothing
// reads it; an unconditional defining assignment of a group without reads gets flag 0x800, one
// under an IF does not.
TEST_F(unexpand_test, InvariantOrUnreadGroupsGoToAScalar) {
  struct row {
    const char* body;
    bool to_scalar;
    bool unconditional;
  } const rows[] = {
      {"@def t(i) = c + d\n@use b(i) = t(i)\n", true, false},
      {"@def t(i) = a(i)\n@use b(i) = t(i)\n", false, false},
      {"@def t(i) = a(i)\n", true, true},
      {"@def if (p) t(i) = a(i)\n", true, false},
  };
  for (const row& r : rows) {
    SetUp();
    build(std::string("global s\nlogical p\n@do do i = 1, n\n") + r.body + "enddo\n", block_kind_recurrence);
    expand("t", u_.symbol("s"));
    statement_record* def = u_["def"];
    if (def->type_of_statement == stmt_kind_logical_if) def = def->lexical_succ;
    unexpand_scalars();
    EXPECT_IR_CONSISTENT();
    EXPECT_EQ(expr_has_symbol_reference(def->stmt_expression, u_.symbol("s")), r.to_scalar) << r.body;
    EXPECT_EQ((def->stmt_flags & stmt_flag_unconditional_def) != 0, r.unconditional) << r.body;
  }
}

// A symbol also named without subscripts (passed whole to a routine) is left as it is.
TEST_F(unexpand_test, SymbolNamedWholeIsLeftAlone) {
  build("global s\nfunction f\n@do do i = 1, n\n@def t(i) = a(i)\n@use b(i) = t(i)\nenddo\ncall f(t)\n",
        block_kind_wrapped_loop);
  expand("t", u_.symbol("s"));
  unexpand_scalars();
  EXPECT_IR_CONSISTENT();
  EXPECT_TRUE(names("def", u_.symbol("t")) && names("use", u_.symbol("t"))) << expr("def") << expr("use");
  EXPECT_EQ(sym_fetch(u_.symbol("t"))->rank, 1);
}

// A reference through a cast keeps the expanded symbol; so does the rest of its group (a scalar
// for the definition would leave the cast reference reading an element no longer written), and
// the symbol keeps its place on the temporaries statements.
TEST_F(unexpand_test, ReferenceThroughACastIsLeftAlone) {
  build("global s\n@do do i = 1, n\n@def t(i) = a(i)\n@use b(i) = t(i)\nenddo\n", block_kind_wrapped_loop);
  const int32_t t = u_.symbol("t");
  expand("t", u_.symbol("s"));
  temporaries_around("do", {"t"});
  // b(i) = (cast) t (i): the cast stands between the subscript and its base.
  expression_node* use = u_["use"]->stmt_expression->right_node();
  ASSERT_EQ(use->type_of_operation, op_subscript);
  expression_node* cast = expr_new_node(true);
  cast->type_of_operation = op_cast;
  cast->type = use->left_node()->type;
  cast->shape = use->left_node()->shape;
  cast->set_right_node(use->left_node());
  use->set_left_node(cast);
  unexpand_scalars();
  EXPECT_IR_CONSISTENT();
  EXPECT_TRUE(names("use", t)) << expr("use");
  EXPECT_TRUE(names("def", t)) << expr("def");
  EXPECT_NE(sym_fetch(t)->flags & flag_generated, 0u);
  EXPECT_FALSE(names("def", u_.symbol("s"))) << expr("def");
  EXPECT_EQ(sym_fetch(t)->rank, 1);
  EXPECT_NE(kinds().find("kind 104"), std::string::npos) << kinds();
}

// Symbols that stand for an expression: with flag_expansion, over a serial loop the references
// become copies of the expression, over a DOALL the symbol becomes a scalar itself, local to the
// loop. Without flag_expansion no scalar is chosen: the group gets a new temporary, also in the
// DOALL's local list, so that no reference names no symbol.
TEST_F(unexpand_test, SymbolsThatStandForAnExpression) {
  struct row {
    int32_t loop_kind;
    std::uint32_t flag;
    const char* becomes;  // "expression", "itself", "temporary"
  } const rows[] = {
      {block_kind_wrapped_loop, flag_expansion, "expression"},
      {block_kind_doall, flag_expansion, "itself"},
      {block_kind_doall, flag_localizable, "temporary"},
  };
  for (const row& r : rows) {
    SetUp();
    build("@do do i = 1, n\n@def t(ci#do) = a(i)\n@use b(i) = t(ci#do) + 1\nenddo\n", r.loop_kind);
    const int32_t t = u_.symbol("t");
    const int32_t w = ir_variable(u_, "w");
    expand("t", 0, r.flag);
    sym_fetch(t)->value_expr = expr_make_symref(w, op_ref_use);
    if (r.loop_kind == block_kind_doall) looplist_add_local(t, u_.loops.at("do"));
    const int32_t before = sym_count();
    unexpand_scalars();
    EXPECT_IR_CONSISTENT();
    const std::string becomes = r.becomes;
    const int32_t x = becomes == "expression" ? w : becomes == "itself" ? t : sym_count();
    for (const char* tag : {"def", "use"}) {
      EXPECT_TRUE(names(tag, x)) << r.becomes << ": " << expr(tag);
      EXPECT_EQ(expr(tag).find("(54 #" + std::to_string(t) + " "), std::string::npos) << r.becomes << ": " << expr(tag);
      if (becomes != "itself") {
        EXPECT_FALSE(names(tag, t)) << expr(tag);
      }
    }
    if (becomes == "expression") {
      EXPECT_EQ(u_["def"]->stmt_expression->left_node()->type_of_operation, op_ref_def);
    }
    if (becomes == "itself") {
      EXPECT_EQ(sym_fetch(t)->shape, shape_scalar);
    }
    if (becomes == "temporary") {
      EXPECT_EQ(sym_count(), before + 1);
    }
    if (r.loop_kind == block_kind_doall) {
      const std::vector<int32_t> listed = locals("do");
      EXPECT_NE(std::find(listed.begin(), listed.end(), x), listed.end());
    }
  }
}

// References inside an IF construct, a copy region or a parallel-sections region belong to their
// groups like the others: none is left naming the array.
TEST_F(unexpand_test, ReferencesInsideOtherBlocksJoinTheirGroup) {
  for (const int32_t kind : {block_kind_if_then, block_kind_copy_region, block_kind_region}) {
    SetUp();
    build("global s\nlogical p\n@do do i = 1, n\n@def t(i) = a(i)\n@if if (p) then\n@use b(i) = t(i)\n@end endif\n"
          "enddo\n",
          block_kind_wrapped_loop);
    expand("t", u_.symbol("s"));
    add_block(kind, u_["if"], u_["end"]);
    unexpand_scalars();
    EXPECT_IR_CONSISTENT();
    EXPECT_FALSE(names("use", u_.symbol("t"))) << kind << ": " << expr("use");
    EXPECT_TRUE(names("use", u_.symbol("s"))) << kind << ": " << expr("use");
  }
}

// A group whose references all lie in copy regions, of a symbol whose origin chain ends inside
// the unit, has no scalar chosen for it: it gets a new temporary of the symbol's type, which the
// concurrent loop around lists as local (every dimension is removable inside a copy region).
TEST_F(unexpand_test, GroupInACopyRegionGetsATemporary) {
  build("@do do i = 1, n\n@first continue\n@def t(i) = a(i)\n@use b(i) = t(i) * 2\n@last continue\nenddo\n");
  const int32_t t = u_.symbol("t");
  expand("t", 0);
  add_block(block_kind_copy_region, u_["first"], u_["last"]);
  looplist_add_local(t, u_.loops.at("do"));
  const int32_t before = sym_count();
  unexpand_scalars();
  EXPECT_IR_CONSISTENT();
  ASSERT_EQ(sym_count(), before + 1);
  const int32_t x = sym_count();
  EXPECT_EQ(sym_fetch(x)->type, sym_fetch(t)->type);
  EXPECT_EQ(sym_fetch(x)->shape, shape_scalar);
  for (const char* tag : {"def", "use"}) {
    EXPECT_TRUE(names(tag, x)) << expr(tag);
    EXPECT_FALSE(names(tag, t)) << expr(tag);
  }
  EXPECT_EQ(locals("do"), std::vector<int32_t>{x});
}

// The local lists of the concurrent loops lose their duplicates.
TEST_F(unexpand_test, LocalListsLoseDuplicates) {
  build("@do do i = 1, n\nb(i) = v + w\nenddo\n");
  block_record* loop = u_.loops.at("do");
  for (const char* n : {"w", "v", "w", "w"}) looplist_add_local(u_.symbol(n), loop);
  unexpand_dedupe_local_lists(current_unit_globals.root_block);
  EXPECT_EQ(locals("do"), (std::vector<int32_t>{u_.symbol("w"), u_.symbol("v")}));
  EXPECT_IR_CONSISTENT();
}

// A unit without expanded symbols keeps its statements; only the blocks' cached bounds go.
TEST_F(unexpand_test, NothingExpanded) {
  build("@do do i = 1, n\nb(i) = a(i)\nenddo\n");
  block_record* loop = u_.loops.at("do");
  loop->bound_expressions[block_bound_tripcount] = u_.symbol("n");
  const std::string before = ir_dump();
  unexpand_scalars();
  EXPECT_EQ(ir_dump(), before);
  EXPECT_EQ(loop->bound_expressions[block_bound_tripcount], 0);
}

// States no valid input reaches stop the run.
TEST_F(unexpand_test, InternalErrors) {
  const std::string text = "global s\n@do do i = 1, n\n@def t(i) = a(i)\n@use b(i) = t(i)\nenddo\n@after c = 1\n";
  build(text);
  expand("t", u_.symbol("s"));
  // A statement after the loop that claims to belong to it: the loop is reached twice.
  u_["after"]->block = u_.loops.at("do");
  expect_internal_error_in_ir("Block table fault", [] { unexpand_scalars(); });
  SetUp();
  build(text);
  expand("t", u_.symbol("s"));
  u_["def"]->lexical_succ = nullptr;
  expect_internal_error_in_ir("UNEXPAND-next_stmt<=0", [] { unexpand_scalars(); });
  SetUp();
  build("global s\n@do do i = 1, n\nbox\n@def t(ci#do) = a(i)\nendbox\nenddo\n");
  expand("t", u_.symbol("s"));
  // An iteration count that names the box: no loop carries that dimension.
  expression_node* sub = u_["def"]->stmt_expression->left_node()->right_node();
  ASSERT_EQ(sub->type_of_operation, op_loop_index);
  sub->set_left_block(u_["def"]->block);
  expect_internal_error_in_ir("Expanded scalar bad DO", [] { unexpand_scalars(); });
}

}  // namespace
}  // namespace lor::test
