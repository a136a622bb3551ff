// Two small stores of the run-time layer.
// Sioc: a binary cache file of fixed-size records addressed by record number (record k occupies
// bytes k x size .. (k + 1) x size - 1; no header). Recordstore: numbered source records kept in
// memory in the order written, grouped by nesting level through a stack of level frames.
// Every failure of either ends the run.
#pragma once
#include <cstdint>

namespace lor {

// ---- Sioc ----

// Record size := 4 x n bytes.
void sio_set_record_words(const int32_t& n);
// Creates the cache file (a fresh private temporary name ending in "sio").
void SIOOPN();
// Writes one record at k x size, creating the file on first use.
void SIOWRT(const int32_t& k, const void* buffer);
// Reads one record from k x size.
void SIORD(const int32_t& k, void* buffer);
// Closes and removes the file when it is open.
void SIOCLS();
void sio_noop();
// The cache file's name, empty before it is made (tests).
const char* sio_file_name();

// ---- Recordstore ----

constexpr int32_t sor_text_length = 80;

struct sor_record {
  int32_t number = 0;
  int32_t data = 0;
  int32_t level = 0;
  sor_record* next = nullptr;
  int32_t kind = 0;
  char text[sor_text_length + 1] = {};
};

// Pushes a level frame; the records after the remembered record (or all) are set aside in it.
void SORINC(int32_t& count);
// Appends a record (text: 80 characters).
void SORWRT(const int32_t& number, const int32_t& data, const int32_t& kind, const int32_t& level, const char* text);
// Finds record number; text (when given) receives its 80-character text. A missing record ends the run.
void SORRD(const int32_t& number, int32_t& data, int32_t& kind, int32_t& level, char* text);
// Record 0 gives 0 and 0; otherwise SORRD without the text.
void sor_fetch(const int32_t& number, int32_t& data, int32_t& kind);
// Walks the chain from first while the numbers are below number; the record numbered so, or nil.
sor_record* sor_find(sor_record* first, const int32_t& number);
// Pops the top level: its set-aside records come back, renumbered after the last number.
void sor_pop_level(int32_t& count);
void sor_open();
void sor_close();
void sor_free(bool free_records, bool free_frames);
void sor_free_records();
void sor_stats(int32_t& reads, int32_t& writes, int32_t& opens);
// The head of the visible chain (for sor_find).
sor_record* sor_first_record();

// Closes both stores and zeroes every counter (tests start clean with it).
void symbol_cache_reset();

}  // namespace lor
