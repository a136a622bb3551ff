// The expression, condition and reference screens of candidate screening: which reason each
// operator, type, class, attribute and call gives, with which scope; the vector-only reasons
// under the switches; the equivalenced-index check; the attribute census and its verdict.
#include "ir/type_codes.hpp"
#include "parallel/cand_screens.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dependence/address_taken.hpp"
#include "foundation/switch_block.hpp"
#include "ir/exprutil.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "parallel/loop_reasons.hpp"
#include "support/ir_builder.hpp"
#include "support/message_setup.hpp"

namespace lor {
namespace {

// The first reason of one kind as "code/scope" (S statement, I innermost loop, A every loop);
// empty when none was recorded.
std::string first_reason(const cand_first_reason& r) {
  if (!r.for_statement && !r.for_innermost_loop && !r.for_all_loops) return "";
  // The widest scope wins when several marks are set: every loop before innermost loop before
  // statement.
  return std::to_string(r.code) + (r.for_all_loops ? "/A" : r.for_innermost_loop ? "/I" : "/S");
}

// Holds one built unit whose loop supplies the current statement for the screens. Tests add
// symbols to the unit, build expressions over them, and compare the reasons recorded for the
// vector and the concurrent side as one string.
class CandScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    test::start_messages();
    test::start_ir();
    // The declarations are what the cases rely on: f is a function with nothing known about it, h
    // is pure, p is a pointer to dereference.
    unit_ = test::build_unit(
        "function f\n"
        "pure function h\n"
        "real r\n"
        "pointer p\n"
        "@o do i = 1, n\n"
        "@s x = 1\n"
        "enddo\n",
        test::builder_options{block_kind_wrapped_loop, 0x7});
    statement_ = unit_["s"];
  }
  // Runs one screen on the current statement from clean recorders: "vector|concurrent".
  template <class Screen> std::string screen(Screen run) {
    // Both resets come before the callable, so a test that needs special pass state must set it
    // inside the callable. The switch block is not reset here and keeps its values from one call
    // to the next.
    cand_module_init();
    cand_reasons_init();
    current_unit_globals.current_statement = statement_;
    run();
    // The recorders are left as the screen filled them, so a test can still read a reason's
    // parameter until the next call.
    return first_reason(cand_reasons().vector) + "|" + first_reason(cand_reasons().concurrent);
  }
  // An expression of the builder, its subscripts typed as the C front end types them.
  expression_node* build(const std::string& text) {
    expression_node* e = test::build_expression(unit_, text);
    type_subscripts(e);
    return e;
  }
  static void type_subscripts(expression_node* e) {
    if (e == nullptr) return;
    // Only a subscript node without a type is given one; a type set by hand survives. The operand
    // checks below matter because an operand field can hold something other than a node, as a
    // constant's right word does.
    if (e->type_of_operation == op_subscript && e->type == type_none) e->type = 14;
    if (op_has_left(e->type_of_operation)) type_subscripts(e->left.node());
    if (op_has_right(e->type_of_operation)) type_subscripts(e->right.node());
  }
  std::string expr(const std::string& text, bool subscript = false) {
    expression_node* e = build(text);
    return screen([&] { cand_screen_expr(e, subscript); });
  }
  // For trees put together by hand. They do not pass through type_subscripts, so their nodes need
  // their types set beforehand.
  std::string expr(expression_node* e, bool subscript = false) {
    return screen([&] { cand_screen_expr(e, subscript); });
  }
  // A node of the operator over an operand in its right field.
  static expression_node* unary(int32_t op, expression_node* operand, int32_t type = 14) {
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op;
    n->type = type;
    n->shape = 2;
    if (operand != nullptr) n->set_right_node(operand);
    return n;
  }
  static expression_node* leaf(int32_t op, int32_t type = 14) {
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op;
    n->type = type;
    return n;
  }
  // Adds the flags to those the symbol already has and returns its number. Calling it first also
  // fixes the symbol's type before an expression text names it.
  int32_t variable(const std::string& name, std::uint32_t flags, int32_t type = 14) {
    const int32_t s = test::ir_typed_variable(unit_, name, type);
    symbol_record* r = sym_fetch(s);
    r->flags |= flags;
    sym_put(r);
    return s;
  }
  test::ir_unit unit_;
  statement_record* statement_ = nullptr;
};

