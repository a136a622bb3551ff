// The C type utilities under the host's LP64 sizes: standard nodes, compatibility, sizes and
// alignment, classification, chain building, and the types of expressions.
#include <gtest/gtest.h>

#include <cstdio>

#include "c_types/ctype_conversions.hpp"
#include "ctypes_fixture.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/unit_test_support.hpp"

namespace lor::test {
namespace {

using ctypeutil = ctypes_test;

// Uses plain TEST, not the fixture, so nothing but the module reset has run before the first
// request. The request itself must therefore give a filled node. Asking twice must give the same
// pointer, because other tests here compare standard nodes by address.
TEST(ctypeutil_standard, StandardNodesWorkWithoutTheInitialiser) {
  ctypeutil_module_reset();
  c_type_node* i = ctype_standard_node(ctstd_int);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->kind, static_cast<std::uint32_t>(ctype_int));
  EXPECT_EQ(ctype_standard_node(ctstd_int), i);
  // There is no separate kind for unsigned long: it is the long kind with the unsigned bit. The
  // exact comparison of the qualifier word also proves that no other qualifier is set.
  const c_type_node* ul = ctype_standard_node(ctstd_unsigned_long);
  EXPECT_EQ(ul->kind, static_cast<std::uint32_t>(ctype_long));
  EXPECT_EQ(ul->qualifiers, ctype_qualifier_unsigned);
  // The generic pointer is a chain of one node. Its next is null, so code that walks to the
  // pointed-to type must cope with finding none.
  const c_type_node* gp = ctype_standard_node(ctstd_generic_pointer);
  EXPECT_EQ(gp->kind, static_cast<std::uint32_t>(ctype_pointer));
  EXPECT_EQ(gp->next, nullptr);
}

TEST_F(ctypeutil, StandardTypeOfIrTypeCodes) {
  struct row {
    int32_t ir_type;
    const char* chain;
  };
  // Code 9 shares int with 14, and 5, 27 and 0 all give void, so a structure's code alone does not
  // lead to a structure chain. Code 19 is spelled as two nodes, long then double, and its second
  // node is the shared standard double rather than a copy.
  const row rows[] = {{12, "char"},  {13, "short"},  {14, "int"},          {15, "long"},
                      {16, "llong"}, {9, "int"},     {17, "float"},        {18, "double"},
                      {19, "long double"}, {5, "void"}, {27, "void"},     {0, "void"}};
  for (const row& r : rows) EXPECT_EQ(text(ctype_standard_for_ir_type(r.ir_type)), r.chain) << r.ir_type;
  EXPECT_EQ(ctype_standard_for_ir_type(19)->next, ctype_standard_node(ctstd_double));
  switch_block.c_short_size = 4;  // short and int of one size: 13 is int
  EXPECT_EQ(text(ctype_standard_for_ir_type(13)), "int");
  switch_block.c_long_size = 4;  // long shorter than long long: 15 is long long
  EXPECT_EQ(text(ctype_standard_for_ir_type(15)), "llong");
}

TEST_F(ctypeutil, Compatibility) {
  // Sizes decide the structure rows below: A and B both take 8 bytes though their members differ,
  // while C takes 16.
  make_tag("A", 8, 4, {{"x", "int"}, {"y", "int"}});
  make_tag("B", 8, 8, {{"p", "pointer char"}});
  make_tag("C", 16, 8, {{"x", "int"}});
  struct row {
    const char* a;
    const char* b;
    bool convert;
    bool compatible;
  };
  // The convert flag admits pairs that need an arithmetic conversion: int and double fail without
  // it and pass with it. It does not open a way between integers and pointers. A zero array count
  // agrees with a count of 10, but 5 and 10 disagree. Arrays and functions are also accepted
  // against the pointers they decay to, and pointers to structures follow the same rule as the
  // structures themselves.
  const row rows[] = {
      {"int", "int", false, true},
      {"", "pointer int", false, true},
      {"int", "u.int", false, false},
      {"int", "u.int", true, true},
      {"char", "s.char", false, true},
      {"char", "u.char", false, false},
      {"array[0] int", "array[10] int", false, true},
      {"array[10] int", "array[0] int", false, true},
      {"array[5] int", "array[10] int", false, false},
      {"array[10] int", "array[10] u.int", false, false},
      {"int", "enum#1", false, true},
      {"enum#1", "int", false, true},
      {"u.int", "enum#1", false, false},
      {"enum#1", "u.int", false, false},
      {"enum#1", "enum#2", false, false},
      {"int", "double", false, false},
      {"int", "double", true, true},
      {"char", "bitfield int", true, true},
      {"bitfield int", "bitfield int", false, false},
      {"int", "pointer int", true, false},
      {"pointer void", "pointer int", false, true},
      {"pointer int", "pointer void", false, true},
      {"pointer int", "pointer char", false, false},
      {"pointer int", "array[3] int", false, true},
      {"array[3] int", "pointer int", false, true},
      {"function int", "pointer void", false, true},
      {"function int", "pointer function int", false, true},
      {"function int", "pointer function double", false, false},
      {"pointer function int", "function int", false, true},
      {"pointer int", "function int", false, false},
      {"function int", "function long", false, false},
      {"void", "void", false, true},
      {"struct#A", "struct#A", false, true},
      {"struct#A", "struct#B", false, true},  // equal sizes are similar by default
      {"struct#A", "struct#C", false, false},
      {"union#A", "union#B", false, true},
      {"pointer struct#A", "pointer struct#B", false, true},
      {"pointer struct#A", "pointer struct#C", false, false},
  };
  for (const row& r : rows)
    EXPECT_EQ(ctype_types_compatible(chain(r.a), chain(r.b), r.convert), r.compatible)
        << r.a << " / " << r.b << (r.convert ? " (convert)" : "");
}

TEST_F(ctypeutil, SimilarStructsByMembersWhenSizesAloneDoNotDecide) {
  // Each variant differs from A in one respect: a member's name, a member's type, or the number of
  // members. All five tags keep size 8 and alignment 4, so a false answer can come only from the
  // members.
  const int32_t a = make_tag("A", 8, 4, {{"x", "int"}, {"y", "int"}});
  const int32_t same = make_tag("Same", 8, 4, {{"x", "int"}, {"y", "int"}});
  const int32_t renamed = make_tag("Renamed", 8, 4, {{"x", "int"}, {"z", "int"}});
  const int32_t retyped = make_tag("Retyped", 8, 4, {{"x", "int"}, {"y", "float"}});
  const int32_t shorter = make_tag("Shorter", 8, 4, {{"x", "int"}});
  switch_block.equal_size_structs_similar = 1;
  // With the switch on, equal sizes settle it: A and Retyped have 8 bytes each, so int against
  // float in y is not considered. The same pair must fail once the switch is 0.
  EXPECT_TRUE(ctype_similar_structs(a, retyped));
  switch_block.equal_size_structs_similar = 0;
  EXPECT_TRUE(ctype_similar_structs(a, same));
  EXPECT_FALSE(ctype_similar_structs(a, renamed));
  EXPECT_FALSE(ctype_similar_structs(a, retyped));
  EXPECT_FALSE(ctype_similar_structs(a, shorter));
  EXPECT_FALSE(ctype_types_compatible(chain("struct#A"), chain("struct#Same"), false));  // the switch is off
  switch_block.equal_size_structs_similar = 1;
  EXPECT_TRUE(ctype_types_compatible(chain("struct#A"), chain("struct#Renamed"), false));
}

// Two list structures that point to themselves: comparing them comes back to the same pair, which
// must end rather than recurse without bound.
TEST_F(ctypeutil, SelfReferentialStructsCompareWithoutEndlessRecursion) {
  // Each next member points to its own tag. Comparing L1 with L2 goes through v, then next, and
  // arrives at L1 with L2 again. That open pair must count as equal for the first comparison to
  // end in true. L3 has a double for v, so a real difference must still be found.
  const int32_t l1 = make_tag("L1", 16, 8, {{"v", "int"}, {"next", "pointer struct#L1"}});
  const int32_t l2 = make_tag("L2", 16, 8, {{"v", "int"}, {"next", "pointer struct#L2"}});
  const int32_t l3 = make_tag("L3", 16, 8, {{"v", "double"}, {"next", "pointer struct#L3"}});
  // All three tags have 16 bytes. With the size rule on, L1 and L3 would pass as similar and the
  // members would not be put to the test.
  switch_block.equal_size_structs_similar = 0;
  EXPECT_TRUE(ctype_similar_structs(l1, l2));
  EXPECT_FALSE(ctype_similar_structs(l1, l3));
  EXPECT_TRUE(ctype_members_equal(l1, l2));
  EXPECT_FALSE(ctype_members_equal(l1, l3));
  // The last argument chooses how structures are told apart. With true, two tags with equal
  // members do not differ; with false, being two distinct tags is enough.
  EXPECT_FALSE(ctype_differs(chain("struct#L1"), chain("struct#L2"), true));
  EXPECT_TRUE(ctype_differs(chain("struct#L1"), chain("struct#L2"), false));
}

TEST_F(ctypeutil, SizesAndAlignmentsUnderLp64) {
  make_tag("S", 16, 8, {{"c", "char"}, {"d", "double"}});  // the double reaches the tag's alignment
  make_tag("T", 4, 8, {{"c", "char"}, {"s", "short"}});    // none does: the largest member
  // The int alone would ask for alignment 4, but the tag's own 1 limits the result, and the size
  // stays at 5 without padding.
  make_tag("P", 5, 1, {{"c", "char"}, {"i", "int"}});      // packed
  // With no members there is nothing to take an alignment from, so the result is 0 even though the
  // tag records 4.
  make_tag("E", 0, 4, {});
  // Size -1 marks an incomplete structure. It must pass through an array unchanged: two elements
  // give -1, not -2.
  make_tag("Inc", -1, 0, {});
  struct row {
    const char* chain;
    int64_t size;
    int64_t alignment;
  };
  // The empty chain, void, an enum and a function all count as 4 bytes, like int. A count of 0
  // keeps the element's alignment, whereas a count of -1 gives 0 for both. The last two rows guard
  // the multiplication: three counts of 2147483647 times 8 bytes exceed 64 bits and must stop at
  // INT64_MAX, while 1073741824 * 4 * 4 = 2^34 exceeds 32 bits and must come out exact.
  const row rows[] = {
      {"", 4, 4},
      {"char", 1, 1},
      {"short", 2, 2},
      {"int", 4, 4},
      {"int short", 2, 2},
      {"long", 8, 8},
      {"long float", 8, 8},
      {"long double", 16, 16},
      {"llong", 8, 8},
      {"float", 4, 4},
      {"float long", 8, 8},
      {"double", 8, 8},
      {"double long", 16, 16},
      {"ldouble", 16, 16},
      {"bitfield short", 2, 2},
      {"void", 4, 4},
      {"enum#1", 4, 4},
      {"function int", 4, 4},
      {"pointer char", 8, 8},
      {"array[10] int", 40, 4},
      {"array[3] array[5] short", 30, 2},
      {"array[0] int", 0, 4},
      {"array[-1] int", 0, 0},
      {"struct#S", 16, 8},
      {"union#S", 16, 8},
      {"struct#T", 4, 2},
      {"struct#P", 5, 1},
      {"struct#E", 0, 0},
      {"array[3] struct#S", 48, 8},
      {"struct#Inc", -1, 0},
      {"array[2] struct#Inc", -1, 0},
      {"array[2147483647] array[2147483647] array[2147483647] double", INT64_MAX, 8},
      {"array[1073741824] array[4] int", int64_t{1} << 34, 4},
  };
  for (const row& r : rows) {
    EXPECT_EQ(ctype_byte_size(chain(r.chain)), r.size) << r.chain;
    EXPECT_EQ(ctype_alignment(chain(r.chain)), r.alignment) << r.chain;
  }
  // An array without a count has an alignment but no size, so this query must not be answered from
  // the alignment.
  EXPECT_FALSE(ctype_has_size(chain("array[0] int")));
  EXPECT_TRUE(ctype_has_size(chain("int")));
}

TEST_F(ctypeutil, AKindOutsideTheTableIsACaseErrorOfTheRoutine) {
  c_type_node* bad = chain("int");
  // Kind 16 has no case in either routine. The node is spoiled by hand because the chain text
  // offers only known kinds.
  bad->kind = 16;
  // The case error ends the process with status 3, so each call runs in a child and the test
  // itself goes on. The two output streams are searched together, which leaves open where the
  // message is written.
  const child_result size = run_started([&] { ctype_byte_size(bad); });
  EXPECT_EQ(size.status, 3);
  EXPECT_NE((size.out + size.err).find("No RETURN encountered in function: Ctypeutil_sizeoftype"), std::string::npos);
  const child_result alignment = run_started([&] { ctype_alignment(bad); });
  EXPECT_EQ(alignment.status, 3);
  EXPECT_NE((alignment.out + alignment.err).find("No RETURN encountered in function: Ctypeutil_sizeoflargmqjz6"),
            std::string::npos);
}

TEST_F(ctypeutil, Classification) {
  const int32_t a = make_tag("A", 8, 4, {});
  struct row {
    const char* chain;
    bool with_initializer;
    int32_t ir_type, shape, symbol_class, rank, tag;
  };
  // Pointers, arrays and functions share IR type 5, so shape and symbol class have to tell them
  // apart: arrays and pointers have shape 1, and a function has class 10. An array without a count
  // has rank 0, but an initialiser raises it to 1. Eight dimensions are reported as rank 7, the
  // upper limit. Only the structure row yields a tag.
  const row rows[] = {
      {"int", false, 14, 2, 15, 0, 0},
      {"u.char", false, 12, 2, 15, 0, 0},
      {"llong", false, 15, 2, 15, 0, 0},  // long long has the size of long here
      {"enum#1", false, 14, 2, 15, 0, 0},
      {"pointer int", false, 5, 1, 15, 0, 0},
      {"array[10] array[3] int", false, 5, 1, 15, 2, 0},
      {"array[0] int", false, 5, 1, 15, 0, 0},
      {"array[0] int", true, 5, 1, 15, 1, 0},
      {"array[1] array[1] array[1] array[1] array[1] array[1] array[1] array[1] int", false, 5, 1, 15, 7, 0},
      {"function int", false, 5, 2, 10, 0, 0},
      {"struct#A", false, 27, 2, 15, 0, a},
  };
  for (const row& r : rows) {
    // The first four outputs start at -1, a value no row expects, so an output that is left unset
    // fails the row.
    int32_t ir_type = -1, shape = -1, symbol_class = -1, rank = -1, tag = 0;
    ctype_classify(chain(r.chain), ir_type, shape, symbol_class, rank, tag, r.with_initializer);
    EXPECT_EQ(ir_type, r.ir_type) << r.chain;
    EXPECT_EQ(shape, r.shape) << r.chain;
    EXPECT_EQ(symbol_class, r.symbol_class) << r.chain;
    EXPECT_EQ(rank, r.rank) << r.chain << (r.with_initializer ? " (initialised)" : "");
    EXPECT_EQ(tag, r.tag) << r.chain;
  }
  // For a null chain the shape argument is not written: the 7 passed in must come back. IR type,
  // symbol class and rank do get values, so callers must set the shape themselves beforehand.
  int32_t ir_type = -1, shape = 7, symbol_class = -1, rank = -1, tag = 0;
  ctype_classify(nullptr, ir_type, shape, symbol_class, rank, tag, false);
  EXPECT_EQ(ir_type, 0);
  EXPECT_EQ(shape, 7);
  EXPECT_EQ(symbol_class, 15);
  EXPECT_EQ(rank, 0);
}

TEST_F(ctypeutil, CombineSpecifiers) {
  // Specifiers fold in either order, and their qualifiers are merged: const from long and unsigned
  // from int give "cu.long". Two longs stay as two nodes, and only a following int is dropped.
  // Folding also works behind a pointer, where the char left over after "short int" is cut off.
  const std::pair<const char*, const char*> rows[] = {
      {"short int", "short"},   {"llong int", "llong"},    {"int short", "short"},
      {"int long", "long"},     {"long int", "long"},      {"long float", "double"},
      {"long double", "ldouble"}, {"float long", "double"}, {"double long", "ldouble"},
      {"long long", "long long"}, {"long long int", "long long"}, {"c.long u.int", "cu.long"},
      {"pointer short int char", "pointer short"}, {"int", "int"}, {"", ""},
  };
  for (const auto& [written, folded] : rows) {
    c_type_node* c = chain(written);
    c_type_node* first = c;
    ctype_combine_specifiers(c);
    // Folding rewrites the chain in place. A symbol or node that already holds the first node
    // keeps a valid chain without being updated.
    EXPECT_EQ(c, first) << written;
    EXPECT_EQ(text(c), folded) << written;
  }
}

TEST_F(ctypeutil, AdjustParameterAndPromote) {
  // The chain is edited in place. Qualifiers of the parameter itself go, also when they are spread
  // over two specifier nodes, as in "c.long c.double". An array's qualifier belongs to what the
  // new pointer points to and therefore stays. A bit-field becomes plain int even when its base is
  // unsigned.
  const std::pair<const char*, const char*> adjusted[] = {
      {"bitfield u.int", "int"},
      {"array[10] c.int", "pointer c.int"},
      {"function int", "pointer function int"},
      {"c.pointer c.int", "pointer c.int"},  // the pointed-to const stays
      {"c.int", "int"},
      {"c.long c.double", "long double"},
      {"", ""},
  };
  for (const auto& [declared, fit] : adjusted) {
    c_type_node* c = chain(declared);
    ctype_adjust_parameter(c);
    EXPECT_EQ(text(c), fit) << declared;
  }
  // Types narrower than int become int whatever their sign, since int holds all their values;
  // u.int is already wide enough and keeps its sign.
  const std::pair<const char*, const char*> promoted[] = {
      {"char", "int"}, {"u.short", "int"}, {"bitfield int", "int"}, {"enum#1", "int"},
      {"float", "double"}, {"u.int", "u.int"}, {"pointer char", "pointer char"}, {"", ""},
  };
  for (const auto& [from, to] : promoted) EXPECT_EQ(text(ctype_promote(chain(from))), to) << from;
  // When no promotion applies, the argument itself is returned and not a copy, so changing the
  // result would change the caller's chain.
  c_type_node* unchanged = chain("long");
  EXPECT_EQ(ctype_promote(unchanged), unchanged);
}

TEST_F(ctypeutil, WidenArrayCounts) {
  // The second argument receives the larger count of each dimension separately. Against 10 and 4,
  // the counts 0 and 4 become 10 and 4, while 20 and 2 become 20 and 4: the outer count is kept
  // and the inner one raised.
  c_type_node* old_chain = chain("array[10] array[4] int");
  c_type_node* smaller = chain("array[0] array[4] int");
  c_type_node* larger = chain("array[20] array[2] int");
  ctype_widen_array_counts(old_chain, smaller);
  ctype_widen_array_counts(old_chain, larger);
  EXPECT_EQ(text(smaller), "array[10] array[4] int");
  EXPECT_EQ(text(larger), "array[20] array[4] int");
}

TEST_F(ctypeutil, QualifierQueriesAndChainEquality) {
  struct qualifier_row {
    const char* chain;
    bool is_const, volatile_here, volatile_through;
  };
  // An array passes on the qualifier of its elements, but a pointer hides what it points to:
  // "pointer c.int" is not const. For volatile, the flag set to true lets the search go on through
  // pointers as well.
  const qualifier_row qualifiers[] = {
      {"c.int", true, false, false},
      {"pointer c.int", false, false, false},
      {"c.pointer int", true, false, false},
      {"array[3] c.int", true, false, false},
      {"pointer v.int", false, false, true},
      {"array[2] v.pointer int", false, true, true},
      {"", false, false, false},
  };
  for (const qualifier_row& r : qualifiers) {
    EXPECT_EQ(ctype_is_const(chain(r.chain)), r.is_const) << r.chain;
    EXPECT_EQ(ctype_is_volatile(chain(r.chain), false), r.volatile_here) << r.chain;
    EXPECT_EQ(ctype_is_volatile(chain(r.chain), true), r.volatile_through) << r.chain;
  }
  struct match_row {
    const char* a;
    const char* b;
    bool full, partial, differs;
  };
  // The first flag asks for equal qualifiers; without it const is ignored, but unsigned still
  // counts. ctype_differs is not the reverse of a match: u.int and int neither match nor differ.
  // It also lets an array count of 0 stand for any count, and it separates two structure tags but
  // not two union tags.
  const match_row matches[] = {
      {"c.int", "int", false, true, false},
      {"u.int", "int", false, false, false},
      {"array[3] int", "array[4] int", false, false, true},
      {"array[0] int", "array[4] int", false, false, false},
      {"pointer int", "pointer char", false, false, true},
      {"pointer int", "pointer", false, false, true},
      {"union#1", "union#2", false, false, false},
      {"struct#1", "struct#2", false, false, true},
      {"", "", true, true, false},
  };
  for (const match_row& r : matches) {
    EXPECT_EQ(ctype_lists_match(chain(r.a), chain(r.b), true, false), r.full) << r.a << " / " << r.b;
    EXPECT_EQ(ctype_lists_match(chain(r.a), chain(r.b), false, false), r.partial) << r.a << " / " << r.b;
    EXPECT_EQ(ctype_differs(chain(r.a), chain(r.b), false), r.differs) << r.a << " / " << r.b;
  }
  c_type_node* f = chain("function int");
  c_type_node* g = chain("function int");
  // Both nodes carry the handle flag and differ only in the handle, so the last argument alone
  // decides whether that difference breaks the match.
  f->node_flags = g->node_flags = ctype_flag_handle;
  f->handle_or_psect = 1;
  g->handle_or_psect = 2;
  EXPECT_TRUE(ctype_lists_match(f, g, true, false));
  EXPECT_FALSE(ctype_lists_match(f, g, true, true));
}

TEST_F(ctypeutil, SymbolQueries) {
  make_tag("A", 8, 4, {{"x", "int"}});
  make_tag("Inc", -1, 0, {});
  const int32_t s = c_var("s", "struct#A", 27);
  const int32_t inc = c_var("inc", "struct#Inc", 27);
  const int32_t f = c_var("f", "function struct#A", 5);
  const int32_t fi = c_var("fi", "function struct#Inc", 5);
  const int32_t p = c_var("p", "array[3] pointer int", 5, shape_array);
  // This symbol is made without a type chain. It counts as incomplete and as holding no pointer,
  // whereas a null expression counts as complete.
  const int32_t none = var("none", 14);
  EXPECT_TRUE(ctype_symbol_type_complete(ref(s)));
  EXPECT_FALSE(ctype_symbol_type_complete(ref(inc)));
  // For a function the returned type is what must be complete, so f passes and fi fails although
  // both chains begin with the same kind of node.
  EXPECT_TRUE(ctype_symbol_type_complete(ref(f)));
  EXPECT_FALSE(ctype_symbol_type_complete(ref(fi)));
  EXPECT_TRUE(ctype_symbol_type_complete(ref(p)));
  EXPECT_FALSE(ctype_symbol_type_complete(ref(none)));
  EXPECT_TRUE(ctype_symbol_type_complete(nullptr));
  // The pointer sits behind an array node, so the query must look along the chain and not just at
  // its first node.
  EXPECT_TRUE(ctype_symbol_has_pointer(p));
  EXPECT_FALSE(ctype_symbol_has_function(p));
  EXPECT_TRUE(ctype_symbol_has_function(f));
  EXPECT_FALSE(ctype_symbol_has_pointer(none));
}

TEST_F(ctypeutil, TypedefNamesAndSizeT) {
  const int32_t t = c_var("size_t", "u.int");
  // The name alone is not enough: a symbol serves as a typedef only once this flag is set, which
  // is why notatypedef gives null just like an unknown name.
  sym_fetch(t)->cflags |= cflag_typedef;
  c_var("notatypedef", "long");
  EXPECT_EQ(ctype_of_typedef_name(cs("size_t")), sym_fetch(t)->ctype);
  EXPECT_EQ(ctype_of_typedef_name(cs("notatypedef")), nullptr);
  EXPECT_EQ(ctype_of_typedef_name(cs("unknown")), nullptr);
  // The size_t typedef already exists here with type u.int, yet kind 2 gives long: outside ANSI
  // mode the switch decides and the declaration is ignored. Kind 0 falls back to int.
  const std::pair<int32_t, const char*> kinds[] = {{1, "u.int"}, {2, "long"}, {3, "u.long"}, {0, "int"}};
  for (const auto& [kind, type] : kinds) {
    switch_block.size_t_kind = kind;
    EXPECT_EQ(text(ctype_size_t()), type) << kind;
  }
  // The loop left the kind at 0, which would give int. Getting the typedef's own chain shows that
  // in ANSI mode the declaration comes before the switch.
  switch_block.ansi_mode = 1;
  EXPECT_EQ(ctype_size_t(), sym_fetch(t)->ctype);
  sym_fetch(t)->cflags &= ~cflag_typedef;
  switch_block.size_t_kind = 3;
  EXPECT_EQ(text(ctype_size_t()), "u.long");  // no typedef declared
}

TEST_F(ctypeutil, UsualBinaryConversionsAndPromotions) {
  struct row {
    const char* left;
    const char* right;
    const char* result;
  };
  // One missing operand gives int, two give the empty chain, and void wins over double. An array
  // operand decays, keeping the const of its elements. An unsigned bit-field stays unsigned here,
  // unlike in the parameter adjustment. Long against u.int is long because 8 bytes hold every
  // 4-byte unsigned value.
  const row rows[] = {
      {"", "char", "int"},
      {"short", "", "int"},
      {"", "", ""},
      {"pointer int", "int", "pointer int"},
      {"void", "double", "void"},
      {"array[4] c.int", "int", "pointer c.int"},
      {"int", "pointer char", "pointer char"},
      {"bitfield u.int", "int", "u.int"},
      {"bitfield", "float", "float"},
      {"short", "char", "int"},
      {"u.int", "int", "u.int"},
      {"int", "u.int", "u.int"},
      {"enum#1", "u.int", "u.int"},
      {"long", "u.int", "long"},
      {"u.int", "long", "long"},
      {"u.long", "llong", "u.llong"},  // long long cannot hold every unsigned long here
      {"llong", "u.long", "u.llong"},
      {"u.long", "long", "u.long"},
      {"float", "int", "float"},
      {"int", "ldouble", "ldouble"},
  };
  for (const row& r : rows) EXPECT_EQ(text(ctype_usual_binary_conversions(chain(r.left), chain(r.right))), r.result) << r.left << " , " << r.right;
  // This switch widens float in arithmetic, so even float with int gives double. The integral
  // promotion ignores it and leaves float alone in either setting.
  switch_block.float_to_double = 1;
  EXPECT_EQ(text(ctype_usual_binary_conversions(chain("float"), chain("int"))), "double");
  EXPECT_EQ(text(ctype_promote_arith(chain("float"))), "double");
  EXPECT_EQ(text(ctype_promote_integral(chain("float"))), "float");
  switch_block.float_to_double = 0;
  EXPECT_EQ(text(ctype_promote_arith(chain("float"))), "float");
  EXPECT_EQ(ctype_promote_integral(nullptr), nullptr);
}

TEST_F(ctypeutil, PtrdiffType) {
  EXPECT_EQ(text(ctype_ptrdiff_type()), "long");
  // The pointer size stays at 4 for the rest of the test. The built-in answer is then int, so a
  // result taken from the long typedef can be told apart from it.
  switch_block.c_pointer_size = 4;
  EXPECT_EQ(text(ctype_ptrdiff_type()), "int");
  switch_block.ansi_mode = 1;
  const int32_t t = c_var("ptrdiff_t", "long");
  EXPECT_EQ(text(ctype_ptrdiff_type()), "int");  // not a typedef yet
  sym_fetch(t)->cflags |= cflag_typedef;
  EXPECT_EQ(ctype_ptrdiff_type(), sym_fetch(t)->ctype);
}

TEST_F(ctypeutil, TypesOfExpressionsByOperator) {
  make_tag("A", 16, 8, {{"x", "int"}, {"d", "double"}});
  const int32_t i = c_var("i", "int");
  const int32_t c = c_var("c", "u.char", 12);
  const int32_t d = c_var("d", "double", 18);
  const int32_t p = c_var("p", "pointer long", 5, shape_array);
  const int32_t q = c_var("q", "pointer long", 5, shape_array);
  const int32_t a = c_var("a", "array[10] short", 13, shape_array);
  const int32_t u = c_var("u", "u.int");
  const int32_t ul = c_var("ul", "u.long", 15);
  const int32_t ll = c_var("ll", "llong", 15);
  const int32_t f = c_var("f", "function double", 18);
  const int32_t fp = c_var("fp", "pointer function char", 5);
  const int32_t s = c_var("s", "struct#A", 27);
  const int32_t x = c_var("A.x2", "c.int");
  c_type_node* cast_type = chain("pointer void");
  // The target type sits in the node's left field and the operand on the right. The operand is an
  // int, so only a result read from the left field gives "pointer void".
  auto cast = [&] {
    expression_node* n = node(op_cast, nullptr, ref(i));
    n->set_left_ctype(cast_type);
    return n;
  };
  auto intrinsic = [&](int32_t code, expression_node* args) {
    expression_node* n = node(op_intrinsic_call, nullptr, args);
    n->set_left_value(code);
    return n;
  };
  // A constant has an IR type code and may also hold a chain of its own. When it does, the chain
  // wins: code 14 with a u.long chain is u.long, not int.
  auto constant = [&](int32_t ir_type, c_type_node* type) {
    expression_node* n = expr_make_int_constant(5);
    n->type = ir_type;
    if (type != nullptr) n->set_constant_ctype(type);
    return n;
  };
  struct row {
    const char* what;
    expression_node* expr;
    const char* type;
  };
  // Relations and logical not give int even for double operands. A call strips the function node,
  // and a pointer before it if there is one, while indirection of a function leaves it a function.
  // Intrinsics normally take the first argument's type; 713 gives int, and 474 takes the type of
  // its whole list, which is that of the last argument. In a sum the pointer or array side
  // supplies the type, with the array not decayed, and the difference of two such operands is
  // long.
  const row rows[] = {
      {"reference", ref(d), "double"},
      {"cast", cast(), "pointer void"},
      {"relation", node(18, ref(d), ref(d)), "int"},
      {"logical not", node(24, nullptr, ref(d)), "int"},
      {"member", node(op_member, ref(s), ref(x)), "c.int"},
      {"parenthesis", node(op_paren, nullptr, ref(p)), "pointer long"},
      {"indirection", node(op_deref, nullptr, ref(p)), "long"},
      {"indirection of a function", node(op_deref, nullptr, ref(f)), "function double"},
      {"address", node(op_address, nullptr, ref(c)), "pointer u.char"},
      {"subscript", node(op_subscript, ref(a), ref(i)), "short"},
      {"call", node(op_call, ref(f), nullptr), "double"},
      {"call through a pointer", node(op_call, ref(fp), nullptr), "char"},
      {"function call through a pointer", node(op_function_call, ref(fp), nullptr), "char"},
      {"call of a non-function", node(op_call, ref(i), nullptr), "int"},
      {"intrinsic: first argument", intrinsic(500, list({ref(d), ref(i)})), "double"},
      {"intrinsic without arguments", intrinsic(500, nullptr), "int"},
      {"intrinsic 713", intrinsic(713, list({ref(d)})), "int"},
      {"intrinsic: argument list", intrinsic(474, list({ref(d), ref(c)})), "u.char"},
      {"argument cell", list({ref(i), ref(p)}), "pointer long"},
      {"index", node(177), "long"},
      {"constant", constant(14, nullptr), "int"},
      {"long constant", constant(15, nullptr), "long"},
      {"constant with its type", constant(14, chain("u.long")), "u.long"},
      {"negation promotes", node(op_negate, nullptr, ref(c)), "int"},
      {"complement promotes", node(40, nullptr, ref(c)), "int"},
      {"int + double", node(op_add, ref(i), ref(d)), "double"},
      {"pointer + int", node(op_add, ref(p), ref(i)), "pointer long"},
      {"int + array", node(op_add, ref(i), ref(a)), "array[10] short"},
      {"pointer - int", node(op_subtract, ref(p), ref(i)), "pointer long"},
      {"pointer - pointer", node(op_subtract, ref(p), ref(q)), "long"},
      {"array - pointer", node(op_subtract, ref(a), ref(p)), "long"},
      {"unsigned * int", node(op_multiply, ref(u), ref(i)), "u.int"},
      {"unsigned char + unsigned char", node(op_add, ref(c), ref(c)), "int"},
      {"unsigned long + long long", node(op_add, ref(ul), ref(ll)), "u.llong"},
  };
  for (const row& r : rows) EXPECT_EQ(text(ctype_of_expression_shared(r.expr)), r.type) << r.what;
  EXPECT_EQ(ctype_of_expression_shared(nullptr), nullptr);
  EXPECT_EQ(ctype_of_expression_shared(ref(d)), sym_fetch(d)->ctype);  // shared, not copied

  // Unsigned-preserving arithmetic keeps the unsigned bit through the promotion.
  switch_block.value_preserving_arithmetic = 0;
  EXPECT_EQ(text(ctype_of_expression_shared(node(op_add, ref(c), ref(c)))), "u.int");
}

TEST_F(ctypeutil, ALeftDeepSumIsTypedWithoutDeepRecursion) {
  const int32_t i = c_var("i", "int");
  const int32_t d = c_var("d", "double", 18);
  // Each step puts the sum so far on the left, giving a tree 200000 levels deep. One stack frame
  // per level could exhaust the stack. The single double is added halfway up, so its type must be
  // carried through all the int additions above it.
  expression_node* sum = ref(i);
  for (int k = 0; k < 200000; ++k) sum = node(op_add, sum, ref(k == 100000 ? d : i));
  EXPECT_EQ(text(ctype_of_expression_shared(sum)), "double");
  // Here the depth lies on the right side, under unary nodes, so the left-hand walk of a sum does
  // not cover this case.
  expression_node* negations = ref(i);
  for (int k = 0; k < 200000; ++k) negations = node(op_negate, nullptr, negations);
  EXPECT_EQ(text(ctype_of_expression_shared(negations)), "int");
  // New cells go in front, so the head is the cell made last and the end of the list is the first
  // one made. Giving the head a double must not matter: the int at the far end is the answer.
  expression_node* arguments = nullptr;
  for (int k = 0; k < 200000; ++k) arguments = node(op_list, ref(i), arguments);
  arguments->set_left_node(ref(d));
  EXPECT_EQ(text(ctype_of_expression_shared(arguments)), "int");  // the last argument's type
}

TEST_F(ctypeutil, OnlyAnIntegerConstantHoldsAConstantType) {
  expression_node* k = expr_make_int_constant(1);
  EXPECT_EQ(k->constant_ctype(), nullptr);
  k->set_constant_ctype(ctype_standard_node(ctstd_long));
  EXPECT_EQ(k->constant_ctype(), ctype_standard_node(ctstd_long));
  EXPECT_EQ(k->left_value(), 1);  // the value stays in its own field
  // Without the operand checks the read below would not be stopped, so the rest of the test has
  // nothing to observe.
  if (!expr_operands_checked) GTEST_SKIP() << "operand fields are checked only in builds without NDEBUG";
  // The type of a constant shares the right operand's field, as the expected message shows. On an
  // addition that field holds a node, so reading it as a type must end the process; a child takes
  // the failure.
  expression_node* sum = node(op_add, expr_make_int_constant(1), expr_make_int_constant(2));
  const child_result r = run_in_child([sum] { sum->constant_ctype(); });
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("op 11 right: payload read"), std::string::npos) << r.err;
}

