/*
 * Reads the command line for the options that follow each "routine" token, keeps them in a linked
 * list of groups, and applies one group when a routine is being defined. newcl_init_lists has to
 * run before newcl_process, because it gives the tail pointers their starting place. A token then
 * extends the newest group: its name leads through routine_option_names to a definition row, which
 * supplies the range, the default and the option number to store. Later
 * newcl_apply_routine_options searches the finished list by unit name and passes the stored
 * settings to opt_set_value.
 */
#include "options/newcl.hpp"

#include <algorithm>
#include <new>
#include <string>

#include "foundation/heap.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "ir/sym_scopes.hpp"
#include "options/cmdline_scanner.hpp"
#include "options/option_table.hpp"

namespace lor {

newcl_hooks_type newcl_hooks;

// Several spellings share one definition number, which counts the rows of
// routine_option_definitions from 1, so reordering that table means renumbering here. For example
// "ur2" and "unroll2" both give 7, the row that sets option 65.
const routine_option_record routine_option_names[routine_option_name_count] = {
    {"address_resolution", 10},
    {"addressresolution", 10},
    {"arl", 10},
    {"each_invariant_if_growth", 1},
    {"eiifg", 1},
    {"max_inviant_if_growth", 2},
    {"miifg", 2},
    {"noskip", 9},
    {"o", 3},
    {"optimize", 3},
    {"r", 4},
    {"roundoff", 4},
    {"scalaropt", 5},
    {"so", 5},
    {"skip", 8},
    {"unroll", 6},
    {"ur", 6},
    {"unroll2", 7},
    {"ur2", 7},
    {"unroll3", 11},
    {"ur3", 11},
};

// Rows 8 and 9 are a fixed pair: "skip" stores 1 and "noskip" stores 0 in the same option 100. Row
// 10 may be given without a value, so "arl" alone stores 1 while "arl=3" stores 3.
const routine_option_definition routine_option_definitions[routine_option_definition_count] = {
    // allowed, kind, value required, default or fixed value, maximum, minimum, count, first option
    // and scope, second option and scope
    {1, routine_option_integer, 1, 100, 5000, 0, 0, 73, 1, -1, 0},
    {1, routine_option_integer, 1, 1000, 50000, 0, 0, 74, 1, -1, 0},
    {1, routine_option_integer, 1, 5, 5, 0, 0, 17, 1, -1, 0},
    {1, routine_option_integer, 1, 3, 3, 0, 0, 18, 1, -1, 0},
    {1, routine_option_integer, 1, 2, 3, 0, 0, 72, 1, -1, 0},
    {1, routine_option_integer, 1, 1, 1000000, 0, 0, 38, 1, -1, 0},
    {1, routine_option_integer, 1, 100, 5000, 0, 0, 65, 1, -1, 0},
    {1, routine_option_fixed, 0, 1, 0, 0, 0, 100, 1, -1, 0},
    {1, routine_option_fixed, 0, 0, 0, 0, 0, 100, 1, -1, 0},
    {1, routine_option_integer, 0, 1, 4, 0, 0, 101, 1, -1, 0},
    {1, routine_option_integer, 1, 100, 5000, 0, 0, 102, 1, -1, 0},
};

namespace {

// The tail pointers hold the address of the link to fill next, so appending keeps command-line
// order without walking a list. next_name and next_option move to each new group, which closes the
// one before it.
struct newcl_state {
  routine_group* groups = nullptr;
  // Where the next group, and within the group being filled the next name and option, are linked.
  routine_group** next_group = nullptr;
  routine_group_name** next_name = nullptr;
  routine_group_option** next_option = nullptr;
  bool error = false;
  bool group_seen = false;
};
newcl_state state;

// The placement new runs the member initialisers on the raw heap storage; they set the next links
// to null, which is what ends each list.
template <class T> T* new_record() {
  T* r = nullptr;
  heap_allocate(r, static_cast<std::uint32_t>(sizeof(T)));
  return new (r) T{};
}

void impossible() { msg_report_p1(msg_internal_error, cs("impossible situation")); }

void newcl_new_group() {
  if (state.next_group == nullptr) {
    impossible();
    return;
  }
  routine_group* g = new_record<routine_group>();
  *state.next_group = g;
  state.next_group = &g->next;
  state.next_name = &g->names;
  state.next_option = &g->options;
}

void newcl_add_routine_name(counted_string name) {
  if (state.next_name == nullptr) {
    impossible();
    return;
  }
  routine_group_name* n = new_record<routine_group_name>();
  n->name.assign(name);
  *state.next_name = n;
  state.next_name = &n->next;
}

void newcl_add_option(int32_t number, int32_t value, int32_t scope) {
  if (state.next_option == nullptr) {
    impossible();
    return;
  }
  routine_group_option* o = new_record<routine_group_option>();
  o->option_number = number;
  o->value = value;
  o->scope = scope;
  *state.next_option = o;
  state.next_option = &o->next;
}

// The routine names of a group start: the value split at every ':' and ','.
void add_routine_names(counted_string value) {
  int32_t start = 0;
  // Runs one step past the last character so that the final name, which no separator follows, is
  // added too; testing the length first keeps that step from reading beyond the value. "f:g,h"
  // gives f, g and h, and an empty value gives one empty name.
  for (int32_t i = 0; i <= value.length(); ++i) {
    if (i == value.length() || value.addr[i] == ':' || value.addr[i] == ',') {
      newcl_add_routine_name(cs(value.addr + start, i - start));
      start = i + 1;
    }
  }
}

enum parse_result { parsed, parse_blank, parse_lone_minus };

// An optional '-', then the decimal digits up to the first other character (none reads as 0).
// Kept in 64 bits and bounded, so that any number too large for its range stays too large.
parse_result newcl_parse_integer(counted_string text, int64_t& value) {
  value = 0;
  const int32_t n = opt_trimmed_length(text);
  if (n == 0) return parse_blank;
  int32_t i = 0;
  const bool negative = text.addr[0] == '-';
  if (negative) {
    if (n == 1) return parse_lone_minus;
    i = 1;
  }
  // The bound is above every int32_t limit, yet ten times it plus 9 still fits in 64 bits, so the
  // loop cannot overflow. The digits 99999999999999 stop at 1099511627776 and then fail the
  // maximum test.
  constexpr int64_t bound = int64_t{1} << 40;
  for (; i < n && text.addr[i] >= '0' && text.addr[i] <= '9'; ++i)
    value = std::min(value * 10 + (text.addr[i] - '0'), bound);
  if (negative) value = -value;
  return parsed;
}

char lower(char c) { return opt_to_lower_char(c); }

// One option token of the current group; false when the pass stops.
bool add_group_option(counted_string name, counted_string value, bool has_equal, counted_string token_text) {
  const int32_t definition = newcl_find_option(name);
  if (definition == 0) {
    // An unknown name does not stop the pass, so several can be reported in one run; state.error
    // still ends the run afterwards.
    opt_message(200521, token_text, opt_no_text(), true);  // "Invalid switch: "#1"."
    state.error = true;
    return true;
  }
  const routine_option_definition& d = routine_option_definitions[definition - 1];
  if (d.allowed == 0) {
    opt_message(200521, token_text, opt_no_text(), true);
    state.error = true;
    return false;
  }
  // This value stands for a fixed option, whatever was typed after '=', and for an integer option
  // given without one.
  int32_t v = d.default_value;
  if (d.kind == routine_option_integer) {
    if (!has_equal) {
      if (d.value_required != 0) {
        state.error = true;
        return false;
      }
    } else {
      int64_t parsed_value = 0;
      switch (newcl_parse_integer(value, parsed_value)) {
        case parse_blank: state.error = true; return false;
        case parse_lone_minus:
          opt_message(200517, cs("integer"), token_text, true);  // "Invalid #1 option setting: "#2"."
          state.error = true;
          return false;
        case parsed: break;
      }
      if (parsed_value < d.minimum || parsed_value > d.maximum) {
        opt_message(200517, name, value, true);
        state.error = true;
        return false;
      }
      v = static_cast<int32_t>(parsed_value);
    }
  }
  newcl_add_option(d.first_option, v, d.first_scope);
  if (d.option_count > 1 && d.second_option >= 0) newcl_add_option(d.second_option, v, d.second_scope);
  return true;
}

}  // namespace

void newcl_module_init() { state = newcl_state{}; }

// Until a "routine" token opens a group, next_name and next_option stay null, which the add
// functions use to detect a call out of order.
void newcl_init_lists() {
  state.groups = nullptr;
  state.next_group = &state.groups;
  state.next_name = nullptr;
  state.next_option = nullptr;
}

void newcl_process() {
  state.error = false;
  state.group_seen = false;
  cmdline_reset_cursor();
  cmdline_field name;
  cmdline_field value;
  int32_t name_length = 0;
  int32_t value_length = 0;
  bool has_equal = false;
  bool is_file = false;
  int32_t result = cmdline_token_read;
  while ((result = cmdline_next_token(name, value, name_length, value_length, has_equal, is_file)) ==
         cmdline_token_read) {
    const counted_string n = cs(name.c, std::clamp(name_length, int32_t{0}, cmdline_field_length));
    const counted_string v = cs(value.c, has_equal ? std::clamp(value_length, int32_t{0}, cmdline_field_length) : 0);
    // The token is put together again for the messages. token_text only points into this string,
    // so it must not be kept beyond this round of the loop.
    const std::string text =
        std::string(n.addr, static_cast<std::size_t>(n.length())) +
        (has_equal ? "=" + std::string(v.addr, static_cast<std::size_t>(v.length())) : std::string());
    const counted_string token_text = cs(text.data(), static_cast<int32_t>(text.size()));

    if (opt_equal_ignore_case(n, cs("routine"))) {
      state.group_seen = true;
      newcl_new_group();
      if (!has_equal) {
        opt_message(200500, cs("\"=<routine-name>...\""), token_text, true);  // "#1 needed in switch: "#2"."
        state.error = true;
        break;
      }
      add_routine_names(v);
      continue;
    }
    // Tokens before the first "routine" are not group options and are passed over without being
    // checked.
    if (!state.group_seen) continue;
    if (!add_group_option(n, v, has_equal, token_text)) break;
  }
  // A break out of the loop leaves result at cmdline_token_read, so this message appears only when
  // the scanner itself returned the error.
  if (result == cmdline_token_error) {
    opt_message(200521, cs(name.c, std::clamp(name_length, int32_t{0}, cmdline_field_length)), opt_no_text(), true);
    state.error = true;
  }
  if (state.error) {
    rt_raise_exit_severity(severity_command_line);
    rt_terminate();
  }
}

const routine_group* newcl_groups() { return state.groups; }

// Both names go into fields of the same size and the whole fields are compared, so there is no
// separate length test. Unless file value 76 is 1, "Sub" matches "SUB".
bool newcl_names_match(counted_string a, counted_string b) {
  const bool exact = kernel_option_values.file_value[76] == 1;
  const fixed_string<routine_group_name_length> x(a);
  const fixed_string<routine_group_name_length> y(b);
  for (int32_t i = 0; i < routine_group_name_length; ++i) {
    const char cx = exact ? x.c[i] : lower(x.c[i]);
    const char cy = exact ? y.c[i] : lower(y.c[i]);
    if (cx != cy) return false;
  }
  return true;
}

// Preferring the shortest row lets a full spelling win over longer names that begin with it:
// "unroll" also fits unroll2 and unroll3 but gives 6. The abbreviation "s" fits scalaropt, so and
// skip, and gives 5 from "so".
int32_t newcl_find_option(counted_string typed_name) {
  const int32_t limit = std::min(std::max(typed_name.length(), int32_t{0}), routine_option_name_length);
  int32_t typed_length = 0;
  while (typed_length < limit && typed_name.addr[typed_length] != ' ') ++typed_length;
  int32_t best = 0;
  int32_t best_length = 0;
  for (const routine_option_record& row : routine_option_names) {
    const int32_t row_length = static_cast<int32_t>(std::char_traits<char>::length(row.name));
    // A shorter row cannot begin with the typed text, and skipping it also keeps the comparison
    // below inside row.name.
    if (row_length < typed_length) continue;
    bool prefix = true;
    for (int32_t i = 0; i < typed_length && prefix; ++i) prefix = lower(typed_name.addr[i]) == lower(row.name[i]);
    if (!prefix) continue;
    if (best == 0 || row_length < best_length) {
      best = row.definition;
      best_length = row_length;
    }
  }
  return best;
}

// A routine named in two groups gets the settings of the earlier one only; the groups are not
// merged.
const routine_group* newcl_find_group(counted_string routine_name) {
  for (const routine_group* g = state.groups; g != nullptr; g = g->next)
    for (const routine_group_name* n = g->names; n != nullptr; n = n->next)
      if (newcl_names_match(n->name.view(), routine_name)) return g;
  return nullptr;
}

// Settings go out in the order typed, so for "skip" followed by "noskip" option 100 is set to 1
// and then to 0.
void newcl_apply_group(const routine_group& group) {
  for (const routine_group_option* o = group.options; o != nullptr; o = o->next)
    opt_set_value(o->option_number, o->value, o->scope, true);
}

bool newcl_apply_routine_options() {
  const routine_group* g = newcl_find_group(sym_live_unit().unit_name.view());
  if (g == nullptr) return false;
  newcl_apply_group(*g);
  // The refresh has to follow the settings, because it folds the option values in again and would
  // otherwise pick up the old ones.
  if (newcl_hooks.front_end_context_refresh != nullptr) newcl_hooks.front_end_context_refresh();
  return true;
}

}  // namespace lor
