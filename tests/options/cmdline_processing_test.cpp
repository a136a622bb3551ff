// Whole kernel command lines: the cells and states they leave, the default names from the input's
// stem, and every command-line error with its exact message and exit status 5.
#include "options/cmdline_processing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "options_fixture.hpp"

namespace lor {
namespace {

using test::child_result;

// Runs kernel command lines in a temporary directory and compares the results as exact texts. Most
// tests are tables: run passes the arguments to process_command_line together with keys that name
// the cells to report, and a loop compares that report. In it a cell shows as value/state, a t:
// text as text|length and an l: list as its names and #count. State 0 is what cells have when only
// the input is given; 2 is what -unroll=4 leaves on its cell.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // x.c is the input of most cases and has to be readable, as a missing input ends the run with
    // status 5. The empty prog files serve for their endings, sub for names that end in a slash.
    test::write_file(dir.file("x.c"), "int x;\n");
    test::write_file(dir.file("prog.f90"), "");
    test::write_file(dir.file("prog.cpp"), "");
    std::filesystem::create_directory(dir.file("sub"));
  }
  // The error cases leave out the keys, as they expect nothing on standard output. The directory
  // is passed along so that relative names in the arguments find the files made in SetUp.
  child_result run(const std::vector<std::string>& args, const std::vector<std::string>& keys = {}) {
    return test::process_command_line(args, keys, dir.path());
  }
  test::temp_dir dir;
};

using test::error_line;

