#include "ipa/ipa_units.hpp"

#include <algorithm>

#include "foundation/kernel_option_values.hpp"
#include "ir/sym_scopes.hpp"

namespace lor {
namespace {

constexpr int32_t unit_class_main_program = 4;

struct ipa_units_state {
  bool units = false;
  bool unitdata = false;
};
ipa_units_state st;

bool routine_list_names_unit(const routine_name_record* list, counted_string unit_name) {
  for (const routine_name_record* r = list; r != nullptr; r = r->next)
    if (r->name.equals(unit_name)) return true;
  return false;
}

}  // namespace

void ipa_units_module_init() { st.units = true; }
void ipa_unitdata_module_init() { st.unitdata = true; }

bool ipa_unit_precheck() {
  const scope_unit_state& unit = sym_live_unit();
  if (unit.unit_class == unit_class_main_program) return false;
  const routine_name_record* list = kernel_option_values.global_inline_and_copy;
  if (list == nullptr) return true;
  const int32_t length = std::clamp(unit.unit_name_length, int32_t{0}, unit_name_length_max);
  return routine_list_names_unit(list, cs(unit.unit_name.c, length));
}

void ipa_list_units() {}

void ipa_units_seam_reset() { st = ipa_units_state{}; }

}  // namespace lor
