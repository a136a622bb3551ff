// The kernel as a program: "errors.txt" and its echo, the banner and error-count lines, the exit
// status and closing banners of the ways a run ends, signals, and the rewriting of arguments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "control/kernel_entry.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/units.hpp"
#include "support/child_process.hpp"

namespace lor::test {
namespace {

constexpr const char* two_functions = "int f(int a) { return a + 1; }\nint g(void) { return 2; }\n";

struct kernel_run {
  child_result result;
  std::string errors;  // "errors.txt" after the run
};

kernel_run run_kernel(const temp_dir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), bin_path("lorckern"));
  kernel_run run;
  run.result = run_program(args, dir.path());
  if (file_exists(dir.file("errors.txt"))) run.errors = read_file(dir.file("errors.txt"));
  return run;
}

std::vector<std::string> lines_of(const std::string& text) {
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
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// A blank, the title, the 20-character version field, the date dd-Mon-yyyy and the time, each
// after three blanks.
bool is_banner_line(const std::string& line) {
  static const std::regex banner(
      R"(^ LORVISTA C   5\.1 l010300 971020     )"
      R"([0-3][0-9]-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-[0-9]{4}   [0-2][0-9]:[0-5][0-9]:[0-6][0-9]$)");
  return std::regex_match(line, banner);
}

TEST(KernelRun, CleanRunWritesBannerAndErrorCountAndEchoesThem) {
  temp_dir dir;
  write_file(dir.file("a.c"), two_functions);
  const kernel_run run = run_kernel(dir, {"a.c"});
  EXPECT_EQ(run.result.status, 0);
  const std::vector<std::string> lines = lines_of(run.errors);
  ASSERT_EQ(lines.size(), 4u) << run.errors;
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_TRUE(is_banner_line(lines[2])) << lines[2];
  EXPECT_EQ(lines[3], "0 errors in file a.c");
  // The echo copies the file as it stands, and no closing banner follows a clean run.
  EXPECT_EQ(run.result.out, run.errors);
  EXPECT_EQ(run.result.out.find(" LOR -- "), std::string::npos);
}

// A file without line markers names itself in the front end's messages, and a message that
// error recovery repeats on one line is given once.
TEST(KernelRun, FrontEndMessagesNameTheInputFile) {
  temp_dir dir;
  write_file(dir.file("t.c"), "int a, b;\nvoid f(void)\n{\n  a = 1\n  b = 2;\n}\n");
  const kernel_run run = run_kernel(dir, {"t.c"});
  EXPECT_EQ(run.result.status, 2);
  const std::vector<std::string> lines = lines_of(run.errors);
  ASSERT_GE(lines.size(), 7u) << run.errors;
  EXPECT_EQ(lines[3], "Error: line 5, column 3, file t.c:  syntax error.");
  EXPECT_EQ(lines[4], "Error: line 5: file t.c: missing \";\".");
  EXPECT_EQ(lines[5], "2 errors in file t.c");
}

TEST(KernelRun, ErrorCountLineAndStatusFollowTheErrors) {
  struct error_case {
    const char* source;
    const char* count_line;
    int status;
  };
  const error_case cases[] = {
      {two_functions, "0 errors in file x.c", 0},
      // The syntax error in f ends the file: g's error is never met.
      {"int f(void) { return 1 +; }\nint g(void) { return 2 +; }\n", "1 error in file x.c", 2},
      {"int f(void) { int x = 1 +; return 1 +; }\n", "2 errors in file x.c", 2},
  };
  for (const error_case& c : cases) {
    temp_dir dir;
    write_file(dir.file("x.c"), c.source);
    const kernel_run run = run_kernel(dir, {"x.c"});
    SCOPED_TRACE(c.source);
    EXPECT_EQ(run.result.status, c.status);
    const std::vector<std::string> lines = lines_of(run.errors);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(is_banner_line(lines[2]));
    const std::string last = c.status == 0 ? lines.back() : lines[lines.size() - 2];
    EXPECT_EQ(last, c.count_line);
    if (c.status == 2) {
      EXPECT_EQ(lines.back(), " LOR -- Syntax Errors Detected");
    }
  }
}

TEST(KernelRun, CommandLineErrorEndsBeforeTheBannerWithStatus5) {
  temp_dir dir;
  write_file(dir.file("a.c"), two_functions);
  const kernel_run run = run_kernel(dir, {"-nosuchoption", "a.c"});
  EXPECT_EQ(run.result.status, 5);
  EXPECT_EQ(run.errors.find("LORVISTA"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("errors in file"), std::string::npos);
  const std::vector<std::string> lines = lines_of(run.errors);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), " LOR -- Command Line Syntax Error Detected");
  EXPECT_EQ(run.result.out, run.errors);
}

