/*
 * Runs another program and reports how it ended. run_program has find_program turn argv[0] into a
 * path, opens the files for redirected output, spawns the child and blocks until it ends. The
 * status in the resulting run_outcome has a meaning only together with end, and describe_outcome
 * turns the pair into text.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

extern char** environ;

namespace lor::platform {
namespace {

bool is_executable_file(const std::string& path) {
  struct stat st;
  // The S_ISREG test is needed because a directory with search permission also passes access with
  // X_OK.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string self_directory() {
  std::string buffer(4096, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "";
    // readlink cuts a long path without reporting an error and adds no terminating null. A result
    // that fills the buffer may therefore be incomplete: 4096 bytes read leads to another try with
    // 8192.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  size_t slash = buffer.rfind('/');
  // The slash is kept, so "/opt/bin/cl" gives "/opt/bin/" and find_program can append a name
  // directly.
  return slash == std::string::npos ? "" : buffer.substr(0, slash + 1);
}

std::string find_program(const std::string& name) {
  if (name.empty()) return "";
  if (name.find('/') != std::string::npos) return is_executable_file(name) ? name : "";
  std::string here = self_directory();
  if (!here.empty() && is_executable_file(here + name)) return here + name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t end = dirs.find(':', start);
    std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty PATH entry stands for the current directory: "/bin::/usr/bin" tries /bin, then ".",
    // then /usr/bin.
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

run_outcome run_program(const std::vector<std::string>& argv, const std::string& stdout_path) {
  return run_program(argv, stdout_path, "");
}

run_outcome run_program(const std::vector<std::string>& argv, const std::string& stdout_path,
                        const std::string& stderr_path) {
  run_outcome outcome;
  // An empty argv starts nothing and returns the defaults, not_started with status 0.
  if (argv.empty()) return outcome;
  std::string program = find_program(argv[0]);
  if (program.empty()) {
    outcome.end = run_outcome::how::not_found;
    outcome.status = ENOENT;
    return outcome;
  }
  int out_fd = -1;
  if (!stdout_path.empty()) {
    out_fd = open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out_fd < 0) {
      outcome.end = run_outcome::how::output_failed;
      outcome.status = errno;
      return outcome;
    }
  }
  int err_fd = -1;
  if (!stderr_path.empty()) {
    err_fd = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (err_fd < 0) {
      if (out_fd >= 0) close(out_fd);
      outcome.end = run_outcome::how::output_failed;
      outcome.status = errno;
      return outcome;
    }
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears the close-on-exec flag on the copy, so the child keeps descriptors 1 and 2 while
  // the O_CLOEXEC originals close when it starts.
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow the strings of argv, which must stay unchanged until the spawn; the null
  // after them ends the list.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Text still buffered here would otherwise appear after the child's output when both write to
  // the same place.
  std::cout.flush();
  std::fflush(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  // posix_spawn returns its error number instead of setting errno; end keeps its default,
  // not_started.
  if (rc != 0) {
    outcome.status = rc;
    return outcome;
  }
  int wstatus = 0;
  // A signal handled by this process can interrupt the wait with EINTR while the child still runs,
  // so the wait is repeated.
  while (waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) {
      outcome.status = errno;
      return outcome;
    }
  }
  if (WIFEXITED(wstatus)) {
    outcome.end = run_outcome::how::exited;
    outcome.status = WEXITSTATUS(wstatus);
  } else {
    outcome.end = run_outcome::how::signalled;
    outcome.status = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  }
  return outcome;
}

std::string describe_outcome(const std::string& program, const run_outcome& outcome,
                             const std::string& output) {
  switch (outcome.end) {
    case run_outcome::how::exited:
      return program + " exited with status " + std::to_string(outcome.status);
    case run_outcome::how::signalled:
      return program + " was stopped by signal " + std::to_string(outcome.status);
    case run_outcome::how::not_found:
      return program + " was not found";
    case run_outcome::how::output_failed:
      return "cannot write " + output + ": " + std::strerror(outcome.status);
    case run_outcome::how::not_started:
      break;
  }
  return program + " could not be started: " + std::strerror(outcome.status);
}

}  // namespace lor::platform
