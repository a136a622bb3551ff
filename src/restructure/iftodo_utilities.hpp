// Iftodoutilities: the lexical operations the IF-loop conversions share.
#pragma once
#include <cstdint>

namespace lor {

struct found_loop_record;
struct statement_record;

// The first statement lexically after s of kind 0-134. None is the internal error "No next
// statement", which stops the run.
statement_record* iftodo_utilities_next_executable(statement_record* s);
// Whether the loop's statements form one lexical stretch from the first statement of its header
// node: first and last receive its ends. Mode 1 also asks that the index is not defined in the
// stretch (other than by the step) nor, when calls may change it (attribute bit 0x80), used after
// a call; mode 2 adds nothing.
bool iftodo_utilities_lexically_contiguous(statement_record*& first, statement_record*& last, found_loop_record* loop,
                                 int32_t mode);

void iftodo_utilities_module_init();
bool iftodo_utilities_initialised();
void iftodo_utilities_module_reset();

}  // namespace lor