TEST(KernelRun, InputThatCannotBeOpenedEndsWithStatus4) {
  // A socket passes the command-line check (it exists and may be read) but cannot be opened.
  temp_dir dir;
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir.file("in.c");
  ASSERT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(sock);
  const kernel_run run = run_kernel(dir, {"in.c"});
  EXPECT_EQ(run.result.status, 4);
  const std::vector<std::string> lines = lines_of(run.errors);
  ASSERT_EQ(lines.size(), 5u) << run.errors;
  EXPECT_TRUE(is_banner_line(lines[2]));
  EXPECT_EQ(lines[3], "Error opening input: in.c");
  EXPECT_EQ(lines[4], " LOR -- Fatal Error 2");
}

TEST(KernelRun, InputThatCannotBeReadEndsWithTheScannerTextAndStatus1) {
  // A directory opens as a stream, but reading it fails: the scanner's text is the run's last
  // line, without a closing banner.
  temp_dir dir;
  ASSERT_EQ(mkdir(dir.file("in.c").c_str(), 0700), 0);
  const kernel_run run = run_kernel(dir, {"in.c"});
  EXPECT_EQ(run.result.status, 1);
  const std::vector<std::string> lines = lines_of(run.errors);
  ASSERT_EQ(lines.size(), 4u) << run.errors;
  EXPECT_TRUE(is_banner_line(lines[2])) << lines[2];
  EXPECT_EQ(lines[3], "read() in flex scanner failed");
  EXPECT_EQ(run.errors.back(), '\n');
  EXPECT_EQ(run.result.out, run.errors);
}

TEST(KernelRun, SizedIntegerKeywordsAreOffUnlessAPresetAsksForThem) {
  // "__int64" is a type only when the switch is on: the host default and presets a, t and k leave
  // it a name (so the declaration is a syntax error), preset d makes it long long.
  constexpr const char* with_int64 = "__int64 x;\nunsigned __int64 y;\n";
  constexpr const char* with_long_long = "long long x;\nint f(void) { long long a = 1; return (int)a; }\n";
  struct keyword_case {
    std::vector<std::string> options;
    const char* source;
    int status;
  };
  const keyword_case cases[] = {
      {{}, with_int64, 2},           {{"-syntax=a"}, with_int64, 2},     {{"-syntax=k"}, with_int64, 2},
      {{"-syntax=d"}, with_int64, 0}, {{}, with_long_long, 0},            {{"-syntax=d"}, with_long_long, 0},
  };
  for (const keyword_case& c : cases) {
    temp_dir dir;
    write_file(dir.file("k.c"), c.source);
    std::vector<std::string> args = c.options;
    args.push_back("k.c");
    const kernel_run run = run_kernel(dir, args);
    SCOPED_TRACE(c.source);
    SCOPED_TRACE(c.options.empty() ? std::string("no options") : c.options[0]);
    EXPECT_EQ(run.result.status, c.status) << run.errors;
  }
}

