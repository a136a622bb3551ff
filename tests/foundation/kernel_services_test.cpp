/*
 * Checks against the real file system where temporary names are placed, what the exit-time close
 * deletes, and how a version text is cut to a limit. The first two tests share process-wide state:
 * the close acts once and then stays idle until it is reset, so each test ends with a reset to
 * leave it ready for the next.
 */
#include "foundation/kernel_services.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "foundation/tmpfile.hpp"
#include "foundation/scratch_files.hpp"
#include "support/child_process.hpp"

namespace {

using lor::test::file_exists;

// Without a slash, rfind gives npos and the whole path comes back unchanged.
std::string directory_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

TEST(KernelServices, TemporaryNamesLiveInOnePrivateDirectory) {
  const std::string a = lor::tmp_make_name("ckf");
  const std::string b = lor::tmp_make_name("ckf");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.substr(a.size() - 4), ".ckf");
  EXPECT_EQ(directory_of(a), directory_of(b));
  EXPECT_EQ(a.rfind("/tmp/", 0), 0u);
  struct stat st;
  ASSERT_EQ(stat(directory_of(a).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file-type bits, leaving owner-only access to compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  lor::kernel_close_files_at_exit();
  lor::kernel_close_files_reset();
  // The directory goes too, although no file was ever created under either name.
  EXPECT_FALSE(file_exists(directory_of(a)));
}

TEST(KernelServices, CloseFilesAtExitRemovesTheKernelsFilesOnce) {
  lor::scratch_module_reset();
  lor::tmpfile_module_reset();
  std::FILE* scratch = nullptr;
  const int32_t generated = 0;
  const std::uint8_t yes = 1;
  ASSERT_TRUE(lor::scratch_open(scratch, "", generated, yes, yes));
  const std::string scratch_name = lor::scratch_newest_name();
  std::uint8_t before = 0;
  const int32_t one = 1;
  ASSERT_TRUE(lor::EXPOPN("t", one, yes, before, yes));
  lor::EXPCLS();
  const std::string temp_name = lor::tmpfile_physical_name("t");
  ASSERT_TRUE(file_exists(scratch_name));
  ASSERT_TRUE(file_exists(temp_name));

  lor::kernel_close_files_at_exit();
  EXPECT_FALSE(file_exists(scratch_name));
  EXPECT_FALSE(file_exists(temp_name));
  EXPECT_FALSE(file_exists(directory_of(temp_name)));

  // Later calls do nothing until the flag is reset.
  ASSERT_TRUE(lor::scratch_open(scratch, "", generated, yes, yes));
  // This file is opened after the close has already acted, so it survives the second call and
  // disappears only with the third, after the reset.
  const std::string later = lor::scratch_newest_name();
  lor::kernel_close_files_at_exit();
  EXPECT_TRUE(file_exists(later));
  lor::kernel_close_files_reset();
  lor::kernel_close_files_at_exit();
  EXPECT_FALSE(file_exists(later));
  lor::kernel_close_files_reset();
  lor::tmpfile_module_reset();
}

TEST(KernelServices, VersionTextIsAnEighteenCharacterField) {
  struct {
    int32_t max;
    std::string text;
  } const cases[] = {{20, "5.1 l010300 971020"}, {18, "5.1 l010300 971020"}, {4, "5.1 "}, {0, ""}, {-3, ""}};
  for (const auto& c : cases) {
    char buffer[32];
    // Starting at -1 shows that the length is written even for a limit of 0 or below, where it
    // must become 0.
    int32_t length = -1;
    EXPECT_FALSE(lor::version_get_text(buffer, length, c.max));
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), c.text) << c.max;
  }
}

}  // namespace
