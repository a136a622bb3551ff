/*
 * Gives the numbered kernel options their maxima and start values, applies later settings by
 * scope, and keeps the chains of routine names for inlining and IPA. A setting passes through
 * opt_set_value, which caps it, stores it where its scope reaches and hands it to side_effects,
 * where some options change the switch block, the type codes or another option.
 * opt_internal_defaults reads the switch block and the option cells, so both must be filled first.
 * Until opt_enter_unit_scope runs, a setting reaches all three stored values; after that the
 * scopes part, and the take and restore routines bring the wider values back.
 */
#include "control/kernel_option_values.hpp"

#include <initializer_list>
#include <new>

#include "control/option_table.hpp"
#include "control/switch_block.hpp"
#include "control/switches_from_options.hpp"
#include "foundation/heap.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_options.hpp"
#include "ir/type_sizes.hpp"

namespace lor {

// Of an option's three values, current_value is the one the next take returns, file_value is what
// it falls back to after that take, and global_value is what opt_restore_global_values copies over
// the other two.
kernel_option_values_type kernel_option_values;

namespace {

// The maxima that are not 0. The two growth limits (73, 74) come from the switch block.
struct maximum_entry {
  int32_t number;
  int32_t maximum;
};
// An option absent from this table keeps the maximum 0, so a positive value set for it is stored
// as 0; option 20 is one such. An option that is to hold positive values needs its entry here
// before it is first set.
constexpr maximum_entry option_maxima[] = {
    {0, 1},        {1, 1},         {2, 1},        {3, 1},         {4, 1},        {5, 1},       {6, 1},
    {7, 1},        {8, 999999},    {9, 1},        {10, 1},        {11, 1},       {12, 1},      {13, 1},
    {14, 1},       {15, 1},        {16, 1},       {17, 6},        {18, 4},       {19, 1},      {22, 1},
    {23, 1},       {24, 1},        {25, 8},       {26, 1},        {27, 2},       {30, 1},      {31, 99},
    {32, 1},       {33, 1},        {34, 1},       {35, 100},      {36, 999999},  {37, 9999999}, {38, 1000000},
    {41, 1},       {42, 1},        {43, 1},       {44, 1},        {48, 1},       {52, 1},      {54, 1},
    {55, 1},       {57, 9999999},  {58, 999999},  {59, 999999},   {64, 999999},  {65, 1000000}, {66, 1},
    {67, 9999999}, {69, 64},       {70, 64},      {71, 1},        {72, 5},       {75, 99},     {76, 1},
    {77, 1},       {78, 3},        {79, 1},       {80, 1},        {81, 3},       {83, 1},      {84, 999999},
    {85, 99},      {86, 1},        {87, 1},       {88, 1},        {89, 1},       {90, 1},      {91, 1},
    {92, 33},      {93, 1},        {94, 1},       {95, 6},        {96, 1},       {97, 5},      {98, 3},
    {99, 32},      {100, 1},       {101, 4},      {102, 1000000}, {103, 1},      {104, 1},     {105, 1},
    {106, 1},      {107, 3},       {108, 1},      {109, 1},       {110, 1},      {111, 1},     {112, 1},
};

bool valid_number(int32_t number) { return number >= 0 && number < kernel_option_count; }

void report_bad_number(const char* where) { msg_report_p1(msg_internal_error, cs(where)); }

// Reduces a nonzero cell to 1, so that cells can be compared and stored as plain 0 or 1 options.
int32_t flag_of(int32_t cell) { return option_cells.flag[cell] != 0 ? 1 : 0; }

// The implicit-typing table exists once the symbol table module has been set up.
void derive_implicit_defaults() {
  if (symutil_initialised()) sym_implicit_defaults();
}

// Looks for a type code between first and last that has the given size. A result of 0 means that
// none was found, and the code then keeps its earlier value.
void set_type_code(int32_t& code, int32_t first, int32_t last, int32_t size) {
  const int32_t c = type_code_for_size(first, last, size);
  if (c != 0) code = c;
}

// The doubling modes of options 78 and 81: 1 -> 0, 2 -> 1, 3 -> 2, anything else 3.
int32_t doubling_mode(int32_t v) { return v >= 1 && v <= 3 ? v - 1 : 3; }

void source_form_side_effect(int32_t v, int32_t scope, bool from_routine_group) {
  switch_block_type& sw = switch_block;
  // The call for 104 goes back through opt_set_value, so blank_padding follows as well; 104 sets
  // no further option, which ends the recursion. The global scope is lowered to file scope because
  // opt_restore_global_values reaches 75 before 104: a 0 stored globally here would be what it
  // then reads for 104.
  if (v != 0) {
    sw.statement_width = 132;
    // A global setting leaves the global value of 104 as it is.
    opt_set_value(104, 0, scope == scope_global ? scope_file : scope, from_routine_group);
    sw.free_form_kind = v;
    // Replaces the 132 set above: kinds 1, 2 and 4 get 1024 and kind 3 gets 32768, while kind 5
    // keeps 132.
    if (v == 1 || v == 2 || v == 4) sw.statement_width = 1024;
    if (v == 3) sw.statement_width = 32768;
  } else {
    // Leaving free form gives 104 its global value again. The width 72 lasts until option 84 is
    // next set.
    sw.statement_width = 72;
    opt_set_value(104, kernel_option_values.global_value[104], scope, from_routine_group);
    sw.free_form_kind = 0;
  }
}

void side_effects(int32_t number, int32_t v, int32_t scope, bool from_routine_group) {
  switch_block_type& sw = switch_block;
  switch (number) {
    case 69:
      sw.integer_size = v;
      set_type_code(typeoptions.default_integer_type, 11, 16, v);
      derive_implicit_defaults();
      return;
    case 70:
      sw.logical_size = v;
      set_type_code(typeoptions.default_logical_type, 6, 10, v);
      derive_implicit_defaults();
      return;
    case 75: source_form_side_effect(v, scope, from_routine_group); return;
    case 76: derive_implicit_defaults(); return;
    case 78: sw.autodouble_complex_mode = doubling_mode(v); return;
    case 81: sw.autodouble_real_mode = doubling_mode(v); return;
    case 84:
      // Options are started and restored in increasing order, so 75 has already been handled here.
      // With 75 at 0 its width of 72 is replaced by this value; in free form the width chosen by
      // 75 stays.
      if (kernel_option_values.current_value[75] == 0) sw.statement_width = v;
      return;
    case 97: {
      // Values 1 to 5 index this array and others give 1: v = 3 takes models[2], which is 2, and v
      // = 0 gives 1.
      constexpr int32_t models[] = {8, 6, 2, 4, 7};
      sw.logical_model = v >= 1 && v <= 5 ? models[v - 1] : 1;
      return;
    }
    case 98:
      sw.true_value_form = v >= 1 && v <= 3 ? v : 0;
      sw.false_value_form = v >= 1 && v <= 3 ? 1 : 0;
      return;
    case 99:
      sw.real_size = v;
      set_type_code(typeoptions.default_real_type, 17, 19, v);
      // double_size and complex_size are only read here, so a change to either reaches these type
      // codes when option 99 is next set.
      set_type_code(typeoptions.double_precision_type, 17, 19, sw.double_size);
      set_type_code(typeoptions.default_complex_type, 20, 22, sw.complex_size);
      derive_implicit_defaults();
      return;
    case 104: sw.blank_padding = v == 1 ? 1 : 0; return;
    default: return;
  }
}

// Free form (75): 1 IBM, 4 F90, 5 F90_STRICT or a bare FREE, 3 HPSNAKE or HPOLDF, else 0.
int32_t free_form_start() {
  // The order of the tests decides when several cells are on: with 189 and 192 both on the result
  // is 1.
  if (flag_of(189) != 0) return 1;
  if (flag_of(192) != 0) return 4;
  if (flag_of(193) != 0) return 5;
  if (flag_of(191) != 0) return 3;
  return 0;
}

// Doubling of 78 (letter c) and 81 (letter r): 3 with the letter or both 4 and 8, else 2 with 8,
// 1 with 4, else 0.
int32_t autodouble_start(int32_t letter_cell) {
  // The result is a value for option 78 or 81, which doubling_mode then maps once more: cell 143
  // alone gives 2 and so mode 1, and no cell at all gives 0 and so mode 3.
  const bool four = flag_of(142) != 0;
  const bool eight = flag_of(143) != 0;
  if (flag_of(letter_cell) != 0 || (four && eight)) return 3;
  if (eight) return 2;
  return four ? 1 : 0;
}

void set_start(int32_t number, int32_t value) { opt_set_value(number, value, scope_global, false); }

// The start-up values of the options that something reads, in increasing number order.
void set_start_values() {
  const option_cells_type& c = option_cells;
  const int32_t* iv = c.int_value;
  // When this is set, options 17, 18 and 72 start at 0 whatever their cells hold, and option 100
  // starts at 1.
  const bool translate_n = flag_of(164) != 0;
  const switch_block_type& sw = switch_block;

  set_start(6, flag_of(33));
  set_start(7, iv[int_strip] != 0 ? 1 : 0);
  // Without a strip value option 8 is not set and keeps the 0 that opt_internal_defaults stored.
  if (iv[int_strip] != 0) set_start(8, iv[int_strip]);
  set_start(11, 0);
  // The ASSUME cells e and l start on, c on, a and b off.
  set_start(12, flag_of(24));
  set_start(13, flag_of(26) != 0 ? 0 : 1);
  set_start(14, flag_of(23));
  set_start(15, flag_of(40));
  set_start(16, flag_of(30));
  set_start(17, translate_n ? 0 : iv[6]);
  set_start(18, translate_n ? 0 : iv[8]);
  set_start(19, flag_of(34));
  set_start(24, flag_of(20));  // the SUPPRESS cell q is on while q is not suppressed
  set_start(25, 8);
  set_start(26, 0);
  // Option 30 says whether a positive value was given and 31 holds it, capped at 99: iv[0] = 150
  // gives 1 and 99, and iv[0] = 0 leaves both at 0.
  set_start(30, iv[0] > 0 ? 1 : 0);
  if (iv[0] > 0) set_start(31, iv[0]);
  set_start(32, flag_of(29));
  set_start(33, flag_of(25));
  set_start(34, 0);
  set_start(35, iv[1]);
  set_start(36, iv[3]);
  set_start(37, iv[5]);
  set_start(38, iv[10]);
  set_start(41, flag_of(87));
  set_start(42, flag_of(87));
  set_start(43, flag_of(88));
  set_start(44, flag_of(88));
  set_start(54, flag_of(38));
  set_start(55, flag_of(39));
  set_start(57, iv[12]);
  set_start(64, iv[int_arclimit]);
  set_start(65, iv[15]);
  set_start(67, iv[17]);
  // Without a size of at least 1 the switch block's own size is used. Setting the option even then
  // matters, because its side effect derives the default type code.
  set_start(69, iv[28] >= 1 ? iv[28] : sw.integer_size);
  set_start(70, iv[29] >= 1 ? iv[29] : sw.logical_size);
  set_start(72, translate_n ? 0 : iv[30]);
  set_start(73, iv[36]);
  set_start(74, iv[37]);
  set_start(75, free_form_start());
  set_start(76, flag_of(63));
  set_start(78, autodouble_start(116));
  set_start(81, autodouble_start(115));
  set_start(84, iv[16]);
  set_start(86, flag_of(136));
  set_start(87, flag_of(131));
  set_start(88, flag_of(132));
  set_start(89, flag_of(133));
  set_start(90, flag_of(134));
  set_start(91, flag_of(141));
  set_start(97, 0);
  set_start(98, 0);
  set_start(99, iv[32] > 0 ? iv[32] : sw.real_size);
  set_start(100, flag_of(187) != 0 || translate_n ? 1 : 0);
  set_start(101, iv[27]);
  set_start(102, iv[43]);
  set_start(103, flag_of(202));
  // This has to follow option 75, whose side effect stores 0 in 104 for free form. Before unit
  // scope that 0 reaches the global value too, and this call replaces it with the cell's value.
  set_start(104, flag_of(203));
  set_start(107, iv[46]);
  set_start(108, flag_of(179));
  set_start(112, flag_of(210));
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
  // tail points at the link to be filled next, first head itself and then the next field of the
  // newest copy, so an empty chain needs no special case and yields null.
  routine_name_record** tail = &head;
  for (const routine_name_record* r = chain; r != nullptr; r = r->next) {
    *tail = copy_record(*r);
    tail = &(*tail)->next;
  }
  return head;
}

// The names of a command-line list, each put at the head of the chain.
routine_name_record* chain_from_names(const name_list& names) {
  routine_name_record* head = nullptr;
  // Putting each name at the head reverses the list: A, B, C becomes the chain C, B, A.
  // copy_reversed turns that back into A, B, C for the unit's lists.
  for (const name_entry* e = names.head; e != nullptr; e = e->next) {
    routine_name_record* r = opt_new_routine_name(e->name.view());
    r->next = head;
    head = r;
  }
  return head;
}

}  // namespace

void opt_values_init() { kernel_option_values = kernel_option_values_type{}; }

void opt_internal_defaults() {
  kernel_option_values_type& k = kernel_option_values;
  const switch_block_type& sw = switch_block;
  // The maxima must stand before the first opt_set_value, which caps against them; with them still
  // at 0, positive start values would be lost.
  for (int32_t& m : k.maximum) m = 0;
  for (const maximum_entry& e : option_maxima) k.maximum[e.number] = e.maximum;
  k.maximum[73] = sw.each_invariant_if_growth_limit;
  k.maximum[74] = sw.max_invariant_if_growth_limit;
  for (int32_t n = 0; n < kernel_option_count; ++n) k.current_value[n] = k.file_value[n] = k.global_value[n] = 0;
  // The sizes are kept before the calls below, since the start value of option 99 overwrites
  // real_size.
  k.remembered_real_size = sw.real_size;
  k.remembered_double_size = sw.double_size;
  k.remembered_complex_size = sw.complex_size;
  k.remembered_double_complex_size = sw.double_complex_size;
  // The serial-mode and complex-size switches first: the concurrentize cell they may clear is the
  // start value of option 16, and option 99 derives the complex type code from complex_size.
  opt_internal_default_switches();
  set_start_values();
}

void opt_set_value(int32_t number, int32_t value, int32_t scope, bool from_routine_group) {
  if (!valid_number(number)) {
    report_bad_number("opt_set_value: bad number");
    return;
  }
  kernel_option_values_type& k = kernel_option_values;
  // Only the upper end is limited: 9 for option 17 becomes 6, while a negative value is stored as
  // given.
  const int32_t v = value < k.maximum[number] ? value : k.maximum[number];
  k.current_value[number] = v;
  // Before unit scope the scope argument has no influence on what is stored. Afterwards a global
  // setting writes all three values, a file setting the file and current values, and a narrower
  // one the current value alone.
  if (!k.unit_scope_entered) {
    k.file_value[number] = v;
    k.global_value[number] = v;
  } else {
    if (scope == scope_file || scope == scope_global) k.file_value[number] = v;
    if (scope == scope_global) k.global_value[number] = v;
  }
  // This runs for every scope and even when the value is unchanged, which lets
  // opt_restore_global_values rebuild the derived switches.
  side_effects(number, v, scope, from_routine_group);
}

// Taking a value uses it up: a setting narrower than file scope is returned once, and the next
// take gives the file value. No side effects run here, so what the switch block derived from the
// setting stays until the option is set again.
int32_t opt_take_value(int32_t number) {
  if (!valid_number(number)) {
    report_bad_number("opt_take_value: bad number");
    return 0;
  }
  kernel_option_values_type& k = kernel_option_values;
  const int32_t v = k.current_value[number];
  k.current_value[number] = k.file_value[number];
  return v;
}

void opt_restore_global_values() {
  // The increasing order matters: 75 changes 104 and the statement width, and the later turns of
  // 84 and 104 then settle both.
  for (int32_t n = 0; n < kernel_option_count; ++n)
    opt_set_value(n, kernel_option_values.global_value[n], scope_global, false);
  // The message system keeps one mask of hidden classes, made from the command line's SUPPRESS
  // letters at start-up; nothing changes it per unit, so there is nothing to put back here.
}

void opt_enter_unit_scope() {
  kernel_option_values.unit_scope_entered = true;
  opt_build_name_lists();
}

void opt_build_name_lists() {
  // Without inline or IPA mode the lists are left untouched. With inlining alone the two IPA lists
  // end up null.
  if (switch_block.inline_ipa_mode == 0) return;
  kernel_option_values_type& k = kernel_option_values;
  const option_cells_type& c = option_cells;
  for (routine_name_record*& head : k.global_lists) head = nullptr;
  k.global_inline_and_copy = nullptr;
  k.global_lists[list_inline] = chain_from_names(c.inline_names);
  k.global_inline_and_copy = chain_from_names(c.inline_and_copy_names);
  k.global_lists[list_noinline] = chain_from_names(c.noinline_names);
  if (switch_block.ipa_mode != 0) {
    k.global_lists[list_ipa] = chain_from_names(c.ipa_names);
    k.global_lists[list_noipa] = chain_from_names(c.noipa_names);
  }
}

void opt_save_name_lists(bool inline_side) {
  kernel_option_values_type& k = kernel_option_values;
  const int32_t first = inline_side ? list_inline : list_ipa;
  const int32_t second = inline_side ? list_noinline : list_noipa;
  // The unit's lists get records of their own, so freeing one family leaves the other intact.
  for (const int32_t kind : {first, second}) k.unit_lists[kind] = copy_reversed(k.global_lists[kind]);
}

void opt_free_name_list(routine_name_record*& head) {
  routine_name_record* r = head;
  // The caller's head is cleared first, so a second call on the same list finds null and does
  // nothing.
  head = nullptr;
  while (r != nullptr) {
    // The link is read before the record that holds it is freed.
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
  // Each chain comes back with the same names in the same order but in new records, so a pointer
  // to an old record does not survive this call. global_inline_and_copy lies outside the array and
  // is not copied.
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
  // The heap hands out raw storage, so the record is constructed in place before its name is
  // assigned. copy_in_order relies on the fresh next field to end its chain.
  r = new (r) routine_name_record{};
  r->name.assign(name);
  return r;
}

}  // namespace lor