TEST(KernelRun, TitleLineAndInputLineWithListoptionsN) {
  temp_dir dir;
  write_file(dir.file("bad.c"), "int f( { return 1; }\n");
  const kernel_run run = run_kernel(dir, {"-listoptions=n", "bad.c"});
  EXPECT_EQ(run.result.status, 2);
  const std::vector<std::string> lines = lines_of(run.errors);
  ASSERT_GE(lines.size(), 7u) << run.errors;
  EXPECT_EQ(lines[2], " LORVISTA C 5.1 l010300 971020");
  EXPECT_TRUE(is_banner_line(lines[3]));
  EXPECT_EQ(lines[4], "bad.c:");
  EXPECT_EQ(lines[lines.size() - 3], "  This compilation unit has syntax errors in it.");
  EXPECT_EQ(lines[lines.size() - 2], "1 error in file bad.c");
}

TEST(KernelRun, EchoIsLiteralAndTheFileStays) {
  temp_dir dir;
  write_file(dir.file("p%d%s%n.c"), two_functions);
  const kernel_run run = run_kernel(dir, {"p%d%s%n.c"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_NE(run.result.out.find("0 errors in file p%d%s%n.c\n"), std::string::npos) << run.result.out;
  EXPECT_EQ(run.result.out, run.errors);
}

TEST(KernelRun, ErrorFileThatCannotBeMadeIsReportedAtExit) {
  temp_dir dir;
  write_file(dir.file("a.c"), two_functions);
  ASSERT_EQ(mkdir(dir.file("errors.txt").c_str(), 0700), 0);
  const kernel_run run = run_kernel(dir, {"a.c"});
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.out, "ERROR OPENING ERROR FILE\n");
}

TEST(KernelRun, OptionArgumentsAreRewrittenAndPathsAreNot) {
  temp_dir dir;
  // A unit without definitions writes its one blank, so the compile output is not left empty.
  write_file(dir.file("a.c"), "/* nothing */\n");
  // "-cmp:out.c" names the compile output; the absolute input path stays a file name.
  const kernel_run run = run_kernel(dir, {"-cmp:out.c", dir.file("a.c")});
  EXPECT_EQ(run.result.status, 0) << run.errors;
  EXPECT_TRUE(file_exists(dir.file("out.c")));
  EXPECT_NE(run.errors.find("0 errors in file " + dir.file("a.c") + "\n"), std::string::npos) << run.errors;
}

TEST(KernelRun, LibraryCreationParsesTheFileButWritesNoUnit) {
  // The units are parsed only to be saved; there is no banner, no error-count line and no compile
  // output.
  temp_dir dir;
  write_file(dir.file("a.c"), two_functions);
  const kernel_run run = run_kernel(dir, {"-inline_create=lib.llib", "-cmp=out.c", "a.c"});
  EXPECT_EQ(run.result.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "\n\n");
  EXPECT_FALSE(file_exists(dir.file("out.c")));
}

TEST(KernelEntry, RewritesTheFirstColonOrEqualOfOptionsOnly) {
  struct rewrite_case {
    const char* given;
    const char* expected;
  };
  const rewrite_case cases[] = {
      {"-list:out.lst", "-list=out.lst"},
      {"-cmp:c:\\tmp\\a.c", "-cmp=c:\\tmp\\a.c"},
      {"-cmp=a:b", "-cmp=a:b"},
      {"-list", "-list"},
      {"-", "-"},
      {"-:x", "-=x"},
      {"", ""},
      {"/list:x", "/list:x"},
      {"/home/u/a.c", "/home/u/a.c"},
      {"x/y:z", "x/y:z"},
  };
  for (const rewrite_case& c : cases) {
    std::string program = "-prog:0";
    std::string arg = c.given;
    char* argv[] = {program.data(), arg.data(), nullptr};
    kernel_rewrite_arguments(2, argv);
    EXPECT_EQ(std::string(argv[1]), c.expected) << c.given;
    EXPECT_EQ(std::string(argv[0]), "-prog:0");
  }
}

// Starts the kernel on a FIFO and, once the kernel has opened it, keeps it open without writing,
// so that the kernel waits for its first unit; then sends the signal and collects the status and
// the echo.
child_result signal_while_waiting(const temp_dir& dir, int signal_number) {
  child_result result;
  const std::string fifo = dir.file("in.c");
  if (mkfifo(fifo.c_str(), 0600) != 0) return result;
  const std::string out_path = dir.file("stdout.txt");
  const std::string kernel = bin_path("lorckern");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || dup2(out, 1) < 0) _exit(127);
    execl(kernel.c_str(), kernel.c_str(), "in.c", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return result;
  // A writer's open without waiting succeeds only once the kernel has the FIFO open for reading.
  int writer = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (writer < 0 && std::chrono::steady_clock::now() < deadline) {
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  kill(pid, signal_number);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  if (writer >= 0) close(writer);
  if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) result.signal = WTERMSIG(wstatus);
  result.out = read_file(out_path);
  return result;
}

// What follows the banner line on the console and in "errors.txt", and what the listing "in.out"
// holds, for each signal: the texts of the stop routine, written by the handlers without stdio.
// The traceback names where the kernel was: reading the first line of its input.
TEST(KernelRun, SignalsEndTheRunWithTheStopRoutinesTexts) {
  const std::string version = " *** line 1: file in.c\n\n *** Version 5.1 l010300 971020\n\n";
  const std::string report = " ***** Invalid pointer reference: 0 at line     0\n\n\n";
  struct signal_case {
    int signal_number;
    int status;
    std::string after_banner;
    std::string listing;
  };
  const signal_case cases[] = {
      {SIGINT, 4, " LOR -- Fatal Error 2\n", ""},
      {SIGTERM, 4, " LOR -- Fatal Error 2\n", ""},
      {SIGILL, 4, " LOR -- Fatal Error 2\n", ""},
      {SIGFPE, 4, version + " LOR -- Fatal Error 2\n", version},
      {SIGSEGV, 3, report + version + " LOR -- Fatal Error\n", report + version},
  };
  for (const signal_case& c : cases) {
    temp_dir dir;
    const child_result r = signal_while_waiting(dir, c.signal_number);
    SCOPED_TRACE(c.signal_number);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(is_banner_line(lines[2])) << lines[2];
    const std::size_t banner_end = r.out.find('\n', 2);
    ASSERT_NE(banner_end, std::string::npos);
    EXPECT_EQ(r.out.substr(banner_end + 1), c.after_banner);
    EXPECT_EQ(r.out, read_file(dir.file("errors.txt")));
    EXPECT_EQ(read_file(dir.file("in.out")), c.listing);
  }
}

// A signal that arrives while another thread holds the locks of the standard streams: a handler
// that used stdio would wait for them for ever (the alarm then ends the child).
TEST(KernelSignals, HandlersNeverWaitForStdioLocks) {
  struct lock_case {
    int signal_number;
    int status;
    std::string out;  // without the echo of "errors.txt"
    std::string err;
  };
  const std::string traceback = " *** while processing routine f\n\n *** Version V1\n\n";
  const lock_case cases[] = {
      {SIGINT, 4, "", " LOR -- Fatal Error 2\n"},
      {SIGFPE, 4, traceback, traceback + " LOR -- Fatal Error 2\n"},
      {SIGSEGV, 3, " ***** Invalid pointer reference: 0 at line     0\n\n\n" + traceback,
       traceback + " LOR -- Fatal Error\n"},
  };
  for (const lock_case& c : cases) {
    SCOPED_TRACE(c.signal_number);
    temp_dir dir;
    write_file(dir.file("errors.txt"), "kept text\n");
    const child_result r = run_in_child(
        [&] {
          alarm(10);
          rt_startup(0, true);  // units 4, 5, 6 on the standard streams
          rt_errors_reset();
          rt_set_routine_being_processed("f");
          rt_set_traceback_version("V1");
          kernel_install_signal_handlers();
          std::atomic<bool> locked{false};
          std::thread holder([&] {
            flockfile(stdout);
            flockfile(stderr);
            locked = true;
            for (;;) pause();
          });
          holder.detach();
          while (!locked) std::this_thread::yield();
          raise(c.signal_number);
        },
        dir.path());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out + "kept text\n");
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace lor::test
