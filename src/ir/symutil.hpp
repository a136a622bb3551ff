// The symbol table (module Symutil).
//
// Until the symbol table is built, this header holds what the message writer reads of it: a symbol
// record, fetch and name. No symbol exists yet, so a fetch finds no record and every name is
// unknown (length 0).
#pragma once
#include <cstdint>

namespace lor {

struct expression_node;

struct symbol_record {
  int32_t symbol_class = 0;  // word 0, symbol_class 0..23
  int32_t number = 0;
  int32_t scope_next = 0;
  int32_t type = 0;
  int32_t shape = 0;
  std::uint32_t flags = 0;
  std::uint32_t flags2 = 0;
  std::uint32_t cflags = 0;
  int32_t name = -1;    // name handle; -1 unnamed
  int32_t origin = 0;   // word 9: the root of the copy chain; 0 none
  expression_node* value_expr = nullptr;
  int32_t value = 0;
  int32_t next_common = 0;
  int32_t length = 0;
  int32_t prev_binding = 0;
  int32_t level = 0;
  int32_t struct_def = 0;
  int32_t decl_link = 0;
  int32_t reserved18 = 0, reserved19 = 0, reserved20 = 0, reserved21 = 0, reserved22 = 0;
  int32_t pass_word_a = 0;
  int32_t pass_word_b = 0;
  int32_t rank = 0;
  int32_t dims = 0;
  int32_t last_sym = 0;
  int32_t offset = 0;
  int32_t next_sym = 0;
  int32_t stamp = 0;
};

// The record of a symbol number; nil while no symbol table exists.
symbol_record* sym_fetch(int32_t number);
// Copies the symbol's name into buffer (at most buffer_size characters) and gives its length;
// an unnamed or unknown symbol gives length 0.
void sym_name(int32_t number, char* buffer, int32_t buffer_size, int32_t& length);
// The length callers give their name buffers: the longest name entered, at least 63.
int32_t sym_name_buffer_length();

}  // namespace lor
