// C statement actions: the parser's actions for the C statements that open no loop or switch: expression
// and empty statements, if and if-else, statement lists, labels and goto, return, and the function
// definition, which closes the unit's statement list between its flow source and flow sink.
//
// Chains kept for one function (through the statements' scratch2, latest first): the GOTOs of goto
// statements, the jump targets of labels, the RETURNs. A GOTO keeps its label symbol in scratch1,
// the label's token in scratch3 and its resolved target in scratch4; a label's target keeps the
// label symbol in `label`, its pending fall-through predecessor in scratch3 and, while the
// predecessors are filled, the next free slot in scratch4. A label symbol's `mark` holds its target.
#pragma once
#include <cstdint>

#include "c_layer/c_statement_fragments.hpp"
#include "c_layer/c_tokens.hpp"

namespace lor {

// The whole expression statement as statements (the side-effect removal that keeps no value).
statement_fragment cstmt_expression_statement(expression_node* expression, expression_node* side_effects);
// The pending directive statements, then an empty statement (78): last, entry and exit.
void cstmt_empty_statement(statement_fragment& fragment);
// IF (17) ... END IF (20), and IF ... ELSE (19) ... END IF; the condition's side effects in front.
// The parser has normalised empty branches before (see the shims).
void cstmt_if(statement_fragment& result, expression_node* condition, expression_node* side_effects,
              const statement_fragment& then_part);
void cstmt_if_else(statement_fragment& result, expression_node* condition, expression_node* side_effects,
                   const statement_fragment& then_part, const statement_fragment& else_part);
// Adds a statement to a statement list (and joins a directive line with the statement after it).
void cstmt_list_append(statement_fragment& list, const statement_fragment& statement);
// A jump target (80) for the label in front of the labelled statement (error 71 at the label's token
// when the label is defined already).
void cstmt_label(int32_t label_symbol, statement_fragment& fragment, token_record* label_token);
// A GOTO (8) to the label, resolved at the end of the function.
statement_record* cstmt_goto(int32_t label_symbol, token_record* label_token);
// A jump from FROM to TARGET enters TARGET's block and every block around it up to the first one
// that holds FROM too: each of them gets block_flag_entered_from_outside (in a nest, every loop the
// jump comes into is entered other than through its top).
void cstmt_mark_entered_blocks(const statement_record* target, const statement_record* from);
// The value's side effects, then a RETURN (30); no exit.
statement_fragment cstmt_return(expression_node* value, expression_node* side_effects);
// The entry statement (129), the body, END (32) and the flow sink (107); resolves gotos and labels.
// Nothing when the function symbol is not positive.
void cstmt_function_body(int32_t function_symbol, statement_fragment& body, statement_record*& entry,
                         int32_t definition_line, int32_t body_line);
// A formal parameter: flag 1 in its flags, and a reference (operator 3) in the entry's list.
void cstmt_add_parameter(statement_record* entry, int32_t parameter_symbol);
// Clears the here-scope flag and frees the here-scope routine lists when the flag is set.
void cstmt_end_statement_options();
// Turns the initializers of a closed compound statement's variables into statements in front of it
// (c_initializers).
void cstmt_finish_compound(statement_fragment& fragment);

// The first directive cell (operator 195) of code 829 (local) / 832 (shared) in a tree; nothing
// calls them.
expression_node* directive_find_local_829(expression_node* tree);
expression_node* directive_find_shared_832(expression_node* tree);

// The number of RETURN statements of the current function.
int32_t cstmt_return_count();

void c_statement_actions_module_init();
bool c_statement_actions_initialised();
void c_statement_actions_module_reset();

}  // namespace lor
