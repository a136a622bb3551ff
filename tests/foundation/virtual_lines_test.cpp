#include "foundation/virtual_lines.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "ir/stmtutil.hpp"
#include "messages/message_reporter.hpp"
#include "storage_test_support.hpp"
#include "support/message_setup.hpp"

namespace lor {
namespace {

using line_pair = std::pair<int32_t, int32_t>;  // first virtual line, real line

void lines_start_clean() {
  test::storage_start_clean();
  message_reporter_module_init();
  switch_block_reset();
  switch_block.input_file_name.assign("main.c");
  vln_module_init();
  vln_reset();
}

// The intervals between the sentinels, checking the links both ways and the ascending order.
std::vector<line_pair> intervals() {
  std::vector<line_pair> out;
  const vln_interval* low = vln_low_sentinel();
  EXPECT_EQ(low->first, 0);
  EXPECT_EQ(low->previous, nullptr);
  const vln_interval* i = low->next;
  for (; i->next != nullptr; i = i->next) {
    EXPECT_EQ(i->next->previous, i);
    EXPECT_LT(i->previous->first, i->first);
    out.emplace_back(i->first, i->real_line);
  }
  EXPECT_EQ(i->first, vln_high_line);
  return out;
}

std::vector<line_pair> list_of(const vln_interval* list) {
  std::vector<line_pair> out;
  if (list != nullptr) {
    EXPECT_EQ(list->previous, nullptr);
  }
  for (; list != nullptr; list = list->next) out.emplace_back(list->first, list->real_line);
  return out;
}

std::string text_of(const file_name_buffer* b) { return std::string(b->text, static_cast<std::size_t>(b->length)); }

class VirtualLines : public ::testing::Test {
 protected:
  void SetUp() override { lines_start_clean(); }
};

TEST_F(VirtualLines, ResetMapsLineOneOfTheInputFile) {
  EXPECT_EQ(intervals(), (std::vector<line_pair>{{1, 1}}));
  const vln_interval* one = vln_low_sentinel()->next;
  ASSERT_NE(vln_input_file(), nullptr);
  EXPECT_EQ(one->file, vln_input_file());
  EXPECT_EQ(text_of(fname_fetch(one->file)), "main.c");
  vln_map(1, 1);  // the same mapping again changes nothing
  vln_reset();    // a map exists: left as it is
  EXPECT_EQ(intervals(), (std::vector<line_pair>{{1, 1}}));
  EXPECT_EQ(vln_low_sentinel()->next, one);
}

TEST_F(VirtualLines, ConflictingMappingIsAnInternalError) {
  const std::vector<std::function<void()>> cases = {
      [] { vln_map(1, 2); },
      [] { vln_map_named(1, 1, cs("other.c")); },
      [] {
        vln_map(10, 5);
        vln_map(20, 6);
        vln_map(10, 6);
      },
      [] { vln_map(0, 3); },   // the low sentinel's line
      [] { vln_map(-4, 3); },  // below the map
  };
  for (const auto& body : cases) {
    test::child_result r = test::run_in_child([&] {
      lines_start_clean();
      test::start_messages();
      static statement_record s;  // a current statement, so that the report is not a translator error
      s.type_of_statement = stmt_kind_assignment;
      current_unit_globals.current_statement = &s;
      body();
      std::exit(0);
    });
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "\n\n ### Internal Error : vln_conflict\n LOR -- Fatal Error\n");
  }
}

TEST_F(VirtualLines, MappingsStayInOrderWhereverTheCursorIs) {
  vln_map(20, 30);
  vln_map(10, 5);  // walks back past 20
  EXPECT_EQ(intervals(), (std::vector<line_pair>{{1, 1}, {10, 5}, {20, 30}}));
  vln_map(15, 7);
  vln_map(2, 2);
  vln_map(25, 8);
  vln_map(10, 5);  // already there with the same line and file
  EXPECT_EQ(intervals(), (std::vector<line_pair>{{1, 1}, {2, 2}, {10, 5}, {15, 7}, {20, 30}, {25, 8}}));
  // The high sentinel takes a mapping of its own line instead of conflicting.
  vln_map(vln_high_line, 99);
  EXPECT_EQ(vln_cursor()->first, vln_high_line);
  EXPECT_EQ(vln_cursor()->real_line, 99);
  // A new file applies to the mappings that follow it.
  vln_map_named(30, 1, cs("inc.h"));
  const vln_interval* high = vln_cursor();
  EXPECT_EQ(text_of(fname_fetch(high->previous->file)), "inc.h");
  vln_map_ref(31, 4, vln_input_file());
  EXPECT_EQ(high->previous->file, vln_input_file());
}

TEST_F(VirtualLines, CutAndPasteMoveRunsOfIntervals) {
  vln_map(10, 100);
  vln_map(12, 120);
  vln_map(20, 200);
  vln_interval* list = nullptr;
  vln_cut(10, 5, list);  // intervals beginning in 11..14
  EXPECT_EQ(list_of(list), (std::vector<line_pair>{{2, 120}}));
  EXPECT_EQ(intervals(), (std::vector<line_pair>{{1, 1}, {10, 100}, {20, 200}}));
  EXPECT_EQ(vln_cursor()->first, 20);
  vln_paste(40, list);
  EXPECT_EQ(intervals(), (std::vector<line_pair>{{1, 1}, {10, 100}, {20, 200}, {42, 120}}));

  vln_interval* none = reinterpret_cast<vln_interval*>(&list);
  vln_cut(20, 10, none);  // nothing begins in 21..29
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(intervals().size(), 4u);

  // A cut over the whole range takes every interval but never a sentinel; pasting puts them back.
  vln_interval* all = nullptr;
  vln_cut(0, INT_MAX, all);
  EXPECT_EQ(list_of(all), (std::vector<line_pair>{{1, 1}, {10, 100}, {20, 200}, {42, 120}}));
  EXPECT_TRUE(intervals().empty());
  vln_paste(0, all);
  EXPECT_EQ(intervals(), (std::vector<line_pair>{{1, 1}, {10, 100}, {20, 200}, {42, 120}}));
  vln_map(50, 500);  // the map still works after the round trip
  EXPECT_EQ(intervals().back(), (line_pair{50, 500}));
}

TEST_F(VirtualLines, LookupsGoThroughTheLineMap) {
  int32_t real = -1;
  const file_name_chunk* file = reinterpret_cast<const file_name_chunk*>(&real);
  vln_real_ref(0, real, file);
  EXPECT_EQ(real, 0);
  EXPECT_EQ(file, nullptr);
  // Without line directives the line map gives the line itself and a name of two blanks.
  vln_real_ref(57, real, file);
  EXPECT_EQ(real, 57);
  ASSERT_NE(file, nullptr);
  const file_name_buffer* record = nullptr;
  vln_lookup(57, real, record);
  EXPECT_EQ(text_of(record), "  ");
  vln_lookup(0, real, record);
  EXPECT_EQ(record, nullptr);

  bool changed = false;
  vln_lookup_note_file(5, real, record, changed);
  EXPECT_TRUE(changed);
  vln_lookup_note_file(6, real, record, changed);
  EXPECT_FALSE(changed);
  vln_lookup_note_file(0, real, record, changed);  // no file: no change, nothing remembered
  EXPECT_FALSE(changed);
  EXPECT_EQ(record, nullptr);
  vln_lookup_note_file(7, real, record, changed);
  EXPECT_FALSE(changed);
}

TEST_F(VirtualLines, LookupCountsIntervalsOfTheSameRealLine) {
  vln_map(10, 5);
  vln_map(20, 5);
  vln_map(30, 5);  // the cursor stays on the high sentinel
  const file_name_buffer* record = nullptr;
  int32_t real = 0, count = -1;
  vln_lookup_count(5, real, record, count);
  EXPECT_EQ(real, 5);
  EXPECT_EQ(count, 3);
  vln_lookup_count(4, real, record, count);
  EXPECT_EQ(count, 0);
  // The line before the lowest matching interval giving the same line and file adds one.
  vln_map(40, 39);
  vln_lookup_count(39, real, record, count);
  EXPECT_EQ(count, 2);
}

TEST_F(VirtualLines, ReleaseAndBeginStartAnEmptyMap) {
  vln_map(10, 5);
  vln_release();
  EXPECT_EQ(vln_cursor(), nullptr);
  vln_map(3, 3);  // no map: nothing to record
  vln_begin();
  vln_reset();
  EXPECT_EQ(intervals(), (std::vector<line_pair>{{1, 1}}));
  vln_types_init();
}

}  // namespace
}  // namespace lor
