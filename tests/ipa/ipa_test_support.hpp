// Shared by the IPA tests: a clean start of the front end and the IPA modules, and the analysis of
// a C text unit by unit as the per-unit sequence does it.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "c_layer/parser_test_support.hpp"
#include "dependence/address_taken.hpp"
#include "foundation/tmpfile.hpp"
#include "foundation/message_catalogue.hpp"
#include "ipa/expansion_state.hpp"
#include "ipa/formal_maps.hpp"
#include "ipa/ipa_records.hpp"
#include "ipa/ipa_units.hpp"
#include "ipa/library_memory.hpp"
#include "ipa/name_registry.hpp"
#include "ipa/spill_files.hpp"
#include "ipa/type_cells.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"

namespace lor::test {

// A clean start of what saving, spilling and loading routines use: the messages, the temporary
// files, the expansion state, the type cells, the library, the name registry, the spills and the
// address lists.
inline void expansion_modules_init() {
  message_catalogue_module_init();
  notation_module_init();
  message_reporter_module_init();
  tmpfile_module_reset();
  expandstate_init();
  type_cells_init();
  lib_module_init();
  name_registry_seam_reset();
  spill_files_reset();
  ptr_address_lists_clear();
}

class ipa_fixture : public parser_fixture {
 protected:
  void SetUp() override {
    parser_fixture::SetUp();
    ipa_records_module_init();
    ipa_formalmap_module_init();
    ipa_unitdata_module_init();
    ipa_units_module_init();
  }

  // Parses every unit of the text and turns each into IPA facts; false after a syntax error.
  bool analyse(const std::string& text, const std::string& name = "t.c") {
    path_ = dir_.file(name);
    write_file(path_, text);
    EXPECT_EQ(Lexinit(path_.c_str()), 0);
    cscan_set_more_input(1);
    bool ok = true;
    ::testing::internal::CaptureStderr();
    for (int guard = 0; guard < 100000 && cscan_more_input() != 0; ++guard) {
      std::uint8_t errors = 0;
      std::uint8_t optimisable = 0;
      ipa_maps_init();
      cparse_unit(errors, optimisable);
      if (errors != 0) {
        ok = false;
        break;
      }
      if (current_unit_globals.flow_source != nullptr) ipa_populate_formal_maps(0, 0);
      ipa_maps_destroy();
    }
    errors_ = ::testing::internal::GetCapturedStderr();
    Lexclose(path_.c_str());
    return ok;
  }

  static ipa_procedure_record* find(const char* name) { return ipa_procedure_for_name(cs(name), false, 0); }
  static std::uint32_t flags_of(const char* name) {
    const ipa_procedure_record* p = find(name);
    return p == nullptr ? 0xFFFFFFFFu : p->flags;
  }
  static bool unknown(const char* name) { return (flags_of(name) & ipa_flag_unknown) != 0; }
};

}  // namespace lor::test
