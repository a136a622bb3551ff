// Pointer analysis over parsed C units: the phase runs on the unit the parser leaves, then the
// queries are asked by name. Each case is a unit, an alias level and the answers it must give.
#include "dependence/pointer_analysis.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "c_layer/parser_test_support.hpp"
#include "support/named_cases.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/switch_block.hpp"
#include "ir/symutil.hpp"

namespace lor::test {
namespace {

class pointer_analysis_test : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    switch_block.pointer_analysis_switch = 1;
    ptr_module_init();
  }
  // Parses the text's units one by one, running the phase on each and releasing the lists at its
  // end as the unit reports do, except for the last of `units`, which is left analysed.
  void analyse(const std::string& text, int32_t level, int units = 1) {
    path_ = dir_.file("t.c");
    write_file(path_, text);
    ASSERT_EQ(Lexinit(path_.c_str()), 0);
    cscan_set_more_input(1);
    ::testing::internal::CaptureStderr();
    bool first = true;
    for (int k = 0; k < units && cscan_more_input() != 0; ++k) {
      if (!first) ptr_release_lists();
      first = false;
      std::uint8_t errors = 0;
      std::uint8_t optimisable = 0;
      cparse_unit(errors, optimisable);
      ++parsed_;
      if (errors != 0) break;
      ptr_set_alias_level(level);
      ptr_analysis_phase();
    }
    errors_ = ::testing::internal::GetCapturedStderr();
    Lexclose(path_.c_str());
  }
  int parsed_ = 0;
  int32_t sym(const std::string& name) { return newest_symbol_named(name); }
  std::string address_list(const std::string& pointer) {
    const address_valued_entry* e = ptr_find_address_valued_entry(sym(pointer));
    std::string out;
    if (e == nullptr) return "(none)";
    for (const address_list_cell* c = e->address_list; c != nullptr; c = c->next) {
      char buffer[64];
      int32_t length = 0;
      sym_name(c->symbol, buffer, 64, length);
      out += (out.empty() ? "" : " ") + std::string(buffer, static_cast<std::size_t>(length));
    }
    return out;
  }
  // "ref p a", "pair p q", "untracked p", "unreliable p", "escaped a", "list p = b a"; a leading
  // "!" expects false.
  void check(const std::string& claim) {
    SCOPED_TRACE(claim);
    bool expected = true;
    std::string c = claim;
    if (c[0] == '!') {
      expected = false;
      c = c.substr(1);
    }
    std::vector<std::string> w;
    for (std::size_t at = 0; at < c.size();) {
      const std::size_t end = c.find(' ', at);
      w.push_back(c.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end == std::string::npos ? c.size() : end + 1;
    }
    if (w[0] == "list") {
      EXPECT_EQ(address_list(w[1]), c.substr(c.find('=') + 2));
      return;
    }
    bool got = false;
    if (w[0] == "ref") got = ptr_may_reference(sym(w[1]), sym(w[2]));
    if (w[0] == "pair") got = ptr_may_alias_pair(sym(w[1]), sym(w[2]));
    if (w[0] == "escaped") got = ptr_symbol_escaped(sym(w[1]));
    if (w[0] == "taken") got = ptr_symbol_is_address_taken(sym(w[1]));
    if (w[0] == "untracked" || w[0] == "unreliable") {
      const address_valued_entry* e = ptr_find_address_valued_entry(sym(w[1]));
      ASSERT_NE(e, nullptr);
      got = (w[0] == "untracked" ? e->untracked : e->unreliable) != 0;
    }
    EXPECT_EQ(got, expected);
  }
};

struct pointer_case {
  const char* name;
  const char* text;
  int32_t level;
  std::vector<const char*> claims;
};

const pointer_case pointer_cases[] = {
    {"zero leaves a pointer reliable; another constant or an integer does not",
     "int f(long n) { int *p, *q, *r; p = 0; q = (int *) 5; r = (int *) n; return 0; }\n", 1,
     {"!untracked p", "untracked q", "untracked r"}},
    {"p = &a; q = p: q untracked, p unreliable, a escaped",
     "int f(void) { int a, *p, *q; p = &a; q = p; return *q; }\n", 1,
     {"untracked q", "unreliable p", "escaped a", "ref q a", "pair p q", "ref p a"}},
    {"q = p; p = &a: the same answers in the other order",
     "int f(void) { int a, *p, *q; q = p; p = &a; return *q; }\n", 1,
     {"untracked q", "unreliable p", "escaped a", "ref q a", "pair p q"}},
    {"two addresses make the list (b, a); an automatic c is not reached",
     "int f(void) { int a, b, c, *p; p = &a; p = &b; c = *p; return c; }\n", 1,
     {"list p = b a", "!ref p c", "!untracked p", "!escaped a"}},
    {"p = p + 1 keeps the list and gains no flag",
     "int f(void) { int a[4], *p; p = &a[0]; p = p + 1; return *p; }\n", 1,
     {"list p = a", "!untracked p", "!unreliable p"}},
    {"p = q - r: q and r unreliable, p untracked",
     "int f(void) { int a, b, *q, *r; long p; q = &a; r = &b; p = q - r; return (int) p; }\n", 1,
     {"unreliable q", "unreliable r", "untracked p", "escaped a", "escaped b"}},
    {"calls: an address passed escapes, a pointer passed becomes unreliable",
     "void g(int *);\nint f(void) { int a, b, *p; p = &b; g(&a); g(p); return 0; }\n", 1,
     {"escaped a", "unreliable p", "escaped b"}},
    {"statics and file-scope variables are escaped and taken",
     "int glob;\nint f(void) { static int s; int l, *p; p = &l; return s + glob + *p; }\n", 1,
     {"escaped s", "escaped glob", "taken s", "taken glob", "!escaped l"}},
    {"level 4: no pointer aliasing at all",
     "int g;\nint f(int *x, int *y) { int *p; p = &g; return *x + *y + *p; }\n", 4,
     {"!ref p g", "!pair x y", "!ref x g"}},
    {"level 1: a pointer never designates itself",
     "int f(void) { void *p; p = &p; return 0; }\n", 1, {"!ref p p"}},
    {"level 0: the lists decide for a pointer and itself",
     "int f(void) { void *p; p = &p; return 0; }\n", 0, {"ref p p"}},
    {"formals may reach escaped storage and each other at level 1",
     "int g;\nint f(int *x, int *y) { int l; l = *x; return l + *y + g; }\n", 1,
     {"untracked x", "ref x g", "pair x y", "!ref x l"}},
    {"formals never alias each other at level 2",
     "int f(int *x, int *y) { return *x + *y; }\n", 2, {"!pair x y"}},
    {"lists holding two different formals alias at level 1",
     "int f(int u, int v) { int *p, *q; p = &u; q = &v; return *p + *q; }\n", 1, {"pair p q"}},
    {"a pointer only read through has the facts of a formal",
     "int g;\nint f(int *p) { int x; x = *p; return x + g; }\n", 1, {"untracked p", "ref p g"}},
    {"a member holding an address reaches it",
     "struct s_t { int *m; };\nint f(void) { int a; struct s_t s; s.m = &a; *s.m = 1; return a; }\n", 1,
     {"ref s a", "escaped a"}},
    {"a store through a pointer to a pointer changes where the pointer goes",
     "int f(void) { int a, *p, **pp; pp = &p; *pp = &a; *p = 1; return a; }\n", 1,
     {"ref p a", "ref pp p", "untracked p"}},
    {"an array's value is its address",
     "int f(void) { int a[4], *p; a[0] = 1; p = a; return *p; }\n", 1, {"ref p a", "list p = a"}},
};

class pointer_cases_test : public pointer_analysis_test, public ::testing::WithParamInterface<pointer_case> {};

TEST_P(pointer_cases_test, Answers) {
  const pointer_case& c = GetParam();
  analyse(c.text, c.level);
  ASSERT_TRUE(errors().empty()) << errors();
  for (const char* claim : c.claims) check(claim);
}

INSTANTIATE_TEST_SUITE_P(cases, pointer_cases_test, ::testing::ValuesIn(pointer_cases),
                         [](const ::testing::TestParamInfo<pointer_case>& info) { return case_test_name(info.param.name); });

TEST_F(pointer_analysis_test, DistinctPairsHoldInEitherOrder) {
  analyse("int *gp;\nint f(int *p, int *q) {\n#pragma _LOR distinct (*p, *q)\n  return *p + *q + *gp;\n}\n", 1);
  ASSERT_TRUE(errors().empty()) << errors();
  check("!pair p q");
  check("!pair q p");
  check("pair p gp");
}

TEST_F(pointer_analysis_test, AFileLevelPairLastsAcrossUnits) {
  analyse("int *gp, *gq;\nint f(void) {\n#pragma _LOR distinct (*gp, *gq)\n  return *gp;\n}\n"
          "int h(void) { return *gp + *gq; }\n",
          1, 2);
  ASSERT_TRUE(errors().empty()) << errors();
  check("!pair gp gq");
}

TEST_F(pointer_analysis_test, APairInTheSecondUnitHoldsAsInTheFirst) {
  analyse("int h(int *a) { return *a; }\nint f(int *p, int *q) {\n#pragma _LOR distinct (*p, *q)\n  return *p + *q;\n}\n",
          1, 2);
  ASSERT_TRUE(errors().empty()) << errors();
  check("!pair p q");
  check("!pair q p");
}

TEST_F(pointer_analysis_test, APairOfFormalsEndsWithItsUnit) {
  analyse("int f(int *p, int *q) {\n#pragma _LOR distinct (*p, *q)\n  return *p + *q;\n}\n"
          "int h(int *p, int *q) { return *p + *q; }\n",
          1, 2);
  ASSERT_TRUE(errors().empty()) << errors();
  check("pair p q");
}

TEST_F(pointer_analysis_test, AFileLevelPairBeforeTheSecondUnitHolds) {
  analyse("int *gp, *gq;\nint h(void) { return *gp; }\n#pragma _LOR distinct (*gp, *gq)\n"
          "int f(void) { return *gp + *gq; }\n",
          1, 2);
  ASSERT_TRUE(errors().empty()) << errors();
  check("!pair gp gq");
}

// Every answer about a function's names, as text: the escaped marks, the references and pairs
// between every two names, and the pointees.
std::string answers_about(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& a : names) {
    const int32_t x = newest_symbol_named(a);
    out += a + (ptr_symbol_escaped(x) ? " escaped" : "") + ":";
    std::vector<bit_word> set(static_cast<std::size_t>(sym_count() / 32 + 1), 0);
    ptr_add_pointees_to_set(x, set.data(), static_cast<int32_t>(set.size()));
    for (const std::string& b : names) {
      const int32_t y = newest_symbol_named(b);
      if (ptr_may_reference(x, y)) out += " ref " + b;
      if (ptr_may_alias_pair(x, y)) out += " pair " + b;
      if (bitset_test(set.data(), y, static_cast<int32_t>(set.size()))) out += " pointee " + b;
    }
    out += "\n";
  }
  return out;
}

