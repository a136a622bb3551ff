// C pragma items: the readers of pragma item arguments and the option setters behind them.
//
// The line recogniser (c_pragma_lines) selects an item by its first word and hands its arguments to
// these readers: a parenthesized number, a list of names, distinct items, a schedule clause or a
// routine list. Each reader takes the cursor (the token it starts at) and leaves it past what it
// read. Results go to the kernel option values (opt_set_value), the routine lists
// (opt_apply_directive), the loop schedule settings, the no-side-effects marks of functions, the
// pointer-analysis pair list and the assertion database. Every report is a C front-end warning
// through pragma_report.
//
// Numbers: an optional '-' token, then a number token whose text is decimal digits; the value
// accumulates in 64 bits (saturating), so a value past an item's bounds gets the bound and the
// bound's message instead of wrapping.
#pragma once
#include <cstdint>

#include "c_layer/c_tokens.hpp"
#include "foundation/kernel_option_values.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

struct expression_node;

// The value of a number token's text: at most 32 characters, an optional leading '-', then decimal
// digits. A longer text or another character is message 45 about the line and gives 0.
std::int64_t pragma_parse_int(counted_string text);
// An optional '-' token and a number token at the cursor (moved past them): true with the value
// and the number token; false when no number is there (the cursor stays).
bool pragma_read_number(token_record*& cursor, std::int64_t& value, token_record*& number_token);

// A parenthesized number after the keyword at the cursor: "(" (else 172 about the line), a number
// (else 163), clipped to max with max_message or to min with min_message (about the number), ")"
// (else 173). The cursor ends past ")". False after 172, 163, 173 or when the tokens run out.
bool pragma_int_argument(token_record*& cursor, int32_t& value, int32_t max, int32_t min, int32_t max_message,
                         int32_t min_message);

// Name lists: identifiers separated by ",", up to the first token that is not one; every token is
// made IDENTIFIER again first, so keywords serve as names. The cursor ends at that token.
// Skips the names; returns the token after them.
token_record* pragma_skip_name_list(token_record* token);
// Marks each name's function as free of side effects (symbol flag 0x40000): another symbol is
// message 79, an unknown name message 70 and then declared a function returning int with the flag;
// a name over 1,024 characters is skipped. The list of references (operator 4 in list nodes).
expression_node* pragma_no_side_effects_list(token_record*& cursor);
// Each name as a symbol (made when unknown, without a message); the list of references.
expression_node* pragma_assert_name_list(token_record*& cursor);

// Distinct items: "name", "name" "[" "]" or "*" "name", separated by ","; the item form (0 plain,
// 1 brackets, 2 star) is kept in the token's k_print_flags. Every pair of two resolved items goes
// to the pointer-analysis pair list (ptr_record_pair). nullptr when an item is malformed (the line
// is then unrecognized); else the token where the list ended.
token_record* pragma_distinct_list(token_record*& cursor);
// The symbol of a name token, cached in its `symbol` (-1 unknown or too long); whether it is
// indirect (form 1 or 2). True when the name is a symbol.
bool pragma_token_symbol(token_record* token, bool& indirect, int32_t& symbol);

// A schedule clause at the cursor: "chunksize", "numthreads" or "schedtype" with "(" argument ")";
// the setting of the loop schedule takes the value (messages 80 to 83, 45, 163, 172, 173).
void pragma_schedule_clause(token_record*& cursor);

// A routine list after the keyword (-34 inline, -35 noinline, -36 ipa, -37 noipa) at the cursor:
// [scope] ["(" names ")"] and the end of the line; then pragma_routine_directive. Returns the token
// where it stopped.
token_record* pragma_routine_list(int32_t keyword, token_record*& cursor);
// Pushes a new name record (the name blank-padded to 256 characters) at the front of the list.
routine_name_record* routine_name_push(routine_name_record*& list, counted_string name);
// The routine list applied: the first true flag of inline, ipa, noinline, noipa selects the code
// (360, 362, 372, 374); scope here sets the here-scope flag; mode 0 here, 1 routine, 2 global.
void pragma_routine_directive(bool inline_flag, bool ipa, bool noinline, bool noipa, bool here, bool routine,
                              bool global, routine_name_record* list);

// The "dependencegraph" argument at the cursor (the token after the keyword, "("): one identifier
// of letters i, o, s, t, then ")". Returns what became of it.
enum : int32_t {
  depgraph_letters_done = 0,          // the cursor is past ")"
  depgraph_letters_unrecognized = 1,  // not an identifier
  depgraph_letters_dropped = 2,       // dropped after a message
};
int32_t pragma_dependencegraph_letters(token_record*& cursor);

// --- The option setters: opt_set_value(option, value, scope, false). ---
void pragma_set_arclimit(int32_t value);                   // 64, scope 0
void pragma_set_cthreshold(int32_t value);                 // 35, scope 1
void pragma_set_depgraph_s(bool on);                       // 87 := 1 or 0, scope 0
void pragma_set_depgraph_level(bool inner);                // 88 := 1 when inner, else 89 := 1, scope 0
void pragma_set_each_invariant_if_growth(int32_t value);   // 73, scope 1
void pragma_set_hoist_loop_invariants(int32_t value);      // 107, scope 1
void pragma_set_limit(int32_t value);                      // 36, scope 0
void pragma_set_max_invariant_if_growth(int32_t value);    // 74, scope 1
void pragma_set_minconcurrent(int32_t value);              // 57, scope 1
void pragma_set_minvector(int32_t value);                  // 37, scope 1
void pragma_set_minvectorconcurrent(int32_t value);        // 67, scope 1
void pragma_set_optimize(int32_t value);                   // 17, scope 1
void pragma_set_roundoff(int32_t value);                   // 18, scope 1
void pragma_set_scalaroptimize(int32_t value);             // 72, scope 1
void pragma_set_unroll(int32_t value);                     // 38, scope 0
void pragma_set_unroll2(int32_t value);                    // 65, scope 0
void pragma_set_unroll3(int32_t value);                    // 102, scope 0

}  // namespace lor
