#include "output/fortran/fprint_line.hpp"

namespace lor {
namespace {

struct fprint_line_state {
  std::string line;
  std::vector<std::string> done;
};
fprint_line_state st;

}  // namespace

void fprint_line_append(counted_string text) {
  const int32_t n = text.length();
  if (n <= 0) return;
  if (!st.line.empty() && static_cast<int32_t>(st.line.size()) + n > fprint_line_width) fprint_line_continue(false);
  st.line.append(text.addr, static_cast<std::size_t>(n));
}

void fprint_line_continue(bool /*inside_text*/) {
  st.done.push_back(st.line);
  st.line.clear();
}

int32_t fprint_line_column() { return static_cast<int32_t>(st.line.size()); }
const std::vector<std::string>& fprint_line_done() { return st.done; }
std::string fprint_line_current() { return st.line; }

void fprint_line_module_reset() { st = fprint_line_state{}; }

}  // namespace lor
