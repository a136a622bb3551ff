// Cpragmalines: '#' lines and the pragma keyword table (see the header).
#include "c_layer/c_pragma_lines.hpp"

#include <cstring>

#include "c_layer/c_parser.hpp"
#include "c_layer/c_pragma_actions.hpp"
#include "c_layer/c_pragma_items.hpp"
#include "c_layer/cpdata.hpp"
#include "c_types/cpdata_symbol_types.hpp"
#include "c_types/cpdata_type_node.hpp"
#include "foundation/avl_tree.hpp"
#include "foundation/heap.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/switch_block.hpp"
#include "ir/blocks.hpp"
#include "ir/exprutil.hpp"
#include "ir/expression_nodes.hpp"
#include "ir/sym_scopes.hpp"
#include "ir/symutil.hpp"
#include "symbolic/assertion_db.hpp"

namespace lor {
namespace {

// The keyword texts in the order they are entered.
constexpr pragma_keyword_entry keyword_entries[] = {
    {"serial", -1},
    {"concurrent", -2},
    {"vector", -3},
    {"call", -4},
    {"no", -5},
    {"side", -6},
    {"effects", -7},
    {"expand", -8},
    {"routine", -9},
    {"storage", -10},
    {"padding", -11},
    {"concurrentize", -12},
    {"vectorize", -13},
    {"parallel", -14},
    {"shared", -15},
    {"local", -16},
    {"byvalue", -17},
    {"reduction", -18},
    {"pfor", -19},
    {"iterate", -20},
    {"ordered", -21},
    {"psections", -22},
    {"pname", -23},
    {"pwait", -24},
    {"critical", -25},
    {"order", -26},
    {"one", -27},
    {"processor", -28},
    {"synchronize", -29},
    {"set", -30},
    {"schedtype", -31},
    {"chunksize", -32},
    {"numthreads", -33},
    {"inline", -34},
    {"noinline", -35},
    {"ipa", -36},
    {"noipa", -37},
    {"here", -38},
    {"global", -39},
    {"name", -40},
    {"dependson", -41},
    {"independent", -42},
    {"simple", -43},
    {"dynamic", -44},
    {"interleave", -45},
    {"gss", -46},
    {"runtime", -47},
    {"enter", -48},
    {"exit", -49},
    {"gate", -50},
    {"distinct", -51},
    {"arl", -52},
    {"once", -53},
    {"optimize", -54},
    {"roundoff", -55},
    {"scalaroptimize", -56},
    {"dependencegraph", -57},
    {"arclimit", -58},
    {"limit", -59},
    {"minconcurrent", -60},
    {"cthreshold", -61},
    {"each_invariant_if_growth", -62},
    {"max_invariant_if_growth", -63},
    {"minvector", -64},
    {"minvectorconcurrent", -65},
    {"unroll", -66},
    {"message", -67},
    {"MESSAGE", -67},
    {"linkage", -68},
    {"__linkage", -68},
    {"__LINKAGE", -68},
    {"dictionary", -69},
    {"DICTIONARY", -69},
    {"module", -70},
    {"MODULE", -70},
    {"enable", -71},
    {"ENABLE", -71},
    {"disable", -72},
    {"DISABLE", -72},
    {"save", -73},
    {"SAVE", -73},
    {"restore", -74},
    {"RESTORE", -74},
    {"ignore_dependency", -75},
    {"IGNORE_DEPENDENCY", -75},
    {"safe_call", -76},
    {"SAFE_CALL", -76},
    {"sequential_loop", -77},
    {"SEQUENTIAL_LOOP", -77},
    {"builtins", -78},
    {"BUILTINS", -78},
    {"nobuiltins", -79},
    {"NOBUILTINS", -79},
    {"standard", -80},
    {"STANDARD", -80},
    {"nostandard", -81},
    {"NOSTANDARD", -81},
    {"member_alignment", -82},
    {"MEMBER_ALIGNMENT", -82},
    {"nomember_alignment", -83},
    {"NOMEMBER_ALIGNMENT", -83},
    {"_LOR", -84},
    {"region", -85},
    {"last", -86},
    {"unordered", -87},
    {"blocked", -88},
    {"section", -89},
    {"initialize", -90},
    {"end", -91},
    {"unknown_control_flow", -92},
    {"if", -93},
    {"extern_model", -94},
    {"use_linkage", -95},
    {"intrinsic", -96},
    {"int_to_unsigned", -97},
    {"__printf_args", -98},
    {"__scanf_args", -99},
    {"apge", -100},
    {"ident", -101},
    {"assert", -102},
    {"ignore", -103},
    {"dependence", -104},
    {"hoist_loop_invariants", -105},
    {"pack", -106},
};
static_assert(sizeof(keyword_entries) / sizeof(keyword_entries[0]) == pragma_keyword_text_count);

// The packed text that the keyword texts live in begins with the two words of the pragma head.
constexpr const char pragma_word[] = "pragma";
constexpr const char dollar_pragma_word[] = "$pragma";

// Front-end messages of this module.
constexpr int32_t msg_unknown_control_flow = 156;

// Member alignment of the packing pragmas: the host's natural alignment (the largest member
// alignment of LP64), one byte for packed members.
constexpr int32_t natural_member_alignment = 16;
// Set by nomember_alignment; with 1, no padding is asked for between members.
constexpr int32_t packed_member_alignment = 1;

struct keyword_node : avl_node {
  int32_t code = 0;
};

// Directive chains live in two places. The line chain collects the cells of the current '#' line,
// and when the next line starts it moves as one element to the end of the pending list. Consumers
// take pending chains first, which keeps source order.
struct pragma_lines_state {
  bool initialised = false;
  avl_node* keywords = nullptr;
  int32_t keyword_count = 0;
  // The next token to read. An item that returns go_on must have moved it, or the line ends as
  // unrecognized.
  token_record* cursor = nullptr;
  // The '#' token of the line: messages about the whole line point at it, and the pass-through
  // spells the line again from here.
  token_record* head = nullptr;
  bool prefix = false;
  expression_node* line_head = nullptr;
  // The last element of the line chain, kept so that appending need not walk from the head.
  expression_node* line_tail = nullptr;
  expression_node* pending_head = nullptr;  // list nodes, each holding one chain
  expression_node* pending_tail = nullptr;
  loop_schedule_settings schedule;
  bool here_scope = false;
};
pragma_lines_state st;

// How an item ends the line (or lets the loop go on).
enum class outcome { go_on, consumed, parsed, pass_through, unrecognized, dropped, discarded };

int32_t code_of(const token_record* t) { return t != nullptr ? t->code : 0; }
bool is_eol(const token_record* t) { return t == nullptr || t->code == END_DIRECTIVE; }
token_record* next_of(const token_record* t) { return t != nullptr ? t->right : nullptr; }
counted_string text_of(const token_record* t) {
  return t != nullptr && t->text != nullptr ? cs(t->text, static_cast<int32_t>(std::strlen(t->text))) : cs("");
}
// A string token of a '#' line: an IDENTIFIER whose text begins with a quote.
bool is_string_token(const token_record* t) {
  // Strings on '#' lines carry the code IDENTIFIER, so the first character decides. Reading the
  // second character after an L is within bounds, since the terminator is there at least.
  return t != nullptr && t->code == IDENTIFIER && t->text != nullptr &&
         (t->text[0] == '"' || (t->text[0] == 'L' && t->text[1] == '"'));
}

// The operator is checked before the right operand is read, because a node without a right operand
// also ends the chain. A null chain gives null.
expression_node* chain_end(expression_node* chain) {
  expression_node* e = chain;
  while (e != nullptr && op_has_right(e->type_of_operation) && e->right.node() != nullptr) e = e->right_node();
  return e;
}

void move_line_chain_to_pending() {
  if (st.line_head == nullptr) return;
  // The wrapper keeps the chains of separate lines apart: each list node holds one line's chain as
  // its left operand, and its right operand leads to the next line's.
  expression_node* node = expr_make_op(st.line_head, op_list, nullptr);
  if (st.pending_head == nullptr)
    st.pending_head = node;
  else
    st.pending_tail->set_right_node(node);
  st.pending_tail = node;
  st.line_head = st.line_tail = nullptr;
}

void free_line_chain() {
  if (st.line_head != nullptr) expr_free_tree(st.line_head);
  st.line_head = st.line_tail = nullptr;
}

// --- The items. ---

// "(" names ")" EOL, the names checked and skipped.
bool names_in_parentheses(token_record* paren) {
  if (code_of(paren) != '(') return false;
  // Skipping turns keyword codes in the list into IDENTIFIER, so a name such as "local" is
  // accepted. An empty "()" passes as well.
  token_record* after = pragma_skip_name_list(next_of(paren));
  return code_of(after) == ')' && is_eol(next_of(after));
}

// A word that must end the line: otherwise message 174 about what follows.
bool alone(token_record* word) {
  // The message is given here, so callers answer a false result with dropped; unrecognized would
  // add a second message to the same line.
  if (is_eol(next_of(word))) return true;
  pragma_report(msg_end_expected, next_of(word));
  return false;
}

bool is_name(const token_record* t) { return t != nullptr && (t->code == IDENTIFIER || t->code < 0); }
// Compares the spelling, which also works for words that have no keyword code, such as push and
// pop.
bool text_is(const token_record* t, const char* word) {
  return is_name(t) && t->text != nullptr && std::strcmp(t->text, word) == 0;
}

// The token after the '(' that must follow the keyword; without it message 172
// and nil, and the line is dropped.
token_record* after_left_paren(token_record* keyword) {
  token_record* t = next_of(keyword);
  if (code_of(t) != '(') {
    pragma_report(msg_left_paren, st.head);
    return nullptr;
  }
  return next_of(t);
}

// pack(n), and the host's pack(push), pack(push, n), pack(pop), pack(). Checked whole first;
// only 1, 2, 4, 8 and 16 are alignments (any other n would break the layout): message 45 and the
// line is discarded, so no compiler sees it either.
outcome pack_item(token_record* keyword) {
  enum class form { set, push, push_set, pop, reset } f = form::set;
  token_record* t = after_left_paren(keyword);
  if (t == nullptr) return outcome::dropped;
  std::int64_t n = 0;
  token_record* number = nullptr;
  if (text_is(t, "push")) {
    t = next_of(t);
    f = form::push;
    // A bare push goes straight to the ')' check. After a comma a number is required, and "push,"
    // alone is an error.
    if (code_of(t) == ',') {
      t = next_of(t);
      if (!pragma_read_number(t, n, number)) {
        pragma_report(msg_integer_expected, st.head);
        return outcome::dropped;
      }
      f = form::push_set;
    }
  } else if (text_is(t, "pop")) {
    t = next_of(t);
    f = form::pop;
  } else if (code_of(t) == ')') {
    f = form::reset;
  } else if (!pragma_read_number(t, n, number)) {
    pragma_report(msg_integer_expected, st.head);
    return outcome::dropped;
  }
  if (code_of(t) != ')') {
    pragma_report(msg_right_paren, st.head);
    return outcome::dropped;
  }
  t = next_of(t);
  // One ';' after the closing parenthesis is tolerated.
  if (code_of(t) == ';') t = next_of(t);
  if (!is_eol(t)) {
    pragma_report(msg_end_expected, t);
    return outcome::dropped;
  }
  if (f == form::set || f == form::push_set) {
    // Tested after the syntax and before any alignment call, so a refused line changes nothing.
    // pack(3) is reported and discarded: unlike a dropped line, it is not spelled again for the
    // output.
    if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16) {
      pragma_report(msg_unrecognized, st.head);
      return outcome::discarded;
    }
  }
  switch (f) {
    case form::set:
      member_alignment_set(static_cast<int32_t>(n));
      break;
    case form::push:
      member_alignment_push();
      break;
    case form::push_set:
      // The push has to come first: it saves the alignment in force before n replaces it, which is
      // what a later pop brings back.
      member_alignment_push();
      member_alignment_set(static_cast<int32_t>(n));
      break;
    case form::pop:
      member_alignment_pop();
      break;
    case form::reset:
      // Empty parentheses go back to the natural alignment of 16 and leave the stack depth alone.
      member_alignment_set(natural_member_alignment);
      break;
  }
  st.cursor = t;
  return outcome::consumed;
}

outcome member_alignment_item(token_record* keyword) {
  token_record* t = next_of(keyword);
  if (is_eol(t)) {
    member_alignment_set(natural_member_alignment);
    return outcome::consumed;
  }
  const int32_t c = code_of(t);
  // Besides standing alone, the word takes just save or restore.
  if (c != pk_save && c != pk_restore) return outcome::unrecognized;
  if (!alone(t)) return outcome::dropped;
  if (c == pk_save) {
    // A save on a full stack and a restore at depth 1 do nothing and give no message, so the stack
    // stays within its size and its lowest entry is kept.
    if (member_alignment_depth() < member_alignment_stack_size) member_alignment_push();
  } else if (member_alignment_depth() > 1) {
    member_alignment_pop();
  }
  return outcome::consumed;
}

// The bounds of a numeric item.
struct numeric_item {
  // The keyword code that selects the row.
  int32_t code;
  int32_t min;
  int32_t max_option;  // the option whose maximum is the bound, or 0 for a fixed maximum
  int32_t max;
  int32_t max_message;
  int32_t min_message;
  // Receives the value after clipping, so it need not check the range again.
  void (*setter)(int32_t);
};

// The item function asks this table before its switch, so a further number-in-parentheses item
// needs a row here and no case there. The two message columns are for a value above the maximum
// and one below the minimum, in that order.
constexpr numeric_item numeric_items[] = {
    {pk_optimize, 0, 17, 0, 113, 114, &pragma_set_optimize},
    {pk_roundoff, 0, 18, 0, 115, 116, &pragma_set_roundoff},
    {pk_scalaroptimize, 0, 72, 0, 117, 118, &pragma_set_scalaroptimize},
    {pk_arclimit, 0, 0, 5000, 121, 122, &pragma_set_arclimit},
    {pk_limit, 0, 0, 999999, 123, 124, &pragma_set_limit},
    {pk_minconcurrent, 0, 0, 999999, 125, 126, &pragma_set_minconcurrent},
    {pk_cthreshold, -100, 0, 100, 127, 128, &pragma_set_cthreshold},
    {pk_each_invariant_if_growth, 0, 73, 0, 129, 130, &pragma_set_each_invariant_if_growth},
    {pk_max_invariant_if_growth, 0, 74, 0, 131, 132, &pragma_set_max_invariant_if_growth},
    {pk_minvector, 0, 0, 999999, 133, 134, &pragma_set_minvector},
    {pk_minvectorconcurrent, 0, 0, 999999, 135, 136, &pragma_set_minvectorconcurrent},
    {pk_hoist_loop_invariants, 0, 0, 3, 168, 169, &pragma_set_hoist_loop_invariants},
};

const numeric_item* numeric_item_of(int32_t code) {
  for (const numeric_item& n : numeric_items)
    if (n.code == code) return &n;
  return nullptr;
}

outcome numeric(const numeric_item& item, token_record* keyword) {
  if (!st.prefix) return outcome::pass_through;
  // An option's maximum is looked up when the item is read and not when the table is built. As an
  // example of a fixed bound, arclimit(6000) gives message 121 and sets 5000.
  const int32_t max = item.max_option != 0 ? kernel_option_values.maximum[item.max_option] : item.max;
  token_record* cursor = keyword;
  int32_t value = 0;
  // The reader has already reported the failure. It moved a local cursor, so st.cursor still
  // stands at the keyword.
  if (!pragma_int_argument(cursor, value, max, item.min, item.max_message, item.min_message)) return outcome::dropped;
  item.setter(value);
  st.cursor = cursor;
  // More items may follow on the same line, as in "arclimit(100) limit(200)".
  return outcome::go_on;
}

// A number clipped to 0..999999 with its two messages.
int32_t clipped_count(std::int64_t value, token_record* number, int32_t max_message, int32_t min_message) {
  // Bringing the value into 0..999999 first makes the final narrowing to 32 bits lossless.
  constexpr int32_t most = 999999;
  if (value > most) {
    pragma_report(max_message, number);
    return most;
  }
  if (value < 0) {
    pragma_report(min_message, number);
    return 0;
  }
  return static_cast<int32_t>(value);
}

outcome unroll_item(token_record* keyword) {
  if (!st.prefix) return outcome::pass_through;
  token_record* t = after_left_paren(keyword);
  if (t == nullptr) return outcome::dropped;
  std::int64_t values[3] = {};
  token_record* numbers[3] = {};
  int32_t count = 0;
  for (;;) {
    if (!pragma_read_number(t, values[count], numbers[count])) {
      pragma_report(msg_integer_expected, st.head);
      return outcome::dropped;
    }
    ++count;
    // The third number ends the loop whatever follows it, so a fourth one is caught by the ')'
    // check and no array is indexed past its end.
    if (count == 3 || code_of(t) != ',') break;
    t = next_of(t);
  }
  if (code_of(t) != ')') {
    pragma_report(msg_right_paren, st.head);
    return outcome::dropped;
  }
  constexpr int32_t max_messages[3] = {137, 139, 166};
  constexpr int32_t min_messages[3] = {138, 140, 167};
  // Setters and messages go by position: unroll(4, 2) calls the first setter with 4 and the second
  // with 2 and leaves the third option alone. None is called until the ')' has been seen.
  void (*const setters[3])(int32_t) = {&pragma_set_unroll, &pragma_set_unroll2, &pragma_set_unroll3};
  for (int32_t k = 0; k < count; ++k)
    setters[k](clipped_count(values[k], numbers[k], max_messages[k], min_messages[k]));
  st.cursor = next_of(t);
  return outcome::go_on;
}

outcome arl_item(token_record* keyword) {
  token_record* t = after_left_paren(keyword);
  if (t == nullptr) return outcome::dropped;
  std::int64_t n = 0;
  token_record* number = nullptr;
  if (!pragma_read_number(t, n, number)) {
    pragma_report(msg_integer_expected, st.head);
    return outcome::dropped;
  }
  // The prefix is tested after the number, so a line without _LOR still gets the messages for a
  // missing '(' or number.
  if (!st.prefix) return outcome::pass_through;
  if (code_of(t) != ')') {
    pragma_report(msg_right_paren, st.head);
    return outcome::dropped;
  }
  int32_t value = 0;
  // The range is 0 to 4: arl(7) gives message 111 and sets 4, and a negative number gives message
  // 112 and sets 0.
  if (n > 4) {
    pragma_report(111, number);
    value = 4;
  } else if (n < 0) {
    pragma_report(112, number);
    value = 0;
  } else {
    value = static_cast<int32_t>(n);
  }
  // The same level test as for routine lists: outside any routine body the value is set for global
  // scope, inside one for file scope.
  const bool file_level = current_scope_level() < 2;
  opt_set_value(101, value, file_level ? scope_global : scope_file, false);
  st.cursor = next_of(t);
  return outcome::go_on;
}

outcome dependencegraph_item(token_record* keyword) {
  if (!st.prefix) return outcome::pass_through;
  token_record* t = next_of(keyword);
  if (is_eol(t)) {
    // The bare word does the same as the letters "is": options 88 and 87 both become 1.
    pragma_set_depgraph_level(true);
    pragma_set_depgraph_s(true);
    st.cursor = t;
    return outcome::go_on;
  }
  if (code_of(t) != '(') {
    // The unexpected token is reported and then becomes the start of the next item, so the rest of
    // the line is still read.
    pragma_report(msg_end_expected, t);
    st.cursor = t;
    return outcome::go_on;
  }
  // The reader moves t only when it succeeds. Its dropped result means that a message is already
  // out.
  switch (pragma_dependencegraph_letters(t)) {
    case depgraph_letters_done:
      st.cursor = t;
      return outcome::go_on;
    case depgraph_letters_unrecognized:
      return outcome::unrecognized;
    default:
      return outcome::dropped;
  }
}

outcome distinct_item(token_record* keyword) {
  token_record* t = next_of(keyword);
  if (code_of(t) != '(') {
    pragma_report(msg_left_paren, st.head);
    return outcome::dropped;
  }
  // The '(' is checked before the prefix, so its absence is reported on lines without _LOR too.
  if (!st.prefix) return outcome::pass_through;
  t = next_of(t);
  token_record* end = pragma_distinct_list(t);
  if (end == nullptr) return outcome::unrecognized;
  // The pairs were recorded while the list was read; dropping the line here does not take them
  // back.
  if (code_of(end) != ')') {
    pragma_report(msg_right_paren, st.head);
    return outcome::dropped;
  }
  st.cursor = next_of(end);
  return outcome::go_on;
}

outcome schedule_item(token_record* keyword) {
  if (switch_block.schedule_pragmas == 0) return outcome::unrecognized;
  if (!st.prefix) return outcome::pass_through;
  token_record* t = keyword;
  // "set" is an optional lead word: "set chunksize(8)" and "chunksize(8)" reach the clause reader
  // in the same way.
  if (t->code == pk_set) {
    t = next_of(t);
    const int32_t c = code_of(t);
    if (c != pk_schedtype && c != pk_chunksize && c != pk_numthreads) return outcome::unrecognized;
  }
  // The clause reader gives its own messages and leaves t where it stopped. After "chunksize 5"
  // that is the 5, which the line loop then finds unrecognized.
  pragma_schedule_clause(t);
  st.cursor = t;
  return outcome::go_on;
}

outcome routine_list_item(token_record* keyword, bool needs_prefix) {
  if (needs_prefix && !st.prefix) return outcome::pass_through;
  token_record* t = keyword;
  pragma_routine_list(keyword->code, t);
  st.cursor = t;
  return outcome::go_on;
}

void assert_properties(expression_node* list) {
  // With assertions off nothing is recorded in the database, but the caller still adds the
  // directive cell with its list.
  if (switch_block.assertions_on == 0) return;
  for (expression_node* cell = list; cell != nullptr; cell = cell->right_node()) {
    const expression_node* reference = cell->left_node();
    if (reference != nullptr) assertdb_add_property(reference->right_value(), 4, block_spare());
  }
}

outcome assert_item(token_record* keyword) {
  token_record* ignore = next_of(keyword);
  token_record* dependence = next_of(ignore);
  // All three words are required, and this is tested before the prefix: "assert" followed by
  // anything else is reported even without _LOR.
  if (code_of(ignore) != pk_ignore || code_of(dependence) != pk_dependence) return outcome::unrecognized;
  if (!st.prefix) return outcome::pass_through;
  token_record* t = next_of(dependence);
  if (is_eol(t)) {
    // Without names the assertion covers the next construct through option 11, and the property is
    // recorded for symbol 0 in place of a named one.
    opt_set_value(11, 1, scope_next_construct, false);
    if (switch_block.assertions_on != 0) assertdb_add_property(0, 4, block_spare());
    return outcome::consumed;
  }
  if (code_of(t) != '(') return outcome::unrecognized;
  t = next_of(t);
  expression_node* list = pragma_assert_name_list(t);
  if (code_of(t) != ')') {
    // Until it is linked into the line chain the list belongs to this function, so the error path
    // has to free it.
    if (list != nullptr) expr_free_tree(list);
    pragma_report(msg_right_paren, st.head);
    return outcome::dropped;
  }
  // The properties are read from the list before it is handed over to the chain as the argument of
  // the directive cell.
  assert_properties(list);
  pragma_line_chain_append(expr_make_pair(dcode_assert_ignore_dependence, list));
  st.cursor = next_of(t);
  return outcome::go_on;
}

outcome no_item(token_record* keyword) {
  token_record* t = next_of(keyword);
  if (code_of(t) == pk_side) {
    token_record* effects = next_of(t);
    if (code_of(effects) != pk_effects) return outcome::unrecognized;
    token_record* paren = next_of(effects);
    if (code_of(paren) != '(') {
      pragma_report(msg_left_paren, st.head);
      return outcome::dropped;
    }
    if (!st.prefix) return outcome::pass_through;
    token_record* cursor = next_of(paren);
    // Functions are marked while the names are read. If the ')' is missing, the list is freed but
    // the marks and any new declarations stay.
    expression_node* list = pragma_no_side_effects_list(cursor);
    if (code_of(cursor) != ')') {
      if (list != nullptr) expr_free_tree(list);
      pragma_report(msg_right_paren, st.head);
      return outcome::dropped;
    }
    directive_cell_add_by_code(dcode_no_side_effects, list);
    st.cursor = next_of(cursor);
    return outcome::go_on;
  }
  if (!st.prefix) return outcome::pass_through;
  const int32_t c = code_of(t);
  if (c != pk_concurrentize && c != pk_vectorize) return outcome::unrecognized;
  if (!alone(t)) return outcome::dropped;
  // These two cells have no argument, so the next cell of the chain follows them directly.
  directive_cell_add_by_code(c == pk_concurrentize ? dcode_no_concurrentize : dcode_no_vectorize, nullptr);
  // The word was shown to stand last on the line, so there is nothing left to go on with.
  return outcome::consumed;
}

outcome concurrent_item(token_record* keyword) {
  token_record* t = next_of(keyword);
  // The bare word goes to the grammar even without _LOR, which is why this test comes before the
  // prefix test. The longer forms, "concurrent call" and "concurrent ignore call", need the
  // prefix.
  if (is_eol(t)) return outcome::parsed;
  if (!st.prefix) return outcome::pass_through;
  if (code_of(t) == pk_call) return outcome::parsed;
  if (code_of(t) == pk_ignore && code_of(next_of(t)) == pk_call) return outcome::parsed;
  return outcome::unrecognized;
}

// A name of a directive's list: an identifier or a keyword word, not a string or a number.
bool plain_name(const token_record* t) {
  // Strings have the code IDENTIFIER too, so is_name alone would let them through.
  if (!is_name(t) || is_string_token(t) || t->text == nullptr) return false;
  const char c = t->text[0];
  return c == '_' || c == '$' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// An optional list of names (none, "(" names ")", or names) at t, ending the line.
bool optional_names_to_end(const token_record* t) {
  if (is_eol(t)) return true;
  const bool parenthesised = code_of(t) == '(';
  if (parenthesised) t = next_of(t);
  for (;;) {
    if (!plain_name(t)) return false;
    t = next_of(t);
    if (code_of(t) != ',') break;
    t = next_of(t);
  }
  if (parenthesised) {
    if (code_of(t) != ')') return false;
    t = next_of(t);
  }
  return is_eol(t);
}

// Whether the line from the word on has the form the directive grammar reads for it: "message"
// with "enable", "disable", "save" or "restore" and an optional name list; "dictionary" and a
// string; "module" and two names; "sequential_loop" alone; "safe_call" and "ignore_dependency"
// with an optional name list.
bool grammar_form(const token_record* word) {
  const token_record* t = next_of(word);
  switch (word->code) {
    case pk_message: {
      const int32_t c = code_of(t);
      // For message("text") the next token is '(', so the form does not match and the item
      // function sends the line to the output.
      return (c == pk_enable || c == pk_disable || c == pk_save || c == pk_restore) && optional_names_to_end(next_of(t));
    }
    case pk_dictionary:
      return is_string_token(t) && is_eol(next_of(t));
    case pk_module: {
      // A word that mark_keywords has given a keyword code is not taken as a module name here; a
      // DOLLAR_PRAGMA token is.
      auto module_name = [](const token_record* x) {
        return code_of(x) == DOLLAR_PRAGMA || (code_of(x) == IDENTIFIER && plain_name(x));
      };
      return module_name(t) && module_name(next_of(t)) && is_eol(next_of(next_of(t)));
    }
    case pk_sequential_loop:
      return is_eol(t);
    default:
      return optional_names_to_end(t);
  }
}

// The item the word at the cursor starts.
outcome item(token_record* t) {
  const bool vax = switch_block.vax_pragmas != 0;
  const bool packing = switch_block.vax_packing != 0;
  const int32_t c = t->code;
  // Comes before the switch, which therefore has no cases for the numeric words.
  if (const numeric_item* n = numeric_item_of(c)) return numeric(*n, t);
  switch (c) {
    case pk_serial:
    case pk_vector:
    case pk_concurrentize:
    case pk_vectorize:
      if (!st.prefix) return outcome::pass_through;
      return alone(t) ? outcome::parsed : outcome::dropped;
    case pk_concurrent:
      return concurrent_item(t);
    case pk_padding:
      if (!st.prefix) return outcome::pass_through;
      // The parentheses are checked here so that the grammar receives the line in a form already
      // known to be whole.
      return names_in_parentheses(next_of(t)) ? outcome::parsed : outcome::unrecognized;
    case pk_storage:
      if (!st.prefix) return outcome::pass_through;
      if (code_of(next_of(t)) != pk_order) return outcome::unrecognized;
      return names_in_parentheses(next_of(next_of(t))) ? outcome::parsed : outcome::unrecognized;
    case pk_no:
      return no_item(t);
    case pk_if:
    case pk_synchronize:
    case pk_one:
    case pk_critical:
    case pk_ordered:
    case pk_pfor:
    case pk_local:
    case pk_shared:
    case pk_parallel:
      // Unlike the items above, these words without _LOR are reported as unrecognized and not
      // passed on silently.
      return st.prefix ? outcome::parsed : outcome::unrecognized;
    case pk_message:
    case pk_module:
    case pk_dictionary:
    case pk_sequential_loop:
    case pk_safe_call:
    case pk_ignore_dependency:
      if (!vax) return outcome::unrecognized;
      // The same word in another compiler's form (gcc's and cl's `message("text")`) is not
      // ours to parse: it goes to the output as it was written.
      return grammar_form(t) ? outcome::parsed : outcome::pass_through;
    case pk_linkage:
    case pk_extern_model:
    case pk_use_linkage:
    case pk_standard:
    case pk_nostandard:
      return vax ? outcome::pass_through : outcome::unrecognized;
    case pk_builtins:
    case pk_nobuiltins:
      if (!vax) return outcome::unrecognized;
      if (!alone(t)) return outcome::dropped;
      // The switch is changed here and the line is still written out, so the setting takes effect
      // on both sides.
      switch_block.builtins_on = c == pk_builtins ? 1 : 0;
      return outcome::pass_through;
    case pk_printf_args:
    case pk_scanf_args:
    case pk_apge:
      // Passed on whatever the prefix and the switches say.
      return outcome::pass_through;
    case pk_pack:
      return packing ? pack_item(t) : outcome::unrecognized;
    case pk_member_alignment:
      return packing ? member_alignment_item(t) : outcome::unrecognized;
    case pk_nomember_alignment:
      if (!packing) return outcome::unrecognized;
      if (!alone(t)) return outcome::dropped;
      member_alignment_set(packed_member_alignment);
      return outcome::consumed;
    case pk_once:
      // Nothing is recorded for this word; stepping over it lets the rest of the line be read.
      st.cursor = next_of(t);
      return outcome::go_on;
    case pk_unknown_control_flow:
      // The unit is kept as written, as for setjmp: its control flow is not what the IR shows.
      pragma_report(msg_unknown_control_flow, st.head);
      unit_set_pass_through(1);
      st.cursor = next_of(t);
      return outcome::go_on;
    case pk_unroll:
      return unroll_item(t);
    case pk_arl:
      return arl_item(t);
    case pk_dependencegraph:
      return dependencegraph_item(t);
    case pk_distinct:
      return distinct_item(t);
    case pk_set:
    case pk_schedtype:
    case pk_chunksize:
    case pk_numthreads:
      return schedule_item(t);
    case pk_inline:
    case pk_noinline:
      return routine_list_item(t, true);
    case pk_ipa:
    case pk_noipa:
      return routine_list_item(t, false);
    case pk_assert:
      return assert_item(t);
    default:
      return outcome::unrecognized;
  }
}

// The line's fate: the scanner's result.
std::uint8_t finish(outcome o) {
  // The result is 0 for a line the grammar is to read, and 1 for a line that is finished here.
  // Unrecognized and dropped differ only in the message, which for a dropped line was given where
  // the error was found.
  switch (o) {
    case outcome::parsed:
      pragma_token_reset(st.head);
      return 0;
    case outcome::pass_through:
      pragma_pass_through();
      return 1;
    case outcome::unrecognized:
      pragma_report(msg_unrecognized, st.head);
      pragma_pass_through();
      return 1;
    case outcome::dropped:
      pragma_pass_through();
      return 1;
    case outcome::go_on:
    case outcome::consumed:
    case outcome::discarded:
      break;
  }
  // The line is done but its directive cells stay in the line chain. The pass-through path frees
  // them.
  pragma_token_reset(st.head);
  return 1;
}

// Every IDENTIFIER from the token on whose text is a keyword takes its code.
void mark_keywords(token_record* from) {
  for (token_record* t = from; t != nullptr; t = t->right) {
    if (t->code != IDENTIFIER || t->text == nullptr) continue;
    const auto length = std::strlen(t->text);
    // Such a text is left as a plain identifier, and the limit also keeps the conversion of the
    // length to 32 bits safe.
    if (length > static_cast<std::size_t>(pragma_text_limit)) continue;
    const int32_t code = pragma_keyword_lookup(cs(t->text, static_cast<int32_t>(length)));
    if (code != 0) t->code = code;
  }
}

}  // namespace

// --- The keyword table. ---

const pragma_keyword_entry* pragma_keyword_entries(int32_t& count) {
  count = pragma_keyword_text_count;
  return keyword_entries;
}

void pragma_keywords_init() {
  st.keywords = nullptr;  // the nodes live at heap level 0 for the run; a new table starts empty
  st.keyword_count = 0;
  // The chain pointers are dropped and not freed, so this must not run while directives are still
  // waiting to be taken.
  st.line_head = st.line_tail = nullptr;
  st.pending_head = st.pending_tail = nullptr;
  st.cursor = st.head = nullptr;
  directive_kinds_init();
  for (const pragma_keyword_entry& e : keyword_entries) {
    if ((e.code == pk_extern_model || e.code == pk_use_linkage) && switch_block.vax_pragmas == 0) continue;
    pragma_keyword_add(cs(e.text, static_cast<int32_t>(std::strlen(e.text))), e.code);
  }
  st.initialised = true;
}

bool pragma_keywords_initialised() { return st.initialised; }

void pragma_keyword_add(counted_string text, int32_t code) {
  const int32_t length = text.length() < 0 ? 0 : text.length();
  // The first entry of a text wins; adding it again changes neither its code nor the count.
  if (avl_find_by_name(st.keywords, cs(text.addr, length)) != nullptr) return;
  keyword_node* node = nullptr;
  heap_allocate_permanent(node, static_cast<std::uint32_t>(sizeof(keyword_node)));
  // The allocation is raw memory, so the node has to be constructed before its fields and tree
  // links are used.
  new (node) keyword_node{};
  char* copy = nullptr;
  heap_allocate_permanent(copy, static_cast<std::uint32_t>(length + 1));
  // The tree refers to the name for as long as it exists, so the node gets its own copy with a
  // terminator and does not depend on the caller's buffer.
  std::memcpy(copy, text.addr, static_cast<std::size_t>(length));
  copy[length] = '\0';
  node->name = copy;
  // The key is the length of the name; name and key must be set before the node goes into the
  // tree.
  node->key = length;
  node->code = code;
  avl_insert_by_name(st.keywords, node);
  ++st.keyword_count;
}

int32_t pragma_keyword_lookup(counted_string text) {
  const avl_node* n = avl_find_by_name(st.keywords, text);
  // 0 can stand for "not a keyword" because every code in the table is negative.
  return n != nullptr ? static_cast<const keyword_node*>(n)->code : 0;
}

int32_t pragma_keyword_table_size() { return st.keyword_count; }

// --- Lines. ---

std::uint8_t pragma_line_process(token_record* first) {
  st.prefix = false;
  directive_list_cache_clear();
  // Done before the line is examined, so the chain of the line before is kept apart even when this
  // line turns out to be malformed.
  move_line_chain_to_pending();
  st.cursor = st.head = first;
  if (first == nullptr) return 1;
  // A null right link is refused as well, so the token after '#' can be read without a check.
  if (first->code != SHARP || first->right == nullptr) return finish(outcome::unrecognized);

  token_record* t = first->right;
  if (t->code == CONSTANT) {
    // A line marker: the scanner keeps the line numbers; the number must be plain digits.
    const counted_string number = text_of(t);
    if (number.length() > pragma_text_limit) {
      pragma_report(msg_name_too_long, st.head);
      return finish(outcome::dropped);
    }
    for (int32_t i = 0; i < number.length(); ++i) {
      if (number.addr[i] < '0' || number.addr[i] > '9') {
        pragma_report(msg_integer_expected, st.head);
        return finish(outcome::dropped);
      }
    }
    // Of a marker such as # 12 "a.c", the number and the optional file name are stepped over; what
    // follows is judged like the word after a plain '#'.
    t = t->right;
    if (is_string_token(t)) t = t->right;
    if (t == nullptr) return finish(outcome::unrecognized);
  }
  st.cursor = t;
  // Marking starts after a line marker's number and string and runs to the end of the line. From
  // here on keywords are recognised by their codes.
  mark_keywords(t);

  switch (t->code) {
    case END_DIRECTIVE:
      // Covers a lone '#' and a bare line marker: neither leaves anything in the output chain.
      return finish(outcome::consumed);
    case pk_ident:
      return finish(outcome::pass_through);
    case PRAGMA:
    case DOLLAR_PRAGMA:
      break;
    default:
      return finish(outcome::unrecognized);
  }
  t = t->right;
  if (code_of(t) == pk_lor) {
    st.prefix = true;
    t = t->right;
  }
  if (is_eol(t)) return finish(outcome::unrecognized);
  // The host compiler's symbol renames (the pre-optimization's form of the asm labels of the
  // host's headers) and its diagnostic settings (which glibc's inline bodies hold) are its own:
  // they go to the output as they are, without a warning.
  if (!st.prefix && (text_is(t, "redefine_extname") || (text_is(t, "GCC") && text_is(t->right, "diagnostic"))))
    return finish(outcome::pass_through);
  st.cursor = t;

  for (;;) {
    token_record* word = st.cursor;
    if (is_eol(word)) return finish(outcome::consumed);
    const outcome o = item(word);
    if (o != outcome::go_on) return finish(o);
    // An item that says go_on without moving the cursor would be read again without end, so the
    // line is given up here.
    if (st.cursor == word) return finish(outcome::unrecognized);  // an item that read nothing
  }
}

void pragma_report(int32_t message, token_record* token) { c_report_warning(message, token); }

void pragma_pass_through() {
  // The reset comes first: a keyword's negative code matches none of the branches below, and the
  // word would be missing from the text.
  pragma_token_reset(st.head);
  // Cells made by earlier items of the same line are removed, so that the chain holds nothing but
  // the text pieces of the whole line.
  free_line_chain();
  for (const token_record* t = st.head; t != nullptr; t = t->right) {
    const int32_t c = t->code;
    if (c == IDENTIFIER || c == CONSTANT || c == STRING_LITERAL) {
      if (t->text != nullptr) pragma_text_piece_add(text_of(t));
    } else if (c == SHARP) {
      pragma_text_piece_add(cs("#"));
    } else if (c == PRAGMA) {
      pragma_text_piece_add(cs(pragma_word));
    } else if (c == DOLLAR_PRAGMA) {
      pragma_text_piece_add(cs(dollar_pragma_word));
    } else if (c >= 1 && c <= 255) {
      const char character = static_cast<char>(c);
      pragma_text_piece_add(cs(&character, 1));
    }
  }
}

void pragma_text_piece_add(counted_string text) {
  const int32_t length = text.length() < 0 ? 0 : text.length();
  if (length == 0) return;
  int32_t number = 0;
  // Pieces have a name space of their own, so they cannot meet a program name of the same
  // spelling, and a repeated piece such as "(" reuses its symbol.
  sym_lookup_text(text, number, length, pragma_text_space);
  if (number == 0) {
    symbol_record* r = nullptr;
    sym_create_named(cs(text.addr, length), number, r, pragma_text_space);
    sym_move_newest_to_outermost(number);
    r = sym_fetch(number);
    r->symbol_class = sym_class_constant;
    sym_put(r);
    c_type_node* type = ctype_new_node(false);
    type->kind = ctype_void;
    ctype_set_for_symbol(number, type, true);
  }
  // Each piece becomes a list node and not a directive cell, which is how a reader of the chain
  // tells text from directives.
  pragma_line_chain_append(expr_make_op(expr_make_symref(number, op_ref_list), op_list, nullptr));
}

void pragma_token_reset(token_record* first) {
  for (token_record* t = first; t != nullptr; t = t->right)
    if (t->code < 0) t->code = IDENTIFIER;
}

token_record* pragma_cursor() { return st.cursor; }
void pragma_set_cursor(token_record* token) { st.cursor = token; }
token_record* pragma_head() { return st.head; }
bool pragma_prefix_flag() { return st.prefix; }

// --- Directive chains. ---

expression_node* pragma_line_chain() { return st.line_head; }

void pragma_line_chain_append(expression_node* chain) {
  // Null is accepted and leaves the chain as it is.
  if (chain == nullptr) return;
  if (st.line_head == nullptr)
    st.line_head = chain;
  else
    chain_end(st.line_tail)->set_right_node(chain);
  // The added chain may have several elements, so the tail is found by walking it to its end.
  st.line_tail = chain_end(chain);
}

expression_node* pragma_pending_list() { return st.pending_head; }

expression_node* pragma_take_pending_chain() {
  if (st.pending_head != nullptr) {
    // Oldest first: after three lines with chains A, B and C, the pending list holds A and B and
    // the line chain is C, and three calls return A, B and C. A further call returns null.
    expression_node* node = st.pending_head;
    st.pending_head = node->right_node();
    if (st.pending_head == nullptr) st.pending_tail = nullptr;
    expression_node* chain = node->left_node();
    // Only the wrapper node is freed; the chain it held now belongs to the caller.
    expr_free_node(node);
    return chain;
  }
  expression_node* chain = st.line_head;
  st.line_head = st.line_tail = nullptr;
  return chain;
}

pragma_held_directives pragma_hold_directives() {
  pragma_held_directives held{st.pending_head, st.pending_tail, st.line_head, st.line_tail};
  st.pending_head = st.pending_tail = nullptr;
  st.line_head = st.line_tail = nullptr;
  return held;
}

void pragma_held_append(pragma_held_directives& held, expression_node* chain) {
  expression_node* node = expr_make_op(chain, op_list, nullptr);
  if (held.pending_head == nullptr)
    held.pending_head = node;
  else
    held.pending_tail->set_right_node(node);
  held.pending_tail = node;
}

void pragma_restore_directives(const pragma_held_directives& held) {
  // The record's pointers are copied, but the nodes are shared and get relinked below, so a held
  // record can be restored only once.
  pragma_held_directives joined{held.pending_head, held.pending_tail, nullptr, nullptr};
  // The held line chain joins the held pending chains, as the next '#' line would move it.
  if (held.line_head != nullptr) pragma_held_append(joined, held.line_head);
  expression_node* head = joined.pending_head;
  expression_node* tail = joined.pending_tail;
  // Nothing was held, so the directives read in the meantime stay exactly where they are.
  if (head == nullptr) return;
  // Chains read since the hold come after the held ones. With H1 pending and H2 on the line when
  // held, and C1 pending and C2 on the line now, the result is H1, H2, C1, C2, all of them
  // pending.
  if (st.line_head != nullptr) move_line_chain_to_pending();
  if (st.pending_head != nullptr) tail->set_right_node(st.pending_head);
  else st.pending_tail = tail;
  st.pending_head = head;
}

// --- Settings. ---

loop_schedule_settings& pragma_loop_schedule() { return st.schedule; }
bool pragma_here_scope_flag() { return st.here_scope; }
void pragma_set_here_scope_flag(bool on) { st.here_scope = on; }

void pragma_unit_start() {
  // The chains of the previous unit went with its expression nodes.
  st.line_head = st.line_tail = nullptr;
  st.pending_head = st.pending_tail = nullptr;
  // The schedule settings and the here-scope flag do not carry over from one unit to the next. The
  // keyword table is left alone and serves the whole run.
  st.schedule = loop_schedule_settings{};
  st.here_scope = false;
  // The remembered list belongs to the previous unit, so a name added now must not be appended to
  // it.
  directive_list_cache_clear();
}

void pragma_lines_module_reset() {
  st = pragma_lines_state{};
  c_pragma_actions_module_reset();
}

}  // namespace lor
