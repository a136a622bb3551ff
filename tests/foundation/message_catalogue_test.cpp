// The message catalogue: the data's invariants, lookup and fetch with styles and the fallback,
// placeholder substitution, and writing a listing text to a unit.
#include "foundation/message_catalogue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/message_texts.hpp"
#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "support/child_process.hpp"

namespace lor {
namespace {

// with1 and with2 count the entries holding "#1" and "#2"; longest is a text length in characters.
struct table_facts {
  int32_t with1 = 0, with2 = 0, longest = 0;
};

// Checks every entry against its text and sums what the data promises.
table_facts check_table(const message_catalogue_entry* table, int32_t count) {
  table_facts f;
  for (int32_t i = 0; i < count; ++i) {
    const std::string t = table[i].text;
    for (int k = 1; k <= 2; ++k) {
      const std::string mark = "#" + std::to_string(k);
      const auto at = t.find(mark);
      const int32_t column = k == 1 ? table[i].column1 : table[i].column2;
      if (at == std::string::npos) {
        EXPECT_EQ(column, 0) << "entry " << i;
      } else {
        // Columns count from 1 and find counts from 0, hence the + 1: in "ab#1" the mark is found
        // at 2 and its column is 3. That leaves 0 free to mean that the text has no such
        // placeholder.
        EXPECT_EQ(column, static_cast<int32_t>(at) + 1) << "entry " << i;
        // An entry stores one column per placeholder, so a second copy of the same mark could not
        // be located for substitution.
        EXPECT_EQ(t.find(mark, at + 1), std::string::npos) << "entry " << i << " holds " << mark << " twice";
        (k == 1 ? f.with1 : f.with2) += 1;
      }
    }
    f.longest = std::max(f.longest, static_cast<int32_t>(t.size()));
  }
  return f;
}

TEST(MessageTexts, CountsColumnsAndLengthsHoldForBothTables) {
  const table_facts d = check_table(diagnostic_texts, diagnostic_text_count);
  // Identifiers index the table from 0, so 1038 entries make 1037 the last valid one. Adding or
  // removing a text means updating these totals.
  EXPECT_EQ(diagnostic_text_count, 1038);
  EXPECT_EQ(d.with1, 374);
  EXPECT_EQ(d.with2, 69);
  EXPECT_EQ(d.longest, 101);
  const table_facts l = check_table(listing_texts, listing_text_count);
  EXPECT_EQ(listing_text_count, 311);
  EXPECT_EQ(l.with1, 28);
  EXPECT_EQ(l.with2, 2);
  EXPECT_EQ(l.longest, 84);
  EXPECT_STREQ(diagnostic_texts[0].text, "");
  EXPECT_STREQ(listing_texts[0].text, "");
}

TEST(MessageTexts, BlanksAndInnerQuotesAreKeptVerbatim) {
  EXPECT_STREQ(diagnostic_texts[336].text, "Routine \"#1\" not inlined/IPAed. Parameter \"#2\" has type mismatch. ");
  EXPECT_STREQ(diagnostic_texts[847].text, "Routine \"#1\" not inlined/IPAed because of structure \"#2\".  ");
  EXPECT_STREQ(listing_texts[106].text, " ");
  EXPECT_STREQ(listing_texts[68].text, " Abbreviations Used");
  EXPECT_STREQ(diagnostic_texts[156].text, "Internal Error : #1");
  EXPECT_STREQ(listing_texts[309].text, "MX module error");
  // "#2" before "#1".
  EXPECT_GT(diagnostic_texts[937].column1, diagnostic_texts[937].column2);
  // Needed beside the comparison above, which would also pass if "#2" were missing and its column
  // 0.
  EXPECT_GT(diagnostic_texts[937].column2, 0);
}

class MessageCatalogue : public ::testing::Test {
 protected:
  void SetUp() override { message_catalogue_module_init(); }

