/*
 * Checks the reader that feeds source lines from a stack of open files. A test writes small files
 * into a temporary directory, opens one through source_stack_open_file, pulls lines with GETPP and
 * compares text and stack depth. The stack and lor::switch_block are global, so a test sets its
 * width or switch before it reads. Cases that end the run, or that take over standard input and
 * error output, run in a child process and are judged by its exit status and output.
 */
#include "foundation/source_stack.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "support/child_process.hpp"

namespace {

using lor::test::run_in_child;
using lor::test::temp_dir;
using lor::test::write_file;

class SourceStack : public ::testing::Test {
 protected:
  // The flags after the leading 0 select a nested open, standard input and, last, keeping the
  // current main file as the parked alternate.
  static bool open_main(const std::string& name, bool keep_alternate = false) {
    const std::uint8_t no = 0, keep = keep_alternate ? 1 : 0;
    return lor::source_stack_open_file(0, no, no, name.c_str(), keep);
  }
  static bool open_nested(const std::string& name) {
    const std::uint8_t yes = 1, no = 0;
    return lor::source_stack_open_file(0, yes, no, name.c_str(), no);
  }
  // One line as GETPP returns it; "" at end of file. The buffer has exactly the smallest size
  // GETPP accepts, so that the sanitizer build catches a write past it.
  std::string line() {
    // Starts at -1 so that a call which leaves the length unset fails the check below.
    int32_t length = -1;
    EXPECT_TRUE(lor::GETPP(buffer.data(), length));
    EXPECT_GE(length, 0);
    return std::string(buffer.data(), static_cast<size_t>(length));
  }
  std::vector<std::string> all_lines() {
    std::vector<std::string> lines;
    // An empty string can serve as the end mark because an empty source line comes back as one
    // blank.
    for (std::string l = line(); !l.empty(); l = line()) lines.push_back(l);
    return lines;
  }

