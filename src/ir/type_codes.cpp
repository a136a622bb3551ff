/*
 * Maps a type code to its listing name and default byte size by direct indexing into a constant
 * table, with a neutral row for codes outside it.
 */
#include "ir/type_codes.hpp"

#include "foundation/type_code_names.hpp"

namespace lor {

namespace {

// The index is the type code itself, so a row may not be moved or left out: code 18 must find
// d.REAL at rows[18].
const type_code_row rows[type_code_rows] = {
    {" ", -1},           // 0 no type
    {"BIT", -1},         // 1
    {" Byte", 1},        // 2
    {"BOOLEAN", 4},      // 3
    {"CHAR", 1},         // 4 character; also string constants
    {" Holl", -1},       // 5 Hollerith; addresses in C code
    {"et.LOG", -1},      // 6 default-size logical
    {"qt.LOG", 1},       // 7
    {"h.LOG", 2},        // 8
    {"s.LOG", 4},        // 9
    {"", 8},             // 10
    {"et.INT", -1},      // 11 default-size integer
    {"qt.INT", 1},       // 12
    {"h.INT", 2},        // 13
    {"s.INT", 4},        // 14
    {"d.INT", 8},        // 15
    {"qd.INT", -1},      // 16 the widest integer
    {"s.REAL", 4},       // 17
    {"d.REAL", 8},       // 18
    {"qd.REAL", 16},     // 19
    {"s.CMPLX", 8},      // 20
    {"d.CMPLX", 16},     // 21
    {"qd.CMPLX", -1},    // 22
    {" s.MDVC", 4},      // 23
    {" d.MDVC", 8},      // 24
    {" qd.MDVC", 16},    // 25
    {" Pointer", pointer_size_bytes},  // 26
    {" Struc", -1},      // 27 structure
};

const type_code_row no_row{"", -1};

}  // namespace

const type_code_row& type_code_info(int32_t type_code) {
  // Codes outside the table, such as 28, share no_row, so the returned reference stays valid for
  // them too.
  if (type_code < type_none || type_code >= type_code_rows) return no_row;
  return rows[type_code];
}

}  // namespace lor
