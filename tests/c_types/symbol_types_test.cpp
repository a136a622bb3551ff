// The node pools and the symbol type table through the states of a unit.
#include <gtest/gtest.h>

#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "ctypes_fixture.hpp"
#include "ir/sym_names.hpp"
#include "ir/sym_scopes.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

using symbol_types = ctypes_test;

TEST_F(symbol_types, NewNodesComeFromTheChosenPool) {
  c_type_node* local = ctype_new_node(false);
  c_type_node* global = ctype_new_node(true);
  EXPECT_EQ(local->kind, static_cast<std::uint32_t>(ctype_int));
  EXPECT_EQ(local->next, nullptr);
  EXPECT_TRUE(ctype_node_is_local(local));
  EXPECT_FALSE(ctype_node_is_local(global));
  c_type_node on_stack;
  EXPECT_FALSE(ctype_node_is_local(&on_stack));
}

// Nodes of the run's pool made on first use, before the initialiser (the builtins' types), stay.
TEST_F(symbol_types, TheInitialiserKeepsTheRunsNodes) {
  cpdata_symbol_types_module_reset();
  c_type_node* early = ctype_new_node(true);
  early->kind = ctype_short;
  cpdata_symbol_types_module_init();
  for (int k = 0; k < 300; ++k) EXPECT_NE(ctype_new_node(true), early);
  EXPECT_EQ(early->kind, static_cast<std::uint32_t>(ctype_short));
}

TEST_F(symbol_types, CopiedPrototypeHasItsOwnParameterListButSharesParameterChains) {
  EXPECT_EQ(ctype_copy_chain(nullptr, false), nullptr);
  c_type_node* f = chain("function int");
  f->node_flags = ctype_flag_prototype;
  c_type_node* p1 = ctype_new_node(false);
  c_type_node* p2 = ctype_new_node(false);
  p1->parameter_type = chain("pointer char");
  p2->parameter_type = chain("double");
  p1->next = p2;
  f->params = p1;
  c_type_node* copy = ctype_copy_chain(f, true);
  EXPECT_EQ(text(copy), "function int");
  EXPECT_FALSE(ctype_node_is_local(copy));
  EXPECT_FALSE(ctype_node_is_local(copy->next));
  ASSERT_NE(copy->params, nullptr);
  EXPECT_NE(copy->params, p1);
  EXPECT_NE(copy->params->next, p2);
  EXPECT_FALSE(ctype_node_is_local(copy->params));
  EXPECT_EQ(copy->params->parameter_type, p1->parameter_type);
  EXPECT_EQ(copy->params->next->parameter_type, p2->parameter_type);
  EXPECT_EQ(copy->params->next->next, nullptr);
}

// While a unit is parsed the chains live in the symbol records; structures never have one.
TEST_F(symbol_types, DuringTheParseChainsAreTheRecordsOwn) {
  const int32_t x = var("x", 14);
  c_type_node* first = chain("int");
  c_type_node* second = chain("long");
  ctype_set_for_symbol(x, first, false);
  EXPECT_EQ(sym_fetch(x)->ctype, first);
  ctype_set_for_symbol(x, second, false);
  EXPECT_EQ(ctype_of_symbol(x, true), first);
  ctype_set_for_symbol(x, second, true);
  EXPECT_EQ(ctype_of_symbol(x, true), second);
  const int32_t tag = make_tag("S", 4, 4, {});
  sym_fetch(tag)->ctype = first;
  EXPECT_EQ(ctype_of_symbol(tag, true), nullptr);
  EXPECT_EQ(ctype_of_symbol(0, true), nullptr);
  EXPECT_EQ(ctype_of_symbol(sym_count() + 1, true), nullptr);
  EXPECT_FALSE(ctype_table_has_array());
}

// Unsigned by the specifier or by the chain however it was spelled (a typedef's copy, a kernel
// temporary's chain); a bit-field by its base; a pointer to unsigned is not an unsigned integer.
TEST_F(symbol_types, UnsignedIsReadFromTheSpecifierOrTheChain) {
  const struct {
    const char* chain;
    bool is_unsigned;
  } rows[] = {{"u.int", true}, {"u.char", true}, {"u.llong", true}, {"int", false}, {"s.char", false},
              {"bitfield u.int", true}, {"bitfield int", false}, {"pointer u.int", false},
              {"array[3] u.int", false}, {"double", false}};
  for (const auto& row : rows) EXPECT_EQ(ctype_symbol_is_unsigned(c_var("x", row.chain)), row.is_unsigned) << row.chain;
  const int32_t flagged = var("y", 14);
  sym_fetch(flagged)->cflags |= cflag_unsigned;
  EXPECT_TRUE(ctype_symbol_is_unsigned(flagged));
  EXPECT_FALSE(ctype_symbol_is_unsigned(0));
}

