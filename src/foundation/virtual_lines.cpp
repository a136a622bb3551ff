// Virtuallines: virtual line numbers and the interval map.
#include "foundation/virtual_lines.hpp"

#include <new>

#include "foundation/report_to_user.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"

namespace lor {

vln_hooks_type vln_hooks;
namespace {

struct vln_state {
  typed_registry<vln_interval> registry;
  vln_interval* cursor = nullptr;  // nil when no map exists
  vln_interval* low = nullptr;     // the sentinels of the map
  vln_interval* high = nullptr;
  int32_t stamp = 0;
  const file_name_chunk* current_file = nullptr;   // the file of the next mapping
  const file_name_chunk* previous_file = nullptr;  // the file of the previous noted lookup
  const file_name_chunk* input_file = nullptr;
  int32_t line_base = 0;  // added by the listing to the lines it looks up; 0 between calls
  bool initialised = false;
};

vln_state state;
bool vln_types_initialised = false;

int32_t wrapping_add(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

vln_interval* new_interval(int32_t first, int32_t real_line, const file_name_chunk* file) {
  return new (state.registry.take()) vln_interval{nullptr, nullptr, 0, first, real_line, file};
}

// Walks the cursor to the target line. Forward while the cursor begins below the target (with
// `inclusive`: at or below it), backward while it begins above; each interval left is stamped, and
// the walk stops before leaving backwards an interval stamped by this walk, so it ends on the first
// interval after the target. Without `inclusive` it also stops on an interval that begins at the
// target. It never steps past a sentinel.
void walk_to(int32_t target, bool inclusive) {
  state.stamp = wrapping_add(state.stamp, 1);
  vln_interval* c = state.cursor;
  for (;;) {
    if (!inclusive && c->first == target) break;
    if (inclusive ? c->first <= target : c->first < target) {
      if (c->next == nullptr) break;
      c->visit_stamp = state.stamp;
      c = c->next;
    } else {
      if (c->visit_stamp == state.stamp || c->previous == nullptr) break;
      c->visit_stamp = state.stamp;
      c = c->previous;
    }
  }
  state.cursor = c;
}

// Links the list first..last in before c.
void link_before(vln_interval* c, vln_interval* first, vln_interval* last) {
  vln_interval* before = c->previous;
  first->previous = before;
  if (before != nullptr) before->next = first;
  last->next = c;
  c->previous = last;
}

// The interval that a cut or paste at the walk's end works before: never the low sentinel.
vln_interval* walk_after(int32_t v) {
  walk_to(v, true);
  return state.cursor == state.low ? state.low->next : state.cursor;
}

[[noreturn]] void vln_conflict() {
  msg_report_p1(msg_internal_error, cs("vln_conflict"));
  rt_terminate();
}

}  // namespace

void vln_real_ref(int32_t virtual_line, int32_t& real_line, const file_name_chunk*& file) {
  if (virtual_line == 0) {
    real_line = 0;
    file = nullptr;
    return;
  }
  char name[vln_name_field_length];
  int32_t length = 0;
  if (vln_hooks.line_map_lookup != nullptr) {
    vln_hooks.line_map_lookup(virtual_line, real_line, name, vln_name_field_length, length);
  } else {
    // No line map: the line is its own real line, in a file named by two blanks.
    real_line = virtual_line;
    str_assign(name, vln_name_field_length, "  ", 2);
    length = 2;
  }
  if (length > vln_name_field_length) length = vln_name_field_length;
  file = fname_intern(cs(name, length));
}

void vln_lookup(int32_t virtual_line, int32_t& real_line, const file_name_buffer*& record) {
  const file_name_chunk* file = nullptr;
  vln_real_ref(virtual_line, real_line, file);
  record = file != nullptr ? fname_fetch(file) : nullptr;
}

void vln_lookup_note_file(int32_t virtual_line, int32_t& real_line, const file_name_buffer*& record,
                          bool& changed) {
  const file_name_chunk* file = nullptr;
  vln_real_ref(virtual_line, real_line, file);
  record = file != nullptr ? fname_fetch(file) : nullptr;
  changed = false;
  if (virtual_line == 0) return;
  changed = file != state.previous_file;
  state.previous_file = file;
}

void vln_lookup_count(int32_t virtual_line, int32_t& real_line, const file_name_buffer*& record, int32_t& count) {
  const file_name_chunk* file = nullptr;
  vln_real_ref(virtual_line, real_line, file);
  record = file != nullptr ? fname_fetch(file) : nullptr;
  count = 0;
  int32_t lowest = virtual_line;
  if (state.cursor != nullptr)
    for (const vln_interval* i = state.cursor->previous; i != nullptr && i->real_line == real_line; i = i->previous) {
      ++count;
      lowest = i->first;
    }
  int32_t before_line = 0;
  const file_name_chunk* before_file = nullptr;
  vln_real_ref(wrapping_add(lowest, -1), before_line, before_file);
  if (before_line == real_line && before_file == file) ++count;
}

void vln_map(int32_t v, int32_t r) {
  if (state.cursor == nullptr) return;  // no map to record it in
  walk_to(v, false);
  vln_interval* c = state.cursor;
  if (c->first != v) {
    if (c == state.low) vln_conflict();  // below the low sentinel: no line there has a real line
    vln_interval* fresh = new_interval(v, r, state.current_file);
    link_before(c, fresh, fresh);
    return;
  }
  if (c->real_line == r && c->file == state.current_file) return;
  if (c != state.high) vln_conflict();
  c->real_line = r;
  c->file = state.current_file;
}

void vln_map_named(int32_t v, int32_t r, counted_string file_name) {
  state.current_file = fname_intern(file_name);
  vln_map(v, r);
}

void vln_map_ref(int32_t v, int32_t r, const file_name_chunk* file) {
  state.current_file = file;
  vln_map(v, r);
}

void vln_cut(int32_t v, int32_t n, vln_interval*& list) {
  list = nullptr;
  if (state.cursor == nullptr) return;
  vln_interval* start = walk_after(v);
  const std::int64_t last_line = static_cast<std::int64_t>(v) + n - 1;
  vln_interval* end = start;
  while (end != state.high && end->first <= last_line) end = end->next;
  state.cursor = end;
  if (end == start) return;
  vln_interval* before = start->previous;
  before->next = end;
  end->previous = before;
  const int32_t minus_v = static_cast<int32_t>(0u - static_cast<std::uint32_t>(v));
  for (vln_interval* i = start;; i = i->next) {
    i->first = wrapping_add(i->first, minus_v);
    if (i->next == end) {
      i->next = nullptr;
      break;
    }
  }
  start->previous = nullptr;
  list = start;
}

void vln_paste(int32_t v, vln_interval*& list) {
  if (state.cursor == nullptr || list == nullptr) return;
  vln_interval* c = walk_after(v);
  vln_interval* last = list;
  for (vln_interval* i = list; i != nullptr; i = i->next) {
    if (i->first != vln_high_line) i->first = wrapping_add(i->first, v);
    last = i;
  }
  link_before(c, list, last);
}

void vln_reset() {
  if (!state.initialised) vln_module_init();
  if (state.cursor != nullptr) return;
  state.low = new_interval(0, -1, nullptr);
  state.high = new_interval(vln_high_line, -1, nullptr);
  state.low->next = state.high;
  state.high->previous = state.low;
  state.cursor = state.high;
  state.current_file = nullptr;
  state.previous_file = nullptr;
  const auto& input = switch_block.input_file_name;
  const int32_t length = input.trimmed_length() > 0 ? input.trimmed_length() : 1;
  vln_map_named(1, 1, cs(input.c, length));
  state.input_file = state.current_file;
}

void vln_release() {
  if (state.registry.id() != nullptr) state.registry.deregister();
  state.cursor = state.low = state.high = nullptr;
  state.current_file = nullptr;
  state.previous_file = nullptr;
}

void vln_begin() {
  state.registry.register_type(cs("real_ref"), vln_per_chunk);
  state.cursor = state.low = state.high = nullptr;
}

void vln_module_init() {
  state = vln_state{};
  state.initialised = true;
  if (!fname_initialised()) fname_module_init();
  vln_begin();
  state.input_file = nullptr;
  state.line_base = 0;
}

void vln_types_init() { vln_types_initialised = true; }

const vln_interval* vln_low_sentinel() { return state.low; }
const vln_interval* vln_cursor() { return state.cursor; }
const file_name_chunk* vln_input_file() { return state.input_file; }

void vln_module_reset() {
  state = vln_state{};
  vln_types_initialised = false;
}

}  // namespace lor
