// Expansion: whether a call is to be expanded in line (the inlining/IPA mode, the routine-name
// lists, the marks the C front end puts on calls), and small services of an expansion: messages
// about the routine being expanded, tidying the call's expression, freeing the loaded tables.
#pragma once
#include <cstdint>

#include "foundation/kernel_option_values.hpp"

namespace lor {

struct expression_node;
class expr_word;
struct statement_record;

// The marks in the spare left word of a call's callee reference.
constexpr int32_t expand_mark_expand = 555;
constexpr int32_t expand_mark_never = 777;

// Inlining/IPA modes (switch block word inline_ipa_selection).
enum inlining_mode : int32_t {
  inlining_mode_unset = 0,    // nothing asks the tests outside inline/IPA mode
  inlining_mode_exclude = 1,  // expanded unless excluded by name
  inlining_mode_include = 2,  // expanded only when included by name
  inlining_mode_noinline = 3, // like 1, chosen by -noinline or -noipa with names
  inlining_mode_manual = 4,   // only calls marked for expansion
};

// Messages of the expansion services.
constexpr int32_t msg_not_inlined_type_mismatch = 280336;

void expansion_module_init();
bool expansion_initialised();
void expansion_module_clear();

// Whether the symbol's name is on the list, both compared as blank-padded names.
bool expansion_name_in_list(int32_t symbol, const routine_name_record* list);
// The name is on an inline or IPA inclusion list (command line or directive).
bool expansion_can_ignore_limits(int32_t symbol);
// The mode test of a called routine. Mode 0 is the internal error "unknown inlining/ipa mode".
bool expansion_should_process_symbol(int32_t symbol);
// The test for a statement that calls a routine (flags, else its expression's left operand).
bool expansion_should_process_statement(const statement_record* stmt);
// The test for one call expression (its callee reference's mark, else the mode test).
bool expansion_should_process_call(const expression_node* call);

// One item of a message's item list.
struct expansion_item {
  expansion_item* next = nullptr;
  int32_t length = 0;
  const char* text = nullptr;
};
// Queues the message on the expansion's call statement with "#1" the routine's name; with items,
// once per item with "#2" the item's text.
void expansion_report_callee(int32_t message, const expansion_item* items);
// The same with "#2" the number's decimal digits, or with "#2" a symbol's name.
void expansion_report_number(int32_t message, int64_t number);
void expansion_report_symbol(int32_t message, int32_t symbol);
// Refuses an argument list (op_list cells) when an argument holds a pseudo-intrinsic call
// (operator 65) of intrinsic code 3, 4, 5, 268 or 448: 280336 with "#2" the argument's position,
// and false.
bool expansion_check_pseudo_intrinsics(const expression_node* arguments);

// Tidies the call statement's expression after an attempt: result/call pairs become their result
// variable after a success, their call after a failure; pairs whose call is still marked 555 stay.
void expansion_tidy_call(bool failed);
void expansion_unwrap_assignments(expr_word* slot, bool keep_left);

// Discards a partly built expansion: the statements from `first` on, the symbols made for it
// (emptied; a COMMON block also leaves the unit's chain and gives up its name), the loaded tables.
void expansion_discard(statement_record* first);
// Takes the COMMON block out of the unit's chain, `replacement` in its place.
void expansion_unlink_common(int32_t symbol, int32_t replacement);

// Frees the loaded routine's tables, and the type cells still held by the type-cell module.
void expansion_free_tables();
void expansion_free_type_cells();

}  // namespace lor