TEST_F(CommandLine, ErrorsEndTheRunWithTheirMessageAndStatusFive) {
  const std::string long_name(300, 'a');
  std::vector<std::string> includes = {"x.c"};
  for (int i = 0; i < 31; ++i) includes.push_back("-include=d" + std::to_string(i));
  std::vector<std::string> crowded = {"x.c"};
  // Each argument has 8 + 240 = 248 characters and stays under the limit of 256, so only the sum
  // can fail: ten take 2480 of the 2564 characters allowed, and the eleventh brings them to 2728.
  for (int i = 0; i < 11; ++i) crowded.push_back("-define=" + std::string(240, 'd'));
  // Messages quote the argument without its leading dash and in the case typed, as in UNR=2,
  // though -machine=ns comes back as ma=ns. Some values sit close to a limit: 4294967300 is 2^32 +
  // 4 and would pass as a valid 4 if cut to 32 bits, and 2147483648 is one above the largest
  // 32-bit integer. The two -stdio texts have 250 and 6 characters, and the comma that joins them
  // makes 257, one over 256.
  struct {
    std::vector<std::string> args;
    std::string err;
  } const cases[] = {
      // Lookup: an unknown name, an ambiguous prefix (and no second message).
      {{"x.c", "-foo"}, error_line("Unrecognizable string: \"foo\".")},
      {{"x.c", "-lis"}, error_line("Ambiguous switch: \"lis\".")},
      {{"x.c", "-UNR=2"}, error_line("Ambiguous switch: \"UNR=2\".")},
      // The input name and further file tokens.
      {{}, error_line("An input file has not been specified on the command-line.")},
      {{"nofile.c"}, error_line("input file does not exist or is not readable: \"nofile.c\".")},
      {{"sub/"}, error_line("Error when setting input file name.")},
      {{"x.c", "y.c"}, error_line("No \"y.c\" option found.")},
      {{"x.c", "x.c"}, error_line("Duplicate filenames: \"x.c\".")},
      {{"x.c", "-list=X.C"}, error_line("Duplicate filenames: \"x.c\".")},
      {{"x.c", "-cmp="}, error_line("No \"cmp\" option found.")},  // the value is missing at the end
      // File options.
      {{"x.c", "-cmp=0", "-cmp=0"}, error_line("compilation file previously defined: \"cmp=0\".")},
      {{"x.c", "-nocmp=x"}, error_line("No equal sign needed in the switch: \"nocmp=x\".")},
      {{"x.c", "-list=y", "-nolist"}, error_line("list file previously defined: \"nolist\".")},
      {{"x.c", "-useh=h.lif", "-nouseh"}, error_line("lif file previously defined: \"nouseh\".")},
      {{"x.c", "-inline_manual=x"}, error_line("Unknown file switch: \"inline_manual=x\".")},
      {{"x.c", "-inline=g", "-noinline=f"}, error_line("inline previously defined: \"noinline=f\".")},
      {{"x.c", "-noinline=f", "-inline=g"}, error_line("noinline previously defined: \"inline=g\".")},
      {{"x.c", "-ipa", "-ipa=f"}, error_line("IPA previously defined: \"ipa=f\".")},
      {{"x.c", "-stdio", "-stdio=f"}, error_line("stdio previously defined: \"stdio=f\".")},
      {{"x.c", "-define"}, error_line("equal sign missing in switch: \"define\".")},
      {includes, error_line("The number of \"INCLUDE files\" exceeds: \"30\".")},
      // Keyword options.
      {{"x.c", "-listoptions=x"}, error_line("Invalid switch setting: \"listoptions=x\".")},
      {{"x.c", "-listoptions"}, error_line("Invalid list switch setting: \"listoptions\".")},
      {{"x.c", "-machine=ns"}, error_line("Invalid switch: \"ma=ns\".")},
      {{"x.c", "-syntax=cft77a"}, error_line("Incompatible switch setting: \"syntax=cft77a\".")},
      {{"x.c", "-library_calls=blas,essl"}, error_line("Invalid switch setting: \"library_calls=blas,essl\".")},
      {{"x.c", "-library_calls=blas1essl"}, error_line("Incompatible switch setting: \"library_calls=blas1essl\".")},
      {{"x.c", "-save=x"}, error_line("Invalid switch setting: \"save=x\".")},
      {{"x.c", "-scheduling=sd"}, error_line("Invalid switch setting: \"scheduling=sd\".")},
      {{"x.c", "-translate=n"}, error_line("Invalid switch setting: \"translate=n\".")},
      {{"x.c", "-dependencegraph=io"}, error_line("Incompatible switch setting: \"dependencegraph=io\".")},
      {{"x.c", "-nodirectives=x"}, error_line("No equal sign needed in the switch: \"nodirectives=x\".")},
      {{"x.c", "-noassume=a"}, error_line("No equal sign needed in the switch: \"noassume=a\".")},
      {{"x.c", "-directives=ibm," + std::string(26, 'p')},
       error_line("Invalid switch setting: \"directives=ibm," + std::string(26, 'p') + "\".")},
      // Integer and boolean options.
      {{"x.c", "-unroll"}, error_line("equal sign missing in switch: \"unroll\".")},
      {{"x.c", "-unroll=-1"}, error_line("Invalid integer option setting: \"unroll=-1\".")},
      {{"x.c", "-unroll=4x"}, error_line("Invalid integer option setting: \"unroll=4x\".")},
      {{"x.c", "-unroll=4,"}, error_line("Invalid integer option setting: \"unroll=4,\".")},
      {{"x.c", "-unroll=-"}, error_line("Invalid integer option setting: \"unroll=-\".")},
      {{"x.c", "-cachesize=1,2,3"}, error_line("Invalid integer option setting: \"cachesize=1,2,3\".")},
      {{"x.c", "-cachesize=1,"}, error_line("Invalid integer option setting: \"cachesize=1,\".")},
      {{"x.c", "-optimize=7"}, error_line("Invalid integer option setting: \"optimize=7\".")},
      {{"x.c", "-listingwidth=100"}, error_line("Invalid integer option setting: \"listingwidth=100\".")},
      {{"x.c", "-listingwidth=0"}, error_line("Invalid integer option setting: \"listingwidth=0\".")},
      {{"x.c", "-struct_align=3"}, error_line("Invalid integer option setting: \"struct_align=3\".")},
      {{"x.c", "-scan=100"}, error_line("Invalid integer option setting: \"scan=100\".")},
      {{"x.c", "-cthreshold=101"}, error_line("Invalid integer option setting: \"cthreshold=101\".")},
      // Values that do not fit 32 bits, whatever the option's range.
      {{"x.c", "-unroll=4294967300"}, error_line("Invalid integer option setting: \"unroll=4294967300\".")},
      {{"x.c", "-profile=2147483648"}, error_line("Invalid integer option setting: \"profile=2147483648\".")},
      {{"x.c", "-profile=-99999999999999999999999"},
       error_line("Invalid integer option setting: \"profile=-99999999999999999999999\".")},
      {{"x.c", "-noroundoff=2"}, error_line("No equal sign needed in the switch: \"noroundoff=2\".")},
      {{"x.c", "-vectorize=1"}, error_line("No equal sign needed in the switch: \"vectorize=1\".")},
      // Bounds of the line, the fields and the accumulated texts.
      {{"x.c", "-list=" + long_name},
       error_line("The number of \"characters in a command-line argument\" exceeds: \"256\".")},
      {{long_name + ".c"}, error_line("The number of \"characters in a command-line argument\" exceeds: \"256\".")},
      {crowded, error_line("The number of \"characters on the command line\" exceeds: \"2564\".")},
      {{"x.c", "-replace=" + std::string(200, 'a'), "-replace=" + std::string(100, 'b')},
       error_line("The number of \"characters in replace\" exceeds: \"256\".")},
      {{"x.c", "-stdio=" + std::string(250, 'a'), "-stdio=bbbbbb"},
       error_line("The number of \"characters in stdio\" exceeds: \"256\".")},
  };
  for (const auto& c : cases) {
    const child_result r = run(c.args);
    // Names the failing case by its last argument, cut to 40 characters because some have
    // hundreds. The case without arguments has no last element to read, hence the test for empty.
    const std::string what = c.args.empty() ? "(none)" : c.args.back().substr(0, 40);
    EXPECT_EQ(r.status, 5) << what;
    // The whole stream is compared, so a second message, for example after an ambiguous prefix,
    // fails the case. The banner follows the message.
    EXPECT_EQ(r.err, c.err + test::command_line_banner()) << what;
    EXPECT_EQ(r.out, "") << what;
  }
}

