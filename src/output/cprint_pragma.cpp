#include "output/cprint_pragma.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

#include "foundation/unit_io.hpp"
#include "foundation/units.hpp"
#include "ir/directive_codes.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/operator_tables.hpp"
#include "ir/stmt_queries.hpp"
#include "ir/stmtutil.hpp"
#include "output/cprint_expression.hpp"
#include "output/cprint_output.hpp"

namespace lor {

namespace {

// The words of the directive codes, in code order. Codes not held here are invalid C pragmas.
constexpr cprint_pragma_code code_table[] = {
    {243, "ivdep", 0},
    {257, "no side effects", cprint_pragma_paren_added},
    {266, "shortloop", 0},
    {314, "concurrent call", 0},
    {347, "concurrentize", 0},
    {354, "expand routine", cprint_pragma_paren_added},
    {361, "interchange", 0},
    {370, "no concurrentize", 0},
    {373, "no interchange", 0},
    {379, "no vectorize", 0},
    {382, "padding", cprint_pragma_paren_added},
    {389, "storage order", cprint_pragma_paren_added},
    {395, "vectorize", 0},
    {421, "concurrent", 0},
    {422, "serial", 0},
    {424, "vector", 0},
    {436, "case ", 0},
    {441, "taskloop ", 0},
    {442, "endcase", 0},
    {444, "endloop", 0},
    {445, "endguard ", 0},
    {447, "endparallel", 0},
    {449, "getcpus ", 0},
    {450, "guard ", 0},
    {453, "parallel ", 0},
    {459, "chunksize(", 0},
    {461, "if(", 0},
    {463, "numchunks(", 0},
    {464, "private(", 0},
    {468, "shared(", 0},
    {470, "value(", 0},
    {471, "vector", 0},
    {718, "barrier", 0},
    {720, "critical section", cprint_pragma_opens | cprint_pragma_paren_added},
    {721, "end critical section", cprint_pragma_closing},
    {723, "end ordered section", cprint_pragma_closing},
    {724, "end parallel region", cprint_pragma_closing},
    {726, "", 0},
    {728, "end pfor", 0},
    {732, "end one processor section", cprint_pragma_closing},
    {737, "ordered section", cprint_pragma_opens | cprint_pragma_paren_added},
    {738, "parallel region", cprint_pragma_opens},
    {740, "parallel region", 0},
    {742, "pfor ", cprint_pragma_sets_pfor},
    {748, "one processor section", cprint_pragma_opens | cprint_pragma_paren_added},
    {750, "variable sync", 0},
    {751, "if(", 0},
    {752, "initialize local(", 0},
    {753, "byvalue(", 0},
    {754, "local(", 0},
    {755, "local(", 0},
    {756, "reduction(", 0},
    {757, "shared(", 0},
    {758, "shared(", 0},
    {760, "blocked", 0},
    {769, "gss", 0},
    {770, "gss", 0},
    {773, "last assigned local", 0},
    {774, "last iteration local", 0},
    {775, "last local", 0},
    {785, "unordered ", 0},
    {786, "nowait", 0},
    {798, "dependson(", cprint_pragma_opens_unless_pfor},
    {799, "independent ", cprint_pragma_opens},
    {800, " name(", cprint_pragma_opens_if_first},
    {801, "builtins ", 0},
    {803, "dictionary ", cprint_pragma_no_close_paren},
    {804, "disable ( ", 0},
    {805, "enable ( ", 0},
    {806, "", cprint_pragma_closing},
    {807, "", cprint_pragma_closing},
    {808, "", cprint_pragma_closing},
    {809, "enter gate", cprint_pragma_paren_added},
    {810, "exit gate", cprint_pragma_paren_added},
    {811, "ignore_dependency ", 0},
    {812, "inline", cprint_pragma_paren_if_more},
    {813, "linkage ", 0},
    {814, "member_alignment ", 0},
    {815, "message ", 0},
    {816, "module ", cprint_pragma_no_close_paren | cprint_pragma_no_comma},
    {818, "nobuiltins ", 0},
    {819, "noinline", cprint_pragma_paren_if_more},
    {820, "nomember_alignment ", 0},
    {821, "nostandard ", 0},
    {822, "once", 0},
    {823, "chunksize(", 0},
    {824, "iterate(", 0},
    {825, "schedtype(", 0},
    {826, "synchronize", 0},
    {827, "byvalue(", 0},
    {828, "if(", 0},
    {829, "local(", 0},
    {830, "numthreads(", 0},
    {831, "reduction(", 0},
    {832, "shared(", 0},
    {833, "restore ", 0},
    {834, "safe_call ", 0},
    {835, "save ", 0},
    {836, "dynamic", 0},
    {837, "gss", 0},
    {838, "interleave", 0},
    {839, "runtime", 0},
    {840, "simple", 0},
    {841, "sequential_loop ", 0},
    {842, "standard ", 0},
};

// The codes that have no C text; with every code outside the table they are reported.
constexpr int32_t invalid_codes[] = {
    443, 446, 448, 451, 452, 454, 455, 456, 457, 458, 460, 462, 465, 466, 467, 469, 722, 725, 727,
    729, 730, 731, 733, 734, 735, 736, 739, 741, 743, 744, 745, 746, 747, 749, 759, 761, 762, 763,
    764, 765, 766, 767, 768, 771, 772, 776, 777, 778, 779, 780, 781, 782, 783, 784, 787, 788, 789,
    790, 791, 792, 793, 794, 795, 796, 797, 802, 817
};

// Codes whose directive statements are written only in the trace form.
bool trace_only_code(int32_t code) {
  return code == dcode_no_side_effects || code == dcode_concurrent_call || code == 354 || code == dcode_concurrent ||
         code == dcode_serial || code == dcode_vector;
}

// Room a directive word needs on the line: a word starts on a continuation line when the line
// holds more than W - 45 characters.
constexpr int32_t directive_room = 45;

void text(const char* t) { cprint_append(cs(t)); }

// The flags of one chain (one call of cprint_pragma, or one nested argument chain).
struct chain_walk {
  const expression_node* cell = nullptr;  // the cell being written
  bool opens = false;
  bool pfor = false;
  bool seen = false;
  bool close_paren = true;
  bool comma = true;
  int32_t last_code = 0;  // the code of the previous directive cell
};

const expression_node* next_cell(const expression_node* c) {
  return op_has_right(c->type_of_operation) ? c->right_node() : nullptr;
}

// "+++ invalid C pragma: " and the code, at column 1 on a line of its own of the OUTPUT unit.
void report_invalid(int32_t code) {
  const int32_t unit = unit_output;
  unit_tab_to_column(unit, 1);
  static constexpr char message[] = "+++ invalid C pragma: ";
  unit_write_string(unit, message, static_cast<int32_t>(sizeof message - 1), 0);
  unit_write_integer(unit, code, 0);
  LQQPLN(unit);
}

// Whether the line so far ends in a blank or an opening parenthesis (or is empty).
bool ends_apart() {
  const int32_t n = cprint_line_length();
  if (n <= 0) return true;
  const char last = cprint_line()[n - 1];
  return last == ' ' || last == '(';
}

void directive_cell(chain_walk& w, const expression_node* c) {
  if (cprint_line_length() + directive_room > cprint_width()) {
    cprint_append_char('\\');
    cprint_flush_line();
    cprint_new_line(cs(" "), true);
    cprint_set_line_length(4);
  }
  const expression_node* next = next_cell(c);
  const int32_t code = c->left_value();
  // The mark of a reduction merge section (its processors enter in id order) has no words: the
  // section prints as any critical section.
  if (code == dcode_ordered && w.last_code == dcode_critical_section) {
    w.last_code = code;
    return;
  }
  w.last_code = code;
  const cprint_pragma_code* entry = cprint_pragma_lookup(code);
  if (entry == nullptr) {
    report_invalid(code);
  } else {
    const std::uint16_t effect = entry->effect;
    text(entry->text);
    if ((effect & cprint_pragma_paren_if_more) != 0) text(next != nullptr ? "(" : " ");
    if ((effect & cprint_pragma_paren_added) != 0 && next != nullptr && next->type_of_operation == op_list)
      text("(");
    if ((effect & cprint_pragma_opens) != 0) w.opens = true;
    if ((effect & cprint_pragma_sets_pfor) != 0) w.pfor = true;
    if ((effect & cprint_pragma_opens_unless_pfor) != 0 && !w.pfor) w.opens = true;
    if ((effect & cprint_pragma_opens_if_first) != 0 && !w.seen) w.opens = true;
    if ((effect & cprint_pragma_no_close_paren) != 0) w.close_paren = false;
    if ((effect & cprint_pragma_no_comma) != 0) w.comma = false;
    // A word followed by another directive cell stands apart from it: "parallel region shared(",
    // "end pfor nowait".
    const bool mark_follows = next != nullptr && next->type_of_operation == op_clause &&
                              code == dcode_critical_section &&
                              next->left_value() == dcode_ordered;
    if (next != nullptr && next->type_of_operation == op_clause && !ends_apart() && !mark_follows) {
      const cprint_pragma_code* following = cprint_pragma_lookup(next->left_value());
      if (following == nullptr || following->text[0] != ' ') text(" ");
    }
  }
  w.seen = true;
}

// What follows an argument: ") " before a directive cell, ", " (or two blanks) before another
// argument, ") " at the end of the chain unless the list stays open.
void after_argument(const chain_walk& w, const expression_node* list_cell) {
  const expression_node* next = next_cell(list_cell);
  if (next == nullptr) {
    if (w.close_paren) text(") ");
  } else if (next->type_of_operation == op_clause) {
    text(") ");
  } else if (next->type_of_operation == op_list) {
    text(w.comma ? ", " : "  ");
  }
}

}  // namespace

const cprint_pragma_code* cprint_pragma_lookup(int32_t code) {
  const cprint_pragma_code* end = code_table + std::size(code_table);
  const cprint_pragma_code* it = std::lower_bound(
      code_table, end, code, [](const cprint_pragma_code& row, int32_t c) { return row.code < c; });
  return it != end && it->code == code ? it : nullptr;
}

const cprint_pragma_code* cprint_pragma_table(int32_t& count) {
  count = static_cast<int32_t>(std::size(code_table));
  return code_table;
}

const int32_t* cprint_pragma_invalid_codes(int32_t& count) {
  count = static_cast<int32_t>(std::size(invalid_codes));
  return invalid_codes;
}

bool cprint_pragma_is_closing_code(int32_t code) {
  const cprint_pragma_code* entry = cprint_pragma_lookup(code);
  return entry != nullptr && (entry->effect & cprint_pragma_closing) != 0;
}

// A nested directive chain in an argument list is walked with flags of its own; the walks wait on
// an explicit stack, so that deep nesting does not deepen the call stack.
bool cprint_pragma(const expression_node* chain, const cprint_context& /*context*/) {
  std::vector<chain_walk> waiting;
  chain_walk w;
  w.cell = chain;
  for (;;) {
    bool ended_by_expression = false;
    while (w.cell != nullptr) {
      const expression_node* c = w.cell;
      const int32_t op = c->type_of_operation;
      if (op == op_clause) {
        directive_cell(w, c);
        w.cell = next_cell(c);
      } else if (op == op_list) {
        const expression_node* argument = c->left_node();
        if (argument != nullptr && argument->type_of_operation == op_clause) {
          waiting.push_back(w);
          w = chain_walk{};
          w.cell = argument;
          continue;
        }
        if (argument != nullptr) cprint_expression(argument);
        after_argument(w, c);
        w.cell = next_cell(c);
      } else {
        cprint_expression(c);
        ended_by_expression = true;
        break;
      }
    }
    const bool result = ended_by_expression ? false : w.opens;
    if (waiting.empty()) return result;
    w = waiting.back();
    waiting.pop_back();
    w.opens = w.opens || result;
    after_argument(w, w.cell);
    w.cell = next_cell(w.cell);
  }
}

namespace {
// The call that a directive of code 0 holds as its only argument, or nil.
const expression_node* held_call(const expression_node* d) {
  if (d->type_of_operation != op_clause || d->left_value() != 0 || !d->right.is_set()) return nullptr;
  const expression_node* holder = d->right_node();
  if (holder == nullptr || holder->type_of_operation != op_list || !holder->left.is_set()) return nullptr;
  const expression_node* call = holder->left_node();
  const int32_t op = call != nullptr ? call->type_of_operation : 0;
  return op == op_subroutine_call || op == op_call ? call : nullptr;
}
}  // namespace

namespace {
// Whether the statement after a directive is a loop, as the host compiler's loop pragmas need.
bool loop_follows(const statement_record* stmt) {
  const statement_record* next = stmt->lexical_succ;
  if (next == nullptr || next->label != 0) return false;
  switch (next->type_of_statement) {
    case stmt_kind_do: case stmt_kind_do_while: case stmt_kind_doall: case stmt_kind_doacross: return true;
    default: return false;
  }
}
}  // namespace

void cprint_directive_statement(statement_record* stmt) {
  const expression_node* d = stmt->stmt_expression;
  if (d == nullptr) return;
  if (d->type_of_operation == op_list) {
    // A directive held as raw items: from column 1 of a line of its own; a long one goes on with
    // backslash-newline, as at file level (a plain line break would end the directive).
    cprint_flush_line();
    cprint_new_line(cs(" "), true);
    cprint_set_line_length(0);
    // A loop pragma of the host compiler that no loop follows in the printed C (a do-while loop
    // is a label and a conditional jump here) would not compile: it stays as a comment, which
    // loses only its hint.
    const bool hint_only = pragma_words_bind_loop(d) && !loop_follows(stmt);
    if (hint_only) text("/* ");
    cprint_pragma_mode() = true;
    for (const expression_node* c = d; c != nullptr && c->type_of_operation == op_list; c = c->right_node()) {
      cprint_expression(c->left_node());
      text(" ");
    }
    cprint_pragma_mode() = false;
    if (hint_only) text("*/");
    return;
  }
  const int32_t code = d->type_of_operation == op_clause ? d->left_value() : 0;
  if (const expression_node* call = held_call(d)) {
    // A runtime call held by a directive (m_lock, m_unlock around a reduction update): a statement.
    cprint_expression(call);
    text(";");
    return;
  }
  if (cprint_pragma_is_closing_code(code)) {
    // The statement printer lowered the level already: the brace stands at the construct's level.
    text("}");
    cprint_flush_line();
    cprint_new_line(cs(" "), true);
    cprint_set_line_length(0);
    text("#pragma ");
    cprint_pragma_mode() = true;
    cprint_pragma(d);
    cprint_pragma_mode() = false;
    return;
  }
  if (code == dcode_end_parallel_region2) return;  // writes nothing and opens nothing
  if (trace_only_code(code) && !cprint_trace_mode()) return;
  cprint_set_line_length(0);
  text("#pragma ");
  cprint_pragma_mode() = true;
  const bool opens = cprint_pragma(d);
  cprint_pragma_mode() = false;
  if (opens) {
    cprint_flush_line();
    cprint_new_line(cs(" "), true);
    text("{");
    ++cprint_indent_level();
  }
}

}  // namespace lor
