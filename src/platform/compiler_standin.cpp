#include "platform/compiler_standin.hpp"

#include <algorithm>
#include <cctype>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace lor::platform {
namespace {

std::string extension_of(const std::string& file) {
  std::string ext = std::filesystem::path(file).extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

bool has_extension(const std::vector<std::string>& list, const std::string& file) {
  return std::find(list.begin(), list.end(), extension_of(file)) != list.end();
}

std::string with_extension(const std::string& file, const char* ext) {
  return std::filesystem::path(file).replace_extension(ext).string();
}

// cl's optimization switches in the host compiler's terms.
std::string optimization_switch(const std::string& arg) {
  if (arg == "-Od") return "-O0";
  if (arg == "-Ox" || arg == "-Ot") return "-O2";
  return arg;
}

// The host compiler's switches whose value is the next argument, but for those handled apart.
bool switch_takes_value(const std::string& a) {
  static const std::vector<std::string> switches{
      "-include", "-imacros", "-isystem", "-idirafter", "-iprefix", "-iwithprefix", "-iwithprefixbefore",
      "-isysroot", "-iquote", "-imultilib", "-Xassembler", "-Xpreprocessor", "-aux-info", "--param", "-A",
      "-wrapper"};
  return std::find(switches.begin(), switches.end(), a) != switches.end();
}

// The source, under -x LANG when it has a language of its own (and -x none after it).
void append_source(std::vector<std::string>& argv, const std::string& source, const std::string& language) {
  if (!language.empty()) argv.insert(argv.end(), {"-x", language});
  argv.push_back(source);
  if (!language.empty()) argv.insert(argv.end(), {"-x", "none"});
}

// A switch that asks the host compiler about itself (its version, machine, search directories, the
// file or program it would use): without input files the host compiler answers and does nothing else.
bool is_query_switch(const std::string& a) {
  return a.starts_with("-print-") || a.starts_with("--print-") || a == "-dumpversion" || a == "-dumpfullversion" ||
         a == "-dumpmachine" || a == "-dumpspecs" || a == "-v" || a == "--version" || a == "--help" ||
         a == "--target-help";
}

// One link input in command-line order: a file, a link switch, or the object of source number n.
struct link_item {
  std::string text;
  int source = -1;
};

struct parsed_request {
  bool preprocess_only = false;
  bool normal_preprocess = false;  // -E
  bool compile_only = false;
  bool assembly = false;  // -S: each compile writes assembly
  bool openmp = false;
  bool parallel_runtime = false;
  std::string exe_name;
  std::string object_name;
  std::string output_name;  // -o
  std::vector<std::string> sources;
  std::vector<std::string> languages;      // per source: the -x language it was given under, or ""
  std::vector<std::string> compile_flags;  // -I, -D, -U, -O and passed-through switches
  std::vector<std::string> shared_flags;   // passed-through switches, also given to the link
  std::vector<link_item> link_items;
  std::string first_file;
  std::vector<std::pair<std::string, std::string>> shown_names;  // -fdebug-prefix-map=OLD=NEW
  std::string error;
};

// The name a message gives a file: the NEW of a -fdebug-prefix-map=OLD=NEW whose OLD is the file
// (a driver's scratch file that stands for the user's source), else the file itself.
std::string shown_name(const parsed_request& r, const std::string& file) {
  for (const auto& [old_name, new_name] : r.shown_names)
    if (old_name == file) return new_name;
  return file;
}

parsed_request parse_request(const standin_config& config, const std::vector<std::string>& args) {
  parsed_request r;
  auto take_value = [&](size_t& i, const std::string& sw) -> std::string {
    if (i + 1 >= args.size()) {
      r.error = sw + " needs a value";
      return "";
    }
    return args[++i];
  };
  // -x LANG holds for the files after it, up to the next -x (gcc's rule): such a file, standard
  // input ("-") among them, is a source compiled under that language, whatever its name.
  std::string language;
  for (size_t i = 0; i < args.size() && r.error.empty(); ++i) {
    const std::string& a = args[i];
    if (a.empty()) continue;
    if (a[0] != '-' || a == "-") {
      if (a == "lmp.lib") {
        r.parallel_runtime = true;
      } else if (!language.empty() || has_extension(config.source_extensions, a)) {
        r.link_items.push_back({"", static_cast<int>(r.sources.size())});
        r.sources.push_back(a);
        r.languages.push_back(language);
      } else {
        r.link_items.push_back({a});
      }
      if (r.first_file.empty() && a != "lmp.lib") r.first_file = a;
      continue;
    }
    if (a == "-x" || (a.starts_with("-x") && a.size() > 2)) {
      language = a == "-x" ? take_value(i, a) : a.substr(2);
      if (language == "none") language.clear();
    } else if (a == "-EP") {
      r.preprocess_only = true;
    } else if (a == "-E") {
      r.preprocess_only = true;
      r.normal_preprocess = true;
    } else if (a == "-c") {
      r.compile_only = true;
    } else if (a == "-S") {
      r.compile_only = true;
      r.assembly = true;
    } else if (a == "-automatic") {
      r.openmp = true;
    } else if (a.starts_with("-lor=") || a.starts_with("-optimizer=")) {
      // The drivers' kernel setting reaches the compiler too; it means nothing here.
    } else if (a.starts_with("-Fe")) {
      r.exe_name = a.substr(3);
      if (r.exe_name.empty()) r.error = "-Fe needs a file name";
    } else if (a.starts_with("-Fo")) {
      r.object_name = a.substr(3);
      if (r.object_name.empty()) r.error = "-Fo needs a file name";
    } else if (a == "-o") {
      r.output_name = take_value(i, a);
    } else if (a.starts_with("-o")) {
      r.output_name = a.substr(2);
    } else if (a == "-I" || a == "-D" || a == "-U") {
      std::string value = take_value(i, a);
      r.compile_flags.push_back(a + value);
    } else if (a.starts_with("-I") || a.starts_with("-D") || a.starts_with("-U")) {
      r.compile_flags.push_back(a);
    } else if (a.starts_with("-O")) {
      r.compile_flags.push_back(optimization_switch(a));
    } else if (a == "-l" || a == "-L") {
      std::string value = take_value(i, a);
      r.link_items.push_back({a + value});
    } else if (a.starts_with("-l") || a.starts_with("-L") || a.starts_with("-Wl,")) {
      r.link_items.push_back({a});
    } else if (a == "-Xlinker" || a == "-u" || a == "-T" || a == "-z" || a == "-e") {
      std::string value = take_value(i, a);
      r.link_items.push_back({a});
      r.link_items.push_back({value});
    } else if (a == "-M" || a == "-MM") {
      // The dependency rules alone, as -E with them gives them: nothing is compiled.
      r.preprocess_only = true;
      r.normal_preprocess = true;
      r.compile_flags.push_back(a);
    } else if (a == "-fsyntax-only") {
      // The compiles check the sources and write nothing; nothing is linked.
      r.compile_only = true;
      r.compile_flags.push_back(a);
    } else if (a == "-MD" || a == "-MMD" || a == "-MP" || a.starts_with("-MF") || a.starts_with("-MT") ||
               a.starts_with("-MQ")) {
      // Dependency output: the compiles write it, the link has nothing to say.
      r.compile_flags.push_back(a);
      if (a == "-MF" || a == "-MT" || a == "-MQ") r.compile_flags.push_back(take_value(i, a));
    } else if (a.starts_with("-fdebug-prefix-map=") && a.find('=', 19) != std::string::npos) {
      const size_t equal = a.find('=', 19);
      r.shown_names.emplace_back(a.substr(19, equal - 19), a.substr(equal + 1));
      r.compile_flags.push_back(a);
    } else if (switch_takes_value(a)) {
      std::string value = take_value(i, a);
      r.compile_flags.insert(r.compile_flags.end(), {a, value});
      r.shared_flags.insert(r.shared_flags.end(), {a, value});
    } else {
      r.compile_flags.push_back(a);
      r.shared_flags.push_back(a);
    }
  }
  return r;
}

}  // namespace

standin_config cl_standin_config() {
  return standin_config{
      "cl",
      "cc",
      // -EP: the host compiler's own dialect (the user's -std, else its default) and predefined
      // macros, as a compile of the source sees them; what the headers then show the kernel is
      // the pre-optimization's to take.
      {"-E", "-w"},
      // What the host compiler compiles by its name (C, C++, assembly); any other file is the link's.
      {"c", "i", "cc", "cp", "cxx", "cpp", "CPP", "c++", "C", "ii", "s", "S", "sx", "m", "mi"},
      {},
      {"-lm"},
      {"-fwrapv", "-D__int64=long long"},
      true,
  };
}

standin_config fl32_standin_config() {
  return standin_config{
      "fl32",
      "gfortran",
      {"-E", "-P", "-cpp"},
      {"f", "for", "fort", "f77", "f90", "F", "FOR", "FORT", "F77", "F90", "c"},
      {"fort", "f77", "FORT", "F77"},
      {"-lm"},
      {},
  };
}

bool standin_links(const standin_config& config, const std::vector<std::string>& args) {
  const parsed_request r = parse_request(config, args);
  return r.error.empty() && !r.preprocess_only && !r.compile_only && r.object_name.empty() && !r.sources.empty();
}

standin_plan standin_make_plan(const standin_config& config, const std::vector<std::string>& args,
                               const std::string& runtime_lib_dir,
                               const std::string& runtime_include_dir,
                               const std::string& link_object_dir) {
  standin_plan plan;
  parsed_request r = parse_request(config, args);
  if (!r.error.empty()) {
    plan.error = r.error;
    return plan;
  }
  std::vector<std::string> runtime_includes;
  if (path_exists(runtime_include_dir + "/lor/lorio.h")) runtime_includes.push_back("-I" + runtime_include_dir);
  const bool openmp = r.openmp || r.parallel_runtime;

  if (r.preprocess_only) {
    if (r.sources.empty()) {
      plan.error = "no source file to preprocess";
      return plan;
    }
    standin_command c{standin_command::step::preprocess, r.sources.front(), {config.host_compiler}, false, ""};
    if (r.normal_preprocess) {
      // What a compile of the source sees: the host compiler's own mode and its line markers.
      c.argv.push_back("-E");
      c.argv.insert(c.argv.end(), config.compile_switches.begin(), config.compile_switches.end());
    } else {
      c.argv.insert(c.argv.end(), config.preprocess_switches.begin(), config.preprocess_switches.end());
      c.filter_markers = config.kernel_line_markers;
    }
    c.output = r.output_name;
    c.argv.insert(c.argv.end(), runtime_includes.begin(), runtime_includes.end());
    c.argv.insert(c.argv.end(), r.compile_flags.begin(), r.compile_flags.end());
    for (size_t n = 0; n < r.sources.size(); ++n) append_source(c.argv, r.sources[n], r.languages[n]);
    if (!c.filter_markers && !c.output.empty()) c.argv.insert(c.argv.end(), {"-o", c.output});
    plan.commands.push_back(std::move(c));
    return plan;
  }

  if (!r.object_name.empty() && r.sources.size() > 1) {
    plan.error = "-Fo names one object file, but " + std::to_string(r.sources.size()) + " sources are given";
    return plan;
  }
  if (r.sources.empty() && r.link_items.empty() &&
      std::any_of(r.compile_flags.begin(), r.compile_flags.end(), is_query_switch)) {
    standin_command c{standin_command::step::query, config.host_compiler, {config.host_compiler}, false, ""};
    c.argv.insert(c.argv.end(), r.compile_flags.begin(), r.compile_flags.end());
    plan.commands.push_back(std::move(c));
    return plan;
  }
  if (r.sources.empty() && r.link_items.empty()) {
    plan.error = "no input files";
    return plan;
  }
  std::string single_object = !r.object_name.empty() ? r.object_name
                              : (r.compile_only && r.sources.size() == 1) ? r.output_name
                                                                          : "";
  std::vector<std::string> objects;
  const std::string object_dir = r.compile_only || link_object_dir.empty() ? "" : link_object_dir + "/";
  for (size_t n = 0; n < r.sources.size(); ++n) {
    const std::string& source = r.sources[n];
    // As cc: the object (or with -S the assembly) in the current directory, the source's base name;
    // a link's objects in its private directory, where a second source of one base name gets "_2".
    std::string object = object_dir + with_extension(std::filesystem::path(source).filename().string(),
                                                     r.assembly ? ".s" : ".o");
    for (int n = 2; !object_dir.empty() && std::find(objects.begin(), objects.end(), object) != objects.end(); ++n)
      object = object_dir + std::filesystem::path(source).stem().string() + "_" + std::to_string(n) + ".o";
    if (!single_object.empty()) object = single_object;
    objects.push_back(object);
    standin_command c{standin_command::step::compile, shown_name(r, source),
                      {config.host_compiler, r.assembly ? "-S" : "-c"}, false, ""};
    c.argv.insert(c.argv.end(), config.compile_switches.begin(), config.compile_switches.end());
    c.argv.insert(c.argv.end(), r.compile_flags.begin(), r.compile_flags.end());
    c.argv.insert(c.argv.end(), runtime_includes.begin(), runtime_includes.end());
    // The kernel's C calls the parallel runtime and needs no OpenMP to compile: the user's own
    // OpenMP directives stay as the user's switches make them (without -fopenmp the host compiler
    // ignores them, as cc's build does). Only the link takes -fopenmp, for the runtime.
    if (openmp && config.name != "cl") c.argv.push_back("-fopenmp");
    std::string source_language = r.languages[n];
    if (source_language.empty() && has_extension(config.fixed_form_extensions, source)) {
      const bool upper_case = std::isupper(static_cast<unsigned char>(extension_of(source)[0]));
      source_language = upper_case ? "f77-cpp-input" : "f77";
    }
    append_source(c.argv, source, source_language);
    c.argv.insert(c.argv.end(), {"-o", object});
    plan.commands.push_back(std::move(c));
  }
  if (r.compile_only) return plan;

  std::string exe = !r.exe_name.empty()       ? r.exe_name
                    : !r.output_name.empty() ? r.output_name
                                             : std::string("a.out");
  standin_command link{standin_command::step::link, exe, {config.host_compiler, "-o", exe}, false, ""};
  link.argv.insert(link.argv.end(), r.shared_flags.begin(), r.shared_flags.end());
  for (const link_item& item : r.link_items) {
    link.argv.push_back(item.source >= 0 ? objects[static_cast<size_t>(item.source)] : item.text);
  }
  if (r.parallel_runtime) {
    std::string lmp = runtime_lib_dir + "/liblmp.a";
    if (!path_exists(lmp)) {
      plan.error = "the parallel runtime " + lmp + " is not built";
      return plan;
    }
    link.argv.push_back(lmp);
  }
  if (path_exists(runtime_lib_dir + "/liblorio.a")) link.argv.push_back(runtime_lib_dir + "/liblorio.a");
  if (openmp) link.argv.push_back("-fopenmp");
  link.argv.insert(link.argv.end(), config.link_libraries.begin(), config.link_libraries.end());
  plan.commands.push_back(std::move(link));
  return plan;
}

std::string standin_kernel_line_marker(const std::string& line) {
  // "#" blanks digits blanks "name" then the flags, each a digit.
  size_t i = 0;
  auto blanks = [&] {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  };
  blanks();
  if (i >= line.size() || line[i] != '#') return line;
  ++i;
  blanks();
  const size_t digits = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  if (i == digits) return line;
  blanks();
  if (i >= line.size() || line[i] != '"') return line;
  for (++i; i < line.size() && line[i] != '"'; ++i)
    if (line[i] == '\\') ++i;
  if (i >= line.size()) return line;
  std::string kept = line.substr(0, ++i);
  std::vector<std::string> flags;
  while (i < line.size()) {
    blanks();
    const size_t start = i;
    while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
    if (i == start) {
      if (i < line.size()) return line;  // not a line marker's tail
      break;
    }
    flags.push_back(line.substr(start, i - start));
  }
  for (const std::string& flag : flags)
    if (flag != "3" && flag != "4") kept += " " + flag;
  return kept;
}

namespace {

// Runs a preprocess command whose output goes through the kernel's marker forms: the host
// compiler writes a private temporary file, which is then copied, a line at a time.
run_outcome run_filtered_preprocess(const standin_command& c, std::string& failure) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string name = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/lor_cl_XXXXXX";
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    failure = "cannot make a temporary file";
    return {};
  }
  close(fd);
  std::vector<std::string> argv = c.argv;
  argv.insert(argv.end(), {"-o", name});
  run_outcome outcome = run_program(argv);
  if (outcome.succeeded()) {
    std::ifstream in(name, std::ios::binary);
    std::ofstream file;
    if (!c.output.empty()) file.open(c.output, std::ios::binary | std::ios::trunc);
    std::ostream& out = c.output.empty() ? std::cout : file;
    std::string line;
    while (std::getline(in, line)) out << standin_kernel_line_marker(line) << '\n';
    out.flush();
    if (!in.eof() || !out) failure = "cannot copy the preprocessed text";
  }
  std::remove(name.c_str());
  return outcome;
}

}  // namespace

