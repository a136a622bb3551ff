/*
 * Turns raw command line words into the settings and argument lists that the driver steps work
 * from. Reading goes in stages: response files and quote groups are expanded, tool names are
 * picked out, the compiler's switch spellings are derived from its name, and only then are the
 * options parsed against those spellings. The results lie in driver_options and tool_settings,
 * which the remaining helpers query without changing them, to build object names, dependency
 * switches, warning switches and file lists. Problems found while parsing are left as text in
 * options.error for the caller to report.
 */
#include "drivers/driver_options.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <string_view>
#include <iostream>

#include "drivers/path_names.hpp"

namespace lor {
namespace {

// The words of a response file, split at white space; a file that cannot be read gives none.
void append_response_file(const std::string& name, std::vector<std::string>& out) {
  // Quotes have no meaning here, so a name with a space becomes two words. The words go straight
  // to the output, so one that starts with @ is kept as written and opens no further file.
  std::ifstream file(name, std::ios::binary);
  std::string word;
  while (file >> word) out.push_back(word);
}

// Handles one argument outside a collection group: a response file or the argument itself.
bool expand_one(const std::string& arg, std::vector<std::string>& out) {
  // An empty argument makes the whole expansion fail; the test also has to come before arg[0] is
  // looked at as a prefix.
  if (arg.empty()) return false;
  if (arg[0] == '@') {
    append_response_file(arg.substr(1), out);
  } else {
    out.push_back(arg);
  }
  return true;
}

// Needs tools.compiler to be filled in already. An unknown compiler gets a warning but is still
// given the same -Fe and -Fo switches as cl, so the run goes on.
void select_switches(tool_settings& tools) {
  const std::string base = path_base_name(tools.compiler);
  tools.compile_only_switch = "-c";
  if (base == "f90" || base == "f77" || base == "df") {
    tools.exe_switch = "-exe:";
    tools.object_switch = "-object:";
    return;
  }
  tools.exe_switch = "-Fe";
  tools.object_switch = "-Fo";
  if (base != "cl" && base != "fl32") std::cerr << "Warning: unknown compiler " << tools.compiler << "\n";
}

// These are the spellings whose value is the following argument. The size must match the number of
// entries: a larger one would leave empty views at the end, and an empty argument would then count
// as a switch with a value.
constexpr std::array<std::string_view, 30> switches_with_values{
    "-x", "-MF", "-MT", "-MQ", "-include", "-imacros", "-isystem", "-idirafter", "-iprefix", "-iwithprefix",
    "-iwithprefixbefore", "-isysroot", "-iquote", "-imultilib", "-Xlinker", "-Xassembler", "-Xpreprocessor",
    "-u", "-T", "-z", "-aux-info", "--param", "-I", "-D", "-U", "-L", "-l", "-e", "-A", "-wrapper",
};

}  // namespace

// Compares the whole argument, so -I takes the next one as its value, while -Iinc already holds
// its own and gives false.
bool drv_switch_takes_value(const std::string& arg) {
  for (std::string_view s : switches_with_values)
    if (arg == s) return true;
  return false;
}

// The prefix tests catch joined forms such as -MFa.d. Plain -M and -MM do not match, as they
// select preprocessing only.
bool drv_is_dependency_switch(const std::string& arg) {
  return arg == "-MD" || arg == "-MMD" || arg == "-MP" || arg == "-MF" || arg == "-MT" || arg == "-MQ" ||
         rcstr_begins_with(arg, "-MF") || rcstr_begins_with(arg, "-MT") || rcstr_begins_with(arg, "-MQ");
}

namespace {

// The arguments without the switches `dropped` names, and their values.
template <typename Dropped>
std::vector<std::string> without_switches(const std::vector<std::string>& args, Dropped dropped) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < args.size(); ++i) {
    if (!dropped(args[i])) {
      kept.push_back(args[i]);
    } else if (drv_switch_takes_value(args[i])) {
      // Skipping the value keeps it from being left behind as a file name: {-MF, a.d, -c} gives
      // {-c}, and so does {-MFa.d, -c}, where nothing more is skipped. If the switch is the last
      // argument, the index just passes the end and the loop stops.
      ++i;  // and its value
    }
  }
  return kept;
}

}  // namespace

std::vector<std::string> drv_without_dependency_switches(const std::vector<std::string>& args) {
  return without_switches(args, drv_is_dependency_switch);
}

