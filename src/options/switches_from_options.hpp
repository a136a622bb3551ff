// Switches from options: turns the resolved option cells into settings of the switch block, once
// per run after the kernel option values received their start values. Also checks the names given
// with ENABLE and DISABLE (unknown names are warnings), adjusts the two option cells that depend on
// each other (the inline library name under IPA_CREATE, the inline libraries under
// IPA_FROM_LIBRARIES, the inline loop level under IPA_LOOPLEVEL) and sets the heap limit.
#pragma once
#include <cstdint>

namespace lor {

// The syntax presets, by their SYNTAX letter.
enum syntax_preset : int32_t {
  preset_a = 0,
  preset_t = 1,
  preset_k = 2,
  preset_d = 3,
  preset_v = 4,
};
constexpr int32_t syntax_preset_count = 5;
constexpr int32_t syntax_preset_switch_count = 54;

// The switch settings made together with the kernel option start values: serial mode without
// CONCURRENTIZE, with LIMIT 0 or with PROCESSORS 1 (which also clears CONCURRENTIZE), and the
// double-complex size of COMPLEX under REAL at the double size.
void opt_internal_default_switches();

// The ordered switch rules from the resolved cells, the ENABLE/DISABLE checks and the heap limit.
void opt_set_switches();

// Writes the preset's entries into the switch block (an empty entry leaves its switch alone).
void opt_apply_syntax_preset(int32_t preset);

// The heap limit of a HEAPLIMIT value in megabytes, in bytes (computed in 64 bits).
std::uint64_t opt_heap_limit_bytes(int32_t megabytes);

}  // namespace lor
