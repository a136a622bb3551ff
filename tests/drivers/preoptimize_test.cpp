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
      // A header's integer typedef with a mode: the type of the mode's size, the line's length kept.
      {"typedef int register_t __attribute__ ((__mode__ (__word__)));",
       "typedef long register_t /*                                */;"},
      {"typedef unsigned _Unwind_Ptr __attribute__((__mode__(__pointer__)));",
       "typedef unsigned long _Unwind_Ptr /*                             */;"},
      {"  typedef signed S __attribute__((mode(QI))) ;", "  typedef signed char S /*                 */;"},
      {"typedef float La_xmm __attribute__ ((__mode__ (__V4SF__)));",
       "typedef float La_xmm /*                                 */;"},  // no integer mode: left
      {"typedef int w __attribute__((mode(TI), aligned(16)));", "typedef int w /*                                  */;"},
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
      {"__attribute__((noipa)) int p(void) { return 1; }", {"p"}},  // never inlined either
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

// What the host's headers show under __GNUC__: asm labels, inline-only bodies, attribute groups
// over lines, the _FloatN types, restrict. Each text is copied as a file whose first line is a
// line marker; the note lines stand between it and its copy.
TEST(CopyPreoptimized, WhatTheHostsHeadersShowTheKernel) {
  struct copy_case {
    const char* in;
    c_dialect dialect;
    const char* note;  // the lines between the marker and its copy
    const char* out;   // the copy of the rest
  };
  const c_dialect c99{true, false}, gnu89{false, true};
  const copy_case cases[] = {
      // An asm label becomes a comment; its rename, a pragma before the declarations.
      {"extern int fscanf (int *__restrict s, ...) __asm__ (\"\" \"__isoc99_fscanf\");\n", c99,
       "#pragma redefine_extname fscanf __isoc99_fscanf\n",
       "extern int fscanf (int */*restri*/ s, ...) /*                          */;\n"},
      {"extern int __attribute__ ((x)) v __asm__ (\"w\"), u;\nextern int t (int) __asm (\"t\");\n", c99,
       "#pragma redefine_extname v w\n",
       "extern int /*               */ v /*         */, u;\nextern int t (int) /*       */;\n"},
      // An asm statement in a body, a file-scope asm and a label of no plain symbol stay.
      {"void f (int a) { if (a) __asm__ (\"nop\"); }\n__asm__ (\".globl x\");\nint y __asm__ (\"a b\");\n", c99,
       "", "void f (int a) { if (a) __asm__ (\"nop\"); }\n__asm__ (\".globl x\");\nint y __asm__ (\"a b\");\n"},
      // An inline-only body (gnu_inline, or extern inline in C90) leaves a declaration; a C99
      // extern inline definition and a static inline one keep their bodies.
      {"extern __inline __attribute__ ((__gnu_inline__)) int g (int x)\n{\n  return x + 1;\n}\nint h;\n", c99, "",
       "extern /*inli*/ /*                            */ int g (int x)\n;\n  /*         */\n \nint h;\n"},
      {"extern inline int g (int x) { return x; }\n", gnu89, "", "extern /*in*/ int g (int x) ; /*       */\n"},
      {"extern inline int g (int x) { return x; }\nstatic inline int k (void) { return 0; }\n", c99, "",
       "extern /*in*/ int g (int x) { return x; }\nstatic /*in*/ int k (void) { return 0; }\n"},
      // A C99 inline definition (every declaration inline, none extern): static in each
      // declaration. With an extern declaration, or in C90, it is the external definition.
      {"inline int tw (int);\nint u;\ninline int\ntw (int x) { return 2 * x; }\n", c99, "",
       "static int tw (int);\nint u;\nstatic int\ntw (int x) { return 2 * x; }\n"},
      {"__inline__ int tw (int x) { return x; }\nextern inline int tw (int);\n", c99, "",
       "/*inline*/ int tw (int x) { return x; }\nextern /*in*/ int tw (int);\n"},
      {"inline int tw (int x) { return x; }\nint tw (int);\n", c99, "",
       "/*in*/ int tw (int x) { return x; }\nint tw (int);\n"},
      {"inline int tw (int x) { return x; }\n", gnu89, "", "/*in*/ int tw (int x) { return x; }\n"},
      // An attribute group over lines becomes comments, line by line.
      {"extern void *m (int)\n  __attribute__((__malloc__, __malloc__ (fr,\n 1)));\nint n;\n", c99, "",
       "extern void *m (int)\n  /*                                      */\n /**/;\nint n;\n"},
      // restrict is a keyword from C99 on, an identifier before.
      {"void cp (char *restrict d, const char *restrict s);\n", c99, "",
       "void cp (char */*rest*/ d, const char */*rest*/ s);\n"},
      {"int restrict;\n", gnu89, "", "int restrict;\n"},
      // A parameter's bound that names an earlier parameter (a pointer all the same) becomes a
      // comment, also over a line end; a constant or unknown bound stays.
      {"int rx (int n, int m[__restrict\n n], int k[N], int j[4]);\n", c99, "",
       "int rx (int n, int m[/*      */\n  ], int k[N], int j[4]);\n"},
      // One with a side effect, which the call evaluates, stays (a comparison is none).
      {"int sb (int i, int a[i++], int b[i += 2], int c[i <<= 1], int d[i <= 3]);\n", c99, "",
       "int sb (int i, int a[i++], int b[i += 2], int c[i <<= 1], int d[/*  */]);\n"},
      // The _FloatN names the headers use but do not define get their typedefs.
      {"extern _Float32 s32 (_Float128 x);\n", c99,
       "typedef float __lorf32;\ntypedef struct __lorf128_bits { unsigned long long __lor_half[2]; } __lorf128;\n",
       "extern __lorf32 s32 (__lorf128 x);\n"},
      {"typedef float _Float32;\nextern _Float32 s32 (void);\n", c99, "",
       "typedef float __lorf32;\nextern __lorf32 s32 (void);\n"},
  };
  test::temp_dir dir;
  for (const copy_case& c : cases) {
    const std::string marker = "# 0 \"x.c\"\n";
    test::write_file(dir.file("in"), marker + c.in);
    std::string error;
    ASSERT_TRUE(drv_copy_preoptimized(dir.file("in"), dir.file("out"), "", error, "", c.dialect)) << error;
    const std::string expected = std::string(c.note).empty() ? marker + c.out : marker + c.note + marker + c.out;
    EXPECT_EQ(test::read_file(dir.file("out")), expected) << c.in;
    EXPECT_EQ(std::string(c.out).size(), std::string(c.in).size()) << c.in;  // every line keeps its length
  }
}

