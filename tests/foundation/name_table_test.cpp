#include "foundation/name_table.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "foundation/heap.hpp"
#include "support/child_process.hpp"

namespace lor {
namespace {

void start_clean() {
  heap_init();
  nt_forget_for_tests();
}

int32_t enter(const std::string& name, int32_t table, int32_t value = 0) {
  const auto length = static_cast<int32_t>(name.size());
  return NTBENM(name.data(), length, table, value);
}

int32_t lookup(const std::string& name, int32_t table) {
  const auto length = static_cast<int32_t>(name.size());
  return nt_lookup(name.data(), length, table);
}

std::string name_of(int32_t number) {
  std::string text(8192, '?');
  int32_t length = -1;
  NTBGNM(number, text.data(), static_cast<int32_t>(text.size()), length);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

const nt_entry& entry_of(int32_t number) {
  void* text_head;
  void* const* slots;
  int32_t tables, capacity;
  nt_entry** directory;
  nt_memory_map(text_head, slots, tables, directory, capacity);
  return directory[number / 256][number % 256];
}

// The stop of an I/O-error report: exit status 6 and the report on standard error.
void expect_io_error(const std::function<void()>& body, const std::string& entry, const std::string& during) {
  test::child_result r = test::run_in_child([&] {
    start_clean();
    body();
  });
  EXPECT_EQ(r.status, 6) << entry << " " << during;
  EXPECT_EQ(r.err, " ***** I/O error in module NTB at entry " + entry + " during " + during +
                       ".\n\n LOR -- I/O Error Detected\n");
}

class NameTable : public ::testing::Test {
 protected:
  void SetUp() override { start_clean(); }
};

TEST_F(NameTable, EntryNumbersAreGlobalAcrossTheNineTables) {
  EXPECT_EQ(enter("alpha", 0), 0);
  EXPECT_EQ(enter("beta", 3), 1);
  EXPECT_EQ(enter("alpha", 5), 2);  // the same name in another table is another entry
  EXPECT_EQ(enter("alpha", 0), 0);  // value 0 again: the same entry, no report
  EXPECT_EQ(NT_ADD("gamma", 5, 0), 3);
  EXPECT_EQ(enter("gamma", nt_main_table), 3);  // NT_ADD enters into the main table
  // Names equal in hash-relevant parts but not in text: same first character and length.
  EXPECT_EQ(enter("alphb", 0), 4);
  EXPECT_EQ(nt_next_number(), 5u);
  const char* names[] = {"alpha", "beta", "alpha", "gamma", "alphb"};
  for (int32_t n = 0; n < 5; ++n) {
    EXPECT_EQ(name_of(n), names[n]);
    EXPECT_EQ(NTBCH1(n), names[n][0]);
  }
  EXPECT_EQ(nt_table(0).entries, 2u);
  EXPECT_EQ(nt_table(8).slot_count, 0u);  // untouched until its first use
}

TEST_F(NameTable, ValuesAndLookups) {
  const int32_t plain = enter("plain", 1);
  const int32_t zero = enter("zero", 1, 0);
  const int32_t seven = enter("seven", 1, 7);
  EXPECT_EQ(nt_get_value(plain), 0);
  EXPECT_EQ(lookup("plain", 1), 0);  // value 0 is not "entered with a value"
  EXPECT_EQ(lookup("seven", 1), 7);
  EXPECT_EQ(lookup("seven", 2), 0);
  EXPECT_EQ(lookup("absent", 1), 0);
  NT_ADD("main", 4, 9);
  EXPECT_EQ(nt_lookup_main("main", 4), 9);
  EXPECT_EQ(lookup("main", nt_main_table), 9);

  // A name entered by the table's own lookups but never given a value holds -1 and looks up as 0.
  nt_clear_value(seven);
  EXPECT_EQ(nt_get_value(seven), -1);
  EXPECT_EQ(lookup("seven", 1), 0);
  nt_set_value(zero, 12);
  EXPECT_EQ(lookup("zero", 1), 12);
  EXPECT_EQ(nt_exchange_value(zero, 3), 12);
  EXPECT_EQ(nt_get_value(zero), 3);

  // Numbers at or above the next entry number (negative ones too, compared unsigned) are refused.
  for (int32_t bad : {4, 5, -1, INT_MIN}) {
    EXPECT_EQ(nt_get_value(bad), -1) << bad;
    nt_set_value(bad, 5);
    nt_clear_value(bad);
    EXPECT_EQ(nt_exchange_value(bad, 5), -1) << bad;
  }
  EXPECT_EQ(nt_get_value(3), 9);  // the last entry is untouched by the refused calls
}

TEST_F(NameTable, DuplicateWithAValueStopsTheRun) {
  expect_io_error(
      [] {
        enter("dup", 2, 4);
        enter("dup", 2, 5);
      },
      "NTBENM", "DUPLICATE BEING ENTERED");
  expect_io_error(
      [] {
        NT_ADD("dup", 3, 1);
        NT_ADD("dup", 3, 0);
      },
      "NT_ADD", "DUPLICATE BEING ENTERED");
}

TEST_F(NameTable, BadNumbersStopTheRun) {
  struct row {
    const char* entry;
    std::function<void(int32_t)> call;
  };
  const row rows[] = {
      {"NTBCH1", [](int32_t n) { NTBCH1(n); }},
      {"NTBGNM", [](int32_t n) { name_of(n); }},
      {"NTBC2I", [](int32_t n) {
         bool overflow;
         NTBC2I(n, overflow);
       }},
  };
  for (const row& r : rows) {
    for (int32_t n : {2, -1}) {
      expect_io_error(
          [&] {
            enter("a", 0);
            enter("b", 0);
            r.call(n);
          },
          r.entry, "ACCESS, BAD NUMBER: " + std::to_string(n));
    }
  }
}

TEST_F(NameTable, ReadsNamesAsIntegers) {
  struct row {
    const char* name;
    int32_t value;
    bool overflow;
  };
  const row rows[] = {
      {"123X", 123, false},         {"-45", -45, false},
      {"2147483647", INT_MAX, false}, {"2147483648", INT_MAX, true},
      {"-2147483648", INT_MIN, false}, {"-2147483649", INT_MIN, true},
      {"99999999999999999999", INT_MAX, true}, {"X12", 0, false},
      {"-", 0, false},              {"007", 7, false},
  };
  for (const row& r : rows) {
    const int32_t n = enter(r.name, 4);
    bool overflow = !r.overflow;
    EXPECT_EQ(NTBC2I(n, overflow), r.value) << r.name;
    EXPECT_EQ(overflow, r.overflow) << r.name;
  }
}

TEST_F(NameTable, EntriesFillPagesAndTablesGrow) {
  // 16385 entries spread over the tables: the 257th opens a second page, and the directory, full
  // after 64 pages, grows by 64.
  const int32_t total = 64 * 256 + 1;
  for (int32_t n = 0; n < total; ++n) ASSERT_EQ(enter("v" + std::to_string(n), n % 9), n);
  for (int32_t n : {0, 255, 256, 257, total - 1}) EXPECT_EQ(name_of(n), "v" + std::to_string(n)) << n;
  void* text_head;
  void* const* slots;
  int32_t tables = 0, capacity = 0;
  nt_entry** directory;
  EXPECT_EQ(nt_memory_map(text_head, slots, tables, directory, capacity), 128);
  EXPECT_EQ(tables, 9);
  EXPECT_EQ(&directory[1][0], &entry_of(256));
  EXPECT_EQ(directory[1][0].number, 256u);
  // Every table grew past its first 127 slots and still finds every name.
  for (int32_t t = 0; t < 9; ++t) {
    EXPECT_EQ(slots[t], static_cast<void*>(nt_table(t).slots));
    EXPECT_GT(nt_table(t).growths, 1u);
  }
  for (int32_t n = 0; n < total; n += 97) EXPECT_EQ(enter("v" + std::to_string(n), n % 9), n);
}

TEST_F(NameTable, TextStoreKeepsEveryName) {
  // Names of all sizes, short ones around long ones that take blocks of their own.
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) {
    const std::size_t length =
        (i % 7 == 0) ? 2400 + static_cast<std::size_t>(i) * 13 : 1 + static_cast<std::size_t>(i) % 90;
    names.push_back(std::string(length, static_cast<char>('a' + i % 26)) + std::to_string(i));
  }
  for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(enter(names[i], 7), static_cast<int32_t>(i));
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(name_of(static_cast<int32_t>(i)), names[i]) << i;
}

TEST_F(NameTable, LongNameKeepsTheCurrentTextBlockOpen) {
  enter("b", 0);
  // The block has 5035 bytes left: a 5036-character name gets its own block, and the next short
  // name follows "b" in the open block.
  enter(std::string(5036, 'L'), 0);
  enter("c", 0);
  EXPECT_EQ(entry_of(2).text, entry_of(0).text + 1);
  // A name that does not fit the 64 or fewer bytes left opens a new block at the chain's head.
  enter(std::string(5034 - 64, 'f'), 0);  // 64 bytes left
  void* head_before;
  void* const* slots;
  int32_t tables, capacity;
  nt_entry** directory;
  nt_memory_map(head_before, slots, tables, directory, capacity);
  enter(std::string(65, 'n'), 0);
  void* head_after;
  nt_memory_map(head_after, slots, tables, directory, capacity);
  EXPECT_NE(head_after, head_before);
  EXPECT_EQ(static_cast<const void*>(entry_of(4).text), static_cast<char*>(head_after) + 8);
}

TEST_F(NameTable, ResetEmptiesEveryTable) {
  for (int32_t n = 0; n < 300; ++n) enter("r" + std::to_string(n), n % 9, 1);
  const std::uint32_t slots_before = nt_table(0).slot_count;
  const nt_entry* first_page = &entry_of(0);
  nt_reset_all();
  EXPECT_EQ(nt_next_number(), 0u);
  for (int32_t t = 0; t < 9; ++t) {
    EXPECT_EQ(nt_table(t).entries, 0u);
    EXPECT_EQ(nt_table(t).lookups, 0u);
  }
  EXPECT_EQ(nt_table(0).slot_count, slots_before);
  for (int32_t n = 0; n < 300; n += 7) EXPECT_EQ(lookup("r" + std::to_string(n), n % 9), 0) << n;
  EXPECT_EQ(nt_get_value(0), -1);
  // Numbering starts again at 0 in the first page, and a value may be given again without a report.
  EXPECT_EQ(enter("r0", 0, 1), 0);
  EXPECT_EQ(&entry_of(0), first_page);
  EXPECT_EQ(name_of(0), "r0");
}

TEST_F(NameTable, StatisticsSumTheTables) {
  enter("x", 0);
  enter("y", 1);
  lookup("x", 0);
  int32_t z1 = -1, z2 = -1, bytes = 0, lookups = 0, ppl = -1;
  nt_statistics(z1, z2, bytes, lookups, ppl);
  EXPECT_EQ(z1, 0);
  EXPECT_EQ(z2, 0);
  EXPECT_GT(bytes, 0);
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(ppl, 0);
  std::uint8_t flag = 1;
  nt_clear_flag(flag);
  EXPECT_EQ(flag, 0);
}

// Names that differ only in their digits, as generated code has them by the thousand, must not
// crowd into runs of neighbouring slots: a lookup then stepped over thousands of entries.
TEST_F(NameTable, NumberedNamesKeepLookupsShort) {
  for (int i = 0; i < 20000; ++i) enter("f" + std::to_string(i), nt_main_table, i + 1);
  for (int i = 0; i < 20000; ++i) ASSERT_EQ(lookup("f" + std::to_string(i), nt_main_table), i + 1);
  int32_t z1, z2, bytes, lookups = 0, ppl = -1;
  nt_statistics(z1, z2, bytes, lookups, ppl);
  EXPECT_EQ(lookups, 40000);
  EXPECT_LE(ppl, 3);
}

}  // namespace
}  // namespace lor
