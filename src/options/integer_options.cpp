/*
 * Reads decimal numbers from an option's text into integer cells and sets the flag of options that
 * take no value. The integer entry function settles NO-forms and forms without "=" itself and
 * hands other texts to apply_values, which stores each number and then has the cells checked
 * against the option's rule. A failed check shows in the shared cmdline_error, which decides
 * whether a second number is read. Both entry functions need current_option and option_tokens set
 * beforehand.
 */
#include "options/integer_options.hpp"

#include <algorithm>
#include <cstdint>

namespace lor {
namespace {

void invalid_value() { opt_message(200517, cs("integer"), opt_token_text(), true); }  // "Invalid #1 option setting"

bool in_range(const integer_option_rule& rule, int32_t value) {
  // A first entry of 0 selects the range, ends included; otherwise the value must equal a listed
  // entry. Zero entries are empty slots, so a list never accepts 0.
  if (rule.allowed[0] == 0) return value >= rule.low && value <= rule.high;
  for (int32_t allowed : rule.allowed)
    if (allowed != 0 && allowed == value) return true;
  return false;
}

// What one value of the text reads as: its number, where it ends, and whether it is well formed.
struct read_number {
  int64_t value = 0;
  int32_t end = 0;  // index of the character after the digits
  bool good = true;
};

read_number read_value(counted_string text, int32_t at) {
  read_number r;
  const int32_t n = text.length();
  bool negative = false;
  if (at < n && text.addr[at] == '-') {
    negative = true;
    ++at;
    if (at >= n) {
      r.good = false;  // a '-' that ends the text
      return r;
    }
  }
  // The cap keeps long digit strings from overflowing 64 bits: 2147483648 stays exact, so its
  // negative passes, while 99999999999 stops at 2147483649 and is refused with either sign.
  constexpr int64_t beyond = int64_t{INT32_MAX} + 2;  // every magnitude past this is out of range
  int64_t magnitude = 0;
  while (at < n && text.addr[at] >= '0' && text.addr[at] <= '9') {
    magnitude = std::min(magnitude * 10 + (text.addr[at] - '0'), beyond);
    ++at;
  }
  r.value = negative ? -magnitude : magnitude;
  r.end = at;
  if (at < n && text.addr[at] != ',') r.good = false;
  if (r.value < INT32_MIN || r.value > INT32_MAX) r.good = false;
  return r;
}

// For "3,5" the 3 goes into the option's own cell and reading resumes at index 2, with the 5 going
// into the rule's second cell.
void apply_values(const integer_option_rule* rule, counted_string text) {
  const int32_t number = current_option.option_number;
  int32_t target = current_option.cell;
  bool first = true;
  int32_t at = 0;
  for (;;) {
    const read_number r = read_value(text, at);
    if (!r.good) {
      invalid_value();
      return;
    }
    // Keeps a second value from an earlier use out of the range check, which looks at that cell
    // only when it is cell_given.
    if (number == optno_namepartitioning && target == int_namepartitioning)
      option_cells.int_state[int_namepartitioning_second] = cell_implicit;
    const int32_t value = static_cast<int32_t>(r.value);
    // Stored before the check because opt_check_integer_range reads the cells, not an argument.
    opt_set_int(target, value, cell_given);
    opt_check_integer_range();
    if (r.end >= text.length()) return;
    // A ',' follows: the next value goes to the option's second cell.
    const int32_t second = rule != nullptr ? rule->second_cell : -1;
    // first is false once a comma has been passed, so a third value is refused, as is a second one
    // for an option without a second cell.
    if (!first || second < 0) {
      invalid_value();
      return;
    }
    if (cmdline_error != 0) return;
    if (value == 0) option_cells.int_state[target] = cell_untouched;  // a first value of 0 counts as not given
    first = false;
    target = second;
    at = r.end + 1;
    if (at >= text.length()) {
      invalid_value();  // a ',' that ends the text
      return;
    }
  }
}

}  // namespace

void opt_apply_integer_option() {
  if (!opt_handler_may_go_on(200524, "integer")) return;  // "No "#1" option found."
  const int32_t number = current_option.option_number;
  const int32_t cell = current_option.cell;
  const bool has_equal = option_tokens.token_has_equal != 0;
  if (current_option.form_flag == 0) {
    if (has_equal) {
      opt_message(200526, cs("the"), opt_token_text(), true);  // "No equal sign needed in #1 switch: "#2"."
      return;
    }
    opt_set_int(cell, 0, cell_given);
    if (number == optno_nonamepartitioning) opt_set_int(int_namepartitioning_second, 0, cell_given);
    return;
  }
  if (!has_equal) {
    // These forms all store -1; the state tells them apart.
    switch (number) {
      case optno_strip: opt_set_int(cell, -1, cell_given); return;
      case optno_namepartitioning:
        opt_set_int(int_namepartitioning, -1, cell_implicit);
        opt_set_int(int_namepartitioning_second, -1, cell_implicit);
        return;
      case optno_arclimit: opt_set_int(cell, -1, cell_bare); return;
      case optno_noarclimit: opt_set_int(int_arclimit, -1, cell_no_form); return;
      default:
        opt_message(200499, cs("equal sign"), opt_token_text(), true);  // "#1 missing in switch: "#2"."
        return;
    }
  }
  const counted_string text =
      cs(option_tokens.token_value.c, std::clamp(option_tokens.token_value_length, int32_t{0}, option_text_length));
  if (text.length() == 0) {
    invalid_value();
    return;
  }
  // The rule may be null: one value is then stored without a range check and a second is refused.
  apply_values(integer_option_rule_for(number), text);
}

void opt_check_integer_range() {
  const integer_option_rule* rule = integer_option_rule_for(current_option.option_number);
  if (rule == nullptr) return;
  const option_cells_type& c = option_cells;
  bool good = in_range(*rule, c.int_value[rule->cell]);
  if (rule->second_cell >= 0 && c.int_state[rule->second_cell] == cell_given)
    good = good && in_range(*rule, c.int_value[rule->second_cell]);
  if (!good) invalid_value();
}

void opt_apply_onoff_option() {
  if (!opt_handler_may_go_on(200525, "boolean")) return;  // "No "#1" switch found."
  if (option_tokens.token_has_equal != 0) {
    opt_message(200526, cs("the"), opt_token_text(), true);
    return;
  }
  opt_set_flag(current_option.cell, current_option.form_flag, cell_given);
}

}  // namespace lor
