/*
 * Runs a test body or a whole program in a forked child and hands back how it ended and what it
 * wrote. Both entry points make a temp_dir, fork, and point the child's descriptors 0 to 2 at
 * files through redirect, while the parent waits in collect. The capture files are read only after
 * the child has ended, so they are complete by then. The directory has to outlive collect, so it
 * is a local of the entry point, and its destructor removes the files on return.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {
// The test program's own process: forked children (stops under test, death tests) are not it.
const pid_t test_program_pid = getpid();
}  // namespace

// Under LeakSanitizer: a forked child that ends in a stop leaves the run's memory allocated by
// design, and checking it at every such exit costs more than the test; the test program itself is
// still checked.
extern "C" int __lsan_is_turned_off() { return getpid() != test_program_pid ? 1 : 0; }

namespace lor::test {
namespace {

std::string capture_path(const std::string& dir, const char* name) { return dir + "/" + name; }

child_result collect(pid_t pid, const std::string& dir) {
  int wstatus = 0;
  // A signal handled in the parent can interrupt waitpid, which then returns -1; waiting again
  // makes sure wstatus is filled before it is decoded.
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  child_result r;
  if (WIFEXITED(wstatus)) {
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    r.signal = WTERMSIG(wstatus);
  }
  r.out = read_file(capture_path(dir, "stdout"));
  r.err = read_file(capture_path(dir, "stderr"));
  return r;
}

void redirect(int fd, const std::string& path, int flags) {
  int f = open(path.c_str(), flags, 0600);
  if (f < 0) _exit(127);
  dup2(f, fd);
  close(f);
}

}  // namespace

child_result run_in_child(const std::function<void()>& body, const std::string& cwd) {
  temp_dir capture;
  // Empties the stdio buffers before the fork. The child would otherwise inherit pending text, and
  // its own flush would write it into the captured output.
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    redirect(0, "/dev/null", O_RDONLY);
    redirect(1, capture_path(capture.path(), "stdout"), O_WRONLY | O_CREAT | O_TRUNC);
    redirect(2, capture_path(capture.path(), "stderr"), O_WRONLY | O_CREAT | O_TRUNC);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    body();
    std::fflush(nullptr);
    // _exit skips the exit handlers and static destructors inherited from the test program, and
    // leaves the capture directory for the parent to read. It does not flush stdio, hence the
    // fflush before it.
    _exit(0);
  }
  return collect(pid, capture.path());
}

child_result run_program(const std::vector<std::string>& argv, const std::string& cwd,
                         const std::string& stdin_text) {
  temp_dir capture;
  std::string in = capture_path(capture.path(), "stdin");
  write_file(in, stdin_text);
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    redirect(0, in, O_RDONLY);
    redirect(1, capture_path(capture.path(), "stdout"), O_WRONLY | O_CREAT | O_TRUNC);
    redirect(2, capture_path(capture.path(), "stderr"), O_WRONLY | O_CREAT | O_TRUNC);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execve(args[0], args.data(), environ);
    // Reached only when execve fails, so a program that cannot be started gives status 127, as a
    // failed redirect or chdir does.
    _exit(127);
  }
  return collect(pid, capture.path());
}

temp_dir::temp_dir() {
  char tmpl[] = "/tmp/lortest.XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string bin_path(const std::string& program) { return std::string(LOR_BIN_DIR) + "/" + program; }
std::string source_path(const std::string& relative) { return std::string(LOR_SOURCE_DIR) + "/" + relative; }

}  // namespace lor::test
