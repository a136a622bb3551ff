// Unit messages: after each program unit its warnings, errors and the like are repeated on the error
// stream ("errors.txt"): for each source line with such messages one location line
// " ### in line N procedure P of file F ### ", then one line per message. Messages of the classes
// W, E, OW, OTF, FE, MIS, TL and MX are shown; the others (optimization notes) are not.
#pragma once
#include <cstdint>

namespace lor {

// The message classes repeated on the error stream: 0, 1, 2, 4, 19, 20, 25, 31.
constexpr std::uint32_t unit_message_classes =
    (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 19) | (1u << 20) | (1u << 25) | (1u << 31);

// Sets the module's initialised mark.
void list_messages_init();
bool list_messages_initialised();
void list_messages_clear_initialised();
// Writes the unit's messages on the error stream.
void list_messages();

// Back to the start values (tests start each case clean).
void unit_messages_module_reset();

}  // namespace lor
