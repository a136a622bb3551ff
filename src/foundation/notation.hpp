// Notation: the numbered messages of the current program unit, kept until the listing is written,
// and the class codes and names of the listing's legend.
//
// This is the part the reporting needs now: notation_enqueue records the reported classes, marks
// the statement, and keeps each message record in a per-unit store of 2000 (the last place taken
// by message 200224, after which the unit's further reports are not stored). Ordering, dedupe,
// letters and footnotes for the listing come with the listing notes themselves.
#pragma once
#include <cstdint>

#include "foundation/report_to_user.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

struct statement_record;

constexpr int32_t notation_message_capacity = 2000;
constexpr int32_t notation_overflow_message = 200224;
constexpr int32_t notation_class_name_length = 24;

// Stores one report (the statement may be nil).
void notation_enqueue(const message_record& rec, statement_record* stmt);
// Stores the overflow message 200224 and refuses every later report of the unit.
void notation_add_placeholder();
// Forgets every message of the unit.
void notation_reset();
// Start-up: the class codes and names from the listing texts.
void notation_module_init();
// Class c's code (up to the first blank, at most 3 characters) and name (the rest) from listing text t.
void notation_set_class_name(int32_t cls, int32_t listing_text);

// Class code (its own length) and name (24 characters, blank-padded).
counted_string notation_class_code(int32_t cls);
counted_string notation_class_name(int32_t cls);

// The unit's reported classes: bit c once any message of class c was reported.
std::uint32_t notation_reported_classes();
// The stored records, 1 .. notation_stored_count().
int32_t notation_stored_count();
const message_record* notation_stored(int32_t index);
const statement_record* notation_stored_statement(int32_t index);

}  // namespace lor
