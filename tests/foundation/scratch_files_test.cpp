#include "foundation/scratch_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "foundation/kernel_services.hpp"
#include "support/child_process.hpp"

namespace {

using lor::test::file_exists;
using lor::test::read_file;
using lor::test::temp_dir;
using lor::test::write_file;

class ScratchFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    lor::scratch_module_reset();
    // Removes the private temporary directory that generated names made.
    lor::kernel_close_files_at_exit();
    lor::kernel_close_files_reset();
  }

  // Opens a scratch file; the stream is null on failure.
  static std::FILE* open(const std::string& name, bool registered, bool new_file) {
    std::FILE* f = nullptr;
    const int32_t length = static_cast<int32_t>(name.size());
    const std::uint8_t reg = registered ? 1 : 0, fresh = new_file ? 1 : 0;
    return lor::scratch_open(f, name.c_str(), length, reg, fresh) ? f : nullptr;
  }
};

TEST_F(ScratchFiles, GeneratedNamesCountFromZeroAndRegisteredFilesAreDeleted) {
  std::FILE* a = open("", true, true);
  ASSERT_NE(a, nullptr);
  const std::string name_a = lor::scratch_newest_name();
  std::FILE* b = open("", true, false);
  ASSERT_NE(b, nullptr);
  const std::string name_b = lor::scratch_newest_name();
  EXPECT_EQ(name_a.back(), '0');
  EXPECT_EQ(name_b.back(), '1');
  EXPECT_NE(name_a, name_b);
  EXPECT_TRUE(file_exists(name_a));
  EXPECT_TRUE(file_exists(name_b));

  // Data written can be read back after a seek.
  const char data[] = "scratch data";
  const int32_t n = sizeof data;
  ASSERT_TRUE(lor::scratch_write(a, data, n));
  const int32_t zero = 0;
  ASSERT_TRUE(lor::scratch_seek(a, zero));
  char back[sizeof data] = {};
  ASSERT_TRUE(lor::scratch_read(a, back, n));
  EXPECT_STREQ(back, data);
  EXPECT_FALSE(lor::scratch_read(a, back, n));  // only n bytes are there

  EXPECT_TRUE(lor::scratch_close_one(a));
  EXPECT_EQ(a, nullptr);
  EXPECT_FALSE(file_exists(name_a));
  lor::scratch_close_all();
  EXPECT_FALSE(file_exists(name_b));
  EXPECT_EQ(lor::scratch_newest_name(), nullptr);
}

TEST_F(ScratchFiles, CallerNamedFilesKeepOrLoseContentsAndOnlyKernelMadeOnesAreDeleted) {
  temp_dir dir;
  const std::string existing = dir.file("existing");
  write_file(existing, "old contents");

  // new_file clear: contents kept, the stream starts at the beginning.
  std::FILE* f = open(existing, true, false);
  ASSERT_NE(f, nullptr);
  char head[4] = {};
  const int32_t three = 3;
  ASSERT_TRUE(lor::scratch_read(f, head, three));
  EXPECT_STREQ(head, "old");
  // Registered, but the kernel did not create it: closing leaves it in place.
  EXPECT_TRUE(lor::scratch_close_one(f));
  EXPECT_EQ(read_file(existing), "old contents");

  // new_file set: the file starts empty.
  f = open(existing, false, true);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(lor::scratch_close_one(f));
  EXPECT_EQ(read_file(existing), "");

  // A registered file the open created is the kernel's and is deleted at the stop.
  const std::string made = dir.file("made");
  ASSERT_NE(open(made, true, false), nullptr);
  EXPECT_TRUE(file_exists(made));
  lor::scratch_close_all();
  EXPECT_FALSE(file_exists(made));

  // An unregistered file is only closed.
  const std::string kept = dir.file("kept");
  f = open(kept, false, true);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(lor::scratch_close_one(f));
  EXPECT_TRUE(file_exists(kept));
}

TEST_F(ScratchFiles, BadNamesAndArgumentsFail) {
  temp_dir dir;
  EXPECT_EQ(open(std::string(512, 'x'), false, true), nullptr);
  EXPECT_EQ(open(dir.file("no/such/dir"), false, true), nullptr);
  // A name of exactly 511 characters is allowed.
  std::string sub = dir.path();
  for (int i = 0; i < 2; ++i) {
    sub += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  }
  const std::string long_name = sub + "/" + std::string(511 - sub.size() - 1, 'n');
  ASSERT_EQ(long_name.size(), 511u);
  std::FILE* f = open(long_name, true, true);
  ASSERT_NE(f, nullptr);
  const int32_t negative = -1;
  char byte = 0;
  EXPECT_FALSE(lor::scratch_seek(f, negative));
  EXPECT_FALSE(lor::scratch_read(f, &byte, negative));
  EXPECT_TRUE(lor::scratch_close_one(f));
  EXPECT_FALSE(lor::scratch_close_one(f));  // already closed: the stream is null
}

TEST(FileKeepPrefix, CutsToTheFirstBytes) {
  std::string big;
  for (int i = 0; i < 10000; ++i) big += static_cast<char>('a' + i % 26);
  struct {
    int32_t n;
    std::string expected;
  } const cases[] = {
      {0, ""},
      {3, big.substr(0, 3)},
      {5000, big.substr(0, 5000)},  // crosses a 4096-byte block
      {10000, big},
      {20000, big},  // longer than the file: unchanged
  };
  temp_dir dir;
  for (const auto& c : cases) {
    const std::string name = dir.file("f");
    write_file(name, big);
    EXPECT_EQ(lor::file_keep_prefix(name.c_str(), c.n), 0) << c.n;
    EXPECT_EQ(read_file(name), c.expected) << c.n;
  }
  const std::string name = dir.file("f");
  write_file(name, "abc");
  EXPECT_EQ(lor::file_keep_prefix(name.c_str(), -1), -1);
  EXPECT_EQ(read_file(name), "abc");
  EXPECT_EQ(lor::file_keep_prefix(dir.file("missing").c_str(), 1), -1);
  EXPECT_FALSE(file_exists(dir.file("missing")));
}

TEST(FileRemove, UsesTheFirstLengthCharacters) {
  temp_dir dir;
  const std::string name = dir.file("victim");
  write_file(name, "x");
  const std::string text = name + "  trailing text";
  const int32_t length = static_cast<int32_t>(name.size());
  EXPECT_EQ(lor::file_remove(text.c_str(), length), 0);
  EXPECT_FALSE(file_exists(name));
  EXPECT_NE(lor::file_remove(text.c_str(), length), 0);
  // Only 256 characters are taken: a longer text names its 256-character prefix.
  const std::string prefix = dir.file(std::string(256 - dir.path().size() - 1, 'p'));
  write_file(prefix, "x");
  const std::string longer = prefix + "qqqq";
  const int32_t long_length = static_cast<int32_t>(longer.size());
  EXPECT_EQ(lor::file_remove(longer.c_str(), long_length), 0);
  EXPECT_FALSE(file_exists(prefix));
}

}  // namespace
