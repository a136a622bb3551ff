// Iostrength: the file-level flags of the I/O rewriting (seam, see the header).
#include "c_layer/io_call_rewriting.hpp"

namespace lor {

namespace {

struct io_rewriting_state {
  bool calls_generated = false;
  bool includes_written = false;
};

io_rewriting_state state;

}  // namespace

bool lio_calls_generated() { return state.calls_generated; }
void lio_set_calls_generated(bool value) { state.calls_generated = value; }

bool lio_includes_written() { return state.includes_written; }
void lio_set_includes_written(bool value) { state.includes_written = value; }

void cprint_lio_includes() {}

void lio_file_flags_reset() { state = io_rewriting_state{}; }

}  // namespace lor
