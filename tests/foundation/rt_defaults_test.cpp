#include "foundation/rt_defaults.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace {

using lor::test::run_in_child;
using lor::test::temp_dir;
using lor::test::write_file;

TEST(FileTests, PathKindsAndAccessModes) {
  temp_dir dir;
  const std::string file = dir.file("file");
  write_file(file, "x");
  ASSERT_EQ(symlink(dir.path().c_str(), dir.file("link").c_str()), 0);
  struct {
    std::string path;
    int32_t kind;
  } const kinds[] = {
      {file, 0}, {dir.path(), 1}, {dir.file("link"), 1}, {dir.file("missing"), -1}, {"/dev/null", -1}, {"", -1},
  };
  for (const auto& k : kinds) EXPECT_EQ(lor::file_test_path(k.path.c_str()), k.kind) << k.path;

  ASSERT_EQ(chmod(file.c_str(), 0400), 0);
  EXPECT_EQ(lor::file_access(file.c_str(), 0), 0);
  EXPECT_EQ(lor::file_access(file.c_str(), 4), 0);
  if (geteuid() != 0) {  // root may write anything
    EXPECT_EQ(lor::file_access(file.c_str(), 2), -1);
    EXPECT_EQ(lor::file_access(file.c_str(), 6), -1);
  }
  ASSERT_EQ(chmod(file.c_str(), 0600), 0);
  EXPECT_EQ(lor::file_access(file.c_str(), 6), 0);
  EXPECT_EQ(lor::file_access(file.c_str(), 1), -1);  // not one of the modes
  EXPECT_EQ(lor::file_access(dir.file("missing").c_str(), 0), -1);
}

class FileList : public ::testing::Test {
 protected:
  // Runs CKFILE on path with a list field prefilled with '@', so that untouched parts show.
  int32_t run(const std::string& path, char kind) {
    list.assign(lor::ckfile_list_length, '@');
    length = static_cast<int32_t>(path.size());
    return lor::CKFILE(path.c_str(), length, kind, list.data());
  }
  std::string padded(const std::string& names) const {
    return names + std::string(static_cast<size_t>(lor::ckfile_list_length) - names.size(), ' ');
  }
  void touch(const std::vector<std::string>& names) {
    for (const auto& n : names) write_file(dir.file(n), "");
  }

  std::string list;
  int32_t length = 0;
  temp_dir dir;
};

TEST_F(FileList, ListsMatchingNamesInByteOrder) {
  touch({"c.c", "a.c", "b.h", "Z.c", "x.C", ".hidden.c", "my file.c", " lead.c", "trail.c ", "ext.c x", "lib1.lib",
         "lib2.llib", "up.Lib", "no_extension"});
  EXPECT_EQ(run(dir.path(), 'c'), lor::ckfile_list_made);
  EXPECT_EQ(list, padded("Z.c,a.c,c.c,my file.c"));
  EXPECT_EQ(run(dir.path(), 'C'), lor::ckfile_list_made);
  EXPECT_EQ(list, padded("Z.c,a.c,c.c,my file.c"));
  EXPECT_EQ(run(dir.path(), 'b'), lor::ckfile_list_made);
  EXPECT_EQ(list, padded("lib1.lib,lib2.llib"));
  EXPECT_EQ(length, static_cast<int32_t>(dir.path().size()));
}

TEST_F(FileList, ResultsWithoutAList) {
  touch({"only.C", "other.h"});
  EXPECT_EQ(run(dir.path(), 'c'), lor::ckfile_no_match);  // the extension test is case-sensitive
  EXPECT_EQ(list, std::string(lor::ckfile_list_length, '@'));
  EXPECT_EQ(run(dir.file("only.C"), 'c'), lor::ckfile_regular_file);
  EXPECT_EQ(list, std::string(lor::ckfile_list_length, '@'));
  EXPECT_EQ(run(dir.file("missing"), 'c'), lor::ckfile_not_found);
  EXPECT_EQ(list, std::string(lor::ckfile_list_length, '@'));
}

TEST_F(FileList, PathIsCutTo256Characters) {
  // The first 256 characters name a regular file; the rest is ignored.
  const std::string file = dir.file(std::string(256 - dir.path().size() - 1, 'f'));
  ASSERT_EQ(file.size(), 256u);
  write_file(file, "");
  EXPECT_EQ(run(file + std::string(44, 'g'), 'c'), lor::ckfile_regular_file);
  EXPECT_EQ(length, 256);
}

TEST_F(FileList, ListLimitOf2000Characters) {
  // 19 names of 100 characters take 1918 characters with their commas.
  std::vector<std::string> names;
  std::string joined;
  for (int i = 0; i < 19; ++i) {
    std::string n = "n" + std::to_string(10 + i) + std::string(95, 'x') + ".c";
    names.push_back(n);
    joined += (i == 0 ? "" : ",") + n;
  }
  ASSERT_EQ(joined.size(), 1918u);
  touch(names);

  // A last name of 81 characters fills the list exactly.
  const std::string exact = "z" + std::string(78, 'y') + ".c";
  touch({exact});
  EXPECT_EQ(run(dir.path(), 'c'), lor::ckfile_list_made);
  EXPECT_EQ(list, joined + "," + exact);

  // One character more does not fit: the names that fitted stay, unpadded.
  ASSERT_EQ(unlink(dir.file(exact).c_str()), 0);
  touch({"z" + std::string(79, 'y') + ".c"});
  EXPECT_EQ(run(dir.path(), 'c'), lor::ckfile_list_full);
  EXPECT_EQ(list, joined + std::string(lor::ckfile_list_length - joined.size(), '@'));
}

TEST_F(FileList, UnreadableDirectoryIsAnIoError) {
  constexpr int still_readable = 90;
  const std::string sub = dir.file("closed");
  ASSERT_EQ(mkdir(sub.c_str(), 0), 0);
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  auto r = run_in_child([&] {
    // Root reads every directory: the child gives that up first (to the user "nobody"). Where it
    // cannot, or the directory is readable all the same, there is no unreadable directory to list.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(still_readable);
    if (access(sub.c_str(), R_OK) == 0) std::_Exit(still_readable);
    run(sub, 'c');
  });
  chmod(sub.c_str(), 0700);
  if (r.status == still_readable) GTEST_SKIP() << "a directory of mode 000 stays readable to this process";
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err, sub + ": Permission denied\n"
                         " ***** I/O error in module CMDC at entry CKFILE during FILE LIST.\n\n"
                         " LOR -- I/O Error Detected\n");
}

}  // namespace
