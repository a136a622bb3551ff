/*
 * Records, per operator code, which operand fields of an expression node a tree walk may follow
 * and how the operator is printed. The operand tables are mutable global state: zero at program
 * start, filled by expr_operator_tables_init and zeroed again by operator_tables_module_reset, so
 * the initialiser has to run before op_has_left and op_has_right give useful answers. Printed
 * forms take a separate path: compact rows are expanded once into an array indexed by code, which
 * operator_printed_form reads without that initialiser.
 */
#include "ir/operator_tables.hpp"

#include <array>

#include "ir/expression_nodes.hpp"

namespace lor {

operator_operand_tables_type operator_operand_tables;

namespace {

struct operator_tables_state {
  bool initialised = false;
};
operator_tables_state state;

// A code or an inclusive range of codes.
struct code_range {
  int32_t first;
  int32_t last;
  // Implicit, so that a table below can write a bare 6 for the range 6..6 and the loops need no
  // special case for single codes.
  constexpr code_range(int32_t code) : first(code), last(code) {}  // NOLINT: a single code
  constexpr code_range(int32_t a, int32_t b) : first(a), last(b) {}
};

// Neither field of these codes is followed as a node. In op_ref_use (1), for example, right is a
// symbol number. Code 5 falls between two entries and is not listed, so it keeps both marks.
constexpr code_range no_operand[] = {
    {1, 4}, 6, 7, {56, 58}, 70, 71, 145, {162, 164}, {175, 182}, 198, {201, 203}, 205, 206, 208, 209,
    215, 219, 235, 263, 265, 266};
// Codes with an operand in left alone. op_io_iostat (107) falls in 98..113, so its left entry
// stays 1 and its right entry becomes 0.
constexpr code_range left_only[] = {
    {83, 86}, {90, 96}, {98, 113}, {118, 122}, {126, 128}, {130, 134}, 136, {138, 140}, 142, 146, 147,
    {228, 234}, {236, 238}, {242, 251}};
// Codes with an operand in right alone; left may then hold a payload, as in op_cast (10), where it
// is the C type. The three lists share no code: one entered both here and in left_only would end
// up with no operand at all.
constexpr code_range right_only[] = {
    0, {8, 10}, 24, 33, 40, 44, 45, {48, 53}, 55, 65, 66, 81, 124, 129, 135, 154, 155, 160, {190, 195},
    199, 200, 211, 214, 217, 221, 222, 227, 239, {258, 260}, 262};

// Nothing checks the codes against the table size, so each range must stay within 0..266. Entries
// are only ever set to 0, which is why the tables have to be filled with 1 first.
template <std::size_t N> void clear_entries(std::uint8_t* table, const code_range (&ranges)[N]) {
  for (const code_range& r : ranges)
    for (int32_t code = r.first; code <= r.last; ++code) table[code] = 0;
}

// --- Printed forms. ---

struct form_row {
  code_range codes;
  operator_form form;
};

// The shared answer for codes without a printed form. Both templates are null, so a caller has to
// test the pointer before reading the text.
constexpr operator_form no_form{nullptr, 0, false, nullptr};

// A higher precedence binds tighter: op_multiply has 80, op_add 70. A null template concerns one
// printer only: op_power (15) has no C text but a Fortran one, while op_left_shift (34) has C text
// alone. Codes without a row, such as op_add2 (17), get no_form. build_forms expands the rows by
// code, so their order does not matter as long as no code is covered twice.
constexpr form_row form_rows[] = {
    {{1, 4}, {"%N", 0, false, nullptr}},
    {6, {"%I", 0, false, nullptr}},
    {7, {"sf#%r", 0, false, nullptr}},
    {8, {"+%R", 90, true, nullptr}},
    {9, {"-%R", 90, true, "-%R"}},
    {10, {"(%T)(%R)", 0, true, nullptr}},
    {11, {"%L+%R", 70, false, nullptr}},
    {12, {"%L-%R", 70, false, nullptr}},
    {13, {"%L*%R", 80, false, nullptr}},
    {14, {"%L/%R", 80, false, nullptr}},
    {15, {nullptr, 0, false, "%L**%R"}},
    {16, {"%L %R", 95, false, "%L//%R"}},
    {18, {"%L < %R", 55, false, "%L.LT.%R"}},
    {19, {"%L <= %R", 55, false, "%L.LE.%R"}},
    {20, {"%L == %R", 50, false, "%L.EQ.%R"}},
    {21, {"%L != %R", 50, false, "%L.NE.%R"}},
    {22, {"%L > %R", 55, false, "%L.GT.%R"}},
    {23, {"%L >= %R", 55, false, "%L.GE.%R"}},
    {24, {"!%R", 90, true, ".NOT.%R"}},
    {25, {"%L && %R", 30, false, "%L.AND.%R"}},
    {27, {"%L || %R", 20, false, "%L.OR.%R"}},
    {28, {nullptr, 0, false, "%L.XOR.%R"}},
    {29, {nullptr, 0, false, "%L.EQV.%R"}},
    {30, {nullptr, 0, false, "%L.NEQV.%R"}},
    {34, {"%L << %R", 60, false, nullptr}},
    {35, {"%L >> %R", 60, false, nullptr}},
    {36, {"%L%%%R", 80, false, nullptr}},
    {37, {"%L & %R", 45, false, nullptr}},
    {38, {"%L | %R", 35, false, nullptr}},
    {39, {"%L ^ %R", 40, false, nullptr}},
    {40, {"~%R", 90, true, nullptr}},
    {41, {nullptr, 0, false, "%L.EQV.%R"}},
    {42, {nullptr, 0, false, "%L.NEQV.%R"}},
    {43, {"%L.%R", 95, false, nullptr}},
    {44, {"*%R", 90, true, nullptr}},
    {45, {"&%R", 90, true, nullptr}},
    {46, {"%L?%R", 0, false, nullptr}},
    {47, {"%L:%R", 0, false, nullptr}},
    {54, {"%L[%R]", 0, false, nullptr}},
    {55, {"(%R)", 0, false, nullptr}},
    {64, {"%L( %R )", 0, false, nullptr}},
    {65, {"%I( %R )", 0, false, nullptr}},
    {69, {"%L (%R)", 0, false, nullptr}},
    {70, {"<%r>", 0, false, nullptr}},
    {71, {"%N", 0, false, nullptr}},
    {72, {"%L, %R", 0, false, nullptr}},
    {73, {"%L:%R", 0, false, nullptr}},
    {75, {"[%L <expanded> %R]", 0, false, nullptr}},
    {76, {"[%L <substituted> %R]", 0, false, nullptr}},
    {78, {"[%L <ipaed-function> %R]", 0, false, nullptr}},
    {79, {"{%L <special-if> %R}", 0, false, nullptr}},
    {80, {"%R", 0, false, nullptr}},
    // Input/output control items: the keyword, then the item.
    {83, {"ACCESS=%L", 0, false, nullptr}},
    {85, {"BLANK=%L", 0, false, nullptr}},
    {86, {"BLOCKSIZE=%L", 0, false, nullptr}},
    {87, {"BUFFERCOUNT=%L", 0, false, nullptr}},
    {88, {"BUFFERED=%L", 0, false, nullptr}},
    {90, {"BUFS=%L", 0, false, nullptr}},
    {93, {"DEFAULTFILE=%L", 0, false, nullptr}},
    {94, {"DIRECT=%L", 0, false, nullptr}},
    {95, {"DISP=%L", 0, false, nullptr}},
    {96, {"DISPOSE=%L", 0, false, nullptr}},
    {97, {"END=%L", 0, false, nullptr}},
    {98, {"ERR=%L", 0, false, nullptr}},
    {99, {"EXIST=%L", 0, false, nullptr}},
    {100, {"EXTENDSIZE=%L", 0, false, nullptr}},
    {101, {"FILE=%L", 0, false, nullptr}},
    {102, {"FMT=%L", 0, false, nullptr}},
    {103, {"FORM=%L", 0, false, nullptr}},
    {104, {"FORMATTED=%L", 0, false, nullptr}},
    {105, {"INITIALSIZE=%L", 0, false, nullptr}},
    {106, {"IOLENGTH=%L", 0, false, nullptr}},
    {107, {"IOSTAT=%L", 0, false, nullptr}},
    {108, {"KEY=%L", 0, false, nullptr}},
    {109, {"KEYED=%L", 0, false, nullptr}},
    {110, {"KEYEQ=%L", 0, false, nullptr}},
    {111, {"KEYGE=%L", 0, false, nullptr}},
    {112, {"KEYGT=%L", 0, false, nullptr}},
    {113, {"KEYID=%L", 0, false, nullptr}},
    {114, {"KEYLE=%L", 0, false, nullptr}},
    {115, {"KEYLT=%L", 0, false, nullptr}},
    {116, {"KEYNXT=%L", 0, false, nullptr}},
    {117, {"KEYNXTNE=%L", 0, false, nullptr}},
    {118, {"MAXREC=%L", 0, false, nullptr}},
    {119, {"NAME=%L", 0, false, nullptr}},
    {120, {"NAMED=%L", 0, false, nullptr}},
    {121, {"NEXTREC=%L", 0, false, nullptr}},
    {122, {"NML=%L", 0, false, nullptr}},
    {123, {"NODE=%L", 0, false, nullptr}},
    {124, {"NOSPANBLOCKS", 0, false, nullptr}},
    {125, {"NUM=%L", 0, false, nullptr}},
    {126, {"NUMBER=%L", 0, false, nullptr}},
    {127, {"OPENED=%L", 0, false, nullptr}},
    {129, {"READONLY", 0, false, nullptr}},
    {130, {"REC=%L", 0, false, nullptr}},
    {131, {"RECL=%L", 0, false, nullptr}},
    {132, {"RECORDSIZE=%L", 0, false, nullptr}},
    {133, {"RECORDTYPE=%L", 0, false, nullptr}},
    {134, {"SEQUENTIAL=%L", 0, false, nullptr}},
    {135, {"SHARED", 0, false, nullptr}},
    {136, {"STATUS=%L", 0, false, nullptr}},
    {137, {"STRID=%L", 0, false, nullptr}},
    {138, {"TYPE=%L", 0, false, nullptr}},
    {139, {"UNFORMATTED=%L", 0, false, nullptr}},
    {140, {"UNIT=%L", 0, false, nullptr}},
    {141, {"USE=%L", 0, false, nullptr}},
    {142, {"USEROPEN=%L", 0, false, nullptr}},
    {143, {"CONVERT=%L", 0, false, nullptr}},
    {144, {"DEFINE FILE", 0, false, nullptr}},
    {145, {" U", 0, false, nullptr}},
    {161, {"%L*%R", 0, false, nullptr}},
    {165, {"%L=%R", 0, false, nullptr}},
    {{166, 168}, {"%L;%R", 0, false, nullptr}},
    {169, {" (hic=%L)", 0, false, nullptr}},
    {171, {"(IF=%L),%R", 0, false, nullptr}},
    {172, {"(LOCAL=%L),%R", 0, false, nullptr}},
    {173, {"(LASTLOCAL=%L),%R", 0, false, nullptr}},
    {174, {"(REDUCTION=%L),%R", 0, false, nullptr}},
    // Loop placeholders of the block in `left`.
    {175, {nullptr, 0, false, "sdi#%B"}},
    {176, {"tc#%B", 0, false, "tc#%B"}},
    {177, {"i#%B", 0, false, "ci#%B"}},
    {178, {"l.i#%B", 0, false, "l.i#%B"}},
    {179, {"e.i#%B", 0, false, "e.i#%B"}},
    {180, {"tt#%B", 0, false, "ttc#%B"}},
    {181, {"ut#%B", 0, false, "utc#%B"}},
    {182, {"%V", 0, false, nullptr}},
    {184, {"%L = %R", 0, false, "%L=%R"}},
    {187, {"DIM=%L", 0, false, nullptr}},
    {188, {"FORALL=(%L)", 0, false, nullptr}},
    {189, {"MASK=%L", 0, false, nullptr}},
    {190, {" <%R> ", 0, false, nullptr}},
    {191, {" C_REDUCTION(b# %l )<%R> ", 0, false, nullptr}},
    {192, {" NEW_REDUCTN(b# %l )<%R> ", 0, false, nullptr}},
    {193, {" RFLXV_ASSGN(b# %l )<%R> ", 0, false, nullptr}},
    {194, {" A_REDUCTION(b# %l )<%R> ", 0, false, nullptr}},
    {195, {"%S%R", 0, false, nullptr}},
    {208, {"csg(%r,%l)", 0, false, nullptr}},
    {209, {"csu(%r,%l)", 0, false, nullptr}},
    {210, {"%LVstart(%R)", 0, false, nullptr}},
    {211, {"Vstride(%B,%R)", 0, false, nullptr}},
    {217, {" V_REDUCTION(b# %l )<%R> ", 0, false, nullptr}},
    {220, {"%LVref(%R)", 0, false, nullptr}},
    {221, {" C_ARRAY_REDUCTION(b# %l )<%R> ", 0, false, nullptr}},
    {222, {"(/ %R /)", 0, false, nullptr}},
    {223, {"( %L, %R )", 0, false, nullptr}},
    {224, {"FILEOPT=%L", 0, false, nullptr}},
    {226, {nullptr, 0, false, "%L::%R"}},
    {227, {"search_call(%R)", 0, false, nullptr}},
    {228, {"a=%L", 0, false, nullptr}},
    {229, {"b=%L", 0, false, nullptr}},
    {230, {"expr1=%L", 0, false, nullptr}},
    {231, {"expr2=%L", 0, false, nullptr}},
    {232, {"ifexpr=%L", 0, false, nullptr}},
    {233, {"ifaction=%L", 0, false, nullptr}},
    {234, {"return{%L}", 0, false, nullptr}},
    {235, {"{continue}", 0, false, nullptr}},
    {236, {"else=%L", 0, false, nullptr}},
    {237, {"noelse=%L", 0, false, nullptr}},
    {238, {"STAT=%L", 0, false, nullptr}},
    {240, {nullptr, 0, false, "%L=%R"}},
    {242, {"ACTION=%L", 0, false, nullptr}},
    {243, {"ADVANCE=%L", 0, false, nullptr}},
    {244, {"DELIM=%L", 0, false, nullptr}},
    {245, {"EOR=%L", 0, false, nullptr}},
    {246, {"PAD=%L", 0, false, nullptr}},
    {247, {"POSITION=%L", 0, false, nullptr}},
    {248, {"READ=%L", 0, false, nullptr}},
    {249, {"READWRITE=%L", 0, false, nullptr}},
    {250, {"SIZE=%L", 0, false, nullptr}},
    {251, {"WRITE=%L", 0, false, nullptr}},
    {253, {"%L, %R", 0, false, nullptr}},
    {254, {"%L( %R )", 0, false, nullptr}},
    {255, {"%L => %R", 0, false, nullptr}},
    {257, {"%L => %R", 0, false, nullptr}},
    {258, {" ONLY : %R", 0, false, nullptr}},
    {260, {"%R", 0, false, nullptr}},
    {263, {"?[%G]?", 0, false, nullptr}},
    {264, {"[%L..%R]", 95, false, "%L:%R"}},
};

std::array<operator_form, operator_code_count> build_forms() {
  std::array<operator_form, operator_code_count> forms;
  // The array starts with indeterminate pointers, so each entry needs no_form before the rows are
  // applied.
  forms.fill(no_form);
  // A range gives its form to each of its codes, as with 166..168. If two rows covered one code,
  // the later one would win.
  for (const form_row& row : form_rows)
    for (int32_t code = row.codes.first; code <= row.codes.last; ++code) forms[code] = row.form;
  return forms;
}

// Filled during static initialisation and constant afterwards. A static initialiser in another
// source file should not read it, since the order between files is not fixed.
const std::array<operator_form, operator_code_count> forms = build_forms();

}  // namespace

void expr_operator_tables_init() {
  state.initialised = true;
  expr_free_list_clear();
  for (int32_t code = 0; code < operator_code_count; ++code) {
    // Every entry goes back to 1 first, so a repeated call ends with the same tables. Codes in
    // none of the three lists, such as op_add (11), keep both marks.
    operator_operand_tables.left[code] = 1;
    operator_operand_tables.right[code] = 1;
  }
  // Neither operand: both tables cleared; one operand only: the other table cleared.
  clear_entries(operator_operand_tables.left, no_operand);
  clear_entries(operator_operand_tables.right, no_operand);
  // The list names the operand that stays, so the table passed is the opposite one.
  clear_entries(operator_operand_tables.right, left_only);
  clear_entries(operator_operand_tables.left, right_only);
}

// Reports the flag only; op_has_left and op_has_right do not look at it and answer from the tables
// as they are.
bool operator_tables_initialised() { return state.initialised; }

const operator_form& operator_printed_form(int32_t op) {
  // A code out of range gets the empty form, not an error. Either way the reference is to an
  // object with static lifetime, so callers may keep it.
  if (op < op_none || op >= operator_code_count) return no_form;
  return forms[static_cast<std::size_t>(op)];
}

// Zeroes both operand tables along with the flag, so no operator shows an operand until the
// initialiser runs again. The printed forms stay, and the free list of expression nodes is not
// touched here.
void operator_tables_module_reset() {
  state = operator_tables_state{};
  operator_operand_tables = operator_operand_tables_type{};
}

}  // namespace lor
