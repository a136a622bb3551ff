// The run-time questions of the symbolic reasoning: records in a 1-based table, chained through
// their first field, whose text can be written for the listing and from which a run-time test can
// be built unless a term under them is a permutation question.
//
// Until the symbolic reasoning asks questions, the table is empty: no number has a record, no
// test can be made, and no text is written.
#pragma once
#include <cstdint>

namespace lor {

struct question_record {
  int32_t next_question = 0;  // the next question of a chain; 0 ends it
};

// The record of a question number; nil outside the table.
const question_record* question_fetch(int32_t number);
// Whether a run-time test can be built for the question.
bool questions_can_make_test(int32_t number);
// Appends the question's text to the caller's text buffer.
void questions_format_text(int32_t number, void* text_buffer);

}  // namespace lor
