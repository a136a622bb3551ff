/*
 * Turns option values made of letters, keywords or directive pairs into flag cells. The entry
 * function rejects a blank value and then chooses between the NO-forms, the bare forms and the
 * forms with a value. For a letter or keyword family the cells are first reset and then set from
 * the value, so a later use of the option replaces an earlier one. Directive pairs instead live in
 * a linked list headed in option_cells, where switching a pair off leaves it linked. Errors are
 * reported as they are met, and cells written before that point keep their new contents.
 */
#include "options/list_options.hpp"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace lor {
namespace {

// A letter (lower case) or keyword (upper case) of a family and the flag cell it sets.
struct family_member {
  // The case matters: letter_member compares with a lower-cased character and opt_find_keyword
  // with an upper-cased value, so an entry in the wrong case would not be found by them.
  const char* text;
  int32_t cell;
};
using family = std::initializer_list<family_member>;

const family assume_family = {{"a", 26}, {"b", 23}, {"c", 136}, {"e", 24}, {"l", 25}};
const family aggressive_family = {{"a", 113}, {"b", 31}, {"c", 197}, {"d", 211}};
const family autodouble_family = {{"c", 116}, {"r", 115}, {"4", 142}, {"8", 143}, {"p", 202}};
const family cmpoptions_family = {{"i", 15}, {"n", 137}, {"p", 109}};
const family convertprecision_family = {{"c", flag_convertprecision_c}};
const family dependencegraph_family = {{"i", 131}, {"s", 132}, {"t", 133}, {"d", 134}};
const family directives_family = {{"a", 28}, {"c", 2}, {"k", 3}, {"o", 70}, {"p", 74}, {"s", 5}, {"v", 4}};
const family freeformat_family = {
    {"IBM", 189}, {"HPSNAKE", 191}, {"HPOLDF", 191}, {"F90", 192}, {"F90_STRICT", flag_freeformat_f90_strict}};
// The order matters, because take_keywords searches from first to last and blanks what it finds.
// With BLAS in front, "BLAS12" would match as BLAS and leave "12" behind as an error.
const family library_calls_family = {{"BLAS12", 173}, {"BLAS23", 174}, {"BLAS1", 170}, {"BLAS2", 171},
                                     {"BLAS3", 172},  {"BLAS", 121},   {"ESSL", 122}};
const family listoptions_family = {{"c", listoptions_c}, {"d", listoptions_d}, {"k", listoptions_k},
                                   {"l", listoptions_l}, {"n", listoptions_n}, {"o", listoptions_o},
                                   {"p", listoptions_p}, {"s", listoptions_s}, {"t", listoptions_t}};
const family machine_family = {{"c", 29}, {"d", 52}, {"i", 34}, {"n", 51}, {"o", 48}, {"r", 38}, {"s", 39}};
// Short and long spellings share a cell. The whole value is compared with each entry, so the order
// is free here.
const family save_family = {{"A", 114},  {"ALL", 114},           {"AA", 92}, {"AUTO", 92},    {"ALL_ADJUST", 92},
                            {"MA", 140}, {"MANUAL_ADJUST", 140}, {"M", 93},  {"MANUAL", 93}};
const family scheduling_family = {{"s", 64}, {"e", 65}, {"i", 66}, {"d", 67}, {"g", 68}, {"t", 69}};
const family suppress_family = {{"d", 16}, {"e", 17}, {"i", 18}, {"n", 19}, {"q", 20}, {"s", 21}, {"w", 22}};
// CFT77 and CFT2 must stand before CFT, which would otherwise match inside them and leave digits
// that are no syntax letter.
const family syntax_keywords = {{"CFT77", 54}, {"CFT2", 55}, {"CFT", 53}, {"CCUR", 60}, {"F90", 148}};
const family syntax_letters = {{"a", 27}, {"c", 47}, {"d", 167}, {"i", 45}, {"k", 72}, {"m", 46},
                               {"s", 58}, {"t", 71}, {"u", 59}, {"v", 44}, {"w", 73}};
const family translate_family = {{"v", 158}, {"n", 164}};

// The cells that the NO-forms clear (state 3).
const std::initializer_list<int32_t> noaggressive_cells = {113, 31, 197, 211};
const std::initializer_list<int32_t> noassume_cells = {26, 23, 136, 24, 25};
const std::initializer_list<int32_t> nocheck_cells = {90};
const std::initializer_list<int32_t> nocmpoptions_cells = {15, 109};
const std::initializer_list<int32_t> nodirectives_cells = {28, 2, 3, 4, 5, 70, 74, flag_directives_given};
const std::initializer_list<int32_t> nofreeformat_cells = {189, 190, 191, 192, 193};
const std::initializer_list<int32_t> noinstrument_cells = {36, 75, 76, 77};
const std::initializer_list<int32_t> nomachine_cells = {29, 34, 52, 51, 48, 38, 39};
const std::initializer_list<int32_t> nonatural_cells = {flag_natural_given, flag_natural_p};

// These constants repeat cell numbers from the family tables above; a number changed in one place
// must be changed in the other.
constexpr int32_t flag_machine_n = 51;
constexpr int32_t flag_machine_s = 39;
constexpr int32_t flag_translate_v = 158;
constexpr int32_t flag_translate_n = 164;
constexpr int32_t flag_dependence_io = 131;
constexpr int32_t flag_dependence_df = 134;

bool is_suppress(int32_t option_number) { return option_number == optno_suppress; }

// SUPPRESS works the other way round from the other families: the reset writes 1 and a named
// letter 0. SUPPRESS=d thus leaves cell 16 at 0 and the other six cells at 1.
void reset_family(const family& f, int32_t option_number) {
  const std::uint8_t value = is_suppress(option_number) ? 1 : 0;
  for (const family_member& m : f) opt_set_flag(m.cell, value, cell_implicit);
}

void set_member(int32_t cell, int32_t option_number) {
  opt_set_flag(cell, is_suppress(option_number) ? 0 : 1, cell_given);
}

// The state cell_no_form keeps these zeros distinct from those that reset_family writes as
// cell_implicit.
void clear_cells(std::initializer_list<int32_t> list) {
  for (int32_t cell : list) opt_set_flag(cell, 0, cell_no_form);
}

// The member whose one-letter text is the character, either case; null when none.
const family_member* letter_member(const family& f, char c) {
  const char lower = opt_to_lower_char(c);
  for (const family_member& m : f)
    if (m.text[0] == lower && m.text[1] == '\0') return &m;
  return nullptr;
}

void invalid_setting() { opt_message(200519, opt_token_text(), opt_no_text(), true); }  // "Invalid switch setting"
void incompatible_setting() { opt_message(200516, opt_token_text(), opt_no_text(), true); }

// Reads every character of the value as a letter of the family; stops at the first that is not.
bool read_letters(const family& f, counted_string value, int32_t option_number) {
  // Repeating a letter does no harm. A comma between letters is refused, as it belongs to no
  // family, and the letters before it stay set.
  for (int32_t i = 0; i < value.length(); ++i) {
    const family_member* m = letter_member(f, value.addr[i]);
    if (m == nullptr) {
      invalid_setting();
      return false;
    }
    set_member(m->cell, option_number);
  }
  return true;
}

// Switches the compile output or the listing on for CMPOPTIONS and LISTOPTIONS.
void force_output_on(int32_t off_cell, option_text& name) {
  option_cells_type& c = option_cells;
  // After NOCMP the cell is on and the name holds "0", so the name must be emptied too. After
  // CMP=x the cell is 0 and no longer untouched, so the file name is kept.
  if (c.flag_state[off_cell] == cell_untouched || c.flag[off_cell] == 1) {
    c.flag_state[off_cell] = cell_no_form;
    name = option_text{};
  }
  c.flag[off_cell] = 0;
}

// The value upper-cased in a work copy.
struct upper_value {
  char text[option_text_length];
  int32_t length;
  // The length is fixed before the body runs, so the copy cannot exceed the buffer. Working on a
  // copy lets take_keywords blank out words without changing the token.
  explicit upper_value(counted_string v) : length(std::clamp(v.length(), int32_t{0}, option_text_length)) {
    std::memcpy(text, v.addr, static_cast<std::size_t>(length));
    opt_upper_case(text, length);
  }
  counted_string view() const { return cs(text, length); }
};

// SAVE and FREEFORMAT: the value must be one keyword of the family.
void apply_one_keyword(const family& f, counted_string value, int32_t option_number) {
  // Done before the search, so an unknown keyword is reported with the family already cleared.
  reset_family(f, option_number);
  const upper_value v(value);
  for (const family_member& m : f) {
    if (opt_compare_ignore_case(v.view(), cs(m.text)) == 0) {
      set_member(m.cell, option_number);
      return;
    }
  }
  invalid_setting();
}

// Finds each keyword of the list in the upper-cased value, sets its cell and blanks it out;
// returns how many were found.
int32_t take_keywords(const family& f, upper_value& v, int32_t option_number) {
  int32_t found = 0;
  for (const family_member& m : f) {
    // The position is 1-based, which is why 1 is subtracted below; anything under 1 means not
    // found.
    const int32_t at = opt_find_keyword(v.view(), cs(m.text));
    if (at < 1) continue;
    set_member(m.cell, option_number);
    // Blanking instead of removing keeps a shorter keyword from matching inside the one just
    // found, and keeps the text on either side from joining into a new keyword.
    std::memset(v.text + at - 1, ' ', std::strlen(m.text));
    ++found;
  }
  return found;
}

void apply_library_calls(counted_string value) {
  reset_family(library_calls_family, optno_library_calls);
  upper_value v(value);
  const int32_t found = take_keywords(library_calls_family, v, optno_library_calls);
  if (opt_trimmed_length(v.view()) != 0) {  // a character that is part of no keyword
    invalid_setting();
    return;
  }
  // Both cells stay set when this is reported: "BLAS1ESSL" finds two keywords and leaves nothing
  // over, so it is incompatible and not invalid.
  if (found >= 2) incompatible_setting();
}

void apply_syntax(counted_string value) {
  reset_family(syntax_keywords, optno_syntax);
  reset_family(syntax_letters, optno_syntax);
  upper_value v(value);
  // Keywords must come out first, or the C of CFT would be read as the letter c. With "CFTD", CFT
  // is taken and blanked, D is then read as a letter, and the count of 2 makes the value
  // incompatible.
  int32_t found = take_keywords(syntax_keywords, v, optno_syntax);
  for (int32_t i = 0; i < v.length; ++i) {
    if (v.text[i] == ' ') continue;
    const family_member* m = letter_member(syntax_letters, v.text[i]);
    if (m == nullptr) {
      invalid_setting();
      return;
    }
    set_member(m->cell, optno_syntax);
    ++found;
  }
  if (found > 1) incompatible_setting();
}

void apply_dependencegraph(counted_string value) {
  reset_family(dependencegraph_family, optno_dependencegraph);
  // i and o share one cell, d and f another: a second letter of a pair is incompatible.
  int32_t io = 0;
  int32_t df = 0;
  // The first letter of a pair decides the cell: i stores 1 and o stores 0, and likewise d and f.
  // A second one, even the same letter again, is reported and leaves the cell alone.
  auto pair_letter = [](int32_t& seen, int32_t cell, bool on) {
    if (++seen > 1) {
      incompatible_setting();
      return;
    }
    opt_set_flag(cell, on ? 1 : 0, cell_given);
  };
  for (int32_t i = 0; i < value.length(); ++i) {
    const char c = opt_to_lower_char(value.addr[i]);
    switch (c) {
      case 'i':
      case 'o':
        pair_letter(io, flag_dependence_io, c == 'i');
        break;
      case 'd':
      case 'f':
        pair_letter(df, flag_dependence_df, c == 'd');
        break;
      case 's':
      case 't':
        // Both letters have an entry in the family, so the result is used without a null test.
        set_member(letter_member(dependencegraph_family, c)->cell, optno_dependencegraph);
        break;
      default:
        invalid_setting();
        return;
    }
  }
}

// Reads a value that must consist of one letter only, repeated or not, into its cell(s).
bool read_only_letter(counted_string value, char letter, int32_t cell) {
  for (int32_t i = 0; i < value.length(); ++i) {
    if (opt_to_lower_char(value.addr[i]) != letter) {
      invalid_setting();
      return false;
    }
    opt_set_flag(cell, 1, cell_given);
  }
  return true;
}

void apply_letters(int32_t number, counted_string value) {
  option_cells_type& c = option_cells;
  switch (number) {
    case optno_assume:
      reset_family(assume_family, number);
      read_letters(assume_family, value, number);
      return;
    case optno_aggressive:
      reset_family(aggressive_family, number);
      read_letters(aggressive_family, value, number);
      return;
    case optno_autodouble:
      reset_family(autodouble_family, number);
      read_letters(autodouble_family, value, number);
      return;
    case optno_cmpoptions:
      // The output is switched on before the letters are read, so this holds even when one of them
      // proves invalid.
      force_output_on(flag_no_compile, c.compile_name);
      reset_family(cmpoptions_family, number);
      read_letters(cmpoptions_family, value, number);
      return;
    case optno_listoptions:
      force_output_on(flag_no_listing, c.listing_name);
      reset_family(listoptions_family, number);
      read_letters(listoptions_family, value, number);
      return;
    case optno_machine:
      reset_family(machine_family, number);
      if (!read_letters(machine_family, value, number)) return;
      // The reset made both states cell_implicit, so cell_given here means that the letter stands
      // in this very value. The letters may come in either order.
      if (c.flag_state[flag_machine_n] == cell_given && c.flag_state[flag_machine_s] == cell_given)
        opt_message(200522, cs("ma"), cs("ns"), true);  // "Invalid switch: "#1=#2"."
      return;
    case optno_suppress:
      reset_family(suppress_family, number);
      read_letters(suppress_family, value, number);
      return;
    case optno_translate:
      reset_family(translate_family, number);
      if (!read_letters(translate_family, value, number)) return;
      // The letter n is accepted only together with v: "n" is refused, "vn" and "nv" pass. The
      // test waits until all letters are read, so their order does not matter.
      if (c.flag[flag_translate_n] == 1 && c.flag[flag_translate_v] == 0) invalid_setting();
      return;
    default:
      return;
  }
}

void apply_no_form(int32_t number) {
  const bool has_equal = option_tokens.token_has_equal != 0;
  // Unlike the other NO-forms, this one accepts a value, which names the directive pairs to switch
  // off.
  if (number == optno_nodirectives) {
    if (!has_equal) {
      clear_cells(nodirectives_cells);
      opt_directive_pairs_all_off();
      return;
    }
    const counted_string value = cs(option_tokens.token_value.c, option_tokens.token_value_length);
    const bool pairs = opt_apply_directive_pairs(value, true);
    // Tested before the result is used, so an error already reported is not followed by a second
    // message.
    if (cmdline_error != 0) return;
    if (!pairs) {
      opt_message(200526, cs("the"), opt_token_text(), true);
      return;
    }
    if (option_cells.directive_pairs == nullptr) opt_set_flag(flag_directives_given, 0, cell_no_form);
    return;
  }
  if (has_equal) {
    opt_message(200526, cs("the"), opt_token_text(), true);  // "No equal sign needed in #1 switch: "#2"."
    return;
  }
  switch (number) {
    case optno_noaggressive: clear_cells(noaggressive_cells); return;
    case optno_noassume: clear_cells(noassume_cells); return;
    case optno_nocheck: clear_cells(nocheck_cells); return;
    case optno_nocmpoptions: clear_cells(nocmpoptions_cells); return;
    case optno_nofreeformat: clear_cells(nofreeformat_cells); return;
    case optno_noinstrument: clear_cells(noinstrument_cells); return;
    case optno_nomachine: clear_cells(nomachine_cells); return;
    case optno_nonatural: clear_cells(nonatural_cells); return;
    // The cells need two different states, so clear_cells, which writes one state for its whole
    // list, does not fit.
    case optno_nodependencegraph:
      opt_set_flag(131, 0, cell_implicit);
      opt_set_flag(132, 0, cell_no_form);
      opt_set_flag(133, 0, cell_no_form);
      opt_set_flag(134, 0, cell_implicit);
      return;
    default: return;
  }
}

// Must agree with the cases of apply_no_form: a NO-form missing here would, without "=", end in
// the message for an invalid list switch.
bool is_no_form(int32_t number) {
  switch (number) {
    case optno_noaggressive:
    case optno_noassume:
    case optno_nocheck:
    case optno_nocmpoptions:
    case optno_nodirectives:
    case optno_nofreeformat:
    case optno_noinstrument:
    case optno_nomachine:
    case optno_nonatural:
    case optno_nodependencegraph:
      return true;
    default:
      return false;
  }
}

void apply_without_value(int32_t number) {
  switch (number) {
    case optno_autodouble:
      // The values equal those of a plain reset; the state cell_bare is what records that the
      // option was given without a value.
      for (const family_member& m : autodouble_family) opt_set_flag(m.cell, 0, cell_bare);
      return;
    case optno_dependencegraph:
      reset_family(dependencegraph_family, number);
      return;
    case optno_dpc:
      // The bare form and the form with a value exclude each other: DPC sets the first cell and
      // clears the second, DPC=e does the opposite.
      opt_set_flag(flag_dpc_given, 1, cell_given);
      opt_set_flag(flag_dpc_e, 0, cell_given);
      return;
    case optno_natural:
      opt_set_flag(flag_natural_given, 1, cell_given);
      opt_set_flag(flag_natural_p, 0, cell_given);
      return;
    case optno_directives:
      // Switches on the pairs already in the list; it creates none.
      opt_directive_pairs_all_on();
      opt_set_flag(flag_directives_given, 1, cell_given);
      return;
    case optno_freeformat:
      // Leaves the family's cells just as the keyword F90_STRICT does.
      reset_family(freeformat_family, number);
      opt_set_flag(flag_freeformat_f90_strict, 1, cell_given);
      return;
    default:
      opt_message(200518, cs("list"), opt_token_text(), true);  // "Invalid #1 switch setting: "#2"."
      return;
  }
}

void apply_with_value(int32_t number, counted_string value) {
  option_cells_type& c = option_cells;
  switch (number) {
    case optno_dependencegraph:
      apply_dependencegraph(value);
      return;
    case optno_dpc:
      opt_set_flag(flag_dpc_given, 0, cell_given);
      opt_set_flag(flag_dpc_e, 0, cell_given);
      read_only_letter(value, 'e', flag_dpc_e);
      return;
    case optno_natural:
      // Stays 1 with a value too, so p adds to the bare form instead of replacing it.
      opt_set_flag(flag_natural_given, 1, cell_given);
      read_only_letter(value, 'p', flag_natural_p);
      return;
    case optno_convertprecision:
      reset_family(convertprecision_family, number);
      // Exactly one character is wanted, so "cc" is refused here although the letter families
      // accept repeats.
      if (value.length() != 1 || opt_to_lower_char(value.addr[0]) != 'c') {
        invalid_setting();
        return;
      }
      set_member(flag_convertprecision_c, number);
      return;
    case optno_scheduling: {
      reset_family(scheduling_family, number);
      // Null covers both a value of the wrong length and an unknown letter, so one test below
      // handles both.
      const family_member* m = value.length() == 1 ? letter_member(scheduling_family, value.addr[0]) : nullptr;
      if (m == nullptr) {
        invalid_setting();
        return;
      }
      set_member(m->cell, number);
      return;
    }
    case optno_save:
      apply_one_keyword(save_family, value, number);
      return;
    case optno_freeformat:
      apply_one_keyword(freeformat_family, value, number);
      return;
    case optno_library_calls:
      apply_library_calls(value);
      return;
    case optno_syntax:
      apply_syntax(value);
      return;
    case optno_directives:
      // A separator decides how the value is read: "ibm,x" is a pair. "ack" has none, so the call
      // changes nothing, answers false, and the value is read as letters instead.
      if (opt_apply_directive_pairs(value, false)) {
        if (cmdline_error == 0) opt_set_flag(flag_directives_given, 1, cell_given);
        return;
      }
      reset_family(directives_family, number);
      read_letters(directives_family, value, number);
      return;
    case optno_arch:
      opt_set_flag(flag_arch_given, 1, cell_given);
      opt_set_text(c.arch_text, value);
      return;
    default:
      apply_letters(number, value);
      return;
  }
}

bool same_pair(const directive_pair& p, int32_t family_flag, counted_string name) {
  return p.family == family_flag && opt_equal_ignore_case(p.name.view(), name);
}

// Only two families are told apart, so pairs with the same name under two texts other than "ibm"
// are one and the same entry.
int32_t family_flag_of(counted_string family_text) { return opt_equal_ignore_case(family_text, cs("ibm")) ? 0 : 1; }

}  // namespace

