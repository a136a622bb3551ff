// Start-up values of the kernel options: the maxima, and the values that the resolved option cells
// of the command line give each option at the global scope; the global routine-name lists built
// from the command line's name lists when the unit scope is entered.
#include "options/option_start_values.hpp"

#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "options/option_table.hpp"
#include "options/switches_from_options.hpp"

namespace lor {
namespace {

// The maxima that are not 0. The two growth limits (73, 74) come from the switch block.
struct maximum_entry {
  int32_t number;
  int32_t maximum;
};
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

int32_t flag_of(int32_t cell) { return option_cells.flag[cell] != 0 ? 1 : 0; }

// Free form (75): 1 IBM, 4 F90, 5 F90_STRICT or a bare FREE, 3 HPSNAKE or HPOLDF, else 0.
int32_t free_form_start() {
  if (flag_of(189) != 0) return 1;
  if (flag_of(192) != 0) return 4;
  if (flag_of(193) != 0) return 5;
  if (flag_of(191) != 0) return 3;
  return 0;
}

// Doubling of 78 (letter c) and 81 (letter r): 3 with the letter or both 4 and 8, else 2 with 8,
// 1 with 4, else 0.
int32_t autodouble_start(int32_t letter_cell) {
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
  const bool translate_n = flag_of(164) != 0;
  const switch_block_type& sw = switch_block;

  set_start(6, flag_of(33));
  set_start(7, iv[int_strip] != 0 ? 1 : 0);
  if (iv[int_strip] != 0) set_start(8, iv[int_strip]);
  set_start(11, 0);
  // The ASSUME cells e and l start on, c on, a and b off; a letter that is on clears 12, 13 and 33.
  set_start(12, flag_of(24) != 0 ? 0 : 1);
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
  set_start(30, iv[0] > 0 ? 1 : 0);
  if (iv[0] > 0) set_start(31, iv[0]);
  set_start(32, flag_of(29));
  set_start(33, flag_of(25) != 0 ? 0 : 1);  // ASSUME l on: the values after a loop are kept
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
  set_start(104, flag_of(203));
  set_start(107, iv[46]);
  set_start(108, flag_of(179));
  set_start(112, flag_of(210));
}

// The names of a command-line list, each put at the head of the chain.
routine_name_record* chain_from_names(const name_list& names) {
  routine_name_record* head = nullptr;
  for (const name_entry* e = names.head; e != nullptr; e = e->next) {
    routine_name_record* r = opt_new_routine_name(e->name.view());
    r->next = head;
    head = r;
  }
  return head;
}

}  // namespace

void opt_internal_defaults() {
  kernel_option_values_type& k = kernel_option_values;
  const switch_block_type& sw = switch_block;
  for (int32_t& m : k.maximum) m = 0;
  for (const maximum_entry& e : option_maxima) k.maximum[e.number] = e.maximum;
  k.maximum[73] = sw.each_invariant_if_growth_limit;
  k.maximum[74] = sw.max_invariant_if_growth_limit;
  for (int32_t n = 0; n < kernel_option_count; ++n) k.current_value[n] = k.file_value[n] = k.global_value[n] = 0;
  k.remembered_real_size = sw.real_size;
  k.remembered_double_size = sw.double_size;
  k.remembered_complex_size = sw.complex_size;
  k.remembered_double_complex_size = sw.double_complex_size;
  // The serial-mode and complex-size switches first: the concurrentize cell they may clear is the
  // start value of option 16, and option 99 derives the complex type code from complex_size.
  opt_internal_default_switches();
  set_start_values();
}

void opt_enter_unit_scope() {
  kernel_option_values.unit_scope_entered = true;
  opt_build_name_lists();
}

void opt_build_name_lists() {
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

}  // namespace lor
