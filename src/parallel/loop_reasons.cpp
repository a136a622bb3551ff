#include "parallel/loop_reasons.hpp"

#include <cstring>
#include <string>
#include <string_view>

#include "foundation/message_texts.hpp"
#include "foundation/report_to_user.hpp"
#include "ir/blocks.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/intrinsic_table.hpp"
#include "ir/operator_tables.hpp"
#include "ir/program_units.hpp"
#include "ir/stmtutil.hpp"
#include "ir/symutil.hpp"
#include "ir/type_codes.hpp"
#include "messages/message_reporter.hpp"

namespace lor {

namespace {

using P = cand_reason_parameter;

constexpr int32_t reason_call_code = 16;       // an unoptimizable call to a routine
constexpr int32_t msg_class_informational = 23;  // the listing's INF lines

// clang-format off
const cand_reason_entry reason_table[cand_reason_last_code + 1] = {
    {}, {}, {},                                  // 0..2
    {90412, 90412, P::none, false},              // 3 optimization disabled
    {90413, 90413, P::none, false},              // 4 asserted serial
    {90414, 90414, P::none, false},              // 5 no optimizable statements
    {90447, 90840, P::none, false},              // 6 branches out of or into the loop
    {90415, 90838, P::none, false},              // 7 input or output
    {90416, 90839, P::none, false},              // 8 unoptimizable call, reported without parameters
    {90417, 90842, P::none, true},               // 9 non-optimizable statements
    {90418, 90418, P::type_name, true},          // 10 variable or expression type
    {90448, 90448, P::operator_text, true},      // 11 non-parallelizable operation
    {90419, 90419, P::intrinsic_name, false},    // 12 intrinsic
    {90419, 90419, P::intrinsic_name, false},    // 13 intrinsic
    {90420, 90420, P::symbol, false},            // 14 references to a variable
    {90421, 90421, P::none, true},               // 15 operator
    {90416, 90839, P::symbol, false},            // 16 unoptimizable call to a routine
    {90422, 90422, P::none, true},               // 17 nested IFs
    {90423, 90423, P::none, true},               // 18 ELSE IF
    {90424, 90424, P::none, true},               // 19 GOTO
    {90425, 90425, P::none, true},               // 20 not an inner loop
    {90426, 90426, P::none, false},              // 21 non-integer loop control variable
    {90427, 90427, P::none, false},              // 22 inner loop structure
    {90428, 90428, P::none, false},              // 23 scalar mode best
    {90429, 90429, P::none, false},              // 24 no parallelism
    {90430, 90430, P::none, false},              // 25 too many arcs
    {90431, 90431, P::none, false},              // 26 too many orderings
    {90432, 90432, P::none, true},               // 27 non-stride-1 references
    {270433, 270433, P::none, false},            // 28 too much synchronization
    {90434, 90841, P::none, false},              // 29 alternate returns
    {130435, 130435, P::none, false},            // 30 not enough iterations
    {270436, 270436, P::none, false},            // 31 not enough work
    {80437, 80437, P::none, false},              // 32 replaced by a call
    {130438, 130438, P::none, false},            // 33 array temporary
    {80345, 80345, P::none, false},              // 34 fused
    {}, {}, {}, {}, {},                          // 35..39
    {130947, 130947, P::none, false},            // 40 subscripted subscript
    {90994, 90994, P::operator_and_type, true},  // 41 vector operation and data type
    {}, {}, {},                                  // 42..44
};
// clang-format on
const cand_reason_entry silent_entry{};

cand_reason_state& rs() {
  static cand_reason_state s;
  return s;
}

constexpr int32_t operator_code_last = 266;
constexpr int32_t operator_without_text = 241;

// The printed text of an operator without its operand placeholders ("%L + %R" gives "+"); empty
// for an operator the printers cannot show. A cast and the calls print only their parentheses
// that way ("(%T)(%R)" would read "()()"), so they are named.
std::string operator_text(int32_t op) {
  if (op < op_none || op > operator_code_last || op == operator_without_text) return "";
  if (op == op_cast) return "cast";
  if (op == op_call || op == op_intrinsic_call || op == op_subroutine_call) return "call";
  const char* form = operator_printed_form(op).c_form;
  if (form == nullptr) return "";
  std::string out;
  for (const char* c = form; *c != '\0'; ++c) {
    if (*c == '%' && c[1] != '\0') {
      ++c;
      continue;
    }
    out += *c;
  }
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string type_name(int32_t type_code) {
  if (type_code < type_none || type_code >= type_code_rows) return "";
  return type_code_info(type_code).listing_name;
}

// Whether the routine is one of the C math library's that read only their arguments: a call's one
// effect is errno (and the floating-point flags), which a concurrent loop would set in another
// thread. The engine keeps such a call, and the listing names the directive that waives it.
bool is_math_routine(int32_t symbol) {
  static constexpr std::string_view names[] = {
      "sqrt",  "cbrt",  "exp",   "exp2",     "expm1", "log",   "log2",  "log10", "log1p", "pow",   "hypot",
      "sin",   "cos",   "tan",   "asin",     "acos",  "atan",  "atan2", "sinh",  "cosh",  "tanh",  "asinh",
      "acosh", "atanh", "fabs",  "floor",    "ceil",  "round", "trunc", "rint",  "fmod",  "fmin",  "fmax",
      "fdim",  "erf",   "erfc",  "copysign", "tgamma"};
  const symbol_record* r = sym_fetch(symbol);
  if (r->symbol_class != sym_class_external_function) return false;
  std::string name = sym_name_string(symbol);
  if (name.size() > 1 && (name.back() == 'f' || name.back() == 'l')) {
    const std::string base = name.substr(0, name.size() - 1);
    for (std::string_view f : names)
      if (base == f) return true;
  }
  for (std::string_view f : names)
    if (name == f) return true;
  return false;
}

counted_string text_param(const std::string& s) { return cs(s.data(), static_cast<int32_t>(s.size())); }

block_record* current_block() {
  statement_record* s = current_unit_globals.current_statement;
  return s != nullptr ? s->block : nullptr;
}

void record_first(cand_first_reason& r, int32_t code, int32_t p, bool innermost, bool all) {
  statement_record* s = current_unit_globals.current_statement;
  if (all) {
    if (r.for_all_loops) return;
    r = cand_first_reason{code, s, p, true, true, true};
  } else if (innermost) {
    if (r.for_innermost_loop) return;
    r.code = code;
    r.statement = s;
    r.parameter = p;
    r.for_innermost_loop = true;
    r.for_statement = true;
  } else {
    if (r.for_statement) return;
    r.code = code;
    r.statement = s;
    r.parameter = p;
    r.for_statement = true;
  }
}

}  // namespace

const cand_reason_entry& cand_reason_of(int32_t code) {
  return code >= 0 && code <= cand_reason_last_code ? reason_table[code] : silent_entry;
}

cand_reason_message cand_reason_message_of(int32_t code, int32_t p, bool loop_form, const expression_node* e) {
  const cand_reason_entry& r = cand_reason_of(code);
  cand_reason_message m;
  const int32_t number = loop_form ? r.loop_message : r.statement_message;
  if (number == 0) return m;
  switch (r.parameter) {
    case P::none: break;
    case P::type_name: m.p1 = type_name(p); break;
    case P::operator_text:
      m.p1 = operator_text(p);
      if (m.p1.empty()) return m;
      break;
    case P::intrinsic_name: {
      if (p < 1) return m;
      char field[16] = {};
      intrinsic_name_text(p, field, 15);
      m.p1.assign(field, strnlen(field, 15));
      m.p1 = m.p1.substr(0, m.p1.find(' '));
      break;
    }
    case P::symbol:
      if (p < 1 || p > sym_count()) return m;
      m.symbol = p;
      break;
    case P::operator_and_type:
      if (e == nullptr) return m;
      m.p1 = operator_text(e->type_of_operation);
      if (m.p1.empty()) return m;
      m.p2 = type_name(p);
      break;
  }
  m.number = number;
  return m;
}

void cand_report_reason(statement_record* stmt, int32_t code, int32_t p, bool loop_form, bool vector,
                        const expression_node* e) {
  const cand_reason_entry& r = cand_reason_of(code);
  const cand_reason_message m = cand_reason_message_of(code, p, loop_form, e);
  const int32_t number = m.number;
  if (number == 0) return;
  if (vector && r.vector_class13) msg_override_class(number, 13);
  if (r.parameter == P::symbol) {
    report_to_user(number, stmt, 0, 0, msg_no_param(), msg_no_param(), p);
    if (code == reason_call_code && loop_form && !vector && is_math_routine(p))
      report_to_user(msg_class_informational * 10000 + home_text_no_side_effects_hint, stmt, 0, 0, msg_no_param(), msg_no_param(), p);
  } else if (r.parameter == P::operator_and_type) {
    msg_report_stmt_p2(number, stmt, text_param(m.p1), text_param(m.p2));
  } else if (r.parameter != P::none) {
    msg_report_stmt_p1(number, stmt, text_param(m.p1));
  } else {
    msg_report_stmt(number, stmt);
  }
}

void cand_report_on_loop(int32_t code, int32_t p, bool vector, const expression_node* e) {
  block_record* b = current_block();
  if (b != nullptr && b->block_first != nullptr) cand_report_reason(b->block_first, code, p, true, vector, e);
}

void cand_report_on_outer_loops(int32_t code, int32_t p, bool vector, const expression_node* e) {
  for (block_record* b = current_block(); b != nullptr; b = b->block_outer) {
    if (b->block_kind == block_kind_box || b->block_kind == block_kind_unit) continue;
    if (b->block_first != nullptr) cand_report_reason(b->block_first, code, p, true, vector, e);
  }
}

namespace {

// A reason against the current statement: its report, its mark, the loop form on the innermost
// or all enclosing loops, and the first reason of its kind.
void note_reason(bool vector, int32_t code, int32_t p, bool innermost, bool all, const expression_node* e) {
  statement_record* s = current_unit_globals.current_statement;
  if (s == nullptr) return;
  cand_report_reason(s, code, p, false, vector, e);
  s->stmt_flags |= vector ? stmt_flag_not_vector : stmt_flag_not_concurrent;
  if (all) cand_report_on_outer_loops(code, p, vector, e);
  else if (innermost) cand_report_on_loop(code, p, vector, e);
  record_first(vector ? rs().vector : rs().concurrent, code, p, innermost, all);
}

}  // namespace

void cand_note_not_vector(int32_t code, int32_t p, bool innermost, bool all, const expression_node* e) {
  note_reason(true, code, p, innermost, all, e);
}

void cand_note_not_concurrent(int32_t code, int32_t p, bool innermost, bool all) {
  note_reason(false, code, p, innermost, all, nullptr);
}

cand_reason_state& cand_reasons() { return rs(); }

void cand_reset_reason_lists() {
  rs().pending_vector = 0;
  rs().pending_concurrent = 0;
}

void cand_reasons_init() {
  cand_reason_state& s = rs();
  s.initialised = true;
  s.vector = cand_first_reason{};
  s.concurrent = cand_first_reason{};
  for (int32_t& c : s.screening_cells) c = 0;
  cand_reset_reason_lists();
}

void cand_reasons_module_reset() { rs() = cand_reason_state{}; }

}  // namespace lor