void opt_apply_keyword_option() {
  if (!opt_handler_may_go_on(200525, "list")) return;  // "No "#1" switch found."
  const int32_t number = current_option.option_number;
  const counted_string value = cs(option_tokens.token_value.c,
                                  std::clamp(option_tokens.token_value_length, int32_t{0}, option_text_length));
  // Comes before the NO-form test, so a NO-form with "=" and a blank value gets this message and
  // not the one about a needless equal sign.
  if (option_tokens.token_has_equal != 0 && opt_trimmed_length(value) == 0) {
    opt_message(200518, cs("list"), opt_token_text(), true);
    return;
  }
  if (is_no_form(number)) {
    apply_no_form(number);
    return;
  }
  if (option_tokens.token_has_equal == 0) {
    apply_without_value(number);
    return;
  }
  apply_with_value(number, value);
}

// Trailing blanks of both texts are ignored, and the answer counts from 1: ESSL in "  ESSL" gives
// 3. The comparison is exact in case, so the caller upper-cases the text first. A blank keyword is
// never found.
int32_t opt_find_keyword(counted_string text, counted_string keyword) {
  const int32_t k = opt_trimmed_length(keyword);
  const int32_t n = opt_trimmed_length(text);
  if (k < 1) return -1;
  for (int32_t i = 0; i + k <= n; ++i)
    if (std::memcmp(text.addr + i, keyword.addr, static_cast<std::size_t>(k)) == 0) return i + 1;
  return -1;
}

