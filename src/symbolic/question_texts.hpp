// Question texts and run-time tests: a recorded question as a line part of the dependence dump
// ("At nest 1 for DV(7)(I<N .and. J>=1)"), as the messages 150159 and 150286 on a loop
// statement, and as the logical expression that a two-version loop tests when the program runs.
// The run-time test is true when the dependence may exist (the loop as written runs).
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct statement_record;

// The message text buffer's length.
constexpr int32_t qtext_length = 30;

// Writes the question (0: "<< No Question >>") to the output unit without ending the line.
void questions_print(int32_t question, bool negate);
void questions_print_terms(int32_t term, bool negate);

// Queues the messages of a term, or of the terms of a group, on the statement.
void questions_format_text(int32_t question, statement_record* stmt);
void questions_term_message(int32_t term, statement_record* stmt);
// Append to the message text buffer (characters past the 30th are dropped).
void qtext_put(const char* text, int32_t length);
void qtext_put_name(int32_t symbol);
void qtext_put_int(int32_t value);
// The buffer's text so far (at most 30 characters).
int32_t qtext_count();
const char* qtext_text();

// The run-time test of a question, or nil when there is none.
expression_node* questions_runtime_test(int32_t question);
expression_node* questions_make_term_test(int32_t term);

// Clears the text and test builders' state (part of questions_module_init).
void question_texts_reset();

}  // namespace lor
