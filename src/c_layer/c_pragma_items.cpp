// Cpragmaitems: pragma item readers and option setters (see the header).
#include "c_layer/c_pragma_items.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "c_layer/c_pragma_lines.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "dependence/address_taken.hpp"
#include "ir/exprutil.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "options/option_directives.hpp"

namespace lor {
namespace {

// Passed to report_token, so they are about a single token and not the line. 80 to 83 pair the
// over-maximum and the not-positive case of a schedule clause. 119 goes out when letter o follows
// i, and 120 when i follows o.
constexpr int32_t msg_no_side_effects_undefined = 70;
constexpr int32_t msg_no_side_effects_not_function = 79;
constexpr int32_t msg_chunksize_max = 80;
constexpr int32_t msg_chunksize_not_positive = 81;
constexpr int32_t msg_numthreads_max = 82;
constexpr int32_t msg_numthreads_not_positive = 83;
constexpr int32_t msg_inner_requested = 119;
constexpr int32_t msg_outer_requested = 120;

// Schedule clauses treat the two ends differently: chunksize(2000000) stores 1000000 with message
// 80, while chunksize(0) gives message 81 and leaves the setting as it was.
constexpr std::int64_t chunksize_most = 1000000;
constexpr std::int64_t numthreads_most = 255;

// Distinct item forms, kept in the item's token.
constexpr int32_t form_plain = 0;
constexpr int32_t form_brackets = 1;
constexpr int32_t form_star = 2;

// A null token reads as code 0, which matches no punctuation or keyword code, so the readers can
// test past the end of a line without null checks.
int32_t code_of(const token_record* t) { return t != nullptr ? t->code : 0; }
bool is_eol(const token_record* t) { return t == nullptr || t->code == END_DIRECTIVE; }
// Null in gives null out, which lets calls be nested: next_of(next_of(t)) is harmless on a short
// line.
token_record* next_of(const token_record* t) { return t != nullptr ? t->right : nullptr; }
int32_t text_length(const token_record* t) {
  return t != nullptr && t->text != nullptr ? static_cast<int32_t>(std::strlen(t->text)) : 0;
}
counted_string text_of(const token_record* t) {
  return cs(t != nullptr && t->text != nullptr ? t->text : "", text_length(t));
}

// A name token (a keyword's negative code counts), made IDENTIFIER again.
bool take_name(token_record* t) {
  if (t == nullptr) return false;
  if (t->code < 0) t->code = IDENTIFIER;
  return t->code == IDENTIFIER && t->text != nullptr;
}

token_record* head() { return pragma_head(); }

void set(int32_t option, int32_t value, int32_t scope) { opt_set_value(option, value, scope, false); }

// The cell's right operand starts null, so it ends its list until append_cell links another one
// behind it.
expression_node* reference_cell(int32_t symbol) {
  return expr_make_op(expr_make_symref(symbol, op_ref_list), op_list, nullptr);
}

// Appends a list cell, keeping the tail.
void append_cell(expression_node*& list, expression_node*& tail, expression_node* cell) {
  // The tail is read only when the list is not empty, so callers must start with both pointers
  // null and pass the same pair each time.
  if (list == nullptr)
    list = cell;
  else
    tail->set_right_node(cell);
  tail = cell;
}

// Reports about a name token as it stands alone.
void report_token(int32_t message, token_record* t) {
  if (t == nullptr || t == head()) {
    pragma_report(message, t);
    return;
  }
  const int32_t saved = t->code;
  // A keyword is presented to the message as an identifier and gets its code back afterwards, so
  // readers that look at this token later still see the keyword.
  if (saved < 0) t->code = IDENTIFIER;
  c_warning_token(message, t, 1);
  t->code = saved;
}

}  // namespace

std::int64_t pragma_parse_int(counted_string text) {
  // An empty text, or a negative length, is no error: the loop does not run and the result is 0
  // without a message.
  const int32_t length = text.length() < 0 ? 0 : text.length();
  if (length > pragma_number_text_limit) {
    pragma_report(msg_unrecognized, head());
    return 0;
  }
  int32_t i = 0;
  bool negative = false;
  if (length > 0 && text.addr[0] == '-') {
    negative = true;
    i = 1;
  }
  std::int64_t value = 0;
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  for (; i < length; ++i) {
    const char c = text.addr[i];
    if (c < '0' || c > '9') {
      pragma_report(msg_unrecognized, head());
      return 0;
    }
    const int32_t digit = c - '0';
    // The test comes before the multiplication so that the signed value cannot overflow. The
    // maximum ends in 807: with 922337203685477580 read so far, a digit 7 gives exactly the
    // maximum, and a digit 8 saturates. Once saturated, the value stays there for the remaining
    // digits.
    value = value > (most - digit) / 10 ? most : value * 10 + digit;
  }
  // The magnitude is at most the 64-bit maximum, so its negation can be represented.
  return negative ? -value : value;
}

bool pragma_read_number(token_record*& cursor, std::int64_t& value, token_record*& number_token) {
  // The walk uses a copy of the cursor. When a '-' is not followed by a number, the caller's
  // cursor still points at the '-'.
  token_record* t = cursor;
  bool negative = false;
  if (code_of(t) == '-') {
    negative = true;
    t = next_of(t);
  }
  if (code_of(t) != CONSTANT) return false;
  value = pragma_parse_int(text_of(t));
  if (negative) value = -value;
  number_token = t;
  cursor = next_of(t);
  return true;
}

bool pragma_int_argument(token_record*& cursor, int32_t& value, int32_t max, int32_t min, int32_t max_message,
                         int32_t min_message) {
  token_record* t = next_of(cursor);
  if (code_of(t) != '(') {
    pragma_report(msg_left_paren, head());
    cursor = t;
    return false;
  }
  t = next_of(t);
  std::int64_t v = 0;
  token_record* number = nullptr;
  if (!pragma_read_number(t, v, number)) {
    pragma_report(msg_integer_expected, head());
    cursor = t;
    return false;
  }
  // Clipping happens on the 64-bit value, before the narrowing below. With bounds -100 and 100, an
  // argument of 5000000000 becomes 100 and does not wrap into a small number.
  if (v > max) {
    report_token(max_message, number);
    v = max;
  } else if (v < min) {
    report_token(min_message, number);
    v = min;
  }
  // A clipping message may already be out when the ')' turns out to be missing, but the caller's
  // value is written only after this test.
  if (code_of(t) != ')') {
    pragma_report(msg_right_paren, head());
    cursor = t;
    return false;
  }
  cursor = next_of(t);
  value = static_cast<int32_t>(v);
  return true;
}

// --- Name lists. ---

namespace {

// Walks a list "name, name, ..." from t, calling each(name token) for every name; returns the
// token after the list.
template <class F> token_record* for_each_listed_name(token_record* t, F each) {
  // A comma is stepped over before the next name is looked for, so "a, b, )" ends at ')' after two
  // names, while "a b" ends at b, whose code is left alone.
  while (take_name(t)) {
    each(t);
    t = next_of(t);
    if (code_of(t) != ',') break;
    t = next_of(t);
  }
  return t;
}

}  // namespace

token_record* pragma_skip_name_list(token_record* token) {
  return for_each_listed_name(token, [](token_record*) {});
}

expression_node* pragma_no_side_effects_list(token_record*& cursor) {
  expression_node* list = nullptr;
  expression_node* tail = nullptr;
  cursor = for_each_listed_name(cursor, [&](token_record* t) {
    const int32_t length = text_length(t);
    // A name over the limit is passed over silently: it gets no message, no symbol and no cell in
    // the list.
    if (length <= pragma_text_limit) {
      const counted_string name = text_of(t);
      int32_t number = 0;
      sym_lookup_text(name, number, length, ns_ordinary);
      if (number != 0) {
        symbol_record* r = sym_fetch(number);
        // A known symbol of another class gets message 79 and keeps its flags, yet its reference
        // still joins the list below.
        if (r->symbol_class == sym_class_external_function) {
          r->flags |= flag_builtin_routine;
          sym_put(r);
        } else {
          report_token(msg_no_side_effects_not_function, t);
        }
      } else {
        report_token(msg_no_side_effects_undefined, t);
        symbol_record* r = nullptr;
        sym_create_named(name, number, r, ns_ordinary);
        // The record is fetched by its new number before it is filled in, and sym_put stores it
        // once all the fields are set.
        r = sym_fetch(number);
        r->symbol_class = sym_class_external_function;
        r->type = type_int;
        r->shape = shape_scalar;
        r->flags |= flag_builtin_routine;
        sym_put(r);
        // The C type repeats what the symbol record says: a function node whose next node is the
        // int result. The two descriptions have to agree.
        c_type_node* function = ctype_new_node(false);
        function->kind = ctype_function;
        c_type_node* result = ctype_new_node(false);
        result->kind = ctype_int;
        function->next = result;
        ctype_set_for_symbol(number, function, true);
      }
      // Reached for marked functions, for other symbols and for names declared just now, so the
      // list follows the source order of every name within the length limit.
      append_cell(list, tail, reference_cell(number));
    }
  });
  return list;
}

expression_node* pragma_assert_name_list(token_record*& cursor) {
  expression_node* list = nullptr;
  expression_node* tail = nullptr;
  std::string buffer;  // grows to fit the longest name
  cursor = for_each_listed_name(cursor, [&](token_record* t) {
    buffer.assign(t->text, static_cast<std::size_t>(text_length(t)));
    const counted_string name = cs(buffer.data(), static_cast<int32_t>(buffer.size()));
    int32_t number = 0;
    sym_lookup_text(name, number, name.length(), ns_ordinary);
    // Unlike the no-side-effects list, an unknown name gets no class and no type here; only the
    // symbol is made.
    if (number == 0) {
      symbol_record* r = nullptr;
      sym_create_named(name, number, r, ns_ordinary);
    }
    append_cell(list, tail, reference_cell(number));
  });
  return list;
}

// --- Distinct items. ---

token_record* pragma_distinct_list(token_record*& cursor) {
  std::vector<token_record*> items;
  token_record* t = cursor;
  for (;;) {
    token_record* name = nullptr;
    if (code_of(t) == '*') {
      name = next_of(t);
      // A malformed item returns before the cursor is written, so the caller's cursor stays at the
      // start of the list and no pair has been recorded.
      if (!take_name(name)) return nullptr;
      name->extra().k_print_flags = form_star;
      t = next_of(name);
    } else if (take_name(t)) {
      name = t;
      name->extra().k_print_flags = form_plain;
      t = next_of(t);
      if (code_of(t) == '[') {
        if (code_of(next_of(t)) != ']') return nullptr;
        name->extra().k_print_flags = form_brackets;
        t = next_of(next_of(t));
      }
    } else {
      break;
    }
    items.push_back(name);
    if (code_of(t) != ',') break;
    t = next_of(t);
  }
  cursor = t;
  // For the source order a, b, c the vector becomes c, b, a, and the pairs are recorded as (c, b),
  // (c, a) and (b, a).
  std::reverse(items.begin(), items.end());  // newest first
  for (std::size_t a = 0; a < items.size(); ++a) {
    bool a_indirect = false;
    int32_t a_symbol = 0;
    if (!pragma_token_symbol(items[a], a_indirect, a_symbol)) continue;
    // Starting after a visits each pair of positions once. An item that does not resolve is
    // skipped on either side without a message.
    for (std::size_t b = a + 1; b < items.size(); ++b) {
      bool b_indirect = false;
      int32_t b_symbol = 0;
      if (pragma_token_symbol(items[b], b_indirect, b_symbol))
        ptr_record_pair(a_symbol, b_symbol, a_indirect, b_indirect);
    }
  }
  return t;
}

bool pragma_token_symbol(token_record* token, bool& indirect, int32_t& symbol) {
  indirect = false;
  symbol = 0;
  if (token == nullptr) return false;
  indirect = token->extra().k_print_flags == form_brackets || token->extra().k_print_flags == form_star;
  // 0 means not looked up yet. A failed lookup is stored as -1, so the pair loop, which asks for
  // the same token many times, searches the symbol table once per token.
  if (token->symbol == 0) {
    const int32_t length = text_length(token);
    int32_t number = 0;
    if (length >= 1 && length <= pragma_text_limit) sym_lookup_text(text_of(token), number, length, ns_ordinary);
    token->symbol = number != 0 ? number : -1;
  }
  if (token->symbol < 1) return false;
  symbol = token->symbol;
  return true;
}

// --- Schedule clauses. ---

void pragma_schedule_clause(token_record*& cursor) {
  token_record* keyword = cursor;
  const int32_t which = code_of(keyword);
  if (which != pk_chunksize && which != pk_numthreads && which != pk_schedtype) {
    pragma_report(msg_unrecognized, head());
    return;
  }
  token_record* t = next_of(keyword);
  if (code_of(t) != '(') {
    pragma_report(msg_left_paren, head());
    cursor = t;
    return;
  }
  t = next_of(t);
  // The switch below reads the token's code directly, so a line that stops after '(' has to be
  // caught here.
  if (t == nullptr) {
    pragma_report(msg_unrecognized, head());
    cursor = t;
    return;
  }
  // A reference into the state of the line module: the assignments at the end take effect at once,
  // and the settings of the other two keywords stay as they are.
  loop_schedule_settings& settings = pragma_loop_schedule();
  bool take = true;
  int32_t value = 0;
  if (which == pk_schedtype) {
    switch (t->code) {
      case pk_dynamic: value = 1; break;
      case pk_gss: value = 2; break;
      case pk_interleave: value = 3; break;
      case pk_runtime: value = 4; break;
      case pk_simple: value = 5; break;
      default:
        pragma_report(msg_unrecognized, head());
        take = false;
        break;
    }
    // An unknown schedule word is stepped over too, so that the ')' check looks at the right
    // token. The end of the line is not passed.
    if (!is_eol(t)) t = next_of(t);
  } else {
    std::int64_t n = 0;
    token_record* number = nullptr;
    if (!pragma_read_number(t, n, number)) {
      pragma_report(msg_integer_expected, head());
      cursor = t;
      return;
    }
    const bool chunk = which == pk_chunksize;
    const std::int64_t most = chunk ? chunksize_most : numthreads_most;
    if (n <= 0) {
      report_token(chunk ? msg_chunksize_not_positive : msg_numthreads_not_positive, number);
      take = false;
    } else if (n > most) {
      report_token(chunk ? msg_chunksize_max : msg_numthreads_max, number);
      n = most;
    }
    value = static_cast<int32_t>(n);
  }
  if (code_of(t) != ')') {
    pragma_report(msg_right_paren, head());
    cursor = t;
    return;
  }
  cursor = next_of(t);
  // A rejected argument is dropped only after the cursor has moved past ')', so the items after it
  // on the line are still read.
  if (!take) return;
  if (which == pk_chunksize) settings.chunk_size = value;
  if (which == pk_numthreads) settings.thread_count = value;
  if (which == pk_schedtype) settings.schedule_kind = value;
}

// --- Routine lists. ---

routine_name_record* routine_name_push(routine_name_record*& list, counted_string name) {
  routine_name_record* record = opt_new_routine_name(name);
  // Pushing at the front reverses the source order: inline(a, b) gives a list that starts with b.
  record->next = list;
  list = record;
  return record;
}

token_record* pragma_routine_list(int32_t keyword, token_record*& cursor) {
  token_record* t = next_of(cursor);
  bool here = false;
  bool routine = false;
  bool global = false;
  switch (code_of(t)) {
    case pk_global: global = true; t = next_of(t); break;
    case pk_here: here = true; t = next_of(t); break;
    case pk_routine: routine = true; t = next_of(t); break;
    default:
      // Without a scope word the place decides: scope levels 0 and 1 mean global, and deeper
      // levels mean here.
      if (current_scope_level() < 2)
        global = true;
      else
        here = true;
      break;
  }
  routine_name_record* list = nullptr;
  // Every failure leaves through this: the names collected so far are freed, the cursor stays at
  // the offending token and no directive is applied.
  auto stop = [&](token_record* at) {
    opt_free_name_list(list);
    cursor = at;
    return at;
  };
  if (code_of(t) == '(') {
    t = next_of(t);
    for (;;) {
      if (t == nullptr) {
        pragma_report(msg_unrecognized, head());
        return stop(t);
      }
      if (code_of(t) == ')') {
        t = next_of(t);
        break;
      }
      // Commas are simply skipped, so "()" and "(a,,b)" are accepted; the first gives an empty
      // list.
      if (code_of(t) == ',') {
        t = next_of(t);
        continue;
      }
      if (!take_name(t)) {
        pragma_report(msg_right_paren, head());
        return stop(t);
      }
      if (text_length(t) > pragma_text_limit) {
        report_token(msg_name_too_long, t);
        return stop(t);
      }
      routine_name_push(list, text_of(t));
      t = next_of(t);
    }
  }
  if (!is_eol(t)) {
    report_token(msg_end_expected, t);
    return stop(t);
  }
  // Reached only when the whole line has been read. The list goes along with the directive and is
  // not freed here.
  pragma_routine_directive(keyword == pk_inline, keyword == pk_ipa, keyword == pk_noinline, keyword == pk_noipa,
                           here, routine, global, list);
  cursor = t;
  return t;
}

void pragma_routine_directive(bool inline_flag, bool ipa, bool noinline, bool noipa, bool here, bool routine,
                              bool global, routine_name_record* list) {
  int32_t code = 0;
  if (inline_flag)
    code = directive_inline;
  else if (ipa)
    code = directive_ipa;
  else if (noinline)
    code = directive_noinline;
  else if (noipa)
    code = directive_noipa;
  if (here) pragma_set_here_scope_flag(true);
  (void)global;  // the remaining scope
  const int32_t mode = here ? scope_next_construct : routine ? scope_file : scope_global;
  opt_apply_directive(code, list, mode);
}

// --- dependencegraph letters. ---

int32_t pragma_dependencegraph_letters(token_record*& cursor) {
  token_record* letters = next_of(cursor);
  if (!take_name(letters)) return depgraph_letters_unrecognized;
  const int32_t length = text_length(letters);
  if (length > pragma_text_limit) {
    report_token(msg_name_too_long, letters);
    return depgraph_letters_dropped;
  }
  bool inner_seen = false;
  bool outer_seen = false;
  for (int32_t i = 0; i < length; ++i) {
    switch (letters->text[i]) {
      case 'i':
        // The conflict is reported, but the letter still counts: "oi" sets option 89, gives
        // message 120 and then sets option 88 as well. For s and t the later letter wins, since
        // both write option 87.
        if (outer_seen) report_token(msg_outer_requested, letters);
        pragma_set_depgraph_level(true);
        inner_seen = true;
        break;
      case 'o':
        if (inner_seen) report_token(msg_inner_requested, letters);
        pragma_set_depgraph_level(false);
        outer_seen = true;
        break;
      case 's':
        pragma_set_depgraph_s(true);
        break;
      case 't':
        pragma_set_depgraph_s(false);
        break;
      default:
        pragma_report(msg_unrecognized, head());
        break;
    }
  }
  token_record* close = next_of(letters);
  // The options were set while the letters were read, so a missing ')' drops the line but does not
  // undo them.
  if (code_of(close) != ')') {
    pragma_report(msg_right_paren, head());
    return depgraph_letters_dropped;
  }
  cursor = next_of(close);
  return depgraph_letters_done;
}

// --- Setters. ---

void pragma_set_arclimit(int32_t value) { set(64, value, scope_next_construct); }
void pragma_set_cthreshold(int32_t value) { set(35, value, scope_file); }
void pragma_set_depgraph_s(bool on) { set(87, on ? 1 : 0, scope_next_construct); }
// Inner and outer are two separate options; setting one to 1 leaves the other untouched.
void pragma_set_depgraph_level(bool inner) { set(inner ? 88 : 89, 1, scope_next_construct); }
void pragma_set_each_invariant_if_growth(int32_t value) { set(73, value, scope_file); }
void pragma_set_hoist_loop_invariants(int32_t value) { set(107, value, scope_file); }
void pragma_set_limit(int32_t value) { set(36, value, scope_next_construct); }
void pragma_set_max_invariant_if_growth(int32_t value) { set(74, value, scope_file); }
void pragma_set_minconcurrent(int32_t value) { set(57, value, scope_file); }
void pragma_set_minvector(int32_t value) { set(37, value, scope_file); }
void pragma_set_minvectorconcurrent(int32_t value) { set(67, value, scope_file); }
void pragma_set_optimize(int32_t value) { set(17, value, scope_file); }
void pragma_set_roundoff(int32_t value) { set(18, value, scope_file); }
void pragma_set_scalaroptimize(int32_t value) { set(72, value, scope_file); }
// The three unroll setters take the first, second and third number of one unroll item, each
// through its own option.
void pragma_set_unroll(int32_t value) { set(38, value, scope_next_construct); }
void pragma_set_unroll2(int32_t value) { set(65, value, scope_next_construct); }
void pragma_set_unroll3(int32_t value) { set(102, value, scope_next_construct); }

}  // namespace lor