TEST_F(pointer_analysis_test, AUnitAnswersAlikeAfterAnotherUnit) {
  const std::string globals = "int n, garr[8];\nint *gp;\n";
  const std::string other = "int h(int *a) { int l; a = &l; return *a + n; }\n";
  const std::string f =
      "int f(int *p, int *q) {\n#pragma _LOR distinct (*p, *q)\n#pragma _LOR distinct (*p, n)\n"
      "#pragma _LOR distinct (*q, garr[])\n"
      "  int a, *r;\n  r = &a;\n  if (n) r = p;\n  *p = *q + *r + garr[1];\n  return *gp;\n}\n";
  const std::vector<std::string> names = {"n", "garr", "gp", "p", "q", "a", "r"};
  for (int32_t level : {0, 1, 2}) {
    SCOPED_TRACE(level);
    parser_start_clean();
    ptr_module_init();
    analyse(globals + f, level, 1);
    ASSERT_TRUE(errors().empty()) << errors();
    const std::string alone = answers_about(names);
    parser_start_clean();
    ptr_module_init();
    analyse(globals + other + f, level, 2);
    ASSERT_TRUE(errors().empty()) << errors();
    EXPECT_EQ(answers_about(names), alone);
  }
}

// Everything the phase publishes about a unit, as text: the escaped set, every address-valued
// entry with its flags and list, every address-taken entry with its escaped flag (list order).
std::string published_state() {
  const auto name = [](int32_t s) {
    char buffer[64];
    int32_t length = 0;
    if (s >= 1 && s <= sym_count()) sym_name(s, buffer, 64, length);
    return (length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string("?")) + "#" +
           std::to_string(s);
  };
  std::string out = "escaped:";
  int32_t words = 0;
  const bit_word* set = ptr_unreliable_set(words);
  for (int32_t s = 1; s < words * 32; ++s)
    if (bitset_test(set, s, words)) out += " " + name(s);
  out += "\nvalued:";
  for (const int32_t s : ptr_address_valued_list()) {
    const address_valued_entry* e = ptr_find_address_valued_entry(s);
    out += " " + name(s) + (e->untracked != 0 ? "U" : "") + (e->unreliable != 0 ? "R" : "");
    for (const address_list_cell* c = e->address_list; c != nullptr; c = c->next) out += (c == e->address_list ? "(" : ",") + name(c->symbol);
    if (e->address_list != nullptr) out += ")";
  }
  out += "\ntaken:";
  for (const int32_t s : ptr_address_taken_list()) out += " " + name(s) + (ptr_find_address_taken_entry(s)->escaped != 0 ? "E" : "");
  return out + "\n";
}

