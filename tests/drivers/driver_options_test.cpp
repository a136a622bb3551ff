/*
 * Checks how a raw driver command line becomes settings and option lists, stage by stage:
 * expanding quoted groups and response files, picking out the tool settings, filling in what the
 * chosen compiler implies, and the complete read into a driver_options. The first three stages are
 * called directly; the ParseOptions tests go through the complete read, with fresh structures for
 * each command line, so no case sees another's state. Only the response file test touches the
 * disk, in a temporary directory.
 */
#include "drivers/driver_options.hpp"

#include <gtest/gtest.h>

#include "support/child_process.hpp"

namespace lor {
namespace {

using strings = std::vector<std::string>;

// Only for argument lists that must expand fully. The expectation is not fatal, so after a failure
// the caller still compares whatever was collected.
strings expand(const strings& args) {
  strings out;
  EXPECT_TRUE(drv_expand_arguments(args, out));
  return out;
}

TEST(ExpandArguments, CollectionGroups) {
  struct expand_case {
    strings args;
    strings expected;
  };
  // Pieces of a group are joined with nothing between them, and a blank comes only from
  // -quotespace: "-DX=a", the blank and "b" make the single argument "-DX=a b".
  const expand_case cases[] = {
      {{"-quotestart", "-DX=a", "-quotespace", "b", "-quoteend"}, {"-DX=a b"}},
      // A second -quotestart starts the group again.
      {{"-quotestart", "lost", "-quotestart", "kept", "-quoteend"}, {"kept"}},
      // A group never closed is dropped; a second -quoteend adds the last group again.
      {{"x.c", "-quotestart", "open"}, {"x.c"}},
      {{"-quotestart", "a", "-quoteend", "-quoteend"}, {"a", "a"}},
      // Inside a group nothing is examined: '@' is plain text there.
      {{"-quotestart", "x", "@nofile", "-quoteend"}, {"x@nofile"}},
  };
  for (const expand_case& c : cases) EXPECT_EQ(expand(c.args), c.expected);
}

TEST(ExpandArguments, ResponseFiles) {
  test::temp_dir dir;
  // Words are split at any white space; they are not examined, and the last needs no line end.
  test::write_file(dir.file("resp"), "-v\t x.c\r\n\v-quotestart @other\f  y.c");
  // The words take the place of the '@' argument, between a.c and b.c. Had -quotestart from the
  // file opened a group, y.c and b.c would have vanished into it, as it is never closed.
  EXPECT_EQ(expand({"a.c", "@" + dir.file("resp"), "b.c"}),
            (strings{"a.c", "-v", "x.c", "-quotestart", "@other", "y.c", "b.c"}));
  // A file that cannot be read adds nothing and says nothing.
  EXPECT_EQ(expand({"@" + dir.file("missing"), "z.c"}), (strings{"z.c"}));
  // A collected argument beginning with '@' names a response file, blanks included.
  test::write_file(dir.file("my resp"), "from-group\n");
  // Here '@' begins the finished argument, unlike x@nofile above, so the joined text is looked up
  // as a file name.
  EXPECT_EQ(expand({"-quotestart", "@" + dir.file("my"), "-quotespace", "resp", "-quoteend"}),
            (strings{"from-group"}));
}

TEST(ExpandArguments, EmptyArgumentStops) {
  strings out;
  EXPECT_FALSE(drv_expand_arguments({"x.c", ""}, out));
  // A group closed with nothing in it yields an empty argument, which stops the expansion like a
  // literal one.
  EXPECT_FALSE(drv_expand_arguments({"-quotestart", "-quoteend"}, out));
  // Inside a group an empty argument adds nothing.
  out.clear();
  EXPECT_TRUE(drv_expand_arguments({"-quotestart", "", "a", "-quoteend"}, out));
  EXPECT_EQ(out, strings{"a"});
}

TEST(ClassifyArguments, SettingsAndWhatStays) {
  tool_settings tools;
  // Later settings win, also across the two spellings of the kernel: -lor=k1 gives way to
  // -optimizer=k2. Both spellings stay in the list, while -compiler= and -preprocess_switch= are
  // taken out.
  strings classified = drv_classify_arguments(
      {"-lor=k1", "-compiler=gcc", "x.c", "-optimizer=k2", "-preprocess_switch=-E", "-compiler=cl", "/abs/y.c"},
      tools);
  EXPECT_EQ(classified, (strings{"-lor=k1", "x.c", "-optimizer=k2", "/abs/y.c"}));
  EXPECT_EQ(tools.kernel, "k2");
  EXPECT_EQ(tools.compiler, "cl");
  EXPECT_EQ(tools.preprocess_switch, "-E");
}

TEST(IdentifyCompiler, TableDefaultsAndWarning) {
  struct compiler_case {
    const char* compiler;
    const char* exe_switch;
    const char* object_switch;
    const char* warning;
  };
  // Directory and ".exe" do not count in the lookup, but letter case does: CL is unknown. An
  // unknown compiler gets cl's switches and a warning that repeats its name as given; an empty
  // name gets them silently.
  const compiler_case cases[] = {
      {"", "-Fe", "-Fo", ""},
      {"cl", "-Fe", "-Fo", ""},
      {"fl32", "-Fe", "-Fo", ""},
      {"/bin/f77", "-exe:", "-object:", ""},
      {"f90.exe", "-exe:", "-object:", ""},
      {"df", "-exe:", "-object:", ""},
      {"CL", "-Fe", "-Fo", "Warning: unknown compiler CL\n"},
      {"/usr/bin/gcc-12", "-Fe", "-Fo", "Warning: unknown compiler /usr/bin/gcc-12\n"},
  };
  for (const compiler_case& c : cases) {
    SCOPED_TRACE(c.compiler);
    tool_settings tools;
    tools.compiler = c.compiler;
    testing::internal::CaptureStderr();
    drv_identify_compiler(tools);
    // Fetching the text also ends the capture, which must happen before the next round starts
    // another.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    EXPECT_EQ(tools.exe_switch, c.exe_switch);
    EXPECT_EQ(tools.object_switch, c.object_switch);
    EXPECT_EQ(tools.preprocess_switch, "-EP");
    EXPECT_EQ(tools.kernel, "lorckern");
  }
  tool_settings fortran;
  drv_identify_compiler_fortran(fortran);
  EXPECT_EQ(fortran.compiler, "fl32");
  EXPECT_EQ(fortran.kernel, "lorfkern");
  EXPECT_EQ(fortran.preprocess_switch, "");
  EXPECT_EQ(fortran.exe_switch, "-Fe");
}

driver_options parse_options(const strings& args, driver_language language = driver_language::c) {
  tool_settings tools;
  driver_options options;
  drv_read_arguments(args, language, options, tools);
  return options;
}

TEST(ParseOptions, KernelOptionsAndParallelRuntime) {
  struct runtime_case {
    strings args;
    strings kernel_options;
    bool parallel_runtime;
  };
  // Only the exact texts -conc and -parallelrtl turn the runtime on, so -concurrentize and -CONC
  // do not, and the last of the deciding options wins. The leading -k or -K becomes "-", which
  // leaves a bare "-" for -k alone.
  const runtime_case cases[] = {
      {{"-kconc", "-knoparallelrtl"}, {"-conc", "-noparallelrtl"}, false},
      {{"-knoparallelrtl", "-kconc"}, {"-noparallelrtl", "-conc"}, true},
      {{"-Kparallelrtl"}, {"-parallelrtl"}, true},
      {{"-kconcurrentize", "-Kdr=ak"}, {"-concurrentize", "-dr=ak"}, false},
      {{"-kCONC"}, {"-CONC"}, false},
      {{"-k"}, {"-"}, false},
  };
  for (const runtime_case& c : cases) {
    driver_options o = parse_options(c.args);
    EXPECT_EQ(o.kernel_options, c.kernel_options);
    EXPECT_EQ(o.parallel_runtime, c.parallel_runtime);
    EXPECT_TRUE(o.optimize);
  }
}

TEST(ParseOptions, FlagsSwitchesFilesAndCompilerArguments) {
  // The suffix decides what is a source: .C, .cc and .c are, .cpp is not, and a file named just
  // "c" is. A leading '/' marks a path here, not a switch.
  driver_options o = parse_options({"-v", "-Fefoo.exe", "-Fox.o", "-c", "-lor=kern", "-lorx", "-nocleanup", "x.C",
                            "y.cc", "z.cpp", "/abs/w.c", "lib.a", "-nocompile", "-cleanup", "c", "-O2"});
  EXPECT_TRUE(o.verbose);
  EXPECT_TRUE(o.no_compile);
  EXPECT_TRUE(o.cleanup);  // the last of -nocleanup and -cleanup wins
  EXPECT_FALSE(o.optimize);  // -lor= and -lorx are compiler arguments, not the optimize option
  EXPECT_EQ(o.exe_name, "foo.exe");
  EXPECT_EQ(o.object_name, "x.o");
  EXPECT_EQ(o.sources, (strings{"x.C", "y.cc", "/abs/w.c", "c"}));
  EXPECT_EQ(o.other_files, (strings{"z.cpp", "lib.a"}));
  EXPECT_EQ(o.compiler_arguments, (strings{"-c", "-lor=kern", "-lorx", "-O2"}));

  EXPECT_TRUE(parse_options({"-lor"}).optimize);
  EXPECT_TRUE(parse_options({"-optimize"}).optimize);

  // With f90 the output names come through -exe: and -object:. For Fortran x.c is no source, and
  // neither is y.For with its mixed-case suffix.
  driver_options f = parse_options({"-compiler=f90", "-exe:prog", "-object:p.obj", "x.f", "x.c", "y.For"},
                           driver_language::fortran);
  EXPECT_EQ(f.exe_name, "prog");
  EXPECT_EQ(f.object_name, "p.obj");
  EXPECT_EQ(f.sources, strings{"x.f"});
  EXPECT_EQ(f.other_files, (strings{"x.c", "y.For"}));
}

}  // namespace
}  // namespace lor
