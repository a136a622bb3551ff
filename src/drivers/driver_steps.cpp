#include "drivers/driver_steps.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <string_view>

#include "drivers/path_names.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace lor {
namespace {

// The Removing: line and the removals of one source; LPREP_ and LPREO_ exist only for lorc.
void remove_scratch_files(const std::string& source, const driver_options& options, bool preoptimized) {
  std::vector<std::string> names;
  if (!options.no_compile) names.push_back(path_optimized_name(source));
  if (preoptimized) {
    names.push_back(path_preprocessed_name(source));
    names.push_back(path_preoptimized_name(source));
    names.push_back(path_attribute_scan_name(source));
  }
  if (options.verbose) {
    std::cout << "Removing: ";
    for (const std::string& name : names) std::cout << name << " ";
    std::cout << "\n";
  }
  for (const std::string& name : names) platform::remove_file(name);
}

// Copies the kernel's console output to standard error (standard output with -v) in one write,
// then removes the file.
std::string take_console(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  platform::remove_file(path);
  return text;
}

void pass_console_on(const std::string& text, bool verbose) {
  if (text.empty()) return;
  std::cout.flush();
  std::FILE* stream = verbose ? stdout : stderr;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

// The listing's options page shows the kernel's files as it was given them: the scratch names of
// the kernel's input and output. Both stand for the user's source, and are named so in the file.
void name_source_in_listing(const std::string& listing, const std::vector<std::string>& scratch,
                            const std::string& source) {
  std::string text;
  {
    std::ifstream in(listing, std::ios::binary);
    if (!in) return;
    text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool changed = false;
  for (const std::string& name : scratch) {
    if (name.empty()) continue;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + source.size())) {
      text.replace(at, name.size(), source);
      changed = true;
    }
  }
  if (changed) std::ofstream(listing, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

std::string drv_listing_name(const driver_options& options, const std::string& source) {
  return drv_output_directory(options) + path_base_name(source) + ".out";
}

bool drv_make_scratch_directory(const driver_options& options, driver_language language) {
  if (language != driver_language::c || !options.optimize || options.preprocess_only || !options.cleanup ||
      options.no_compile)
    return true;
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string dir = (base / ("lorc" + std::to_string(getpid()) + "_XXXXXX")).string();
  if (mkdtemp(dir.data()) == nullptr) {
    drv_report_failure(language, "making a scratch directory in " + base.string(), std::strerror(errno));
    return false;
  }
  path_set_scratch_directory(dir);
  return true;
}

void drv_remove_scratch_directory() {
  const std::string dir = path_scratch_directory();
  if (dir.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  path_set_scratch_directory("");
}

driver_command drv_make_command(const std::vector<std::string>& tokens) {
  driver_command command;
  command.argv = tokens;
  if (!tokens.empty()) {
    command.text = path_quote_if_blank(tokens.front()) +
                   drv_join_quoted(std::vector<std::string>(tokens.begin() + 1, tokens.end()));
  }
  return command;
}

void drv_report_failure(driver_language language, const std::string& step, const std::string& detail) {
  std::cout.flush();
  std::cerr << drv_program_name(language) << ": " << step << " failed: " << detail << "\n";
}

bool drv_run_command(const driver_command& command, const driver_options& options,
                     driver_language language, const std::string& step, int highest_good_status) {
  if (options.verbose) std::cout << command.text << "\n";
  platform::run_outcome outcome = platform::run_program(command.argv, command.stdout_path);
  bool good = outcome.end == platform::run_outcome::how::exited && outcome.status <= highest_good_status;
  if (!good)
    drv_report_failure(language, step, platform::describe_outcome(command.argv.front(), outcome, command.stdout_path));
  return good;
}

driver_command drv_kernel_command(const std::string& source, const driver_options& options,
                                  const tool_settings& tools, driver_language language) {
  std::string input = language == driver_language::c ? path_preoptimized_name(source)
                                                     : path_scratch_name(source, "");
  std::vector<std::string> tokens{tools.kernel};
  tokens.push_back(path_short_name(input));
  tokens.push_back("-cmp=" + path_short_name(path_optimized_name(source)));
  tokens.push_back("-list=" + path_short_name(drv_listing_name(options, source)));
  // The printed C carries line directives back to the user's source (the kernel reads the line
  // markers of the preprocessing), so that the host compiler's diagnostics and debug lines point
  // there; a -k option of the user's comes later and wins.
  if (language == driver_language::c) tokens.push_back("-cmpoptions=i");
  tokens.insert(tokens.end(), options.kernel_options.begin(), options.kernel_options.end());
  return drv_make_command(tokens);
}

bool drv_compiles_kernel_output(const driver_options& options) {
  if (!options.optimize) return false;
  for (const std::string& source : options.sources)
    if (!drv_compiles_directly(options, source)) return true;
  return false;
}

driver_command drv_compile_command(const driver_options& options, const tool_settings& tools) {
  std::vector<std::string> tokens{tools.compiler};
  if (options.preprocess_only) {
    // As cc -E: the text of the sources as they are, to standard output or the -o file.
    tokens.insert(tokens.end(), options.sources.begin(), options.sources.end());
    const std::vector<std::string> others = drv_other_file_arguments(options);
    tokens.insert(tokens.end(), others.begin(), others.end());
    tokens.insert(tokens.end(), options.compiler_arguments.begin(), options.compiler_arguments.end());
    if (!options.output_name.empty()) tokens.insert(tokens.end(), {"-o", options.output_name});
    return drv_make_command(tokens);
  }
  if (options.compile_only) {
    // Nothing is linked: no executable to name.
  } else if (!options.exe_name.empty()) {
    tokens.push_back(tools.exe_switch + options.exe_name);
  } else if (!options.sources.empty()) {
    tokens.push_back(tools.exe_switch + drv_default_program_name);
  }
  // A link keeps no object, as cc's does (the stand-in makes them in a private directory), unless
  // the user names one.
  if (options.sources.size() == 1 && (options.compile_only || !options.object_name.empty()))
    tokens.push_back(tools.object_switch + drv_object_name(options, options.sources.front()));
  // -c -o of one file that is no C source (an assembly file, a file under -x): its compile names it.
  if (options.sources.empty() && options.other_files.size() == 1 && options.compile_only &&
      !options.object_name.empty())
    tokens.push_back(tools.object_switch + options.object_name);
  for (const std::string& source : options.sources) {
    tokens.push_back(options.optimize && !drv_compiles_directly(options, source) ? path_optimized_name(source)
                                                                                : source);
  }
  const std::vector<std::string> others = drv_other_file_arguments(options);
  tokens.insert(tokens.end(), others.begin(), others.end());
  // The kernel's output is a scratch file without the source's #include lines: the dependency
  // files come from the preprocessing of the source, and a forced include is in it already.
  const std::vector<std::string> arguments = drv_compiles_kernel_output(options)
                                                 ? drv_kernel_output_arguments(options.compiler_arguments)
                                                 : options.compiler_arguments;
  tokens.insert(tokens.end(), arguments.begin(), arguments.end());
  // The host compiler's warnings on the kernel's printed text are not the user's: they would only
  // bury the user's own (and fail a -Werror build), so that compile runs with warnings off.
  if (drv_compiles_kernel_output(options)) tokens.push_back("-w");
  // The debug information names the user's source, not the scratch file compiled; the stand-in
  // names it in its messages too.
  for (const std::string& source : options.sources) {
    if (options.optimize && !drv_compiles_directly(options, source))
      tokens.push_back("-fdebug-prefix-map=" + path_optimized_name(source) + "=" + source);
  }
  if (options.parallel_runtime) {
    tokens.push_back("-automatic");
    tokens.push_back("lmp.lib");
  }
  return drv_make_command(tokens);
}

namespace {

constexpr std::string_view array_size_error = ": illegal array size expression.";
// What the kernel adds for a variable-length array inside a structure or of several dimensions.
constexpr std::string_view array_dimensions_error = ": illegal array dimensions.";
constexpr std::string_view large_integer_error = ": illegal arithmetic constant \"";  // then the name, "\"."

// Whether the console lines hold errors and every one holds one of the messages.
bool only_errors_with(const std::string& console, std::initializer_list<std::string_view> messages) {
  bool any = false;
  std::size_t start = 0;
  while (start < console.size()) {
    std::size_t end = console.find('\n', start);
    if (end == std::string::npos) end = console.size();
    std::string_view line(console.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.substr(0, 6) == "Error:") {
      if (std::none_of(messages.begin(), messages.end(),
                       [&](std::string_view m) { return line.find(m) != std::string_view::npos; }))
        return false;
      any = true;
    }
    start = end + 1;
  }
  return any;
}

}  // namespace

bool drv_only_array_size_errors(const std::string& console) {
  return only_errors_with(console, {array_size_error, array_dimensions_error});
}

std::string drv_variable_array_warning(const std::string& source) {
  return "Warning: a variable-length array in " + source +
         " is not taken by the kernel; compiled without optimization";
}

bool drv_only_unrepresentable_errors(const std::string& console) {
  return only_errors_with(console, {array_size_error, array_dimensions_error, large_integer_error});
}

std::string drv_large_integer_warning(const std::string& source) {
  return "Warning: an enumerator beyond int in " + source + " is not taken by the kernel; compiled without optimization";
}

std::string drv_first_kernel_error(const std::string& console) {
  std::size_t start = 0;
  while (start < console.size()) {
    std::size_t end = console.find('\n', start);
    if (end == std::string::npos) end = console.size();
    std::string line = console.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Error: ", 0) == 0) {
      line.erase(0, 7);
      while (!line.empty() && (line.back() == ' ' || line.back() == '.')) line.pop_back();
      // "line 10, column 20, file x.c:  syntax error": one blank after the colon.
      const std::size_t colon = line.find(":  ");
      if (colon != std::string::npos) line.erase(colon + 1, 1);
      return line;
    }
    start = end + 1;
  }
  return {};
}

std::string drv_not_taken_warning(const std::string& source, const std::string& error) {
  return "Warning: " + source + " is not taken by the kernel (" + error + "); compiled without optimization";
}

bool drv_heap_exhausted(const std::string& console) {
  return console.find(" ***** Unable to allocate additional memory.") != std::string::npos;
}

namespace {

// Whether the host compiler, in the user's dialect, takes the unit the kernel refused: its
// preprocessed text, checked for syntax only, with nothing shown.
bool host_takes(const std::string& source, const driver_options& options, const tool_settings& tools) {
  std::vector<std::string> tokens{tools.compiler, tools.compile_only_switch, "-fsyntax-only", "-x", "cpp-output",
                                  path_attribute_scan_name(source)};
  const std::vector<std::string> arguments = drv_without_dependency_switches(options.compiler_arguments);
  tokens.insert(tokens.end(), arguments.begin(), arguments.end());
  tokens.push_back(tools.object_switch + "/dev/null");
  const driver_command command = drv_make_command(tokens);
  if (options.verbose) std::cout << command.text << "\n";
  return platform::run_program(command.argv, "/dev/null", "/dev/null").succeeded();
}

// The source goes around the kernel: the warning on standard error (the kernel's console lines,
// where there are any, only with -v), no listing, and the source compiled as it is.
void compile_around(driver_options& options, const std::string& source, const std::string& console,
                    const std::string& warning) {
  if (options.verbose && !console.empty()) pass_console_on(console, true);
  std::cout.flush();
  std::cerr << warning << "\n";
  platform::remove_file(drv_listing_name(options, source));
  options.direct_sources.push_back(source);
}

}  // namespace

bool drv_run_kernel(driver_options& options, const tool_settings& tools, driver_language language,
                    const std::vector<bool>& ready) {
  bool all_good = true;
  for (size_t i = 0; i < options.sources.size(); ++i) {
    const std::string& source = options.sources[i];
    if (drv_compiles_directly(options, source)) continue;  // a layout attribute: no kernel run
    if (i < ready.size() && !ready[i]) {
      all_good = false;
      continue;
    }
    const std::string step = "kernel run on " + source;
    // An older "LOPT_" file must never pass for this run's output.
    const std::string output = path_optimized_name(source);
    if (!platform::empty_file(output)) {
      drv_report_failure(language, step, "cannot write " + output);
      all_good = false;
      continue;
    }
    driver_command command = drv_kernel_command(source, options, tools, language);
    // The kernel's console lines (its banner, messages and error count) go to standard error in one
    // piece, so that they neither mix with what the build prints on standard output nor break
    // another compile's lines; with -v they go to standard output, after the command.
    // The failure line comes after them.
    command.stdout_path = path_kernel_console_name(source);
    if (options.verbose) std::cout << command.text << "\n";
    const platform::run_outcome outcome = platform::run_program(command.argv, command.stdout_path);
    const std::string console = take_console(command.stdout_path);
    const bool good = outcome.end == platform::run_outcome::how::exited && outcome.status <= 1;
    if (!good && language == driver_language::c && outcome.end == platform::run_outcome::how::exited &&
        drv_only_unrepresentable_errors(console)) {
      // A variable-length array or an enumerator beyond int (the host compiler's dialect has them):
      // the unit is compiled as it is, without the kernel, as for the other constructs the kernel
      // does not take.
      compile_around(options, source, console,
                     drv_only_array_size_errors(console) ? drv_variable_array_warning(source)
                                                         : drv_large_integer_warning(source));
      continue;
    }
    // Any other construct the kernel does not take (a designated initializer, a compound literal,
    // ?: without its middle operand ...): when the host compiler takes the unit, it is compiled
    // without the kernel too, with the kernel's first error in the warning. A unit the host
    // compiler refuses as well keeps the kernel's errors and fails.
    const std::string first_error = good ? std::string{} : drv_first_kernel_error(console);
    if (language == driver_language::c && outcome.end == platform::run_outcome::how::exited && outcome.status == 2 &&
        !first_error.empty() && host_takes(source, options, tools)) {
      compile_around(options, source, console, drv_not_taken_warning(source, first_error));
      continue;
    }
    // A unit too large for the kernel's heap limit is valid C all the same: it is compiled without
    // the kernel rather than failing the build.
    if (language == driver_language::c && outcome.end == platform::run_outcome::how::exited &&
        outcome.status == 3 && drv_heap_exhausted(console)) {
      compile_around(options, source, console,
                     drv_not_taken_warning(source, "its heap limit was reached; -kheaplimit=MB raises it"));
      continue;
    }
    pass_console_on(console, options.verbose);
    if (!good) {
      drv_report_failure(language, step, platform::describe_outcome(command.argv.front(), outcome, command.stdout_path));
      // A failed run's listing is not a result.
      platform::remove_file(drv_listing_name(options, source));
      all_good = false;
    } else if (language == driver_language::c) {
      name_source_in_listing(drv_listing_name(options, source),
                             {path_preoptimized_name(source), path_optimized_name(source)}, source);
    }
  }
  // One compile takes every source: with a forced include, which the kernel's output must not
  // get again and a source compiled as it is needs, a source the kernel did not take sends the
  // others around it too.
  if (all_good && language == driver_language::c && drv_has_forced_include(options.compiler_arguments) &&
      !options.direct_sources.empty()) {
    const std::string direct = options.direct_sources.front();
    for (const std::string& source : options.sources) {
      if (drv_compiles_directly(options, source)) continue;
      compile_around(options, source, "",
                     "Warning: " + source + " is compiled without optimization: -include goes to every source of the " +
                         "compile, and " + direct + " is compiled as it is");
    }
  }
  return all_good;
}

driver_command drv_warning_check_command(const std::string& source, const driver_options& options,
                                         const tool_settings& tools) {
  std::vector<std::string> tokens{tools.compiler, tools.compile_only_switch, "-fsyntax-only", "-x", "cpp-output",
                                  path_attribute_scan_name(source)};
  const std::vector<std::string> warnings = drv_warning_arguments(options.compiler_arguments);
  tokens.insert(tokens.end(), warnings.begin(), warnings.end());
  tokens.push_back(tools.object_switch + "/dev/null");
  // The stand-in's messages name the user's source (nothing is written to carry debug lines).
  tokens.push_back("-fdebug-prefix-map=" + path_attribute_scan_name(source) + "=" + source);
  return drv_make_command(tokens);
}

bool drv_check_warnings(const driver_options& options, const tool_settings& tools, std::vector<bool>& ready) {
  if (drv_warning_arguments(options.compiler_arguments).empty()) return true;
  bool good = true;
  for (size_t i = 0; i < options.sources.size() && i < ready.size(); ++i) {
    const std::string& source = options.sources[i];
    if (!ready[i] || drv_compiles_directly(options, source)) continue;
    if (!drv_run_command(drv_warning_check_command(source, options, tools), options, driver_language::c,
                         "the warning checks of " + source)) {
      ready[i] = false;
      good = false;
    }
  }
  return good;
}

bool drv_compile_and_link(const driver_options& options, const tool_settings& tools, driver_language language) {
  bool good = drv_run_command(drv_compile_command(options, tools), options, language, "compile and link");
  // Only a compile without a link leaves objects to move (-fsyntax-only writes none).
  const auto& args = options.compiler_arguments;
  if (!options.optimize || options.preprocess_only || !options.compile_only || !options.object_name.empty() ||
      options.sources.size() < 2 || std::find(args.begin(), args.end(), "-fsyntax-only") != args.end())
    return good;
  const char* suffix = options.assembly_only ? "s" : "o";
  for (const std::string& source : options.sources) {
    if (drv_compiles_directly(options, source)) continue;  // its object has the source's name already
    // The compiler writes each object in the current directory, as cc does.
    const std::string from = path_base_name(path_optimized_name(source)) + "." + suffix;
    const std::string to = drv_default_object_name(options, source);
    if (options.verbose) std::cout << "Moving " << from << " to " << to << "\n";
    platform::remove_file(to);
    std::string error;
    if (!platform::move_file(from, to, error)) {
      drv_report_failure(language, "moving " + from + " to " + to, error);
      good = false;
    }
  }
  return good;
}

void drv_remove_temporaries(const driver_options& options, const tool_settings&) {
  if (!options.optimize || options.preprocess_only) return;
  for (const std::string& source : options.sources) remove_scratch_files(source, options, true);
  if (options.scratch_files.empty()) return;
  if (options.verbose) std::cout << "Removing:" << drv_join_quoted(options.scratch_files) << " \n";
  for (const std::string& name : options.scratch_files) platform::remove_file(name);
}

void drv_remove_temporaries_fortran(const driver_options& options, const tool_settings&) {
  if (!options.optimize) return;
  for (const std::string& source : options.sources) remove_scratch_files(source, options, false);
}

}  // namespace lor
