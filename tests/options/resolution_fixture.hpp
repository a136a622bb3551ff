// Fixtures for the resolution tests: a kernel command line read, resolved and (when asked) turned
// into kernel option values, switches and routine groups, in a child process working in a
// directory; the child writes the report it is given to standard output, and the messages go to
// standard error. A set-up step may change defaults before the command line is read.
#pragma once
#include <functional>

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "options/newcl.hpp"
#include "options/option_resolution.hpp"
#include "options/option_start_values.hpp"
#include "options/resolve_files.hpp"
#include "options/switches_from_options.hpp"
#include "options_fixture.hpp"

namespace lor::test {

enum class stage { resolved, switches_set };

struct run_steps {
  std::function<void()> before;  // after the defaults, before the command line
  std::function<std::string()> report;
};

// The start-up steps of the option machinery up to the stage; the report goes to standard output.
inline child_result run_options(const std::vector<std::string>& args, stage until, const run_steps& steps,
                                const std::string& cwd) {
  return run_in_child(
      [&] {
        start_messages();
        switch_block.listing_opened = 0;
        kernel_args argv(args);
        opt_table_reset();
        opt_stdio_chain_reset();
        resolution_switches_reset();
        opt_values_init();
        opt_module_init();
        opt_resolve_module_init();
        if (steps.before) steps.before();
        opt_process_command_line();
        opt_resolve_init();
        opt_resolve();
        if (until == stage::switches_set && cmdline_error == 0) {
          opt_internal_defaults();
          opt_set_switches();
          newcl_module_init();
          newcl_init_lists();
          newcl_process();
        }
        std::string out = "error=" + std::to_string(cmdline_error) + "\n";
        if (steps.report) out += steps.report();
        std::fputs(out.c_str(), stdout);
      },
      cwd);
}

// The command line resolved; the report of the cells (see cells_report) follows "error=N".
inline child_result resolve(const std::vector<std::string>& args, const std::vector<std::string>& keys,
                            const std::string& cwd, const std::function<void()>& before = {}) {
  return run_options(args, stage::resolved, {before, [keys] { return cells_report(keys); }}, cwd);
}

inline std::string warning_line(const std::string& text) { return " Command line warning -- " + text + "\n"; }
inline std::string invalid(const std::string& name) { return error_line("Invalid switch: \"" + name + "\"."); }

}  // namespace lor::test

namespace lor::test {

// The report with the states of flag and integer cells left out ("f30=1/2" becomes "f30=1").
inline std::string values_only(const std::string& report) {
  std::string out;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    if (line.size() > 1 && (line[0] == 'f' || line[0] == 'i') && line[1] >= '0' && line[1] <= '9') {
      const std::size_t slash = line.find('/');
      if (slash != std::string::npos) line.erase(slash);
    }
    out += line + "\n";
    start = end + 1;
  }
  return out;
}

// "key=value" lines for the given pairs, in order.
inline std::string lines(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += s + "\n";
  return out;
}

// The keys of "key=value" items.
inline std::vector<std::string> keys_of(const std::vector<std::string>& items) {
  std::vector<std::string> keys;
  for (const std::string& s : items) keys.push_back(s.substr(0, s.find('=')));
  return keys;
}

}  // namespace lor::test

namespace lor::test {

// A command line (after the input "x.c"), the messages it gives and cell values it leaves.
struct resolution_case {
  std::vector<std::string> args;
  std::string err;
  std::vector<std::string> cells;  // "f30=1", "i10=4", "l:inline_files=a.c#1", ...
};

// Resolves every case in a child working in cwd; a case fails the command line exactly when one of
// its messages is an error.
inline void expect_resolutions(const std::vector<resolution_case>& cases, const std::string& cwd) {
  for (const resolution_case& c : cases) {
    std::vector<std::string> args = {"x.c"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string what = c.args.empty() ? "(none)" : c.args.front();
    const child_result r = resolve(args, keys_of(c.cells), cwd);
    ASSERT_EQ(r.status, 0) << what << r.err;
    EXPECT_EQ(r.err, c.err) << what;
    const bool failed = c.err.find(" Command line error -- ") != std::string::npos;
    EXPECT_EQ(values_only(r.out), std::string("error=") + (failed ? "1" : "0") + "\n" + lines(c.cells)) << what;
  }
}

}  // namespace lor::test
