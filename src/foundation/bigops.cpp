/*
 * Maps a type code to its letter by fixed code ranges, except code 2, whose letter is read from
 * the switch block on each call.
 */
#include "foundation/bigops.hpp"

#include "control/switch_block.hpp"
#include "foundation/rt_errors.hpp"

namespace lor {

char Bigops_gettypechar_of_code(int32_t type_code) {
  if (type_code == 2) {
    switch (switch_block.type2_letter_mode) {
      case 0: return 'I';
      case 1:
      case 2: return 'L';
      default: rt_report_missing_return("Bigops_gettypechaa36sm");
    }
  }
  if (type_code == 4 || (type_code >= 6 && type_code <= 10)) return 'L';
  if (type_code >= 11 && type_code <= 16) return 'I';
  if (type_code >= 17 && type_code <= 19) return 'R';
  if (type_code >= 20 && type_code <= 22) return 'C';
  // Codes 3 and 5, and those below 2 or above 22, end here.
  return '?';
}

}  // namespace lor
