// Cshim: the statement shims (seam, see the header).
#include "c_layer/c_statement_shims.hpp"

#include "c_layer/c_actions.hpp"
#include "c_layer/c_parser.hpp"

namespace lor {

void cshim_empty_statement(token_record** slot) {
  if (*slot == nullptr) *slot = token_make(';', "empty");
  cstmt_set_current_line((*slot)->line);
}

void cshim_expression_statement(token_record** slot) {
  if (*slot == nullptr) {
    cshim_empty_statement(slot);
    return;
  }
  cstmt_set_current_line((*slot)->line);
}

void cshim_if(token_record*, token_record*, token_record*) {}
void cshim_if_else(token_record*, token_record*, token_record*, token_record*) {}
void cshim_while(token_record*, token_record*, token_record*) {}
void cshim_do_while(token_record*, token_record*, token_record*) {}
void cshim_switch(token_record*, token_record*, token_record*) {}
void cshim_for(std::uint8_t, token_record*, token_record*, token_record*, token_record*, token_record*) {}
void cshim_join(token_record*, token_record*) {}
void cshim_compound(token_record*, token_record*) {}
void cshim_label(token_record*, token_record*, token_record*) {}
void cshim_goto(token_record*, token_record*) {}
void cshim_return(token_record*, token_record*) {}
void cshim_break(token_record*) {}
void cshim_continue(token_record*) {}
void cshim_case(token_record*, token_record*, token_record*) {}

void cshim_finish_function(token_record*, token_record*) {
  // No fragment has an entry statement while the builders are missing.
  cparse_state().optimisable = 0;
}

void cshim_copy_fragment(token_record*, const token_record*) {}

}  // namespace lor
