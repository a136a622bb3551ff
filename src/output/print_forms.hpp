// The notation of the printers' form tables. The C printer and the Fortran-syntax printer each keep
// a table with one row per operator code (the Fortran printer also one per statement kind) whose
// form is a text with directives; each printer writes a form with its own operand writers.
//
// A directive is '%' and one letter; every other character is text:
//   %L %R  the left / right operand, written as an expression (statement forms: the operands of
//          the statement's expression)
//   %E     the statement's expression (statement forms)
//   %l %r  the left / right word as a decimal number
//   %B     the number of the block in the left word
//   %N     a reference to the symbol whose number is in the right word
//   %K     the operator's own text from the printer keyword table
//   %I     the name of the intrinsic whose code is in the left word
//   %?     the rest of the form only when the operand written next (%L, %R or %E) is there
//   %|     nothing: it ends the text before it
// A text between two directives is written as one piece. Where a full line breaks depends on the
// pieces, so a form keeps texts apart (with %|) that the printed notation writes one by one.
#pragma once
#include <cstdint>

namespace lor {

enum class form_piece_kind : std::uint8_t {
  end,         // the form is done
  text,        // characters to write
  left,        // %L
  right,       // %R
  expression,  // %E
  left_word,   // %l
  right_word,  // %r
  block,       // %B
  symbol,      // %N
  keyword,     // %K
  intrinsic,   // %I
  if_present,  // %?
  split,       // %|
  invalid,     // '%' and any other character, or '%' at the end of the form
};

struct form_piece {
  form_piece_kind kind = form_piece_kind::end;
  const char* text = nullptr;  // kind text: the first character
  int32_t length = 0;          // kind text: the number of characters, at least 1
};

constexpr form_piece_kind form_directive(char letter) {
  switch (letter) {
    case 'L': return form_piece_kind::left;
    case 'R': return form_piece_kind::right;
    case 'E': return form_piece_kind::expression;
    case 'l': return form_piece_kind::left_word;
    case 'r': return form_piece_kind::right_word;
    case 'B': return form_piece_kind::block;
    case 'N': return form_piece_kind::symbol;
    case 'K': return form_piece_kind::keyword;
    case 'I': return form_piece_kind::intrinsic;
    case '?': return form_piece_kind::if_present;
    case '|': return form_piece_kind::split;
    default: return form_piece_kind::invalid;
  }
}

// The piece the cursor is at, advancing the cursor past it; kind end at the end of the form (and
// for a nil form).
constexpr form_piece next_form_piece(const char*& cursor) {
  if (cursor == nullptr || *cursor == '\0') return {};
  if (*cursor == '%') {
    const char letter = cursor[1];
    if (letter == '\0') {
      ++cursor;
      return {form_piece_kind::invalid};
    }
    cursor += 2;
    return {form_directive(letter)};
  }
  const char* start = cursor;
  while (*cursor != '\0' && *cursor != '%') ++cursor;
  return {form_piece_kind::text, start, static_cast<int32_t>(cursor - start)};
}

constexpr bool is_operand_piece(form_piece_kind kind) {
  return kind == form_piece_kind::left || kind == form_piece_kind::right || kind == form_piece_kind::expression;
}

// The operand directive (%L, %R or %E) that comes next from the cursor on, without moving it; end
// when none follows. A %? asks about this one.
constexpr form_piece_kind next_operand_piece(const char* cursor) {
  for (form_piece p = next_form_piece(cursor); p.kind != form_piece_kind::end; p = next_form_piece(cursor))
    if (is_operand_piece(p.kind)) return p.kind;
  return form_piece_kind::end;
}

// Whether the cursor is at the end of the form: the operand just read is the form's last piece.
constexpr bool form_at_end(const char* cursor) { return cursor == nullptr || *cursor == '\0'; }

// Whether the form reads: only directives whose letters are in `letters`, and an operand after
// every %?. The tables check their forms with it when they are compiled.
constexpr bool form_is_valid(const char* form, const char* letters) {
  const char* cursor = form;
  for (form_piece p = next_form_piece(cursor); p.kind != form_piece_kind::end; p = next_form_piece(cursor)) {
    if (p.kind == form_piece_kind::invalid) return false;
    if (p.kind == form_piece_kind::text) continue;
    bool allowed = false;
    for (const char* l = letters; *l != '\0'; ++l) allowed = allowed || form_directive(*l) == p.kind;
    if (!allowed) return false;
    if (p.kind == form_piece_kind::if_present && next_operand_piece(cursor) == form_piece_kind::end) return false;
  }
  return true;
}

}  // namespace lor
