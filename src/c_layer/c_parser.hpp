// Cparse: the C parser driver and the parse of one program unit.
//
// A table-driven LALR(1) parser over the C grammar (c_grammar.y, tables by bison): one call of
// cparse_unit parses the declarations and pragmas in front of the next function definition and that
// function, and stops right after the function's closing brace without reading the token after it
// (every state between that brace and the end of the definition reduces by default). After the last
// function, one more call parses what is left up to the end of the input.
//
// Default reductions are taken without a lookahead; a state that can shift the error token has no
// default reduction. Error recovery is the old form: report once, then look down the stack for a
// state whose entry for the error token shifts it or reduces (a reduction is taken and parsing goes
// on from there with the lookahead), dropping the lookahead when an error follows a recovery at once.
// The stacks start at 512 entries in the parse routine's own frame and double up to 10000.
#pragma once
#include <cstdint>
#include <cstdio>

#include "c_layer/c_tokens.hpp"

namespace lor {

constexpr int32_t cparse_initial_stack = 512;
constexpr int32_t cparse_max_stack = 10000;

// Statuses of a parse.
constexpr int32_t cparse_accepted = 0;
constexpr int32_t cparse_abandoned = 1;
constexpr int32_t cparse_stack_overflow = 2;

// A saved cparse_decl_specifiers while a prototype's parameter list is parsed (records of the
// per-unit pool, one per open list).
struct cparse_specifier_record {
  token_record* saved = nullptr;
  cparse_specifier_record* next = nullptr;
};

// The parser's state shared with the rule actions and the statement shims.
struct cparse_context {
  token_record* decl_specifiers = nullptr;  // cparse_decl_specifiers
  cparse_specifier_record* specifier_stack = nullptr;
  std::uint8_t in_prototype = 0;            // cparse_in_prototype
  std::uint8_t globalref_seen = 0;
  token_record* current_function = nullptr;  // cparse_current_function
  int32_t loop_depth = 0;                    // cparse_loop_depth
  int32_t switch_depth = 0;                  // cparse_switch_depth
  int32_t constant_depth = 0;  // constant-expression depth (also read by cexpr_make_tree)
  std::uint8_t optimisable = 0;  // the unit's optimisable flag
  // The juxtaposed string literals being joined ("a" "b" ...): the first token, the last one in
  // its chain, and whether every literal so far has its counted array type, so that each further
  // literal is joined in one step (cexpr_start_strings, cexpr_concat_strings).
  token_record* strings_first = nullptr;
  token_record* strings_last = nullptr;
  std::uint8_t strings_counted = 0;
};
cparse_context& cparse_state();

// Parses one program unit. Status 0 accepted (after a function definition, or at the end of the
// input), 1 abandoned during error recovery, 2 stack overflow. syntax_errors becomes 1 when the
// status is not 0 or C errors have been reported in the run; optimisable is the unit's flag.
int32_t cparse_unit(std::uint8_t& syntax_errors, std::uint8_t& optimisable);
// The parse itself (no unit begin or end), with the same statuses.
int32_t cparse_lalr_driver();

// The unit is to be written out without the optimization phases (the setjmp and longjmp rules set
// it). The flag is kernel control's per-unit state; it stands here until kernel control keeps it.
std::uint8_t unit_pass_through();
void unit_set_pass_through(std::uint8_t value);

// The C front end's report stream (the listing's stream, set before every parse).
std::FILE* cparse_report_stream();
// Debug print: the title (when given) on its own line, then the token tree, on the report stream.
// Nothing in the kernel calls it.
void cparse_dump_tree(const token_record* token, const char* title);

// Start of a run (and of each test): the pools not yet made, the context and flags clear.
void cparse_reset();

}  // namespace lor
