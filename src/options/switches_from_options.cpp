/*
 * Carries the settled option cells over into the fields of switch_block. opt_set_switches does
 * this in one long sequence where a later assignment overrides an earlier one, so the order of its
 * steps is part of the result. A SYNTAX letter writes a whole column of preset_rows at once, and
 * single options before and after it set single switches. opt_internal_default_switches derives
 * serial mode and the complex size from related options. Both functions also change some option
 * cells, which later steps then read.
 */
#include "options/switches_from_options.hpp"

#include <algorithm>

#include "foundation/heap.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "options/option_resolution.hpp"
#include "options/option_table.hpp"

namespace lor {
namespace {

using namespace resolution_cells;

using S = switch_block_type;

// Both marks are negative so that they cannot clash with a real entry, all of which are 0 or more.
constexpr int32_t empty = -1;        // the preset leaves the switch alone
constexpr int32_t with_dollar = -2;  // 1 when DOLLAR is on, else left alone

// One switch of the preset table: a byte or a word switch and its entry in presets a, t, k, d, v.
struct preset_row {
  // Exactly one of byte and word is non-null, as byte_row and word_row set them.
  // opt_apply_syntax_preset tests byte to learn which one to write.
  std::uint8_t S::*byte;
  int32_t S::*word;
  int32_t values[syntax_preset_count];
};

constexpr preset_row byte_row(std::uint8_t S::*b, int32_t a, int32_t t, int32_t k, int32_t d, int32_t v) {
  return preset_row{b, nullptr, {a, t, k, d, v}};
}
constexpr preset_row word_row(int32_t S::*w, int32_t a, int32_t t, int32_t k, int32_t d, int32_t v) {
  return preset_row{nullptr, w, {a, t, k, d, v}};
}

constexpr int32_t E = empty;

// Preset "t" writes the C type sizes of the host's model (long and pointer 8 bytes), with the
// long double at 16 bytes and the function size 0.
constexpr preset_row preset_rows[syntax_preset_switch_count] = {
    byte_row(&S::ansi_escapes, 1, 1, 0, 1, 1),
    byte_row(&S::ansi_mode, 1, 0, 0, 1, 0),
    byte_row(&S::array_address_ansi, 1, 1, 0, 1, 0),
    byte_row(&S::assignment_mismatch_warning, 0, 0, 1, 0, 1),
    byte_row(&S::builtins_on, 0, 0, 0, 0, 1),
    word_row(&S::c_char_size, E, 1, E, E, E),
    word_row(&S::c_double_size, E, 8, E, E, E),
    word_row(&S::c_enum_size, E, 4, E, E, E),
    word_row(&S::c_float_size, E, 4, E, E, E),
    word_row(&S::c_function_size, E, 0, E, E, E),
    word_row(&S::c_int_size, E, 4, E, E, E),
    word_row(&S::c_long_double_size, E, 16, E, E, E),
    word_row(&S::c_long_long_size, E, 8, E, E, E),
    word_row(&S::c_long_size, E, 8, E, E, E),
    word_row(&S::c_pointer_size, E, 8, E, E, E),
    word_row(&S::c_short_size, E, 2, E, E, E),
    word_row(&S::c_void_size, E, 4, E, E, E),
    byte_row(&S::dollar_in_identifiers, with_dollar, 1, E, E, 1),
    byte_row(&S::equal_size_structs_similar, 0, 0, 0, 1, 1),
    byte_row(&S::extra_type_combinations, 0, 1, 1, 0, 1),
    byte_row(&S::float_to_double, 0, 0, 1, 0, 0),
    byte_row(&S::float_literals, 1, 1, 0, 1, 1),
    byte_row(&S::for_loop_rule, E, 0, E, E, E),
    byte_row(&S::ignore_register, 0, 0, 0, 0, 1),
    byte_row(&S::initializer_needs_nul_room, 0, 0, 1, 0, E),
    byte_row(&S::keep_file_scope_symbols, 0, 0, 1, 0, 0),
    byte_row(&S::keyword_asm, 0, 0, E, 0, 0),
    byte_row(&S::keyword_const, 1, 1, E, 1, E),
    byte_row(&S::keyword_restrict, 0, 0, 0, 0, 0),
    byte_row(&S::keyword_signed, 1, 1, 0, 1, E),
    byte_row(&S::keyword_volatile, 1, 1, E, 1, E),
    byte_row(&S::main_detection, 0, 0, 0, 0, 1),
    byte_row(&S::member_alignment_one, E, 0, E, E, E),
    byte_row(&S::natural_alignment, E, 1, E, E, E),
    byte_row(&S::parser_rule_a, E, 1, E, E, 0),
    byte_row(&S::plain_char_unsigned, E, 0, E, 0, 0),
    byte_row(&S::pointer_integer_mix_error, E, 0, 0, 0, 0),
    byte_row(&S::pointer_rule_a, 0, 1, 1, 0, 1),
    byte_row(&S::pointer_rule_b, 0, 0, E, 0, 1),
    byte_row(&S::pointer_rule_c, 1, 1, E, 1, E),
    byte_row(&S::pointer_rule_d, 0, 1, E, 0, E),
    byte_row(&S::print_prototypes, 1, 1, 0, 1, 0),
    byte_row(&S::redefinition_warning, 0, 0, 0, 0, 1),
    byte_row(&S::similar_struct_pointers_compatible, 0, 0, 1, 0, 1),
    word_row(&S::size_t_kind, 0, 0, 0, 0, 0),
    byte_row(&S::sized_int_keywords, 0, 0, 0, 1, E),
    byte_row(&S::string_concatenation, 1, 1, E, 1, 1),
    byte_row(&S::struct_pointer_mix_error, 1, 0, 0, 0, 0),
    byte_row(&S::tag_forward_declaration, 1, 1, 0, 1, 1),
    byte_row(&S::value_preserving_arithmetic, 1, 1, 0, 1, 0),
    byte_row(&S::vax_extensions, 0, 0, 0, 1, 1),
    byte_row(&S::vax_keyword_warning, 0, 0, 0, 0, E),
    byte_row(&S::vax_packing, 0, 0, 0, 0, 0),
    byte_row(&S::vax_pragmas, 0, 0, 0, E, E),
};

// Flag and integer cells the rules read.
enum : int32_t {
  f_listoptions_c = 6,
  f_listoptions_k = 8,
  f_listoptions_n = 9,
  f_listoptions_p = 11,
  f_listoptions_l = 12,
  f_listoptions_s = 13,
  f_cmpoptions_i = 15,
  f_suppress_q = 20,
  f_suppress_w = 22,
  f_syntax_a = 27,
  f_machine_i = 34,
  f_machine_s = 39,
  f_syntax_v = 44,
  f_machine_o = 48,
  f_machine_d = 52,
  f_syntax_t = 71,
  f_syntax_k = 72,
  f_enable = 146,
  f_disable = 147,
  f_dollar = 153,
  f_signed = 155,
  f_syntax_d = 167,
  f_interleave = 178,
  f_inline_cpp = 206,
  f_restrict = 207,
  f_x3h5 = 212,

