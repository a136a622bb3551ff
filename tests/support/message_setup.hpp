// Starts the message system clean for a test: units (unit 6 on standard output, unit 4 on standard
// error), the switch defaults with the listing left where unit 6 is, no current statement, and the
// initialisers of the catalogue, class names, masks, reporting and statement-image tables.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/message_catalogue.hpp"
#include "foundation/report_tables.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/units.hpp"
#include "ir/program_units.hpp"
#include "messages/message_reporter.hpp"
#include "messages/notation.hpp"
#include "messages/option_mask.hpp"

namespace lor::test {

inline void start_messages() {
  rt_startup(0, true);
  switch_block_reset();
  switch_block.listing_opened = 1;
  current_unit_globals = current_unit_globals_type{};
  message_catalogue_module_init();
  notation_module_init();
  optmask_init();
  message_reporter_module_init();
  passmode_init();
}

// The messages queued for the unit so far, as class * 10000 + identifier, in order.
inline std::vector<int32_t> queued_messages() {
  std::vector<int32_t> out;
  for (int32_t k = 1; k <= notation_stored_count(); ++k) {
    const message_record* m = notation_stored(k);
    out.push_back(m->message_class * 10000 + m->identifier);
  }
  return out;
}

}  // namespace lor::test
