// The IR builder: a small program unit from a compact text, built into real records through the
// public IR operations (statements, flow arrays, blocks, symbols, expressions), so that a test of
// a phase reads like the program it works on.
//
// One statement a line; blanks at the start are ignored, "#" starts a comment. A line may start
// with "@name " (the statement can then be found by that tag) and with a label number.
//
//   x = a(i) + 1          assignment (kind 1) over integer variables and arrays; + - * / and the
//                         relations < <= > >= == != over names, numbers and parentheses
//   10:                   target statement (kind 80) carrying label 10
//   10 continue           labelled CONTINUE (78); "continue", "null" (79) unlabelled
//   goto 10               GO TO (8)
//   if (c) then           block IF (17), with "elseif (c) then" (18), "else" (19), "endif" (20)
//   if (c) x = 1          logical IF (12), its one statement and the end logical IF (13)
//   do i = 1, n [, s]     DO header (39) with its clause chain; "enddo" ends it (41); the pair
//                         becomes a loop block of kind 4
//   box / endbox          begin and end box (68, 69), a block of kind 8
//   return, stop          terminal statements (30, 31); their successor is the flow sink
//   subroutine f          unit header (131)
//   kind 139              a statement of any kind without expression (non-flow kinds get no
//                         flow links; others fall through)
//
// The unit runs from a flow source (106) to a flow sink (107); statements fall through to the
// next flow statement, an end of a THEN part to its END IF. Predecessor arrays list their
// statements in lexical order, which gives the entry conventions (a DO header's entry first and
// its loop end second, a closer's IF first). The unit block (kind 10) spans the whole unit.
// Statements get their text line as line; their marks are cleared, as for parsed statements.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace lor {
struct block_record;
struct expression_node;
struct statement_record;
}  // namespace lor

namespace lor::test {

// Starts every module the IR needs over a fresh heap, then the per-unit reset: an empty unit.
void start_ir();

struct ir_unit {
  statement_record* source = nullptr;
  statement_record* sink = nullptr;
  block_record* unit_block = nullptr;
  std::map<std::string, statement_record*> tags;
  std::map<std::string, int32_t> variables;  // variable name -> symbol
  std::map<std::string, int32_t> labels;     // label text -> symbol
  std::vector<statement_record*> lines;      // index: text line; the first statement made from it

  // The statement tagged @name; a test failure when there is none.
  statement_record* operator[](const std::string& tag) const;
  statement_record* at_line(int32_t line) const;
  int32_t symbol(const std::string& name) const;
  int32_t label(const std::string& text) const;
};

// Builds the unit described by the text as the current unit.
ir_unit build_unit(const std::string& text);
// An expression over the unit's variables (new names become integer variables).
expression_node* build_expression(ir_unit& unit, const std::string& text);
// The variable of the name, made when new (an integer scalar, or an array of the given rank).
int32_t ir_variable(ir_unit& unit, const std::string& name, int32_t rank = 0);

// Runs body in a child process (the current unit carried over); it must stop with the internal
// error of this text (exit status 3). Returns the child's standard output (the listing).
std::string expect_internal_error_in_ir(const std::string& text, const std::function<void()>& body);

// The statement kinds in lexical order from the first statement, as ir_kind_name gives them.
std::string ir_kinds();

}  // namespace lor::test