int standin_main(const standin_config& config, int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::string home = self_directory();
  // A link's objects are the run's own, as cc's are: made in a private directory and removed after.
  std::string object_dir;
  if (standin_links(config, args)) {
    const char* tmpdir = std::getenv("TMPDIR");
    object_dir = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp") + "/lor_cl_XXXXXX";
    if (mkdtemp(object_dir.data()) == nullptr) {
      std::cerr << config.name << ": cannot make a directory for the objects in " << object_dir << "\n";
      return 1;
    }
  }
  struct directory_removal {
    std::string dir;
    ~directory_removal() {
      std::error_code ec;
      if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
  } removal{object_dir};
  standin_plan plan = standin_make_plan(config, args, home + "../lib", home + "../include", object_dir);
  if (!plan.error.empty()) {
    std::cerr << config.name << ": " << plan.error << "\n";
    return 1;
  }
  // Every source is compiled, so that all their errors show; a failed compile stops the link.
  bool compile_failed = false;
  for (const standin_command& c : plan.commands) {
    if (c.kind == standin_command::step::link && compile_failed) return 1;
    std::string failure;
    run_outcome outcome = c.filter_markers ? run_filtered_preprocess(c, failure) : run_program(c.argv);
    if (!failure.empty()) {
      std::cerr << config.name << ": preprocessing " << c.file << " failed: " << failure << "\n";
      return 1;
    }
    if (outcome.succeeded()) continue;
    // A query the host compiler refused: its own message said why.
    if (c.kind == standin_command::step::query && outcome.end == run_outcome::how::exited) return outcome.status;
    const char* what = c.kind == standin_command::step::preprocess ? "preprocessing "
                       : c.kind == standin_command::step::compile  ? "compiling "
                       : c.kind == standin_command::step::query    ? "running "
                                                                   : "linking ";
    std::cerr << config.name << ": " << what << c.file << " failed: " << describe_outcome(c.argv[0], outcome) << "\n";
    if (c.kind != standin_command::step::compile) return 1;
    compile_failed = true;
  }
  return compile_failed ? 1 : 0;
}

}  // namespace lor::platform
