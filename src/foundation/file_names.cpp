// Filenames: the file-name store.
#include "foundation/file_names.hpp"

#include <cstring>
#include <new>

#include "foundation/heap.hpp"
#include "foundation/thing_manager.hpp"

namespace lor {
namespace {

// Names hang in one list through next_name from head, and each name's pieces hang from its first
// piece through next_piece.
struct fname_state {
  typed_registry<file_name_chunk> registry;
  file_name_chunk* head = nullptr;  // the most recently interned name
  int32_t longest = 0;
  file_name_buffer* buffer = nullptr;
  bool initialised = false;
};

fname_state state;

const char nil_text[] = "--NIL--";

void free_buffer() {
  if (state.buffer == nullptr) return;
  void* text = state.buffer->text;
  heap_free_permanent(text);
  heap_free_permanent(state.buffer);
}

// A buffer with room for max(100, longest) characters.
file_name_buffer* new_buffer() {
  // longest covers the names interned so far, so a new buffer has room for each of them, not just
  // for the one being fetched.
  const int32_t capacity = state.longest > fname_min_buffer ? state.longest : fname_min_buffer;
  void* v = nullptr;
  heap_allocate_permanent(v, sizeof(file_name_buffer));
  void* text = nullptr;
  heap_allocate_permanent(text, static_cast<std::uint32_t>(capacity));
  return new (v) file_name_buffer{nullptr, 0, capacity, static_cast<char*>(text)};
}

// Walks the chain and the text in step, cutting the text just as fname_intern does: 45 characters
// compare as pieces of 20, 20 and 5.
bool pieces_match(const file_name_chunk* piece, const char* text, int32_t n) {
  int32_t at = 0;
  for (; piece != nullptr; piece = piece->next_piece) {
    const int32_t take = n - at < fname_piece_length ? n - at : fname_piece_length;
    // A take of 0 means the text ran out before the chain did; unequal lengths settle the matter
    // before any characters are compared.
    if (take <= 0 || piece->length != take) return false;
    // Asks for less or greater at once, so a true result means that the pieces differ.
    if (str_compare(rel_less | rel_greater, piece->text, piece->length, text + at, take)) return false;
    at += take;
  }
  // A chain that ends early leaves at below n, so a stored name that is only a prefix of the text
  // does not match.
  return at == n;
}

}  // namespace

file_name_chunk* fname_find(counted_string name) {
  const int32_t n = name.length();
  if (n <= 0) return nullptr;
  for (file_name_chunk* f = state.head; f != nullptr; f = f->next_name)
    if (pieces_match(f, name.addr, n)) return f;
  return nullptr;
}

file_name_chunk* fname_intern(counted_string name) {
  const int32_t n = name.length();
  if (n <= 0) return nullptr;
  if (!state.initialised) fname_module_init();
  if (file_name_chunk* found = fname_find(name)) return found;
  if (n > state.longest) state.longest = n;
  file_name_chunk* first = nullptr;
  file_name_chunk* last = nullptr;
  for (int32_t at = 0; at < n; at += fname_piece_length) {
    const int32_t take = n - at < fname_piece_length ? n - at : fname_piece_length;
    file_name_chunk* piece = new (state.registry.take()) file_name_chunk{nullptr, nullptr, take, {}};
    str_assign(piece->text, fname_piece_length, name.addr + at, take);
    if (last == nullptr)
      first = piece;
    else
      last->next_piece = piece;
    last = piece;
  }
  // The name joins the list only once its chain is complete, so a search from head does not meet a
  // half-built name.
  first->next_name = state.head;
  state.head = first;
  return first;
}

const file_name_buffer* fname_fetch(const file_name_chunk* name) {
  file_name_buffer* b = state.buffer;
  // Comparing addresses is enough, because equal names are interned at one address.
  if (b != nullptr && b->name == name) return b;
  if (name == nullptr) {
    if (b == nullptr) b = state.buffer = new_buffer();
    b->name = nullptr;
    b->length = static_cast<int32_t>(sizeof nil_text - 1);
    // No NUL is copied here or below, so readers must go by length.
    std::memcpy(b->text, nil_text, sizeof nil_text - 1);
    return b;
  }
  int32_t length = 0;
  for (const file_name_chunk* p = name; p != nullptr; p = p->next_piece) length += p->length;
  // This happens when a longer name was interned after the buffer was made; the replacement is
  // sized from the current longest.
  if (b != nullptr && b->capacity < length) {
    free_buffer();
    b = nullptr;
  }
  if (b == nullptr) b = state.buffer = new_buffer();
  b->name = name;
  b->length = length;
  int32_t at = 0;
  for (const file_name_chunk* p = name; p != nullptr; p = p->next_piece) {
    std::memcpy(b->text + at, p->text, static_cast<std::size_t>(p->length));
    at += p->length;
  }
  return b;
}

// longest keeps its value, so the next buffer is still sized for the longest name seen since
// fname_module_init.
void fname_reset() {
  if (state.registry.id() != nullptr) state.registry.reset();
  free_buffer();
  state.head = nullptr;
}

void fname_release() {
  fname_reset();
  // Deregistering comes after the reset, which still needs the registered type; clearing
  // initialised then makes the next fname_intern register it again.
  if (state.registry.id() != nullptr) state.registry.deregister();
  state.initialised = false;
}

void fname_module_init() {
  state = fname_state{};
  state.registry.register_type(cs("file_name"), fname_per_chunk);
  state.initialised = true;
}

bool fname_initialised() { return state.initialised; }

void fname_module_reset() { state = fname_state{}; }

}  // namespace lor