  std::vector<char> buffer = std::vector<char>(lor::source_stack_line_buffer_size);
  temp_dir dir;
};

TEST_F(SourceStack, LinesAreCutToTheWidthAndEndsAreBlanks) {
  // A width of 10 puts the ten-digit rows exactly on the limit and the longer ones just past it.
  lor::switch_block.source_line_width = 10;
  struct {
    const char* text;
    std::vector<std::string> lines;
  } const cases[] = {
      {"abc\n\n\r\nab\r\n", {"abc", " ", " ", "ab"}},
      // Exactly W characters: the newline is consumed; longer lines are cut and skipped.
      {"0123456789\nnext\n", {"0123456789", "next"}},
      {"0123456789ABCDEF\nafter\n", {"0123456789", "after"}},
      {"012345678\r\nx\n", {"012345678", "x"}},  // the carriage return of a full line is dropped
      {"tail", {"tail"}},                         // last line without a newline
      {"0123456789ABC", {"0123456789"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    write_file(dir.file("src"), c.text);
    // Each round opens a new main file over the finished one, without a CLOSEPP in between.
    ASSERT_TRUE(open_main(dir.file("src")));
    EXPECT_EQ(all_lines(), c.lines) << c.text;
    EXPECT_EQ(line(), "");  // read again after the end: still the end
  }
}

TEST_F(SourceStack, LinesAcrossBlockRefills) {
  std::string text;
  std::vector<std::string> expected;
  // The text comes to 18890 bytes, so the 4096-byte boundaries at 4096 and 8192 fall inside lines,
  // which must come back joined.
  for (int i = 0; i < 2000; ++i) {
    expected.push_back("line " + std::to_string(i));
    text += expected.back() + "\n";
  }
  ASSERT_GT(text.size(), 3u * 4096);
  write_file(dir.file("src"), text);
  ASSERT_TRUE(open_main(dir.file("src")));
  EXPECT_EQ(all_lines(), expected);
}

TEST_F(SourceStack, ExtendedSourceLinesKeepMarkedLongLines) {
  // With the switch on, a line that starts with # or !#lif#, or that has a tab as in tab100, may
  // run to 257 characters. Other lines are still cut to 80.
  lor::switch_block.extended_source_lines = 1;
  const std::string hash300 = "#" + std::string(299, 'h');
  const std::string tab100 = "abc\t" + std::string(96, 't');
  const std::string lif120 = "!#lif#" + std::string(114, 'i');
  const std::string plain100(100, 'p');
  const std::string hash121 = "#" + std::string(120, 'c');
  const std::string hash257 = "#" + std::string(256, 'e');
  const std::string hash258 = "#" + std::string(257, 'f');
  write_file(dir.file("src"), hash300 + "\n" + tab100 + "\n" + lif120 + "\n" + plain100 + "\nshort\n" + hash121 +
                                  "\r\n" + hash257 + "\n" + hash258 + "\nend\n");
  ASSERT_TRUE(open_main(dir.file("src")));
  // The lengths probe both limits: 257 characters pass whole, 258 and 300 lose their tail, and the
  // unmarked 100 become 80. The 121-character line ends in a carriage return, which must not show
  // up as character 122.
  const std::vector<std::string> expected = {
      hash300.substr(0, 257), tab100, lif120, plain100.substr(0, 80), "short", hash121, hash257,
      hash258.substr(0, 257), "end"};
  EXPECT_EQ(all_lines(), expected);

  // Without the switch the same marked line is cut to the width.
  lor::switch_block.extended_source_lines = 0;
  write_file(dir.file("src"), hash300 + "\n");
  ASSERT_TRUE(open_main(dir.file("src")));
  EXPECT_EQ(all_lines(), std::vector<std::string>{hash300.substr(0, 80)});
}

TEST_F(SourceStack, WidthIsHeldToTheLineBuffer) {
  struct {
    int32_t width;
    // The width is held between 1 and 257. The lower bound matters because a line cut to nothing
    // would look like the end of the file.
    std::string expected;
  } const cases[] = {{1000, std::string(257, 'w')}, {0, "w"}, {-5, "w"}};
  for (const auto& c : cases) {
    lor::switch_block.source_line_width = c.width;
    write_file(dir.file("src"), std::string(300, 'w') + "\n");
    ASSERT_TRUE(open_main(dir.file("src")));
    EXPECT_EQ(all_lines(), std::vector<std::string>{c.expected}) << c.width;
  }
}

// Depth 1 is the main file and depth 2 the file it includes. Reading m2 after the nested file is
// closed shows that the outer file kept its position.
TEST_F(SourceStack, NestedFilesPushAndPop) {
  write_file(dir.file("main"), "m1\nm2\n");
  write_file(dir.file("inc"), "i1\n");
  ASSERT_TRUE(open_main(dir.file("main")));
  EXPECT_EQ(line(), "m1");
  ASSERT_TRUE(open_nested(dir.file("inc")));
  EXPECT_EQ(lor::source_stack_depth(), 2);
  EXPECT_EQ(line(), "i1");
  EXPECT_EQ(line(), "");  // end of the nested file: the level stays until CLOSEPP
  EXPECT_EQ(lor::source_stack_depth(), 2);
  lor::CLOSEPP();
  EXPECT_EQ(lor::source_stack_depth(), 1);
  EXPECT_EQ(line(), "m2");
  EXPECT_EQ(line(), "");  // closes the main file
  lor::CLOSEPP();         // closing it once more does nothing harmful
  EXPECT_EQ(lor::source_stack_depth(), 0);
  lor::CLOSEPP();
  EXPECT_EQ(lor::source_stack_depth(), 0);

  // A nested open with no main file starts at depth 2.
  ASSERT_TRUE(open_nested(dir.file("inc")));
  EXPECT_EQ(lor::source_stack_depth(), 2);
  EXPECT_EQ(line(), "i1");
}

TEST_F(SourceStack, TheEleventhLevelStopsTheRun) {
  write_file(dir.file("f"), "x\n");
  const std::string name = dir.file("f");
  auto r = run_in_child([&] {
    if (!open_main(name)) std::exit(90);
    // One main file and nine nested ones fill all ten levels, so the next open has to fail.
    for (int i = 0; i < 9; ++i) {
      if (!open_nested(name)) std::exit(91);
    }
    if (lor::source_stack_depth() != 10) std::exit(92);
    open_nested(name);
    // Reached when the eleventh open returns. Status 93 then differs from the expected 5, and 90
    // to 92 tell which earlier step went wrong.
    std::exit(93);
  });
  EXPECT_EQ(r.status, 5);
  EXPECT_EQ(r.err,
            "### Error: Too many 'include' and/or 'inline' files. Limit is about 11 files.\n"
            " LOR -- Command Line Syntax Error Detected\n");
  EXPECT_EQ(r.out, "");
}

TEST_F(SourceStack, FileNamesEndAtABlankOrEscapedZero) {
  write_file(dir.file("file"), "content\n");
  const std::string base = dir.file("");
  // All three spellings must reach the same file: a blank ends the name, a backslash before an
  // ordinary letter is dropped, and a backslash followed by 0 ends the name.
  for (const std::string& spelling : {base + "file trailing words", base + "fi\\le", base + "file\\0junk"}) {
    ASSERT_TRUE(open_main(spelling)) << spelling;
    EXPECT_EQ(line(), "content") << spelling;
  }
  auto r = run_in_child([&] {
    if (open_main(base + "missing")) std::exit(90);
    // A main file has to be open here, so that the next call has a level 1 to park.
    if (!open_main(base + "file")) std::exit(92);
    if (open_main(base + "missing", true)) std::exit(91);  // parking level 1: no message
  });
  EXPECT_EQ(r.status, 0);
  // Comparing the whole error output shows that the first failed open reported the name and the
  // second stayed silent.
  EXPECT_EQ(r.err, "could not open file :" + base + "missing\n");
}

TEST_F(SourceStack, StandardInputIsReadAndNeverClosed) {
  write_file(dir.file("in"), "s1\n");
  const std::string in = dir.file("in");
  auto r = run_in_child([&] {
    // Puts a file behind the child's stdin, which leaves the test program's own input alone.
    if (std::freopen(in.c_str(), "r", stdin) == nullptr) std::exit(90);
    const std::uint8_t no = 0, yes = 1;
    if (!lor::source_stack_open_file(0, no, yes, "ignored", no)) std::exit(91);
    std::vector<char> buf(lor::source_stack_line_buffer_size);
    int32_t length = 0;
    lor::GETPP(buf.data(), length);
    std::printf("%.*s|", static_cast<int>(length), buf.data());
    // The single line is used up, so this read meets the end of input and sets length to 0, the
    // second field printed.
    lor::GETPP(buf.data(), length);
    lor::CLOSEPP();
    std::printf("%d|%d", static_cast<int>(length), std::fclose(stdin));  // still open
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "s1|0|0");
}

TEST_F(SourceStack, AlternateFileIsParkedAndSwapped) {
  write_file(dir.file("a"), "a1\na2\n");
  write_file(dir.file("b"), "b1\nb2\n");
  ASSERT_TRUE(open_main(dir.file("a")));
  // With no parked file the swap reports false, and the next read still comes from a.
  EXPECT_FALSE(lor::source_stack_swap_alternate());
  EXPECT_EQ(line(), "a1");
  ASSERT_TRUE(open_main(dir.file("b"), true));  // a is parked with its buffered bytes
  EXPECT_EQ(line(), "b1");
  // Each swap exchanges the current and the parked file. The order a1, b1, a2, b2 shows that both
  // keep their read position.
  ASSERT_TRUE(lor::source_stack_swap_alternate());
  EXPECT_EQ(line(), "a2");
  ASSERT_TRUE(lor::source_stack_swap_alternate());
  EXPECT_EQ(line(), "b2");
  lor::CLOSEPP();  // closes both
  EXPECT_EQ(lor::source_stack_depth(), 0);
  EXPECT_FALSE(lor::source_stack_swap_alternate());

  // A main file opened without keeping the alternate drops the parked one.
  ASSERT_TRUE(open_main(dir.file("a")));
  ASSERT_TRUE(open_main(dir.file("b"), true));
  ASSERT_TRUE(open_main(dir.file("b")));
  EXPECT_FALSE(lor::source_stack_swap_alternate());
}

}  // namespace
