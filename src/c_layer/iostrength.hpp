// Iostrength: the rewriting of formatted I/O calls (-stdio). A CALL statement of printf, fprintf,
// sprintf, fputs, puts, scanf or fscanf whose format is a string literal becomes a sequence of
// putc and fputs calls and calls of the I/O runtime (lio_format.hpp), which interprets no format
// at run time. For sscanf and for scanf-family calls that stay, float/double mismatches in the
// format are corrected. Only the names listed with the stdio option are touched.
//
// A call is left as it is when the generated sequence could behave differently: a stream or an
// argument that still holds a call or a side effect (the stream is copied into every generated
// call), a printf literal holding a NUL escape (printf stops there, putc would not), and a scanf
// call with more or fewer than one conversion or with white space after it (scanf stops at the
// first failing conversion, separate entries would read on; trailing white space consumes input).
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

struct c_type_node;
struct expression_node;
struct statement_record;

// stdio_routine_name indexes.
enum : int32_t {
  stdio_printf = 0,
  stdio_fprintf = 1,
  stdio_sprintf = 2,
  stdio_fputs = 3,
  stdio_puts = 4,
  stdio_putc = 5,
  stdio_stdout = 6,
  stdio_stdin = 7,
  stdio_fscanf = 8,
  stdio_scanf = 9,
  stdio_sscanf = 10,
  stdio_none = 11,
};
constexpr int32_t stdio_name_count = 12;
constexpr int32_t stdio_name_limit = 20;

// The name of an index ("" for 11).
const char* stdio_routine_name(int32_t index);
// Whether the index is enabled, and its symbol in the current unit (after iostrength_enable_names).
bool stdio_enabled(int32_t index);
int32_t stdio_symbol(int32_t index);

// The phase: once per unit.
void iostrength_phase();
// Rewrites the current unit; the phase passes runtime mode set.
void iostrength_rewrite_unit(bool runtime_mode);
// Rewrites one call statement: the last statement that replaced it, or nil when it stays.
statement_record* iostrength_rewrite_call(statement_record* call, int32_t routine, bool runtime_mode);
// Whether the unit declares FILE (or an array _iob of a struct); sets the FILE pointer node.
bool iostrength_find_file_type();
// The threshold of the target named by the architecture option, or -1.
int32_t iostrength_target_threshold();
// Enables the listed stdio names; returns how many names were listed.
int32_t iostrength_enable_names();
// The stdio index of the routine a statement calls (11 for none or a disabled one); the host's
// aliases __isoc99_scanf, __isoc99_fscanf and __isoc99_sscanf count as the scanf family.
int32_t iostrength_call_routine(const statement_record* stmt);
// Whether the routine is rewritten in the mode.
bool iostrength_routine_rewritten(int32_t routine, bool runtime_mode);
// A new expression for the stream (or buffer) of a generated call.
expression_node* iostrength_stream_expr(int32_t routine, const expression_node* call);
// fprintf's stream as the generated calls take it: a copy when it is a FILE pointer (or a pointer to
// one), else message 230605 and a cast to the FILE pointer type.
expression_node* iostrength_stream_argument(const expression_node* stream);
bool iostrength_is_file_pointer(const c_type_node* type);
// A new compiler temporary: int, or pointer to char.
int32_t iostrength_new_temp(bool char_pointer);
// The FILE pointer node (its pointee set by iostrength_find_file_type) and the double node.
c_type_node* iostrength_file_pointer_node();
c_type_node* iostrength_double_node();
// The threshold in use (set by the phase; tests may set it for the direct calls).
int32_t iostrength_threshold();
void iostrength_set_threshold(int32_t value);

// The plain mode's format test over the content: what the call becomes.
enum : int32_t {
  plain_format_stays = 0,            // the call stays
  plain_format_putc_argument = 1,    // putc of the argument (%c)
  plain_format_fputs_argument = 2,   // fputs of the argument (%s)
  plain_format_putc_constant = 3,    // putc of a character constant
  plain_format_fputs_format = 4,     // fputs of the format itself
};
int32_t iostrength_plain_format_action(const char* text, int32_t length, int32_t args_after_format);
// Whether the content holds a percent sign (such a call stays in the plain mode).
bool iostrength_has_percent(const char* text, int32_t length);

// Whether an expression holds a call, an assignment or an increment (kept calls rely on it).
bool iostrength_has_side_effect(const expression_node* expr);

// The initialisers: the names table (the two static nodes and the names), and the module's, which
// runs both it and the format side's.
void stdio_names_module_init();
void iostrength_module_init();
bool iostrength_initialised();
// Back to the start state (tests).
void iostrength_module_reset();

}  // namespace lor
