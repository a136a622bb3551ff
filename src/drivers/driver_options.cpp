#include "drivers/driver_options.hpp"

#include <fstream>
#include <iostream>

#include "drivers/path_names.hpp"

namespace lor {
namespace {

// The words of a response file, split at white space; a file that cannot be read gives none.
void append_response_file(const std::string& name, std::vector<std::string>& out) {
  std::ifstream file(name, std::ios::binary);
  std::string word;
  while (file >> word) out.push_back(word);
}

// Handles one argument outside a collection group: a response file or the argument itself.
bool expand_one(const std::string& arg, std::vector<std::string>& out) {
  if (arg.empty()) return false;
  if (arg[0] == '@') {
    append_response_file(arg.substr(1), out);
  } else {
    out.push_back(arg);
  }
  return true;
}

void select_switches(tool_settings& tools) {
  const std::string base = path_base_name(tools.compiler);
  if (base == "f90" || base == "f77" || base == "df") {
    tools.exe_switch = "-exe:";
    tools.object_switch = "-object:";
    return;
  }
  tools.exe_switch = "-Fe";
  tools.object_switch = "-Fo";
  if (base != "cl" && base != "fl32") std::cerr << "Warning: unknown compiler " << tools.compiler << "\n";
}

}  // namespace

bool drv_compiles_directly(const driver_options& options, const std::string& source) {
  for (const std::string& direct : options.direct_sources)
    if (direct == source) return true;
  return false;
}

const char* drv_program_name(driver_language language) {
  return language == driver_language::c ? "lorc" : "lorf";
}

bool drv_expand_arguments(const std::vector<std::string>& args, std::vector<std::string>& expanded) {
  bool collecting = false;
  std::string collected;
  for (const std::string& arg : args) {
    if (arg == "-quotestart") {
      collecting = true;
      collected.clear();
    } else if (arg == "-quoteend") {
      collecting = false;
      if (!expand_one(collected, expanded)) return false;
    } else if (arg == "-quotespace") {
      collected += ' ';
    } else if (collecting) {
      collected += arg;
    } else if (!expand_one(arg, expanded)) {
      return false;
    }
  }
  return true;
}

std::vector<std::string> drv_classify_arguments(const std::vector<std::string>& expanded,
                                                tool_settings& tools) {
  std::vector<std::string> classified;
  for (const std::string& arg : expanded) {
    if (rcstr_begins_with(arg, "-optimizer=")) {
      tools.kernel = arg.substr(11);
    } else if (rcstr_begins_with(arg, "-lor=")) {
      tools.kernel = arg.substr(5);
    } else if (rcstr_begins_with(arg, "-compiler=")) {
      tools.compiler = arg.substr(10);
      continue;
    } else if (rcstr_begins_with(arg, "-preprocess_switch=")) {
      tools.preprocess_switch = arg.substr(19);
      continue;
    }
    classified.push_back(arg);
  }
  return classified;
}

void drv_identify_compiler(tool_settings& tools) {
  if (tools.compiler.empty()) tools.compiler = "cl";
  if (tools.kernel.empty()) tools.kernel = "lorckern";
  if (tools.preprocess_switch.empty()) tools.preprocess_switch = "-EP";
  select_switches(tools);
}

void drv_identify_compiler_fortran(tool_settings& tools) {
  if (tools.compiler.empty()) tools.compiler = "fl32";
  if (tools.kernel.empty()) tools.kernel = "lorfkern";
  select_switches(tools);
}

void drv_parse_options(const std::vector<std::string>& classified, driver_options& options,
                       const tool_settings& tools, driver_language language) {
  options.parallel_runtime = false;
  for (const std::string& arg : classified) {
    if (arg.empty()) continue;
    if (arg[0] != '-') {
      bool source = language == driver_language::c ? drv_is_source_file(arg) : drv_is_source_file_fortran(arg);
      (source ? options.sources : options.other_files).push_back(arg);
      continue;
    }
    if (arg == "-optimize" || arg == "-lor") {
      options.optimize = true;
    } else if (arg.size() >= 2 && (arg[1] == 'k' || arg[1] == 'K')) {
      std::string option = "-" + arg.substr(2);
      if (option == "-conc" || option == "-concurrentize" || option == "-parallelrtl") {
        options.parallel_runtime = true;
      } else if (option == "-noparallelrtl" || option == "-dr=ak") {
        options.parallel_runtime = false;
      }
      options.kernel_options.push_back(option);
      options.optimize = true;
    } else if (rcstr_begins_with(arg, tools.exe_switch)) {
      options.exe_name = arg.substr(tools.exe_switch.size());
    } else if (rcstr_begins_with(arg, tools.object_switch)) {
      options.object_name = arg.substr(tools.object_switch.size());
    } else if (arg == "-v") {
      options.verbose = true;
    } else if (arg == "-nocompile") {
      options.no_compile = true;
    } else if (arg == "-nocleanup") {
      options.cleanup = false;
    } else if (arg == "-cleanup") {
      options.cleanup = true;
    } else {
      options.compiler_arguments.push_back(arg);
    }
  }
}

void drv_read_arguments(const std::vector<std::string>& expanded, driver_language language,
                        driver_options& options, tool_settings& tools) {
  const std::vector<std::string> classified = drv_classify_arguments(expanded, tools);
  if (language == driver_language::c) {
    drv_identify_compiler(tools);
  } else {
    drv_identify_compiler_fortran(tools);
  }
  drv_parse_options(classified, options, tools, language);
}

}  // namespace lor
