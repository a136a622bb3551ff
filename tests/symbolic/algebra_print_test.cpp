// The algebra term printer: the printed forms, the parentheses, the buffer limits.
#include <gtest/gtest.h>

#include <string>

#include "ir/blocks.hpp"
#include "ir/operator_tables.hpp"
#include "ir/symutil.hpp"
#include "output/keyword_table.hpp"
#include "symbolic/algebra_fixture.hpp"
#include "symbolic/algebra_print.hpp"

namespace lor {
namespace {

using test::algebra_test;

// Parentheses appear where dropping them would regroup the term, as in a-(b-c) and x/(y/z), and
// around a negated operand, as in a+(-b). The rest print bare, so a-b*c relies on precedence
// alone. Blanks are never printed, and a subscript list a(i, j + 1) becomes one bracket pair per
// subscript.
TEST_F(algebra_test, printed_forms) {
  struct row {
    const char* text;
    const char* printed;
  } rows[] = {
      {"a - (b - c)", "a-(b-c)"},
      {"a - b * c", "a-b*c"},
      {"(a + b) * c", "(a+b)*c"},
      {"a + -b", "a+(-b)"},
      {"-(-b)", "-(-b)"},
      {"[x : -inf]", "x:-inf"},
      {"[inf : +inf]", "inf:+inf"},
      {"x - 5 + -3", "x-5+(-3)"},
      {"a(i, j + 1) + a(2)", "a[i][j+1]+a[2]"},
      {"s.f * 2", "s.f*2"},
      {"x < y .AND. .NOT. p", "x.LT.y.AND..NOT.p"},
      {"x <= 1 .OR. x > 2", "x.LE.1.OR.x.GT.2"},
      {"x == y .EQV. x != y", "x.EQ.y.EQV.x.NE.y"},
      {"x >= 0 .NEQV. p .XOR. q", "x.GE.0.NEQV.p.XOR.q"},
      {"x % 2 & y | ~x ^ y", "x%2&y|~x^y"},
      {"MIN(x, 1) + MAX(y, 2, z)", "MIN(x,1)+MAX(y,2,z)"},
      {"ABS(x)", "<int#00006>(x)"},  // a code the table does not name
      {"x ** 2 ** y", "x**2**y"},
      {"x / (y / z)", "x/(y/z)"},
  };
  for (const row& r : rows) EXPECT_EQ(test::print_term(term(r.text)), r.printed) << r.text;
}

TEST_F(algebra_test, null_calls_and_unprintable_terms) {
  char field[20];
  // Starting from -1 makes the checks show that the call itself sets the length.
  int32_t length = -1;
  alg_print_to_string(nullptr, field, 20, length);
  // The length counts the text alone; the other 5 of the 20 characters are blank padding.
  EXPECT_EQ(length, 15);
  EXPECT_EQ(std::string(field, 20), "Null Expression     ");
  // A call (operator 64) has no printed form: the field stays blank.
  alg_print_to_string(term("x + f(x)"), field, 20, length);
  // The x+ that comes before the call is not kept either: a failed print gives length 0 and no
  // partial text.
  EXPECT_EQ(length, 0);
  EXPECT_EQ(std::string(field, 20), std::string(20, ' '));
  // A term longer than the buffer fails the same way.
  std::string text = "x1";
  // The names take 9*2 + 90*3 + 4 = 292 characters and the 99 plus signs bring the text to 391,
  // well over the 255 the buffer holds.
  for (int32_t i = 2; i <= 100; ++i) text += " + x" + std::to_string(i);
  alg_print_to_string(term(text), field, 20, length);
  EXPECT_EQ(length, 0);
  // A field shorter than the text takes its front part.
  alg_print_to_string(term("alpha + beta"), field, 5, length);
  // The full text alpha+beta has 10 characters; the length reports the 5 that were stored. Unlike
  // an overfull buffer, a short field is not a failure.
  EXPECT_EQ(length, 5);
  EXPECT_EQ(std::string(field, 5), "alpha");
  // Nesting deeper than any printable term fails instead of deepening the stack.
  expression_node* deep = term("x");
  // Unary plus has no text of its own, as buffer_limits shows, so operator text alone would not
  // fill the buffer and end the descent. The nodes are linked directly, one around the other.
  for (int32_t i = 0; i < 100000; ++i) deep = expr_make_op(nullptr, op_unary_plus, deep);
  alg_print_to_string(deep, field, 20, length);
  EXPECT_EQ(length, 0);
}

TEST_F(algebra_test, leaves_and_loop_nodes) {
  // A negative constant carries its parentheses even when it is the whole term; zero and positive
  // ones do not.
  EXPECT_EQ(test::print_term(alg_make_node(-12, 14)), "(-12)");
  EXPECT_EQ(test::print_term(alg_make_node(0, 14)), "0");
  // This value has no positive counterpart in 32 bits, so its digits cannot be had by negating it
  // as an int32_t.
  EXPECT_EQ(test::print_term(alg_make_node(INT32_MIN, 14)), "(-2147483648)");
  EXPECT_EQ(test::print_term(alg_make_infinity(0)), "inf");
  test::ir_unit u = test::build_unit("@l do i = 1, n\nenddo\n");
  block_record* loop = u.loops.at("l");
  // The expected number is read from the loop, so the test does not depend on how blocks are
  // numbered.
  const std::string number = std::to_string(block_ptr_to_num(loop, false));
  EXPECT_EQ(test::print_term(alg_make_ci_node(loop)), "ci#" + number);
  // These loop nodes are put together by hand: the operation code selects the prefix and the left
  // block supplies the number after it.
  for (const auto& [op, prefix] : {std::pair{175, "sdi#"}, std::pair{176, "tc#"}, std::pair{180, "ttc#"}, std::pair{181, "utc#"}}) {
    expression_node* n = expr_new_node(true);
    n->type_of_operation = op;
    n->set_left_block(loop);
    EXPECT_EQ(test::print_term(n), std::string(prefix) + number);
  }
  // A symbol without a name.
  symbol_record* r = sym_new(0, false);
  const int32_t unnamed = r->number;
  // Without a name the printer falls back to the symbol's number, in a form no identifier can
  // have.
  EXPECT_EQ(test::print_term(expr_make_symref(unnamed, op_ref_use)), "<#" + std::to_string(unnamed) + ">");
}

TEST_F(algebra_test, buffer_limits) {
  // The algprint calls share one buffer: algprint_begin empties it, the later calls append to it,
  // and algprint_buffer hands out the text with its length.
  algprint_begin();
  for (int32_t i = 0; i < 254; ++i) ASSERT_TRUE(algprint_char('a'));
  EXPECT_FALSE(algprint_text("b", 1));  // a text fills at most position 254
  EXPECT_TRUE(algprint_char('c'));      // a character may take position 255
  EXPECT_FALSE(algprint_char('d'));
  EXPECT_FALSE(algprint_int(0));
  int32_t length = 0;
  const char* buffer = algprint_buffer(length);
  // The refused text, character and integer added nothing, so the length is 254 + 1.
  EXPECT_EQ(length, 255);
  EXPECT_EQ(buffer[254], 'c');
  algprint_begin();
  EXPECT_TRUE(algprint_int(-305));
  EXPECT_TRUE(algprint_symbol(0));  // no symbol prints nothing
  // A refused operator leaves the text as it was, and the calls after it still append.
  EXPECT_FALSE(algprint_operator(op_call));
  EXPECT_TRUE(algprint_operator(op_unary_plus));
  EXPECT_TRUE(algprint_operator(op_derived_type_head));
  buffer = algprint_buffer(length);
  // Only the integer and the last operator contribute text. The integer has no parentheses here,
  // so those around a negative constant come from the term printer.
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), "-305::");
}

