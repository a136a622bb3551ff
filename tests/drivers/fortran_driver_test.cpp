// lorf: the Fortran driver over the fl32 stand-in; its kernel lorfkern is not part of this system.
#include <gtest/gtest.h>
#include <unistd.h>

#include "driver_fixture.hpp"
#include "platform/process.hpp"

namespace lor::test {
namespace {

// Runs lorf on a fixed-form program that calls a free-form subroutine, so a build that links both
// prints 2 * 21 = 42. Each test first checks what needs no Fortran compiler, then skips its
// remainder when gfortran is absent; checks that really compile therefore belong after the skip.
const char* const program_f = "      program p\n      call show(21)\n      end\n";
// The i0 format prints without leading blanks, so the output is exactly 42 and a newline.
const char* const show_f90 = "subroutine show(n)\n  integer :: n\n  print '(i0)', 2 * n\nend subroutine\n";

bool have_gfortran() { return !platform::find_program("gfortran").empty(); }

TEST(FortranDriver, KernelLineCompileAndCleanup) {
  temp_dir dir;
  write_file(dir.file("x.f"), program_f);
  write_file(dir.file("show.f90"), show_f90);
  write_kernel(dir);
  child_result r = run_driver("lorf", {"-v", "-lor=./kern", "-kconc", "-nocompile", "x.f", "y.f"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // Fortran sources go to the kernel directly, without lorc's preprocessing. With -nocompile the
  // kernel's output is kept, which leaves both Removing lists empty.
  EXPECT_EQ(r.out,
            "./kern x.f -cmp=LOPT_x.f -list=x.out -conc\n"
            "./kern y.f -cmp=LOPT_y.f -list=y.out -conc\n"
            "Removing: \n"
            "Removing: \n");
  EXPECT_TRUE(file_exists(dir.file("y.f")));  // a missing source is created empty for the kernel
  EXPECT_TRUE(file_exists(dir.file("LOPT_x.f")));

  if (!have_gfortran()) GTEST_SKIP() << "gfortran is not installed";
  r = run_driver("lorf", {"-v", "-lor=./kern", "-kx", "x.f", "show.f90"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  // The kernel's output keeps the source's extension, from which gfortran tells fixed form from
  // free form.
  EXPECT_EQ(r.out,
            "./kern x.f -cmp=LOPT_x.f -list=x.out -x\n"
            "./kern show.f90 -cmp=LOPT_show.f90 -list=show.out -x\n"
            "fl32 -Fea.out LOPT_x.f LOPT_show.f90 -lor=./kern -w -fdebug-prefix-map=LOPT_x.f=x.f "
            "-fdebug-prefix-map=LOPT_show.f90=show.f90\n"
            "Removing: LOPT_x.f \n"
            "Removing: LOPT_show.f90 \n");
  EXPECT_EQ(run_program({dir.file("a.out")}).out, "42\n");
}

TEST(FortranDriver, WithoutOptimizationAndWithoutItsKernel) {
  temp_dir dir;
  write_file(dir.file("x.f"), program_f);
  write_file(dir.file("show.f90"), show_f90);
  // With no -lor= the driver looks for lorfkern by default.
  child_result r = run_driver("lorf", {"-kconc", "x.f"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "lorf: kernel run on x.f failed: lorfkern was not found\n");

  if (!have_gfortran()) GTEST_SKIP() << "gfortran is not installed";
  // Without any kernel option the sources go straight to fl32, so the missing lorfkern does not
  // matter.
  r = run_driver("lorf", {"-v", "-Feprog", "x.f", "show.f90"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "fl32 -Feprog x.f show.f90\n");
  EXPECT_EQ(run_program({dir.file("prog")}).out, "42\n");
}

}  // namespace
}  // namespace lor::test
