// Resolution of files, listing and name lists: where the listing goes (and that its file is
// opened), the stdio chain, include directories, rejected file and name-list options, default
// file names and duplicate names.
#include "options/resolve_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resolution_fixture.hpp"

namespace lor {
namespace {

using test::child_result;
using test::invalid;

class ResolveFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(dir.file("x.c"), "int x;\n");
    std::filesystem::create_directory(dir.file("inc"));
    std::filesystem::create_directory(dir.file("lib"));
  }
  child_result run(const std::vector<std::string>& args, const std::vector<std::string>& keys) {
    return test::resolve(args, keys, dir.path());
  }
  test::temp_dir dir;
};

TEST_F(ResolveFiles, TheListingIsOpenedUnlessItGoesNowhereOrToStandardOutput) {
  const auto report = [] {
    return "opened " + std::to_string(switch_block.listing_opened) + " " + test::text_of(option_cells.listing_name) +
           " stdout " + std::to_string(option_cells.flag[flag_listing_to_stdout]) + "\n";
  };
  struct {
    std::vector<std::string> args;
    std::string out;
    const char* file;  // the file that must exist afterwards, or null
  } const cases[] = {
      {{"x.c", "-list=x.lst"}, "opened 1 x.lst|5 stdout 0\n", "x.lst"},
      {{"x.c"}, "opened 1 x.out|5 stdout 0\n", "x.out"},
      {{"x.c", "-list"}, "opened 1 x.out|5 stdout 0\n", "x.out"},
      {{"x.c", "-nolist"}, "opened 0 |0 stdout 0\n", nullptr},
      {{"x.c", "-nolist", "-listoptions=k"}, "opened 1 x.out|5 stdout 0\n", "x.out"},
      {{"-", "-list"}, "opened 0 |0 stdout 1\n", nullptr},
      {{"-"}, "opened 0 |0 stdout 0\n", nullptr},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir.file("x.out"));
    std::filesystem::remove(dir.file("x.lst"));
    const child_result r = test::run_options(c.args, test::stage::resolved, {nullptr, report}, dir.path());
    EXPECT_EQ(r.err, "") << c.args.back();
    EXPECT_EQ(r.out, "error=0\n" + c.out) << c.args.back();
    EXPECT_EQ(std::filesystem::exists(dir.file("x.out")), c.file != nullptr && std::string(c.file) == "x.out")
        << c.args.back();
    EXPECT_EQ(std::filesystem::exists(dir.file("x.lst")), c.file != nullptr && std::string(c.file) == "x.lst")
        << c.args.back();
  }
}

TEST_F(ResolveFiles, TheStdioChainHoldsTheGivenOrDefaultNames) {
  const auto report = [] {
    std::string out;
    for (const name_entry* e = opt_stdio_chain().head; e != nullptr; e = e->next)
      out += std::string(e->name.c, static_cast<size_t>(e->length)) + " ";
    return out + "#" + std::to_string(opt_stdio_chain().count) + " flag " +
           std::to_string(option_cells.flag[flag_stdio]) + "\n";
  };
  struct {
    std::vector<std::string> args;
    std::string out;
  } const cases[] = {
      {{"x.c", "-stdio"}, "printf fprintf putc fputs stdout scanf fscanf stdin sscanf puts #10 flag 1\n"},
      {{"x.c", "-stdio=printf,,puts"}, "printf puts #2 flag 1\n"},
      {{"x.c", "-nostdio"}, "#0 flag 0\n"},
      {{"x.c"}, "#0 flag 0\n"},
  };
  for (const auto& c : cases) {
    const child_result r = test::run_options(c.args, test::stage::resolved, {nullptr, report}, dir.path());
    EXPECT_EQ(r.out, "error=0\n" + c.out) << c.args.back();
  }
  // A default that is on gives the default names without the option.
  const child_result r = test::run_options({"x.c"}, test::stage::resolved,
                                           {[] { resolution_switches.default_stdio = 1; }, report}, dir.path());
  EXPECT_EQ(r.out, "error=0\nprintf fprintf putc fputs stdout scanf fscanf stdin sscanf puts #10 flag 1\n");
}

TEST_F(ResolveFiles, RejectedOptionsDirectoriesAndDefaultNames) {
  test::expect_resolutions({
      // Include directories: duplicates (ignoring case) are dropped and the rest checked; the option
      // itself is rejected afterwards.
      {{"-include=inc", "-include=INC"}, invalid("include"), {"inc=inc,"}},
      {{"-include=missing", "-include=inc"},
       test::error_line("INCLUDE file does not exist or is not readable: \"missing\".") + invalid("include"),
       {"inc=missing,inc,"}},
      {{"-lpl=a", "-depfile=d", "-dirfile=e", "-hdir=h"},
       invalid("lpl") + invalid("depfile") + invalid("dirfile") + invalid("hdir"), {}},
      {{"-mls=m", "-replace=r", "-define=a", "-enable=thr", "-cc=f"},
       invalid("callconcurrent") + invalid("define") + invalid("enable") + invalid("multi_language_support") +
           invalid("replace"),
       {"t:replace=r|1"}},
      {{"-noreplace"}, invalid("replace"), {}},
      // Default names of the libraries from the input's stem; the same file twice is reported.
      {{"-inline_create", "-ipa_create"},
       test::error_line("Cannot have both \"IPA_create\" and \"inline_create\".") +
           test::error_line("Duplicate filenames: \"x.llib\"."),
       {"t:inline_library=x.llib|6", "t:ipa_library=x.llib|6"}},
      {{"-inline_create=lib/"}, "", {"t:inline_library=lib/x.llib|10"}},
      {{"-error=X.OUT"}, test::error_line("Duplicate filenames: \"x.out\"."), {}},
      // The original file name is the base of the interface file; the input stays the base of the rest.
      {{"-original_filename=orig/y.c", "-useh", "-inline_create"},
       invalid("useh"),
       {"t:lif=y.lif|5", "t:inline_library=x.llib|6", "t:original=orig/y.c|8"}},
      {{}, "", {"t:original=x.c|3", "t:compile=x.cmp|5"}},
      {{"-nocmp"}, "", {"t:compile=|0", "f0=1"}},
  }, dir.path());
}

TEST_F(ResolveFiles, StandardInputCannotBeInlined) {
  const child_result r = run({"-", "-inline"}, {});
  EXPECT_EQ(r.err, test::error_line("Cannot do inline or IPA when reading from stdin."));
  EXPECT_EQ(r.out, "error=1\n");
}

}  // namespace
}  // namespace lor
