#include "drivers/preoptimize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace lor {
namespace {

TEST(PreoptimizeLine, KeywordsBecomeTextOfTheSameLength) {
  struct line_case {
    const char* in;
    const char* out;
  };
  const line_case cases[] = {
      // The keyword table: plain substrings, anywhere.
      {"int __cdecl f(void);", "int /*cdc*/ f(void);"},
      {"int ___cdecl f(void);", "int _/*cdc*/ f(void);"},
      {"_cdecl g;", "/*cd*/ g;"},
      {"void __stdcall h(void);", "void /*stdca*/ h(void);"},
      {"__declspec(dllimport) int a; __declspec(dllimport) int b;",
       "/*declspec(dllimpor*/ int a; /*declspec(dllimpor*/ int b;"},
      {"__declspec( dllimport ) int a;", "__declspec( dllimport ) int a;"},
      {"static __inline int my__inlineval;", "static /*inli*/ int my/*inli*/val;"},
      {"char *s = \"__stdcall\";", "char *s = \"/*stdca*/\";"},
      // Host keywords: whole identifiers outside literals.
      {"static __inline__ int f(void);", "static /*inline*/ int f(void);"},
      {"static inline int g(void);", "static /*in*/ int g(void);"},
      {"extern __const char *__restrict p;", "extern const   char */*restri*/ p;"},
      {"__signed__ char c; __volatile__ int v;", "signed     char c; volatile     int v;"},
      {"typedef float _Float32; typedef long double _Float64x;",
       "typedef float __lorf32; typedef long double __lorf64x;"},
      {"extern double _Complex cexp(double _Complex z);", "extern double /*cplx*/ cexp(double /*cplx*/ z);"},
      {"__extension__ typedef long long ll;", "/*extension*/ typedef long long ll;"},
      {"int my__const, __const_x, inline2;", "int my__const, __const_x, inline2;"},
      {"char *s = \"__const inline\", c = '\\'', *t = \"a\\\"_Complex\";",
       "char *s = \"__const inline\", c = '\\'', *t = \"a\\\"_Complex\";"},
      {"double d = 1e5inline;", "double d = 1e5inline;"},
      {"int x __attribute__ ((aligned(8), section(\"a)b\")));", "int x /*                                        */;"},
      {"int y __attribute__((unused", "int y __attribute__((unused"},  // the group does not close here
      {"", ""},
  };
  for (const line_case& c : cases) {
    std::string line = c.in;
    drv_preoptimize_line(line);
    EXPECT_EQ(line, c.out);
    EXPECT_EQ(line.size(), std::string(c.in).size()) << c.in;
  }
}

TEST(CopyPreoptimized, LinesOfAnyLengthStayWhole) {
  test::temp_dir dir;
  // A keyword across the old 19,999-character cut, in a line of 50,000 characters.
  std::string long_line = std::string(19995, 'a') + "__cdecl" + std::string(29998, 'b');
  test::write_file(dir.file("in"), "x;\r\n" + long_line + "\nint __cdecl f(void);");
  std::string error;
  ASSERT_TRUE(drv_copy_preoptimized(dir.file("in"), dir.file("out"), "", error)) << error;
  std::string expected_long = std::string(19995, 'a') + "/*cdc*/" + std::string(29998, 'b');
  EXPECT_EQ(test::read_file(dir.file("out")), "x;\n" + expected_long + "\nint /*cdc*/ f(void);\n");

  test::write_file(dir.file("empty"), "");
  ASSERT_TRUE(drv_copy_preoptimized(dir.file("empty"), dir.file("out2"), "", error));
  EXPECT_EQ(test::read_file(dir.file("out2")), "");
}

TEST(NoinlineRoutines, TheDeclarationsAnAttributeMarksNameTheirRoutines) {
  struct text_case {
    const char* text;
    std::vector<std::string> names;
  };
  const text_case cases[] = {
      {"static int __attribute__((noinline)) twice(int x) { return f(x); }\nint g(void);", {"twice"}},
      {"__attribute__((__noinline__)) int a(void), b(int (*cb)(void));\nint c(void);", {"a", "b"}},
      {"int d(int x) __attribute__((unused, noinline));\nint d(int x) { return x; }", {"d"}},
      {"char *__attribute__((noinline))\ne(const char *s)\n{ return s; }", {"e"}},
      // Only the declaration that holds the attribute; a body's own declarations and calls, a
      // struct's members and the preprocessor's lines are not routines of it.
      {"struct s { int (*m)(void); };\nint h(void) { int k(void) __attribute__((noinline)); return k(); }\n"
       "# 3 \"x.c\"\nint __attribute__((noinline)) i(void) { return h(); }",
       {"i"}},
      {"int j(void) __attribute__((noreturn)); int k(void) __attribute__((noinlinex));", {}},
      {"const char *n = \"__attribute__((noinline)) l(void)\"; int m(void);", {}},
  };
  for (const text_case& c : cases) EXPECT_EQ(drv_noinline_routines(c.text), c.names) << c.text;
  EXPECT_EQ(drv_noinline_note({"a", "b"}), "/*@noinline a b */");
  EXPECT_EQ(drv_noinline_note({}), "");
}

TEST(CopyPreoptimized, TheNoteKeepsTheSourcesLineNumbers) {
  test::temp_dir dir;
  std::string error;
  test::write_file(dir.file("marked"), "# 0 \"p.c\"\n# 0 \"<built-in>\"\nint f(void);\n");
  ASSERT_TRUE(drv_copy_preoptimized(dir.file("marked"), dir.file("out"), "", error, "/*@noinline f */")) << error;
  EXPECT_EQ(test::read_file(dir.file("out")), "# 0 \"p.c\"\n/*@noinline f */\n# 0 \"p.c\"\n# 0 \"<built-in>\"\nint f(void);\n");
  test::write_file(dir.file("plain"), "int f(void);\n");
  ASSERT_TRUE(drv_copy_preoptimized(dir.file("plain"), dir.file("out"), "", error, "/*@noinline f */")) << error;
  EXPECT_EQ(test::read_file(dir.file("out")), "/*@noinline f */\nint f(void);\n");
}

TEST(CopyPreoptimized, UnreadableOrUnwritableFilesAreErrors) {
  test::temp_dir dir;
  std::string error;
  EXPECT_FALSE(drv_copy_preoptimized(dir.file("missing"), dir.file("out"), "", error));
  EXPECT_EQ(error, "cannot read " + dir.file("missing"));
  test::write_file(dir.file("in"), "x\n");
  EXPECT_FALSE(drv_copy_preoptimized(dir.file("in"), dir.file("no/such/dir"), "", error));
  EXPECT_EQ(error, "cannot write " + dir.file("no/such/dir"));
}

}  // namespace
}  // namespace lor