TEST_F(CommandLine, DefaultNamesComeFromTheInputStem) {
  // f0 goes with the compile file and f1 with the listing; the value 1 means the file is turned
  // off, which -nocmp and -cmp=0 reach alike, with the name 0. The endings .c and .f90 are cut
  // before .out or .cmp is added, but .cpp is kept, so prog.cpp gives prog.cpp.out. An option
  // value that ends in a slash is a directory and gets the default name appended: sub/ becomes
  // sub/x.cmp.
  struct {
    std::vector<std::string> args;
    std::string report;
  } const cases[] = {
      {{"x.c"}, "t:listing=x.out|5\nt:compile=x.cmp|5\nf0=0/0\nf1=0/0\n"},
      {{"x.c", "-list"}, "t:listing=x.out|5\nt:compile=x.cmp|5\nf0=0/0\nf1=0/2\n"},
      {{"x.c", "-list=out.lst", "-cmp=sub/"}, "t:listing=out.lst|7\nt:compile=sub/x.cmp|9\nf0=0/2\nf1=0/2\n"},
      {{"x.c", "-cmp=0", "-list=0"}, "t:listing=0|1\nt:compile=0|1\nf0=1/2\nf1=1/2\n"},
      {{"x.c", "-nocmp", "-nolist"}, "t:listing=0|1\nt:compile=0|1\nf0=1/2\nf1=1/2\n"},
      {{"prog.f90"}, "t:listing=prog.out|8\nt:compile=prog.cmp|8\nf0=0/0\nf1=0/0\n"},
      {{"prog.cpp"}, "t:listing=prog.cpp.out|12\nt:compile=prog.cpp.cmp|12\nf0=0/0\nf1=0/0\n"},
  };
  for (const auto& c : cases) {
    const child_result r = run(c.args, {"t:listing", "t:compile", "f0", "f1"});
    EXPECT_EQ(r.status, 0) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.report) << c.args.back();
  }
  // An absolute input path: the default names are made from its base in the current directory.
  const child_result r = run({dir.file("x.c"), "-lpl=loops"}, {"t:listing", "t:compile", "t:lpl"});
  // The directory of the input is not carried over to the outputs. -lpl adds its own ending to a
  // name without one: loops and .lpl make 9 characters.
  EXPECT_EQ(r.out, "t:listing=x.out|5\nt:compile=x.cmp|5\nt:lpl=loops.lpl|9\n");
}