bool drv_has_forced_include(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "-include") != args.end();
}

// The file named after -include goes with it, because without_switches also drops the value of a
// switch that takes one.
std::vector<std::string> drv_kernel_output_arguments(const std::vector<std::string>& args) {
  return without_switches(args, [](const std::string& a) { return drv_is_dependency_switch(a) || a == "-include"; });
}

std::vector<std::string> drv_other_file_arguments(const driver_options& options) {
  std::vector<std::string> tokens;
  for (size_t i = 0; i < options.other_files.size(); ++i) {
    const std::string& language = options.other_languages[i];
    // Each language is closed with -x none straight after its file, so it cannot reach the next
    // one: a.txt under c gives -x c a.txt -x none. A file with no forced language is passed bare
    // and typed by its name.
    if (!language.empty()) tokens.insert(tokens.end(), {"-x", language});
    tokens.push_back(options.other_files[i]);
    if (!language.empty()) tokens.insert(tokens.end(), {"-x", "none"});
  }
  return tokens;
}

std::string drv_unnamed_c_source_warning(const std::string& file) {
  return "Warning: " + std::string(file == "-" ? "standard input" : file) +
         " is compiled without optimization: the kernel takes C sources named *.c";
}

bool drv_compiles_directly(const driver_options& options, const std::string& source) {
  for (const std::string& direct : options.direct_sources)
    if (direct == source) return true;
  return false;
}

// Only the base name is used, so the default object lies in the current directory, whatever
// directory the source is in.
std::string drv_default_object_name(const driver_options& options, const std::string& source) {
  return path_base_name(source) + (options.assembly_only ? ".s" : ".o");
}

std::string drv_object_name(const driver_options& options, const std::string& source) {
  // A given object name serves only a single source. With two or more, each falls back to its own
  // default, as they would otherwise overwrite one another.
  if (!options.object_name.empty() && options.sources.size() == 1) return options.object_name;
  return drv_default_object_name(options, source);
}

// An empty result means that no directory was named, which is the case when compiling only without
// an object name.
std::string drv_output_directory(const driver_options& options) {
  if (options.compile_only) return options.object_name.empty() ? "" : path_directory(options.object_name);
  return path_directory(options.exe_name);
}

// Adds the dependency file and target when -MD or -MMD asks for them and the user has not named
// them; otherwise the arguments come back unchanged. For a.c with -c -MD -o out/a.o, made is
// out/a.o, so -MF out/a.d and -MQ out/a.o are appended.
std::vector<std::string> drv_dependency_arguments(const driver_options& options, const std::string& source) {
  std::vector<std::string> args = options.compiler_arguments;
  bool wanted = false, file = false, target = false;
  for (const std::string& arg : args) {
    wanted = wanted || arg == "-MD" || arg == "-MMD";
    file = file || rcstr_begins_with(arg, "-MF");
    target = target || rcstr_begins_with(arg, "-MT") || rcstr_begins_with(arg, "-MQ");
  }
  if (!wanted) return args;
  std::string made = drv_object_name(options, source);
  // When one source is compiled and linked in one go, the rule is about the program, so its name
  // replaces the object's.
  if (!options.compile_only && !options.exe_name.empty() && options.sources.size() == 1) made = options.exe_name;
  if (!file) args.insert(args.end(), {"-MF", path_change_extension(made, "d")});
  if (!target) args.insert(args.end(), {"-MQ", made});
  return args;
}

std::vector<std::string> drv_warning_arguments(const std::vector<std::string>& args) {
  std::vector<std::string> kept;
  bool asked = false;
  for (const std::string& arg : args) {
    // A single -w anywhere silences everything, even warning switches that were already collected.
    if (arg == "-w") return {};
    // -Wl, -Wa, and -Wp, hand options to the linker, assembler and preprocessor, so they are no
    // warning switches despite their prefix.
    const bool warning = rcstr_begins_with(arg, "-W") && !rcstr_begins_with(arg, "-Wl,") &&
                         !rcstr_begins_with(arg, "-Wa,") && !rcstr_begins_with(arg, "-Wp,");
    const bool pedantic = arg == "-pedantic" || arg == "-pedantic-errors" || arg == "-Wpedantic";
    asked = asked || warning || pedantic;
    if (warning || pedantic || rcstr_begins_with(arg, "-std=") || arg == "-ansi" ||
        rcstr_begins_with(arg, "-fdiagnostics-"))
      kept.push_back(arg);
  }
  // The -std= and similar switches only matter beside a warning request: {-std=c99, -O2} gives an
  // empty list, {-std=c99, -Wall, -O2} gives {-std=c99, -Wall}.
  return asked ? kept : std::vector<std::string>{};
}

