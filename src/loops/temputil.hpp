// Temputil: the placeholders of loop counts (operators 176 "tc#", 181 "utc#", 177 "ci#") replaced
// by the values of their loop blocks' count words, which are computed on demand.
#pragma once
#include <cstdint>

namespace lor {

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
// Back to the start values (tests start each case clean).
void temputil_seam_reset();

}  // namespace lor
