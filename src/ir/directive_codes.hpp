// The directive codes: the code a directive cell (operator 195) holds in its left word, one name
// per code. The C layer makes them from pragmas; the parallelization phases test them and make
// more of the same set; the printers write them.
#pragma once
#include <cstdint>

namespace lor {

enum : int32_t {
  dcode_no_side_effects = 257,
  dcode_concurrent_call = 314,
  dcode_assert_ignore_dependence = 322,
  dcode_concurrentize = 347,
  dcode_no_concurrentize = 370,
  dcode_no_vectorize = 379,
  dcode_padding = 382,
  dcode_storage_order = 389,
  dcode_vectorize = 395,
  dcode_concurrent = 421,
  dcode_serial = 422,
  dcode_vector = 424,
  dcode_directive_529 = 529,           // left alone by the region lowering, as 535 and 1122
  dcode_loop_directive = 535,          // a loop directive: the instancing pass skips the statement after it
  dcode_section_end = 682,              // the end of a section of a sections region
  dcode_section_begin = 692,            // a section begin naming the section's number variable
  dcode_barrier = 718,
  dcode_copy_new = 719,
  dcode_critical_section = 720,
  dcode_end_critical_section = 721,
  dcode_end_extend = 722,
  dcode_end_ordered_section = 723,
  dcode_end_parallel_region = 724,
  dcode_end_parallel_do = 725,
  dcode_end_parallel_region2 = 726,     // the end of a 740 region; prints nothing in C
  dcode_end_parallel_sections = 727,
  dcode_end_pfor = 728,
  dcode_end_pgroup = 729,
  dcode_end_psection = 730,
  dcode_end_psections = 731,
  dcode_end_one_processor_section = 732,
  dcode_instance_parallel = 733,
  dcode_instance_single = 734,
  dcode_instance_task = 735,
  dcode_new = 736,
  dcode_ordered_section = 737,
  dcode_parallel_region = 738,
  dcode_region_739 = 739,
  dcode_parallel_region2 = 740,         // a parallel region the parallel conversion makes
  dcode_parallel_sections = 741,
  dcode_pfor = 742,
  dcode_pdone = 743,
  dcode_pgroup = 744,
  dcode_psection = 745,
  dcode_psections = 746,
  dcode_section = 747,
  dcode_one_processor_section = 748,
  dcode_type = 749,
  dcode_variable_sync = 750,
  dcode_if = 751,
  dcode_initialize_local = 752,
  dcode_clause_753 = 753,
  dcode_local = 754,
  dcode_local_755 = 755,                // local(
  dcode_clause_756 = 756,
  dcode_shared_757 = 757,               // shared(
  dcode_shared = 758,
  dcode_always = 759,
  dcode_blocked = 760,
  dcode_blocked2 = 761,                 // a blocked schedule with a chunk
  dcode_schedule_dynamic = 762,
  dcode_schedule_dynamic_gss = 763,
  dcode_schedule_dynamic_gss2 = 764,
  dcode_schedule_dynamic_tss = 765,
  dcode_schedule_dynamic_tss2 = 766,
  dcode_extend = 767,
  dcode_first_local = 768,
  dcode_schedule_gss = 769,
  dcode_schedule_gss2 = 770,
  dcode_schedule_interleaved = 771,
  dcode_schedule_interleaved2 = 772,
  dcode_last_assigned_local = 773,
  dcode_last_iteration_local = 774,
  dcode_last_local = 775,
  // After a critical-section code: the section of a loop's reduction merges, which every processor
  // passes once per loop instance in the order of the processor ids, so that the merged value is
  // the same on every run with the same processor count.
  dcode_ordered = 776,
  dcode_schedule_runtime = 777,
  dcode_schedule_static = 778,
  dcode_schedule_static2 = 779,
  dcode_schedule_static_even = 780,
  dcode_schedule_static_interleaved = 781,
  dcode_schedule_static_interleaved2 = 782,
  dcode_schedule_tss = 783,
  dcode_schedule_tss2 = 784,
  dcode_unordered = 785,
  dcode_nowait = 786,
  dcode_wait = 787,                     // the sections that flow into a section
  dcode_mp_schedtype = 788,
  dcode_latch = 789,
  dcode_lock = 790,
  dcode_event = 791,
  dcode_ordinal = 792,
  dcode_flush = 794,
  dcode_post = 795,
  dcode_dependson = 798,
  dcode_independent = 799,
  dcode_name = 800,
  dcode_builtins = 801,
  dcode_dictionary = 803,
  dcode_disable = 804,
  dcode_enable = 805,
  dcode_end_dependson = 806,
  dcode_end_independent = 807,
  dcode_end_name = 808,
  dcode_enter_gate = 809,
  dcode_exit_gate = 810,
  dcode_ignore_dependency = 811,
  dcode_inline = 812,
  dcode_linkage = 813,
  dcode_member_alignment = 814,
  dcode_message = 815,
  dcode_module = 816,
  dcode_nobuiltins = 818,
  dcode_noinline = 819,
  dcode_nomember_alignment = 820,
  dcode_nostandard = 821,
  dcode_once = 822,
  dcode_chunksize = 823,
  dcode_iterate = 824,
  dcode_schedtype = 825,
  dcode_synchronize = 826,
  dcode_byvalue = 827,
  dcode_if_828 = 828,                   // if(
  dcode_local_829 = 829,                // local(
  dcode_numthreads = 830,
  dcode_reduction = 831,
  dcode_shared_832 = 832,
  dcode_restore = 833,
  dcode_safe_call = 834,
  dcode_save = 835,
  dcode_dynamic = 836,
  dcode_gss = 837,
  dcode_interleave = 838,
  dcode_runtime = 839,
  dcode_simple = 840,
  dcode_sequential_loop = 841,
  dcode_standard = 842,
  dcode_directive_1122 = 1122,
};

// The routine directives of the option directives (inline, noinline, ipa, noipa for the named
// routines).
enum : int32_t {
  directive_inline = 360,
  directive_ipa = 362,
  directive_noinline = 372,
  directive_noipa = 374,
};

}  // namespace lor
