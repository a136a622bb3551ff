#include "drivers/driver_steps.hpp"

#include <iostream>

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

}  // namespace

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
  tokens.push_back("-list=" + path_short_name(path_change_extension(source, "out")));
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
    tokens.insert(tokens.end(), options.other_files.begin(), options.other_files.end());
    tokens.insert(tokens.end(), options.compiler_arguments.begin(), options.compiler_arguments.end());
    if (!options.output_name.empty()) tokens.insert(tokens.end(), {"-o", options.output_name});
    return drv_make_command(tokens);
  }
  if (options.compile_only) {
    // Nothing is linked: no executable to name.
  } else if (!options.exe_name.empty()) {
    tokens.push_back(tools.exe_switch + options.exe_name);
  } else if (!options.sources.empty()) {
    tokens.push_back(tools.exe_switch + path_change_extension(options.sources.front(), "exe"));
  }
  if (options.sources.size() == 1) {
    tokens.push_back(tools.object_switch + (options.object_name.empty()
                                                ? path_change_extension(options.sources.front(), "obj")
                                                : options.object_name));
  }
  for (const std::string& source : options.sources) {
    tokens.push_back(options.optimize && !drv_compiles_directly(options, source) ? path_optimized_name(source)
                                                                                : source);
  }
  tokens.insert(tokens.end(), options.other_files.begin(), options.other_files.end());
  // The kernel's output is a scratch file without the source's #include lines: the dependency
  // files come from the preprocessing of the source.
  const std::vector<std::string> arguments = drv_compiles_kernel_output(options)
                                                 ? drv_without_dependency_switches(options.compiler_arguments)
                                                 : options.compiler_arguments;
  tokens.insert(tokens.end(), arguments.begin(), arguments.end());
  // The host compiler's warnings on the kernel's printed text are not the user's: they would only
  // bury the user's own (and fail a -Werror build), so that compile runs with warnings off.
  if (drv_compiles_kernel_output(options)) tokens.push_back("-w");
  if (options.parallel_runtime) {
    tokens.push_back("-automatic");
    tokens.push_back("lmp.lib");
  }
  return drv_make_command(tokens);
}

bool drv_run_kernel(const driver_options& options, const tool_settings& tools, driver_language language,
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
    if (!drv_run_command(drv_kernel_command(source, options, tools, language), options, language, step, 1)) {
      all_good = false;
    }
  }
  return all_good;
}

bool drv_compile_and_link(const driver_options& options, const tool_settings& tools, driver_language language) {
  bool good = drv_run_command(drv_compile_command(options, tools), options, language, "compile and link");
  if (!options.optimize || options.preprocess_only || !options.object_name.empty() || options.sources.size() < 2)
    return good;
  for (const std::string& source : options.sources) {
    if (drv_compiles_directly(options, source)) continue;  // its object has the source's name already
    const std::string from = path_change_extension(path_optimized_name(source), "obj");
    const std::string to = path_change_extension(source, "obj");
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
