// The symbol-table cache file (module Sioc) and the record store (module Recordstore).
#include "foundation/symbol_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/kernel_services.hpp"
#include "foundation/rt_errors.hpp"

namespace lor {
namespace {

// State of the one cache file. The stream is null while no file is open: SIOWRT then creates one,
// while SIORD fails in sio_seek. The name outlives the close, because SIOCLS needs it afterwards
// to remove the file.
struct sioc_state {
  int32_t record_size = 0;  // bytes
  std::string name;
  std::FILE* stream = nullptr;
};
sioc_state sio;

struct sor_frame {
  sor_frame* below = nullptr;
  sor_record* aside = nullptr;  // the chain set aside when the frame was pushed
};

// State of the one record store. Head and tail delimit the visible chain and are null together;
// each frame owns a chain taken out of it, so a record is freed either through head or through its
// frame.
struct recordstore_state {
  sor_record* head = nullptr;
  sor_record* tail = nullptr;
  sor_frame* frames = nullptr;
  sor_record* remembered = nullptr;  // newest record whose kind starts a statement
  bool last_was_kind0 = false;
  int32_t depth = 0;
  int32_t current_level = 0;
  int32_t last_number = 0;
  // The record SORRD found last; reading in ascending order resumes here instead of at the head.
  sor_record* cursor = nullptr;
  bool open = false;
  int32_t reads = 0;
  int32_t writes = 0;
  int32_t opens = 0;
};
recordstore_state sor;

// A cache-file failure: the message is on standard output already. The run stops with the I/O
// severity, so that a failed cache never ends the run with a clean status.
[[noreturn]] void sio_fail() {
  std::perror(sio.name.c_str());
  // Pushes the buffered message out before the traceback and the end of the run.
  std::fflush(stdout);
  rt_traceback();
  rt_raise_exit_severity(severity_io);
  rt_terminate();
}

// Positions the stream at record k; a failure stops the run after the seek message.
void sio_seek(int32_t k) {
  const long offset = static_cast<long>(k) * static_cast<long>(sio.record_size);
  // A stream that was never opened ends here too, so SIORD needs no test of its own. Seeking
  // before every transfer also meets the C rule that a write and a following read on one update
  // stream need a positioning call between them.
  if (sio.stream == nullptr || offset < 0 || std::fseek(sio.stream, offset, SEEK_SET) != 0) {
    std::printf(" ### FATAL ERROR-ERROR SEEKING TO CORRECT POSITION IN FILE. (%ld)\n", offset);
    sio_fail();
  }
}

[[noreturn]] void sor_fail() {
  rt_raise_exit_severity(severity_fatal);
  // A failure raised while a traceback is already running leaves at once, so that no second
  // traceback starts inside the first.
  if (rt_traceback_active()) std::_Exit(255);
  rt_traceback();
  rt_terminate();
}

void free_chain(sor_record* r) {
  while (r != nullptr) {
    sor_record* next = r->next;
    delete r;
    r = next;
  }
}

void append(sor_record* r) {
  // A record coming back from a frame still points to its old successor, so the link is cut before
  // it becomes the tail.
  r->next = nullptr;
  if (sor.tail != nullptr)
    sor.tail->next = r;
  else
    sor.head = r;
  sor.tail = r;
}

sor_frame* new_frame(const char* who) {
  sor_frame* f = new (std::nothrow) sor_frame;
  if (f == nullptr) {
    std::fprintf(stderr, "*** %s unable to allocate record of size %u\n", who,
                 static_cast<unsigned>(sizeof(sor_frame)));
    sor_fail();
  }
  f->below = sor.frames;
  sor.frames = f;
  return f;
}

}  // namespace

void sio_set_record_words(const int32_t& n) {
  // Computed in 64 bits: 536870911 words give 2147483644 bytes, but one word more passes INT32_MAX
  // and the size becomes 0, which SIOWRT and SIORD refuse.
  const int64_t bytes = int64_t{4} * n;
  sio.record_size = bytes > INT32_MAX || bytes < INT32_MIN ? 0 : static_cast<int32_t>(bytes);
}

void SIOOPN() {
  sio.name = tmp_make_name("sio");
  // A new file only: the name lies in the run's private directory, and O_EXCL refuses anything
  // already there (a link included).
  const int fd = ::open(sio.name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  sio.stream = fd >= 0 ? ::fdopen(fd, "w+b") : nullptr;
  if (sio.stream == nullptr) {
    if (fd >= 0) ::close(fd);
    std::perror(sio.name.c_str());
    rt_report_io_error("SYMBOL TABLE CACHE ROUTINES", "SIOOPN", sio.name.c_str());
  }
}

void SIOWRT(const int32_t& k, const void* buffer) {
  if (sio.stream == nullptr) SIOOPN();
  sio_seek(k);
  // The size is tested before the cast, since a negative one would turn into a huge unsigned
  // length.
  if (sio.record_size <= 0 ||
      std::fwrite(buffer, static_cast<std::size_t>(sio.record_size), 1, sio.stream) != 1) {
    std::printf(" ### FATAL ERROR-ERROR WRITING REC# %ld.\n", static_cast<long>(k));
    sio_fail();
  }
}

void SIORD(const int32_t& k, void* buffer) {
  sio_seek(k);
  if (sio.record_size <= 0 || std::fread(buffer, static_cast<std::size_t>(sio.record_size), 1, sio.stream) != 1) {
    std::printf(" ### FATAL ERROR-ERROR READING REC# %ld END OF FILE ENCOUNTERED.\n", static_cast<long>(k));
    sio_fail();
  }
}

void SIOCLS() {
  if (sio.stream == nullptr) return;
  std::FILE* stream = sio.stream;
  // Cleared before fclose, because the stream may not be used again even when closing it fails.
  sio.stream = nullptr;
  if (std::fclose(stream) != 0) {
    std::perror(sio.name.c_str());
    rt_report_io_error("SIOC", "SIOCLS", "CLOSE");
  }
  if (std::remove(sio.name.c_str()) != 0) {
    std::perror(sio.name.c_str());
    rt_report_io_error("SIOC", "SIOCLS", "REMOVE");
  }
}

void sio_noop() {}

const char* sio_file_name() { return sio.name.c_str(); }

// Makes room after the remembered record. With records 1 to 4 and record 2 remembered, 3 and 4
// move into the frame, count is 2 and last_number drops from 4 to 2. If a new record 3 is then
// written, the pop brings the old ones back as 4 and 5.
void SORINC(int32_t& count) {
  sor_frame* f = new_frame("SORINC");
  sor_record* aside = nullptr;
  if (sor.remembered != nullptr) {
    aside = sor.remembered->next;
    sor.remembered->next = nullptr;
    sor.tail = sor.remembered;
  } else {
    aside = sor.head;
    sor.head = nullptr;
    sor.tail = nullptr;
  }
  f->aside = aside;
  count = 0;
  for (sor_record* r = aside; r != nullptr; r = r->next) ++count;
  sor.last_number -= count;
  sor.cursor = nullptr;  // it may have stood on a record set aside
  // Lets a SORWRT at the new level find this frame in place instead of pushing an empty one over
  // it.
  ++sor.depth;
}

void SORWRT(const int32_t& number, const int32_t& data, const int32_t& kind, const int32_t& level, const char* text) {
  ++sor.writes;
  if (!sor.open) sor_open();
  sor_record* r = new (std::nothrow) sor_record;
  if (r == nullptr) {
    std::fprintf(stderr, "*** SORWRT unable to allocate record of size %u\n",
                 static_cast<unsigned>(sizeof(sor_record)));
    sor_fail();
  }
  r->number = number;
  r->data = data;
  r->level = level;
  r->kind = kind;
  int32_t n = 0;
  if (text != nullptr)
    while (n < sor_text_length && text[n] != '\0') ++n;
  std::memcpy(r->text, text, static_cast<std::size_t>(n));
  r->text[n] = '\0';

  // Kind 0 is never remembered, nor is a run of kind 3 directly after it: of the kinds 0, 3, 3, 1
  // only the last is remembered. A kind 3 after any other kind is remembered.
  if (kind == 0) {
    sor.last_was_kind0 = true;
  } else if (!(kind == 3 && sor.last_was_kind0)) {
    sor.remembered = r;
    sor.last_was_kind0 = false;
  }
  while (level > sor.depth) {
    new_frame("SORWRT");
    ++sor.depth;
  }
  // Leaving levels pops their frames before the append below, so the set-aside records land ahead
  // of the new one.
  while (level < sor.current_level) {
    int32_t count = 0;
    sor_pop_level(count);
    --sor.current_level;
  }
  sor.current_level = level;
  sor.last_number = number;
  sor.depth = level;
  append(r);
}

void SORRD(const int32_t& number, int32_t& data, int32_t& kind, int32_t& level, char* text) {
  ++sor.reads;
  // The walk only goes forward. With the cursor on 7, a request for 3 stops at once with nothing
  // found, and the second search starts from the head.
  sor_record* found = sor_find(sor.cursor != nullptr ? sor.cursor : sor.head, number);
  if (found == nullptr && sor.cursor != nullptr) found = sor_find(sor.head, number);
  if (found == nullptr) {
    std::fprintf(stderr, "*** SORRD unable to locate record %ld\n", static_cast<long>(number));
    sor_fail();
  }
  sor.cursor = found;
  data = found->data;
  kind = found->kind;
  level = found->level;
  if (text != nullptr) {
    const std::size_t n = std::strlen(found->text);
    std::memcpy(text, found->text, n);
    // The caller's buffer must hold 80 characters; the rest is filled with blanks and no
    // terminating null is written.
    std::memset(text + n, ' ', sor_text_length - n);
  }
}

void sor_fetch(const int32_t& number, int32_t& data, int32_t& kind) {
  if (number == 0) {
    data = 0;
    kind = 0;
    return;
  }
  int32_t level = 0;
  SORRD(number, data, kind, level, nullptr);
}

sor_record* sor_find(sor_record* first, const int32_t& number) {
  sor_record* r = first;
  while (r != nullptr && r->number < number) r = r->next;
  return r != nullptr && r->number == number ? r : nullptr;
}

void sor_pop_level(int32_t& count) {
  count = 0;
  sor_frame* f = sor.frames;
  if (f == nullptr) return;
  sor.frames = f->below;
  sor_record* r = f->aside;
  while (r != nullptr) {
    // Saved first, because append clears the link.
    sor_record* next = r->next;
    sor.last_number += 1;
    r->number = sor.last_number;
    append(r);
    ++count;
    r = next;
  }
  delete f;
  if (sor.depth > 0) --sor.depth;
}

void sor_open() {
  ++sor.opens;
  sor_free(true, true);
  sor.open = true;
}

void sor_close() {
  sor_free(true, true);
  sor.open = false;
}

// Freeing the records alone leaves the frames and their set-aside chains in place; as last_number
// is then 0, a later pop numbers them from 1. The counters for sor_stats are not touched.
void sor_free(bool free_records, bool free_frames) {
  if (free_records) {
    free_chain(sor.head);
    sor.head = nullptr;
    sor.tail = nullptr;
    sor.remembered = nullptr;
    sor.last_was_kind0 = false;
    sor.cursor = nullptr;
    sor.last_number = 0;
  }
  if (free_frames) {
    while (sor.frames != nullptr) {
      sor_frame* f = sor.frames;
      sor.frames = f->below;
      free_chain(f->aside);
      delete f;
    }
    sor.depth = 0;
    sor.current_level = 0;
  }
}

void sor_free_records() { sor_free(true, false); }

void sor_stats(int32_t& reads, int32_t& writes, int32_t& opens) {
  reads = sor.reads;
  writes = sor.writes;
  opens = sor.opens;
}

sor_record* sor_first_record() { return sor.head; }

void symbol_cache_reset() {
  // Both stores are closed before their state is overwritten, since the stream, the file name and
  // the chains are reachable only through it.
  SIOCLS();
  sio = sioc_state{};
  sor_close();
  sor = recordstore_state{};
}

}  // namespace lor