TEST_F(ctypeutil, OwnCopiesOfExpressionTypes) {
  const int32_t a = c_var("a", "array[10] c.int", 14, shape_array);
  // Both nodes get a typedef mark, so that the copy can be seen to clear marks along the whole
  // chain while the symbol's own chain keeps them.
  sym_fetch(a)->ctype->typedef_symbol = 9;
  sym_fetch(a)->ctype->next->typedef_symbol = 9;
  // With false the result is fit for a new variable: the array becomes a pointer and the element's
  // const is dropped. The count of 10 must be cleared too, since the pointer node would otherwise
  // keep a stale value in that field.
  c_type_node* decayed = ctype_of_expression(ref(a), false);
  EXPECT_EQ(text(decayed), "pointer int");
  EXPECT_EQ(decayed->tag_or_count, 0);
  EXPECT_EQ(decayed->typedef_symbol, 0);
  EXPECT_EQ(decayed->next->typedef_symbol, 0);
  // With true, array and const are kept, but the result is still a copy from the unit's pool.
  // Callers may change it without touching the symbol.
  c_type_node* kept = ctype_of_expression(ref(a), true);
  EXPECT_EQ(text(kept), "array[10] c.int");
  EXPECT_NE(kept, sym_fetch(a)->ctype);
  EXPECT_TRUE(ctype_node_is_local(kept));
  EXPECT_EQ(text(sym_fetch(a)->ctype), "array[10] c.int");  // the shared chain is untouched
  EXPECT_EQ(sym_fetch(a)->ctype->typedef_symbol, 9);
  EXPECT_EQ(ctype_of_expression(nullptr, false), nullptr);
}