  struct fetched {
    std::string text;
    int32_t length, c1, c2;
  };
  static fetched fetch(int32_t kind, int32_t id) {
    char buf[msg_buffer_size];
    // The filler makes bytes that msg_fetch leaves unwritten show up in a comparison, and the -5
    // values do the same for the three outputs.
    std::memset(buf, '@', sizeof buf);
    int32_t length = -5, c1 = -5, c2 = -5;
    msg_fetch(kind, id, buf, length, c1, c2);
    return {std::string(buf, length), length, c1, c2};
  }
};

TEST_F(MessageCatalogue, FetchFindsLastEntriesAndFallsBackOutsideTheTables) {
  EXPECT_EQ(fetch(msg_kind_diagnostic, 1037).text, "Parallel region directive should be inside of a compilation unit.");
  EXPECT_EQ(fetch(msg_kind_listing, 310).text, "not saved because of one or more initialized structure fields.");
  // The kernel's own texts follow the catalogue's, for diagnostics only.
  const fetched own = fetch(msg_kind_diagnostic, home_text_no_side_effects_hint);
  // The 32 characters compared end with the "#" of the placeholder, which is why its column is 32.
  EXPECT_EQ(own.text.substr(0, 32), "\"#pragma _LOR no side effects (#");
  EXPECT_EQ(own.c1, 32);
  EXPECT_EQ(fetch(msg_kind_listing, home_text_no_side_effects_hint).length, 28);  // the fallback
  // Covers the first identifier past the kernel's own texts, one far beyond, negative ones,
  // identifier 0 in both tables, the first past the listing texts, and a kind that does not exist.
  struct {
    int32_t kind, id;
  } unknown[] = {{1, home_diagnostic_first + home_diagnostic_count}, {1, 9999}, {1, -1}, {1, 0}, {2, 311}, {2, 0}, {7, -3}};
  for (auto u : unknown) {
    char buf[msg_buffer_size];
    std::memset(buf, '@', sizeof buf);
    int32_t length = 0, c1 = 9, c2 = 9;
    msg_fetch(u.kind, u.id, buf, length, c1, c2);
    EXPECT_EQ(std::string(buf, length), "No message text for message.") << u.kind << "/" << u.id;
    EXPECT_EQ(length, 28);
    EXPECT_EQ(c1, 0);
    EXPECT_EQ(c2, 0);
    // The 28 characters of the fallback are followed by blanks up to the end of the buffer, so
    // none of the filler remains.
    EXPECT_EQ(std::string(buf + 28, msg_buffer_size - 28), std::string(msg_buffer_size - 28, ' '));
  }
}

TEST_F(MessageCatalogue, LookupOutsideTheTableLeavesBufferAndColumnsAlone) {
  char buf[4] = {'a', 'b', 'c', 'd'};
  int32_t length = 7, c1 = 7, c2 = 7;
  msg_catalog_lookup(msg_kind_diagnostic, home_diagnostic_first + home_diagnostic_count, buf, sizeof buf, length, c1, c2);
  // Unlike msg_fetch, the lookup supplies no fallback text: a length of 0 is the only sign that
  // nothing was found.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(c1, 7);
  EXPECT_EQ(std::string(buf, 4), "abcd");
  // A short buffer takes what fits.
  msg_catalog_lookup(msg_kind_diagnostic, 2, buf, sizeof buf, length, c1, c2);
  // The length is the number of characters copied, not the full length of the text.
  EXPECT_EQ(length, 4);
  EXPECT_EQ(std::string(buf, 4), "Unex");
}

TEST_F(MessageCatalogue, StylesPrefixDiagnosticsOnlyAndShiftPositiveColumns) {
  // Style 2 puts the identifier in four digits and a blank before the text. These 5 characters
  // move the placeholder from column 21 to 26, while a column of 0 must stay 0 or it would point
  // at a placeholder that is not there.
  msg_set_style(msg_buffer_size, 2);
  fetched f = fetch(msg_kind_diagnostic, 4);
  EXPECT_EQ(f.text, "0004 Undefined operator \"#1\".");
  EXPECT_EQ(f.c1, 26);
  EXPECT_EQ(f.c2, 0);
  EXPECT_EQ(fetch(msg_kind_listing, 60).text, "in procedure #1 of file #2");
  // The fallback text gets no identifier prefix, even with a style set.
  EXPECT_EQ(fetch(msg_kind_diagnostic, 0).text, "No message text for message.");

  // Style 1 puts 9 characters in front: four, then "-004 " with the identifier in three digits.
  // The column therefore moves from 21 to 30.
  msg_set_style(msg_buffer_size, 1);
  f = fetch(msg_kind_diagnostic, 4);
  EXPECT_EQ(f.text.substr(9), "Undefined operator \"#1\".");
  EXPECT_EQ(f.text.substr(4, 5), "-004 ");
  EXPECT_EQ(f.c1, 30);
  // Four-digit identifiers widen the prefix; the column still names the placeholder.
  f = fetch(msg_kind_diagnostic, 1029);
  EXPECT_EQ(f.text.substr(f.c1 - 1, 2), "#1");

  // A style number other than 1 and 2, here 7, adds no prefix.
  msg_set_style(msg_buffer_size, 7);
  EXPECT_EQ(fetch(msg_kind_diagnostic, 4).text, "Undefined operator \"#1\".");
}

TEST_F(MessageCatalogue, SubstitutionGrowsShrinksAndCutsAtTheBufferEnd) {
  // Column 21 is the "#" of "#1". Replacing those two characters lengthens the text by 3 for
  // "abcde", shortens it by 1 for "x" and keeps its length for "xy"; column 0 changes nothing.
  struct {
    std::string text;
    int32_t column;
    std::string param;
    std::string expect;
  } cases[] = {
      {"Undefined operator \"#1\".", 21, "abcde", "Undefined operator \"abcde\"."},
      {"Undefined operator \"#1\".", 21, "x", "Undefined operator \"x\"."},
      {"Undefined operator \"#1\".", 21, "xy", "Undefined operator \"xy\"."},
      {"Undefined operator \"#1\".", 0, "xy", "Undefined operator \"#1\"."},
      {"ab#1", 3, "", "ab#1"},  // an empty parameter leaves the placeholder
  };
  for (const auto& c : cases) {
    char buf[msg_buffer_size];
    // No terminator is copied: the text's end is known only from used, which the substitution
    // updates.
    std::memcpy(buf, c.text.data(), c.text.size());
    int32_t used = static_cast<int32_t>(c.text.size());
    msg_subst_text(buf, msg_buffer_size, used, cs(c.param.c_str()), c.column);
    EXPECT_EQ(std::string(buf, used), c.expect);
  }
  // A long parameter is cut so that the text ends at column 132.
  char buf[msg_buffer_size];
  // The 104 characters would grow to 152 with the whole parameter. The 100 before the placeholder
  // and the 2 after it are kept, so 132 - 102 = 30 characters of the parameter fit; the cut falls
  // on the parameter, not on the tail.
  const std::string text = std::string(100, 'a') + "#1" + "zz";
  std::memcpy(buf, text.data(), text.size());
  int32_t used = static_cast<int32_t>(text.size());
  const std::string param(50, 'p');
  msg_subst_text(buf, msg_buffer_size, used, cs(param.c_str()), 101);
  EXPECT_EQ(used, 132);
  EXPECT_EQ(std::string(buf, used), std::string(100, 'a') + std::string(30, 'p') + "zz");
}

TEST_F(MessageCatalogue, BothPlaceholdersAndIntegersSubstitute) {
  char buf[msg_buffer_size];
  int32_t c1 = 0, c2 = 0;
  int32_t used = msg_fetch_diagnostic(937, buf, c1, c2);
  // The later column first, so that the earlier one stays valid.
  msg_subst_text(buf, msg_buffer_size, used, cs("f1"), c1);
  // "res" is one character longer than "#2", so substituting it first would have pushed "#1" one
  // column to the right, away from c1.
  msg_subst_text(buf, msg_buffer_size, used, cs("res"), c2);
  EXPECT_EQ(std::string(buf, used),
            "FUNCTION result \"res\" and ENTRY result \"f1\" have incompatible types or shapes.");
  used = msg_fetch_diagnostic(4, buf, c1, c2);
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int.
  // It has no positive counterpart in 32 bits, so a conversion that simply negated it would
  // overflow.
  msg_subst_integer(buf, msg_buffer_size, used, -2147483647 - 1, c1);
  EXPECT_EQ(std::string(buf, used), "Undefined operator \"-2147483648\".");
}

// Unit 6 arrives on the child's standard output, and each LQQPLN ends the line begun by the text
// before it. Texts 3 and 68 have no placeholders, so their parameters leave no trace; 311 is one
// past the last listing text and yields the fallback.
TEST(MessageListingText, WritesTextsWithTheirParametersToTheUnit) {
  const test::child_result r = test::run_in_child([] {
    rt_startup(0, true);
    message_catalogue_module_init();
    msg_write_listing_text(60, 6, cs("f"), cs("a.c"));
    LQQPLN(6);
    msg_write_listing_text(3, 6, cs("ignored"), cs("too"));
    LQQPLN(6);
    msg_write_listing_text(68, 6, cs("x"), cs("y"));
    LQQPLN(6);
    msg_write_listing_text(311, 6, cs("x"), cs("y"));
    LQQPLN(6);
    // Output to something other than a terminal is normally buffered, so it is flushed before the
    // body returns and the parent compares it.
    std::fflush(stdout);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "in procedure f of file a.c\n"
            ">>>>> TRANSLATION SECTION <<<<<\n"
            " Abbreviations Used\n"
            "No message text for message.\n");
}

}  // namespace
}  // namespace lor
