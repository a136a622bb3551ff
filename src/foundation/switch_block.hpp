// The switch block: the one global record of option switches that every subsystem reads.
// Byte switches are 0/1 flags, word switches signed 32-bit values. Every switch has one default,
// written at start-up (switch_defaults_base, then the fifteen numbered initialisers); the switches
// that options decide are set afterwards from the resolved command line, and a few phases change
// a switch for the length of one call and put it back.
//
// The defaults are the member initialisers below. The C type sizes follow the host's LP64 model
// with natural member alignment (char 1, short 2, int 4, long 8, long long 8, pointer 8, float 4,
// double 8, long double 16); the size options still change them.
//
// The switches that serve only as defaults of command-line option cells ("default_" entries) live
// beside the option resolution that reads them.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t switch_file_name_length = 256;

struct switch_block_type {
  // --- Switches that options decide. ---

  // C dialect (syntax presets and single options).
  std::uint8_t ansi_escapes = 1;
  std::uint8_t ansi_mode = 0;
  std::uint8_t array_address_ansi = 1;
  std::uint8_t assignment_mismatch_warning = 1;
  std::uint8_t builtins_on = 0;
  std::uint8_t dollar_in_identifiers = 1;
  std::uint8_t equal_size_structs_similar = 1;
  std::uint8_t extra_type_combinations = 0;
  std::uint8_t float_to_double = 0;
  std::uint8_t float_literals = 1;  // a double literal converted to float becomes a float literal
  std::uint8_t for_loop_rule = 0;
  std::uint8_t ignore_register = 1;
  std::uint8_t initializer_needs_nul_room = 0;
  std::uint8_t keep_file_scope_symbols = 0;
  std::uint8_t keyword_asm = 0;
  std::uint8_t keyword_const = 1;
  std::uint8_t keyword_restrict = 0;
  std::uint8_t keyword_signed = 1;
  std::uint8_t keyword_volatile = 1;
  std::uint8_t main_detection = 1;
  std::uint8_t parser_rule_a = 1;
  std::uint8_t pointer_integer_mix_error = 0;
  std::uint8_t pointer_rule_a = 1;
  std::uint8_t pointer_rule_b = 0;
  std::uint8_t pointer_rule_c = 1;
  std::uint8_t pointer_rule_d = 1;
  std::uint8_t print_prototypes = 1;
  std::uint8_t redefinition_warning = 1;
  std::uint8_t similar_struct_pointers_compatible = 1;
  int32_t size_t_kind = 3;  // 1 unsigned int, 2 long, 3 unsigned long, else int
  std::uint8_t sized_int_keywords = 0;  // off on this host: long long is itself; "-syntax=d" turns it on
  std::uint8_t string_concatenation = 1;
  std::uint8_t struct_pointer_mix_error = 0;
  std::uint8_t tag_forward_declaration = 1;
  std::uint8_t value_preserving_arithmetic = 1;
  std::uint8_t vax_extensions = 1;
  std::uint8_t vax_keyword_warning = 0;
  std::uint8_t vax_packing = 1;
  std::uint8_t vax_pragmas = 1;
  std::uint8_t c_warnings_off = 0;  // suppress holds "w"

  // C type sizes in bytes, by C type kind.
  int32_t c_char_size = 1;
  int32_t c_short_size = 2;
  int32_t c_int_size = 4;
  int32_t c_long_size = 8;
  int32_t c_long_long_size = 8;
  int32_t c_float_size = 4;
  int32_t c_double_size = 8;
  int32_t c_long_double_size = 16;
  int32_t c_void_size = 4;
  int32_t c_enum_size = 4;
  int32_t c_function_size = 4;
  int32_t c_pointer_size = 8;
  // Member layout: natural alignment (the host's), or every member at alignment one.
  std::uint8_t member_alignment_one = 0;
  std::uint8_t natural_alignment = 1;
  std::uint8_t plain_char_unsigned = 0;