const char* drv_program_name(driver_language language) {
  return language == driver_language::c ? "lorc" : "lorf";
}

// Arguments between -quotestart and -quoteend are joined without a separator into one, and a blank
// comes only from -quotespace: a, -quotespace, b gives "a b". On a false return, expanded may
// already hold the arguments before the failing one.
bool drv_expand_arguments(const std::vector<std::string>& args, std::vector<std::string>& expanded) {
  bool collecting = false;
  std::string collected;
  for (const std::string& arg : args) {
    if (arg == "-quotestart") {
      collecting = true;
      collected.clear();
    } else if (arg == "-quoteend") {
      collecting = false;
      // The joined text is treated like a plain argument, so a group can name a response file
      // whose name has blanks, and an empty group fails.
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

// Each substr offset is the length of the prefix just matched, so -compiler=df gives df. When a
// setting is repeated, the last one wins.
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
      // Skips the push below, so the driver's own setting never reaches the parser or the
      // compiler.
      continue;
    } else if (rcstr_begins_with(arg, "-preprocess_switch=")) {
      tools.preprocess_switch = arg.substr(19);
      continue;
    }
    classified.push_back(arg);
  }
  return classified;
}

// Defaults fill only what the command line left empty. select_switches must come last, since it
// reads the compiler name settled here.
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
  // Off at first, then set by each kernel option that concerns it, so the last one decides: -kconc
  // followed by -knoparallelrtl leaves it off.
  options.parallel_runtime = false;
  // What -o names depends on whether only a compile is wanted, and -c or -S may follow it, so the
  // choice waits until all arguments are read.
  bool output_given = false;
  // The -x language in force: as the compiler's, it holds for the files after it until the next -x.
  std::string forced;
  for (size_t i = 0; i < classified.size(); ++i) {
    const std::string& arg = classified[i];
    if (arg.empty()) continue;
    if (arg[0] != '-' || arg == "-") {
      bool source = arg != "-" &&
                    (language == driver_language::c ? drv_is_source_file(arg) : drv_is_source_file_fortran(arg));
      // A source under -x c is a source as its name says; under another language it is not one.
      if (!forced.empty() && !(language == driver_language::c && forced == "c")) source = false;
      if (source) {
        options.sources.push_back(arg);
      } else {
        options.other_files.push_back(arg);
        // Pushed together with the file, even when empty, because other_files and other_languages
        // are read by the same index.
        options.other_languages.push_back(forced);
      }
      continue;
    }
    if (arg == "-x" || (rcstr_begins_with(arg, "-x") && arg.size() > 2)) {
      if (arg == "-x" && i + 1 >= classified.size()) {
        options.error = "missing language after -x";
      } else {
        // Accepts both -x c and -xc; the first form also consumes the next argument, so it is not
        // taken for a file.
        forced = arg == "-x" ? classified[++i] : arg.substr(2);
        if (forced == "none") forced.clear();
      }
    } else if (arg == "-optimize" || arg == "-lor") {
      // Has to be tested before the joined -o form below, which would otherwise read -optimize as
      // an output file called ptimize.
      options.optimize = true;
    } else if (arg.size() >= 2 && (arg[1] == 'k' || arg[1] == 'K')) {
      // Drops the k and keeps the dash: -kdr=ak becomes -dr=ak. Any argument whose second
      // character is k or K lands here, so no such switch reaches the compiler.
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
    } else if (!tools.compile_only_switch.empty() && arg == tools.compile_only_switch) {
      options.compile_only = true;
      options.compiler_arguments.push_back(arg);
    } else if (arg == "-S") {
      // As cc -S: the compiles write assembly, and nothing is linked.
      options.compile_only = true;
      options.assembly_only = true;
      options.compiler_arguments.push_back(arg);
    } else if ((arg == "-E" || arg == "-M" || arg == "-MM") && language == driver_language::c) {
      // -M and -MM give the dependency rules of the preprocessing, as -E gives its text.
      options.preprocess_only = true;
      options.compiler_arguments.push_back(arg);
    } else if (arg == "-fsyntax-only") {
      // As cc: the sources are checked, nothing is written or linked.
      options.compile_only = true;
      options.compiler_arguments.push_back(arg);
    } else if (arg == "-o") {
      if (i + 1 >= classified.size() || classified[i + 1].empty()) {
        options.error = "missing file name after -o";
      } else {
        options.output_name = classified[++i];
        output_given = true;
      }
    } else if (rcstr_begins_with(arg, "-o") && !rcstr_begins_with(arg, "-optimizer=")) {
      options.output_name = arg.substr(2);
      output_given = true;
    } else if (arg == "-nocompile") {
      options.no_compile = true;
    } else if (arg == "-nocleanup") {
      options.cleanup = false;
    } else if (arg == "-cleanup") {
      options.cleanup = true;
    } else {
      options.compiler_arguments.push_back(arg);
      // The value travels with its switch; left to the next round, inc in -I inc would be taken
      // for an input file.
      if (drv_switch_takes_value(arg) && i + 1 < classified.size()) options.compiler_arguments.push_back(classified[++i]);
      // The kernel folds plain chars as the host compiler will compile them.
      if (language == driver_language::c && (arg == "-funsigned-char" || arg == "-fno-signed-char"))
        options.kernel_options.push_back("-unsigned");
      if (language == driver_language::c && (arg == "-fsigned-char" || arg == "-fno-unsigned-char"))
        options.kernel_options.push_back("-signed");
    }
  }
  // -v without a file asks the compiler for its version and its programs, as cc -v does.
  if (options.verbose && options.sources.empty() && options.other_files.empty())
    options.compiler_arguments.push_back("-v");
  // With preprocessing only, the name stays in output_name and is given neither to the program nor
  // to an object.
  if (!output_given || options.preprocess_only) return;
  if (!options.compile_only) {
    // Replaces a name given earlier through the compiler's own switch, as the object name below
    // does too.
    options.exe_name = options.output_name;
  } else if (options.sources.size() + options.other_files.size() > 1) {
    // Counts sources and other files together: -c a.c b.o -o x.o has two and is refused.
    options.error = "-o names one object file, but more than one file is given with " +
                    (options.assembly_only ? std::string("-S") : tools.compile_only_switch);
  } else {
    options.object_name = options.output_name;
  }
}

