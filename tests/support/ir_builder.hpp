// The IR builder: a small program unit from a compact text, built into real records through the
// public IR operations (statements, flow arrays, blocks, symbols, expressions), so that a test of
// a phase reads like the program it works on.
//
// One statement a line; blanks at the start are ignored, "#" starts a comment. A line may start
// with "@name " (the statement can then be found by that tag) and with a label number.
//
// Statements:
//   x = a(i) + 1          assignment (kind 1): operator 184 over the target and the value (an
//                         expression below). The target is a reference: x, a(i, j), *p, s.f,
//                         p->f; its base variable (the IR's base walk) takes operator 2, so *p = 1
//                         keeps p a use, as the C front end does
//   10:                   target statement (kind 80) carrying label 10
//   10 continue           labelled CONTINUE (78); "continue", "null" (79) unlabelled
//   goto 10               GO TO (8)
//   if (c) then           block IF (17), with "elseif (c) then" (18), "else" (19), "endif" (20)
//   if (c) x = 1          logical IF (12), its one statement (an assignment or a CALL) and the
//                         end logical IF (13)
//   if (e) 10, 20, 30     arithmetic IF (15): successors the statements labelled 10, 20, 30 (the
//                         negative, zero and positive targets; a GO TO may also jump to "10:")
//   if14 (c) 10, 20       IF of kind 14 over a condition, kind 16 ("if16 (e) 10, 20") over a
//                         selector: successors the statements labelled 10 and 20, in that order
//   10 endif              an END IF carrying label 10 (any statement may carry a label)
//   effects known         "known side effects" (108); "effects unknown" gives 109; each falls
//                         through to the next statement
//   directive 721         directive statement (173) holding the clause (operator 195) of the code
//   if:30 (c) ...         either IF with the weight 30 (the branch probability in percent, word
//                         15 of the IF statement)
//   do i = 1, n [, s]     DO header (39) with its clause chain; "enddo" ends it (41); the pair
//                         becomes a loop block of kind 4, or of builder_options::loop_block_kind
//                         (1 is the C front end's kind; such blocks get original-loop records)
//   box / endbox          begin and end box (68, 69), a block of kind 8
//   call f(x, y)          CALL (26) whose expression is the call (operator 64: callee reference
//                         left, argument cells right); "call f" and "call f()" have no arguments.
//                         A new callee becomes a function symbol
//   read a, b(i)          READ (83) and WRITE (84): operator 72 of shape 0 over the control list
//   write x + 1, y        (left: one cell holding the unit, 5 for READ and 6 for WRITE, or the
//   read(7) a             number given in parentheses) and the item list (right: cells chained
//                         through their right operands, each item in its left operand). READ
//                         items are definitions (their base variables take operator 2), WRITE
//                         items uses
//   return, stop          terminal statements (30, 31); their successor is the flow sink
//   assign 10 to k        ASSIGN (2): operator 184 over k (operator 2) and the label operand (70)
//   assigned goto k       assigned GO TO (10) over a reference to k; its successor is the flow sink
//   10 format             FORMAT (144) carrying label 10 (no flow links)
//   ipacall f(x)          IPA CALL (125) with the call expression of "call"; "kind 184" .. "kind
//                         187" give the markers of expanded routines (no flow links)
//   subroutine f          unit header (131)
//   kind 139              a statement of any kind without expression (non-flow kinds get no
//                         flow links; others fall through)
//
// Declarations (no statement; a name may carry "(…)" whose comma count + 1 gives its rank):
//   logical p, q(*)       variables of the default logical type (9)
//   real r                variables of the real type (17)
//   pointer p             variables of the address type (5), for *p and p->f
//   function f, g         function symbols (class 2, type 14): f(x, y) is then a call (operator
//                         64) rather than an array element; ir_function does the same
//   pure function h       the same with the attribute bit of a callee without side effects
//                         (flag_builtin_routine)
//   common /blk/ a, b(*)  the common block (class 1 in the common-block name space; its first
//                         member in `rank`, members chained through `next_sym`); members are
//                         variables with flag_call_visible (the attribute bit 0x80: calls may change them)
//   parameter n, m        named constants (class 16), integer scalars
//   global a, b           file-scope variables: made before every other symbol of the unit (the
//                         lines are read first), with cflag_extern and flag_call_visible; the
//                         table's kept_symbol_count is set to the last of them
//
// Expressions (build_expression, assignment values, conditions, subscripts, DO bounds, arguments),
// from the loosest binding:
//   .EQV. .NEQV. .XOR.    29, 30, 28
//   .OR.   .AND.          27, 25
//   .NOT. x               24 (over a relation: .NOT. a < b is .NOT. (a < b))
//   |  ^  &               38, 39, 37
//   < <= > >= == !=       18 to 23, also written .LT. .LE. .GT. .GE. .EQ. .NE. (one per level)
//   + -                   11, 12
//   * / %                 13, 14, 36
//   - x  * p  ~ x         negation 9, dereference 44, complement 40 (all over the operand's right)
//   x ** y                power 15, right-associative, binding tighter than unary minus
//   s.f  p->f             member selection 43 (left the structure, right a reference to the field
//                         symbol, class 22 in the field name space); p->f is (*p).f
//   primaries             names (new ones: integer scalars, or structures, type 27, before "."),
//                         a(i, j) (subscript 54; several subscripts in a chain of list cells),
//                         decimal integers (operator 182, type 14; a minus sign is a negation node),
//                         (e) (parenthesis node 55), .TRUE. / .FALSE. (the logical model's
//                         constants), [lo : hi] (range 264), inf, +inf, -inf (infinity 263 of
//                         sign 0, +1, -1; after a binary + or - write "(+inf)"), ci#tag (operator
//                         177, the iteration number of the loop whose DO line is tagged @tag),
//                         f(x, y) for a declared function, NAME(x, y) for an intrinsic in upper
//                         case (operator 65 of the code: the IR's intrinsic table, MIN, MAX, MOD,
//                         INT, REAL ..., and ABS 6, DIM 162, SIGN 332, LEN 440, SQRT 636, which the
//                         table does not define), intrinsic#N(x, y) for the code N
//
// The unit runs from a flow source (106) to a flow sink (107); statements fall through to the
// next flow statement, an end of a THEN part to its END IF. Predecessor arrays list their
// statements in lexical order, which gives the entry conventions (a DO header's entry first and
// its loop end second, a closer's IF first). The unit block (kind 10) spans the whole unit.
// Statements get their text line as line; their marks are cleared, as for parsed statements.
// A text the builder cannot read throws std::invalid_argument naming the line.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ir/blocks.hpp"

