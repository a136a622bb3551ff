// Starting programs from an argument vector, without a shell: the program is looked up in the
// directory of the running program and then along PATH, started with posix_spawn, and waited for.
#pragma once
#include <string>
#include <vector>

namespace lor::platform {

struct run_outcome {
  enum class how { exited, signalled, not_found, not_started, output_failed };
  how end = how::not_started;
  int status = 0;  // exit status when exited, the signal number when signalled, errno otherwise
  bool succeeded() const { return end == how::exited && status == 0; }
};

// The directory (with its trailing '/') of the running program; empty when it cannot be told.
std::string self_directory();

// The path to start for a program name: a name with a '/' is used as it is; any other name is looked
// for in self_directory(), then in each directory of PATH. Empty when no executable file is found.
std::string find_program(const std::string& name);

// Runs argv (argv[0] is the program name, looked up by find_program) to its end. Standard output
// goes to stdout_path when that is not empty (created or emptied, mode 0666 less the umask).
// Standard output of this process is flushed before the program starts.
run_outcome run_program(const std::vector<std::string>& argv, const std::string& stdout_path = "");
// The same with standard error to stderr_path too (when not empty).
run_outcome run_program(const std::vector<std::string>& argv, const std::string& stdout_path,
                        const std::string& stderr_path);

// A short text saying how a program ended: "cl exited with status 2", "cl was not found", ...
// output names the standard output file for the case that it could not be opened.
std::string describe_outcome(const std::string& program, const run_outcome& outcome,
                             const std::string& output = "");

}  // namespace lor::platform
