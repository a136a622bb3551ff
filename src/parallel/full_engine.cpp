#include "parallel/full_engine.hpp"

namespace lor {
namespace {

struct full_engine_state {
  std::uint8_t loop_ordering = 1;
  expression_node* dropped_clauses = nullptr;
};
full_engine_state st;

}  // namespace

void full_run_engine() {}
std::uint8_t& full_engine_loop_ordering() { return st.loop_ordering; }
expression_node*& full_dropped_clauses() { return st.dropped_clauses; }

void full_engine_seam_reset() { st = full_engine_state{}; }

}  // namespace lor
