/*
 * Keeps one static table of intrinsics indexed by code, with names packed into a character pool
 * and argument signatures into a shared array of pairs. intrinsic_table_init clears the table and
 * refills it through intrinsic_define, which appends to both stores; the queries then read what
 * was defined. Names are found by binary search over the codes, while the other queries index
 * directly and answer 0 or false for a code out of range. The used marks live in the same state,
 * so setting up the table again clears them as well.
 */
#include "ir/intrinsic_table.hpp"

#include <cstring>

#include "c_types/cpdata_type_node.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/type_code_names.hpp"
#include "foundation/type_options.hpp"
#include "foundation/type_sizes.hpp"
#include "ir/builtin_names.hpp"

namespace lor {

namespace {

struct intrinsic_table_state {
  // Counted from 1 in name_pool, so that 0 can mean an unnamed code; readers subtract 1.
  int32_t name_position[intrinsic_code_count];
  int32_t name_length[intrinsic_code_count];
  int32_t generic[intrinsic_code_count];
  std::uint32_t flags[intrinsic_code_count];
  int32_t result_type[intrinsic_code_count];
  int32_t pair_count[intrinsic_code_count];
  // Index of the code's first entry in type_mask and usage. Its pairs lie next to each other, and
  // 0 means none were entered.
  int32_t first_pair[intrinsic_code_count];
  std::uint8_t used[intrinsic_code_count];
  std::uint8_t used2[intrinsic_code_count];
  bool any_used;

  char name_pool[intrinsic_name_pool_size];
  int32_t pool_count;
  // Indexed from 1.
  std::uint32_t type_mask[intrinsic_signature_size + 1];
  std::uint32_t usage[intrinsic_signature_size + 1];
  // Index of the last pair in use; the next definition starts one above it.
  int32_t pair_counter;

