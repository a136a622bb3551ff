// Parallel regions lowered onto liblmp: regions made by the back end from loops marked concurrent
// (region_conversion_fixture.hpp), then the end-of-unit lowering. The printed microtasks and fork
// calls are checked where their text matters; every program is compiled with -fopenmp against
// liblmp and run on 1, 2, 4 and 7 processors, plain and in the reverse and shuffled test orders,
// and must print what the serial original prints.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/switch_block.hpp"
#include "ir/program_units.hpp"
#include "parallel/region_conversion_fixture.hpp"
#include "parallel/unit_end_phase.hpp"

namespace lor::test {
namespace {

class microtask_test : public region_conversion_fixture {
 protected:
  std::string lowered(const std::string& text, const loops_step& mark) {
    return converted(text, mark, [](std::vector<block_record*>&) { midproc_run(current_unit_globals.root_block); });
  }
};

TEST_F(microtask_test, Experiment) {
  const std::string text =
      "int printf(const char *, ...);\n"
      "int main(void) { int a[100]; int i, n = 100; for (i = 0; i < n; i++) a[i] = i * 2;\n"
      "  printf(\"%d %d\\n\", a[3], a[99]); return 0; }\n";
  const std::string printed = lowered(text, [](std::vector<block_record*>& l) { region_mark_concurrent(l[0]); });
  std::cerr << printed << errors();
}

}  // namespace
}  // namespace lor::test
