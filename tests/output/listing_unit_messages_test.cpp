// Unit messages on the error stream: one location line per source line with messages of the shown
// classes, then one line per message; lines with only optimization notes write nothing; the
// location names each line's own file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "c_layer/cpdata.hpp"
#include "foundation/file_names.hpp"
#include "foundation/message_catalogue.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/virtual_lines.hpp"
#include "messages/notation.hpp"
#include "output/listing_test_support.hpp"
#include "output/unit_messages.hpp"
#include "support/ir_builder.hpp"

namespace lor::test {
namespace {

std::string message_line(int32_t number) {
  const counted_string name = notation_class_name(number / 10000);
  return "     ### " + std::string(name.addr, static_cast<std::size_t>(name.length())) + " " + text_of(number) +
         " ### ";
}
std::string location(int line, const std::string& file) {
  return "     ### in line " + std::to_string(line) + " procedure main of file " + file + " ### ";
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

TEST(UnitMessages, LocationLineOncePerLineThenEachMessage) {
  start_ir();
  fname_module_init();
  vln_module_init();
  set_unit_name("main");
  srcline_clear();
  srcline_add(0, 0, cs("main.c"));
  srcline_add(4, 96, cs("inc.h"));  // lines from 4 on are inc.h's from 100
  ir_unit u = build_unit("x = 0\n@warned x = 1\n@noted x = 2\n@other x = 3\n");
  for (int32_t warning : {2, 12, 20}) msg_report_stmt(warning, u["warned"]);
  msg_report_stmt(80150, u["noted"]);   // an optimization note: not repeated
  msg_report_stmt(160175, u["noted"]);
  msg_report_stmt(10002, u["other"]);   // an error
  const child_result r = run_in_child([] { list_messages(); });
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = split(r.err);
  ASSERT_EQ(lines.size(), 6u) << r.err;
  EXPECT_EQ(lines[0], location(2, "main.c"));
  std::vector<std::string> warnings(lines.begin() + 1, lines.begin() + 4);
  std::sort(warnings.begin(), warnings.end());
  std::vector<std::string> expected = {message_line(2), message_line(12), message_line(20)};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(warnings, expected);
  EXPECT_EQ(lines[4], location(100, "inc.h"));
  EXPECT_EQ(lines[5], message_line(10002));
}

TEST(UnitMessages, InitialisedMark) {
  list_messages_init();
  EXPECT_TRUE(list_messages_initialised());
  list_messages_clear_initialised();
  EXPECT_FALSE(list_messages_initialised());
}

}  // namespace
}  // namespace lor::test