  intrinsic_type_classes_type classes;
  bool classes_initialised;
  bool names_initialised;
  bool spare_initialised;
  int32_t spare_word;
};

intrinsic_table_state state{};

// The "none" code 715 passes as well, and its entries are ordinary table slots.
bool valid_code(int32_t code) { return code >= 0 && code < intrinsic_code_count; }

// The codes that may not be passed as actual arguments.
constexpr int32_t not_actual_codes[] = {
    2,   4,   5,   7,   14,  15,  17,  18,  19,  20,  28,  29,  30,  31,  91,  95,  140, 143, 154, 155,
    156, 157, 158, 163, 168, 169, 178, 211, 212, 213, 214, 267, 275, 279, 283, 293, 296, 297, 307, 308,
    309, 310, 311, 317, 338, 346, 349, 350, 358, 359, 360, 361, 366, 415, 420, 427, 428, 429, 430, 436,
    443, 444, 446, 447, 464, 465, 466, 474, 475, 476, 538, 551, 554, 555, 556, 558, 569, 588, 625, 667};
// Stops the build when a code is added or dropped without adjusting the count.
static_assert(sizeof(not_actual_codes) / sizeof(not_actual_codes[0]) == 80);

// Adds the codes of one class whose size is that of the option.
std::uint32_t class_codes(std::uint32_t class_mask, int32_t size) { return type_codes_of_size(class_mask, size); }

}  // namespace

const intrinsic_type_classes_type& intrinsic_type_classes() { return state.classes; }

void intrinsic_type_classes_init() {
  state.classes.integer_mask = 0x1F801;  // codes 11..16 and 0
  state.classes.real_mask = 0x20001;     // 17
  state.classes.double_mask = 0x40001;   // 18
  state.classes.complex_mask = 0x100001; // 20
  state.classes_initialised = true;
}

bool intrinsic_type_classes_initialised() { return state.classes_initialised; }

// The code indexes the arrays directly, so it must lie in 0..715. Names and pairs are only ever
// appended, so the definitions together must fit the 5000 characters and 1000 pairs.
void intrinsic_define(counted_string name, int32_t code, int32_t generic, std::uint32_t flags, int32_t result_type,
                      std::initializer_list<intrinsic_signature_pair> pairs, bool replace, bool merge) {
  // Trailing blanks are not stored, but a name keeps at least one character, so a stored length of
  // 0 remains a sign of an unnamed code.
  int32_t length = name.length();
  while (length > 1 && name.addr[length - 1] == ' ') --length;
  if (length < 1) length = 1;

  if (state.name_position[code] != 0 && state.name_length[code] != 0) {
    // Extending a named code requires its name to be the text at the end of the pool. Its pairs
    // are then the last ones too, and new pairs continue them without a gap.
    if (merge) {
      if (length > state.pool_count ||
          std::memcmp(state.name_pool + state.pool_count - length, name.addr, static_cast<std::size_t>(length)) != 0)
        return;
    } else if (!replace) {
      return;
    }
  }

  if (merge) {
    state.flags[code] |= flags;
  } else {
    // A replacement gets new room for name and pairs. The earlier text stays in the pool, and
    // nothing of this code points to it any longer.
    state.name_position[code] = state.pool_count + 1;
    state.name_length[code] = length;
    std::memcpy(state.name_pool + state.pool_count, name.addr, static_cast<std::size_t>(length));
    state.pool_count += length;
    state.flags[code] = flags;
    state.first_pair[code] = state.pair_counter + 1;
    state.pair_count[code] = 0;
  }
  // These two are overwritten on a merge as well, whereas the flags are combined.
  state.generic[code] = generic;
  state.result_type[code] = result_type;
  int32_t given = 0;
  for (const intrinsic_signature_pair& p : pairs) {
    if (p.mask == 0 || given == 5) break;
    ++given;
    ++state.pair_counter;
    state.type_mask[state.pair_counter] = p.mask;
    state.usage[state.pair_counter] = p.usage;
    ++state.pair_count[code];
  }
}

void intrinsic_table_init() {
  // The flags of the names and spare modules and the spare word outlive the clearing, because
  // those modules are initialised separately from the table.
  const bool keep_names_flag = state.names_initialised;
  const bool keep_spare = state.spare_initialised;
  const int32_t keep_spare_word = state.spare_word;
  state = intrinsic_table_state{};
  state.names_initialised = keep_names_flag;
  state.spare_initialised = keep_spare;
  state.spare_word = keep_spare_word;
  intrinsic_type_classes_init();

  const std::uint32_t i = state.classes.integer_mask;
  // The masks combine to 0x17F801 for conversion and 0x7F801 for numeric, which lacks only the
  // complex code 20.
  const std::uint32_t conversion = i | state.classes.real_mask | state.classes.double_mask | state.classes.complex_mask;
  const std::uint32_t numeric = i | state.classes.real_mask | state.classes.double_mask;
  const intrinsic_signature_pair conv{conversion, 3};
  const intrinsic_signature_pair num{numeric, 3};

  intrinsic_define(cs(" INT"), 317, 317, 0x83001, 14, {conv}, false, false);
  intrinsic_define(cs(" REAL"), 588, 588, 0x83001, 17, {conv}, false, false);
  intrinsic_define(cs(" DBLE"), 140, 140, 0x83001, 18, {conv}, false, false);
  // Flag 0x10 makes the arguments optional up to the two pairs, and the second position does not
  // accept complex.
  intrinsic_define(cs(" CMPLX"), 95, 95, 0x83011, 20, {conv, num}, false, false);
  intrinsic_define(cs(" MOD"), 481, 481, 0x83001, 0, {num, num}, false, false);
  // Flag 0x2 allows two or more arguments, so a single pair serves every position. MAX0 and MIN0
  // name MAX and MIN as their generic family.
  intrinsic_define(cs(" MAX"), 464, 464, 0x83043, 0, {num}, false, false);
  intrinsic_define(cs(" MAX0"), 465, 464, 0x83043, 14, {num}, false, false);
  intrinsic_define(cs(" MIN"), 474, 474, 0x83043, 0, {num}, false, false);
  intrinsic_define(cs(" MIN0"), 475, 474, 0x83043, 14, {num}, false, false);
  // Flag 0x1 is absent here, so intrinsic_lookup does not return this code while the restricting
  // switch is on.
  intrinsic_define(cs(" DOTPRODUCT"), 174, 174, 0x1040, 0, {{conversion, 2}, {conversion, 2}}, false, false);
  static const char* const operator_names[] = {
      " OPPOSTINC",     " OPPOSTDEC",   " OPPREINC",    " OPPREDEC",    " OPASSIGN",
      " OPPLUSEQUALS",  " OPMINUSEQUALS", " OPSTAREQUALS", " OPSLASHEQUALS", " OPMODEQUALS",
      " OPLSHEQUALS",   " OPRSHEQUALS", " OPANDEQUALS", " OPOREQUALS",  " OPNOTEQUALS"};
  for (int32_t k = 0; k < 15; ++k) {
    // The position in operator_names fixes the code, from 495 up to 509 for k = 14, so reordering
    // the names would change what each code stands for. Flag 0x10000 marks the side effect.
    const int32_t code = intrinsic_op_postinc + k;
    intrinsic_define(cs(operator_names[k]), code, code, 0x93001, 0, {num, num}, false, false);
  }

  if (switch_block.system_builtins != 0) {
    c_type_node* short_type = ctype_new_node(true);
    short_type->kind = ctype_short;
    builtin_define_system_names(short_type);
  }
  // Only the flag drops; the mask values stay readable through intrinsic_type_classes.
  state.classes_initialised = false;
}

// The search halves the range of codes, not of names, so unnamed codes must be stepped over. For "
// MAX" with the definitions above, mid 357 falls back to 317 (" INT"), which raises lo to 318. Mid
// 516 falls back to 509, which lowers hi to 508. Mid 413 finds nothing below it and moves up to
// 464, the match.
int32_t intrinsic_lookup(counted_string name) {
  const unsigned char c0 = static_cast<unsigned char>(name.length() > 0 ? name.addr[0] : ' ');
  int32_t lo = 0;
  int32_t hi = intrinsic_none;
  const auto named = [](int32_t c) { return state.name_position[c] != 0 && state.name_length[c] != 0; };
  while (hi >= lo) {
    const int32_t mid = (lo + hi) / 2;
    int32_t p = mid;
    while (p >= lo && !named(p)) --p;
    // Nothing named between lo and mid, so the upper half is tried; if that is empty too, the name
    // does not exist.
    if (p < lo) {
      p = mid + 1;
      while (p <= hi && !named(p)) ++p;
      if (p > hi) return 0;
    }
    const char* stored = state.name_pool + state.name_position[p] - 1;
    const unsigned char first = static_cast<unsigned char>(stored[0]);
    // The first characters are compared as unsigned bytes, and the full comparison runs only when
    // they agree.
    if (first > c0) {
      hi = p - 1;
    } else if (first < c0) {
      lo = p + 1;
    } else if (str_compare(rel_less, name.addr, name.length(), stored, state.name_length[p])) {
      hi = p - 1;
    } else if (str_compare(rel_greater, name.addr, name.length(), stored, state.name_length[p])) {
      lo = p + 1;
    } else {
      if (switch_block.restrict_lookup != 0 && (state.flags[p] & intrinsic_flag_by_name) == 0) return 0;
      return p;
    }
  }
  return 0;
}

int32_t intrinsic_generic_code(int32_t code) { return valid_code(code) ? state.generic[code] : 0; }

std::uint32_t intrinsic_flags(int32_t code, std::uint32_t& flags) {
  flags = valid_code(code) ? state.flags[code] : 0;
  return flags;
}

int32_t intrinsic_result_type(int32_t code, int32_t& type) {
  type = valid_code(code) ? state.result_type[code] : 0;
  return type;
}

int32_t intrinsic_arg_count(int32_t code) { return valid_code(code) ? state.pair_count[code] : 0; }

int32_t intrinsic_result_type_sized(int32_t code) {
  if (!valid_code(code)) return 0;
  const int32_t r = state.result_type[code];
  // Without the sized-result flag, or outside the logical to double complex range, the defined
  // type is returned as it stands. The definitions made in this file do not set that flag.
  if (r == type_none || (state.flags[code] & intrinsic_flag_sized_result) == 0 || r < type_logical ||
      r > type_complex_double)
    return r;
  switch (r) {
    case type_logical: return typeoptions.default_logical_type;
    case type_int: return typeoptions.default_integer_type;
    case type_float: return typeoptions.default_real_type;
    case type_double: return typeoptions.double_precision_type;
    case type_complex_float: return typeoptions.default_complex_type;
    case type_complex_double: return type_code_with_size(type_complex_double, switch_block.double_complex_size);
    default: return r;
  }
}

void intrinsic_arg_signature(int32_t code, int32_t position, std::uint32_t& mask, std::uint32_t& usage) {
  mask = 0;
  usage = 0;
  if (!valid_code(code)) return;
  // Codes with many arguments have one pair for all positions, so the third argument of MAX is
  // checked against its first pair.
  if ((state.flags[code] & intrinsic_flag_many_args) != 0) position = 1;
  if (state.first_pair[code] < 1) return;
  // The second argument of CMPLX, whose pairs start at 4, reads index 4 + 2 - 1 = 5. Pairs of
  // different codes adjoin, so callers must keep position within the code's own pair count; the
  // test below only guards the array.
  const int32_t index = state.first_pair[code] + position - 1;
  if (index < 1 || index > intrinsic_signature_size) return;
  usage = state.usage[index];
  const std::uint32_t given = state.type_mask[index];
  if ((usage & (intrinsic_usage_widen | intrinsic_usage_widen_keep)) == 0) {
    mask = given;
    return;
  }
  // With the keep bit the given codes stay accepted beside the widened ones. With the other bit
  // alone, a sized type is replaced by the codes that match the option.
  mask = (usage & intrinsic_usage_widen_keep) != 0 ? given : 0;
  const switch_block_type& sw = switch_block;
  for (int32_t n = type_bit; n <= type_structure; ++n) {
    if ((given & (std::uint32_t{1} << n)) == 0) continue;
    switch (n) {
      case type_logical: mask |= class_codes(0x7C0, sw.logical_size); break;
      case type_int: mask |= class_codes(0x1F800, sw.integer_size); break;
      // Real and double search the same codes 17..19 and differ only in the size option, so the
      // options decide which code each one accepts.
      case type_float: mask |= class_codes(0xE0000, sw.real_size); break;
      case type_double: mask |= class_codes(0xE0000, sw.double_size); break;
      case type_complex_float: mask |= class_codes(0x700000, sw.complex_size); break;
      case type_complex_double: mask |= class_codes(0x700000, sw.double_complex_size); break;
      default: mask |= std::uint32_t{1} << n; break;
    }
  }
}

// The many-arguments flag is tested first and has no upper limit. By the definitions above, MAX
// takes two or more, CMPLX at most two and MOD exactly two.
bool intrinsic_arg_count_ok(int32_t code, int32_t count) {
  if (!valid_code(code)) return false;
  const std::uint32_t f = state.flags[code];
  if ((f & intrinsic_flag_many_args) != 0) return count >= 2;
  if ((f & intrinsic_flag_optional_args) != 0) return count <= state.pair_count[code];
  return count == state.pair_count[code];
}

int32_t intrinsic_name_length(int32_t code) {
  if (!valid_code(code) || state.name_position[code] == 0) return 0;
  return state.name_length[code];
}

void intrinsic_name_text(int32_t code, char* field, int32_t field_length) {
  const int32_t length = intrinsic_name_length(code);
  if (length > 0) {
    str_assign(field, field_length, state.name_pool + state.name_position[code] - 1, length);
    return;
  }
  char text[12] = {'<', 'i', 'n', 't', '#', '0', '0', '0', '0', '0', '>', '\0'};
  std::uint32_t v = static_cast<std::uint32_t>(code);
  // Fills the five digits from the right, so an unnamed code 42 reads "<int#00042>".
  for (int32_t k = 9; k >= 5; --k) {
    text[k] = static_cast<char>('0' + v % 10u);
    v /= 10u;
  }
  str_assign(field, field_length, text, 11);
}

// Codes outside the list pass without a message. MOD (481) may be passed, for instance, while MAX
// (464) may not.
bool intrinsic_check_actual_arg(int32_t code) {
  bool listed = false;
  for (int32_t c : not_actual_codes) listed = listed || c == code;
  if (!listed) return true;
  char name[32];
  intrinsic_name_text(code, name, 32);
  msg_report_p1(10258, cs(name, intrinsic_name_length(code)));
  return false;
}

// The per-code mark needs a code in range, but any_used is raised whichever code comes in.
void intrinsic_mark_used(int32_t code) {
  if (valid_code(code)) state.used[code] = 1;
  state.any_used = true;
}

// Sets both marks and returns the code unchanged, so the call can stand inside an expression.
int32_t intrinsic_mark_used2(int32_t code) {
  intrinsic_mark_used(code);
  if (valid_code(code)) state.used2[code] = 1;
  return code;
}

bool intrinsic_used(int32_t code) { return valid_code(code) && state.used[code] != 0; }
bool intrinsic_used2(int32_t code) { return valid_code(code) && state.used2[code] != 0; }
bool intrinsic_any_used() { return state.any_used; }

void intrinsicnames_module_init() { state.names_initialised = true; }
bool intrinsicnames_initialised() { return state.names_initialised; }
void intrinsicnames_set_initialised(bool value) { state.names_initialised = value; }

void spareglobals_module_init() {
  state.spare_initialised = true;
  state.spare_word = 0;
}
bool spareglobals_initialised() { return state.spare_initialised; }

int32_t intrinsic_name_pool_count() { return state.pool_count; }
int32_t intrinsic_pair_counter() { return state.pair_counter; }

// Unlike intrinsic_table_init, this also clears the names and spare flags and leaves the table
// without definitions.
void intrinsic_table_module_reset() { state = intrinsic_table_state{}; }

}  // namespace lor
