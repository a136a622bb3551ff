// Cparse: the C parser driver and the parse of one program unit.
#include "c_layer/c_parser.hpp"

#include <vector>

#include "c_layer/c_actions.hpp"
#include "c_layer/c_declarations.hpp"
#include "c_layer/c_expression_checks.hpp"
#include "c_layer/c_grammar_tables.hpp"
#include "c_layer/c_scanner.hpp"
#include "c_layer/c_statement_shims.hpp"
#include "c_types/cparser_pools.hpp"
#include "foundation/rt_errors.hpp"

namespace lor {
namespace {

struct cparse_module_state {
  cparse_context context;
  std::uint8_t pass_through = 0;
  std::FILE* report_stream = nullptr;
};
cparse_module_state st;

constexpr int32_t no_lookahead = -2;

// The state and value stacks of one parse: the first 512 entries in the parse routine's frame,
// then storage of twice the size as often as the parse needs it, up to 10000 entries.
class parse_stacks {
 public:
  int32_t capacity() const { return capacity_; }
  std::int16_t* states() { return states_; }
  token_record** values() { return values_; }

  // Doubles the capacity, at most to the limit; false when it is there already.
  bool grow() {
    if (capacity_ >= cparse_max_stack) return false;
    int32_t bigger = capacity_ * 2;
    if (bigger > cparse_max_stack) bigger = cparse_max_stack;
    std::vector<std::int16_t> new_states(static_cast<std::size_t>(bigger));
    std::vector<token_record*> new_values(static_cast<std::size_t>(bigger));
    for (int32_t i = 0; i < capacity_; ++i) {
      new_states[static_cast<std::size_t>(i)] = states_[i];
      new_values[static_cast<std::size_t>(i)] = values_[i];
    }
    heap_states_.swap(new_states);
    heap_values_.swap(new_values);
    states_ = heap_states_.data();
    values_ = heap_values_.data();
    capacity_ = bigger;
    return true;
  }