  // Type sizes of the IR in bytes.
  int32_t integer_size = 4;          // option 69
  int32_t type_size_12 = 1;          // size words of type codes 12, 13, 15, 17, 18, 19
  int32_t type_size_13 = 2;
  int32_t type_size_15 = 8;
  int32_t type_size_17 = 4;
  int32_t type_size_18 = 8;
  int32_t type_size_19 = 16;
  int32_t logical_size = 4;          // option 70
  int32_t real_size = 4;             // option 99
  int32_t double_size = 8;
  int32_t complex_size = 8;
  int32_t double_complex_size = 16;
  int32_t pointer_size = 8;
  int32_t autodouble_real_mode = 3;     // option 81
  int32_t autodouble_complex_mode = 3;  // option 78
  int32_t type2_letter_mode = 1;     // selects the type letter of type code 2 (0, 1 or 2)

  // Target truth model.
  int32_t logical_model = 1;      // option 97
  int32_t true_value_form = 0;    // option 98
  int32_t false_value_form = 0;

  // Output files and listing sections.
  std::uint8_t compile_output_on = 1;
  std::uint8_t compile_to_standard_output = 1;
  std::uint8_t listing_on = 1;
  std::uint8_t listing_to_standard_output = 1;
  std::uint8_t listoptions_c = 0;
  std::uint8_t listoptions_k = 1;
  std::uint8_t listoptions_l = 0;
  std::uint8_t listoptions_n = 0;
  std::uint8_t listoptions_p = 0;
  std::uint8_t listoptions_s = 0;
  std::uint8_t cmpoptions_i = 0;
  std::uint8_t blank_padding = 0;  // option 104
  int32_t free_form_kind = 0;      // option 75
  int32_t statement_width = 72;    // options 75, 84

  // Inlining and interprocedural analysis.
  std::uint8_t from_libraries = 0;
  std::uint8_t inline_and_copy_mode = 0;
  std::uint8_t inline_and_remove_mode = 0;
  std::uint8_t inline_cpp_mode = 0;
  std::uint8_t inline_ipa_mode = 0;
  int32_t inline_ipa_selection = 0;
  std::uint8_t ipa_mode = 0;
  std::uint8_t library_create = 0;

  // Target machine and transformations.
  std::uint8_t interleave_mode = 1;
  std::uint8_t machine_d = 1;
  std::uint8_t machine_i = 1;
  std::uint8_t machine_not_s = 0;
  std::uint8_t machine_o = 0;
  std::uint8_t machine_s = 1;
  std::uint8_t multiprocessor_target = 1;
  std::uint8_t parallel_runtime = 1;  // x3h5
  std::uint8_t unit_has_regions = 0;  // the parallel lowering made region routines in this unit
  std::uint8_t serial_mode = 0;
  std::uint8_t suppress_q_not_given = 1;
  std::uint8_t tree_height_reduction = 0;
  // Unrolling: kind-6 reduction loops are unrolled with partial results; the interleave
  // rewrite and the interleave group size (0: the amount) have no option; the largest amount.
  std::uint8_t unroll_reductions = 1;
  std::uint8_t unroll_interleave_rewrite = 0;
  int32_t interleave_group_size = 0;
  int32_t unroll_max_amount = 100;
  std::uint8_t stmttree_only_in_loops = 0;  // the statement-tree rewrite keeps to loops
  // The expression simplifier: C rules (a side of && and || with side effects is kept), 2 * a as
  // a + a, casts to plain char kept, and per type code whether a named constant of that type is
  // replaced by its value (only type 9 by default).
  std::uint8_t simplify_c_rules = 1;
  std::uint8_t mult_two_as_add = 0;
  std::uint8_t keep_plain_char_casts = 0;
  std::uint8_t const_subst[23] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The algebra normaliser: per type code whether a named constant of that type becomes its value
  // (types 10, 14, 17, 18 and 20 always do; the others only when switched on here).
  std::uint8_t alg_named_constant[23] = {};

