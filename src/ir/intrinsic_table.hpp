// Intrinsic tables: per intrinsic code (0..715; 715 means none) the name, the generic family,
// the attribute flags, the result type and the type signature of each argument position.
//
// intrinsic_table_init fills the table at the start of each input file with 25 definitions: the
// conversion and arithmetic intrinsics INT, REAL, DBLE, CMPLX, MOD, MAX, MAX0, MIN, MIN0 and
// DOTPRODUCT, and the 15 pseudo-intrinsics that stand for the C operators with side effects
// (x++, x--, ++x, --x, =, +=, -=, *=, /=, %=, <<=, >>=, &=, |=, ^=). Every stored name begins with
// one blank (" MAX"), so no C identifier finds an intrinsic by name. The same set-up enters the
// 29 system builtin names into the builtin name tree.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t intrinsic_code_count = 716;
constexpr int32_t intrinsic_none = 715;
constexpr int32_t intrinsic_name_pool_size = 5000;
constexpr int32_t intrinsic_signature_size = 1000;

// Codes that other modules name.
enum : int32_t {
  intrinsic_cmplx = 95,
  intrinsic_dble = 140,
  intrinsic_dotproduct = 174,
  intrinsic_max = 464,
  intrinsic_max0 = 465,
  intrinsic_min = 474,
  intrinsic_min0 = 475,
  intrinsic_mod = 481,
  intrinsic_op_postinc = 495,  // first of the 15 operator pseudo-intrinsics
  intrinsic_op_postdec = 496,
  intrinsic_op_preinc = 497,
  intrinsic_op_predec = 498,
  intrinsic_op_assign = 499,   // the first of the assignments: = += -= *= /= %= <<= >>= &= |= ^=
  intrinsic_op_notequals = 509,
  intrinsic_real = 588,
  intrinsic_int = 317,
  intrinsic_alignof = 713,     // __builtin_alignof
};

// Flag bits.
constexpr std::uint32_t intrinsic_flag_by_name = 0x1;          // found while the restricting switch is on
constexpr std::uint32_t intrinsic_flag_many_args = 0x2;        // two or more, each checked against pair 1
constexpr std::uint32_t intrinsic_flag_type_from_arg = 0x4;    // a call takes its first argument's type
constexpr std::uint32_t intrinsic_flag_arc_marking_safe = 0x8;  // the arc-marking pass may treat a loop
                                                               // that calls it
constexpr std::uint32_t intrinsic_flag_optional_args = 0x10;   // at most pair-count arguments
constexpr std::uint32_t intrinsic_flag_shape_rules = 0x200;
constexpr std::uint32_t intrinsic_flag_scalar = 0x1000;
constexpr std::uint32_t intrinsic_flag_elemental = 0x2000;
constexpr std::uint32_t intrinsic_flag_array = 0x4000;
constexpr std::uint32_t intrinsic_flag_side_effect = 0x10000;
constexpr std::uint32_t intrinsic_flag_side_effect2 = 0x20000;
constexpr std::uint32_t intrinsic_flag_side_effect3 = 0x40000;
constexpr std::uint32_t intrinsic_flag_inline = 0x80000;
constexpr std::uint32_t intrinsic_flag_operator_259 = 0x400000;
constexpr std::uint32_t intrinsic_flag_sized_result = 0x2000000;

// Usage-word bits that select how a signature mask widens.
constexpr std::uint32_t intrinsic_usage_widen = 0x8;       // the mask is only the widened codes
constexpr std::uint32_t intrinsic_usage_widen_keep = 0x10; // the mask keeps its codes and widens

// One argument position: the accepted type codes (bit n = code n) and the usage word.
struct intrinsic_signature_pair {
  std::uint32_t mask;
  std::uint32_t usage;
};

// The per-class masks that the definitions combine (each includes bit 0).
struct intrinsic_type_classes_type {
  std::uint32_t integer_mask = 0;    // codes 11..16
  std::uint32_t real_mask = 0;       // code 17
  std::uint32_t double_mask = 0;     // code 18
  std::uint32_t complex_mask = 0;    // code 20
};
const intrinsic_type_classes_type& intrinsic_type_classes();
void intrinsic_type_classes_init();
bool intrinsic_type_classes_initialised();

// Clears the table, makes the 25 definitions and, with the system-builtins switch on, enters the
// 29 builtin names.
void intrinsic_table_init();

// Defines or extends a code (at most five pairs; a pair with mask 0 ends the list). A named code
// is redefined only with replace, or extended with merge when the name is the one stored last.
void intrinsic_define(counted_string name, int32_t code, int32_t generic, std::uint32_t flags, int32_t result_type,
                      std::initializer_list<intrinsic_signature_pair> pairs, bool replace, bool merge);

// The code whose stored name equals the blank-padded name, 0 when none (a binary search over the
// codes that relies on names in collating order of codes).
int32_t intrinsic_lookup(counted_string name);

int32_t intrinsic_generic_code(int32_t code);
std::uint32_t intrinsic_flags(int32_t code, std::uint32_t& flags);
int32_t intrinsic_result_type(int32_t code, int32_t& type);
int32_t intrinsic_arg_count(int32_t code);
// The result type adjusted to the type-size options (flag 0x02000000, types 9..21).
int32_t intrinsic_result_type_sized(int32_t code);
// The signature pair of an argument position (from 1), widened by its usage word.
void intrinsic_arg_signature(int32_t code, int32_t position, std::uint32_t& mask, std::uint32_t& usage);
bool intrinsic_arg_count_ok(int32_t code, int32_t count);
// The code's name blank-padded or cut into the field; an unnamed code gives "<int#nnnnn>".
void intrinsic_name_text(int32_t code, char* field, int32_t field_length);
// The length of the code's stored name, 0 when it has none.
int32_t intrinsic_name_length(int32_t code);
// Whether the code may be passed as an actual argument; reports message 10258 when not.
bool intrinsic_check_actual_arg(int32_t code);

// The used marks of the codes (Exprutil marks every intrinsic it builds a call of).
void intrinsic_mark_used(int32_t code);
int32_t intrinsic_mark_used2(int32_t code);
bool intrinsic_used(int32_t code);
bool intrinsic_used2(int32_t code);
bool intrinsic_any_used();

// The lookup module: no state but its flag, which the conversion module initialises on demand.
void intrinsic_table_module_init();
bool intrinsic_table_initialised();
void intrinsic_table_set_initialised(bool value);

// The companion module without operations: marks itself initialised and clears its one word.
void spareglobals_module_init();
bool spareglobals_initialised();

// Counts of what the definitions filled (name characters and signature pairs used).
int32_t intrinsic_name_pool_count();
int32_t intrinsic_pair_counter();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void intrinsic_table_module_reset();

}  // namespace lor