// --help and --version count only as the sole argument. Beside others they go through the normal
// run, where the parser passes them on to the compiler.
driver_request drv_request_of(const std::vector<std::string>& args) {
  if (args.empty()) return driver_request::usage;
  if (args.size() == 1 && args[0] == "--help") return driver_request::help;
  if (args.size() == 1 && args[0] == "--version") return driver_request::version;
  return driver_request::run;
}

std::string drv_version_text(driver_language language) {
  return std::string(drv_program_name(language)) + " (LOR) 5.1\n";
}

std::string drv_usage_text(driver_language language) {
  const bool c = language == driver_language::c;
  const std::string name = drv_program_name(language);
  return "Usage: " + name + " [options] files...\n"
         "Compiles and links like the compiler (" + std::string(c ? "cl" : "fl32") +
         "), through the optimizing kernel with -optimize.\n"
         "Options of " + name + ":\n"
         "  -optimize, -lor     run the kernel on every source\n"
         "  -kOPTION            pass -OPTION to the kernel (turns -optimize on)\n"
         "  -o NAME             the program, or with -c the object file\n"
         "  -v                  print every command before it runs\n"
         "  -nocompile          stop after the kernel; keep its output (LOPT_ files)\n"
         "  -nocleanup          keep the scratch files (" + std::string(c ? "LPREP_, LPREO_, LPREA_, " : "") +
         "LOPT_)\n"
         "  -compiler=NAME      the compiler (default " + std::string(c ? "cl" : "fl32") + ")\n"
         "  -lor=NAME           the kernel program (default " + std::string(c ? "lorckern" : "lorfkern") + ")\n"
         "  @FILE               read more arguments from FILE\n"
         "Every other option goes to the compiler.\n"
         "With -optimize the kernel writes its listing beside the object (x.c gives x.out) and its\n"
         "messages into errors.txt in the current directory; the scratch files are in a directory\n"
         "of the run's own under TMPDIR (beside each source with -nocleanup or -nocompile).\n";
}

// The order is fixed: classifying finds the compiler's name, identifying derives the switch
// spellings from it, and parsing compares arguments with those spellings. The caller must look at
// options.error before it uses the result.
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