// A file of many units whose file level grows between them (variables, statics, typedefs, a
// structure, an enumeration, a function pointer, an array), one unit without the phase, and
// pointers of each unit stored into file-level ones: the state each phase publishes, unit after
// unit, against golden text (with LOR_WRITE_GOLDEN=1 the file is written instead).
TEST_F(pointer_analysis_test, StateUnitAfterUnitAsGoldenText) {
  const std::string text =
      "int g1, garr[4];\nint *gp;\ntypedef int T;\nstatic int sfile;\nstruct S { int *m; } gs;\n"
      "enum E { e1, e2 } ge;\n"
      "int f1(int *p) { int l, *q; q = &l; gp = &g1; return *p + *q + sfile; }\n"
      "extern int ext;\nint g2;\n"
      "int f2(void) { static int st; int *r; T t; r = &st; *r = ext + g2; t = garr[0]; return t; }\n"
      "int (*fptr)(int *);\nint *gq = &g2;\n"
      "int f3(int *x) { int a[3], *y; y = a; fptr = f1; gs.m = y; return f1(x) + *y; }\n"
      "static int later;\nint f4(void) { int z; gp = &z; return later + z; }\n"
      "int f5(int **pp) { int k, *w; *pp = &k; w = gq; return k + g1 + *w + e2; }\n"
      "int f6(void) { return *gp + *gq; }\n";
  path_ = dir_.file("t.c");
  write_file(path_, text);
  ASSERT_EQ(Lexinit(path_.c_str()), 0);
  cscan_set_more_input(1);
  ::testing::internal::CaptureStderr();
  std::string state;
  for (int unit = 1; unit <= 6 && cscan_more_input() != 0; ++unit) {
    std::uint8_t syntax_errors = 0;
    std::uint8_t optimisable = 0;
    cparse_unit(syntax_errors, optimisable);
    ASSERT_EQ(syntax_errors, 0);
    state += "unit " + std::to_string(unit);
    if (unit != 4) {  // the fourth unit goes without the phase, as a unit that is not optimised
      ptr_set_alias_level(1);
      ptr_analysis_phase();
      state += "\n" + published_state();
    } else {
      state += " not analysed\n";
    }
    if (ptr_lists_exist()) ptr_release_lists();
  }
  errors_ = ::testing::internal::GetCapturedStderr();
  Lexclose(path_.c_str());
  ASSERT_TRUE(errors().empty()) << errors();
  const std::string path = std::string(LOR_SOURCE_DIR) + "/tests/dependence/golden/pointer_units.txt";
  if (std::getenv("LOR_WRITE_GOLDEN") != nullptr) {
    std::ofstream(path) << state;
  } else {
    std::ifstream in(path);
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(state, expected);
  }
}