TEST_F(CommandLine, StandardInputSendsNamelessOutputsToStandardOutput) {
  const std::vector<std::string> keys = {"f42", "f0", "f1", "f43", "f61", "t:input", "t:listing", "t:compile"};
  // Without an input name there is no stem, so the default names stay empty. If -list and -cmp are
  // absent, both files are turned off with state 1, not the 2 that -nolist leaves. Asking for them
  // without a name sets f43 and f61 instead, while a given name such as l.out is used as it is. A
  // lone dash and -input both leave f42 at 1/2.
  struct {
    std::vector<std::string> args;
    std::string report;
  } const cases[] = {
      {{"-"}, "f42=1/2\nf0=1/1\nf1=1/1\nf43=0/0\nf61=0/0\nt:input=|0\nt:listing=|0\nt:compile=|0\n"},
      {{"-", "-list", "-cmp"}, "f42=1/2\nf0=0/2\nf1=0/2\nf43=1/1\nf61=1/1\nt:input=|0\nt:listing=|0\nt:compile=|0\n"},
      {{"-input", "-list=l.out"},
       "f42=1/2\nf0=1/1\nf1=0/2\nf43=0/0\nf61=0/0\nt:input=|0\nt:listing=l.out|5\nt:compile=|0\n"},
  };
  for (const auto& c : cases) {
    const child_result r = run(c.args, keys);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.report) << c.args.size();
  }
}

