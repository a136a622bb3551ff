// Fixtures for testing stops and whole programs: run a piece of code in a forked child, or a
// program from an argument vector, and collect its exit status, standard output and standard error.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace lor::test {

struct child_result {
  int status = -1;       // exit status (0..255), or -1 when the child died from a signal
  int signal = 0;        // the signal that ended it, 0 when it exited
  std::string out;       // what it wrote to standard output
  std::string err;       // what it wrote to standard error
};

// Runs body in a forked child with standard input from /dev/null and standard output and error
// captured; a body that returns ends the child with status 0. With cwd set, the child works there.
child_result run_in_child(const std::function<void()>& body, const std::string& cwd = "");

// Runs a program (argv[0] is its path) with the given standard input text.
child_result run_program(const std::vector<std::string>& argv, const std::string& cwd = "",
                         const std::string& stdin_text = "");

// A private directory under /tmp, removed with its contents when the object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);

// Paths of the build's programs and of the source tree.
std::string bin_path(const std::string& program);
std::string source_path(const std::string& relative);

}  // namespace lor::test