 private:
  std::int16_t frame_states_[cparse_initial_stack] = {};
  token_record* frame_values_[cparse_initial_stack] = {};
  std::vector<std::int16_t> heap_states_;
  std::vector<token_record*> heap_values_;
  std::int16_t* states_ = frame_states_;
  token_record** values_ = frame_values_;
  int32_t capacity_ = cparse_initial_stack;
};

// The terminal of a token code: 0 or less is the end of input; codes the grammar does not know,
// and codes above the last token, are the undefined token.
int32_t terminal_of(const c_grammar_table_set& t, int32_t code) {
  if (code <= 0) return 0;
  if (code > t.max_token_code) return c_grammar_undefined_symbol;
  return t.translate[code];
}

// The packed-table entry of a state for a terminal, or false when the state has none.
bool packed_action(const c_grammar_table_set& t, int32_t state, int32_t terminal, int32_t& entry) {
  int32_t base = t.pact[state];
  if (base == t.pact_ninf) return false;
  int32_t index = base + terminal;
  if (index < 0 || index > t.last || t.check[index] != terminal) return false;
  entry = t.table[index];
  return true;
}

bool is_error_entry(const c_grammar_table_set& t, int32_t entry) { return entry == 0 || entry == t.table_ninf; }

// The state after a reduction to the left-hand side from the state now on top.
int32_t goto_state(const c_grammar_table_set& t, int32_t lhs, int32_t top_state) {
  int32_t nonterminal = lhs - t.token_count;
  int32_t index = t.pgoto[nonterminal] + top_state;
  if (index >= 0 && index <= t.last && t.check[index] == top_state) return t.table[index];
  return t.defgoto[nonterminal];
}

}  // namespace

cparse_context& cparse_state() { return st.context; }

std::uint8_t unit_pass_through() { return st.pass_through; }
void unit_set_pass_through(std::uint8_t value) { st.pass_through = value; }

std::FILE* cparse_report_stream() { return st.report_stream; }

void cparse_dump_tree(const token_record* token, const char* title) {
  if (st.report_stream == nullptr) return;
  if (title != nullptr) std::fprintf(st.report_stream, "%s\n", title);
  cexpr_dump_tree(token, 1);
}

int32_t cparse_lalr_driver() {
  const c_grammar_table_set& t = c_grammar_tables();
  parse_stacks stacks;
  std::int16_t* ss = stacks.states();
  token_record** vs = stacks.values();

  int32_t top = 0;  // index of the current state
  int32_t state = 0;
  int32_t countdown = 0;  // real tokens to shift before syntax errors are reported again
  int32_t lookahead = no_lookahead;
  int32_t terminal = 0;
  token_record* lookahead_value = nullptr;
  token_record* result = nullptr;  // a rule's value; kept from the previous reduction for empty rules
  int32_t rule = 0;

  vs[0] = nullptr;  // placeholder below the first state
  ss[0] = 0;

  // Reads a lookahead when none is held.
  auto fetch = [&]() {
    if (lookahead != no_lookahead) return;
    const bool queued = cscan_queue_head() != nullptr;  // the rest of a '#' line the parser reads
    int32_t code = cscan_next_token();
    lookahead_value = cscan_current_token();
    lookahead = code <= 0 ? 0 : code;
    terminal = terminal_of(t, lookahead);
    // The pragma lines read before a C `if` stand before it: its token takes them now, while
    // the statement before it may still wait for this lookahead to end.
    if (!queued && lookahead == IF && lookahead_value != nullptr) cshim_take_leading_directives(lookahead_value);
  };

  enum class step { push, decide, reduce, error, recover };
  step next = step::decide;
  for (;;) {
    switch (next) {
      case step::push:
        // The new state goes on the stack (the value is already there).
        ++top;
        ss[top] = static_cast<std::int16_t>(state);
        if (top >= stacks.capacity() - 1) {
          if (!stacks.grow()) {
            c_report_syntax_error(c_parser_stack_overflow_text);
            return cparse_stack_overflow;
          }
          ss = stacks.states();
          vs = stacks.values();
          if (top >= stacks.capacity() - 1) return cparse_abandoned;
        }
        next = step::decide;
        break;

      case step::decide: {
        int32_t entry = 0;
        if (t.pact[state] == t.pact_ninf) {
          rule = t.defact[state];
          next = rule == 0 ? step::error : step::reduce;
          break;
        }
        fetch();
        if (!packed_action(t, state, terminal, entry)) {
          rule = t.defact[state];
          next = rule == 0 ? step::error : step::reduce;
          break;
        }
        if (is_error_entry(t, entry)) {
          next = step::error;
          break;
        }
        if (entry < 0) {
          rule = -entry;
          next = step::reduce;
          break;
        }
        if (entry == t.final_state) return cparse_accepted;
        // Shift.
        if (lookahead != 0) lookahead = no_lookahead;
        vs[top + 1] = lookahead_value;
        if (countdown > 0) --countdown;
        state = entry;
        next = step::push;
        break;
      }

      case step::reduce: {
        int32_t length = t.r2[rule];
        if (length > 0) result = vs[top + 1 - length];
        if (c_grammar_rule_action(rule, &vs[top], result) != 0) return cparse_accepted;
        // An action may have turned the lookahead into another token (a keyword into a name in a
        // pragma's identifier list): its record is what the parser reads.
        if (lookahead > 0 && lookahead_value != nullptr && lookahead_value->code != lookahead) {
          lookahead = lookahead_value->code;
          terminal = terminal_of(t, lookahead);
        }
        top -= length;
        state = goto_state(t, t.r1[rule], ss[top]);
        vs[top + 1] = result;
        next = step::push;
        break;
      }

      case step::error:
        if (countdown == 0) c_report_syntax_error("parse error");
        if (countdown == 3) {
          // An error right after a recovery: give up at the end of input, else drop the token.
          if (lookahead == 0) return cparse_abandoned;
          lookahead = no_lookahead;
        }
        countdown = 3;
        next = step::recover;
        break;

      case step::recover: {
        // Down the stack to a state whose entry for the error token shifts it or reduces.
        int32_t entry = 0;
        if (packed_action(t, state, c_grammar_error_symbol, entry) && !is_error_entry(t, entry)) {
          if (entry < 0) {
            rule = -entry;
            next = step::reduce;
            break;
          }
          if (entry == t.final_state) return cparse_accepted;
          vs[top + 1] = lookahead_value;
          state = entry;
          next = step::push;
          break;
        }
        if (top == 0) return cparse_abandoned;
        --top;
        state = ss[top];
        break;
      }
    }
  }
}

int32_t cparse_unit(std::uint8_t& syntax_errors, std::uint8_t& optimisable) {
  if (!cparser_pools_created()) cparser_pools_create();
  st.report_stream = rt_primary_report_stream();

  // The per-unit context; the records and tokens it pointed at went with the last unit's pool.
  cparse_context& c = st.context;
  c.decl_specifiers = nullptr;
  c.specifier_stack = nullptr;
  c.current_function = nullptr;
  c.loop_depth = 0;
  c.switch_depth = 0;
  c.constant_depth = 0;
  c.optimisable = 0;
  cdecl_unit_reset();

  cunit_start();
  int32_t status = cparse_lalr_driver();
  cscan_after_parse();
  cscan_reset_pools();
  cunit_end();

  syntax_errors = (status != cparse_accepted || c_error_count() > 0) ? 1 : 0;
  optimisable = c.optimisable;
  return status;
}

void cparse_reset() {
  st = cparse_module_state{};
  cparser_pools_forget();
}

}  // namespace lor
