// C pragma lines: the '#' lines of the preprocessed input and the pragma keyword table.
//
// The scanner collects a '#' line as a token list (SHARP, the line's tokens, END_DIRECTIVE) and
// hands it to pragma_line_process, which decides its fate:
//   - consumed: the line is interpreted here (option settings, schedules, routine lists,
//     assertions, packing, line markers) and leaves no text; any directive cells it made wait in
//     the line chain for the next statement;
//   - parsed: the grammar reads the tokens (the directive forms of the pragma actions);
//   - passed through: the line becomes a chain of text pieces that the C printer writes back as
//     it was (after a warning when the line was wrong).
// Every problem on a pragma line is a C front-end warning; none stops the parse.
//
// Inside a line the IDENTIFIER tokens whose text is a keyword carry the keyword's negative code
// (pragma_keyword_code) while this module looks at them; every negative code is IDENTIFIER again
// before the line leaves (pragma_token_reset). List readers use two words of a token as scratch:
// `symbol` caches the symbol of a name, k_print_flags holds the form of a distinct item.
//
// Directive chains waiting for the next statement:
//   - the line chain: the cells (or text pieces) the current line made, linked through right
//     operands;
//   - the pending list: the chains of earlier lines, each wrapped in one list node (operator 72)
//     whose left operand is the chain, the list nodes linked through their right operands. At the
//     start of every '#' line the line chain, if any, moves to the end of the pending list.
// The statement actions take the pending chains and then the line chain as directive statements
// (kind 173) in front of the next statement (pragma_take_pending_chain); a declaration takes them
// over as text symbols instead. Both are emptied at the start of every program unit.
#pragma once
#include <cstdint>

#include "c_layer/c_tokens.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

struct expression_node;

// The C diagnostics the pragma readers share (message numbers of the C front end).
constexpr int32_t msg_unrecognized = 45;
constexpr int32_t msg_name_too_long = 160;
constexpr int32_t msg_integer_expected = 163;
constexpr int32_t msg_left_paren = 172;
constexpr int32_t msg_right_paren = 173;
constexpr int32_t msg_end_expected = 174;

// --- The keyword table. ---

// Keyword codes (negative while a line is examined), in the table's order.
enum pragma_keyword_code : int32_t {
  pk_serial = -1, pk_concurrent = -2, pk_vector = -3, pk_call = -4, pk_no = -5, pk_side = -6,
  pk_effects = -7, pk_expand = -8, pk_routine = -9, pk_storage = -10, pk_padding = -11,
  pk_concurrentize = -12, pk_vectorize = -13, pk_parallel = -14, pk_shared = -15, pk_local = -16,
  pk_byvalue = -17, pk_reduction = -18, pk_pfor = -19, pk_iterate = -20, pk_ordered = -21,
  pk_psections = -22, pk_pname = -23, pk_pwait = -24, pk_critical = -25, pk_order = -26, pk_one = -27,
  pk_processor = -28, pk_synchronize = -29, pk_set = -30, pk_schedtype = -31, pk_chunksize = -32,
  pk_numthreads = -33, pk_inline = -34, pk_noinline = -35, pk_ipa = -36, pk_noipa = -37, pk_here = -38,
  pk_global = -39, pk_name = -40, pk_dependson = -41, pk_independent = -42, pk_simple = -43,
  pk_dynamic = -44, pk_interleave = -45, pk_gss = -46, pk_runtime = -47, pk_enter = -48, pk_exit = -49,
  pk_gate = -50, pk_distinct = -51, pk_arl = -52, pk_once = -53, pk_optimize = -54, pk_roundoff = -55,
  pk_scalaroptimize = -56, pk_dependencegraph = -57, pk_arclimit = -58, pk_limit = -59,
  pk_minconcurrent = -60, pk_cthreshold = -61, pk_each_invariant_if_growth = -62,
  pk_max_invariant_if_growth = -63, pk_minvector = -64, pk_minvectorconcurrent = -65, pk_unroll = -66,
  pk_message = -67, pk_linkage = -68, pk_dictionary = -69, pk_module = -70, pk_enable = -71,
  pk_disable = -72, pk_save = -73, pk_restore = -74, pk_ignore_dependency = -75, pk_safe_call = -76,
  pk_sequential_loop = -77, pk_builtins = -78, pk_nobuiltins = -79, pk_standard = -80,
  pk_nostandard = -81, pk_member_alignment = -82, pk_nomember_alignment = -83, pk_lor = -84,
  pk_region = -85, pk_last = -86, pk_unordered = -87, pk_blocked = -88, pk_section = -89,
  pk_initialize = -90, pk_end = -91, pk_unknown_control_flow = -92, pk_if = -93, pk_extern_model = -94,
  pk_use_linkage = -95, pk_intrinsic = -96, pk_int_to_unsigned = -97, pk_printf_args = -98,
  pk_scanf_args = -99, pk_apge = -100, pk_ident = -101, pk_assert = -102, pk_ignore = -103,
  pk_dependence = -104, pk_hoist_loop_invariants = -105, pk_pack = -106,
};

