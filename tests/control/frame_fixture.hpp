// A kernel started as for a real run, in a child process: the command line (options and a small
// input file "u.c") read and resolved, every module initialised; then a test body runs with the
// call trace on. The parent gets back the names the trace recorded (the steps run and the entries
// called), in order, and the notes the body wrote.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "control/call_trace.hpp"
#include "control/file_startup.hpp"
#include "foundation/kernel_services.hpp"
#include "foundation/units.hpp"
#include "support/child_process.hpp"

namespace lor::test {

struct frame_run {
  int status = -1;
  std::vector<std::string> trace;  // the names recorded while the body ran
  std::vector<std::string> notes;  // what the body noted, in order
  std::string err;
};

// The child's output lines: "T name" into the trace, "N text" into the notes, in order.
inline void frame_read_child_lines(const std::string& out, std::vector<std::string>& trace,
                                   std::vector<std::string>& notes) {
  std::string line;
  for (char c : out) {
    if (c != '\n') {
      line += c;
      continue;
    }
    if (line.rfind("T ", 0) == 0) trace.push_back(line.substr(2));
    if (line.rfind("N ", 0) == 0) notes.push_back(line.substr(2));
    line.clear();
  }
}

// Written by the body in the child: one note line for the parent.
inline void frame_note(const std::string& text) {
  std::printf("N %s\n", text.c_str());
  std::fflush(stdout);
}

inline frame_run run_frame(const std::vector<std::string>& options, const std::function<void()>& body,
                           const std::string& source = "int f(void) { return 0; }\n") {
  temp_dir dir;
  write_file(dir.file("u.c"), source);
  const child_result r = run_in_child(
      [&] {
        std::vector<std::string> args{"lorckern"};
        args.insert(args.end(), options.begin(), options.end());
        args.emplace_back("u.c");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        kernel_set_argv(static_cast<int>(args.size()), argv.data());
        rt_startup(0, true);
        if (!kernel_start_file()) std::_Exit(99);
        call_trace_start();
        body();
        call_trace_stop();
        for (const std::string& entry : call_trace()) std::printf("T %s\n", entry.c_str());
        std::fflush(stdout);
        std::_Exit(0);
      },
      dir.path());
  frame_run run;
  run.status = r.status;
  run.err = r.err;
  frame_read_child_lines(r.out, run.trace, run.notes);
  return run;
}

// The entries of the trace that are among the names, in order.
inline std::vector<std::string> entries_named(const std::vector<std::string>& trace,
                                              const std::vector<std::string>& names) {
  std::vector<std::string> kept;
  for (const std::string& entry : trace) {
    for (const std::string& n : names)
      if (entry == n) kept.push_back(entry);
  }
  return kept;
}

}  // namespace lor::test
