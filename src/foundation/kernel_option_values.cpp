/*
 * Records numbered option settings in up to three tables, clips them, and pushes their
 * consequences into the switch block and the default type codes. A setting passes through
 * opt_set_value into side_effects, which for option 75 sets option 104 through opt_set_value
 * again. Reading with opt_take_value uses up the current value and puts the file value back.
 * Maximums have to be filled in before values are set, because clipping happens at the moment of
 * setting. The rest manages singly linked chains of routine names, whose records belong to the
 * heap and are copied rather than shared between list families.
 */
#include "foundation/kernel_option_values.hpp"

#include <initializer_list>
#include <new>

#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"

namespace lor {

kernel_option_values_type kernel_option_values;
kernel_option_hooks_type kernel_option_hooks;

namespace {

bool valid_number(int32_t number) { return number >= 0 && number < kernel_option_count; }

void report_bad_number(const char* where) { msg_report_p1(msg_internal_error, cs(where)); }

// The symbol table's implicit-typing table follows the type-size options.
void derive_implicit_defaults() {
  if (kernel_option_hooks.implicit_types_changed != nullptr) kernel_option_hooks.implicit_types_changed();
}

void set_type_code(int32_t& code, int32_t first, int32_t last, int32_t size) {
  // A result of 0 counts as no type of that size, and the code then keeps its previous type.
  const int32_t c = type_code_for_size(first, last, size);
  if (c != 0) code = c;
}

// The doubling modes of options 78 and 81: 1 -> 0, 2 -> 1, 3 -> 2, anything else 3.
int32_t doubling_mode(int32_t v) { return v >= 1 && v <= 3 ? v - 1 : 3; }

void source_form_side_effect(int32_t v, int32_t scope, bool from_routine_group) {
  switch_block_type& sw = switch_block;
  if (v != 0) {
    // 132 stays in force for a nonzero v outside 1 to 4; the tests below widen it for the others.
    sw.statement_width = 132;
    // A global setting leaves the global value of 104 as it is.
    opt_set_value(104, 0, scope == scope_global ? scope_file : scope, from_routine_group);
    sw.free_form_kind = v;
    if (v == 1 || v == 2 || v == 4) sw.statement_width = 1024;
    if (v == 3) sw.statement_width = 32768;
  } else {
    sw.statement_width = 72;
    // Back in form 0, option 104 regains its global value, which replaces the 0 forced while v was
    // nonzero.
    opt_set_value(104, kernel_option_values.global_value[104], scope, from_routine_group);
    sw.free_form_kind = 0;
  }
}

void side_effects(int32_t number, int32_t v, int32_t scope, bool from_routine_group) {
  switch_block_type& sw = switch_block;
  switch (number) {
    case 69:
      sw.integer_size = v;
      set_type_code(typeoptions.default_integer_type, type_integer_default, type_long_long, v);
      derive_implicit_defaults();
      return;
    case 70:
      sw.logical_size = v;
      set_type_code(typeoptions.default_logical_type, type_logical_default, type_logical8, v);
      derive_implicit_defaults();
      return;
    case 75: source_form_side_effect(v, scope, from_routine_group); return;
    case 76: derive_implicit_defaults(); return;
    case 78: sw.autodouble_complex_mode = doubling_mode(v); return;
    case 81: sw.autodouble_real_mode = doubling_mode(v); return;
    case 84:
      // The width from option 84 counts only while option 75 is 0; a nonzero form has already
      // chosen its own width.
      if (kernel_option_values.current_value[75] == 0) sw.statement_width = v;
      return;
    case 97: {
      constexpr int32_t models[] = {8, 6, 2, 4, 7};
      // For example, 1 gives 8 and 5 gives 7, while 0 or 6 falls outside the table and gives 1.
      sw.logical_model = v >= 1 && v <= 5 ? models[v - 1] : 1;
      return;
    }
    case 98:
      sw.true_value_form = v >= 1 && v <= 3 ? v : 0;
      sw.false_value_form = v >= 1 && v <= 3 ? 1 : 0;
      return;
    case 99:
      sw.real_size = v;
      set_type_code(typeoptions.default_real_type, type_float, type_long_double, v);
      // The double and complex codes come from sizes already in the switch block, not from v, so
      // those sizes must be in place before option 99 is set.
      set_type_code(typeoptions.double_precision_type, type_float, type_long_double, sw.double_size);
      set_type_code(typeoptions.default_complex_type, type_complex_float, type_complex_long_double, sw.complex_size);
      derive_implicit_defaults();
      return;
    case 104: sw.blank_padding = v == 1 ? 1 : 0; return;
    default: return;
  }
}

routine_name_record* copy_record(const routine_name_record& r) { return opt_new_routine_name(r.name.view()); }

// Copies the chain record by record; the copy holds the names in the reverse order.
routine_name_record* copy_reversed(const routine_name_record* chain) {
  routine_name_record* head = nullptr;
  for (const routine_name_record* r = chain; r != nullptr; r = r->next) {
    routine_name_record* copy = copy_record(*r);
    copy->next = head;
    head = copy;
  }
  return head;
}

// Copies the chain keeping its order.
routine_name_record* copy_in_order(const routine_name_record* chain) {
  routine_name_record* head = nullptr;
  // Tail addresses the link to fill next: first head, then the next field of the last copy. An
  // empty chain therefore needs no special case and yields null.
  routine_name_record** tail = &head;
  for (const routine_name_record* r = chain; r != nullptr; r = r->next) {
    *tail = copy_record(*r);
    tail = &(*tail)->next;
  }
  return head;
}

}  // namespace

// The maximums become 0 too, so until they are filled in, a positive setting is stored as 0. The
// hooks are a separate object and stay installed.
void opt_values_init() { kernel_option_values = kernel_option_values_type{}; }

void opt_set_value(int32_t number, int32_t value, int32_t scope, bool from_routine_group) {
  if (!valid_number(number)) {
    report_bad_number("opt_set_value: bad number");
    return;
  }
  kernel_option_values_type& k = kernel_option_values;
  // With a maximum of 3, a value of 7 is stored as 3 but -1 stays -1.
  const int32_t v = value < k.maximum[number] ? value : k.maximum[number];
  k.current_value[number] = v;
  // Before the unit scope is entered the scope argument has no influence on which tables are
  // written.
  if (!k.unit_scope_entered) {
    k.file_value[number] = v;
    k.global_value[number] = v;
  } else {
    if (scope == scope_file || scope == scope_global) k.file_value[number] = v;
    if (scope == scope_global) k.global_value[number] = v;
  }
  // Runs after the tables are written, since the case for option 84 reads the current value of
  // option 75, and receives the clipped value.
  side_effects(number, v, scope, from_routine_group);
}

int32_t opt_take_value(int32_t number) {
  if (!valid_number(number)) {
    report_bad_number("opt_take_value: bad number");
    return 0;
  }
  kernel_option_values_type& k = kernel_option_values;
  const int32_t v = k.current_value[number];
  // With a file value of 2 and a next-construct setting of 5, the first take returns 5 and the
  // second 2. No side effects run here, so switches keep what the last setting gave them.
  k.current_value[number] = k.file_value[number];
  return v;
}

void opt_restore_global_values() {
  // Increasing order matters: with option 75 at 0 the width first becomes 72, then option 84
  // replaces it with its own value. The other way round, 72 would win.
  for (int32_t n = 0; n < kernel_option_count; ++n)
    opt_set_value(n, kernel_option_values.global_value[n], scope_global, false);
  // The message system's active mask of hidden classes goes back to the command line's SUPPRESS
  // mask in the same unit reset, right after this (messages/option_mask, optmask_restore_active).
}

void opt_save_name_lists(bool inline_side) {
  kernel_option_values_type& k = kernel_option_values;
  const int32_t first = inline_side ? list_inline : list_ipa;
  const int32_t second = inline_side ? list_noinline : list_noipa;
  // The unit chains get records of their own, so either family can be freed without touching the
  // other. Global names A, B, C arrive as C, B, A.
  for (const int32_t kind : {first, second}) k.unit_lists[kind] = copy_reversed(k.global_lists[kind]);
}

void opt_free_name_list(routine_name_record*& head) {
  routine_name_record* r = head;
  head = nullptr;
  while (r != nullptr) {
    // The link is read before the record is freed, because heap_free also sets r to null.
    routine_name_record* next = r->next;
    heap_free(r);
    r = next;
  }
}

void opt_free_inline_lists(bool unit_family) {
  routine_name_record** lists = unit_family ? kernel_option_values.unit_lists : kernel_option_values.global_lists;
  opt_free_name_list(lists[list_inline]);
  opt_free_name_list(lists[list_noinline]);
}

void opt_free_ipa_lists(bool unit_family) {
  routine_name_record** lists = unit_family ? kernel_option_values.unit_lists : kernel_option_values.global_lists;
  opt_free_name_list(lists[list_ipa]);
  opt_free_name_list(lists[list_noipa]);
}

void opt_copy_name_lists() {
  // The temporary chain carries the names while the old records are freed. Pointers to the old
  // records held elsewhere are invalid afterwards.
  for (routine_name_record*& head : kernel_option_values.global_lists) {
    routine_name_record* temporary = copy_in_order(head);
    opt_free_name_list(head);
    head = copy_in_order(temporary);
    opt_free_name_list(temporary);
  }
}

routine_name_record* opt_new_routine_name(counted_string name) {
  routine_name_record* r = nullptr;
  heap_allocate(r, static_cast<std::uint32_t>(sizeof(routine_name_record)));
  // The heap hands out raw storage, so the record is constructed in place; the null next this
  // gives is what ends a chain built by copy_in_order.
  r = new (r) routine_name_record{};
  r->name.assign(name);
  return r;
}

}  // namespace lor