TEST_F(symbol_types, AfterTheParseTheArrayHoldsTheParsedSymbols) {
  const int32_t a = c_var("a", "int");
  const int32_t last = c_var("last", "char");
  ctype_table_build();
  ASSERT_TRUE(ctype_table_has_array());
  EXPECT_EQ(ctype_table_limit(), last);
  EXPECT_EQ(text(ctype_of_symbol(a, false)), "int");

  // The last symbol of the parse lives in the array: replace sets it, no replace leaves it.
  c_type_node* replacement = chain("double");
  ctype_set_for_symbol(last, chain("float"), false);
  EXPECT_EQ(text(ctype_of_symbol(last, false)), "char");
  ctype_set_for_symbol(last, replacement, true);
  EXPECT_EQ(ctype_of_symbol(last, false), replacement);
  EXPECT_EQ(sym_fetch(last)->ctype, replacement);  // the entry is the record's own field

  // A symbol made after the parse: no entry until one is set or built.
  const int32_t t = var("t", 14);
  EXPECT_EQ(ctype_of_symbol(t, false), nullptr);
  EXPECT_EQ(ctype_of_symbol(t, false), nullptr);
  c_type_node* first = chain("short");
  ctype_set_for_symbol(t, first, false);  // a new entry, whatever replace says
  EXPECT_EQ(ctype_of_symbol(t, false), first);
  ctype_set_for_symbol(t, chain("long"), false);
  EXPECT_EQ(ctype_of_symbol(t, false), first);
  c_type_node* second = chain("long");
  ctype_set_for_symbol(t, second, true);
  EXPECT_EQ(ctype_of_symbol(t, false), second);

  // Built on the first read with build, and the same chain from then on.
  const int32_t u = var("u", 18);
  c_type_node* built = ctype_of_symbol(u, true);
  EXPECT_EQ(text(built), "double");
  EXPECT_EQ(ctype_of_symbol(u, true), built);
  EXPECT_EQ(ctype_of_symbol(u, false), built);
}

TEST_F(symbol_types, AUnitWithoutSymbolsBuildsNoArray) {
  symtab_forget_for_tests();
  symtab_globals_init();
  symutil_module_init();
  ASSERT_EQ(sym_count(), 0);
  ctype_table_build();
  EXPECT_FALSE(ctype_table_has_array());
  const int32_t x = c_var("x", "pointer int");
  EXPECT_EQ(text(ctype_of_symbol(x, false)), "pointer int");
}

// The next unit's parse begins: the file-level chains go back into the records, in the run's pool
// whenever they still reach the unit's pool, whatever the symbol's age; the routine just parsed
// becomes an external function.
// Once a unit has begun (the C layer's mark), only the symbols made since and the older ones
// whose chains were set through the table are handed back: the cost does not grow with the file.
TEST_F(symbol_types, AnOlderSymbolSetInTheUnitIsHandedBackToo) {
  const int32_t old_symbol = c_var("old", "int");
  ctype_table_build();
  cpdata_unit_end();
  symtab_cells().c_layer_marks[1] = sym_count();  // the next unit begins
  c_type_node* local = chain("pointer char");
  ASSERT_TRUE(ctype_chain_has_local_node(local));
  ctype_set_for_symbol(old_symbol, local, true);
  const int32_t fresh = c_var("fresh", "short");
  ctype_table_build();
  cpdata_unit_end();
  EXPECT_EQ(text(sym_fetch(old_symbol)->ctype), "pointer char");
  EXPECT_FALSE(ctype_chain_has_local_node(sym_fetch(old_symbol)->ctype));
  EXPECT_FALSE(ctype_chain_has_local_node(sym_fetch(fresh)->ctype));
}