TEST_F(CommandLine, FileOptionsFillTextsAndNameLists) {
  // Repeated -replace and -stdio texts are joined with one comma, even if the first already ends
  // in one. The no forms differ: -replace=a still works after -noreplace, but -stdio=g is ignored
  // after -nostdio. -define drops empty items, so a,,b, holds two names. -dirfile puts the input
  // name last in its list, a bare -include leaves the earlier directories in place, and the last
  // -original_filename wins.
  struct {
    std::vector<std::string> args;
    std::vector<std::string> keys;
    std::string report;
    // An empty text means that no warning may appear. A warning leaves the exit status at 0.
    std::string err;  // warnings
  } const cases[] = {
      {{"x.c", "-replace=a,b", "-replace=c"}, {"t:replace", "f125"}, "t:replace=a,b,c|5\nf125=1/2\n", ""},
      {{"x.c", "-noreplace", "-replace=a"}, {"t:replace"}, "t:replace=a|1\n", ""},
      {{"x.c", "-stdio=f,", "-stdio=g"}, {"t:stdio", "f145"}, "t:stdio=f,g|3\nf145=1/2\n", ""},
      {{"x.c", "-nostdio", "-stdio=g"}, {"t:stdio", "f145"}, "t:stdio=|0\nf145=0/3\n", ""},
      {{"x.c", "-define=a,,b,"}, {"l:define_names", "f100"}, "l:define_names=a,b#2\nf100=1/2\n", ""},
      {{"x.c", "-dirfile=d1"}, {"l:dirfile_names"}, "l:dirfile_names=d1,x.c#2\n", ""},
      {{"x.c", "-hdir=a,b"}, {"l:hdir_names"}, "l:hdir_names=a,b#2\n",
       " Command line warning -- The number of \"H directories\" exceeds: \"30\".\n"},
      {{"x.c", "-inline_and_remove=f"}, {"l:inline_names", "l:inline_and_copy_names", "f144", "f120"},
       "l:inline_names=f#1\nl:inline_and_copy_names=f#1\nf144=1/2\nf120=0/0\n",
       " Command line warning -- Obsolete option inline_and_remove, replacing with inline_and_copy.\n"},
      {{"x.c", "-inline", "-inline_and_copy=f"}, {"l:inline_names", "l:inline_and_copy_names", "f81"},
       "l:inline_names=#0\nl:inline_and_copy_names=f#1\nf81=1/2\n", ""},
      {{"x.c", "-noinline"}, {"f118"}, "f118=0/0\n",
       " Command line warning -- equal sign missing in switch: \"noinline\".\n"},
      {{"x.c", "-include=a", "-include=b", "-include"}, {"inc", "f57", "f201"}, "inc=a,b,\nf57=1/2\nf201=1/0\n", ""},
      {{"x.c", "-inlinecomment=!x", "-error=e.txt", "-original_filename=o1", "-original_filename=o2"},
       {"f97", "t:error", "t:original"}, "f97=1/2\nt:error=e.txt|5\nt:original=o2|2\n", ""},
      {{"x.c", "-mls=0", "-useh=h.lif"}, {"f138", "t:mls", "f165", "t:lif"},
       "f138=0/2\nt:mls=0|1\nf165=1/2\nt:lif=h.lif|5\n", ""},
      {{"x.c", "-inline_create", "-inline_create=lib.llib"}, {"f82", "t:inline_library"},
       "f82=1/2\nt:inline_library=lib.llib|8\n", ""},
  };
  for (const auto& c : cases) {
    const child_result r = run(c.args, c.keys);
    EXPECT_EQ(r.status, 0) << c.args[1] << r.err;
    EXPECT_EQ(r.out, c.report) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
}

TEST_F(CommandLine, KeywordOptionsResetTheirFamilyThenSetTheirLetters) {
  // The keys cover cells an option names and others of its family, to catch a missing reset:
  // -syntax=cft77 leaves f54 at 1/2 but f53 and f55 at 0/1. -suppress runs the other way, as its
  // letter clears a cell: f22 becomes 0/2 while f16 and f21 become 1/1. -listoptions after -nolist
  // brings the listing back under its default name x.out.
  struct {
    std::vector<std::string> args;
    std::vector<std::string> keys;
    // In pairs each entry holds a number, 0 for ibm and 1 for cray, then the name in upper case
    // and an on flag. The newer pair comes first, and -nodirectives keeps the entry but changes
    // its flag to 0, as in 0:PARALLEL:0. The blank after each entry is part of the expected text.
    // Plain letters, as in -directives=ck, leave f194 at 0/0.
    std::string report;
  } const cases[] = {
      {{"x.c", "-nolist", "-listoptions=cklst"}, {"f6", "f8", "f9", "f12", "f13", "f14", "f1", "t:listing"},
       "f6=1/2\nf8=1/2\nf9=0/1\nf12=1/2\nf13=1/2\nf14=1/2\nf1=0/3\nt:listing=x.out|5\n"},
      {{"x.c", "-suppress=w"}, {"f16", "f21", "f22"}, "f16=1/1\nf21=1/1\nf22=0/2\n"},
      {{"x.c", "-syntax=cft77"}, {"f53", "f54", "f55"}, "f53=0/1\nf54=1/2\nf55=0/1\n"},
      {{"x.c", "-syntax=T"}, {"f71", "f54"}, "f71=1/2\nf54=0/1\n"},
      {{"x.c", "-library_calls=blas1"}, {"f121", "f170"}, "f121=0/1\nf170=1/2\n"},
      {{"x.c", "-save=manual_adjust"}, {"f140", "f93"}, "f140=1/2\nf93=0/1\n"},
      {{"x.c", "-autodouble"}, {"f115", "f116", "f142", "f143", "f202"},
       "f115=0/4\nf116=0/4\nf142=0/4\nf143=0/4\nf202=0/4\n"},
      {{"x.c", "-freeformat"}, {"f189", "f193"}, "f189=0/1\nf193=1/2\n"},
      {{"x.c", "-dependencegraph=it"}, {"f131", "f132", "f133", "f134"}, "f131=1/2\nf132=0/1\nf133=1/2\nf134=0/1\n"},
      {{"x.c", "-nodependencegraph"}, {"f131", "f132", "f133", "f134"}, "f131=0/1\nf132=0/3\nf133=0/3\nf134=0/1\n"},
      {{"x.c", "-nomachine"}, {"f29", "f39"}, "f29=0/3\nf39=0/3\n"},
      {{"x.c", "-natural=p", "-dpc"}, {"f98", "f149", "f128", "f129"}, "f98=1/2\nf149=1/2\nf128=1/2\nf129=0/2\n"},
      {{"x.c", "-directives=ibm,parallel"}, {"pairs", "f194"}, "pairs=0:PARALLEL:1 \nf194=1/2\n"},
      {{"x.c", "-directives=ibm,parallel,cray,vector", "-nodirectives=ibm,parallel"}, {"pairs", "f194"},
       "pairs=1:VECTOR:1 0:PARALLEL:0 \nf194=1/2\n"},
      {{"x.c", "-directives=ck"}, {"f2", "f3", "f28", "f194"}, "f2=1/2\nf3=1/2\nf28=0/1\nf194=0/0\n"},
      {{"x.c", "-cmpoptions=i"}, {"f15", "f0", "t:compile"}, "f15=1/2\nf0=0/3\nt:compile=x.cmp|5\n"},
      {{"x.c", "-arch=pentium4"}, {"f49", "t:arch"}, "f49=1/2\nt:arch=pentium4|8\n"},
  };
  for (const auto& c : cases) {
    const child_result r = run(c.args, c.keys);
    EXPECT_EQ(r.status, 0) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.report) << c.args.back();
  }
}

