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

// The host's headers define __attribute__ away for the kernel's preprocessing, so the source and
// its own headers are searched as written.
TEST(LayoutAttributes, TheSourceAndItsOwnHeadersAreSearchedAsWritten) {
  temp_dir dir;
  std::filesystem::create_directories(dir.file("sub"));
  std::filesystem::create_directories(dir.file("inc"));
  write_file(dir.file("plain.c"), "#include <stdio.h>\n#include \"plain.h\"\n/* __attribute__((packed)) */\n"
                                  "// __attribute__((aligned(8)))\nint main(void) { return 0; }\n");
  write_file(dir.file("plain.h"), "int x;\n");
  write_file(dir.file("a.c"), "#include \"sub/a.h\"\nint main(void) { return 0; }\n");
  write_file(dir.file("sub/a.h"), "#include \"b.h\"\n");  // beside the including header
  write_file(dir.file("sub/b.h"), "#define ALIGNED __attribute__((__aligned__(16)))\n");
  write_file(dir.file("inc/c.h"), "typedef int v4 __attribute__((vector_size(16)));\n");
  write_file(dir.file("c.c"), "#include <c.h>\n#include \"c.c\"\n");  // an include cycle ends
  EXPECT_EQ(drv_source_layout_attribute(dir.file("plain.c"), {}), "");
  EXPECT_EQ(drv_source_layout_attribute(dir.file("a.c"), {}), "__aligned__");
  EXPECT_EQ(drv_source_layout_attribute(dir.file("c.c"), {}), "");
  EXPECT_EQ(drv_source_layout_attribute(dir.file("c.c"), {"-O2", "-I" + dir.file("inc")}), "vector_size");
  EXPECT_EQ(drv_source_layout_attribute(dir.file("missing.c"), {}), "");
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
                   "cl -Fepacked.exe -Fopacked.obj packed.c " + lor + "\n"
                   "Removing: LOPT_packed.c LPREP_packed.c LPREO_packed.c \n");
  EXPECT_FALSE(file_exists(dir.file("kernel.log")));

  // The host compiler's own build gives the same layout.
  ASSERT_EQ(run_program({"/usr/bin/cc", "-o", dir.file("reference"), dir.file("packed.c")}).status, 0);
  const std::string expected = run_program({dir.file("reference")}).out;
  EXPECT_EQ(expected, "7 1 7\n");
  EXPECT_EQ(run_program({dir.file("packed.exe")}).out, expected);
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
                   "Preoptimizing file LPREP_util.c into LPREO_util.c\n"
                   "cl -EP packed.c " + lor + " > LPREP_packed.c\n" +
                   kern + " LPREO_util.c -cmp=LOPT_util.c -list=util.out -x\n"
                   "cl -Feutil.exe LOPT_util.c packed.c " + lor + "\n"
                   "Moving LOPT_util.obj to util.obj\n"
                   "Removing: LOPT_util.c LPREP_util.c LPREO_util.c \n"
                   "Removing: LOPT_packed.c LPREP_packed.c LPREO_packed.c \n");
  EXPECT_EQ(run_program({dir.file("util.exe")}).out, "7 1 7\n");
  for (const char* kept : {"util.obj", "packed.obj"}) EXPECT_TRUE(file_exists(dir.file(kept))) << kept;
}

}  // namespace
}  // namespace lor::test
