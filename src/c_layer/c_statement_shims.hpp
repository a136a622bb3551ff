// Cshim: the statement shims. The statement rules hand them the token records of a statement's
// parts; they pass the IR, side effects and statement fragments to the statement builders of the C
// actions and leave the resulting fragment in the statement's first token.
//
// An empty statement gets its ';' token when its slot is empty; the statements' leading directives
// and the pragma lines held inside a statement are put back around the fragment the builder made.
// The end of a function definition sets the unit's optimisable flag (an empty body is passed through)
// and builds the routine's body.
#pragma once
#include <cstdint>

#include "c_layer/c_tokens.hpp"

namespace lor {

void cshim_expression_statement(token_record** slot);
void cshim_empty_statement(token_record** slot);
void cshim_if(token_record* if_token, token_record* condition, token_record* then_part);
void cshim_if_else(token_record* if_token, token_record* condition, token_record* then_part,
                   token_record* else_part);
// The directives of the pragma lines read before a loop's or a switch's head (pending when the
// head is read) go onto the keyword's token, so that they stand before the statement and are not
// taken by the first statement of its body; the shims below put them back in front.
void cshim_take_leading_directives(token_record* keyword);
void cshim_while(token_record* while_token, token_record* condition, token_record* body);
void cshim_do_while(token_record* do_token, token_record* body, token_record* condition);
void cshim_switch(token_record* switch_token, token_record* expression, token_record* body);
void cshim_for(std::uint8_t pfor, token_record* for_token, token_record* init, token_record* condition,
               token_record* step, token_record* body);
void cshim_join(token_record* a, token_record* b);
void cshim_compound(token_record* brace, token_record* statements);
void cshim_label(token_record* result, token_record* label, token_record* statement);
void cshim_goto(token_record* goto_token, token_record* label);
void cshim_return(token_record* return_token, token_record* expression);
void cshim_break(token_record* break_token);
void cshim_continue(token_record* continue_token);
void cshim_case(token_record* case_token, token_record* value, token_record* statement);
void cshim_finish_function(token_record* declarator, token_record* body);
// Gives the destination statement token a copy of the source's statement fragment.
void cshim_copy_fragment(token_record* destination, const token_record* source);

}  // namespace lor
