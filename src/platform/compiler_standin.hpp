// The compiler stand-ins `cl` and `fl32`: they take the switches that the drivers and users give the
// compiler and run the host compiler (cc or gfortran) on each source, then link.
//
// Accepted: -EP (preprocess to standard output for the kernel), -E (preprocess in the host
// compiler's normal mode, with its line markers), -c, -S, -Fe<exe>, -Fo<object>, -o <name> or -o<name>
// (with -EP or -E: the file the text goes to), -I, -D, -U
// (glued or followed by their value), -O1/-O2/-Os/-Od/-Ox/-Ot, -automatic (OpenMP), lmp.lib (the
// parallel runtime liblmp with OpenMP; cl gives -fopenmp to the link only, so that a C source's
// own OpenMP directives stay as the user's switches make them), sources, objects (.obj, .o), libraries and other link inputs,
// -l/-L/-Wl,... for the link; any other switch beginning with '-' passes through to the host
// compiler. The drivers' own settings -lor=..., -optimizer=... are ignored.
// As with cc, each source's object is its base name with ".o" in the current directory unless -Fo
// names it (-S: the assembly, ".s"); without -Fe or -o the executable is "a.out". A
// -fdebug-prefix-map=OLD=NEW whose OLD is a source passes through, and the messages name that
// source NEW (a driver's scratch copy stands for the user's source). The host compiler's
// argument vectors may hold switches of the stand-in's own (see the configurations below); the
// drivers' verbose command lines are their own texts and do not show them.
#pragma once
#include <string>
#include <vector>

namespace lor::platform {

struct standin_config {
  std::string name;                             // "cl" or "fl32": the prefix of its messages
  std::string host_compiler;                    // "cc" or "gfortran"
  std::vector<std::string> preprocess_switches; // what -EP becomes
  std::vector<std::string> source_extensions;   // sources it compiles
  std::vector<std::string> fixed_form_extensions;  // sources gfortran must be told are Fortran 77
                                                   // (upper case: with preprocessing)
  std::vector<std::string> link_libraries;      // added at the end of every link, e.g. -lm
  std::vector<std::string> compile_switches;    // given to every compile, before the caller's switches
  bool kernel_line_markers = false;             // -EP keeps the line markers, in the forms the kernel
                                                // reads (standin_kernel_line_marker)
};

// cl's -EP keeps the preprocessor's line markers, so that the kernel can name the user's files and
// lines. The host's markers carry up to four flags after the name; the kernel's scanner reads at
// most two, so the system-header flags (3, 4) are dropped: "# 1 "f.h" 1 3 4" becomes
// "# 1 "f.h" 1". Any other line is returned unchanged.
std::string standin_kernel_line_marker(const std::string& line);

// The configurations of the two programs. cl compiles with -fwrapv, so that a signed sum the kernel
// has reassociated wraps as the original did, and with __int64 defined as long long, the spelling
// of long long in the kernel's output under the sized-integer keywords. Neither goes into -EP: that
// preprocesses the user's own source, whose meaning a macro for __int64 could change (a
// "typedef long long __int64;" of its own, an #ifdef __int64, __int64 as a name), and the kernel
// knows __int64 itself when the keywords are on. A caller's -U__int64 comes after the definition
// and so removes it. -EP runs with warnings off: its dialect (no __GNUC__) is not what the user
// compiles, so its warnings ("__attribute__" redefined by a header that defines it away) are not
// the user's; the preprocessing in the host compiler's normal mode (-E, the driver's attribute
// scan) shows the user's own.
standin_config cl_standin_config();
standin_config fl32_standin_config();

// One host compiler command.
struct standin_command {
  enum class step { preprocess, compile, link, query };
  step kind = step::compile;
  std::string file;  // the source it preprocesses or compiles, or the executable it links
  std::vector<std::string> argv;
  bool filter_markers = false;  // preprocess: the output goes through standin_kernel_line_marker
  std::string output;           // preprocess: the file the text goes to; empty: standard output
};

// The commands that one stand-in invocation runs, in order, or an error text for a command line that
// cannot be carried out. runtime_lib_dir and runtime_include_dir say where liblmp.a and liblorio.a,
// and lor/lorio.h, are looked for.
struct standin_plan {
  std::vector<standin_command> commands;
  std::string error;
};
// link_object_dir, when not empty, is where a link without -Fo puts the objects of its sources
// (standin_main makes it private to the run and removes it afterwards, so that a link leaves no
// object behind, as cc's does).
standin_plan standin_make_plan(const standin_config& config, const std::vector<std::string>& args,
                               const std::string& runtime_lib_dir,
                               const std::string& runtime_include_dir,
                               const std::string& link_object_dir = "");
// Whether the arguments ask for a link of sources without an object name (-Fo).
bool standin_links(const standin_config& config, const std::vector<std::string>& args);

// The program: plans, runs the commands in order and stops at the link when a compile failed.
// Returns the exit status: 0, or 1 with a message on standard error naming the step that failed.
int standin_main(const standin_config& config, int argc, char** argv);

}  // namespace lor::platform
