/*
 * Checks the path and command-line string helpers by comparing their results with literal expected
 * strings. Tables of cases drive the name splitting and the source-type tests, and each row runs
 * through several helpers, so their answers must agree on one path. Both '\' and '/' count as
 * separators whatever the host. Only the last test touches the disk, inside a temporary directory.
 */
#include "drivers/path_names.hpp"

#include <gtest/gtest.h>

#include "support/child_process.hpp"

namespace lor {
namespace {

struct path_case {
  const char* path;
  // The text after the last '.' of the whole path, even when a separator follows that dot: "a.b\c"
  // gives "b\c".
  const char* extension;
  const char* directory;
  const char* base;
  // Directory, "LOPT_", base, '.' and extension joined again, so "c", being its own extension,
  // turns into "LOPT_c.c".
  const char* optimized;
  const char* obj;
};

TEST(PathNames, PartsAndScratchNames) {
  const path_case cases[] = {
      {"src\\prog.c", "c", "src\\", "prog", "src\\LOPT_prog.c", "src\\prog.obj"},
      {"dir/sub/x.c", "c", "dir/sub/", "x", "dir/sub/LOPT_x.c", "dir/sub/x.obj"},
      {"a.b\\c", "b\\c", "a.b\\", "c", "a.b\\LOPT_c.b\\c", "a.b\\c.obj"},
      {"c", "c", "", "c", "LOPT_c.c", "c.obj"},        // no '.': its own extension
      {"x.", "", "", "x", "LOPT_x.", "x.obj"},          // ends in '.': empty extension
      {".c", "c", "", "", "LOPT_.c", ".obj"},           // empty base name
      {"a\\b/c.d", "d", "a\\b/", "c", "a\\b/LOPT_c.d", "a\\b/c.obj"},  // later separator wins
      {"a/b\\c.d", "d", "a/b\\", "c", "a/b\\LOPT_c.d", "a/b\\c.obj"},
  };
  for (const path_case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path_extension(c.path), c.extension);
    EXPECT_EQ(path_directory(c.path), c.directory);
    EXPECT_EQ(path_base_name(c.path), c.base);
    EXPECT_EQ(path_optimized_name(c.path), c.optimized);
    EXPECT_EQ(path_change_extension(c.path, "obj"), c.obj);
  }
  EXPECT_EQ(path_preprocessed_name("src\\prog.c"), "src\\LPREP_prog.c");
  EXPECT_EQ(path_preoptimized_name("src\\prog.c"), "src\\LPREO_prog.c");
  // An empty prefix gives this path back unchanged.
  EXPECT_EQ(path_scratch_name("d/x.f", ""), "d/x.f");
}

TEST(PathNames, QuotingOnlyForBlanksAndTabs) {
  EXPECT_EQ(path_quote_if_blank("a b"), "\"a b\"");
  EXPECT_EQ(path_quote_if_blank("\t"), "\"\t\"");
  // Quotes, ';', '$' and backquotes neither trigger quoting nor get escaped.
  EXPECT_EQ(path_quote_if_blank("say\"hi\";$x`y`"), "say\"hi\";$x`y`");
  EXPECT_EQ(path_quote_if_blank(""), "");
  EXPECT_EQ(drv_join_quoted({}), "");
  // Every argument brings its own leading blank, so the result can directly follow a program name.
  EXPECT_EQ(drv_join_quoted({"-O2", "a b", "x.c"}), " -O2 \"a b\" x.c");
  EXPECT_TRUE(rcstr_begins_with("-Fefoo", "-Fe"));
  EXPECT_TRUE(rcstr_begins_with("x", ""));
  EXPECT_FALSE(rcstr_begins_with("-F", "-Fe"));
}

TEST(PathNames, SourceTests) {
  struct source_case {
    const char* name;
    bool c, fortran, object;
  };
  // Extensions match in all lower or all upper case, not mixed: "x.FORT" is Fortran, "x.For" is
  // not. A bare "c" counts as C because a name without a dot is its own extension.
  const source_case cases[] = {
      {"x.c", true, false, false},    {"x.C", true, false, false},    {"x.cc", true, false, false},
      {"x.cpp", false, false, false}, {"c", true, false, false},      {"x.", false, false, false},
      {"/abs/dir/x.c", true, false, false},
      {"x.f", false, true, false},    {"x.for", false, true, false},  {"x.fort", false, true, false},
      {"x.f77", false, true, false},  {"x.F90", false, true, false},  {"x.FORT", false, true, false},
      {"x.For", false, false, false}, {"x.f95", false, false, false}, {"x.obj", false, false, true},
      {"m.lib", false, false, true},  {"x.o", false, false, false},
  };
  for (const source_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drv_is_source_file(c.name), c.c);
    EXPECT_EQ(drv_is_source_file_fortran(c.name), c.fortran);
    EXPECT_EQ(drv_is_object_or_library(c.name), c.object);
  }
}

TEST(PathNames, ShortNameCreatesMissingFileAndKeepsExisting) {
  test::temp_dir dir;
  const std::string missing = dir.file("new file.c");
  // The call itself creates the missing file, empty, and returns the name with its blank intact.
  EXPECT_EQ(path_short_name(missing), missing);
  ASSERT_TRUE(test::file_exists(missing));
  EXPECT_EQ(test::read_file(missing), "");

  const std::string existing = dir.file("old.c");
  test::write_file(existing, "int x;\n");
  EXPECT_EQ(path_short_name(existing), existing);
  // Creating on demand must not truncate a file that already has contents.
  EXPECT_EQ(test::read_file(existing), "int x;\n");
}

}  // namespace
}  // namespace lor