// Expressions nest as deep as the input makes them: a sum of 20,000 terms is analysed on a thread
// with a small stack (a walk that recursed per operand overflowed it; 100,000 terms overflowed the
// process's own stack), with the answers of a short sum: every term's value escapes.
TEST_F(pointer_analysis_test, ADeepSumIsAnalysedWithoutRecursion) {
  std::string sum = "x";
  for (int i = 1; i < 20000; ++i) sum += " + x";
  parse_first_unit("int f(void) { volatile int x = 1; int a, *p; long s; p = &a; s = " + sum +
                   " + (long) p; return (int) s; }\n");
  ASSERT_TRUE(errors().empty()) << errors();
  ptr_set_alias_level(1);
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, [](void*) -> void* {
    ptr_analysis_phase();
    return nullptr;
  }, nullptr), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  pthread_attr_destroy(&attributes);
  check("unreliable p");
  check("unreliable x");
  check("escaped a");
  check("list p = a");
}

TEST_F(pointer_analysis_test, BeforeThePhaseEveryQueryIsConservative) {
  parse_first_unit("int f(void) { int a, *p; p = &a; return *p; }\n");
  ASSERT_TRUE(errors().empty()) << errors();
  EXPECT_FALSE(ptr_analysis_done());
  EXPECT_TRUE(ptr_may_reference(sym("p"), sym("a")));
  EXPECT_TRUE(ptr_may_alias_pair(sym("p"), sym("a")));
  int32_t words = 0;
  const bit_word* set = ptr_unreliable_set(words);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE(bitset_test(set, sym("a"), words));
}

