// Resolution of on/off switches and keyword families: command lines against the cells they leave
// and the messages, in order; the kernel options that the language settings set.
#include "options/resolve_switches.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolution_fixture.hpp"

namespace lor {
namespace {

using test::child_result;
using test::invalid;

class ResolveSwitches : public ::testing::Test {
 protected:
  void SetUp() override { test::write_file(dir.file("x.c"), "int x;\n"); }
  test::temp_dir dir;
};

TEST_F(ResolveSwitches, CommandLinesLeaveTheirCellsAndReportRejectedOptionsInOrder) {
  test::expect_resolutions({
      // Nothing given: the defaults, also where the cell's start value differs (flags 10, 30, 131-134).
      {{},
       "",
       {"f179=0", "f63=1", "f210=1", "f141=1", "f155=1", "f40=1", "f30=0", "f8=1", "f12=1", "f6=0", "f10=0", "f9=0",
        "f65=1", "f64=0", "f16=1", "f22=1", "f98=1", "f149=0", "f34=1", "f39=1", "f52=0", "f93=1", "f114=0", "f137=1",
        "f136=1", "f24=1", "f25=1", "f26=0", "f131=0", "f132=0", "f134=0", "f2=0", "f28=0", "f49=0"}},
      // On/off options: rejected in either form (the user's value stays), accepted ones kept.
      {{"-novectorize"}, invalid("vectorize"), {"f40=0"}},
      {{"-nocase"}, invalid("case"), {"f63=0"}},
      {{"-fuse"}, "", {"f179=1"}},
      {{"-nofuse", "-concurrentize", "-norecursion"}, "", {"f179=0", "f30=1", "f141=0"}},
      {{"-assertions", "-x3h5", "-ctypeless"}, invalid("assertions") + invalid("ctypeless") + invalid("x3h5"), {}},
      {{"-blank_padding"}, invalid("blank_padding"), {}},
      {{"-genh", "-useh=h.lif"}, invalid("generateh") + invalid("useh"), {}},
      // Listing letters: exactly those named; o and t are rejected.
      {{"-listoptions=kls"}, "", {"f8=1", "f12=1", "f13=1", "f6=0", "f9=0", "f11=0", "f78=0"}},
      {{"-listoptions=ot"}, invalid("listoptions=o") + invalid("listoptions=t"), {}},
      // SUPPRESS clears only the letters named.
      {{"-suppress=w"}, "", {"f16=1", "f17=1", "f18=1", "f19=1", "f20=1", "f21=1", "f22=0"}},
      // MACHINE: n accepted (s of the given family stays off), c rejected, the NO-form keeps o and s off.
      {{"-machine=n"}, "", {"f51=1", "f39=0", "f34=1", "f48=0"}},
      {{"-machine=cr"}, invalid("machine=c") + invalid("machine=r"), {}},
      {{"-nomachine"}, "", {"f48=0", "f39=0", "f34=1", "f29=0", "f52=0", "f38=0", "f51=0"}},
      // DEPENDENCEGRAPH alone turns s on; every letter is rejected.
      {{"-dependencegraph"}, "", {"f132=1", "f133=0", "f131=0", "f134=0"}},
      {{"-dependencegraph=s"}, invalid("dependencegraph"), {}},
      {{"-nodependencegraph"}, invalid("dependencegraph"), {"f132=0"}},
      // AUTODOUBLE alone is accepted with every letter off; a letter is rejected under its own name.
      {{"-autodouble"}, "", {"f116=0", "f115=0", "f142=0", "f143=0", "f202=0"}},
      {{"-autodouble=p"}, invalid("autodouble=p"), {}},
      {{"-free"}, invalid("free=f90_strict"), {}},
      {{"-free=hpsnake"}, invalid("free=hpsnake"), {}},
      {{"-nofree"}, invalid("nofree"), {}},
      {{"-noassume"}, invalid("noassume"), {}},
      {{"-noaggressive"}, invalid("noaggressive"), {"f113=0"}},
      // One warning from the cross-checks, then the two families in their group order.
      {{"-assume=b", "-aggressive=a"},
       test::warning_line("Cannot have both \"assume=b\" and \"aggressive=a\".") + invalid("aggressive=a") +
           invalid("assume=b"),
       {"f136=0", "f24=0", "f25=0"}},
      {{"-translate=vn", "-skip", "-optimize=3", "-scalaropt=2"},
       test::warning_line("Cannot have both \"TRANSLATE=N\" and \"SCALAROPT\".") +
           test::warning_line("Cannot have both \"TRANSLATE=N\" and \"OPTIMIZE\".") +
           test::warning_line("Cannot have both \"TRANSLATE=N\" and \"SKIP\".") + invalid("translate=v") +
           invalid("translate=n"),
       {"f187=1"}},
      // SCHEDULING: e is on unless the family was given; d, g and t are rejected.
      {{"-scheduling=s"}, "", {"f64=1", "f65=0", "f66=0"}},
      {{"-scheduling=d"}, invalid("scheduling=d"), {}},
      {{"-natural"}, "", {"f98=1", "f149=0"}},
      {{"-natural=p"}, "", {"f98=1", "f149=1"}},
      {{"-nonatural"}, "", {"f98=0", "f149=0"}},
      {{"-directives"}, invalid("directive=trigger-constant"), {}},
      {{"-directives=ac"}, invalid("directives=a") + invalid("directives=c"), {}},
      {{"-nodirectives"}, invalid("nodirectives"), {}},
      {{"-dpc"}, invalid("dpc"), {}},
      {{"-save=manual"}, invalid("save=manual"), {}},
      {{"-save=all"}, invalid("save=all"), {"f93=0"}},
      {{"-library_calls=blas12"}, invalid("library_calls=blas12"), {"f121=0"}},
      {{"-cmpoptions=i"}, "", {"f15=1", "f137=1", "f109=0"}},
      {{"-cmpoptions=p"}, invalid("cmpoptions=p"), {}},
      {{"-syntax=t"}, "", {"f71=1", "f27=0"}},
      {{"-syntax=cft77"}, invalid("syntax=cft77"), {}},
      {{"-arch=anything"}, "", {"f49=1"}},
  }, dir.path());
}

TEST_F(ResolveSwitches, ANeverMentionedOptionTakesItsDefaultEntry) {
  const child_result r = test::resolve({"x.c"}, {"f179", "f8", "f20"}, dir.path(), [] {
    resolution_switches.default_fuse = 1;
    resolution_switches.default_listoptions_k = 0;
    resolution_switches.default_suppress_q = 1;
  });
  EXPECT_EQ(test::values_only(r.out), "error=0\nf179=1\nf8=0\nf20=0\n");
}

TEST_F(ResolveSwitches, LanguageSettingsSetKernelOptionsGloballyAndTheSuppressCells) {
  const auto report = [] {
    std::string out;
    const kernel_option_values_type& k = kernel_option_values;
    for (int n : {104, 75, 84})
      out += std::to_string(n) + ":" + std::to_string(k.current_value[n]) + "," + std::to_string(k.file_value[n]) +
             "," + std::to_string(k.global_value[n]) + " max " + std::to_string(k.maximum[n]) + "\n";
    const switch_block_type& s = switch_block;
    out += "width " + std::to_string(s.statement_width) + " form " + std::to_string(s.free_form_kind) +
           " padding " + std::to_string(s.blank_padding) + "\n";
    for (std::uint8_t cell : s.suppress_cells) out += std::to_string(cell);
    return out + "\n";
  };
  const child_result r =
      test::run_options({"x.c", "-suppress=qw"}, test::stage::resolved, {nullptr, report}, dir.path());
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "error=0\n104:0,0,0 max 1\n75:0,0,0 max 99\n84:72,72,72 max 999999\nwidth 72 form 0 padding 0\n"
            "1111010\n");
}

}  // namespace
}  // namespace lor
