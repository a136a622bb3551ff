// Unit messages: the unit's messages with their locations.
//
// Seam until the output subsystem builds this module: no message is listed.
#pragma once
#include <cstdint>

namespace lor {

// Sets the module's initialised mark.
void list_messages_init();
bool list_messages_initialised();
void list_messages_clear_initialised();
// Writes the unit's messages.
void list_messages();
// Back to the start values (tests start each case clean).
void unit_messages_seam_reset();

}  // namespace lor
