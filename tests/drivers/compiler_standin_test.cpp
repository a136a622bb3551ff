// The cl and fl32 stand-ins: which host compiler commands a command line becomes.
#include "platform/compiler_standin.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/child_process.hpp"

namespace lor::platform {
namespace {

using strings = std::vector<std::string>;

const standin_config cl_config = cl_standin_config();
const standin_config fl32_config = fl32_standin_config();

// A compile of cl: the host compiler, -c and the stand-in's own switches, then the rest.
strings cl_compile(const strings& rest) {
  strings argv = {"cc", "-c", "-fwrapv", "-D__int64=long long"};
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

std::vector<strings> plan_argvs(const standin_config& config, const strings& args, const std::string& lib_dir = "/none",
                                const std::string& include_dir = "/none") {
  standin_plan plan = standin_make_plan(config, args, lib_dir, include_dir);
  EXPECT_EQ(plan.error, "");
  std::vector<strings> argvs;
  for (const standin_command& c : plan.commands) argvs.push_back(c.argv);
  return argvs;
}

TEST(CompilerStandin, CommandsOfTheDriversLines) {
  struct plan_case {
    strings args;
    std::vector<strings> commands;
  };
  const plan_case cases[] = {
      {{"-EP", "x.c", "-DN=4", "-lor=./kern", "-O2"},
       {{"cc", "-E", "-w", "-DN=4", "-O2", "x.c"}}},
      // -EP keeps the host compiler's dialect and macros: the user's -std is the only one.
      {{"-EP", "-std=c99", "x.c"}, {{"cc", "-E", "-w", "-std=c99", "x.c"}}},
      // -E: the host compiler's own mode, with what a compile of the source is given.
      {{"-E", "x.c", "-DN=4", "-ox.i"},
       {{"cc", "-E", "-fwrapv", "-D__int64=long long", "-DN=4", "x.c", "-o", "x.i"}}},
      // Switches with a separate value keep it; the dependency switches reach only the compiles.
      {{"-c", "-MT", "x.o", "-MD", "-MF", "x.d", "-isystem", "inc", "x.c", "-o", "x.o"},
       {cl_compile({"-MT", "x.o", "-MD", "-MF", "x.d", "-isystem", "inc", "x.c", "-o", "x.o"})}},
      {{"-ox", "x.c", "-Xlinker", "-q", "-include", "f.h"},
       {cl_compile({"-include", "f.h", "x.c", "-o", "x.o"}),
        {"cc", "-o", "x", "-include", "f.h", "x.o", "-Xlinker", "-q", "-lm"}}},
      {{"-Fex.exe", "-Fox.obj", "x.c"},
       {cl_compile({"x.c", "-o", "x.obj"}), {"cc", "-o", "x.exe", "x.obj", "-lm"}}},
      // Objects are the sources' base names in the current directory, as cc's; link inputs keep
      // their command-line order.
      {{"-Fed/m.exe", "d/LOPT_m.c", "u.obj", "LOPT_v.c", "-Od", "-I", "inc", "-lz", "lib.a"},
       {cl_compile({"-O0", "-Iinc", "d/LOPT_m.c", "-o", "LOPT_m.o"}),
        cl_compile({"-O0", "-Iinc", "LOPT_v.c", "-o", "LOPT_v.o"}),
        {"cc", "-o", "d/m.exe", "LOPT_m.o", "u.obj", "LOPT_v.o", "-lz", "lib.a", "-lm"}}},
      {{"-c", "a.c", "sub/b.c", "-g"},
       {cl_compile({"-g", "a.c", "-o", "a.o"}), cl_compile({"-g", "sub/b.c", "-o", "b.o"})}},
      // -S: assembly, named as cc -S names it.
      {{"-S", "sub/a.c", "-O2"}, {{"cc", "-S", "-fwrapv", "-D__int64=long long", "-O2", "sub/a.c", "-o", "a.s"}}},
      {{"-S", "a.c", "-o", "out/a.s"}, {{"cc", "-S", "-fwrapv", "-D__int64=long long", "a.c", "-o", "out/a.s"}}},
      // The caller's switches follow the stand-in's, so that they can undo them.
      {{"-c", "-U__int64", "-fno-wrapv", "x.c"}, {cl_compile({"-U__int64", "-fno-wrapv", "x.c", "-o", "x.o"})}},
      {{"x.c", "-o", "prog"}, {cl_compile({"x.c", "-o", "x.o"}), {"cc", "-o", "prog", "x.o", "-lm"}}},
      {{"x.obj"}, {{"cc", "-o", "a.out", "x.obj", "-lm"}}},
      // -x holds for the files after it until -x none, as cc's: such a file, standard input among
      // them, is compiled under it, and the link's own inputs after it are not.
      {{"-x", "c", "h.txt", "-x", "none", "u.obj", "-o", "p"},
       {cl_compile({"-x", "c", "h.txt", "-x", "none", "-o", "h.o"}), {"cc", "-o", "p", "h.o", "u.obj", "-lm"}}},
      {{"-c", "-xc", "-", "-o", "s.o"}, {cl_compile({"-x", "c", "-", "-x", "none", "-o", "s.o"})}},
      {{"-EP", "-x", "c", "h.txt"}, {{"cc", "-E", "-w", "-x", "c", "h.txt", "-x", "none"}}},
      // An assembly file is compiled, also with -c alone (the object was missing, the status 0).
      {{"-c", "f.s", "-o", "g.o"}, {cl_compile({"f.s", "-o", "g.o"})}},
      {{"-c", "f.S", "x.c"}, {cl_compile({"f.S", "-o", "f.o"}), cl_compile({"x.c", "-o", "x.o"})}},
      // Without input files the host compiler answers its queries (libtool's -print-prog-name=ld,
      // -dumpversion, -v); they were "no input files".
      {{"-print-prog-name=ld", "-O2"}, {{"cc", "-print-prog-name=ld", "-O2"}}},
      {{"-dumpversion", "-automatic", "lmp.lib"}, {{"cc", "-dumpversion"}}},
      {{"-v"}, {{"cc", "-v"}}},
      // -fsyntax-only compiles and links nothing; -M and -MM give the preprocessing's rules.
      {{"-fsyntax-only", "x.c", "-o", "p"}, {cl_compile({"-fsyntax-only", "x.c", "-o", "p"})}},
      {{"-MM", "x.c", "-MT", "t"}, {{"cc", "-E", "-fwrapv", "-D__int64=long long", "-MM", "-MT", "t", "x.c"}}},
  };
  for (const plan_case& c : cases) EXPECT_EQ(plan_argvs(cl_config, c.args), c.commands);

  EXPECT_EQ(plan_argvs(fl32_config, {"-Fep.exe", "a.f77", "b.f90", "c.c"}),
            (std::vector<strings>{{"gfortran", "-c", "-x", "f77", "a.f77", "-x", "none", "-o", "a.o"},
                                  {"gfortran", "-c", "b.f90", "-o", "b.o"},
                                  {"gfortran", "-c", "c.c", "-o", "c.o"},
                                  {"gfortran", "-o", "p.exe", "a.o", "b.o", "c.o", "-lm"}}));
  // A link's objects go to its private directory; sources of one base name do not meet there.
  standin_plan link = standin_make_plan(cl_config, {"a.c", "sub/a.c"}, "/none", "/none", "/t/objs");
  ASSERT_EQ(link.commands.size(), 3u);
  EXPECT_EQ(link.commands[0].argv.back(), "/t/objs/a.o");
  EXPECT_EQ(link.commands[1].argv.back(), "/t/objs/a_2.o");
  EXPECT_EQ(link.commands[2].argv, (strings{"cc", "-o", "a.out", "/t/objs/a.o", "/t/objs/a_2.o", "-lm"}));
  EXPECT_TRUE(standin_links(cl_config, {"a.c"}));
  for (const strings& no_link : {strings{"-c", "a.c"}, strings{"-S", "a.c"}, strings{"-Foa.o", "a.c"}, strings{"a.o"}})
    EXPECT_FALSE(standin_links(cl_config, no_link));
}

TEST(CompilerStandin, ParallelRuntimeAndIoRuntime) {
  test::temp_dir dir;
  const std::string lib = dir.file("lib"), include = dir.file("include");
  mkdir(lib.c_str(), 0755);
  // lmp.lib needs the built library.
  standin_plan missing = standin_make_plan(cl_config, {"x.c", "-automatic", "lmp.lib"}, lib, include);
  EXPECT_EQ(missing.error, "the parallel runtime " + lib + "/liblmp.a is not built");

  test::write_file(lib + "/liblmp.a", "");
  // Only the link takes -fopenmp: the compile leaves the user's own OpenMP directives as the
  // user's switches make them.
  EXPECT_EQ(plan_argvs(cl_config, {"-Fex.exe", "x.c", "-automatic", "lmp.lib"}, lib, include),
            (std::vector<strings>{cl_compile({"x.c", "-o", "x.o"}),
                                  {"cc", "-o", "x.exe", "x.o", lib + "/liblmp.a", "-fopenmp", "-lm"}}));
  EXPECT_EQ(plan_argvs(cl_config, {"-Fex.exe", "x.c", "-fopenmp", "-automatic", "lmp.lib"}, lib, include),
            (std::vector<strings>{cl_compile({"-fopenmp", "x.c", "-o", "x.o"}),
                                  {"cc", "-o", "x.exe", "-fopenmp", "x.o", lib + "/liblmp.a", "-fopenmp", "-lm"}}));

  // The I/O runtime's header directory and library are added once they exist.
  mkdir(include.c_str(), 0755);
  mkdir((include + "/lor").c_str(), 0755);
  test::write_file(include + "/lor/lorio.h", "");
  test::write_file(lib + "/liblorio.a", "");
  EXPECT_EQ(plan_argvs(cl_config, {"-Fex.exe", "x.c"}, lib, include),
            (std::vector<strings>{cl_compile({"-I" + include, "x.c", "-o", "x.o"}),
                                  {"cc", "-o", "x.exe", "x.o", lib + "/liblorio.a", "-lm"}}));
  EXPECT_EQ(plan_argvs(cl_config, {"-EP", "x.c"}, lib, include),
            (std::vector<strings>{{"cc", "-E", "-w", "-I" + include, "x.c"}}));
}

// Programs built through the cl program itself, then run.
class ClPrograms : public ::testing::Test {
 protected:
  // Builds p.c with the given cl switches; on success runs p.exe and returns its output.
  test::child_result build(const std::string& source, const strings& switches) {
    test::write_file(dir.file("p.c"), source);
    strings argv = {test::bin_path("cl")};
    argv.insert(argv.end(), switches.begin(), switches.end());
    argv.insert(argv.end(), {"-Fep.exe", "p.c"});
    return test::run_program(argv, dir.path());
  }
  std::string build_and_run(const std::string& source, const strings& switches = {"-O2"}) {
    const test::child_result built = build(source, switches);
    EXPECT_EQ(built.status, 0) << built.err;
    if (built.status != 0) return "";
    const test::child_result run = test::run_program({dir.file("p.exe")}, dir.path());
    EXPECT_EQ(run.status, 0);
    return run.out;
  }
  test::temp_dir dir;
};

TEST_F(ClPrograms, SignedOverflowWrapsAsTheKernelsArithmeticDoes) {
  // At -O2 without -fwrapv the host compiler takes x + 1 > x as always true.
  const char* source =
      "#include <limits.h>\n#include <stdio.h>\n"
      "int later(int x) { return x + 1 > x; }\n"
      "int sum(int a, int b, int c) { return (a + b) + c; }\n"
      "int main(int argc, char **argv) {\n"
      "  int x = INT_MAX - 1 + argc;\n"
      "  (void)argv;\n"
      "  printf(\"%d %d %d\\n\", later(x), x + argc, sum(x, argc, -argc));\n"
      "  return 0;\n"
      "}\n";
  for (const strings& switches : {strings{"-O2"}, strings{"-Ox"}, strings{"-Od"}}) {
    EXPECT_EQ(build_and_run(source, switches), "0 -2147483648 2147483647\n") << switches[0];
  }
}

TEST_F(ClPrograms, Int64IsLongLongInCompiles) {
  const char* source =
      "#include <stdio.h>\n"
      "__int64 big = 1;\n"
      "int main(void) {\n"
      "  unsigned __int64 u = 0;\n"
      "  u -= 1;\n"
      "  big <<= 40;\n"
      "  printf(\"%d %d %llu %lld\\n\", (int)sizeof(__int64), (int)sizeof(unsigned __int64), u, big);\n"
      "  return 0;\n"
      "}\n";
  EXPECT_EQ(build_and_run(source), "8 8 18446744073709551615 1099511627776\n");
}

TEST_F(ClPrograms, PreprocessingLeavesTheUsersInt64Alone) {
  // A source of its own that declares __int64: -EP gives it back as written, and its compile
  // needs the caller's -U__int64.
  const std::string source = "typedef long long __int64;\n__int64 v = 3;\nint main(void) { return (int)v - 3; }\n";
  test::write_file(dir.file("p.c"), source);
  const test::child_result pre = test::run_program({test::bin_path("cl"), "-EP", "p.c"}, dir.path());
  EXPECT_EQ(pre.status, 0) << pre.err;
  EXPECT_NE(pre.out.find("typedef long long __int64;"), std::string::npos) << pre.out;
  EXPECT_NE(pre.out.find("__int64 v = 3;"), std::string::npos) << pre.out;
  EXPECT_EQ(build(source, {}).status, 1);
  EXPECT_EQ(build_and_run(source, {"-U__int64"}), "");
}

TEST(CompilerStandin, LineMarkersInTheKernelsForms) {
  struct marker_case {
    const char* line;
    const char* kept;
  };
  const marker_case cases[] = {
      {"# 1 \"/usr/include/stdio.h\" 1 3 4", "# 1 \"/usr/include/stdio.h\" 1"},
      {"# 28 \"/usr/include/stdio.h\" 2 3 4", "# 28 \"/usr/include/stdio.h\" 2"},
      {"# 12 \"/usr/include/x.h\" 3 4", "# 12 \"/usr/include/x.h\""},
      {"# 1 \"x.c\"", "# 1 \"x.c\""},
      {"# 5 \"a \\\"q\\\" 3.h\" 2", "# 5 \"a \\\"q\\\" 3.h\" 2"},
      {"#pragma pack(1) 3 4", "#pragma pack(1) 3 4"},
      {"# 7 \"x.c\" 1 3 x", "# 7 \"x.c\" 1 3 x"},  // not a marker's tail: left alone
      {"int a = 3 4;", "int a = 3 4;"},
  };
  for (const marker_case& c : cases) EXPECT_EQ(standin_kernel_line_marker(c.line), c.kept) << c.line;
}

TEST_F(ClPrograms, PreprocessingKeepsTheLineMarkersTheKernelReads) {
  test::write_file(dir.file("h.h"), "int twice(int);\n");
  test::write_file(dir.file("p.c"), "#include <stddef.h>\n#include \"h.h\"\n\nint x;\n");
  const test::child_result pre = test::run_program({test::bin_path("cl"), "-EP", "p.c"}, dir.path());
  EXPECT_EQ(pre.status, 0) << pre.err;
  EXPECT_NE(pre.out.find("# 1 \"p.c\"\n"), std::string::npos) << pre.out;
  EXPECT_NE(pre.out.find("# 1 \"h.h\" 1\n"), std::string::npos) << pre.out;
  EXPECT_NE(pre.out.find("int twice(int);\n# 3 \"p.c\" 2\n"), std::string::npos) << pre.out;
  EXPECT_NE(pre.out.find("stddef.h\" 1\n"), std::string::npos) << pre.out;
  EXPECT_EQ(pre.out.find(" 3 4\n"), std::string::npos) << pre.out;
  // -o names the file the text goes to.
  const test::child_result to_file = test::run_program({test::bin_path("cl"), "-EP", "p.c", "-o", "p.i"}, dir.path());
  EXPECT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(test::read_file(dir.file("p.i")), pre.out);
}

TEST_F(ClPrograms, ALinkLeavesNoObjectAndMessagesNameTheSource) {
  EXPECT_EQ(build_and_run("#include <stdio.h>\nint main(void) { puts(\"ok\"); return 0; }\n"), "ok\n");
  EXPECT_FALSE(test::file_exists(dir.file("p.o")));
  // A scratch copy that stands for the user's source (the drivers' -fdebug-prefix-map) is named
  // as that source.
  test::write_file(dir.file("LOPT_p.c"), "int main(void) { return }\n");
  const test::child_result r = test::run_program(
      {test::bin_path("cl"), "-c", "LOPT_p.c", "-fdebug-prefix-map=LOPT_p.c=src/p.c", "-Fop.o"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cl: compiling src/p.c failed: cc exited with status 1\n"), std::string::npos) << r.err;
}

TEST(CompilerStandin, CommandLinesItCannotCarryOut) {
  struct error_case {
    strings args;
    const char* error;
  };
  const error_case cases[] = {
      {{}, "no input files"},
      {{"-O2", "-Wall"}, "no input files"},
      {{"-EP", "x.obj"}, "no source file to preprocess"},
      {{"-Fox.obj", "a.c", "b.c"}, "-Fo names one object file, but 2 sources are given"},
      {{"-Fe", "a.c"}, "-Fe needs a file name"},
      {{"a.c", "-I"}, "-I needs a value"},
      {{"a.c", "-o"}, "-o needs a value"},
      {{"a.c", "-MF"}, "-MF needs a value"},
  };
  for (const error_case& c : cases) EXPECT_EQ(standin_make_plan(cl_config, c.args, "/none", "/none").error, c.error);
}

}  // namespace
}  // namespace lor::platform
