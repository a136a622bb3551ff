// Kernel option values: the 114 numbered options (0..113) that pragmas, directives and per-routine
// option groups change while a file is processed. Each number has a current value (what the next
// take returns), a file value (what a take restores), a global value (what every program unit
// starts from) and a maximum that clips every value set. Setting some numbers changes switches of
// the switch block and the IR's default type codes as a side effect.
//
// Every layer reads these values, so the store sits with the switch block in the foundation.
//
// Beside the values: the routine-name lists of inlining and interprocedural analysis, in three
// families (global, unit, next construct), each with an inline, noinline, ipa and noipa list, and a
// fifth global list of the inline-and-copy names. Records come from the heap.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t kernel_option_count = 114;
constexpr int32_t routine_name_length = 256;

// Scopes of a setting.
enum option_scope : int32_t {
  scope_next_construct = 0,
  scope_file = 1,
  scope_global = 2,
};

// The four kinds of routine-name list of one family.
enum routine_list_kind : int32_t {
  list_inline = 0,
  list_noinline = 1,
  list_ipa = 2,
  list_noipa = 3,
};
constexpr int32_t routine_list_kinds = 4;

struct routine_name_record {
  routine_name_record* next = nullptr;
  fixed_string<routine_name_length> name;
};

struct kernel_option_values_type {
  int32_t current_value[kernel_option_count] = {};
  int32_t file_value[kernel_option_count] = {};
  int32_t global_value[kernel_option_count] = {};
  int32_t maximum[kernel_option_count] = {};
  // False while the start-up runs (then every setting writes all three values); set when the unit
  // scope is entered, cleared again at the end of every unit in inline/IPA mode.
  bool unit_scope_entered = false;

  routine_name_record* global_lists[routine_list_kinds] = {};
  routine_name_record* unit_lists[routine_list_kinds] = {};
  routine_name_record* next_construct_lists[routine_list_kinds] = {};
  routine_name_record* global_inline_and_copy = nullptr;

  // The default sizes the switch block held before any option changed them (start-up step 3).
  int32_t remembered_real_size = 0;
  int32_t remembered_double_size = 0;
  int32_t remembered_complex_size = 0;
  int32_t remembered_double_complex_size = 0;
};

extern kernel_option_values_type kernel_option_values;

// The symbol table sits above this store and derives its implicit-typing table from the type
// sizes: options 69, 70, 76 and 99 call this hook after they changed the switches (kernel control
// installs it; empty, nothing more happens). The start-up values from the option cells are set by
// options/option_start_values.
struct kernel_option_hooks_type {
  void (*implicit_types_changed)() = nullptr;
};
extern kernel_option_hooks_type kernel_option_hooks;

// Every value and maximum 0, every list head empty (the records are not freed).
void opt_values_init();

// Sets an option: clipped to its maximum (from above only), then the current value; the file and
// global values by scope (all three while the unit scope is not entered); then the number's side
// effects. A number outside 0..113 is the internal error 190156, which stops the run.
void opt_set_value(int32_t number, int32_t value, int32_t scope, bool from_routine_group);
// The current value; the file value becomes current again. A number outside 0..113 is the
// internal error 190156.
int32_t opt_take_value(int32_t number);
// Every option back to its global value (scope 2, increasing numbers), side effects included.
void opt_restore_global_values();

// Copies the global inline and noinline lists (inline side) or ipa and noipa lists into the unit
// lists, which are emptied first.
void opt_save_name_lists(bool inline_side);
void opt_free_name_list(routine_name_record*& head);
// Frees the inline and noinline (ipa and noipa) lists of the unit family or of the global family.
void opt_free_inline_lists(bool unit_family);
void opt_free_ipa_lists(bool unit_family);
// Rebuilds each of the four global lists in fresh records, same names in the same order.
void opt_copy_name_lists();

// A new record holding the name (cut or blank-padded to 256 characters), from the heap.
routine_name_record* opt_new_routine_name(counted_string name);

}  // namespace lor
