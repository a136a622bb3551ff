// Program units on the symbol table: what the previous routine leaves behind at the next unit's
// start, block scopes flattened at unit end, symbols carried across units, the main-program mark.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_actions.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/switch_block.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "parser_test_support.hpp"

namespace lor::test {
namespace {

int32_t bound_in(const std::string& name, int32_t space) {
  int32_t n = 0;
  return sym_lookup_text(cs(name.c_str()), n, 0, space);
}

std::string symbol_name(int32_t number) {
  char buffer[256];
  int32_t length = 0;
  sym_name(number, buffer, sizeof buffer, length);
  return std::string(buffer, static_cast<std::size_t>(length));
}

// The symbols on a scope's chain whose name is the text.
std::vector<int32_t> on_chain(const scope_record* scope, const std::string& name) {
  std::vector<int32_t> found;
  for (int32_t n = scope != nullptr ? scope->chain_head : 0; n != 0; n = sym_fetch(n)->scope_next) {
    if (symbol_name(n) == name) found.push_back(n);
  }
  return found;
}

class UnitBoundaries : public parser_fixture {};

// The second unit starts without the first routine's literals and implicit declarations; the
// file-level variables stay bound, and the first routine is an external function by then.
TEST_F(UnitBoundaries, TheNextUnitDropsWhatTheRoutineMade) {
  const auto units = parse_units(
      "int g;\n"
      "int f(int a) { int local; return h(a) + 42; }\n"
      "int x;\n"
      "int k(void) { return 7; }\n");
  ASSERT_EQ(units.size(), 3u);  // the two functions and the empty rest of the file
  EXPECT_EQ(errors(), "");
  EXPECT_NE(bound_in("g", ns_ordinary), 0);
  EXPECT_NE(bound_in("x", ns_ordinary), 0);
  const int32_t f = bound_in("f", ns_ordinary);
  ASSERT_NE(f, 0);
  EXPECT_EQ(sym_fetch(f)->symbol_class, sym_class_external_function);
  EXPECT_EQ(bound_in("h", ns_ordinary), 0);
  EXPECT_EQ(bound_in("42", ns_constants), 0);
  EXPECT_EQ(bound_in("local", ns_ordinary), 0);
  EXPECT_EQ(bound_in("a", ns_ordinary), 0);
  EXPECT_EQ(bound_in("7", ns_constants), 0);
  EXPECT_EQ(sym_fetch(bound_in("k", ns_ordinary))->symbol_class, sym_class_external_function);
  EXPECT_GE(cunit_base_mark(), cunit_start_mark());
}

// An inner block's variable that repeats an outer name keeps a generated name; two block-scope
// externs of one name leave one symbol on the routine's chain.
TEST_F(UnitBoundaries, BlockScopesAreFlattenedIntoTheRoutine) {
  const unit_result unit = parse_first_unit(
      "int f(void) {\n"
      "  int a;\n"
      "  { int a; }\n"
      "  { extern int e; }\n"
      "  { extern int e; }\n"
      "  return 0;\n"
      "}\n");
  EXPECT_EQ(unit.syntax_errors, 0);
  EXPECT_EQ(errors(), "");
  const scope_record* routine = current_scope();
  ASSERT_NE(routine, nullptr);
  EXPECT_EQ(routine->level, 2);
  EXPECT_EQ(on_chain(routine, "a").size(), 1u);
  EXPECT_EQ(on_chain(routine, "e").size(), 1u);
  // The hidden inner 'a' is still on the chain under a generated name.
  int32_t count = 0;
  for (int32_t n = routine->chain_head; n != 0; n = sym_fetch(n)->scope_next) ++count;
  EXPECT_EQ(count, 3);
  const int32_t outer_a = bound_in("a", ns_ordinary);
  ASSERT_NE(outer_a, 0);
  for (int32_t n = routine->chain_head; n != 0; n = sym_fetch(n)->scope_next) {
    EXPECT_FALSE(symbol_name(n).empty()) << "symbol " << n;
  }
}

// Typedef names of one routine are gone in the next, so the name parses as an identifier there.
TEST_F(UnitBoundaries, TypedefsOfARoutineEndWithIt) {
  const auto units = parse_units(
      "typedef int T;\n"
      "int f(void) { typedef double U; U u; T t; return 0; }\n"
      "int g(void) { int U; T t; U = 1; return U; }\n");
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(units[1].syntax_errors, 0);
  cscan_typedef_info info;
  EXPECT_TRUE(c_actions_is_typedef_name(cs("T"), info));
  EXPECT_FALSE(c_actions_is_typedef_name(cs("U"), info));
}

// With keep_file_scope_symbols, an external symbol the routine left at file level is carried
// into the next unit under a new number, and the type node naming its typedef follows it.
TEST_F(UnitBoundaries, KeptFileScopeSymbolsAreRenumbered) {
  switch_block.keep_file_scope_symbols = 1;
  cunit_start();
  const int32_t mark = cunit_start_mark();
  // What a routine could leave: a file-level temporary, a typedef and an extern of that type.
  symbol_record* dropped = sym_new(0, false);
  dropped->symbol_class = sym_class_variable;
  const int32_t dropped_number = dropped->number;
  int32_t typedef_symbol = 0;
  symbol_record* r = nullptr;
  sym_find_or_create(cs("T"), typedef_symbol, r, 0, ns_ordinary);
  r->cflags |= cflag_typedef;
  r->symbol_class = sym_class_variable;
  r->ctype = ctype_new_node(true);
  int32_t extern_symbol = 0;
  sym_find_or_create(cs("e"), extern_symbol, r, 0, ns_ordinary);
  r->symbol_class = sym_class_variable;
  r->cflags |= cflag_extern;
  c_type_node* chain = ctype_new_node(true);
  chain->typedef_symbol = typedef_symbol;
  r->ctype = chain;
  ASSERT_GT(dropped_number, mark);
  cunit_end();

  cunit_start();
  const int32_t e = bound_in("e", ns_ordinary);
  const int32_t t = bound_in("T", ns_ordinary);
  ASSERT_NE(e, 0);
  ASSERT_NE(t, 0);
  EXPECT_LE(std::max(e, t), mark + 2);  // renumbered from the mark up, the temporary is gone
  EXPECT_EQ(sym_count(), mark + 2);
  EXPECT_EQ(cunit_start_mark(), sym_count());
  const c_type_node* carried = ctype_of_symbol(e, true);
  ASSERT_NE(carried, nullptr);
  EXPECT_EQ(carried->typedef_symbol, t);
  EXPECT_NE(sym_fetch(t)->cflags & cflag_typedef, 0u);
}

// The main_program attribute makes the routine being defined the main program, but a routine
// named exactly "main" is not the one it picks; "mainloop" is an ordinary name.
TEST_F(UnitBoundaries, MainProgramMarkComparesTheWholeName) {
  cunit_start();
  auto make = [](const char* name) {
    int32_t n = 0;
    symbol_record* r = nullptr;
    sym_find_or_create(cs(name), n, r, 0, ns_ordinary);
    r->symbol_class = sym_class_function;
    return n;
  };
  const int32_t main_symbol = make("main");
  const int32_t mainloop = make("mainloop");
  cunit_mark_main();
  EXPECT_TRUE(cunit_main_program_flag());
  EXPECT_EQ(sym_fetch(main_symbol)->symbol_class, sym_class_function);
  EXPECT_EQ(sym_fetch(mainloop)->symbol_class, sym_class_main_program);
  EXPECT_EQ(sym_live_unit().unit_class, sym_class_main_program);
}

}  // namespace
}  // namespace lor::test
