/*
 * Checks how a print form, a text with % directives, is cut into pieces and validated. The first
 * test walks whole forms with a cursor that each call moves past the piece it returns, until the
 * end piece. The second looks ahead from such a cursor for the operand that a %? depends on. The
 * third checks forms against the set of directive letters their printer offers.
 */
#include "output/print_forms.hpp"

#include <gtest/gtest.h>

#include <string>

namespace lor::test {
namespace {

// A form as its pieces: texts in brackets, directives as their letters, "!" for an invalid one.
std::string pieces(const char* form) {
  std::string out;
  const char* cursor = form;
  for (form_piece p = next_form_piece(cursor); p.kind != form_piece_kind::end; p = next_form_piece(cursor)) {
    switch (p.kind) {
      // A text piece is a pointer and a length within the form, so the string is built from both
      // rather than up to a terminating null.
      case form_piece_kind::text: out += "[" + std::string(p.text, static_cast<std::size_t>(p.length)) + "]"; break;
      case form_piece_kind::left: out += "L"; break;
      case form_piece_kind::right: out += "R"; break;
      case form_piece_kind::expression: out += "E"; break;
      case form_piece_kind::left_word: out += "l"; break;
      case form_piece_kind::right_word: out += "r"; break;
      case form_piece_kind::block: out += "B"; break;
      case form_piece_kind::symbol: out += "N"; break;
      case form_piece_kind::keyword: out += "K"; break;
      case form_piece_kind::intrinsic: out += "I"; break;
      case form_piece_kind::if_present: out += "?"; break;
      case form_piece_kind::split: out += "|"; break;
      default: out += "!"; break;
    }
  }
  return out;
}

TEST(PrintForms, PiecesOfAForm) {
  struct form_case {
    const char* form;
    const char* pieces;
  };
  // A null form yields no pieces, like an empty one. An unknown directive costs one invalid piece
  // including its letter: "a%xb" gives "[a]![b]", with text resuming at b. A lone % at the end is
  // invalid too.
  const form_case cases[] = {
      {nullptr, ""},
      {"", ""},
      {"END IF", "[END IF]"},
      {"[%L <expanded> %R]", "[[]L[ <expanded> ]R[]]"},
      {"(IF=%L)%?,%R", "[(IF=]L[)]?[,]R"},
      {"%L%?%K%R", "L?KR"},
      {"( %L( %R )%| )", "[( ]L[( ]R[ )]|[ )]"},
      {"csg(%r,%l)", "[csg(]r[,]l[)]"},
      {"tc#%B%N%I%E", "[tc#]BNIE"},
      {"a%xb", "[a]![b]"},
      {"ab%", "[ab]!"},
  };
  // A null pointer must not be streamed as a C string, hence the substitute name.
  for (const form_case& c : cases) EXPECT_EQ(pieces(c.form), c.pieces) << (c.form != nullptr ? c.form : "nil");
}

// The look-ahead passes over text and words: after "%l%?" it skips "(" and finds %R. The form
// "%l%r%B" has no operand, so the answer is the end kind.
TEST(PrintForms, TheOperandAConditionAsksAbout) {
  const char* form = "%l%?(%R) %L";
  const char* cursor = form;
  next_form_piece(cursor);  // %l
  next_form_piece(cursor);  // %?
  EXPECT_EQ(next_operand_piece(cursor), form_piece_kind::right);
  EXPECT_EQ(next_operand_piece("text %E"), form_piece_kind::expression);
  EXPECT_EQ(next_operand_piece("%l%r%B"), form_piece_kind::end);
  const char* tail = "%L";
  next_form_piece(tail);
  EXPECT_TRUE(form_at_end(tail));
}

TEST(PrintForms, ValidFormsUseOnlyTheirPrintersDirectives) {
  // The static assertions also require the check to be usable in constant expressions, so a form
  // can be rejected at compile time.
  static_assert(form_is_valid("(IF=%L)%?,%R", "LR?"));
  static_assert(form_is_valid(nullptr, ""));
  struct validity_case {
    const char* form;
    const char* letters;
    bool valid;
  };
  const validity_case cases[] = {
      {"[%L%K%R]", "LRK", true},
      {"[%L%K%R]", "LR", false},   // %K not offered
      {"SEND SYNC%? ( %E )", "E?", true},
      {"%L%?", "L?", false},       // nothing for %? to ask about
      {"%L%?, %l", "Ll?", false},  // a word is no operand
      {"100%", "", false},
      {"%z", "z", false},          // no such directive
  };
  for (const validity_case& c : cases) EXPECT_EQ(form_is_valid(c.form, c.letters), c.valid) << c.form;
}

}  // namespace
}  // namespace lor::test
