// Symbol translation: the saved routine's symbols and expressions turned into the caller's.
//
// A saved symbol's translation word (pass_word_b of its saved record) holds the caller symbol it
// became; get_new_symbol fills it on first request by the symbol's class, the C checks
// (c_expansion.hpp) deciding for the classes C produces. translate_expression rebuilds a saved
// expression tree as a new caller tree. Every refusal sets the failure flag of expansion_state;
// once it is set every operation answers 0 or null.
#pragma once
#include <cstdint>

namespace lor {

struct bound_pair_list;
struct expression_node;
struct statement_record;
struct symbol_record;

// Messages of the translation.
constexpr int32_t msg_not_inlined_counts_differ = 280327;
constexpr int32_t msg_not_inlined_name_conflict = 280333;
constexpr int32_t msg_not_inlined_variable_arguments = 280987;

void symbol_translation_init();
bool symbol_translation_initialised();
void symbol_translation_clear_initialised();

// The saved tables of expansion_state: symbol n's record (null outside 1..count), its name ("" for
// none), and the 8 words of expression node e (null outside 1..count).
symbol_record* symbol_translation_saved_symbol(int32_t n);
const char* symbol_translation_saved_name(int32_t n, int32_t& length);
const int32_t* symbol_translation_saved_expression(int32_t e);

// The caller's symbol for a saved symbol number; 0 and the failure flag set when it fails (an
// enumeration constant answers 0 without failing: its tag translates it).
int32_t get_new_symbol(int32_t saved_symbol);
// The caller's copy of a saved expression number; null for a number below 1 and on failure.
expression_node* translate_expression(int32_t saved_expression);
// The recursive translation of one saved node (no operator-76 clean-up).
expression_node* symbol_translation_translate_node(int32_t saved_expression);

// Finds or creates the caller symbol of the saved symbol's name and checks that the two agree;
// 280333 and 0 on a conflict.
int32_t symbol_translation_match_global(int32_t saved_symbol);
// Copies min(rank, pairs.count) saved bound pairs into pairs.pairs; count the rank. False (and the
// failure flag) for symbol 0, a rank below 1 or no pair array.
bool symbol_translation_collect_bounds(int32_t saved_symbol, bound_pair_list& pairs, int32_t& count);
// The caller symbol of a saved bound symbol: 0 for 0, a fresh unnamed copy for a bound given by
// its expression (flag 0x4), else get_new_symbol.
int32_t symbol_translation_bound_symbol(int32_t saved_bound);
// Gives the caller variable the saved variable's rank and translated bound pairs.
void symbol_translation_translate_dimensions(int32_t saved_symbol, int32_t caller_symbol);
// Whether a call of the intrinsic may be copied: the caller has no other symbol of its name (the
// 15-character field); otherwise 280333 with that field and false.
bool symbol_translation_intrinsic_copyable(int32_t intrinsic_code);

// A caller statement of the kind for the new statement list (the call statement's block and line);
// saved_statement 0 for a statement that has no saved original.
statement_record* symbol_translation_new_statement(int32_t kind, expression_node* expression, int32_t saved_statement);
// The value converted to the symbol's arithmetic C type, as an assignment to it converts: a cast
// when the conversion may change it (another kind or signedness), so that the conversion stays
// when the clean-up substitutes the value for the symbol; anything else as it is.
expression_node* symbol_translation_converted_to(int32_t symbol, expression_node* value);
// Records "formal = a copy of the actual" on the binding-assignment list (nothing for formal 0),
// the copy converted to the formal's type; the formal loses a const of its own.
void symbol_translation_note_actual_assignment(int32_t formal, const expression_node* actual);

// A translation installed in place of this module (tests of the loaders); null functions put the
// module back.
using symbol_translator = int32_t (*)(int32_t);
using expression_translator = expression_node* (*)(int32_t);
void translation_install(symbol_translator symbols, expression_translator expressions);

}  // namespace lor