TEST_F(symbol_types, UnitEndHandsGlobalChainsBackToTheRecords) {
  const int32_t old_symbol = c_var("old", "pointer int");
  c_type_node* kept_global = ctype_copy_chain(chain("double"), true);
  const int32_t global_symbol = var("g", 18);
  sym_fetch(global_symbol)->ctype = kept_global;
  ctype_table_build();
  cpdata_unit_end();  // the first unit ends: both symbols are older than the next parse

  const int32_t routine = c_var("f", "function int");
  sym_fetch(routine)->symbol_class = sym_class_function;
  // An old symbol whose chain is set to unit-pool nodes during the next unit.
  c_type_node* prototype = chain("function void");
  prototype->node_flags = ctype_flag_prototype;
  prototype->params = ctype_new_node(false);
  prototype->params->parameter_type = chain("pointer char");
  sym_fetch(old_symbol)->ctype = prototype;
  ctype_table_build();
  const int32_t after = var("after", 14);  // made by a phase: built from its IR data
  // A block-scope symbol of the unit, off the file-level chain, with its parse-time chain.
  scope_enter(0);
  const int32_t inner = c_var("inner", "pointer short");
  scope_leave(0, false, false, true);
  bool on_file_chain = false;
  for (int32_t s = outermost_scope()->chain_head; s != 0; s = sym_fetch(s)->scope_next) on_file_chain |= s == inner;
  EXPECT_FALSE(on_file_chain);
  cpdata_unit_end();

  EXPECT_FALSE(ctype_table_has_array());
  const c_type_node* old_chain = sym_fetch(old_symbol)->ctype;
  EXPECT_EQ(text(old_chain), "function void");
  EXPECT_FALSE(ctype_chain_has_local_node(old_chain));
  ASSERT_NE(old_chain->params, nullptr);
  EXPECT_EQ(text(old_chain->params->parameter_type), "pointer char");
  EXPECT_EQ(sym_fetch(global_symbol)->ctype, kept_global);  // already global: not copied
  EXPECT_EQ(sym_fetch(routine)->symbol_class, sym_class_external_function);
  EXPECT_EQ(text(sym_fetch(routine)->ctype), "function int");
  EXPECT_FALSE(ctype_chain_has_local_node(sym_fetch(routine)->ctype));
  EXPECT_EQ(text(sym_fetch(after)->ctype), "int");
  EXPECT_FALSE(ctype_chain_has_local_node(sym_fetch(after)->ctype));

  EXPECT_EQ(text(sym_fetch(inner)->ctype), "pointer short");
  EXPECT_FALSE(ctype_chain_has_local_node(sym_fetch(inner)->ctype));

  // The unit's pool starts empty again: the chains survive fresh local nodes.
  for (int k = 0; k < 600; ++k) ctype_new_node(false)->kind = ctype_void;
  EXPECT_EQ(text(sym_fetch(old_symbol)->ctype), "function void");
  EXPECT_EQ(text(sym_fetch(routine)->ctype), "function int");
}

TEST_F(symbol_types, UnitEndLeavesDimensionRecordsAlone) {
  const int32_t a = var("a", 14, shape_array);
  sym_set_rank(a, 1);
  const int32_t dims = sym_fetch(a)->dims;
  ASSERT_NE(dims, 0);
  bool in_file_chain = false;
  for (int32_t s = outermost_scope()->chain_head; s != 0; s = sym_fetch(s)->scope_next) in_file_chain |= s == dims;
  ASSERT_TRUE(in_file_chain);
  const int32_t link = sym_fetch(dims)->type;
  ctype_table_build();
  cpdata_unit_end();
  EXPECT_EQ(sym_fetch(dims)->ctype, nullptr);  // not built, not stored
  EXPECT_EQ(sym_fetch(dims)->type, link);
  EXPECT_EQ(sym_fetch(dims)->symbol_class, sym_class_dimension_record);
}

// The base node of a built chain has the host size of the IR type.
TEST_F(symbol_types, BuiltBaseNodeFollowsTheHostSizeOfTheIrType) {
  struct row {
    int32_t ir_type;
    const char* chain;
    int64_t size;
  };
  const row rows[] = {{12, "char", 1},    {13, "short", 2},  {14, "int", 4},       {15, "long", 8},
                      {16, "llong", 8},   {9, "int", 4},     {17, "float", 4},     {18, "double", 8},
                      {19, "ldouble", 16}, {27, "int", 4},   {0, "int", 4}};
  ctype_table_build();
  for (const row& r : rows) {
    const int32_t s = var("v" + std::to_string(r.ir_type), r.ir_type);
    const c_type_node* built = ctype_build_for_symbol(s);
    EXPECT_EQ(text(built), r.chain) << r.ir_type;
    EXPECT_EQ(ctype_byte_size(built), r.size) << r.ir_type;
    EXPECT_TRUE(ctype_node_is_local(built));
  }
}