  // --- Switches that phases force around their calls, and fixed settings. ---
  std::uint8_t concurrent_mode = 1;
  std::uint8_t vector_mode = 1;
  std::uint8_t vector_pass_switch = 0;  // on during the vector pass of candidate screening and the
                                        // full loop engine; loop-order validation reads it
  std::uint8_t assertions_on = 1;
  std::uint8_t partial_store_switch = 1;  // dead-store removal may delete stores to array elements
  std::uint8_t pointer_analysis_switch = 1;  // data flow and DO-loop validation use pointer analysis's sets
  std::uint8_t long_index_switch = 0;        // DO-loop validation: only a long unsigned index counts as unsigned
  std::uint8_t negation_switch = 1;          // negating operator 28 gives 29 (off: wrapped in .NOT.)
  std::uint8_t schedule_pragmas = 1;
  std::uint8_t inline_pragmas = 1;  // inline and noinline directives are honoured
  std::uint8_t processors_allowed = 1;
  std::uint8_t machine_n_allowed = 1;
  std::uint8_t expanded_region_switch = 0;  // new loop headers and ends stay outside expanded routines
  std::uint8_t branch_removal_switch = 0;   // branch removal in FORALL regions; screening accepts
                                            // loops with forward branches
  std::uint8_t while_switch = 1;  // IF-loops that do not become DO loops become DO WHILE loops
  // Candidate screening: IF constructs are allowed in vector loops (off: every statement in an
  // IF's range keeps its loop from vector form); and the second per-loop switch, which screening
  // saves, sets per loop from the loop's optimize level and restores.
  std::uint8_t vector_if_switch = 1;
  std::uint8_t second_loop_switch = 1;

  // Bounds of kernel options 73 and 74.
  int32_t each_invariant_if_growth_limit = 5000;
  int32_t max_invariant_if_growth_limit = 50000;
  // Deepest group tree that IF-TO-BLOCK-IF rewrites; negative: no limit.
  int32_t if_block_nesting_limit = -1;
  // Forward substitution: the largest counted size of a value taken for an integer or pointer use,
  // and the size above which a substitution not taken is put back for a use of another type.
  int32_t fwdsub_value_size_limit = 5;
  int32_t fwdsub_keep_size_limit = 5;
  // The I/O call rewriting: the longest literal written as single putc calls when the target sets
  // no threshold, and whether floating conversions are rewritten. No option sets them.
  int32_t lio_threshold = 5;
  std::uint8_t lio_floating = 0;
  // Character literals of the R form ('ab'R) are not given a value.
  std::uint8_t r_form_literals_off = 0;

  // The work estimate's weights per category (par_estimate_work), in the order it sums them, and
  // the trip count assumed for a loop whose count is not a constant. No option changes them.
  int32_t work_weight_if = 1;
  int32_t work_weight_arithmetic = 1;
  int32_t work_weight_assignment = 1;
  int32_t work_weight_intrinsic = 2;
  int32_t work_weight_subscript = 0;
  int32_t work_weight_call = 30;
  int32_t work_weight_array_reference = 1;
  int32_t work_weight_scalar_reference = 1;
  int32_t default_trip_count = 10;
  // The estimated work that one unit of minconcurrent stands for: the minimum-work test compares a
  // loop's work with its minconcurrent value times this. A fork and join of liblmp costs about
  // 1.8 us, in which gcc -O2 code does 8,000 (a dot product) to 43,000 (a copy) units of work; a
  // loop on four processors saves at most 3/4 of its time, so it must do about 100,000 units
  // (4/3 x 1.8 x 43,000) to gain: the default minconcurrent of 1000 times 100. No option changes it.
  int32_t minconcurrent_work_units = 100;

  // Symbols and names.
  int32_t name_length = 31;
  std::uint8_t statistics_on = 0;
  std::uint8_t scoped_lookup = 1;

