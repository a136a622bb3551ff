// The command lines that the drivers build: the text that -v prints, and the argument vector that is
// started (one element per token, unquoted).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "drivers/driver_options.hpp"
#include "drivers/driver_steps.hpp"
#include "drivers/preoptimize.hpp"
#include "support/child_process.hpp"

namespace lor {
namespace {

using strings = std::vector<std::string>;

struct parsed {
  driver_options options;
  tool_settings tools;
};

parsed parse(const strings& args, driver_language language = driver_language::c) {
  parsed p;
  drv_read_arguments(args, language, p.options, p.tools);
  return p;
}

TEST(CompileCommand, PiecesInOrder) {
  struct compile_case {
    strings args;
    const char* text;
  };
  const compile_case cases[] = {
      {{"x.c"}, "cl -Fea.out x.c"},
      {{"-kconc", "x.c", "y.c", "-O2"}, "cl -Fea.out LOPT_x.c LOPT_y.c -O2 -w -fdebug-prefix-map=LOPT_x.c=x.c -fdebug-prefix-map=LOPT_y.c=y.c "
       "-automatic lmp.lib"},
      {{"-kx", "x.c"}, "cl -Fea.out LOPT_x.c -w -fdebug-prefix-map=LOPT_x.c=x.c"},
      {{}, "cl"},
      {{"a.obj", "m.lib"}, "cl a.obj m.lib"},
      {{"-Feprog", "a.obj"}, "cl -Feprog a.obj"},
      {{"-kx", "-Fomine.obj", "x.c", "y.c"},
       "cl -Fea.out LOPT_x.c LOPT_y.c -w -fdebug-prefix-map=LOPT_x.c=x.c -fdebug-prefix-map=LOPT_y.c=y.c"},
      {{"-Fomine.obj", "x.c", "-c"}, "cl -Fomine.obj x.c -c"},  // nothing is linked: no exe
      {{"-Fomine.obj", "x.c"}, "cl -Fea.out -Fomine.obj x.c"},     // a link keeps an object only if named
      // -o as cc takes it: the object with -c, wherever -c stands, else the program.
      {{"-o", "x.o", "-c", "x.c"}, "cl -Fox.o x.c -c"},
      {{"-c", "-ox.o", "x.c"}, "cl -Fox.o x.c -c"},
      {{"-o", "prog", "x.c", "y.obj"}, "cl -Feprog x.c y.obj"},
      {{"-oprog", "x.c", "y.c"}, "cl -Feprog x.c y.c"},
      {{"-optimizer=k", "x.c"}, "cl -Fea.out x.c -optimizer=k"},
      // -E: the compiler's preprocessing of the sources as they are, also with the kernel asked for.
      {{"-optimize", "-E", "x.c", "-DN=1"}, "cl x.c -E -DN=1"},
      {{"-kx", "-E", "x.c", "-o", "x.i"}, "cl x.c -E -o x.i"},
      // Switches with a separate value keep it; the dependency switches do not reach the compile
      // of the kernel's output (the preprocessing writes that file).
      {{"-MT", "x.o", "-MD", "-MP", "-MF", ".deps/x.Tpo", "-c", "-o", "x.o", "x.c"},
       "cl -Fox.o x.c -MT x.o -MD -MP -MF .deps/x.Tpo -c"},
      {{"-kx", "-MT", "x.o", "-MD", "-MP", "-MF", ".deps/x.Tpo", "-isystem", "inc", "-c", "-o", "x.o", "x.c"},
       "cl -Fox.o LOPT_x.c -isystem inc -c -w -fdebug-prefix-map=LOPT_x.c=x.c"},
      {{"-kconc", "-knoparallelrtl", "x.c"}, "cl -Fea.out LOPT_x.c -w -fdebug-prefix-map=LOPT_x.c=x.c"},
      {{"x.c", "-lor=k", "-kconc", "lib/u.obj"}, "cl -Fea.out LOPT_x.c lib/u.obj -lor=k -w -fdebug-prefix-map=LOPT_x.c=x.c -automatic lmp.lib"},
      // Objects and programs take cc's names: x.o in the current directory, a.out.
      {{"d/x.c", "d/y.c"}, "cl -Fea.out d/x.c d/y.c"},
      {{"-c", "d/x.c"}, "cl -Fox.o d/x.c -c"},
      {{"-S", "d/x.c"}, "cl -Fox.s d/x.c -S"},
      {{"-kx", "-S", "-o", "out/x.s", "d/x.c"}, "cl -Foout/x.s d/LOPT_x.c -S -w -fdebug-prefix-map=d/LOPT_x.c=d/x.c"},
      // -x reaches the files after it only (it reached the runtime libraries of the link too); a
      // source under -x c is a source as its name says, any other file a file of that language.
      {{"-kx", "-x", "c", "x.c", "h.txt", "-x", "none", "u.obj", "-o", "p"},
       "cl -Fep LOPT_x.c -x c h.txt -x none u.obj -w -fdebug-prefix-map=LOPT_x.c=x.c"},
      {{"-kx", "-xc", "-", "-o", "p"}, "cl -Fep -x c - -x none"},
      {{"-x", "c++", "y.c"}, "cl -x c++ y.c -x none"},
      // -c -o of one file that is no C source names its object (it was left as cc's default).
      {{"-c", "-x", "c", "h.txt", "-o", "h.o"}, "cl -Foh.o -x c h.txt -x none -c"},
      {{"-c", "f.s", "-o", "g.o"}, "cl -Fog.o f.s -c"},
      // -M gives the preprocessing's rules as -E gives its text; -fsyntax-only links nothing.
      {{"-kx", "-M", "x.c"}, "cl x.c -M"},
      {{"-kx", "-fsyntax-only", "x.c"}, "cl -Fox.o LOPT_x.c -fsyntax-only -w -fdebug-prefix-map=LOPT_x.c=x.c"},
  };
  for (const compile_case& c : cases) {
    parsed p = parse(c.args);
    EXPECT_EQ(p.options.error, "");
    EXPECT_EQ(drv_compile_command(p.options, p.tools).text, c.text);
  }
  parsed f = parse({"-compiler=f90", "x.f", "-kx"}, driver_language::fortran);
  EXPECT_EQ(drv_compile_command(f.options, f.tools).text, "f90 -exe:a.out LOPT_x.f -w -fdebug-prefix-map=LOPT_x.f=x.f");
}

TEST(CompileCommand, OutputNamesItCannotTake) {
  EXPECT_EQ(parse({"x.c", "-o"}).options.error, "missing file name after -o");
  EXPECT_EQ(parse({"x.c", "-x"}).options.error, "missing language after -x");
  EXPECT_EQ(parse({"-c", "-o", "x.o", "x.c", "y.c"}).options.error,
            "-o names one object file, but more than one file is given with -c");
  EXPECT_EQ(parse({"-o", "prog", "x.c", "y.c"}).options.error, "");
}

TEST(CompileCommand, BlanksAreQuotedInTheTextOnly) {
  parsed p = parse({"my dir/a b.c", "q\"$;`.obj", "-DX=1 2"});
  driver_command command = drv_compile_command(p.options, p.tools);
  EXPECT_EQ(command.text, "cl -Fea.out \"my dir/a b.c\" q\"$;`.obj \"-DX=1 2\"");
  EXPECT_EQ(command.argv,
            (strings{"cl", "-Fea.out", "my dir/a b.c", "q\"$;`.obj", "-DX=1 2"}));
}

TEST(PreprocessCommand, RedirectionIsPrintedAndDoneByTheDriver) {
  parsed p = parse({"x.c", "-DN=4"});
  driver_command command = drv_preprocess_command("x.c", p.options, p.tools);
  EXPECT_EQ(command.text, "cl -EP x.c -DN=4 > LPREP_x.c");
  EXPECT_EQ(command.argv, (strings{"cl", "-EP", "x.c", "-DN=4"}));
  EXPECT_EQ(command.stdout_path, "LPREP_x.c");

  // The attribute scan: the host compiler's own preprocessing, without the dependency switches.
  parsed d = parse({"x.c", "-MD", "-MF", "x.d", "-DN=4"});
  command = drv_attribute_scan_command("x.c", d.options, d.tools);
  EXPECT_EQ(command.text, "cl -E x.c -DN=4 > LPREA_x.c");
  EXPECT_EQ(command.stdout_path, "LPREA_x.c");

  parsed q = parse({"-preprocess_switch=-E", "a b.c"});
  command = drv_preprocess_command("a b.c", q.options, q.tools);
  EXPECT_EQ(command.text, "cl -E \"a b.c\" > \"LPREP_a b.c\"");
  EXPECT_EQ(command.argv, (strings{"cl", "-E", "a b.c"}));
}

TEST(PreprocessCommand, DependencyFileAndTargetAreTheCompilesOwn) {
  // What cc -c -o OBJECT writes: OBJECT's directory and base name with ".d", and OBJECT as target.
  struct dependency_case {
    strings args;
    const char* text;
  };
  const dependency_case cases[] = {
      {{"-MD", "-c", "x.c"}, "cl -EP x.c -MD -c -MF x.d -MQ x.o > LPREP_x.c"},
      {{"-MMD", "-MP", "-c", "-o", "obj/x.o", "src/x.c"},
       "cl -EP src/x.c -MMD -MP -c -MF obj/x.d -MQ obj/x.o > src/LPREP_x.c"},
      {{"-MD", "-MF", "dep/x.dd", "-c", "-o", "obj/x.o", "x.c"}, "cl -EP x.c -MD -MF dep/x.dd -c -MQ obj/x.o > LPREP_x.c"},
      {{"-MD", "-MT", "t", "-c", "sub/x.c"}, "cl -EP sub/x.c -MD -MT t -c -MF x.d > sub/LPREP_x.c"},
      {{"-MD", "-o", "bin/prog", "x.c"}, "cl -EP x.c -MD -MF bin/prog.d -MQ bin/prog > LPREP_x.c"},
      {{"-c", "x.c"}, "cl -EP x.c -c > LPREP_x.c"},
  };
  for (const dependency_case& c : cases) {
    parsed p = parse(c.args);
    EXPECT_EQ(drv_preprocess_command(p.options.sources.front(), p.options, p.tools).text, c.text);
  }
}

TEST(WarningCheck, TheUsersWarningSwitchesOnly) {
  struct warning_case {
    strings args;
    strings kept;
  };
  const warning_case cases[] = {
      {{"-O2", "-Wall", "-std=c99", "-Wl,-z,now", "-Wa,-q", "-c", "-DX"}, {"-Wall", "-std=c99"}},
      {{"-std=c99", "-O2"}, {}},  // no warning asked for
      {{"-Wall", "-w"}, {}},
      {{"-pedantic", "-ansi"}, {"-pedantic", "-ansi"}},
      {{"-Werror", "-fdiagnostics-color=never", "-Wno-unused"}, {"-Werror", "-fdiagnostics-color=never", "-Wno-unused"}},
  };
  for (const warning_case& c : cases) EXPECT_EQ(drv_warning_arguments(c.args), c.kept);
  parsed p = parse({"-kx", "-Wall", "-O2", "-c", "x.c"});
  EXPECT_EQ(drv_warning_check_command("x.c", p.options, p.tools).text,
            "cl -c -fsyntax-only -x cpp-output LPREA_x.c -Wall -Fo/dev/null -fdebug-prefix-map=LPREA_x.c=x.c");
}

TEST(KernelCommand, TokensAndCreatedFiles) {
  test::temp_dir dir;
  mkdir(dir.file("my dir").c_str(), 0755);
  auto r = test::run_in_child(
      [] {
        parsed c = parse({"-kconc", "x.c"});
        std::printf("%s\n", drv_kernel_command("x.c", c.options, c.tools, driver_language::c).text.c_str());
        parsed b = parse({"-kx", "my dir/x.c"});
        driver_command blank = drv_kernel_command("my dir/x.c", b.options, b.tools, driver_language::c);
        std::printf("%s\n%zu %s\n", blank.text.c_str(), blank.argv.size(), blank.argv[2].c_str());
        parsed f = parse({"-kconc", "x.f"}, driver_language::fortran);
        std::printf("%s\n", drv_kernel_command("x.f", f.options, f.tools, driver_language::fortran).text.c_str());
      },
      dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out,
            "lorckern LPREO_x.c -cmp=LOPT_x.c -list=x.out -cmpoptions=i -conc\n"
            "lorckern \"my dir/LPREO_x.c\" \"-cmp=my dir/LOPT_x.c\" -list=x.out -cmpoptions=i -x\n"
            "6 -cmp=my dir/LOPT_x.c\n"
            "lorfkern x.f -cmp=LOPT_x.f -list=x.out -conc\n");
  // The kernel's files exist before it starts; lorf's input is the source itself.
  for (const char* name : {"LPREO_x.c", "LOPT_x.c", "x.out", "my dir/LOPT_x.c", "x.f", "LOPT_x.f"}) {
    EXPECT_TRUE(test::file_exists(dir.file(name))) << name;
  }
}

}  // namespace
}  // namespace lor