TEST_F(algebra_test, operator_texts) {
  struct row {
    int32_t code;
    const char* text;
  } rows[] = {{op_negate, "-"},       {op_subtract, "-"},      {op_add, "+"},     {op_multiply, "*"},      {op_deref,
              "*"},    {op_divide, "/"},   {op_power, "**"}, {op_concat, "//"},     {op_lt, ".LT."},   {op_le, ".LE."},
              {op_eq, ".EQ."},   {op_ne, ".NE."}, {op_gt, ".GT."}, {op_ge, ".GE."}, {op_not, ".NOT."},  {op_and,
              ".AND."},  {op_or, ".OR."},  {op_xor, ".XOR."},  {op_eqv, ".EQV."}, {op_bit_eqv, ".EQV."}, {op_neqv,
              ".NEQV."}, {op_bit_neqv, ".NEQV."}, {op_mod, "%"},     {op_bit_and, "&"},      {op_address, "&"},
              {op_bit_or, "|"},   {op_bit_xor, "^"}, {op_complement, "~"},      {op_member, "."},      {op_question,
              "?"},     {op_colon, ":"},      {op_range, ":"},    {op_interval, ":"},  {op_assign, "="},
              {op_equals, "="},     {op_derived_type_head, "::"},    {op_loop_sdi, "sdi#"}, {op_tripcount, "tc#"},
              {op_loop_index, "ci#"}, {op_loop_tt, "ttc#"}, {op_raw_tripcount, "utc#"},  {op_ref_use, ""},
              {op_ref_list, ""}};
  for (const row& r : rows) {
    algprint_begin();
    // Success is checked apart from the text, because op_ref_use and op_ref_list are accepted and
    // print nothing.
    ASSERT_TRUE(algprint_operator(r.code)) << r.code;
    int32_t length = 0;
    const char* buffer = algprint_buffer(length);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), r.text) << r.code;
  }
  for (int32_t code : {0, 5, 10, 17, 26, 64, 65, 178, 179, 263, 266}) EXPECT_FALSE(algprint_operator(code)) << code;
  // The pieces are joined without separators, so changing the length of one shifts the pieces
  // behind it.
  EXPECT_EQ(std::string(algprint_vocabulary()),
            "<#**//.LT..LE..EQ..NE..GT..GE..NOT..AND..OR..EQV..NEQV.::tc#ci#sdi#utc#ttc#.XOR.Nil-inf+infinfNull "
            "Expression0123456789ABCDEF");
}

// The printer reads the precedences and prefix flags from the IR's operator forms: they are the C
// printer's table for every operator the printer places parentheses by.
TEST_F(algebra_test, precedences_are_the_c_printers) {
  // The C printer's table has to be filled before print_keyword_table is read below.
  print_keyword_table_init();
  for (int32_t op : {8, 9, 11, 12, 13, 14, 18, 19, 20, 21, 22, 23, 24, 25, 27, 36, 37, 38, 39, 40, 43, 44, 45, 264}) {
    EXPECT_EQ(operator_printed_form(op).precedence, print_keyword_table(op).precedence) << op;
    EXPECT_EQ(operator_printed_form(op).prefix, print_keyword_table(op).prefix != 0) << op;
  }
  // The C table holds precedence 0 for these operators, which is why they are absent from the
  // comparison above.
  for (int32_t op : {15, 28, 29, 30}) EXPECT_EQ(print_keyword_table(op).precedence, 0) << op;
}

}  // namespace
}  // namespace lor