TEST_F(pointer_analysis_test, PointeesOfAnUntrackedPointerAreTheEscapedSetAndItsList) {
  analyse("int g;\nint f(int *x) { int l, m, *p; p = &l; p = x; return *p + m + g; }\n", 1);
  ASSERT_TRUE(errors().empty()) << errors();
  std::vector<bit_word> set(static_cast<std::size_t>(sym_count() / 32 + 1), 0);
  ptr_add_pointees_to_set(sym("p"), set.data(), static_cast<int32_t>(set.size()));
  const auto n = static_cast<int32_t>(set.size());
  EXPECT_TRUE(bitset_test(set.data(), sym("l"), n));
  EXPECT_TRUE(bitset_test(set.data(), sym("g"), n));
  EXPECT_FALSE(bitset_test(set.data(), sym("m"), n));
  // At level 4 only the list.
  ptr_set_alias_level(4);
  std::fill(set.begin(), set.end(), 0);
  ptr_add_pointees_to_set(sym("p"), set.data(), n);
  EXPECT_TRUE(bitset_test(set.data(), sym("l"), n));
  EXPECT_FALSE(bitset_test(set.data(), sym("g"), n));
}

// The pointee sets that data flow and DO validation read leave the distinct pairs and the scope
// rules out: a store through a pointer defines every symbol the set holds, so a larger set only
// costs precision. They must hold every symbol the reference query allows, at every level.
TEST_F(pointer_analysis_test, PointeesHoldEverySymbolAReferenceMayReach) {
  const std::string text =
      "int n, garr[8];\nint *gp;\nint f(int *p, int *q) {\n#pragma _LOR distinct (*p, n)\n"
      "#pragma _LOR distinct (*q, garr[])\n  int a, b, *r, *s;\n  r = &a;\n  s = &n;\n  if (n) r = p;\n"
      "  if (b) s = garr;\n  *p = *q + *r + *s + garr[1];\n  return *gp;\n}\n";
  const std::vector<std::string> names = {"n", "garr", "gp", "p", "q", "a", "b", "r", "s"};
  for (int32_t level = 0; level <= 4; ++level) {
    SCOPED_TRACE(level);
    parser_start_clean();
    ptr_module_init();
    analyse(text, level, 1);
    ASSERT_TRUE(errors().empty()) << errors();
    for (const std::string& x : names) {
      const int32_t p = newest_symbol_named(x);
      std::vector<bit_word> set(static_cast<std::size_t>(sym_count() / 32 + 1), 0);
      ptr_add_pointees_to_set(p, set.data(), static_cast<int32_t>(set.size()));
      for (const std::string& y : names) {
        const int32_t v = newest_symbol_named(y);
        if (ptr_may_reference(p, v)) {
          EXPECT_TRUE(bitset_test(set.data(), v, static_cast<int32_t>(set.size()))) << x << " may reference " << y;
        }
      }
    }
    // The pairs (*p, n) and (*q, garr[]) keep n and garr among the formals' pointees (the escaped
    // set of a pointer that may hold an untracked address), though the reference query excludes them.
    if (level < 4) {
      for (const auto& [x, y] : {std::pair{"p", "n"}, std::pair{"q", "garr"}}) {
        std::vector<bit_word> set(static_cast<std::size_t>(sym_count() / 32 + 1), 0);
        ptr_add_pointees_to_set(newest_symbol_named(x), set.data(), static_cast<int32_t>(set.size()));
        EXPECT_FALSE(ptr_may_reference(newest_symbol_named(x), newest_symbol_named(y))) << x << " " << y;
        EXPECT_TRUE(bitset_test(set.data(), newest_symbol_named(y), static_cast<int32_t>(set.size()))) << x << " " << y;
      }
    }
  }
}

TEST_F(pointer_analysis_test, OnlyARealAgainstANonRealExcludesAlias) {
  expression_node a{};
  expression_node b{};
  a.type = 18;
  b.type = 14;
  EXPECT_TRUE(ptr_types_exclude_alias(&a, &b));
  b.type = 20;
  EXPECT_FALSE(ptr_types_exclude_alias(&a, &b));
  a.type = 11;
  b.type = 14;
  EXPECT_FALSE(ptr_types_exclude_alias(&a, &b));
}

}  // namespace
}  // namespace lor::test
