// The cl and fl32 stand-ins: which host compiler commands a command line becomes.
#include "platform/compiler_standin.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/child_process.hpp"

namespace lor::platform {
namespace {

using strings = std::vector<std::string>;

const standin_config cl_config{"cl", "cc", {"-E", "-P", "-std=gnu89", "-U__GNUC__"}, {"c", "cc", "C", "i"}, {}, {"-lm"}};
const standin_config fl32_config{"fl32", "gfortran", {"-E", "-P", "-cpp"},
                                 {"f", "for", "fort", "f77", "f90", "F", "FOR", "FORT", "F77", "F90", "c"},
                                 {"fort", "f77", "FORT", "F77"}, {"-lm"}};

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
       {{"cc", "-E", "-P", "-std=gnu89", "-U__GNUC__", "-DN=4", "-O2", "x.c"}}},
      {{"-Fex.exe", "-Fox.obj", "x.c"},
       {{"cc", "-c", "x.c", "-o", "x.obj"}, {"cc", "-o", "x.exe", "x.obj", "-lm"}}},
      // Objects lie beside their sources; link inputs keep their command-line order.
      {{"-Fed/m.exe", "d/LOPT_m.c", "u.obj", "LOPT_v.c", "-Od", "-I", "inc", "-lz", "lib.a"},
       {{"cc", "-c", "-O0", "-Iinc", "d/LOPT_m.c", "-o", "d/LOPT_m.obj"},
        {"cc", "-c", "-O0", "-Iinc", "LOPT_v.c", "-o", "LOPT_v.obj"},
        {"cc", "-o", "d/m.exe", "d/LOPT_m.obj", "u.obj", "LOPT_v.obj", "-lz", "lib.a", "-lm"}}},
      {{"-c", "a.c", "b.c", "-g"}, {{"cc", "-c", "-g", "a.c", "-o", "a.obj"}, {"cc", "-c", "-g", "b.c", "-o", "b.obj"}}},
      {{"x.c", "-o", "prog"}, {{"cc", "-c", "x.c", "-o", "x.obj"}, {"cc", "-o", "prog", "x.obj", "-lm"}}},
      {{"x.obj"}, {{"cc", "-o", "x.exe", "x.obj", "-lm"}}},
  };
  for (const plan_case& c : cases) EXPECT_EQ(plan_argvs(cl_config, c.args), c.commands);

  EXPECT_EQ(plan_argvs(fl32_config, {"-Fep.exe", "a.f77", "b.f90", "c.c"}),
            (std::vector<strings>{{"gfortran", "-c", "-x", "f77", "a.f77", "-x", "none", "-o", "a.obj"},
                                  {"gfortran", "-c", "b.f90", "-o", "b.obj"},
                                  {"gfortran", "-c", "c.c", "-o", "c.obj"},
                                  {"gfortran", "-o", "p.exe", "a.obj", "b.obj", "c.obj", "-lm"}}));
}

TEST(CompilerStandin, ParallelRuntimeAndIoRuntime) {
  test::temp_dir dir;
  const std::string lib = dir.file("lib"), include = dir.file("include");
  mkdir(lib.c_str(), 0755);
  // lmp.lib needs the built library.
  standin_plan missing = standin_make_plan(cl_config, {"x.c", "-automatic", "lmp.lib"}, lib, include);
  EXPECT_EQ(missing.error, "the parallel runtime " + lib + "/liblmp.a is not built");

  test::write_file(lib + "/liblmp.a", "");
  EXPECT_EQ(plan_argvs(cl_config, {"-Fex.exe", "x.c", "-automatic", "lmp.lib"}, lib, include),
            (std::vector<strings>{{"cc", "-c", "-fopenmp", "x.c", "-o", "x.obj"},
                                  {"cc", "-o", "x.exe", "x.obj", lib + "/liblmp.a", "-fopenmp", "-lm"}}));

  // The I/O runtime's header directory and library are added once they exist.
  mkdir(include.c_str(), 0755);
  mkdir((include + "/lor").c_str(), 0755);
  test::write_file(include + "/lor/lorio.h", "");
  test::write_file(lib + "/liblorio.a", "");
  EXPECT_EQ(plan_argvs(cl_config, {"-Fex.exe", "x.c"}, lib, include),
            (std::vector<strings>{{"cc", "-c", "-I" + include, "x.c", "-o", "x.obj"},
                                  {"cc", "-o", "x.exe", "x.obj", lib + "/liblorio.a", "-lm"}}));
  EXPECT_EQ(plan_argvs(cl_config, {"-EP", "x.c"}, lib, include),
            (std::vector<strings>{{"cc", "-E", "-P", "-std=gnu89", "-U__GNUC__", "-I" + include, "x.c"}}));
}

TEST(CompilerStandin, CommandLinesItCannotCarryOut) {
  struct error_case {
    strings args;
    const char* error;
  };
  const error_case cases[] = {
      {{}, "no input files"},
      {{"-EP", "x.obj"}, "no source file to preprocess"},
      {{"-Fox.obj", "a.c", "b.c"}, "-Fo names one object file, but 2 sources are given"},
      {{"-Fe", "a.c"}, "-Fe needs a file name"},
      {{"a.c", "-I"}, "-I needs a value"},
  };
  for (const error_case& c : cases) EXPECT_EQ(standin_make_plan(cl_config, c.args, "/none", "/none").error, c.error);
}

}  // namespace
}  // namespace lor::platform
