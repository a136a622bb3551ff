// Per-routine option groups (Newcl): the kernel command line may end with groups that apply to
// named routines only, "-routine=f:g,h" followed by options of a small set, then possibly another
// "-routine=". The main option loop stops at the first "routine"; this module reads the command
// line a second time, collects the groups, and applies the group that names a routine when its
// function definition begins, as kernel option settings at file scope.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t routine_group_name_length = 63;
constexpr int32_t routine_option_name_length = 50;
constexpr int32_t routine_option_name_count = 21;
constexpr int32_t routine_option_definition_count = 11;

struct routine_group_name {
  routine_group_name* next = nullptr;
  fixed_string<routine_group_name_length> name;
};

struct routine_group_option {
  routine_group_option* next = nullptr;
  int32_t option_number = 0;
  int32_t value = 0;
  int32_t scope = 0;
};

struct routine_group {
  routine_group* next = nullptr;
  routine_group_name* names = nullptr;
  routine_group_option* options = nullptr;
};

// Kinds of a group option definition.
enum routine_option_kind : int32_t {
  routine_option_integer = 1,
  routine_option_fixed = 4,
};

struct routine_option_record {
  const char* name;
  int32_t definition;  // 1..11
};

struct routine_option_definition {
  std::uint8_t allowed;
  int32_t kind;
  std::uint8_t value_required;
  int32_t default_value;  // or the fixed value
  int32_t maximum;
  int32_t minimum;
  int32_t option_count;  // 0 means one
  int32_t first_option;
  int32_t first_scope;
  int32_t second_option;  // -1 none
  int32_t second_scope;
};

extern const routine_option_record routine_option_names[routine_option_name_count];
extern const routine_option_definition routine_option_definitions[routine_option_definition_count];

// Applying a group brings the C front end's context up to date (its flag words cleared, then the
// option values folded in again); the front end sits above the options, so kernel control
// installs that here. Empty: nothing more happens.
struct newcl_hooks_type {
  void (*front_end_context_refresh)() = nullptr;
};
extern newcl_hooks_type newcl_hooks;

void newcl_module_init();
void newcl_init_lists();
// The second pass over the command line; any error ends the run with exit status 5.
void newcl_process();
// Applies the first group that names the routine being defined (the IR's unit name); true when a
// group was found.
bool newcl_apply_routine_options();

// The groups read, in command-line order.
const routine_group* newcl_groups();
// The first group that names the routine, or null.
const routine_group* newcl_find_group(counted_string routine_name);
void newcl_apply_group(const routine_group& group);
// Routine names over 63 characters: exactly when the file value of option 76 (case) is 1,
// otherwise ignoring case.
bool newcl_names_match(counted_string a, counted_string b);
// The definition (1..11) of the shortest row name that begins with the typed name (ignoring case),
// the first such row among equally short ones; 0 when no row does.
int32_t newcl_find_option(counted_string typed_name);

}  // namespace lor