namespace lor {
struct block_record;
struct expression_node;
struct statement_record;
}  // namespace lor

namespace lor::test {

// Starts every module the IR needs over a fresh heap, then the per-unit reset: an empty unit.
void start_ir();

struct builder_options {
  // The block kind of DO loops; block_kind_wrapped_loop adds original-loop records.
  int32_t loop_block_kind = block_kind_doall;
  std::uint32_t feature_flags = 0;  // flag word D of the unit block and the loop blocks (0x400:
                                    // scalar optimization level 1 or more)
};

struct ir_unit {
  statement_record* source = nullptr;
  statement_record* sink = nullptr;
  block_record* unit_block = nullptr;
  std::map<std::string, statement_record*> tags;
  std::map<std::string, int32_t> variables;  // variable, function and common-block name -> symbol
  std::map<std::string, int32_t> fields;     // structure field name -> symbol
  std::map<std::string, int32_t> labels;     // label text -> symbol
  std::map<std::string, block_record*> loops;  // tag of a DO line -> its loop block
  std::vector<statement_record*> lines;      // index: text line; the first statement made from it

  // The statement tagged @name; a test failure when there is none.
  statement_record* operator[](const std::string& tag) const;
  statement_record* at_line(int32_t line) const;
  int32_t symbol(const std::string& name) const;
  int32_t label(const std::string& text) const;
};

// Builds the unit described by the text as the current unit.
ir_unit build_unit(const std::string& text, const builder_options& options = {});
// An expression over the unit's variables (new names become integer variables).
expression_node* build_expression(ir_unit& unit, const std::string& text);
// The variable of the name, made when new (an integer scalar, or an array of the given rank).
int32_t ir_variable(ir_unit& unit, const std::string& name, int32_t rank = 0);
// A variable of the type code (made when new; an existing one takes the type).
int32_t ir_typed_variable(ir_unit& unit, const std::string& name, int32_t type, int32_t rank = 0);
// The function symbol of the name (made when new), for calls f(x); pure sets the attribute bit of
// a callee without side effects.
int32_t ir_function(ir_unit& unit, const std::string& name, bool pure = false);

// Runs body in a child process (the current unit carried over); it must stop with the internal
// error of this text (exit status 3). Returns the child's standard output (the listing).
std::string expect_internal_error_in_ir(const std::string& text, const std::function<void()>& body);

// The statement kinds in lexical order from the first statement, as ir_kind_name gives them.
std::string ir_kinds();

}  // namespace lor::test