constexpr int32_t pragma_keyword_text_count = 124;  // texts of the full table
constexpr int32_t pragma_keyword_code_count = 106;  // codes -1 .. -106
constexpr int32_t pragma_text_limit = 1024;         // longest token text looked at
constexpr int32_t pragma_number_text_limit = 32;    // longest number text

struct pragma_keyword_entry {
  const char* text;
  int32_t code;
};
// The keyword texts in the order they are entered (code order, capitals and "__linkage" after
// their word); "extern_model" and "use_linkage" are entered only while vax_pragmas is on.
const pragma_keyword_entry* pragma_keyword_entries(int32_t& count);

// The module initialiser: empties the keyword table, both directive chains, the cursor and the
// head, fills the directive kind table and enters the keywords.
void pragma_keywords_init();
bool pragma_keywords_initialised();
// Enters the text with the code unless an equal text (blank-padded compare, case counts) is there.
void pragma_keyword_add(counted_string text, int32_t code);
// The code of a keyword text; 0 when the table does not hold it.
int32_t pragma_keyword_lookup(counted_string text);
// The number of texts in the table.
int32_t pragma_keyword_table_size();

// --- Lines. ---

// The scanner's entry for a '#' line (its first token): 1 when the line is consumed (interpreted,
// rejected or passed through; the scanner drops the tokens), 0 when the parser is to read it.
std::uint8_t pragma_line_process(token_record* first);
// C front-end warning `message` about the token ("%s" gets its text; the head gives the line).
void pragma_report(int32_t message, token_record* token);
// Passes the current line through: a fresh line chain of one text piece per token.
void pragma_pass_through();
// Appends one text piece: a list node holding a reference to the symbol named by the text (made
// of class 16 with a void C type when new). The texts live in a name space of their own, apart
// from variables and literals, in the outermost scope.
constexpr int32_t pragma_text_space = 7;
void pragma_text_piece_add(counted_string text);
// Every token of the list with a negative code becomes IDENTIFIER again.
void pragma_token_reset(token_record* first);

// The state of the line being read, for the item readers: the cursor (the current token), the
// head (the line's '#' token) and whether "_LOR" followed the pragma word.
token_record* pragma_cursor();
void pragma_set_cursor(token_record* token);
token_record* pragma_head();
bool pragma_prefix_flag();

// --- Directive chains. ---

// The line chain (nullptr when empty); appends a cell or chain at its end; replaces it.
expression_node* pragma_line_chain();
void pragma_line_chain_append(expression_node* chain);
// The pending list's first list node (nullptr when empty).
expression_node* pragma_pending_list();
// The next chain that waits for a statement: the pending chains in order, then the line chain;
// nullptr when none is left. The chain is the caller's.
expression_node* pragma_take_pending_chain();
// The pending chains and the line chain taken aside while a statement that was read to its end
// is built: they were read after it, so they wait for the statement after it. Restoring puts them
// back in front of any chain that came meanwhile.
struct pragma_held_directives {
  expression_node* pending_head = nullptr;
  expression_node* pending_tail = nullptr;
  expression_node* line_head = nullptr;
  expression_node* line_tail = nullptr;
};
pragma_held_directives pragma_hold_directives();
void pragma_restore_directives(const pragma_held_directives& held);
// Adds a chain to the held pending chains, after the others.
void pragma_held_append(pragma_held_directives& held, expression_node* chain);

// --- Settings for the next constructs. ---

// The loop schedule settings: chunk size (0, or 1 to 1,000,000), thread count (0, or 1 to 255),
// schedule kind (0 none, 1 dynamic, 2 gss, 3 interleave, 4 runtime, 5 simple).
struct loop_schedule_settings {
  int32_t chunk_size = 0;
  int32_t thread_count = 0;
  int32_t schedule_kind = 0;
};
loop_schedule_settings& pragma_loop_schedule();

// Set by a routine-list pragma of scope "here"; the statement actions clear it.
bool pragma_here_scope_flag();
void pragma_set_here_scope_flag(bool on);

// Unit start: the pending list and the line chain emptied, the schedule settings and the
// here-scope flag cleared.
void pragma_unit_start();

// Back to the start state, before the initialiser ran (tests start each case clean).
void pragma_lines_module_reset();

}  // namespace lor