TEST_F(CommandLine, IntegerAndBooleanOptionsStoreValuesAndStates) {
  // -cachesize fills two cells, and a 0 leaves its cell at 0/0. For -arclimit the state tells
  // apart what the value cannot: -1/4 for the plain name, -1/3 for the no form; -noarclimit=5
  // stores 5/2 like an ordinary setting. -2147483648 is the smallest 32-bit integer and must be
  // accepted, while the error table refuses 2147483648. -conc is a shortened name that reaches
  // f30, the cell -noconcurrentize clears.
  struct {
    std::vector<std::string> args;
    std::vector<std::string> keys;
    std::string report;
  } const cases[] = {
      {{"x.c", "-unroll=4"}, {"i10"}, "i10=4/2\n"},
      {{"x.c", "-cachesize=32,256"}, {"i22", "i38"}, "i22=32/2\ni38=256/2\n"},
      {{"x.c", "-cachesize=0,256"}, {"i22", "i38"}, "i22=0/0\ni38=256/2\n"},
      {{"x.c", "-strip"}, {"i9"}, "i9=-1/2\n"},
      {{"x.c", "-arclimit"}, {"i14"}, "i14=-1/4\n"},
      {{"x.c", "-noarclimit"}, {"i14"}, "i14=-1/3\n"},
      {{"x.c", "-noarclimit=5"}, {"i14"}, "i14=5/2\n"},
      {{"x.c", "-namepartitioning"}, {"i41", "i42"}, "i41=-1/1\ni42=-1/1\n"},
      {{"x.c", "-namepartitioning=3"}, {"i41", "i42"}, "i41=3/2\ni42=0/1\n"},
      {{"x.c", "-nonamepartitioning"}, {"i41", "i42"}, "i41=0/2\ni42=0/2\n"},
      {{"x.c", "-noroundoff"}, {"i8"}, "i8=0/2\n"},
      {{"x.c", "-cthreshold=-100", "-listingwidth=80", "-struct_align=8", "-scan=120"}, {"i1", "i2", "i47", "i16"},
       "i1=-100/2\ni2=80/2\ni47=8/2\ni16=120/2\n"},
      {{"x.c", "-profile=-2147483648"}, {"i11"}, "i11=-2147483648/2\n"},
      {{"x.c", "-conc"}, {"f30"}, "f30=1/2\n"},
      {{"x.c", "-noconcurrentize"}, {"f30"}, "f30=0/2\n"},
      {{"x.c", "-unsigned", "-asse"}, {"f155", "f126"}, "f155=0/2\nf126=1/2\n"},
      // Options stop at the first per-routine group: what follows is not read here.
      {{"x.c", "-unroll=4", "-routine=f:unroll=2", "-foo"}, {"i10"}, "i10=4/2\n"},
  };
  for (const auto& c : cases) {
    const child_result r = run(c.args, c.keys);
    // For the case with -routine, status 0 is the proof that reading stopped: -foo would otherwise
    // end the run with status 5, and i10 would not keep the 4 given before the group.
    EXPECT_EQ(r.status, 0) << c.args.back() << r.err;
    EXPECT_EQ(r.out, c.report) << c.args.back();
  }
}

TEST_F(CommandLine, CellsStartFromTheirStartValues) {
  // Only the input is given, so each state is 0 and the values are those the cells start with.
  // They explain results in the other tables: i14 starts at 200, so -1 there comes from the
  // option, while i9 already starts at -1 and -strip shows only in the state, -1/2 against -1/0.
  const child_result r = run({"x.c"}, {"f2", "f10", "f16", "f30", "f40", "f134", "f210", "f0", "f33", "i0", "i1", "i9",
                                       "i14", "i15", "i43", "i48", "i49"});
  EXPECT_EQ(r.out,
            "f2=1/0\nf10=1/0\nf16=1/0\nf30=1/0\nf40=1/0\nf134=1/0\nf210=1/0\nf0=0/0\nf33=0/0\n"
            "i0=99/0\ni1=70/0\ni9=-1/0\ni14=200/0\ni15=0/0\ni43=0/0\ni48=50/0\ni49=0/0\n");
}

}  // namespace
}  // namespace lor
