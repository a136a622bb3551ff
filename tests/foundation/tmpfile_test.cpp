/*
 * Checks temporary files that are opened by logical name, written, read back and removed. An open
 * makes its file the current one, and the reads, writes, rewind and byte counts that follow act on
 * that file without naming it until EXPCLS. Physical names end in a four-digit number, so the
 * numbering is checked by swapping the last four characters of a known name. The table of names
 * outlives a fixture object and is therefore reset after each test. Opens that end the process run
 * in a child, whose status, output and leftover files the parent inspects.
 */
#include "foundation/tmpfile.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/kernel_services.hpp"
#include "support/child_process.hpp"

namespace {

using lor::test::file_exists;
using lor::test::read_file;
using lor::test::run_in_child;
using lor::test::temp_dir;
using lor::test::write_file;

class TempFiles : public ::testing::Test {
 protected:
  // Without this reset the names and numbers of one test would carry into the next, and the first
  // file written there would not end in 0001.
  void TearDown() override {
    lor::tmpfile_module_reset();
    lor::kernel_close_files_at_exit();  // removes the private directory
    lor::kernel_close_files_reset();
  }

  // The flag starts at 9, a value that is neither 0 nor 1, so a comparison with either one fails
  // if EXPOPN did not set it.
  static bool open(const std::string& name, bool writing, bool kept, std::uint8_t* read_before = nullptr) {
    const int32_t length = static_cast<int32_t>(name.size());
    const std::uint8_t w = writing ? 1 : 0, k = kept ? 1 : 0;
    std::uint8_t before = 9;
    const bool ok = lor::EXPOPN(name.c_str(), length, w, before, k);
    if (read_before != nullptr) *read_before = before;
    return ok;
  }
  static void write(const std::string& logical, const std::string& data, bool kept = false) {
    ASSERT_TRUE(open(logical, true, kept));
    const int32_t n = static_cast<int32_t>(data.size());
    ASSERT_TRUE(lor::tmpfile_write(data.data(), n));
    lor::EXPCLS();
  }
  // Uses EXPECT because gtest's ASSERT macros need a function returning void; after a failed read
  // the string still has n characters.
  static std::string read(int32_t n) {
    std::string data(static_cast<size_t>(n), '\0');
    EXPECT_TRUE(lor::tmpfile_read(data.data(), n));
    return data;
  }
  // The physical name with another four-digit number.
  static std::string numbered(const std::string& physical, int number) {
    // Four digits and the terminator fit in 8 bytes. With number 2, a name ending in 0001 becomes
    // the same name ending in 0002.
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", number);
    return physical.substr(0, physical.size() - 4) + digits;
  }
};

TEST_F(TempFiles, ReadingFindsTheNewestFileOfTheName) {
  write("f", "first");
  const std::string first = lor::tmpfile_physical_name("f");
  write("f", "second");
  const std::string second = lor::tmpfile_physical_name("f");
  EXPECT_EQ(first.substr(first.size() - 4), "0001");
  EXPECT_EQ(second, numbered(first, 2));

  std::uint8_t before = 9;
  ASSERT_TRUE(open("f", false, false, &before));
  // The flag tells whether the file was opened for reading earlier: 0 here, 1 at the second open,
  // and 0 again once the flags are cleared.
  EXPECT_EQ(before, 0);
  EXPECT_EQ(read(6), "second");
  int32_t bytes_read = -1, bytes_written = -1;
  lor::tmpfile_byte_counts(bytes_read, bytes_written);
  EXPECT_EQ(bytes_read, 6);
  EXPECT_EQ(bytes_written, 0);
  char extra = 0;
  const int32_t one = 1;
  EXPECT_FALSE(lor::tmpfile_read(&extra, one));  // nothing more
  lor::tmpfile_rewind();
  EXPECT_EQ(read(3), "sec");
  lor::EXPCLS();

  ASSERT_TRUE(open("f", false, false, &before));
  EXPECT_EQ(before, 1);
  lor::EXPCLS();
  lor::tmpfile_clear_flags();
  ASSERT_TRUE(open("f", false, false, &before));
  EXPECT_EQ(before, 0);
  lor::EXPCLS();

  EXPECT_FALSE(open("never", false, false));
  EXPECT_FALSE(open("F", false, false));  // names are case-sensitive
}

TEST_F(TempFiles, KeptFlagHidesKeptFiles) {
  write("k", "kept", true);
  write("n", "not kept", false);
  // With the last argument set, a reading open passes over files written as kept. Without it, the
  // same name is found again below.
  EXPECT_FALSE(open("k", false, true));
  ASSERT_TRUE(open("n", false, true));
  lor::EXPCLS();
  ASSERT_TRUE(open("k", false, false));
  EXPECT_EQ(read(4), "kept");
  lor::EXPCLS();
}

TEST_F(TempFiles, ExistingNamesAreSkippedAndLeftAlone) {
  write("a", "a");
  const std::string first = lor::tmpfile_physical_name("a");
  // Numbers 2 and 3 are taken by files the table knows nothing of, so "b" must move on from 0002
  // to 0004.
  write_file(numbered(first, 2), "someone else's");
  write_file(numbered(first, 3), "someone else's");
  write("b", "b");
  EXPECT_EQ(lor::tmpfile_physical_name("b"), numbered(first, 4));
  EXPECT_EQ(read_file(numbered(first, 2)), "someone else's");

  lor::EXPRMV();
  EXPECT_FALSE(file_exists(first));
  EXPECT_FALSE(file_exists(numbered(first, 4)));
  EXPECT_TRUE(file_exists(numbered(first, 2)));  // not the kernel's
  EXPECT_EQ(lor::tmpfile_physical_name("a"), nullptr);
  lor::EXPRMV();  // a second removal does nothing
  unlink(numbered(first, 2).c_str());
  unlink(numbered(first, 3).c_str());
}

TEST_F(TempFiles, SixHundredFilesPerRun) {
  // Files are opened one after another with no close between them. Index i gets number i + 1, so
  // r599 ends in 0600 and fills the table.
  for (int i = 0; i < lor::tmpfile_max_entries; ++i) ASSERT_TRUE(open("r" + std::to_string(i), true, false)) << i;
  lor::EXPCLS();
  const std::string last = lor::tmpfile_physical_name("r599");
  EXPECT_EQ(last.substr(last.size() - 4), "0600");
  EXPECT_FALSE(open("one more", true, false));
  lor::EXPRMV();
  EXPECT_FALSE(file_exists(last));
  EXPECT_FALSE(open("one more", true, false));  // the table is never emptied
}

TEST_F(TempFiles, ReadingAfterRemovalIsAnIoError) {
  write("gone", "x");
  lor::EXPRMV();
  // A removed name stays in the table, so this open goes to the disk, fails there and stops the
  // process. A name that was not written merely gives false.
  auto r = run_in_child([] { open("gone", false, false); });
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err,
            "gone: No such file or directory\n"
            " ***** I/O error in module EXPC at entry EXPREAD during OPEN TEMPORARY FILE FOR READING.\n\n"
            " LOR -- I/O Error Detected\n");
}