  i_struct_align = 47,
};

bool on(int32_t cell) { return option_cells.flag[cell] != 0; }
int32_t ival(int32_t cell) { return option_cells.int_value[cell]; }
bool int_given(int32_t cell) { return option_cells.int_state[cell] == cell_given; }
std::uint8_t bit(bool b) { return b ? 1 : 0; }

// ENABLE and DISABLE names, compared over the whole field as written.
struct switch_name {
  const char* long_name;
  const char* short_name;
};
constexpr switch_name accepted_names[] = {{"code_scheduling", "cs"}, {"complex_to_real", "cr"}};
constexpr switch_name tree_height_name = {"tree_height_reduction", "thr"};
constexpr switch_name no_prefix_line_name = {"no_prefix_line", "npl"};

bool names_switch(const name_entry& e, const switch_name& n) {
  return e.name.equals(cs(n.long_name)) || e.name.equals(cs(n.short_name));
}

// Checks the names of ENABLE (enable) or DISABLE; tree_height_reduction takes the given value.
void check_switch_names(const name_list& names, bool enable) {
  for (const name_entry* e = names.head; e != nullptr; e = e->next) {
    // Handled first because it is the only name that sets a switch: 1 under ENABLE, 0 under
    // DISABLE. If the name is repeated or stands in both lists, the last one processed wins.
    if (names_switch(*e, tree_height_name)) {
      switch_block.tree_height_reduction = bit(enable);
      continue;
    }
    // no_prefix_line passes under ENABLE only; under DISABLE it ends in the message below. The
    // names in accepted_names pass under both, and nothing is set for them here.
    bool accepted = enable && names_switch(*e, no_prefix_line_name);
    for (const switch_name& n : accepted_names) accepted = accepted || names_switch(*e, n);
    if (accepted) continue;
    // 200522 "Invalid switch: "#1=#2"."
    opt_message(200522, cs(enable ? "-enable" : "-disable"), cs(e->name.c, opt_trimmed_length(e->name.view())),
                false);
  }
}

// The entries of one list are replaced by copies of another's.
void replace_list(name_list& target, const name_list& source) {
  // The target must not be the source list itself, since its entries are freed before the copying
  // starts.
  opt_free_name_entries(target);
  for (const name_entry* s = source.head; s != nullptr; s = s->next)
    opt_list_append(target, opt_new_name_entry(cs(s->name.c, s->length)));
  target.count = source.count;
}

}  // namespace

// Writes one column of the table. A switch whose entry is empty keeps its value, so the result
// depends on what was set before the call.
void opt_apply_syntax_preset(int32_t preset) {
  // A number outside the table is ignored and changes nothing.
  if (preset < 0 || preset >= syntax_preset_count) return;
  switch_block_type& sw = switch_block;
  for (const preset_row& row : preset_rows) {
    int32_t v = row.values[preset];
    // Must come before the test for empty, because with DOLLAR off the mark turns into empty and
    // the switch is then skipped.
    if (v == with_dollar) v = on(f_dollar) ? 1 : empty;
    if (v == empty) continue;
    if (row.byte != nullptr) {
      sw.*row.byte = static_cast<std::uint8_t>(v);
    } else {
      sw.*row.word = v;
    }
  }
}

// Shifting by 20 bits multiplies by 1048576, so 3 gives 3145728. A negative count is taken as 0,
// and widening to 64 bits before the shift keeps large counts from overflowing.
std::uint64_t opt_heap_limit_bytes(int32_t megabytes) {
  return static_cast<std::uint64_t>(std::max(megabytes, int32_t{0})) << 20;
}

void opt_internal_default_switches() {
  switch_block_type& sw = switch_block;
  option_cells_type& c = option_cells;
  // Without concurrentization the processor count is forced to 1, so the test for one processor
  // below holds as well.
  if (!on(flag_concurrentize)) {
    c.int_value[int_processors] = 1;
    sw.serial_mode = 1;
    sw.multiprocessor_target = 0;
  }
  // A limit of 0 sets serial mode only; the multiprocessor target and the concurrentize flag stay
  // as they are.
  if (ival(int_limit) == 0) sw.serial_mode = 1;
  // Keeps the count and the flag consistent the other way round: a count of 1 also switches
  // concurrentization off.
  if (ival(int_processors) == 1) {
    sw.serial_mode = 1;
    sw.multiprocessor_target = 0;
    c.flag[flag_concurrentize] = 0;
  }
  const kernel_option_values_type& k = kernel_option_values;
  // When REAL has the size remembered for double and COMPLEX has no size of its own, complex
  // follows. With REAL=8 and remembered sizes of 8 for double and 16 for double complex,
  // complex_size becomes 16.
  if (ival(int_real) > 0 && ival(int_real) == k.remembered_double_size && ival(int_complex) == 0)
    sw.complex_size = k.remembered_double_complex_size;
}

void opt_set_switches() {
  switch_block_type& sw = switch_block;
  option_cells_type& c = option_cells;
  const kernel_option_values_type& k = kernel_option_values;

  // 1-4
  if (on(f_syntax_a)) opt_apply_syntax_preset(preset_a);
  // A size of 0 means that none was chosen and leaves the switch as it was.
  if (ival(int_complex) > 0) sw.complex_size = ival(int_complex);
  if (on(f_listoptions_n)) sw.listoptions_n = 1;
  if (ival(int_dcomplex) > 0) sw.double_complex_size = ival(int_dcomplex);
  // 5-9
  if (on(f_disable)) check_switch_names(c.disable_names, false);
  if (ival(int_double) > 0) {
    sw.double_size = ival(int_double);
    // The reverse case of REAL: a double as large as the remembered real makes double complex as
    // large as complex, unless DCOMPLEX has a size. With DOUBLE=4 and remembered sizes of 4 and 8,
    // double_complex_size becomes 8.
    if (ival(int_double) == k.remembered_real_size && ival(int_dcomplex) == 0)
      sw.double_complex_size = k.remembered_complex_size;
  }
  sw.compile_to_standard_output = c.flag[flag_compile_to_stdout];
  if (on(f_enable)) check_switch_names(c.enable_names, true);
  if (on(flag_generateh)) sw.compile_output_on = 1;
  // 10-16
  sw.machine_i = bit(on(f_machine_i));
  sw.cmpoptions_i = bit(on(f_cmpoptions_i));
  // Computed from the inlining flags alone. The IPA test below may raise it to 1 but does not
  // clear it, so either feature is enough.
  sw.inline_ipa_mode =
      bit(on(flag_inline_manual) || on(f_inline_cpp) || on(flag_inline_and_copy) || on(flag_inline_from_files) ||
          on(flag_inline) || on(flag_inline_from_libraries) || on(flag_inline_create) || on(flag_noinline) ||
          on(flag_inline_and_remove));
  sw.library_create = bit(on(flag_inline_create) || on(flag_ipa_create));
  // Library creation for IPA goes through the inline library name, so the IPA name replaces
  // whatever stood there.
  if (on(flag_ipa_create)) c.inline_library_name = c.ipa_library_name;
  sw.inline_and_remove_mode = bit(on(flag_inline_and_remove));
  sw.inline_and_copy_mode = bit(on(flag_inline_and_copy));
  if (on(flag_ipa) || on(flag_noipa) || on(flag_ipa_manual) || on(flag_ipa_from_files) || on(flag_ipa_from_libraries) ||
      on(flag_ipa_create)) {
    sw.ipa_mode = 1;
    sw.inline_ipa_mode = 1;
  } else {
    // Clears only ipa_mode; inline_ipa_mode may be on because of inlining.
    sw.ipa_mode = 0;
  }
  sw.from_libraries = bit(on(flag_inline_from_libraries) || on(flag_ipa_from_libraries));
  // The IPA libraries replace the inline ones and are not added to them: with A and B listed for
  // inlining and C for IPA, only C is left.
  if (on(flag_ipa_from_libraries)) replace_list(c.inline_libraries, c.ipa_libraries);
  if (on(f_inline_cpp)) sw.inline_cpp_mode = 1;
  // 17-20
  if (int_given(int_ipa_looplevel)) {
    // One level serves both features. If both were given, the larger wins, so 2 and 5 give 5. An
    // inline level that is merely a default is not compared, and the IPA level replaces it.
    c.int_value[int_inline_looplevel] = int_given(int_inline_looplevel)
                                          ? std::max(ival(int_inline_looplevel), ival(int_ipa_looplevel))
                                          : ival(int_ipa_looplevel);
  }
  sw.listoptions_k = bit(on(f_listoptions_k));
  sw.listing_to_standard_output = c.flag[flag_listing_to_stdout];
  sw.natural_alignment = bit(on(flag_natural_given));
  // Kept opposite to natural_alignment. Preset t further down writes 1 and 0 over the pair.
  sw.member_alignment_one = bit(!on(flag_natural_given));
  if (int_given(i_struct_align)) {
    // A given STRUCT_ALIGN overrides NATURAL, so this has to follow the two assignments above.
    sw.natural_alignment = 1;
    sw.member_alignment_one = 0;
  }
  // 21-27
  sw.compile_output_on = bit(!on(flag_no_compile) || on(flag_generateh));
  sw.listing_on = bit(!on(flag_no_listing));
  sw.machine_d = bit(on(f_machine_d));
  sw.machine_o = bit(on(f_machine_o));
  if (on(f_listoptions_p)) sw.listoptions_p = 1;
  // Copied without negation, since a SUPPRESS cell holds 1 while its letter is not suppressed.
  sw.suppress_q_not_given = bit(on(f_suppress_q));
  // GENERATEH wins: with both on, the switch is written as 0. With the letter off, it is left
  // alone.
  if (on(f_listoptions_l)) sw.listoptions_l = bit(!on(flag_generateh));
  // 28-33
  if (on(f_syntax_t)) opt_apply_syntax_preset(preset_t);
  if (on(f_syntax_k)) opt_apply_syntax_preset(preset_k);
  sw.keyword_restrict = bit(on(f_restrict));
  sw.plain_char_unsigned = bit(!on(f_signed));
  if (on(f_listoptions_s)) sw.listoptions_s = bit(!on(flag_generateh));
  sw.machine_s = bit(on(f_machine_s));
  sw.machine_not_s = bit(!on(f_machine_s));
  sw.listoptions_c = bit(on(f_listoptions_c));
  // 34-40
  if (ival(int_processors) == 1) {
    sw.serial_mode = 1;
    sw.multiprocessor_target = 0;
  }
  // A cell of 0 means that w is suppressed. The switch is only raised here, not cleared.
  if (!on(f_suppress_w)) sw.c_warnings_off = 1;
  // Presets d and v run after RESTRICT and SIGNED have been applied, and both columns hold 0 for
  // keyword_restrict and plain_char_unsigned, so those values replace the ones set above.
  if (on(f_syntax_d)) opt_apply_syntax_preset(preset_d);
  if (on(f_syntax_v)) opt_apply_syntax_preset(preset_v);
  sw.interleave_mode = bit(on(f_interleave));
  if (sw.inline_ipa_mode != 0) {
    // The first match decides: manual control gives 4 even when names are listed, names to include
    // give 2, names to exclude give 3, and no names give 1. With both inline and noinline names
    // the result is 2.
    if (on(flag_inline_manual) || on(flag_ipa_manual)) {
      sw.inline_ipa_selection = 4;
    } else if (c.ipa_names.head != nullptr || c.inline_and_copy_names.head != nullptr ||
               c.inline_names.head != nullptr) {
      sw.inline_ipa_selection = 2;
    } else if (c.noinline_names.head != nullptr || c.noipa_names.head != nullptr) {
      sw.inline_ipa_selection = 3;
    } else {
      sw.inline_ipa_selection = 1;
    }
  }
  if (on(f_x3h5)) sw.parallel_runtime = 0;
  heap_set_limit(opt_heap_limit_bytes(ival(int_heaplimit)));
}

}  // namespace lor
