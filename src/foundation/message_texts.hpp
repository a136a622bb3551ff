// The message catalogue's data: 1038 diagnostic texts (identifiers 0..1037) and 311 listing texts
// (identifiers 0..310). Each entry holds the 1-based columns of its "#1" and "#2" placeholders
// (0 when the text has none) and the text itself, NUL-terminated. Entry 0 of each table is empty.
#pragma once
#include <cstdint>

namespace lor {

struct message_catalogue_entry {
  int16_t column1;   // column of "#1", 0 when absent
  int16_t column2;   // column of "#2", 0 when absent
  const char* text;  // exact text, trailing blanks included
};

constexpr int32_t diagnostic_text_count = 1038;
constexpr int32_t listing_text_count = 311;

extern const message_catalogue_entry diagnostic_texts[diagnostic_text_count];
extern const message_catalogue_entry listing_texts[listing_text_count];

// The kernel's own diagnostic texts, numbered on from the catalogue's last identifier (1038 ...).
constexpr int32_t home_diagnostic_first = diagnostic_text_count;
constexpr int32_t home_diagnostic_count = 4;
extern const message_catalogue_entry home_diagnostic_texts[home_diagnostic_count];
// 1038: the directive that lets a call of a math routine stand in a concurrent loop.
constexpr int32_t home_text_no_side_effects_hint = home_diagnostic_first;
// 1039: a loop left as written, since its remade form would move a pragma of its body.
constexpr int32_t home_text_pragma_kept_in_place = home_diagnostic_first + 1;
// 1040: a loop over an unsigned index kept serial, since its processors' bounds would wrap.
constexpr int32_t home_text_unsigned_index_serial = home_diagnostic_first + 2;
// 1041: a loop kept serial, since its microtask could not name a type it uses (one declared in
// its routine).
constexpr int32_t home_text_routine_type_serial = home_diagnostic_first + 3;

}  // namespace lor
