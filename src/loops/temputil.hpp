// Temputil: the placeholders of loop counts (operators 176 "tc#", 181 "utc#", 177 "ci#") replaced
// by the values of their loop blocks' count words, which are computed on demand.
#pragma once
#include <cstdint>

namespace lor {

struct c_type_node;
struct expression_node;
struct statement_record;

void temputil_module_init();
bool temputil_initialised();
void temputil_clear_initialised();
// Replaces every placeholder (176, 177, 181) in the statement's expression (kinds 0 to 134),
// computing the counts on demand; chain receives the statements inserted meanwhile, newest
// first, linked through scratch4. A placeholder whose block has no count stays as it is.
void temputil_rewrite_statement(statement_record* stmt, statement_record*& chain);
// Rewrites the count words of every block and every statement of the unit that holds a
// placeholder, and deletes the markers that begin and end the use of a temporary (104, 105).
void temputil_rewrite_unit();
// The expression converted to the C type (the standard C type of the type code when none is
// given) by a cast node when its own C type differs; the result always takes the type code.
expression_node* temputil_cast_expr(expression_node* e, int32_t type, c_type_node* ctype);
// The statements of the chain (newest first, linked through scratch4) move before `at`, in their
// order.
void temputil_move_chain_before(statement_record* newest, statement_record* at);
// Back to the start values (tests start each case clean).
void temputil_seam_reset();

}  // namespace lor