TEST_F(ctypeutil, FunctionExpressionsAndPointerSubscripts) {
  const int32_t f = c_var("f", "function int", 14);
  const int32_t i = c_var("i", "int");
  const int32_t p = c_var("p", "pointer int", 5, shape_array);
  const int32_t a = c_var("a", "array[4] int", 14, shape_array);
  EXPECT_TRUE(ctype_expr_is_function(ref(f)));
  // Parentheses are looked through, whereas a call yields the returned int and so is no longer a
  // function.
  EXPECT_TRUE(ctype_expr_is_function(node(op_paren, nullptr, ref(f))));
  EXPECT_FALSE(ctype_expr_is_function(ref(i)));
  EXPECT_FALSE(ctype_expr_is_function(node(op_call, ref(f), nullptr)));
  // Both p and a are created with shape_array, so the shape cannot decide. The type chain does: a
  // pointer node at its head counts, an array node does not.
  EXPECT_TRUE(expr_is_pointer_subscript(node(op_subscript, ref(p), ref(i))));
  EXPECT_FALSE(expr_is_pointer_subscript(node(op_subscript, ref(a), ref(i))));
  EXPECT_FALSE(expr_is_pointer_subscript(ref(p)));
}

TEST_F(ctypeutil, TextForm) {
  c_type_node* f = chain("function pointer char");
  f->node_flags = ctype_flag_prototype;
  // Parameters form a separate list linked by next. Each cell only carries a parameter_type chain,
  // which the printer writes out with its own closing dot.
  f->params = ctype_new_node(false);
  f->params->parameter_type = chain("c.int");
  f->params->next = ctype_new_node(false);
  f->params->next->parameter_type = chain("array[3] double");
  c_type_node* s = chain("struct#5");
  s->typedef_symbol = 12;
  c_type_node* tag_only = chain("u.union#6");
  tag_only->node_flags = ctype_flag_tag_only;
  // A typedef mark is printed in parentheses in front of the type. The tag-only flag suppresses
  // the "{...}" after the tag, and a null chain prints just the closing dot.
  const std::pair<c_type_node*, const char*> rows[] = {
      {f, "function((c) int ., array[3] of double .) returning pointer to char ."},
      {s, "( td sym 12) struct<5> {...} ."},
      {tag_only, "(u) union<6> ."},
      {nullptr, "."},
  };
  for (const auto& [c, expected] : rows) {
    // Each row prints in its own child so that its output can be captured alone. LQQPLN ends the
    // line, which is the newline added to the expected text, and the flush pushes buffered text
    // out before the child ends.
    const child_result r = run_started([c] {
      ctype_print_text(c);
      LQQPLN(unit_output);
      std::fflush(stdout);
    });
    EXPECT_EQ(r.out, std::string(expected) + "\n");
  }
}

}  // namespace
}  // namespace lor::test