bool opt_apply_directive_pairs(counted_string value, bool remove) {
  const int32_t n = opt_trimmed_length(value);
  bool separator = false;
  counted_string family_text{};
  bool have_family = false;
  int32_t start = 0;
  // One step beyond the text closes the last name; that step does not count as a separator, so a
  // single word answers false.
  for (int32_t i = 0; i <= n; ++i) {
    if (i < n && !opt_is_list_separator(value.addr[i])) continue;
    if (i < n) separator = true;
    if (i > start) {
      const counted_string name = cs(value.addr + start, i - start);
      // Non-empty names are taken in turn as family and name: "ibm,x,foo,y" gives the pair ibm and
      // x, then foo and y.
      if (!have_family) {
        family_text = name;
        have_family = true;
      } else {
        have_family = false;
        // Needed because opt_directive_pair_on would cut a longer name to the field. Pairs handled
        // before this one keep their change.
        if (name.length() > option_directive_name_length) {
          invalid_setting();
          return separator;
        }
        if (remove) {
          opt_directive_pair_off(family_text, name);
        } else {
          opt_directive_pair_on(family_text, name);
        }
      }
    }
    start = i + 1;
  }
  return separator;
}

void opt_directive_pair_on(counted_string family, counted_string name) {
  char upper[option_directive_name_length];
  const int32_t length = std::clamp(name.length(), int32_t{0}, option_directive_name_length);
  std::memcpy(upper, name.addr, static_cast<std::size_t>(length));
  opt_upper_case(upper, length);
  const int32_t flag = family_flag_of(family);
  // An existing entry is switched on again instead of added twice, so a family and name occur once
  // in the list.
  for (directive_pair* p = option_cells.directive_pairs; p != nullptr; p = p->next) {
    if (same_pair(*p, flag, cs(upper, length))) {
      p->on = 1;
      return;
    }
  }
  directive_pair* p = new directive_pair;
  p->family = flag;
  p->name.assign(cs(upper, length));
  p->length = length;
  p->on = 1;
  // New pairs go to the front, and the old head must be linked back before the head moves. The new
  // entry's prev is not set here, so it relies on its initial value.
  p->next = option_cells.directive_pairs;
  if (p->next != nullptr) p->next->prev = p;
  option_cells.directive_pairs = p;
}

// A pair that is not in the list is passed over without a message, and no entry is made for it.
void opt_directive_pair_off(counted_string family, counted_string name) {
  const int32_t flag = family_flag_of(family);
  for (directive_pair* p = option_cells.directive_pairs; p != nullptr; p = p->next) {
    if (same_pair(*p, flag, name)) {
      p->on = 0;
      return;
    }
  }
}

void opt_directive_pairs_all_on() {
  for (directive_pair* p = option_cells.directive_pairs; p != nullptr; p = p->next) p->on = 1;
}

// Entries stay allocated and linked, so opt_directive_pairs_all_on can bring the same pairs back.
void opt_directive_pairs_all_off() {
  for (directive_pair* p = option_cells.directive_pairs; p != nullptr; p = p->next) p->on = 0;
}

}  // namespace lor
