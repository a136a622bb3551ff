// lorc and lorf run as programs: the exact lines of -v, the programs they build, and their statuses.
// The kernel is a stand-in script (see driver_fixture.hpp) chosen with -lor=.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <set>

#include "driver_fixture.hpp"

namespace lor::test {
namespace {

// Runs lorc, and in one case lorf, as child processes inside a fresh temp_dir and compares exit
// status, both output streams and the files left behind. Most tests first lay down a two-source
// program with write_program and a kernel script with write_kernel, whose arguments set the
// script's exit status and whether it writes any output. Running the built a.out is the end check:
// it prints twice its argument and then WORD, so it shows both that the two sources were linked
// and which macro value reached the compile.
const char* const main_c =
    "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include \"util.h\"\n"
    "int main(int argc, char **argv) { printf(\"%d %s\\n\", twice(argc > 1 ? atoi(argv[1]) : 1), "
    "WORD); return (int)strlen(\"\"); }\n";
const char* const util_c = "#include \"util.h\"\nint twice(int x) { return 2 * x; }\n";

// WORD sits under #ifndef so that a -DWORD on the driver's command line wins; without one the
// program prints plain. Only main's file name can vary, because both sources include util.h by
// name.
void write_program(const temp_dir& dir, const std::string& main_name = "main.c") {
  write_file(dir.file(main_name), main_c);
  write_file(dir.file("util.c"), util_c);
  write_file(dir.file("util.h"), "#ifndef WORD\n#define WORD \"plain\"\n#endif\nint twice(int x);\n");
}

TEST(DriverRun, BuildsAProgramWithoutOptimization) {
  temp_dir dir;
  write_program(dir);
  child_result r = run_driver("lorc", {"-v", "main.c", "util.c"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // Equality with the whole of stdout also shows that no preprocessing or kernel step ran.
  EXPECT_EQ(r.out, "cl -Fea.out main.c util.c\n");
  EXPECT_EQ(run_program({dir.file("a.out"), "21"}).out, "42 plain\n");

  // With -c the output name comes from the source, util.c giving -Foutil.o in place of -Fea.out.
  r = run_driver("lorc", {"-v", "util.c", "-c"}, dir);
  EXPECT_EQ(r.out, "cl -Foutil.o util.c -c\n");
  EXPECT_TRUE(file_exists(dir.file("util.o")));
  EXPECT_FALSE(file_exists(dir.file("LPREP_util.c")));
}

TEST(DriverRun, OptimizedRunPrintsEveryStepAndCleansUp) {
  temp_dir dir;
  write_program(dir);
  const std::string kern = write_kernel(dir);
  // -kconc is meant for the kernel, which receives it as -conc, and it stays off the cl lines; -O2
  // goes the other way and never appears on a kernel line.
  child_result r = run_driver("lorc", {"-v", "-lor=" + kern, "-kconc", "main.c", "util.c", "-O2"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string lor = "-lor=" + kern;
  // The order matters: both sources are preprocessed and preoptimized before the kernel runs on
  // either, then a single cl command links, then each source is cleaned up. The prefix maps make
  // debug information name main.c rather than LOPT_main.c. The blank before each newline in the
  // Removing lines is part of the output.
  EXPECT_EQ(r.out,
            "cl -EP main.c " + lor + " -O2 > LPREP_main.c\n"
            "cl -E main.c " + lor + " -O2 > LPREA_main.c\n"
            "Preoptimizing file LPREP_main.c into LPREO_main.c\n"
            "cl -EP util.c " + lor + " -O2 > LPREP_util.c\n"
            "cl -E util.c " + lor + " -O2 > LPREA_util.c\n"
            "Preoptimizing file LPREP_util.c into LPREO_util.c\n" +
            kern + " LPREO_main.c -cmp=LOPT_main.c -list=main.out -cmpoptions=i -conc\n" +
            kern + " LPREO_util.c -cmp=LOPT_util.c -list=util.out -cmpoptions=i -conc\n"
            "cl -Fea.out LOPT_main.c LOPT_util.c " + lor +
            " -O2 -w -fdebug-prefix-map=LOPT_main.c=main.c -fdebug-prefix-map=LOPT_util.c=util.c -automatic lmp.lib\n"
            "Removing: LOPT_main.c LPREP_main.c LPREO_main.c LPREA_main.c \n"
            "Removing: LOPT_util.c LPREP_util.c LPREO_util.c LPREA_util.c \n");
  EXPECT_EQ(run_program({dir.file("a.out"), "4"}).out, "8 plain\n");
  // A link leaves no object, as cc's does.
  for (const char* gone : {"LPREP_main.c", "LPREO_main.c", "LPREA_main.c", "LOPT_main.c", "LOPT_util.o", "main.o"}) {
    EXPECT_FALSE(file_exists(dir.file(gone))) << gone;
  }
  // The listings are results, not intermediates, so cleanup leaves them.
  for (const char* kept : {"main.out", "util.out"}) EXPECT_TRUE(file_exists(dir.file(kept))) << kept;

  // A compile of two sources: the objects of the kernel's output get the sources' names, in the
  // current directory as cc -c sub/x.c writes ./x.o; the listings go there too.
  mkdir(dir.file("sub").c_str(), 0755);
  write_file(dir.file("sub/util.c"), util_c);
  // A quoted include looks beside the including file first, so sub/util.c takes this header, which
  // needs no WORD.
  write_file(dir.file("sub/util.h"), "int twice(int x);\n");
  r = run_driver("lorc", {"-v", "-lor=" + kern, "-kx", "-c", "main.c", "sub/util.c"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // The compiler names each object after the kernel's output, so the driver renames them
  // afterwards, in source order.
  EXPECT_NE(r.out.find("Moving LOPT_main.o to main.o\nMoving LOPT_util.o to util.o\n"), std::string::npos) << r.out;
  for (const char* kept : {"main.o", "util.o", "util.out"}) EXPECT_TRUE(file_exists(dir.file(kept))) << kept;
  // The directory part is dropped from output names: sub/util.c gives util.o, not sub/util.o.
  for (const char* gone : {"sub/util.o", "sub/util.out", "LOPT_util.o"}) EXPECT_FALSE(file_exists(dir.file(gone))) << gone;
}

TEST(DriverRun, NoCompileKeepsTheKernelsOutput) {
  temp_dir dir;
  write_program(dir);
  child_result r = run_driver("lorc", {"-v", "-lor=" + write_kernel(dir), "-nocompile", "-kx", "util.c"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // LOPT_util.c is missing from this list because under -nocompile it is the result. The leading
  // newline ties the match to the start of a line.
  EXPECT_NE(r.out.find("\nRemoving: LPREP_util.c LPREO_util.c LPREA_util.c \n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("cl -Fe"), std::string::npos);
  EXPECT_NE(read_file(dir.file("LOPT_util.c")).find("int twice(int x) { return 2 * x; }"), std::string::npos);

  // -nocleanup keeps all four intermediates beside the object; -c is needed since util.c alone has
  // no main to link.
  r = run_driver("lorc", {"-lor=" + write_kernel(dir), "-nocleanup", "-kx", "util.c", "-c"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* kept : {"LPREP_util.c", "LPREO_util.c", "LPREA_util.c", "LOPT_util.c", "util.o"})
    EXPECT_TRUE(file_exists(dir.file(kept))) << kept;
}

TEST(DriverRun, KernelStatusDecidesWhetherToCompile) {
  struct kernel_case {
    int status;
    bool writes;
    int driver_status;
    const char* message;
  };
  // Statuses 0 and 1 let the compile go on, 2 and 3 stop it. The case with status 2 writes its
  // output and still fails, so the status decides and not the presence of a file. Both sources are
  // named in the messages, so a failure on main.c does not keep the kernel from util.c.
  const kernel_case cases[] = {
      {0, true, 0, ""},
      {1, true, 0, ""},  // syntax warnings only
      {2, true, 1,
       "lorc: kernel run on main.c failed: ./kern exited with status 2\n"
       "lorc: kernel run on util.c failed: ./kern exited with status 2\n"},
      {3, false, 1,
       "lorc: kernel run on main.c failed: ./kern exited with status 3\n"
       "lorc: kernel run on util.c failed: ./kern exited with status 3\n"},
  };
  for (const kernel_case& c : cases) {
    SCOPED_TRACE(c.status);
    temp_dir dir;
    write_program(dir);
    // The relative name ./kern keeps the expected messages free of the temporary directory's path.
    write_kernel(dir, c.status, c.writes);
    write_file(dir.file("LOPT_main.c"), "int main(void) { return 7; }\n");  // left from an older run
    child_result r = run_driver("lorc", {"-lor=./kern", "-kx", "main.c", "util.c"}, dir);
    EXPECT_EQ(r.status, c.driver_status);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(file_exists(dir.file("a.out")), c.driver_status == 0);
  }
}

TEST(DriverRun, AnOlderKernelOutputIsNeverCompiled) {
  temp_dir dir;
  write_program(dir);
  write_kernel(dir, 0, false);  // succeeds, but writes nothing
  // This stale file is a complete program, so compiling it would link and leave an a.out.
  write_file(dir.file("LOPT_main.c"), "int main(void) { return 7; }\n");
  child_result r = run_driver("lorc", {"-lor=./kern", "-kx", "main.c"}, dir);
  // The emptied output has no main, so the link fails; the stale program is not built.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lorc: compile and link failed: cl exited with status 1\n"), std::string::npos) << r.err;
  EXPECT_FALSE(file_exists(dir.file("a.out")));
}

TEST(DriverRun, FailedStepsAreNamedAndGiveStatusOne) {
  temp_dir dir;
  write_program(dir);
  write_kernel(dir);
  // #error makes the preprocessing itself fail, before the kernel has anything to read.
  write_file(dir.file("bad.c"), "#error stop here\n");
  child_result r = run_driver("lorc", {"-lor=./kern", "-kx", "bad.c", "util.c"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lorc: preprocessing bad.c failed: cl exited with status 1\n"), std::string::npos) << r.err;
  // The other source still goes through the kernel; nothing is compiled.
  EXPECT_EQ(without_scratch_directory(read_file(dir.file("kernel.log"))),
            "LPREO_util.c\n-cmp=LOPT_util.c\n-list=util.out\n-cmpoptions=i\n-x\n");
  EXPECT_FALSE(file_exists(dir.file("a.out")));

  // A syntax error passes the preprocessor and fails in the compile proper.
  write_file(dir.file("broken.c"), "int main(void) { return }\n");
  r = run_driver("lorc", {"broken.c"}, dir);
  EXPECT_EQ(r.status, 1);
  // Each layer reports its own child: cl names the source that cc rejected, and lorc then names
  // the step in which cl failed.
  EXPECT_NE(r.err.find("cl: compiling broken.c failed: cc exited with status 1\n"
                       "lorc: compile and link failed: cl exited with status 1\n"),
            std::string::npos)
      << r.err;

  r = run_driver("lorc", {"-O2"}, dir);  // the compiler alone still runs
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cl: no input files\nlorc: compile and link failed: cl exited with status 1\n");
  EXPECT_EQ(r.status, 1);
  // -v without a file asks the compiler for its version, as cc -v does.
  r = run_driver("lorc", {"-v"}, dir);
  EXPECT_EQ(r.out, "cl -v\n");
  EXPECT_NE(r.err.find("gcc version"), std::string::npos) << r.err;
  EXPECT_EQ(r.status, 0);

  // A kernel that cannot be found gets its own wording, with no exit status, but fails the run in
  // the same way.
  r = run_driver("lorc", {"-lor=no-such-kernel", "-kx", "util.c"}, dir);
  EXPECT_EQ(r.err, "lorc: kernel run on util.c failed: no-such-kernel was not found\n");
  EXPECT_EQ(r.status, 1);
}

TEST(DriverRun, RoutineFilesReachTheKernelPreprocessedAsTheSourcesAre) {
  // util.c includes util.h; the sources' -D and -I reach its preprocessing too. The kernel reads the
  // copies: a source's own (main.c names itself), or one made for a file that is no source, removed
  // at the end; a file the kernel would not take is left out, and an option left with no file goes.
  temp_dir dir;
  write_program(dir);
  write_kernel(dir);
  // The packed attribute is what makes the kernel unable to take this file for inlining.
  write_file(dir.file("packed.c"), "struct __attribute__((packed)) p { char c; int i; };\nint f(struct p *q) { return q->i; }\n");
  child_result r = run_driver("lorc", {"-v", "-lor=./kern", "-nocompile", "-DWORD=\"w\"", "-MD",
                                       "-kinline_from_files=util.c,main.c", "-KIPAFF=packed.c", "main.c"},
                              dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Warning: attribute packed in packed.c is not taken by the kernel; its routines stay calls\n");
  // The dependency switches are the source's alone.
  EXPECT_NE(r.out.find("cl -EP main.c -lor=./kern -DWORD=\"w\" -MD -MF main.d -MQ main.o > LPREP_main.c\n"), std::string::npos) << r.out;
  // A routine file gets the source's -D but not -MD, -MF or -MQ.
  const std::string args = " -lor=./kern -DWORD=\"w\"";
  EXPECT_NE(r.out.find("cl -EP util.c" + args + " > LPREP_util.c\n"
                       "cl -E util.c" + args + " > LPREA_util.c\n"
                       "Preoptimizing file LPREP_util.c into LPREO_util.c\n"),
            std::string::npos)
      << r.out;
  // The list keeps the command line's order, so util.c,main.c becomes LPREO_util.c,LPREO_main.c.
  // The newline straight after it shows that the -KIPAFF option is gone, packed.c having been its
  // only file.
  EXPECT_NE(r.out.find("./kern LPREO_main.c -cmp=LOPT_main.c -list=main.out -cmpoptions=i "
                       "-inline_from_files=LPREO_util.c,LPREO_main.c\n"),
            std::string::npos)
      << r.out;
  // No LPREO_packed.c is listed: the file was turned down before its preoptimization.
  EXPECT_NE(r.out.find("Removing: LPREP_util.c LPREA_util.c LPREO_util.c LPREP_packed.c LPREA_packed.c \n"),
            std::string::npos)
      << r.out;
  for (const char* gone : {"LPREP_util.c", "LPREO_util.c", "LPREA_util.c", "LPREP_packed.c", "LPREA_packed.c"})
    EXPECT_FALSE(file_exists(dir.file(gone))) << gone;

  // -nocleanup leaves the copy in place so that its text can be read.
  r = run_driver("lorc", {"-lor=./kern", "-nocompile", "-nocleanup", "-kinff=util.c", "main.c"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string copy = read_file(dir.file("LPREO_util.c"));
  EXPECT_NE(copy.find("int twice(int x);"), std::string::npos) << copy;  // util.h's text
  EXPECT_EQ(copy.find("#include"), std::string::npos) << copy;

  // A routine file that cannot be preprocessed fails the run, whereas packed.c above only drew a
  // warning.
  r = run_driver("lorc", {"-lor=./kern", "-nocompile", "-kinline_from_files=missing.c", "main.c"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("lorc: preprocessing missing.c failed"), std::string::npos) << r.err;
}

TEST(DriverRun, StopsAndWarnings) {
  temp_dir dir;
  // An empty argument stops the driver before any command runs; the message goes to stdout and
  // stderr stays empty.
  child_result r = run_driver("lorc", {"x.c", ""}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Out of range exception occurred\n");
  EXPECT_EQ(r.err, "");
  // A quote group with nothing between its ends stops lorf in the same way.
  r = run_driver("lorf", {"-quotestart", "-quoteend"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Out of range exception occurred\n");

  // /bin/true ignores its arguments and exits with 0, so the run succeeds although x.c does not
  // exist.
  r = run_driver("lorc", {"-compiler=/bin/true", "-v", "x.c"}, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Warning: unknown compiler /bin/true\n");
  EXPECT_EQ(r.out, "/bin/true -Fea.out x.c\n");
}

TEST(DriverRun, AwkwardNamesReachProgramsAsOneArgument) {
  temp_dir dir;
  // A space, a semicolon, a command substitution, backquotes and both kinds of quote: a shell
  // given this name unquoted would split or expand it.
  const std::string name = "we ird;$(x)`y`'q\".c";
  write_program(dir, name);
  write_kernel(dir);
  // The pieces between -quotestart and -quoteend join into this one word, with -quotespace
  // standing for the blank. Its inner quotes make WORD a string literal.
  const std::string group_word = "-DWORD=\"two words\"";
  // The response file holds one argument per line.
  write_file(dir.file("resp"), "-v\n-lor=./kern");
  child_result r = run_driver("lorc", {"@resp", "-kx", name, "util.c", "-quotestart", "-DWORD=\"two",
                                       "-quotespace", "words\"", "-quoteend"},
                              dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // -v puts double quotes around such a word but does not escape a quote inside it, so the line is
  // for reading and not for pasting into a shell.
  EXPECT_NE(r.out.find("cl -EP \"" + name + "\" -lor=./kern \"" + group_word + "\" > \"LPREP_" + name + "\"\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(
      r.out.find("./kern \"LPREO_" + name + "\" \"-cmp=LOPT_" + name + "\" \"-list=we ird;$(x)`y`'q\".out\" -cmpoptions=i -x\n"),
      std::string::npos)
      << r.out;
  // The log has one argument per line; the 7 is the six characters of LPREO_ plus the newline.
  EXPECT_EQ(without_scratch_directory(read_file(dir.file("kernel.log"))).substr(0, name.size() + 7), "LPREO_" + name + "\n");
  EXPECT_EQ(run_program({dir.file("a.out"), "5"}).out, "10 two words\n");
}

TEST(DriverRun, LongPreprocessedLinesSurviveTheWholeRoad) {
  temp_dir dir;
  std::string init;
  for (int i = 0; i < 12000; ++i) init += "1,";  // one line of 24,000 characters
  write_file(dir.file("sum.c"),
             "#include <stdio.h>\nint v[] = {" + init +
                 "1};\nint main(void) { int s = 0; unsigned i; for (i = 0; i < sizeof v / sizeof *v; i++) "
                 "s += v[i]; printf(\"%d\\n\", s); return 0; }\n");
  write_kernel(dir);
  child_result r = run_driver("lorc", {"-lor=./kern", "-kx", "sum.c"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // The 12,000 ones from the loop and the closing 1 add up to 12001, so a lost or cut piece of the
  // line would change the sum.
  EXPECT_EQ(run_program({dir.file("a.out")}).out, "12001\n");
}

TEST(DriverRun, StandardHeadersLeaveNoKeywordTheKernelLacks) {
  temp_dir dir;
  std::string source;
  for (const char* h : {"assert.h", "ctype.h", "errno.h", "float.h", "limits.h", "locale.h", "math.h", "setjmp.h",
                        "signal.h", "stdarg.h", "stddef.h", "stdio.h", "stdlib.h", "string.h", "time.h", "stdint.h",
                        "inttypes.h", "stdbool.h", "complex.h", "wchar.h", "wctype.h", "fenv.h", "iso646.h",
                        "unistd.h", "fcntl.h", "sys/types.h", "sys/stat.h", "pthread.h", "omp.h", "link.h", "dlfcn.h"}) {
    source += std::string("#include <") + h + ">\n";
  }
  write_file(dir.file("h.c"), source + "int main(void) { return 0; }\n");
  write_kernel(dir);
  // -nocleanup keeps the texts before and after the preoptimization for the comparison below.
  child_result r = run_driver("lorc", {"-lor=./kern", "-kx", "-nocleanup", "h.c"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;  // the kernel's output compiles in the host compiler's normal mode

  const std::string prep = read_file(dir.file("LPREP_h.c")), preo = read_file(dir.file("LPREO_h.c"));
  // The note after the first line marker (the symbol renames of the headers' asm labels, the
  // typedefs of the _FloatN names), then the marker again; the rest keeps every line's length.
  const std::string marker = preo.substr(0, preo.find('\n') + 1);
  // The match starts at the newline before the second marker, so the note runs from the end of the
  // first marker through that newline, hence the + 1 in its length.
  const size_t again = preo.find("\n" + marker);
  ASSERT_NE(again, std::string::npos);
  const std::string note = preo.substr(marker.size(), again + 1 - marker.size());
  EXPECT_NE(note.find("#pragma redefine_extname fscanf __isoc99_fscanf\n"), std::string::npos) << note;
  // Apart from the note and the repeated marker both texts have the same size, so whatever was
  // removed was replaced by as many characters.
  EXPECT_EQ(prep.size(), preo.size() - note.size() - marker.size());
  std::set<std::string> identifiers;
  for (size_t i = 0; i < preo.size();) {
    if (preo[i] == '#' && (i == 0 || preo[i - 1] == '\n')) {  // a line marker: a file name, not code
      i = preo.find('\n', i);
      if (i == std::string::npos) break;
    } else if (std::isalpha(static_cast<unsigned char>(preo[i])) || preo[i] == '_') {
      // The longest run is taken, so __inline is not found inside __inline__.
      size_t j = i;
      while (j < preo.size() && (std::isalnum(static_cast<unsigned char>(preo[j])) || preo[j] == '_')) ++j;
      identifiers.insert(preo.substr(i, j - i));
      i = j;
    } else {
      // Digits are stepped over singly, so 10UL adds UL to the set, which is harmless as no
      // keyword below looks like a suffix.
      ++i;
    }
  }
  for (const char* keyword :
       {"__asm", "__asm__", "asm", "__attribute", "__attribute__", "__const", "__const__", "__extension__", "__inline",
        "__inline__", "inline", "__restrict", "__restrict__", "__signed__", "__volatile__", "__typeof__", "typeof",
        "_Complex", "_Bool", "_Float32", "_Float64", "_Float32x", "_Float64x", "_Float128", "__int128", "__int128_t", "__uint128_t", "_Noreturn",
        "_Static_assert", "_Thread_local", "__thread", "__declspec", "__cdecl", "__stdcall"}) {
    EXPECT_EQ(identifiers.count(keyword), 0u) << keyword;
  }
}

}  // namespace
}  // namespace lor::test
