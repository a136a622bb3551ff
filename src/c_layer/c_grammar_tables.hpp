// The C grammar's LALR(1) tables and rule actions. bison builds them at build time from
// c_grammar.y through the skeleton c_grammar_skeleton.m4; the parser driver (c_parser.cpp) runs
// them.
//
// Numbering in the tables: symbol 0 is the end of input, 1 the error token, 2 the undefined token,
// 3..195 the named tokens IDENTIFIER..LAST_TOKEN, 196..219 the one-character tokens, then the
// nonterminals from the accepting symbol on. Rule 1 of the tables is the accepting rule, so the
// grammar's rule n is table rule n + 1.
//
// Packed tables: a state's action base (pact) plus a terminal indexes the packed table when the
// check table holds that terminal there: a positive entry shifts to that state, a negative one
// reduces by that rule, 0 and the error marker are errors. A nonterminal's goto base (pgoto) plus
// the state below indexes it when the check table holds that state. Otherwise the state's default
// reduction (defact, 0 = error) or the nonterminal's default goto (defgoto) applies.
#pragma once
#include <cstdint>

namespace lor {

struct token_record;

struct c_grammar_table_set {
  int32_t final_state;        // entered by shifting the end of input: accept
  int32_t last;               // last index of the packed table and the check table
  int32_t token_count;        // terminals
  int32_t nonterminal_count;  // nonterminals, the accepting symbol included
  int32_t rule_count;         // rules, the accepting rule included
  int32_t state_count;
  int32_t max_token_code;  // token codes 0..max_token_code translate through `translate`
  int32_t pact_ninf;       // action base of a state that has only its default reduction
  int32_t table_ninf;      // error marker in the packed table
  const std::int16_t* translate;  // token code -> terminal symbol
  const std::int16_t* pact;       // by state
  const std::int16_t* defact;     // by state: default reduction rule, 0 none
  const std::int16_t* pgoto;      // by nonterminal (symbol - token_count)
  const std::int16_t* defgoto;    // by nonterminal
  const std::int16_t* table;      // packed actions and gotos
  const std::int16_t* check;
  const std::int16_t* r1;  // by table rule: left-hand side symbol
  const std::int16_t* r2;  // by table rule: length of the right-hand side
  const char* const* symbol_names;
};

// The grammar's rule n is table rule n + c_grammar_rule_offset.
constexpr int32_t c_grammar_rule_offset = 1;
constexpr int32_t c_grammar_error_symbol = 1;
constexpr int32_t c_grammar_undefined_symbol = 2;

const c_grammar_table_set& c_grammar_tables();

// Runs the action of table rule `rule`. `top` points at the value of the rule's last right-hand
// side symbol on the value stack (a mid-rule action reads the values below it); `result` is the
// preset value of the left-hand side and receives the action's result. Returns 1 when the action
// ends the parse (a function definition has become an external definition), else 0.
int32_t c_grammar_rule_action(int32_t rule, token_record** top, token_record*& result);

}  // namespace lor
