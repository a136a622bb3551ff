// Sources whose attributes change layout or meaning: lorc finds them in the preprocessed text and
// compiles them as they are, without the kernel, with a warning, since the pre-optimization would
// turn the attribute into a comment.
#include <gtest/gtest.h>

#include <filesystem>

#include "driver_fixture.hpp"
#include "drivers/preoptimize.hpp"

namespace lor::test {
namespace {

struct attribute_case {
  const char* text;
  const char* attribute;  // what drv_layout_attribute finds; empty: none
};

TEST(LayoutAttributes, TheFirstAttributeThatChangesTheProgramIsFound) {
  const attribute_case cases[] = {
      {"struct s { char c; int i; } __attribute__((packed));\n", "packed"},
      {"struct s { char c; int i; } __attribute__ ((__packed__));\n", "__packed__"},
      {"int x __attribute__((aligned(16)));\n", "aligned"},
      {"typedef int v4 __attribute__((vector_size(16)));\n", "vector_size"},
      {"typedef int hi __attribute ((__mode__ (__HI__)));\n", "__mode__"},
      {"void f(void) __attribute__((unused, noreturn, cleanup(g)));\n", "cleanup"},
      {"int y __attribute__((section(\"data,x\"), aligned(4)));\n", "section"},
      // libiberty's md5.h: the buffer aligned as a md5_uint32 through ansidecl.h's macro.
      {"struct md5_ctx { md5_uint32 buflen;\n"
       "  char buffer[128] __attribute__ ((__aligned__ (__alignof__ (md5_uint32)))); };\n",
       "__aligned__"},
      // A group that spans lines.
      {"struct s { char c; int i; } __attribute__((\n  unused,\n  packed));\n", "packed"},
      // Hints and diagnostics change nothing.
      {"void f(const char *, ...) __attribute__((format(printf, 1, 2), noreturn, nonnull));\n", ""},
      {"static int z __attribute__((unused)) = 1;\n", ""},
      // Not attributes: literals, other identifiers, comments the pre-optimization wrote.
      {"const char *s = \"__attribute__((packed))\";\n", ""},
      {"char c = '(';\nint my__attribute__((packed));\n", ""},
      {"int packed = 1, aligned = 2;\n", ""},
      {"", ""},
  };
  for (const attribute_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(drv_layout_attribute(c.text), c.attribute);
  }
}

// Complex arithmetic, which the kernel lacks: the keyword or an imaginary constant in the user's
// lines sends the source around the kernel.
TEST(ComplexArithmetic, AUseOfComplexTypesOrImaginaryConstantsIsFound) {
  const attribute_case cases[] = {
      {"double _Complex z;\n", "_Complex"},
      {"__complex__ float f;\n", "__complex__"},
      {"float _Imaginary j;\n", "_Imaginary"},
      {"double d = 3.0 * (__extension__ 1.0iF);\n", "1.0iF"},
      {"long x = 2i + 0x1fi;\n", "2i"},
      {"double e = .5j;\n", ".5j"},
      // Real and integer constants, literals, comments and other names are not.
      {"double a = 1.5e+3f, b = 0x1.8p-2; long c = 0xABCDEFul;\n", ""},
      {"const char *s = \"_Complex 2i\"; char q = 'i';\n", ""},
      {"/* _Complex */ int complex_count, _Complexity;\n", ""},
      {"", ""},
  };
  for (const attribute_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(drv_complex_use(c.text), c.attribute);
  }
}

// The headers' declarations with a complex type, whose _Complex the pre-optimization turns into a
// comment: a user's line that names one (creal (CMPLX (1.0, 2.0)), cabs (2.0)) computes with
// complex values without writing _Complex.
TEST(ComplexArithmetic, TheHeadersComplexRoutinesTypesAndVariablesAreNamed) {
  const std::string headers =
      "extern double cabs (double _Complex __z) __attribute__ ((__nothrow__ , __leaf__));"
      " extern double __cabs (double _Complex __z) __attribute__ ((__nothrow__ , __leaf__));\n"
      "extern __inline __attribute__ ((__gnu_inline__)) float _Complex\nconjf_ (float _Complex z) { return ~z; }\n"
      "typedef double _Complex cplx_t;\n"
      "extern __complex__ float cvals[4], cscale = 2.0f;\n"
      "struct with_z { double _Complex z; int n; };\n"
      "extern double sqrt (double __x) __attribute__ ((__nothrow__ , __leaf__));\n"
      "typedef unsigned long size_t;\n"
      "struct plain { double re, im; } origin = { 0, 0 };\n";
  const std::vector<std::string> names = drv_complex_declared_names(headers);
  EXPECT_EQ(names, (std::vector<std::string>{"__cabs", "cabs", "conjf_", "cplx_t", "cscale", "cvals", "with_z"}));
  EXPECT_EQ(drv_complex_name_use("double d = cabs (2.0) + sqrt (2.0);\n", names), "cabs");
  EXPECT_EQ(drv_complex_name_use("double d = creal_ (__builtin_complex (1.0, 2.0));\n", names), "__builtin_complex");
  EXPECT_EQ(drv_complex_name_use("size_t n = sizeof (struct plain); /* cabs */ const char *s = \"cvals\";\n", names), "");
}

// GNU typeof, which the kernel lacks: found before its '(' outside literals and comments.
TEST(GnuTypeof, AUseBeforeAParenthesisIsFound) {
  const attribute_case cases[] = {
      {"int s = va_arg(ap, typeof(a));\n", "typeof"},
      {"__typeof__ (x) y;\n", "__typeof__"},
      {"unsigned long n = sizeof(__typeof(d));\n", "__typeof"},
      {"int typeof_count, typeof;\n", ""},
      {"const char *s = \"typeof(a)\"; /* typeof(b) */\n", ""},
      {"", ""},
  };
  for (const attribute_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(drv_typeof_use(c.text), c.attribute);
  }
}

// A source whose text for the kernel holds typeof goes around the kernel with the warning; the
// kernel would refuse it.
TEST(GnuTypeof, ASourceWithTypeofIsCompiledWithoutTheKernel) {
  temp_dir dir;
  write_file(dir.file("t.c"), "#include <stdio.h>\n#include <stdarg.h>\n"
                              "static int sum(int n, ...) { va_list ap; int a = 0, s = 0, i; va_start(ap, n);\n"
                              "  for (i = 0; i < n; i++) s += va_arg(ap, typeof(a)); va_end(ap); return s; }\n"
                              "int main(void) { double d = 0; printf(\"%d %d\\n\", sum(3, 1, 2, 3), (int)sizeof(typeof(d))); "
                              "return 0; }\n");
  const std::string kern = write_kernel(dir, 3, false);
  child_result r = run_driver("lorc", {"-optimize", "-lor=" + kern, "t.c"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Warning: GNU typeof (typeof) in t.c is not taken by the kernel; compiled without optimization\n");
  EXPECT_FALSE(file_exists(dir.file("kernel.log")));
  EXPECT_EQ(run_program({dir.file("a.out")}).out, "6 8\n");
}

// The scan reads the host compiler's normal preprocessing with its line markers and keeps only
// the lines of the user's own files.
TEST(LayoutAttributes, OnlyTheUsersOwnLinesCount) {
  struct lines_case {
    const char* text;
    const char* kept;
  };
  const lines_case cases[] = {
      {"int a;\n", "int a;\n"},  // no markers: all of it
      {"# 1 \"x.c\"\n# 1 \"<built-in>\"\nint b;\n# 1 \"<command-line>\"\nint c;\n"
       "# 1 \"/usr/include/stdio.h\" 1 3 4\nstruct p { int i; } __attribute__((packed));\n"
       "# 2 \"x.c\" 2\nint d;\n",
       "int d;\n"},
      {"# 1 \"x.c\"\n# 1 \"u.h\" 1\nint e;\n#line 7 \"s.h\" 1 3\nint f;\n# 9\nint g;\n# 3 \"x.c\" 2\nint h;\n",
       "int e;\nint h;\n"},
      // A name that holds a quote, escaped; a number after it that is not the flag 3.
      {"# 1 \"a\\\"3.h\" 1 33\nint i;\n", "int i;\n"},
      // A system header's macro expanded in the user's file: still the user's line.
      {"# 1 \"m.c\"\nint v\n# 2 \"m.c\" 3 4\n __attribute__((aligned(16)))\n# 2 \"m.c\"\n;\n"
       "# 1 \"s.h\" 1 3 4\nint s;\n# 2 \"s.h\" 3 4\nint t;\n# 3 \"m.c\" 2\nint u;\n",
       "int v\n __attribute__((aligned(16)))\n;\nint u;\n"},
  };
  for (const lines_case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(drv_user_lines(c.text), c.kept);
  }
}

// What the host compiler would see: an attribute in a branch that #if removes, in a macro nobody
// uses, in a comment or in a system header does not count; one in the user's header does, also
// through a macro of a system header.
TEST(LayoutAttributes, TheScanSeesWhatTheHostCompilerCompiles) {
  temp_dir dir;
  std::filesystem::create_directories(dir.file("sys"));
  std::filesystem::create_directories(dir.file("inc"));
  write_file(dir.file("sys/lib.h"), "struct sys_rec { char c; int i; } __attribute__((packed));\n"
                                    "#define SYS_ALIGNED __attribute__((aligned(16)))\n");
  write_file(dir.file("inc/own.h"), "#if defined(NO_SUCH_MACRO)\n# define PACK __attribute__((packed))\n"
                                    "#else\n# define PACK\n#endif\n#define UNUSED_ALIGN __attribute__((aligned(8)))\n"
                                    "struct own { char c; int i; } PACK;\n");
  write_file(dir.file("inc/packed.h"), "struct own { char c; int i; } __attribute__((__packed__));\n");
  const std::string body = "/* __attribute__((packed)) */\nint main(void) { return 0; }\n";
  write_file(dir.file("clean.c"), "#include <stdio.h>\n#include <lib.h>\n#include \"own.h\"\n" + body);
  write_file(dir.file("header.c"), "#include \"packed.h\"\n" + body);
  write_file(dir.file("macro.c"), "#include <lib.h>\nint v SYS_ALIGNED;\n" + body);
  write_file(dir.file("flag.c"), "#include \"own.h\"\n" + body);
  struct scan_case {
    const char* source;
    std::vector<std::string> flags;
    const char* attribute;  // empty: through the kernel
  };
  const scan_case cases[] = {
      {"clean.c", {}, ""},
      {"header.c", {}, "__packed__"},
      {"macro.c", {}, "aligned"},
      {"flag.c", {"-DNO_SUCH_MACRO"}, "packed"},
  };
  for (const scan_case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> args{"-lor=" + write_kernel(dir), "-kx", "-nocompile", "-isystem", "sys", "-Iinc",
                                  c.source};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    child_result r = run_driver("lorc", args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string warning = *c.attribute == '\0' ? "" : drv_layout_attribute_warning(c.source, c.attribute) + "\n";
    EXPECT_EQ(r.err, warning);
    EXPECT_FALSE(file_exists(dir.file(std::string("LPREA_") + c.source)));
  }
}

// Aligned and visibility attributes go through the kernel where the host compiler shows that they
// change nothing in the unit: it compiles the unit with and without them (the kernel drops them)
// and the two objects are equal (visibility("default") without -fvisibility=hidden). An attribute
// that moves a member, or that aligns an object the unit defines (a local likewise), sends the
// source around the kernel with the warning, as does any other layout attribute beside an aligned
// one, which the warning then names. The probe's files go in a private directory that is removed.
TEST(LayoutAttributes, AlignedAttributesThatChangeNothingGoThroughTheKernel) {
  temp_dir dir;
  std::filesystem::create_directories(dir.file("tmp"));
  std::filesystem::create_directories(dir.file("inc"));
  // libiberty's md5.h: a buffer aligned as the members before it already are.
  write_file(dir.file("inc/md5.h"),
             "#define ALIGNED_AS(t) __attribute__ ((__aligned__ (__alignof__ (t))))\n"
             "struct ctx { unsigned a, b, c, d; unsigned total[2]; unsigned buflen; char buffer[128] ALIGNED_AS(unsigned); };\n");
  const std::string use = "int fill(struct ctx *p) { p->buffer[3] = 1; return (int) sizeof(struct ctx); }\n";
  write_file(dir.file("same.c"), "#include \"md5.h\"\n" + use);
  write_file(dir.file("unused.c"), "struct late { char c; char d[12] __attribute__((aligned(8))); };\nint one(void) { return 1; }\n");
  write_file(dir.file("moves.c"), "struct s { char c; char d[12] __attribute__((aligned(8))); };\n"
                                  "int size(struct s *p) { return (int) sizeof *p + p->d[0]; }\n");
  write_file(dir.file("object.c"), "int table[4] __attribute__((aligned(32)));\nint get(int i) { return table[i]; }\n");
  write_file(dir.file("visible.c"), "__attribute__((visibility(\"default\"))) int api(void);\nint api(void) { return 2; }\n");
  write_file(dir.file("mixed.c"), "#include \"md5.h\"\nstruct p { char c; int i; } __attribute__((packed));\n" + use);
  struct aligned_case {
    const char* source;
    const char* attribute;  // empty: through the kernel
  };
  const aligned_case cases[] = {
      {"same.c", ""},
      {"unused.c", ""},
      {"moves.c", "aligned"},
      {"object.c", "aligned"},
      {"visible.c", ""},
      {"mixed.c", "packed"},
  };
  const std::string kern = write_kernel(dir);
  for (const aligned_case& c : cases) {
    SCOPED_TRACE(c.source);
    child_result r = run_program({"/usr/bin/env", "TMPDIR=" + dir.file("tmp"), bin_path("lorc"), "-v",
                                  "-lor=" + kern, "-kx", "-nocompile", "-Iinc", c.source},
                                 dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const bool taken = *c.attribute == '\0';
    EXPECT_EQ(r.err, taken ? "" : drv_layout_attribute_warning(c.source, c.attribute) + "\n");
    const std::string kernel_run = kern + " LPREO_" + std::string(c.source);
    EXPECT_EQ(r.out.find(kernel_run) != std::string::npos, taken) << r.out;
    // The probe runs only for aligned attributes alone, twice: with and without them.
    const bool probed = std::string(c.source) != "mixed.c";
    EXPECT_EQ(r.out.find("/with/unit.i") != std::string::npos && r.out.find("/without/unit.i") != std::string::npos,
              probed)
        << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("tmp")));
  }
}

const char* const packed_c =
    "#include <stdio.h>\n"
    "#include <stddef.h>\n"
    "#define PACKED __attribute__((packed))\n"
    "struct rec { char tag; int value; short small; } PACKED;\n"
    "struct rec records[3];\n"
    "int main(void) {\n"
    "  records[1].value = 7;\n"
    "  printf(\"%d %d %d\\n\", (int)sizeof(struct rec), (int)offsetof(struct rec, value), records[1].value);\n"
    "  return 0;\n"
    "}\n";

TEST(LayoutAttributes, ASourceWithAPackedStructureIsCompiledWithoutTheKernel) {
  temp_dir dir;
  write_file(dir.file("packed.c"), packed_c);
  // The stand-in kernel fails: it must not run.
  const std::string kern = write_kernel(dir, 3, false);
  child_result r = run_driver("lorc", {"-v", "-optimize", "-lor=" + kern, "packed.c"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "Warning: attribute packed in packed.c changes layout or meaning; compiled without optimization\n");
  const std::string lor = "-lor=" + kern;
  EXPECT_EQ(r.out, "cl -EP packed.c " + lor + " > LPREP_packed.c\n"
                   "cl -E packed.c " + lor + " > LPREA_packed.c\n"
                   "cl -Fea.out packed.c " + lor + "\n"
                   "Removing: LOPT_packed.c LPREP_packed.c LPREO_packed.c LPREA_packed.c \n");
  EXPECT_FALSE(file_exists(dir.file("kernel.log")));

  // The host compiler's own build gives the same layout.
  ASSERT_EQ(run_program({"/usr/bin/cc", "-o", dir.file("reference"), dir.file("packed.c")}).status, 0);
  const std::string expected = run_program({dir.file("reference")}).out;
  EXPECT_EQ(expected, "7 1 7\n");
  EXPECT_EQ(run_program({dir.file("a.out")}).out, expected);
}

TEST(LayoutAttributes, OtherSourcesOfTheRunStillGoThroughTheKernel) {
  temp_dir dir;
  write_file(dir.file("packed.c"), packed_c);
  write_file(dir.file("util.c"), "int twice(int x) { return 2 * x; }\n");
  const std::string kern = write_kernel(dir);
  child_result r = run_driver("lorc", {"-v", "-lor=" + kern, "-kx", "util.c", "packed.c"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "Warning: attribute packed in packed.c changes layout or meaning; compiled without optimization\n");
  const std::string lor = "-lor=" + kern;
  EXPECT_EQ(r.out, "cl -EP util.c " + lor + " > LPREP_util.c\n"
                   "cl -E util.c " + lor + " > LPREA_util.c\n"
                   "Preoptimizing file LPREP_util.c into LPREO_util.c\n"
                   "cl -EP packed.c " + lor + " > LPREP_packed.c\n"
                   "cl -E packed.c " + lor + " > LPREA_packed.c\n" +
                   kern + " LPREO_util.c -cmp=LOPT_util.c -list=util.out -cmpoptions=i -x\n"
                   "cl -Fea.out LOPT_util.c packed.c " + lor + " -w -fdebug-prefix-map=LOPT_util.c=util.c\n"
                   "Removing: LOPT_util.c LPREP_util.c LPREO_util.c LPREA_util.c \n"
                   "Removing: LOPT_packed.c LPREP_packed.c LPREO_packed.c LPREA_packed.c \n");
  EXPECT_EQ(run_program({dir.file("a.out")}).out, "7 1 7\n");
  // Compiled without a link, each source has its object: the kernel's output's moved to util.o.
  r = run_driver("lorc", {"-lor=" + kern, "-kx", "-c", "util.c", "packed.c"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* kept : {"util.o", "packed.o"}) EXPECT_TRUE(file_exists(dir.file(kept))) << kept;
}

}  // namespace
}  // namespace lor::test