  std::uint8_t power_switch = 0;
  std::uint8_t scalar_algebra_switch = 0;  // range queries substitute only single-expression entries
  std::uint8_t fold_through_int_switch = 0;
  int32_t power_folding_switch = 0;  // the algebra folds x ** 0 to 1 only when it holds 2
  std::uint8_t concurrentize_switch = 0;
  std::uint8_t question_switch = 1;      // the oracle may record run-time questions
  std::uint8_t two_version_switch = 1;   // two-version loops may be built; it too lets the oracle
                                         // record questions
  std::uint8_t distinctness_switch = 1;  // the C data analysis of pointer formals runs, and with it
                                         // the formals-and-globals distinctness test
  std::uint8_t question_test_switch = 0;
  // The cycle breaker may break the cycle of a lone assignment (a scalar, or a store through an
  // index array); the loop engine and loop distribution save and restore it per loop.
  std::uint8_t single_statement_switch = 1;
  // The dependence arcs: reduction recognition marks the arcs it explains; the loops' restriction
  // bit (block_flag2_option34) keeps "<" and ">" off pairs with calls or address references; self
  // output arcs carry level marks too.
  std::uint8_t reduction_switch = 1;
  std::uint8_t dep_block_flag_switch = 1;
  std::uint8_t self_output_mark_switch = 0;
  // The dependence tests' switches that the graph build saves, narrows by the region block's flags
  // and restores when the graph is freed (dd_switch_j: the symbolic-coefficient rules of the gcd
  // and bounds test); and whether a DO WHILE end in a serial DO block leads to the next item in
  // the graph's flow order.
  std::uint8_t dd_switch_a = 1;
  std::uint8_t dd_switch_b = 1;
  std::uint8_t dd_switch_c = 1;
  std::uint8_t dd_switch_d = 1;
  std::uint8_t dd_switch_e = 1;
  std::uint8_t dd_switch_f = 1;
  std::uint8_t dd_switch_g = 1;
  std::uint8_t dd_switch_h = 1;
  std::uint8_t dd_switch_i = 1;
  std::uint8_t dd_switch_j = 1;
  std::uint8_t dd_switch_k = 1;
  std::uint8_t dd_switch_l = 1;
  std::uint8_t buildflow_switch = 1;
  // The arc-marking pass (dependence/arc_marking): whether the phase sequence runs it, and which
  // treatments it applies (reads loaded into temporaries, writes stored back from them); no option
  // sets them.
  std::uint8_t arcmark_phase_switch = 1;
  std::uint8_t arcmark_enable_switch = 0;
  std::uint8_t arcmark_reads_switch = 0;
  std::uint8_t arcmark_writes_switch = 1;
  // The pair set-up lays both references out in storage from their byte offsets and matches their
  // components by stride (the arc builder turns it on while it pairs members of storage groups);
  // off, it compares the references position by position from their base.
  std::uint8_t dep_storage_model_switch = 0;

  int32_t descriptor_dim_bytes = 0;
  int32_t descriptor_base_bytes = 0;

  std::uint8_t system_builtins = 1;
  std::uint8_t restrict_lookup = 0;
  std::uint8_t byte_order_swapped = 0;
  std::uint8_t no_clamp = 0;

  // Messages, listing and files.
  std::uint8_t listing_opened = 0;
  std::uint8_t listing_named = 0;
  std::uint8_t no_vector_codes = 0;
  // The letter cells of the SUPPRESS option, in the order d e i n q s w: 1 until the letter is given.
  std::uint8_t suppress_cells[7] = {1, 1, 1, 1, 1, 1, 1};
  int32_t continuation_lines = 19;
  int32_t record_length = 80;
  int32_t line_width = 80;
  fixed_string<switch_file_name_length> listing_file_name;
  fixed_string<switch_file_name_length> compile_file_name;
  fixed_string<switch_file_name_length> input_file_name;
  fixed_string<switch_file_name_length> cmfile_name;  // the name-list file; blank: none

  // Source line reading.
  std::uint8_t trim_trailing_blanks = 0;
  int32_t source_line_width = 80;
  std::uint8_t extended_source_lines = 0;

  // The Fortran-syntax printer.
  int32_t fortran_line_length = 72;
  std::uint8_t fortran_indenting = 0;
  std::uint8_t quad_precision = 1;
  std::uint8_t nested_units_in_place = 0;
  std::uint8_t prefix_line = 1;
  std::uint8_t source_tabs = 1;
  std::uint8_t assert_do_vector = 0;

  // Region merging: at most this many assignments between two parallel regions that are merged, or around a region
  // that is hoisted out of its loop.
  int32_t region_gap_limit = 10;

  // Subroutine expansion (no option sets them).
  int32_t expansion_limit = 1000000;          // expansions in line per unit
  std::uint8_t post_expansion_cleanup = 1;    // the scalar clean-up after an expansion pass
  std::uint8_t expansion_data_placement = 0;  // DATA of expanded routines also past statement functions
};

extern switch_block_type switch_block;

// Returns its argument: the numbered default initialisers pass most of their values through it.
int32_t opt_default_value(int32_t value);

// Writes the first default of every switch; the file start-up calls it once, before the kernel
// option values are set up and before the numbered initialisers (rt_init_defaults) run.
void switch_defaults_base();

// Puts every switch back to its start-up default (start of a run; tests).
void switch_block_reset();

}  // namespace lor
