#include "foundation/source_stack.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"

namespace lor {
namespace {

struct level_slot {
  std::FILE* stream = nullptr;  // none when the level holds no open file
  int32_t count = 0;            // bytes in the buffer
  int32_t next = 0;             // index of the next byte
  std::array<char, source_stack_block_size> buffer{};
};

struct source_stack_state {
  int32_t depth = 0;
  std::array<level_slot, source_stack_max_depth + 1> levels;  // 1..10 are used
  level_slot alternate;                                // a parked level-1 file
  bool from_stdin = false;
  // Marks of the last long line.
  bool tab_line = false;
  bool hash_line = false;
  bool interface_line = false;
};
source_stack_state state;

// Closes a level's stream (never standard input) and empties its buffer. Close failures are
// ignored: this is used where a file is being dropped, not read to its end.
void release(level_slot& slot) {
  if (slot.stream != nullptr && slot.stream != stdin) std::fclose(slot.stream);
  slot.stream = nullptr;
  slot.count = 0;
  slot.next = 0;
}

// Closes a level's stream; a failure is the I/O error of the given routine.
void close_level(level_slot& slot, const char* routine) {
  std::FILE* f = slot.stream;
  slot.stream = nullptr;
  slot.count = 0;
  slot.next = 0;
  if (f != nullptr && f != stdin && std::fclose(f) != 0) rt_report_io_error(routine, routine, "CLOSE");
}

level_slot* current_level() {
  if (state.depth < 1 || state.depth > source_stack_max_depth) return nullptr;
  return &state.levels[static_cast<size_t>(state.depth)];
}

// The line width, held to what the line buffer can take.
int32_t line_width() { return std::clamp(switch_block.source_line_width, int32_t{1}, source_stack_long_line_limit); }

// The next byte of the level, refilling the buffer in blocks; EOF when a refill brings nothing.
int next_byte(level_slot& lv) {
  if (lv.next >= lv.count) {
    lv.count = static_cast<int32_t>(std::fread(lv.buffer.data(), 1, lv.buffer.size(), lv.stream));
    lv.next = 0;
    if (lv.count == 0) return EOF;
  }
  return static_cast<unsigned char>(lv.buffer[static_cast<size_t>(lv.next++)]);
}

// The newline that ends a line of i characters becomes a blank, and so does a carriage
// return before it.
int32_t end_line(char* line, int32_t i) {
  line[i] = ' ';
  if (i == 0) return 1;
  if (line[i - 1] == '\r') {
    line[i - 1] = ' ';
    return std::max(i - 1, int32_t{1});
  }
  return i;
}

// Skips the rest of a long line from c on: result, or W + 1 when the file ends first.
int32_t skip_line(level_slot& lv, int c, int32_t result, int32_t width) {
  while (c != '\n') {
    if (c == EOF) return width + 1;
    c = next_byte(lv);
  }
  return result;
}

// Reads one line of the current level; the count of characters, 0 at end of file.
int32_t source_stack_read_line(char* line) {
  level_slot* lv = current_level();
  if (lv == nullptr || lv->stream == nullptr) return 0;
  const int32_t width = line_width();

  int32_t i = 0;
  int c;
  for (;;) {
    c = next_byte(*lv);
    if (c == '\n') return end_line(line, i);
    if (c == EOF) {
      if (i < width) return i;
      break;
    }
    if (i == width) break;
    line[i++] = static_cast<char>(c);
  }

  // A long line: width characters are in the buffer, c is the one after them.
  if (switch_block.extended_source_lines == 0) return skip_line(*lv, c, width, width);
  state.tab_line = state.hash_line = state.interface_line = false;
  if (std::memchr(line, '\t', static_cast<size_t>(std::min(width, int32_t{6}))) != nullptr) {
    state.tab_line = true;
  } else if (line[0] == '#') {
    state.hash_line = true;
  } else if (width >= 6 && std::memcmp(line, "!#lif#", 6) == 0) {
    state.interface_line = true;
  }
  if (!state.tab_line && !state.hash_line && !state.interface_line) return skip_line(*lv, c, width, width);

  // A marked line is kept up to index 257; the newline and a blank after it fit in the buffer.
  for (;;) {
    if (c == EOF) return i;
    if (c == '\n') {
      int32_t n = i;
      if (line[i - 1] == '\r') {
        line[i - 1] = ' ';
        n = i - 1;
      }
      line[i] = '\n';
      line[i + 1] = ' ';
      return n;
    }
    if (i == source_stack_long_line_limit) return skip_line(*lv, c, source_stack_long_line_limit, width);
    line[i++] = static_cast<char>(c);
    c = next_byte(*lv);
  }
}

}  // namespace

bool source_stack_open_file(int32_t /*ignored*/, const std::uint8_t& nested, const std::uint8_t& from_stdin,
                     const char* name, const std::uint8_t& keep_alternate) {
  if (nested == 0) {
    // A new main file: whatever an earlier one left open is closed.
    for (int32_t d = 2; d <= source_stack_max_depth; ++d) release(state.levels[static_cast<size_t>(d)]);
    if (keep_alternate == 0) release(state.alternate);
    if (keep_alternate == 0 || from_stdin != 0) release(state.levels[1]);
    state.depth = 1;
  } else if (state.depth >= 1) {
    state.depth = state.depth + 1;
    if (state.depth == source_stack_max_depth + 1) {
      std::fputs("### Error: Too many 'include' and/or 'inline' files.", stderr);
      std::fprintf(stderr, " Limit is about %d files.\n", source_stack_max_depth + 1);
      state.depth = state.depth - 1;
      rt_raise_exit_severity(severity_command_line);
      rt_terminate();
    }
    release(state.levels[static_cast<size_t>(state.depth)]);
  } else {
    state.depth = 2;
    release(state.levels[2]);
  }

  state.from_stdin = from_stdin != 0;
  if (from_stdin != 0) {
    state.levels[static_cast<size_t>(state.depth)].stream = stdin;
  } else if (!source_stack_open_by_name(name, keep_alternate)) {
    return false;
  }
  level_slot& lv = state.levels[static_cast<size_t>(state.depth)];
  lv.count = 0;
  lv.next = 0;
  return true;
}

bool source_stack_open_by_name(const char* name, const std::uint8_t& keep_alternate) {
  char file[source_stack_max_name_length + 1];
  int32_t n = 0;
  for (const char* p = name; n < source_stack_max_name_length;) {
    const char ch = *p;
    if (ch == '\0' || ch == ' ') break;
    if (ch == '\\') {
      if (p[1] == '0' || p[1] == '\0') break;
      file[n++] = p[1];
      p += 2;
      continue;
    }
    file[n++] = ch;
    ++p;
  }
  file[n] = '\0';

  level_slot* lv = current_level();
  if (lv == nullptr) return false;
  bool parked = false;
  if (keep_alternate != 0 && state.depth == 1) {
    release(state.alternate);
    std::swap(state.alternate, state.levels[1]);
    parked = true;
  }
  release(*lv);

  std::FILE* f = std::fopen(file, "r");
  if (f == nullptr) {
    if (!parked) std::fprintf(stderr, "could not open file :%s\n", file);
    return false;
  }
  if (std::fseek(f, 0, SEEK_SET) != 0) std::fprintf(stderr, "could not rewind file :%s\n", file);
  lv->stream = f;
  return true;
}

bool GETPP(char* line, int32_t& length) {
  const int32_t n = source_stack_read_line(line);
  if (n != 0) {
    const int32_t width = line_width();
    if (switch_block.extended_source_lines != 0 && (state.tab_line || state.hash_line || state.interface_line)) {
      length = n;
      return n >= 1;
    }
    length = n > width ? width : (n < 1 ? 0 : n);
    return n > 0;
  }
  length = 0;
  if (state.depth == 1) close_level(state.levels[1], "GETPP");
  return true;
}

void CLOSEPP() {
  level_slot* lv = current_level();
  if (lv == nullptr) return;
  close_level(*lv, "CLOSEPP");
  if (state.depth == 1 && state.alternate.stream != nullptr) close_level(state.alternate, "CLOSEPP");
  state.depth = state.depth - 1;
}

bool source_stack_swap_alternate() {
  level_slot* lv = current_level();
  if (lv == nullptr || state.alternate.stream == nullptr) return false;
  std::swap(*lv, state.alternate);
  return true;
}

int32_t source_stack_depth() { return state.depth; }

void source_stack_reset() {
  for (level_slot& slot : state.levels) release(slot);
  release(state.alternate);
  state.depth = 0;
  state.from_stdin = false;
  state.tab_line = state.hash_line = state.interface_line = false;
}

}  // namespace lor