TEST_F(symbol_types, BuiltArraysAndFunctions) {
  auto constant = [&](const std::string& name, int32_t value) {
    const int32_t c = var(name, 14);
    symbol_record* r = sym_fetch(c);
    r->symbol_class = sym_class_constant;
    r->flags |= flag_value_known;
    r->value = value;
    return c;
  };
  const int32_t zero = constant("0", 0), nine = constant("9", 9), five = constant("5", 5);
  const int32_t unknown = var("n", 14);
  auto array = [&](const std::string& name, std::vector<bound_pair> pairs) {
    const int32_t a = var(name, 18, shape_array);
    sym_set_rank(a, static_cast<int32_t>(pairs.size()));
    bound_pair_list list{static_cast<int32_t>(pairs.size()), pairs.data()};
    sym_set_bounds(a, list, static_cast<int32_t>(pairs.size()));
    return a;
  };
  struct row {
    std::vector<bound_pair> dims;
    const char* chain;
  };
  const row rows[] = {
      {{{zero, nine}}, "array[10] double"},
      {{{0, five}}, "array[5] double"},                      // no lower bound: 1
      {{{zero, 0}}, "pointer double"},                       // no upper bound
      {{{zero, unknown}}, "array[0] double"},                // a bound without a constant value
      {{{unknown, nine}}, "array[0] double"},
      {{{zero, nine}, {0, five}}, "array[10] array[5] double"},  // the first dimension outermost
  };
  ctype_table_build();
  int k = 0;
  for (const row& r : rows) {
    const int32_t a = array("a" + std::to_string(k++), r.dims);
    EXPECT_EQ(text(ctype_build_for_symbol(a)), r.chain) << r.chain;
  }
  const int32_t f = var("f", 15);
  sym_fetch(f)->symbol_class = sym_class_external_function;
  EXPECT_EQ(text(ctype_build_for_symbol(f)), "function long");
}

TEST_F(symbol_types, BuiltCopyTakesItsScalarTemplatesChain) {
  const int32_t origin = c_var("p", "pointer char", 5, shape_scalar);
  ctype_table_build();
  const int32_t copy = var("p1", 5);
  symbol_record* r = sym_fetch(copy);
  r->flags |= flag_expansion;
  r->origin = origin;
  c_type_node* built = ctype_of_symbol(copy, true);
  EXPECT_EQ(text(built), "pointer char");
  EXPECT_NE(built, ctype_of_symbol(origin, true));  // a copy, in the unit's pool
  EXPECT_TRUE(ctype_node_is_local(built));

  // A localizable copy, and a copy of an array origin, build from their own IR data.
  const int32_t localizable = var("p2", 14);
  sym_fetch(localizable)->flags |= flag_expansion | flag_localizable;
  sym_fetch(localizable)->origin = origin;
  EXPECT_EQ(text(ctype_build_for_symbol(localizable)), "int");
  sym_fetch(origin)->shape = shape_array;
  const int32_t of_array = var("p3", 14);
  sym_fetch(of_array)->flags |= flag_expansion;
  sym_fetch(of_array)->origin = origin;
  EXPECT_EQ(text(ctype_build_for_symbol(of_array)), "int");

  // Without an origin: the symbol its origin expression references.
  const int32_t by_expression = var("p4", 14);
  sym_fetch(by_expression)->flags |= flag_expansion;
  sym_fetch(by_expression)->value_expr = ref(origin);
  EXPECT_EQ(text(ctype_build_for_symbol(by_expression)), "pointer char");
}

TEST_F(symbol_types, StripPointersOfAnOverflowEntry) {
  struct row {
    const char* chain;
    int32_t n;
    const char* left;
  };
  const row rows[] = {{"pointer pointer int", 1, "pointer int"},
                      {"pointer pointer int", 0, "int"},
                      {"pointer pointer int", -3, "int"},
                      {"pointer pointer int", 5, "int"},
                      {"pointer pointer", 0, ""},
                      {"int", 2, "int"}};
  const int32_t parsed = c_var("parsed", "pointer int");
  ctype_table_build();
  int k = 0;
  for (const row& r : rows) {
    const int32_t s = var("s" + std::to_string(k++), 5);
    ctype_set_for_symbol(s, chain(r.chain), false);
    ctype_strip_symbol_pointers(s, false, r.n);
    EXPECT_EQ(text(ctype_of_symbol(s, false)), r.left) << r.chain << " " << r.n;
  }
  ctype_strip_symbol_pointers(parsed, false, 0);  // in the array, not the overflow list
  EXPECT_EQ(text(ctype_of_symbol(parsed, false)), "pointer int");
}

