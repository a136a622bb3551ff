// Finishing end to end: the first loop nest of each unit of a parsed C program laid out by a
// recipe, finished and printed back as C; and C programs compiled and run with the host compiler.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ir/blocks.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "restructure/unitfinish.hpp"
#include "support/child_process.hpp"
#include "support/parse_print_fixture.hpp"
#include "support/region_fixture.hpp"

namespace lor::test {

class finish_run_fixture : public parse_print_fixture {
 protected:
  using nest_step = std::function<void(region_layout&, block_record*)>;

  // The printed program after `lay` laid out each unit's first loop nest and the nest was finished;
  // `check` then sees the layout and the new outermost block.
  std::string printed_after_finishing(const std::string& text, const nest_step& lay, const nest_step& check = {}) {
    return parse_pass_print(text, [&] {
      block_record* nest = first_loop_block();
      if (nest == nullptr) return;
      region_layout layout(nest);
      lay(layout, nest);
      block_record* made = nullptr;
      unit_finish_lowered(nest, layout.first(), made, false);
      EXPECT_NE(made, nullptr);
      if (check && made != nullptr) check(layout, made);
    });
  }
};

// Compiles the C text as NAME in the directory with the host compiler and runs it.
inline child_result compile_and_run_c(const temp_dir& dir, const std::string& name, const std::string& text) {
  write_file(dir.file(name + ".c"), text);
  const child_result built = run_program({"/usr/bin/cc", "-w", "-fwrapv", name + ".c", "-o", name}, dir.path());
  EXPECT_EQ(built.status, 0) << text << built.err;
  return run_program({dir.file(name)}, dir.path());
}

}  // namespace lor::test