TEST_F(TempFiles, NumbersEndAt999) {
  auto r = run_in_child([] {
    write("a", "a");
    const std::string first = lor::tmpfile_physical_name("a");
    // The parent has no other way to learn the child's directory, so the path is printed and
    // flushed before the stop.
    std::printf("%s\n", first.c_str());
    std::fflush(stdout);
    for (int i = 2; i <= 999; ++i) write_file(numbered(first, i), "");
    open("b", true, false);
  });
  EXPECT_EQ(r.status, 6);
  EXPECT_EQ(r.err, " ***** I/O error in module EXPC at entry EXPOPN during OPEN TEMPORARY FILE.\n\n"
                   " LOR -- I/O Error Detected\n");
  ASSERT_FALSE(r.out.empty());
  // Drops the newline that the child printed after the path.
  const std::string first = r.out.substr(0, r.out.size() - 1);
  EXPECT_FALSE(file_exists(first));  // the kernel's own file went at the stop
  for (int i = 2; i <= 999; ++i) {
    EXPECT_TRUE(file_exists(numbered(first, i))) << i;
    unlink(numbered(first, i).c_str());
  }
  // rmdir works on an empty directory, so the planted files have to be unlinked first.
  rmdir(first.substr(0, first.rfind('/')).c_str());
}

TEST_F(TempFiles, OpenByOwnNameStopsAtWhiteSpace) {
  temp_dir dir;
  const std::string name = dir.file("lib.llib");
  const std::uint8_t writing = 1, reading = 0;
  // The name ends at the first blank here and at a tab further down, so both opens reach lib.llib.
  ASSERT_TRUE(lor::tmpfile_open_named((name + " more text").c_str(), writing));
  const int32_t n = 5;
  ASSERT_TRUE(lor::tmpfile_write("hello", n));
  lor::EXPCLS();
  EXPECT_EQ(read_file(name), "hello");
  ASSERT_TRUE(lor::tmpfile_open_named((name + "\tx").c_str(), reading));
  EXPECT_EQ(read(5), "hello");
  lor::EXPCLS();
  EXPECT_FALSE(lor::tmpfile_open_named(dir.file("missing").c_str(), reading));
  EXPECT_FALSE(lor::tmpfile_write("x", n));  // no current file
}

}  // namespace
