/*
 * Answers each request with false and code 0, question untouched.
 */
#include "dependence/cycle_breaking.hpp"

namespace lor {

bool dep_break_cycles(int32_t, int32_t&, loop_nest_tree*, int32_t, int32_t, int32_t& code) {
  code = 0;
  return false;
}

}  // namespace lor
