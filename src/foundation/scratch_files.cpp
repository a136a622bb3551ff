#include "foundation/scratch_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/kernel_services.hpp"

namespace lor {
namespace {

struct scratch_entry {
  scratch_entry* next = nullptr;
  char* name = nullptr;  // C-heap copy
  std::FILE* stream = nullptr;
  bool created = false;  // the kernel created the file, so it may delete it
};

struct scratch_state {
  bool initialised = false;
  scratch_entry* head = nullptr;  // most recent first
  uint32_t counter = 0;           // suffix of generated names
};
scratch_state state;

void free_entry(scratch_entry* e) {
  std::free(e->name);
  delete e;
}

// Opens name for update. With exclusive set the file must not exist yet (generated names).
// Otherwise an existing file is opened (emptied when new_file is set) and a missing one is
// created; created tells which happened.
std::FILE* open_update(const char* name, bool exclusive, bool new_file, bool& created) {
  created = false;
  int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, exclusive ? 0600 : 0666);
  if (fd >= 0) {
    created = true;
  } else if (!exclusive && errno == EEXIST) {
    fd = open(name, O_RDWR | O_CLOEXEC | (new_file ? O_TRUNC : 0));
  }
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "r+b");
  if (f == nullptr) {
    close(fd);
    if (created) unlink(name);
    created = false;
  }
  return f;
}

// Takes the entry of stream out of the list; null when the stream is not registered.
scratch_entry* unlink_entry(std::FILE* stream) {
  for (scratch_entry** link = &state.head; *link != nullptr; link = &(*link)->next) {
    scratch_entry* e = *link;
    if (e->stream == stream) {
      *link = e->next;
      return e;
    }
  }
  return nullptr;
}

}  // namespace

void scratch_module_init() { state.initialised = true; }

void scratch_module_reset() {
  scratch_close_all();
  state = scratch_state{};
}

bool scratch_open(std::FILE*& stream, const char* name, const int32_t& length,
                  const std::uint8_t& register_file, const std::uint8_t& new_file) {
  std::string file_name;
  bool generated = false;
  if (length < 1) {
    const std::string suffix = std::to_string(state.counter);
    state.counter = state.counter + 1u;
    file_name = tmp_make_name(suffix.c_str());
    generated = true;
  } else if (length > scratch_max_name_length) {
    return false;
  } else {
    file_name.assign(name, static_cast<size_t>(length));
    file_name.resize(std::strlen(file_name.c_str()));  // a NUL inside the text ends the name
  }

  bool created = false;
  std::FILE* f = open_update(file_name.c_str(), generated, new_file != 0, created);
  if (f == nullptr) return false;

  if (register_file != 0) {
    auto* e = new (std::nothrow) scratch_entry;
    char* copy = e != nullptr ? strdup(file_name.c_str()) : nullptr;
    if (copy == nullptr) {
      delete e;
      std::fclose(f);
      if (created) unlink(file_name.c_str());
      return false;
    }
    e->name = copy;
    e->stream = f;
    e->created = created;
    e->next = state.head;
    state.head = e;
  }
  stream = f;
  return true;
}

bool scratch_close_one(std::FILE*& stream) {
  if (stream == nullptr) return false;
  const bool closed = std::fclose(stream) == 0;
  // The stream is gone even when fclose failed, so its entry goes too; otherwise the stop
  // would close it a second time.
  scratch_entry* e = unlink_entry(stream);
  stream = nullptr;
  if (e == nullptr) return closed;
  const bool removed = !e->created || std::remove(e->name) == 0;
  free_entry(e);
  return closed && removed;
}

void scratch_close_all() {
  while (state.head != nullptr) {
    scratch_entry* e = state.head;
    state.head = e->next;
    std::fclose(e->stream);
    if (e->created) std::remove(e->name);
    free_entry(e);
  }
}

bool scratch_seek(std::FILE*& stream, const int32_t& offset) {
  return stream != nullptr && std::fseek(stream, offset, SEEK_SET) == 0;
}

bool scratch_read(std::FILE*& stream, void* buffer, const int32_t& count) {
  if (stream == nullptr || count < 0) return false;
  return std::fread(buffer, 1, static_cast<size_t>(count), stream) == static_cast<size_t>(count);
}

bool scratch_write(std::FILE*& stream, const void* buffer, const int32_t& count) {
  if (stream == nullptr || count < 0) return false;
  return std::fwrite(buffer, 1, static_cast<size_t>(count), stream) == static_cast<size_t>(count);
}

const char* scratch_newest_name() { return state.head != nullptr ? state.head->name : nullptr; }

int32_t file_keep_prefix(const char* name, int32_t n) {
  if (n < 0) return -1;
  constexpr size_t block = 4096;
  char buffer[block];
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return -1;
  std::FILE* temp = std::tmpfile();
  if (temp == nullptr) {
    std::fclose(file);
    return -1;
  }
  auto fail = [&]() {
    if (file != nullptr) std::fclose(file);
    std::fclose(temp);
    return int32_t{-1};
  };

  size_t left = static_cast<size_t>(n);
  while (left > 0) {
    const size_t want = left < block ? left : block;
    const size_t got = std::fread(buffer, 1, want, file);
    if (got > 0 && std::fwrite(buffer, 1, got, temp) != got) return fail();
    if (got < want) {
      if (std::ferror(file)) return fail();
      break;  // end of file before n bytes
    }
    left -= got;
  }

  std::rewind(temp);
  file = std::freopen(name, "wb", file);
  if (file == nullptr) return fail();
  for (;;) {
    const size_t got = std::fread(buffer, 1, block, temp);
    if (got > 0 && std::fwrite(buffer, 1, got, file) != got) return fail();
    if (got < block) {
      if (std::ferror(temp)) return fail();
      break;
    }
  }
  const bool file_closed = std::fclose(file) == 0;
  const bool temp_closed = std::fclose(temp) == 0;
  return file_closed && temp_closed ? 0 : -1;
}

int32_t file_remove(const char* text, const int32_t& length) {
  char name[file_remove_max_name_length + 1];
  int32_t n = length < 0 ? 0 : (length > file_remove_max_name_length ? file_remove_max_name_length : length);
  std::memcpy(name, text, static_cast<size_t>(n));
  name[n] = '\0';
  return std::remove(name);
}

}  // namespace lor