TEST(CDialect, TheLastStdAndTheInlineSwitchDecide) {
  struct dialect_case {
    std::vector<std::string> arguments;
    bool c99;
    bool gnu89_inline;
  };
  const dialect_case cases[] = {
      {{}, true, false},  // the host's default, gnu17
      {{"-std=gnu89"}, false, true},
      {{"-ansi"}, false, true},
      {{"-std=c90", "-std=c11"}, true, false},
      {{"-std=gnu99", "-fgnu89-inline"}, true, true},
      {{"-std=gnu89", "-fno-gnu89-inline"}, false, false},
  };
  for (const dialect_case& c : cases) {
    const c_dialect d = drv_c_dialect(c.arguments);
    EXPECT_EQ(d.c99, c.c99) << testing::PrintToString(c.arguments);
    EXPECT_EQ(d.gnu89_inline, c.gnu89_inline) << testing::PrintToString(c.arguments);
  }
}

TEST(KernelRefusals, WhatTheKernelCannotRepresentIsFound) {
  struct use_case {
    std::string (*find)(const std::string&);
    const char* text;
    const char* use;
  };
  const use_case cases[] = {
      {drv_bool_use, "_Bool b = 2;", "_Bool"},
      {drv_bool_use, "int _Boolean; const char *s = \"_Bool\"; /* _Bool */", ""},
      {drv_statement_expression_use, "int c = ( { int r = 1; r; } );", "( {"},
      {drv_statement_expression_use, "int a[] = {1}; f((int){0}); g(\"({\");", ""},
      {drv_flexible_array_use, "struct c { int n;\n unsigned char d [ ] ; };", "d [ ]"},
      {drv_flexible_array_use, "extern int a[]; struct s { int b[2]; } f(int c[]) { int d[] = {1}; }", ""},
      {drv_float128_use, "__float128 q;", "__float128"},
      {drv_float128_use, "_Float64 d; int _Float1280;", ""},
      {drv_generic_builtin_use, "p = __atomic_load_n(&q, 2); __sync_fetch_and_add(&n, 1);", "__atomic_load_n"},
      {drv_function_name_use, "f(\"__func__\"); __assert_fail(\"x\", \"a.c\", 3, __PRETTY_FUNCTION__);", "__PRETTY_FUNCTION__"},
      {drv_function_name_use, "int __func__x; /* __func__ */", ""},
      {drv_asm_operands_use, "void f(int *p) { __asm__ __volatile__ (\"\" : : \"g\" (p) : \"memory\"); }", "__asm__"},
      {drv_asm_operands_use, "void g(void) { asm volatile (\"nop\"); }", "asm"},
      {drv_asm_operands_use, "void g(void) { __asm__ (\"nop\"); } int v __asm__ (\"w:x\");", ""},
      {drv_generic_builtin_use, "__atomic_store_n(&q, p, 3); if (__sync_bool_compare_and_swap(&q, 0, p)) f();", ""},
      {[](const std::string& t) { return drv_int128_use(t, t); }, "unsigned __int128 w;", "__int128"},
      {[](const std::string& t) { return drv_int128_use(t, t); }, "__uint128_t w; /* __int128 */", "__uint128_t"},
      {[](const std::string& t) { return drv_int128_use("int x;", t); }, "struct r { __int128_t u; };", ""},
      {[](const std::string& t) { return drv_int128_use("int x;", t); }, "static __int128 m(__int128 a) { return a; }", "__int128"},
      // OpenMP: loop constructs whose loops declare nothing go through; regions, other constructs,
      // OpenACC, and a loop whose body (or head, or else part) declares a variable do not.
      {drv_thread_directive_use, "#pragma omp parallel for private(j)\nfor (i = 0; i < n; i++)\n  for (j = 0; j < n; j++) { x = a * b; c[i] = x; }\n", ""},
      {drv_thread_directive_use, "# pragma omp for reduction(+:s)\nfor (i = 0; i < n; i++) { if (a[i]) s += f(\"int x\"); else return; }\n", ""},
      {drv_thread_directive_use, "#pragma omp parallel for\nfor (i = 0; i < n; i++) { double t = a[i]; b[i] = t; }\n", "#pragma omp parallel for"},
      {drv_thread_directive_use, "#pragma omp parallel for\nfor (i = 0; i < n; i++) { size_t *p = q; b[i] = *p; }\n", "#pragma omp parallel for"},
      {drv_thread_directive_use, "#pragma omp simd\nfor (int i = 0; i < n; i++) b[i] = 0;\n", "#pragma omp simd"},
      {drv_thread_directive_use, "#pragma omp for\nfor (i = 0; i < n; i++) if (c) x = 1; else { T v; y = v; }\n", "#pragma omp for"},
      {drv_thread_directive_use, "x = 1;\n#pragma omp parallel  \n{ f(); }\n", "#pragma omp parallel"},
      {drv_thread_directive_use, "#pragma omp critical\ns += 1;\n", "#pragma omp critical"},
      {drv_thread_directive_use, "#pragma acc kernels\nfor (i = 0; i < n; i++) b[i] = 0;\n", "#pragma acc kernels"},
      {drv_thread_directive_use, "#pragma GCC ivdep\nfor (i = 0; i < n; i++) { int t = 1; b[i] = t; }\n", ""},
      // gcc's option pragmas, which change predefined macros only in gcc's own compile.
      {drv_option_directive_use, "int x;\n#pragma GCC optimize (\"fast-math\")  \n", "#pragma GCC optimize (\"fast-math\")"},
      {drv_option_directive_use, "  # pragma GCC target(\"avx2\")\n", "# pragma GCC target(\"avx2\")"},
      {drv_option_directive_use, "#pragma GCC push_options\n#pragma GCC pop_options\n", "#pragma GCC push_options"},
      {drv_option_directive_use, "#pragma GCC diagnostic push\n#pragma GCC unroll 4\n#pragma omp simd\nf(\"GCC optimize\");\n", ""},
  };
  for (const use_case& c : cases) EXPECT_EQ(c.find(c.text), c.use) << c.text;
}

