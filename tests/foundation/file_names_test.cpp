/*
 * Checks a registry that stores each distinct file name once, as a chain of fixed-length pieces,
 * and hands out the address of the first piece. Callers can therefore compare names by comparing
 * pointers. Fetching joins the pieces in a buffer that later fetches reuse. The fixture restarts
 * storage and then the registry before each test, so addresses and buffer sizes do not carry over.
 */
#include "foundation/file_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/thing_manager.hpp"
#include "storage_test_support.hpp"

namespace lor {
namespace {

class FileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    test::storage_start_clean();
    fname_module_init();
  }

  static file_name_chunk* intern(const std::string& name) {
    return fname_intern(cs(name.data(), static_cast<int32_t>(name.size())));
  }
  static file_name_chunk* find(const std::string& name) {
    return fname_find(cs(name.data(), static_cast<int32_t>(name.size())));
  }
  // Copies the text out at once, because the next fetch may overwrite the buffer. The length is
  // taken from the buffer, not from a terminator.
  static std::string fetched(const file_name_chunk* name) {
    const file_name_buffer* b = fname_fetch(name);
    return std::string(b->text, static_cast<std::size_t>(b->length));
  }
};

TEST_F(FileNames, NamesAreCutIntoTwentyCharacterPieces) {
  struct row {
    std::size_t length;
    std::vector<int32_t> pieces;
  };
  const row rows[] = {{1, {1}}, {20, {20}}, {21, {20, 1}}, {45, {20, 20, 5}}};
  for (const row& r : rows) {
    std::string name;
    // The alphabet repeats after 26 letters, not 20, so neighbouring pieces differ and a swapped
    // or repeated piece would be noticed.
    for (std::size_t i = 0; i < r.length; ++i) name += static_cast<char>('a' + i % 26);
    const file_name_chunk* p = intern(name);
    std::string joined;
    for (int32_t expected : r.pieces) {
      ASSERT_NE(p, nullptr) << r.length;
      EXPECT_EQ(p->length, expected);
      const std::string text(p->text, fname_piece_length);
      // A short piece is filled up with blanks: for length 21 the second piece is 'u' and 19
      // blanks.
      EXPECT_EQ(text, name.substr(joined.size(), static_cast<std::size_t>(expected)) +
                          std::string(static_cast<std::size_t>(fname_piece_length - expected), ' '));
      joined += text.substr(0, static_cast<std::size_t>(expected));
      p = p->next_piece;
    }
    EXPECT_EQ(p, nullptr) << r.length;
    EXPECT_EQ(joined, name);
  }
}

TEST_F(FileNames, EqualNamesShareOneAddress) {
  const std::string long_name = "/usr/include/x86_64-linux-gnu/bits/types/struct_FILE.h";
  // "main.c " and "main.c" look alike once padded, so only the stored length separates them. The
  // 40-character prefix fills exactly two pieces of the 54-character name.
  const std::vector<std::string> names = {"main.c", "main.c ", "main.h", "main", long_name,
                                          long_name.substr(0, 40), long_name + "x"};
  std::vector<file_name_chunk*> firsts;
  for (const std::string& n : names) firsts.push_back(intern(n));
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(intern(names[i]), firsts[i]) << names[i];
    EXPECT_EQ(find(names[i]), firsts[i]) << names[i];
    EXPECT_EQ(fetched(firsts[i]), names[i]);
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(firsts[i], firsts[j]) << names[i] << " / " << names[j];
  }
  EXPECT_EQ(find("mai"), nullptr);
  EXPECT_EQ(find(long_name.substr(0, 20)), nullptr);  // a prefix that ends on a piece boundary
}

TEST_F(FileNames, EmptyNameIsNoName) {
  EXPECT_EQ(intern(""), nullptr);
  EXPECT_EQ(find(""), nullptr);
  // Nothing was taken from the registry: the first real name gets thing 1.
  file_name_chunk* a = intern("a.c");
  EXPECT_EQ(a->next_name, nullptr);
  EXPECT_EQ(fetched(nullptr), "--NIL--");
  EXPECT_EQ(fname_fetch(nullptr)->name, nullptr);
}

TEST_F(FileNames, FetchBufferIsCachedAndGrowsForLongNames) {
  file_name_chunk* a = intern("a.c");
  const file_name_buffer* b = fname_fetch(a);
  EXPECT_EQ(b->capacity, 100);
  EXPECT_EQ(fname_fetch(a), b);
  // Puts another text in the buffer, so the fetch of a.c after it cannot rely on what was cached.
  EXPECT_EQ(fetched(nullptr), "--NIL--");
  EXPECT_EQ(fetched(a), "a.c");
  const std::string long_name(150, 'q');
  file_name_chunk* q = intern(long_name);
  const file_name_buffer* big = fname_fetch(q);
  // Grows to the 150 characters needed, and does not shrink afterwards.
  EXPECT_EQ(big->capacity, 150);
  EXPECT_EQ(std::string(big->text, 150), long_name);
  EXPECT_EQ(fetched(a), "a.c");  // the bigger buffer serves the short name too
  EXPECT_EQ(fname_fetch(a)->capacity, 150);
}

TEST_F(FileNames, ResetForgetsEveryName) {
  file_name_chunk* a = intern("a.c");
  fetched(a);
  // Names go but the registry stays usable, whereas fname_release below also clears the mark and
  // calls for a new fname_module_init.
  fname_reset();
  EXPECT_EQ(find("a.c"), nullptr);
  EXPECT_EQ(fetched(nullptr), "--NIL--");
  // The new name may receive the address a.c had, so a buffer still cached by address would return
  // the old text.
  file_name_chunk* again = intern("b.c");
  EXPECT_EQ(fetched(again), "b.c");
  fname_release();
  EXPECT_FALSE(fname_initialised());
  fname_module_init();
  EXPECT_EQ(find("b.c"), nullptr);
  EXPECT_EQ(fetched(intern("c.c")), "c.c");
}

}  // namespace
}  // namespace lor
