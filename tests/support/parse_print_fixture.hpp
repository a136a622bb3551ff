// A C text parsed in-process unit by unit, a pass run on each optimisable unit, and the units
// printed back as C: the set-up that tests of phases over parsed C loops share. Derive the test
// class from `parse_print_fixture` and call `parse_pass_print`; the pass sees each unit's IR as
// the front end left it (temporaries pool, units, keyword table, source lines and notations
// started clean), and the IR checker runs after it (see parse_and_print_units).
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "c_layer/cpdata.hpp"
#include "c_layer/parser_test_support.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/units.hpp"
#include "ir_analysis/temp_pool.hpp"
#include "messages/notation.hpp"
#include "output/keyword_table.hpp"
#include "output/printer_test_support.hpp"

namespace lor::test {

class parse_print_fixture : public parser_fixture {
 protected:
  // The text written as t.c, parsed, `pass` run on each optimisable unit, and the file printed in
  // C form; errors() then holds what the front end wrote on the error stream. The front end starts
  // clean for every text; the switches stay as the test set them.
  std::string parse_pass_print(const std::string& text, const std::function<void()>& pass) {
    const switch_block_type switches = switch_block;
    parser_start_clean();
    switch_block = switches;
    temp_pool_seam_reset();
    units_reset(true);
    print_keyword_table_init();
    switch_block.input_file_name.assign("in.i");
    srcline_start_file();
    notation_reset();
    path_ = dir_.file("t.c");
    write_file(path_, text);
    const std::string out = dir_.file("out.c");
    errors_ = parse_and_print_units(path_, out, 1, pass);
    return read_file(out);
  }
};

}  // namespace lor::test