// __func__ and its kin become the array of the routine's name that C declares for them in its
// body (a string literal could share its storage with another: "main" == __func__ held); a use
// the walk cannot place stays, and is returned.
TEST(KernelRefusals, RoutineNamesBecomeTheirArrays) {
  const std::string decl = " static const char __lor_func[] = ";
  const struct {
    std::string text;
    std::string made;
    const char* left;
  } cases[] = {
      {"int main(void)\n{ return f(__PRETTY_FUNCTION__, __func__); }",
       "int main(void)\n{" + decl + "\"main\"; return f(__lor_func         , __lor_func); }", ""},
      {"static char *(name_of)(int k) { return __FUNCTION__; }\nvoid g(void) { h(__func__); }",
       "static char *(name_of)(int k) { return __FUNCTION__; }\nvoid g(void) {" + decl + "\"g\"; h(__lor_func); }",
       "__FUNCTION__"},
      // Literals, comments and a name's part are no use; a body without one gets no array.
      {"void a(int x) { if (x) { p(__func__, \"__func__\"); /* __func__ */ my__func__(); } }\nvoid b(void) { }",
       "void a(int x) {" + decl + "\"a\"; if (x) { p(__lor_func, \"__func__\"); /* __func__ */ my__func__(); } }\n"
       "void b(void) { }",
       ""},
      // At file scope, in an old-style definition (its parameters' declarations end in ';'), in a
      // routine that returns a routine's pointer (its declaration's first word is no name of it).
      {"const char *n = __func__;\nint k(a) int a; { return g(__func__); }",
       "const char *n = __func__;\nint k(a) int a; { return g(__func__); }", "__func__"},
      {"int (*pick(int k))(int) { q(__func__); return 0; }", "int (*pick(int k))(int) { q(__func__); return 0; }",
       "__func__"},
      {"int __attribute__((cold)) once(void) { return q(__func__); }",
       "int __attribute__((cold)) once(void) {" + decl + "\"once\"; return q(__lor_func); }", ""},
      // Preprocessor lines between the pieces; a structure's braces are no routine's.
      {"struct s { int m; };\n# 3 \"x.c\"\nint f(struct s *p)\n# 4 \"x.c\"\n{ return q(__func__); }",
       "struct s { int m; };\n# 3 \"x.c\"\nint f(struct s *p)\n# 4 \"x.c\"\n{" + decl + "\"f\"; return q(__lor_func); }",
       ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(drv_function_name_arrays(text), c.left) << c.text;
    EXPECT_EQ(text, c.made) << c.text;
  }
}

// glibc's assert under GNU C, as gcc's preprocessing prints it across the user's line markers,
// becomes its strict form; other statement expressions stay.
TEST(KernelRefusals, GlibcsAssertLosesItsStatementExpression) {
  std::string text =
      "int f(int x) {\n ((void) sizeof ((\n# 4 \"a.c\"\n x > (0)\n# 4 \"a.c\" 3 4\n ) ? 1 : 0), "
      "__extension__ ({ if (\n# 4 \"a.c\"\n x > (0)\n# 4 \"a.c\" 3 4\n ) ; else __assert_fail (\n"
      "# 4 \"a.c\"\n \"x > (0)\"\n# 4 \"a.c\" 3 4\n , \"a.c\", 4, \"f\"); }))\n;\n return x; }\n";
  drv_assert_statements_as_conditionals(text);
  EXPECT_EQ(text,
            "int f(int x) {\n ((void) sizeof ((\n# 4 \"a.c\"\n x > (0)\n# 4 \"a.c\" 3 4\n ) ? 1 : 0), "
            "((                   \n# 4 \"a.c\"\n x > (0)\n# 4 \"a.c\" 3 4\n ) ? (void) 0 : __assert_fail (\n"
            "# 4 \"a.c\"\n \"x > (0)\"\n# 4 \"a.c\" 3 4\n , \"a.c\", 4, \"f\"))   )\n;\n return x; }\n");
  EXPECT_EQ(drv_statement_expression_use(text), "");
  for (const char* kept : {"int v = __extension__ ({ if (x) ; else g (1); 2; });",
                           "__extension__ ({ if (x) ; else __assert_fail (1); y; });"}) {
    std::string other = kept;
    drv_assert_statements_as_conditionals(other);
    EXPECT_EQ(other, kept);
  }
}

// Another input charset: only a text beyond ASCII would be converted twice; the last option holds.
TEST(KernelRefusals, AnotherInputCharsetCountsForTextBeyondAscii) {
  const std::string accented = "const char *s = \"caf\xc3\xa9\";";
  EXPECT_EQ(drv_charset_option_use({"-O2", "-finput-charset=ISO-8859-1"}, accented), "-finput-charset=ISO-8859-1");
  EXPECT_EQ(drv_charset_option_use({"-finput-charset=ISO-8859-1"}, "int x;"), "");
  EXPECT_EQ(drv_charset_option_use({"-finput-charset=latin1", "-finput-charset=UTF-8"}, accented), "");
  EXPECT_EQ(drv_charset_option_use({"-fexec-charset=ISO-8859-1"}, accented), "");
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
