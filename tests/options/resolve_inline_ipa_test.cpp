// Inline and IPA option resolution: universe lists expanded from real directories, duplicate and
// shared names, the bundles of the optimization levels, implied inlining and the exclusions.
#include "options/resolve_inline_ipa.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>
#include <string>
#include <vector>

#include "options/file_options.hpp"
#include "resolution_fixture.hpp"

namespace lor {
namespace {

using test::child_result;
using test::error_line;

class ResolveInlineIpa : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    for (const char* f : {"x.c", "a.c", "A.c"}) test::write_file(dir.file(f), "int x;\n");
    fs::create_directory(dir.file("u"));
    for (const char* f : {"c.c", "a.c", "b.c", "notes.txt", "d.cpp"}) test::write_file(dir.file("u/") + f, "");
    fs::create_directory(dir.file("u/sub.c"));
    fs::create_directory(dir.file("e"));
    test::write_file(dir.file("e/readme"), "");
    fs::create_directory(dir.file("libs"));
    for (const char* f : {"two.lib", "one.llib", "three.c"}) test::write_file(dir.file("libs/") + f, "");
    // More names than the 2000 characters of a list hold.
    fs::create_directory(dir.file("big"));
    for (int i = 0; i < 80; ++i)
      test::write_file(dir.file("big/") + std::string(28, 'f') + std::to_string(i + 10) + ".c", "");
  }
  test::temp_dir dir;
};

TEST_F(ResolveInlineIpa, CommandLinesLeaveTheirListsAndCellsAndReportInOrder) {
  test::expect_resolutions({
      {{}, "", {"f81=0", "f85=0", "f118=0", "f119=0", "f82=0", "f79=0"}},
      // A directory becomes its C sources, each with the directory and a '/' in front; an inner
      // directory whose name ends in .c is expanded in the same pass.
      {{"-inline_from_files=u"}, "", {"l:inline_files=u/a.c,u/b.c,u/c.c#3", "f79=1", "f81=1"}},
      {{"-inline_from_files=u/,a.c"}, "", {"l:inline_files=a.c,u/a.c,u/b.c,u/c.c#4"}},
      {{"-ipa_from_libraries=libs"}, "", {"l:ipa_libraries=libs/one.llib,libs/two.lib#2", "f84=1", "f85=1"}},
      // A directory without matching names empties the list: the option counts as not given.
      {{"-inline_from_files=e"},
       test::warning_line("No file in the \"inline universe\" directory.  It is ignored."),
       {"l:inline_files=#0", "f79=0", "f81=0"}},
      {{"-inline_from_files=missing.c,a.c"},
       error_line("inline universe file does not exist or is not readable: \"missing.c\"."),
       {"l:inline_files=missing.c,a.c#2"}},
      {{"-inline_from_files=big"}, error_line("Too many files under the  inline universe directory."), {}},
      {{"-ipa_from_files=a.c,A.c"}, error_line("Duplicate IPA universe file names: \"a.c\"."), {}},
      // Shared names compare exactly; then inlining of every routine together with IPA.
      {{"-inline_from_files=a.c", "-ipa_from_files=a.c,A.c"},
       error_line("Duplicate IPA universe file names: \"a.c\".") +
           error_line("File name appears in both \"inline\" and \"IPA universe\".") +
           error_line("Cannot \"inline\" and \"IPA\" the same routine."),
       {}},
      // Routine lists.
      {{"-inline=f,F"}, error_line("Duplicate inline routine names: \"f\"."), {}},
      {{"-inline=f,g", "-ipa=f,G"}, error_line("Routine name appears in both \"inline\" and \"IPA\"."), {}},
      {{"-inline", "-ipa"}, error_line("Cannot \"inline\" and \"IPA\" the same routine."), {}},
      {{"-inline=f", "-ipa"}, error_line("Cannot \"inline\" and \"IPA\" the same routine."), {}},
      {{"-inline_create", "-inline"}, error_line("Cannot have both \"inline_create\" and \"inline\"."), {}},
      {{"-ipa_create", "-ipa"}, error_line("Cannot have both \"IPA_create\" and \"IPA\"."), {}},
      // The optimization levels and their bundles.
      {{"-inline_optimize=3"}, "", {"f81=1", "i19=10", "i20=10", "i48=500", "i14=-1"}},
      {{"-inline_optimize=2", "-inline_looplevel=3"}, "", {"i19=3"}},
      {{"-inline_optimize=2", "-inline_looplevel=10", "-heaplimit=100", "-arclimit=9"},
       error_line("Cannot have both \"inline_loop_level\" and \"inline_optimze>1\".") +
           error_line("Cannot have both \"heaplimit\" and \"inline_optimze>1\".") +
           error_line("Cannot have both \"arclimit\" and \"inline_optimze>1\"."),
       {"i19=3", "i48=500", "i14=-1"}},
      {{"-inline_optimize=1"}, "", {"f81=1", "i19=2", "i48=100"}},
      {{"-ipa_optimize=4", "-ipa_depth=3"},
       error_line("Cannot have both \"ipa_depth\" and \"ipa_optimze>1\"."),
       {"f85=1", "i21=10", "i51=10", "i48=500", "i14=-1"}},
      // Implied inlining and IPA.
      {{"-inline_depth=3"}, "", {"f81=1", "f85=0"}},
      {{"-ipa_looplevel=4"}, "", {"f85=1", "f81=0"}},
  }, dir.path());
}

TEST_F(ResolveInlineIpa, UnreportedChecksOnlySetTheErrorFlag) {
  const child_result r = test::run_in_child(
      [] {
        test::start_messages();
        opt_table_reset();
        name_list& files = option_cells.inline_files;
        files.count += opt_append_name_list(cs("missing.c,a.c,a.c"), files.head);
        opt_set_flag(79, 1, cell_given);
        opt_check_universe_lists(false);
        std::printf("error=%d count=%d\n", cmdline_error, files.count);
      },
      dir.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "error=1 count=3\n");
}

}  // namespace
}  // namespace lor
