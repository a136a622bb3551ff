#include "output/keyword_table.hpp"

#include <cstring>

namespace lor {
namespace {

// One row to set: operator code, printed text, printed length, prefix, precedence, spaced.
struct keyword_entry {
  int32_t code;
  const char* text;
  int32_t length;
  std::uint8_t prefix;
  int32_t precedence;
  std::uint8_t spaced;
};

// The operator rows and separators, then the Fortran input/output keyword rows (prefix 1,
// precedence 0, not spaced). Every other operator code stays undefined.
constexpr keyword_entry keyword_entries[] = {
    {8, "+", 1, 1, 90, 0},  // unary plus
    {9, "-", 1, 1, 90, 0},  // negation
    {10, " cast ", 6, 1, 90, 0},  // conversion (cast)
    {11, "+", 1, 0, 70, 1},  // addition
    {12, "-", 1, 0, 70, 1},  // subtraction
    {13, "*", 1, 0, 80, 1},  // multiplication
    {14, "/", 1, 0, 80, 1},  // division
    {16, " ", 1, 0, 95, 0},  // (one blank)
    {18, " < ", 3, 0, 55, 0},  // less than
    {19, " <= ", 4, 0, 55, 0},  // less or equal
    {20, " == ", 4, 0, 50, 0},  // equal
    {21, " != ", 4, 0, 50, 0},  // not equal
    {22, " > ", 3, 0, 55, 0},  // greater than
    {23, " >= ", 4, 0, 55, 0},  // greater or equal
    {24, "!", 1, 1, 90, 0},  // logical not
    {25, " && ", 4, 0, 30, 0},  // logical and
    {27, " || ", 4, 0, 20, 0},  // logical or
    {34, " << ", 4, 0, 60, 0},  // shift left
    {35, " >> ", 4, 0, 60, 0},  // shift right
    {36, "%", 1, 0, 80, 1},  // remainder
    {37, " & ", 3, 0, 45, 0},  // bitwise and
    {38, " | ", 3, 0, 35, 0},  // bitwise or
    {39, " ^ ", 3, 0, 40, 0},  // bitwise exclusive or
    {40, "~", 1, 1, 90, 0},  // bitwise complement
    {43, ".", 1, 0, 95, 0},  // member selection
    {44, "*", 1, 1, 90, 0},  // indirection
    {45, "&", 1, 1, 90, 0},  // address of
    {54, ",", 1, 0, 0, 0},  // subscript (list separator)
    {72, ", ", 2, 0, 0, 0},  // argument list
    {73, ":", 1, 0, 0, 0},  // colon
    {83, "ACCESS=", 7, 1, 0, 0},
    {85, "BLANK=", 6, 1, 0, 0},
    {86, "BLOCKSIZE=", 10, 1, 0, 0},
    {87, "BUFFERCOUNT=", 12, 1, 0, 0},
    {88, "BUFFERED=", 9, 1, 0, 0},
    {90, "BUFS=", 5, 1, 0, 0},
    {93, "DEFAULTFILE=", 12, 1, 0, 0},
    {94, "DIRECT=", 7, 1, 0, 0},
    {95, "DISP=", 5, 1, 0, 0},
    {96, "DISPOSE=", 8, 1, 0, 0},
    {97, "END=", 4, 1, 0, 0},
    {98, "ERR=", 4, 1, 0, 0},
    {99, "EXIST=", 6, 1, 0, 0},
    {100, "EXTENDSIZE=", 11, 1, 0, 0},
    {101, "FILE=", 5, 1, 0, 0},
    {102, "FMT=", 4, 1, 0, 0},
    {103, "FORM=", 5, 1, 0, 0},
    {104, "FORMATTED=", 10, 1, 0, 0},
    {105, "INITIALSIZE=", 12, 1, 0, 0},
    {106, "IOLENGTH=", 9, 1, 0, 0},
    {107, "IOSTAT=", 7, 1, 0, 0},
    {108, "KEY=", 4, 1, 0, 0},
    {109, "KEYED=", 6, 1, 0, 0},
    {110, "KEYEQ=", 6, 1, 0, 0},
    {111, "KEYGE=", 6, 1, 0, 0},
    {112, "KEYGT=", 6, 1, 0, 0},
    {113, "KEYID=", 6, 1, 0, 0},
    {114, "KEYLE=", 6, 1, 0, 0},
    {115, "KEYLT=", 6, 1, 0, 0},
    {116, "KEYNXT=", 7, 1, 0, 0},
    {117, "KEYNXTNE=", 9, 1, 0, 0},
    {118, "MAXREC=", 7, 1, 0, 0},
    {119, "NAME=", 5, 1, 0, 0},
    {120, "NAMED=", 6, 1, 0, 0},
    {121, "NEXTREC=", 8, 1, 0, 0},
    {122, "NML=", 4, 1, 0, 0},
    {123, "NODE=", 5, 1, 0, 0},
    {124, "NOSPANBLOCKS", 12, 1, 0, 0},
    {125, "NUM=", 4, 1, 0, 0},
    {126, "NUMBER=", 7, 1, 0, 0},
    {127, "OPENED=", 7, 1, 0, 0},
    {129, "READONLY", 8, 1, 0, 0},
    {130, "REC=", 4, 1, 0, 0},
    {131, "RECL=", 5, 1, 0, 0},
    {132, "RECORDSIZE=", 11, 1, 0, 0},
    {133, "RECORDTYPE=", 11, 1, 0, 0},
    {134, "SEQUENTIAL=", 11, 1, 0, 0},
    {135, "SHARED", 6, 1, 0, 0},
    {136, "STATUS=", 7, 1, 0, 0},
    {137, "STRID=", 6, 1, 0, 0},
    {138, "TYPE=", 5, 1, 0, 0},
    {139, "UNFORMATTED=", 12, 1, 0, 0},
    {140, "UNIT=", 5, 1, 0, 0},
    {141, "USE=", 4, 1, 0, 0},
    {142, "USEROPEN=", 9, 1, 0, 0},
    {143, "CONVERT=", 8, 1, 0, 0},
    {144, "DEFINE FILE", 11, 0, 0, 0},  // Fortran statement keyword
    {145, " U", 2, 0, 0, 0},  // (unit suffix)
    {184, " = ", 3, 0, 0, 0},  // assignment
    {187, "DIM=", 4, 1, 0, 0},
    {188, "FORALL=", 7, 1, 0, 0},
    {189, "MASK=", 5, 1, 0, 0},
    {224, "FILEOPT=", 8, 1, 0, 0},
    {238, "STAT=", 5, 1, 0, 0},
    {242, "ACTION=", 7, 1, 0, 0},
    {243, "ADVANCE=", 8, 1, 0, 0},
    {244, "DELIM=", 6, 1, 0, 0},
    {245, "EOR=", 4, 1, 0, 0},
    {246, "PAD=", 4, 1, 0, 0},
    {247, "POSITION=", 9, 1, 0, 0},
    {248, "READ=", 5, 1, 0, 0},
    {249, "READWRITE=", 10, 1, 0, 0},
    {250, "SIZE=", 5, 1, 0, 0},
    {251, "WRITE=", 6, 1, 0, 0},
    {253, ", ", 2, 0, 0, 0},  // list separator
    {255, " => ", 4, 0, 0, 0},  // association
    {257, " => ", 4, 0, 0, 0},  // association
    {258, " ONLY : ", 8, 0, 0, 0},  // restriction list
    {264, "..", 2, 0, 95, 0},  // range
};

print_keyword_row undefined_row() {
  print_keyword_row row;
  std::memset(row.text, ' ', sizeof row.text);
  return row;
}

struct keyword_table_state {
  bool initialised = false;
  print_keyword_row rows[print_keyword_rows];
  keyword_table_state() {
    for (print_keyword_row& r : rows) r = undefined_row();
  }
};
keyword_table_state st;

const print_keyword_row blank_row = undefined_row();

}  // namespace

void print_keyword_table_init() {
  st.initialised = true;
  for (print_keyword_row& r : st.rows) r = undefined_row();
  for (const keyword_entry& e : keyword_entries) {
    print_keyword_set(e.code, cs(e.text), e.length, e.prefix, e.precedence, e.spaced);
  }
}

bool print_keyword_table_initialised() { return st.initialised; }

void print_keyword_set(int32_t code, counted_string text, int32_t printed_length, std::uint8_t prefix,
                       int32_t precedence, std::uint8_t spaced) {
  if (code < 0 || code >= print_keyword_rows) return;
  print_keyword_row& r = st.rows[code];
  const int32_t n = text.length() > 0 ? text.length() : 0;
  str_assign(r.text, print_keyword_text_length, text.addr, n);
  int32_t length = printed_length == 0 ? n : printed_length;
  if (length < 0) length = 0;
  if (length > print_keyword_text_length) length = print_keyword_text_length;
  r.printed_length = length;
  r.prefix = prefix;
  r.precedence = precedence;
  r.spaced = spaced;
  r.defined = 1;
}

const print_keyword_row& print_keyword_table(int32_t code) {
  if (code < 0 || code >= print_keyword_rows) return blank_row;
  return st.rows[code];
}

counted_string print_keyword_text(int32_t code) {
  const print_keyword_row& r = print_keyword_table(code);
  return cs(r.text, r.printed_length);
}

void keyword_table_module_reset() {
  st.initialised = false;
  for (print_keyword_row& r : st.rows) r = undefined_row();
}

}  // namespace lor
