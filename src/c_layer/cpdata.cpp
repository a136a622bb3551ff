// Cpdata: the source line map.
#include "c_layer/cpdata.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace lor {
namespace {

struct line_directive_record {
  int32_t first_line = 0;
  int32_t offset = 0;
  std::string name;
};

struct cpdata_state {
  std::vector<line_directive_record> entries;
};
cpdata_state st;

}  // namespace

void srcline_add(int32_t first_line, int32_t offset, counted_string name) {
  int32_t length = name.length();
  if (length < 0 || name.addr == nullptr) length = 0;
  length = std::min(length, srcline_name_field_length - 1);
  st.entries.push_back(
      {first_line, offset, std::string(name.addr != nullptr ? name.addr : "", static_cast<std::size_t>(length))});
}

void srcline_lookup(int32_t line, int32_t& source_line, char* name, int32_t name_size, int32_t& name_length) {
  if (st.entries.empty()) {
    source_line = line;
    str_assign(name, name_size, "  ", 2);
    name_length = 2;
    return;
  }
  // The last entry whose first line is at or before the line; the first entry before all of them.
  auto after = std::upper_bound(st.entries.begin(), st.entries.end(), line,
                                [](int32_t l, const line_directive_record& e) { return l < e.first_line; });
  const line_directive_record& e = after == st.entries.begin() ? st.entries.front() : *(after - 1);
  source_line = static_cast<int32_t>(static_cast<std::uint32_t>(line) + static_cast<std::uint32_t>(e.offset));
  const auto length = static_cast<int32_t>(e.name.size());
  str_assign(name, name_size, e.name.data(), length);
  name_length = length;
}

void srcline_clear() { st.entries.clear(); }

int32_t srcline_count() { return static_cast<int32_t>(st.entries.size()); }

}  // namespace lor