TEST_F(CandScreens, TypeCodeSets) {
  struct {
    bool (*set)(int32_t);
    // Members are listed in ascending order, since the probe collects them that way and the
    // vectors are compared element by element.
    std::vector<int32_t> members;
  } sets[] = {
      {&cand_in_operand_set, {5, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
      {&cand_in_reference_set, {1, 5, 7, 8, 9, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
      {&cand_in_condition_set, {1, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
      {&cand_in_integral_set, {11, 12, 13, 14, 15, 16}},
      {&cand_in_logical_set, {6, 7, 8, 9, 10}},
  };
  for (const auto& s : sets) {
    std::vector<int32_t> got;
    // The probe starts below zero and runs past the largest member, 22, so a set that wrongly
    // accepts a code just outside its range is caught.
    for (int32_t t = -1; t <= 28; ++t)
      if (s.set(t)) got.push_back(t);
    EXPECT_EQ(got, s.members);
  }
}

TEST_F(CandScreens, ExpressionScreenByOperator) {
  const int32_t v = variable("v", flag_volatile);
  (void)v;
  variable("st", 0, 27);
  const int32_t a = test::ir_variable(unit_, "a", 1);
  const int32_t i = test::ir_variable(unit_, "i");
  // Builds a reference to a with the given subscript; applied twice it gives a(a(i)).
  auto subscripted = [&](expression_node* subscript) {
    expression_node* s = expr_make_op(expr_make_symref(a, op_ref_use), op_subscript, subscript);
    s->type = 14;
    return s;
  };
  // An assignment pseudo-intrinsic (the attribute bit 0x10000), defined for the test.
  constexpr int32_t pseudo = 700;
  // Defined before the table below, whose initialiser already builds an expression that names this
  // code.
  intrinsic_define(cs(" ASSIGNPSEUDO"), pseudo, pseudo, intrinsic_flag_side_effect, 14, {{0xFFFFFFFFu, 0}}, true,
                   false);
  expression_node* call_through_pointer = expr_make_op(build("*p"), op_call, nullptr);
  call_through_pointer->type = 14;
  // Each expectation reads vector reason, bar, concurrent reason. A cast inside a subscript gives
  // "11/S|11/I": reason 11 for the statement on the vector side, and for the innermost loop on the
  // concurrent side. Outside a subscript the same cast has no concurrent reason. "|" alone means
  // neither side objects.
  struct {
    const char* name;
    expression_node* e;
    bool subscript;
    const char* expect;  // vector|concurrent
  } cases[] = {
      {"plain arithmetic", build("a(i) + 1"), false, "|"},
      {"operator 0", leaf(op_none), false, "11/S|"},
      {"an operator code above 254", leaf(255), false, "11/S|"},
      {"a structure-typed reference", build("st"), false, "10/S|"},
      {"a cast", unary(op_cast, build("i")), false, "11/S|"},
      {"a cast inside a subscript", unary(op_cast, build("i")), true, "11/S|11/I"},
      {"an address", unary(op_address, build("x")), false, "11/A|"},
      {"an address inside a subscript", unary(op_address, build("x")), true, "11/A|11/A"},
      {"a dereference", build("*p"), false, "11/A|"},
      {"a call to an unknown function", build("f(i)"), false, "16/A|16/A"},
      {"a call to a function without side effects", build("h(i)"), false, "16/S|"},
      {"a call through a pointer", call_through_pointer, false, "16/A|16/A"},
      {"a pseudo-intrinsic", build("intrinsic#" + std::to_string(pseudo) + "(i)"), false,
       "13/A|13/A"},
      {"MOD outside a subscript", build("intrinsic#481(i, 2)"), false, "|"},
      {"MOD inside a subscript", build("intrinsic#481(i, 2)"), true, "13/A|"},
      {"a volatile variable", build("v"), false, "14/A|14/A"},
      {"a division by a structure", build("i / st"), false, "41/S|"},
      {"operator 241", leaf(op_unused), false, "11/A|11/A"},
      {"a section subscript", leaf(op_section), false, "11/S|11/S"},
      {"an unlisted operator", build("i .EQV. i"), false, "11/S|"},
      {"a subscript inside a subscript", subscripted(subscripted(expr_make_symref(i, op_ref_use))), false, "|"},
  };
  for (const auto& c : cases) EXPECT_EQ(expr(c.e, c.subscript), c.expect) << c.name;
}

TEST_F(CandScreens, SwitchesAndPassArgumentSelectTheReasons) {
  variable("st", 0, 27);
  const int32_t a = test::ir_variable(unit_, "a", 1);
  const int32_t i = test::ir_variable(unit_, "i");
  // This is a(a(i)), the shape that the operator table accepts under the default pass argument, so
  // the reason 40 expected below comes from the argument alone.
  expression_node* nested = expr_make_op(
      expr_make_symref(a, op_ref_use), op_subscript,
      expr_make_op(expr_make_symref(a, op_ref_use), op_subscript, expr_make_symref(i, op_ref_use)));
  nested->type = 14;
  nested->right_node()->type = 14;
  // Pass argument 0: a subscript inside a subscript is reason 40.
  EXPECT_EQ(screen([&] {
              // Set inside the callable because the pass state is initialised just before it runs.
              cand_pass().pass_argument = 0;
              cand_screen_expr(nested, false);
            }),
            "40/S|");
  // Without the vector switch the reasons marked "when vectorizing" go; the others stay.
  switch_block.vector_mode = 0;
  // The structure reason depends on the vector switch and disappears, while the cast's reason 11
  // on the next line stays.
  EXPECT_EQ(expr("st"), "|");
  EXPECT_EQ(expr(unary(op_cast, build("i"))), "11/S|");
  // Without the concurrency switch the unknown call keeps only its vector reason.
  switch_block.vector_mode = 1;
  switch_block.concurrent_mode = 0;
  EXPECT_EQ(expr("f(i)"), "16/A|");
  // Concurrency must be on again before the last check. With it off, the call would give the same
  // "16/A|" whether or not the calls-concurrent mark worked.
  switch_block.concurrent_mode = 1;
  // The calls-concurrent mark in force keeps the call concurrent.
  EXPECT_EQ(screen([&] {
              cand_pass().calls_concurrent = true;
              cand_screen_expr(build("f(i)"), false);
            }),
            "16/A|");
}

TEST_F(CandScreens, ConditionAndReferenceScreens) {
  variable("st", 0, 27);
  const int32_t shapeless = variable("shapeless", 0);
  // Zero shape is the property under test, so it is forced here whatever the builder assigned.
  sym_fetch(shapeless)->shape = 0;
  variable("marked", 0x8000);
  const int32_t block = test::ir_variable(unit_, "blk");
  sym_fetch(block)->symbol_class = sym_class_common_block;
  expression_node* struct_constant = expr_make_int_constant(3);
  // Type 27 is not in the reference set checked above, which is what makes this constant a
  // statement-level reason 14.
  struct_constant->type = 27;
  struct {
    const char* name;
    // The result is stored as a string because the screens run while the table is being
    // initialised, and each run clears the recorders of the one before.
    std::string result;
    const char* expect;
  } cases[] = {
      {"a conjunction", screen([&] { cand_screen_condition(build("i < 1 .AND. j > 2")); }),
       "11/S|"},
      {"a relation over a structure", screen([&] { cand_screen_condition(build("st < 1")); }),
       "10/S|"},
      {"a plain relation", screen([&] { cand_screen_condition(build("i < n")); }), "|"},
      {"a constant of an odd type", screen([&] { cand_screen_reference(struct_constant); }), "14/S|"},
      {"a common block", screen([&] { cand_screen_reference(build("blk")); }), "14/S|"},
      {"a symbol without shape", screen([&] { cand_screen_reference(build("shapeless")); }),
       "14/S|"},
      {"attribute 0x8000", screen([&] { cand_screen_reference(build("marked")); }), "14/A|"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expect) << c.name;
  // The constant's reason names no variable (its right word holds its C type).
  screen([&] { cand_screen_reference(struct_constant); });
  EXPECT_EQ(cand_reasons().vector.parameter, 0);
}

TEST_F(CandScreens, AnExposedIndexMakesTrackedPointersUnsafe) {
  const int32_t q = test::ir_typed_variable(unit_, "q", 5);
  // Registers q as a tracked pointer. That alone is no reason against a loop; the second screen
  // differs only in the exposed index, and then both sides exclude every loop and name q.
  ptr_address_valued_entry(q);
  EXPECT_EQ(screen([&] { cand_screen_reference(build("q")); }), "|");
  EXPECT_EQ(screen([&] {
              cand_pass().index_exposed = true;
              cand_screen_reference(build("q"));
            }),
            "14/A|14/A");
  EXPECT_EQ(cand_reasons().concurrent.parameter, q);
}

TEST_F(CandScreens, AVariableEquivalencedWithAnEnclosingIndexNamesTheIndex) {
  const int32_t i = test::ir_variable(unit_, "i");
  const int32_t k = test::ir_variable(unit_, "k");
  const int32_t other = test::ir_variable(unit_, "other");
  // Variables sharing a negative last_sym belong to one equivalence group: i and k are together in
  // group -1, other is alone in -2.
  sym_fetch(i)->last_sym = -1;
  sym_fetch(k)->last_sym = -1;
  sym_fetch(other)->last_sym = -2;
  sym_live_counts().equivalence_group_count = 2;
  // Levels are counted from 1, so entry 0 stays unused and depth 1 makes levels[1] the one
  // enclosing loop. Its equivalence value repeats the group of its index i.
  cand_loop_level levels[3];
  levels[1].index_symbol = i;
  levels[1].equivalence = -1;
  auto run = [&](const char* name) {
    return screen([&] {
      cand_pass().levels = levels;
      cand_pass().level_capacity = 3;
      cand_pass().depth = 1;
      cand_screen_reference(build(name));
    });
  };
  EXPECT_EQ(run("k"), "14/A|14/A");
  // The screened variable was k, but the reason names the index it overlaps. This is read before
  // the next run clears the recorders.
  EXPECT_EQ(cand_reasons().vector.parameter, i);
  EXPECT_EQ(run("other"), "|");
  // With no equivalence groups counted the comparison is not made, so k passes although its
  // last_sym still matches the index.
  sym_live_counts().equivalence_group_count = 0;
  EXPECT_EQ(run("k"), "|");
}

// The counters are set directly, which tests the verdict apart from the counting. The rows fit one
// rule: a defined flag-A variable conflicts with any other counted variable, and a used one
// conflicts with a defined variable of group B. So {1,0,0,1,0}, two variables merely used, is no
// conflict, while {1,0,0,0,1} is. Group B variables do not conflict among themselves.
TEST_F(CandScreens, CensusVerdict) {
  struct {
    int32_t ua, da, ba, ub, db;
    bool conflict;
  } cases[] = {
      {0, 0, 0, 5, 5, false}, {0, 1, 0, 0, 0, false}, {0, 1, 0, 1, 0, true},  {0, 1, 0, 0, 1, true},
      {1, 0, 0, 0, 0, false}, {1, 0, 0, 0, 1, true},  {1, 0, 0, 1, 0, false}, {1, 1, 0, 0, 0, true},
      {0, 2, 0, 0, 0, true},  {0, 0, 2, 0, 0, true},  {0, 0, 1, 0, 0, false}, {0, 0, 1, 1, 0, true},
      {3, 0, 1, 0, 0, true},
  };
  for (const auto& c : cases) {
    cand_module_init();
    cand_pass_state& s = cand_pass();
    s.census_used_a = c.ua;
    s.census_defined_a = c.da;
    s.census_both_a = c.ba;
    s.census_used_b = c.ub;
    s.census_defined_b = c.db;
    EXPECT_EQ(cand_census_verdict(), c.conflict) << c.ua << c.da << c.ba << c.ub << c.db;
  }
}

// Formal parameters form group A and call-visible variables group B; a variable with neither flag
// is not counted. The census counts variables, not references, so a second definition of f1 does
// not make two.
TEST_F(CandScreens, CensusOverReferenceSequences) {
  const int32_t f1 = variable("f1", flag_formal_parameter);
  const int32_t f2 = variable("f2", flag_formal_parameter);
  const int32_t g = variable("g", flag_call_visible);
  const int32_t local = variable("local", 0);
  struct access {
    int32_t symbol;
    bool definition;
  };
  struct {
    const char* name;
    std::vector<access> accesses;
    int32_t conflict_at;  // the access (from 1) that first shows a conflict; 0 none
  } cases[] = {
      {"two flag-A variables defined", {{f1, true}, {f2, true}}, 2},
      {"one flag-A variable defined twice", {{f1, true}, {f1, true}}, 0},
      {"a flag-A variable defined, a global used", {{f1, true}, {g, false}}, 2},
      {"a local takes no part", {{f1, true}, {local, false}, {local, true}}, 0},
      {"a flag-A variable used and defined", {{f1, false}, {f1, true}, {g, false}}, 3},
      // A global used and then defined counts as defined: a used flag-A variable then conflicts.
      {"a global used, then defined", {{g, false}, {g, true}, {f1, false}}, 3},
  };
  for (const auto& c : cases) {
    // The census builds up over the references of a case, so each case has to start from an empty
    // one.
    cand_module_init();
    int32_t at = 0;
    for (std::size_t k = 0; k < c.accesses.size() && at == 0; ++k) {
      expression_node* ref = expr_make_symref(c.accesses[k].symbol, c.accesses[k].definition ? op_ref_def : op_ref_use);
      // The first conflict ends the case and is reported counting from 1. For f1 used, f1 defined,
      // g used: the first two make f1 a single variable both used and defined, which is no
      // conflict, and g then makes it one at 3.
      if (cand_census_reference(ref)) at = static_cast<int32_t>(k) + 1;
    }
    EXPECT_EQ(at, c.conflict_at) << c.name;
  }
  // The conflict names the symbol of the reference that showed it, depth first, left first.
  cand_module_init();
  // Both formal parameters are merely used, so there is no conflict and the result is 0 instead of
  // a symbol.
  EXPECT_EQ(cand_find_attribute_conflict(build("f1 + f2")), 0);
  cand_module_init();
  // Seeds the census with f1 as a flag-A variable already defined. Either operand of g + f2 would
  // now conflict, so getting g back shows that the left one is visited first.
  cand_census_new_cell(f1, 2);
  cand_census_count_new(true, true);
  EXPECT_EQ(cand_find_attribute_conflict(build("g + f2")), g);
  // The reference that shows the conflict is still entered in the census, whereas local was not
  // referenced and has no cell.
  EXPECT_NE(cand_census_lookup(g, cand_pass().census_first), nullptr);
  EXPECT_EQ(cand_census_lookup(local, cand_pass().census_first), nullptr);
}

}  // namespace
}  // namespace lor