TEST_F(symbol_types, ClearTypedefMarksStopsAtTheFirstOtherMark) {
  c_type_node* c = chain("pointer pointer int char");
  int32_t marks[] = {7, 7, 3, 7};
  int k = 0;
  for (c_type_node* n = c; n != nullptr; n = n->next) n->typedef_symbol = marks[k++];
  ctype_clear_typedef_marks(c, c);  // the node is the chain's own first node
  std::vector<int32_t> left;
  for (c_type_node* n = c; n != nullptr; n = n->next) left.push_back(n->typedef_symbol);
  EXPECT_EQ(left, (std::vector<int32_t>{0, 0, 3, 7}));

  c_type_node* unmarked = chain("int");
  unmarked->typedef_symbol = 0;
  c_type_node* other = chain("int");
  other->typedef_symbol = 0;
  ctype_clear_typedef_marks(unmarked, other);
  EXPECT_EQ(other->typedef_symbol, 0);
}

TEST_F(symbol_types, ClearQualifierBitOnEveryNode) {
  c_type_node* c = chain("cv.pointer c.int");
  ctype_clear_qualifier_bit(c, 0);
  EXPECT_EQ(text(c), "v.pointer int");
  ctype_clear_qualifier_bit(c, 40);  // outside the word: nothing
  ctype_clear_qualifier_bit(c, -1);
  EXPECT_EQ(text(c), "v.pointer int");
}

TEST_F(symbol_types, CopySymbolTypeSharesTheChain) {
  const int32_t from = c_var("from", "pointer long");
  const int32_t to = c_var("to", "int");
  ctype_table_build();
  ctype_copy_symbol_type(from, to);
  EXPECT_EQ(ctype_of_symbol(to, false), ctype_of_symbol(from, false));
}

TEST_F(symbol_types, SymbolTagAndItsFailures) {
  const int32_t tag = make_tag("S", 8, 4, {});
  const int32_t s = c_var("s", "struct#S", 27);
  EXPECT_EQ(ctype_symbol_tag(s), tag);
  const int32_t none = var("none", 14);
  const child_result no_chain = run_in_child([&] { ctype_symbol_tag(none); });
  EXPECT_NE(no_chain.status, 0);
  EXPECT_NE(no_chain.err.find("unexpected NIL typenode"), std::string::npos) << no_chain.err;
  const int32_t zero = c_var("zero", "struct#0", 27);
  const child_result no_tag = run_in_child([&] { ctype_symbol_tag(zero); });
  EXPECT_NE(no_tag.status, 0);
  EXPECT_NE(no_tag.err.find("unexpected NIL symbol number"), std::string::npos) << no_tag.err;
}

TEST_F(symbol_types, UnnamedStructAndEnumTagsGetNamesButUnionTagsDoNot) {
  auto unnamed_tag = [&](int32_t cls) {
    symbol_record* r = sym_new(0, false);
    r->symbol_class = cls;
    r->name = name_none;
    r->cflags |= cflag_tag_unnamed;
    return r->number;
  };
  const int32_t st = unnamed_tag(sym_class_structure);
  const int32_t en = unnamed_tag(sym_class_enum_tag);
  const int32_t un = unnamed_tag(sym_class_structure);
  c_type_node* c = chain("pointer struct#" + std::to_string(st) + " enum#" + std::to_string(en));
  c->kind = ctype_pointer;
  ctype_unmark_tag_symbols(c);
  ctype_unmark_tag_symbols(chain("union#" + std::to_string(un)));
  EXPECT_GE(sym_fetch(st)->name, 0);
  EXPECT_EQ(sym_fetch(st)->cflags & cflag_tag_unnamed, 0u);
  EXPECT_GE(sym_fetch(en)->name, 0);
  EXPECT_LT(sym_fetch(un)->name, 0);
  EXPECT_NE(sym_fetch(un)->cflags & cflag_tag_unnamed, 0u);
}

}  // namespace
}  // namespace lor::test
