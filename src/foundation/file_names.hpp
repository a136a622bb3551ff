// File names: interns the names of source files so that a file is known by one address.
//
// A name of any length is kept as a chain of 20-character pieces, each a thing of the registry
// "file_name"; equal names give the same address (that of the first piece), nil stands for no
// name. One cached buffer at heap level 0 hands the whole text of a name back.
#pragma once
#include <cstdint>

#include "foundation/rtlib.hpp"

namespace lor {

constexpr int32_t fname_piece_length = 20;
constexpr int32_t fname_per_chunk = 5;
constexpr int32_t fname_min_buffer = 100;

struct file_name_chunk {
  file_name_chunk* next_name;   // first piece only: the first piece of the next interned name
  file_name_chunk* next_piece;  // nil for the last piece
  int32_t length;               // characters used in this piece, 1 to 20
  char text[fname_piece_length];  // blank-padded
};

struct file_name_buffer {
  const file_name_chunk* name;  // the name whose text the buffer holds (nil for no name)
  int32_t length;
  int32_t capacity;  // max(100, longest name interned when the buffer was made)
  char* text;
};

// The first piece of the name, interned when new; nil for an empty name.
file_name_chunk* fname_intern(counted_string name);
// The first piece of an interned equal name, or nil.
file_name_chunk* fname_find(counted_string name);
// The buffer filled with the whole text of the name; "--NIL--" for nil. The text stays valid until
// the next fetch of another name or fname_reset.
const file_name_buffer* fname_fetch(const file_name_chunk* name);
// Forgets every name and gives the buffer back.
void fname_reset();
// fname_reset, then deregisters "file_name"; the store must be set up again before use.
void fname_release();
// Registers "file_name", empties the chain and the buffer, longest := 0.
void fname_module_init();
bool fname_initialised();

// Back to the start state, as before any initialiser ran (tests start each case clean).
void fname_module_reset();

}  // namespace lor
