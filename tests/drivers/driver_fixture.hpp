// Fixtures of the driver tests: scripts that stand in for the kernel, and running lorc/lorf.
#pragma once
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace lor::test {

// Writes an executable shell script.
inline void write_script(const std::string& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

// A stand-in kernel: logs its arguments one per line into kernel.log beside itself, copies its
// input to the -cmp= file unless told to write nothing, and exits with the given status.
inline std::string write_kernel(const temp_dir& dir, int status = 0, bool writes_output = true,
                                const std::string& name = "kern") {
  std::string copy = writes_output ? "cp \"$1\" \"$out\"\n" : "";
  write_script(dir.file(name),
               "for a; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/kernel.log\"; done\n"
               "for a; do case $a in -cmp=*) out=${a#-cmp=};; esac; done\n" +
                   copy + "exit " + std::to_string(status) + "\n");
  return dir.file(name);
}

// The text with every path into a run's scratch directory ("/tmp/lorc<pid>_XXXXXX/") cut to the
// file's own name, so that lines of runs with different directories compare.
inline std::string without_scratch_directory(const std::string& text) {
  static const std::regex directory("/[^ \n\"=]*/lorc[0-9]+_[A-Za-z0-9]{6}/");
  return std::regex_replace(text, directory, "");
}

// Runs a driver of the build in dir; its output as it printed it (raw) or without the scratch
// directory.
inline child_result run_driver_raw(const std::string& driver, const std::vector<std::string>& args,
                                   const temp_dir& dir) {
  std::vector<std::string> argv{bin_path(driver)};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, dir.path());
}
inline child_result run_driver(const std::string& driver, const std::vector<std::string>& args,
                               const temp_dir& dir) {
  child_result r = run_driver_raw(driver, args, dir);
  r.out = without_scratch_directory(r.out);
  r.err = without_scratch_directory(r.err);
  return r;
}

}  // namespace lor::test
