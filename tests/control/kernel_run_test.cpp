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

#include <chrono>
#include <initializer_list>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "control/kernel_entry.hpp"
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
  write_file(dir.file("a.c"), two_functions);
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

TEST(KernelRun, SignalsEndTheRunThroughTheStopRoutine) {
  struct signal_case {
    int signal_number;
    int status;
    const char* banner;
  };
  const signal_case cases[] = {
      {SIGINT, 4, " LOR -- Fatal Error 2"},  {SIGTERM, 4, " LOR -- Fatal Error 2"},
      {SIGILL, 4, " LOR -- Fatal Error 2"},  {SIGFPE, 4, " LOR -- Fatal Error 2"},
      {SIGSEGV, 3, " LOR -- Fatal Error"},
  };
  for (const signal_case& c : cases) {
    temp_dir dir;
    const child_result r = signal_while_waiting(dir, c.signal_number);
    SCOPED_TRACE(c.signal_number);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    const std::vector<std::string> lines = lines_of(r.out);
    ASSERT_GE(lines.size(), 4u) << r.out;
    EXPECT_TRUE(is_banner_line(lines[2]));
    EXPECT_EQ(lines.back(), c.banner);
    EXPECT_EQ(r.out, read_file(dir.file("errors.txt")));
  }
}

}  // namespace
}  // namespace lor::test
