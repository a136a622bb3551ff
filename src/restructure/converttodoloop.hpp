// Converttodoloop: one IF-loop that the recognition accepted becomes a DO loop on a fresh counter
// D running from a lower bound to an upper bound held in a second temporary T, by the loop's
// increment. The body keeps its statements, the step included; the exit test and the GO TO back
// go, and an assignment after the loop puts the index right where the old loop stepped it once
// more or less.
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;
struct found_loop_record;
struct statement_record;

// Messages: on the DO and on the old back GO TO.
constexpr int32_t converttodoloop_msg_begin = 70306;  // "IF loop beginning here was transformed into a DO loop."
constexpr int32_t converttodoloop_msg_end = 70167;    // "IF loop ending here was transformed into a DO loop."

// Layouts: top-tested 0, 1, 6, 7; bottom-tested 2, 3, 4, 5.
bool converttodoloop_top_tested(int32_t layout);

// The upper bound's form: U = B O k, where k is one of these, or (B O 1) S I.
enum class upper_bound_form : int32_t { b, b_o_0, b_o_1, b_o_i, b_o_i_s_1, b_o_1_s_i, b_o_1_or_i };
upper_bound_form converttodoloop_upper_form(int32_t layout, int32_t relation);

// The conversion; nothing happens when a precondition fails. True when the loop became a DO loop.
bool doloop_from_ifloop(found_loop_record* loop);
// The statement before the header node's first statement is absent, the flow source or outside
// the loop.
bool converttodoloop_header_first();
// The layout recognition over the stretch F .. G.
bool converttodoloop_no_copying_needed(statement_record* f, statement_record* g, int32_t& layout,
                                     statement_record*& exit_test, statement_record*& after);

void converttodoloop_module_reset();

}  // namespace lor
