/* The C grammar: 454 rules, numbered in the comments as the parser counts them (bison's own rule
   numbers are one higher, its rule 1 being the accepting rule; a mid-rule action is a rule of its
   own, numbered just before the rule that holds it). Expressions are rules 1-107, declarations
   108-251, statements 252-304, the file and its external definitions 305-328, pragma directives
   329-448, the host's __builtin_va_arg 449 and the host's offsetof with a nested member
   designator 450-454.

   bison builds the LALR(1) tables; the parser module runs them (c_parser.cpp). The only conflict
   is the shift-reduce conflict of ELSE after IF '(' expr ')' statement (rule 284), resolved by
   shifting: an ELSE belongs to the nearest IF.

   Every value is a token record (the scanner's tokens, and the tree nodes made of them); $$ starts
   as $1. The actions switch the scanner's typedef-name recognition on and off, keep the parser's
   declaration context and loop and switch depths, end the parse after each function definition,
   and hand tokens to the declaration, expression, statement and pragma actions. */

%skeleton "./c_grammar_skeleton.m4"
%define api.value.type {lor::token_record*}
%expect 1
%start file

%code requires {
#include "c_layer/c_actions.hpp"
#include "c_layer/c_declarations.hpp"
#include "c_layer/c_declare.hpp"
#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_expression_checks.hpp"
#include "c_layer/c_loop_actions.hpp"
#include "c_layer/c_parser.hpp"
#include "c_layer/c_pragma_actions.hpp"
#include "c_layer/c_scanner.hpp"
#include "c_layer/c_statement_shims.hpp"
#include "c_layer/c_tags.hpp"
#include "c_layer/c_tokens.hpp"
#include "foundation/switch_block.hpp"
#include "ir/sym_scopes.hpp"

namespace lor {
namespace {

cparse_context& ctx() { return cparse_state(); }

void recognition_on() { cscan_set_typedef_name_recognition(1); }
void recognition_off() { cscan_set_typedef_name_recognition(0); }

// The dialect switches the rules read.
bool strict_ansi() { return switch_block.ansi_mode != 0; }
bool vax_keywords() { return switch_block.vax_extensions != 0; }
bool warn_vax_keywords() { return switch_block.vax_keyword_warning != 0; }
bool note_tag_declarations() { return switch_block.tag_forward_declaration != 0; }
bool main_program_accepted() { return switch_block.main_detection != 0; }
// Whether inline and noinline directives are honoured.
bool inline_pragmas() { return switch_block.inline_pragmas != 0; }

c_type_node* type_of(const token_record* t) { return t != nullptr ? t->exp.exp_type : nullptr; }
expression_node* ir_of(const token_record* t) { return t != nullptr ? t->exp.exp : nullptr; }
bool is_tag_type(const c_type_node* type) {
  return type != nullptr && (type->kind == ctype_struct || type->kind == ctype_union || type->kind == ctype_enum);
}

// Error 1 unless the operand is a modifiable lvalue.
void check_lvalue(token_record* operand) {
  if (!cexpr_is_lvalue(operand)) c_report_error(1, operand);
}

// A compound assignment operator written as two tokens (a * = b): error 48 in strict mode, on the
// '=' token showing both; the first token becomes the joined operator.
token_record* split_assignment(token_record* first, token_record* equals, int32_t code) {
  if (strict_ansi()) {
    equals->left = first;
    c_report_error(48, equals);
  }
  first->code = code;
  return first;
}

// A storage class; in a prototype's parameter list it is error 102.
void storage_class(token_record* keyword, int32_t code) {
  if (ctx().in_prototype) c_report_error(102, keyword);
  cdecl_add_specifier_keyword(keyword, code);
}

// The VAX storage classes: error 148 when the VAX keywords are off, else warning 146 when asked.
void vax_check(token_record* keyword) {
  if (!vax_keywords()) {
    c_report_error(148, keyword);
  } else if (warn_vax_keywords()) {
    c_report_warning(146, keyword);
  }
}
void vax_storage_class(token_record* keyword, int32_t code) {
  vax_check(keyword);
  storage_class(keyword, code);
}

// _align(argument): the argument's symbol (space 6 for a constant, 0 for a name) on the keyword.
void align_class(token_record* keyword, token_record* argument, int32_t space) {
  if (warn_vax_keywords()) c_report_warning(146, keyword);
  if (ctx().in_prototype) c_report_error(102, keyword);
  cdecl_bind_identifier(argument, space);
  cdecl_add_specifier_keyword(keyword, ALIGN);
  keyword->exp.exp = argument->exp.exp;
  keyword->symbol = argument->symbol;
  cdecl_set_alignment(argument);
  keyword->extra().k_print_flags |= cdecl_print_align_byte;
}

void base_type(token_record* keyword, int32_t kind) {
  cdecl_set_base_type(keyword, kind, 0, 0);
  recognition_off();
}

void end_of_declaration() {
  ctx().globalref_seen = 0;
  ctx().decl_specifiers = nullptr;
  recognition_on();
}

// A parameter whose specifiers give no type gets int, with the specifiers' qualifier bits.
void parameter_int_default(token_record* specifier) {
  c_type_node* node = ctype_new_node(false);
  cdecl_specifier_qualifiers(ctype_int, specifier->extra().specifier_a, specifier->extra().specifier_b, specifier->extra().specifier_c,
                             node->qualifiers);
  specifier->exp.exp_type = node;
}

// A prototype's parameter list saves the declaration's specifiers and starts without any.
void prototype_begin() {
  cparse_context& c = ctx();
  c.in_prototype = 1;
  auto* record = static_cast<cparse_specifier_record*>(cparser_temp_alloc_n(sizeof(cparse_specifier_record)));
  record->saved = c.decl_specifiers;
  record->next = c.specifier_stack;
  c.specifier_stack = record;
  c.decl_specifiers = nullptr;
}

void prototype_end() {
  cparse_context& c = ctx();
  c.in_prototype = 0;
  if (c.specifier_stack != nullptr) {
    c.decl_specifiers = c.specifier_stack->saved;
    c.specifier_stack = c.specifier_stack->next;
  }
}

// The end of a function declarator: its parameters are remembered and their scope closed.
void function_declarator(token_record* declarator, token_record* parameters) {
  cdecl_push_derived_type(declarator, ctype_function, parameters);
  cscope_save_head();
  scope_leave(0, false, false, false);
}

// An empty statement standing for a statement that a syntax error ate, with error 44 on it.
token_record* missing_statement() {
  token_record* t = token_make(';', "syntax error");
  cshim_empty_statement(&t);
  c_report_error(44, t);
  return t;
}

// A declaration of specifiers alone (struct s { ... };): the tag is declared forward where asked,
// and strict mode refuses one that declares nothing.
void specifiers_only_declaration(token_record* specifiers) {
  c_type_node* type = type_of(specifiers);
  if (note_tag_declarations() && type != nullptr &&
      (type->kind == ctype_struct || type->kind == ctype_union)) {
    ctag_forward_declare(type);
  }
  if (strict_ansi() && !is_tag_type(type)) c_report_error(109, specifiers);
  end_of_declaration();
}

// The end of the block that declarations after statements open: the statements after them are
// its body, its initializers go to its start and its scope closes.
token_record* late_block_close(token_record* statements) {
  token_record* brace = token_make(';', "begin compund");
  cshim_join(brace, statements);
  cshim_compound(brace, statements);
  brace->line = statements->line;
  cdecl_scope_close();
  return brace;
}

// asm("text") at file level and as a statement: a call of asm with the string.
token_record* asm_call(token_record* asm_token, token_record* paren, token_record* text) {
  ctoken_make_primary(asm_token, 0, 1);
  ctoken_make_primary(text, 6, 0);
  token_record* argument = cexpr_make_tree(token_make(',', ","), text, nullptr);
  return cexpr_make_tree(paren, asm_token, argument);
}

// A directive rule: the chain built in the keyword's IR word becomes the pragma token's statement.
void directive_statement(token_record* pragma, token_record* keyword) {
  pragma_directive_statement(pragma, keyword->exp.exp);
}
void directive(token_record* pragma, token_record* keyword, int32_t kind, expression_node* operand) {
  cstmt_set_current_line(keyword->line);
  pragma_directive_add(&keyword->exp.exp, kind, operand);
  directive_statement(pragma, keyword);
}
void directive_of_chain(token_record* pragma, token_record* keyword) {
  cstmt_set_current_line(keyword->line);
  directive_statement(pragma, keyword);
}

// A clause cell in the clause's first token.
void clause(token_record* first, int32_t kind, expression_node* operand) {
  pragma_directive_add(&first->exp.exp, kind, operand);
}

// A reference to the symbol of a name, kept in the IR word of the '(' before it.
expression_node* name_reference(token_record* paren, token_record* name) {
  cdecl_bind_identifier(name, 0);
  return pragma_make_symbol_ref(&paren->exp.exp, name->symbol);
}

// The gate directives: a reference to the gate's name, then the optional name clause.
void gate_directive(token_record* pragma, token_record* keyword, int32_t kind, token_record* paren,
                    token_record* name, token_record* name_clause) {
  cstmt_set_current_line(keyword->line);
  pragma_directive_add(&keyword->exp.exp, kind, name_reference(paren, name));
  keyword->exp.exp = pragma_clause_join(&keyword->exp.exp, &name_clause->exp.exp);
  directive_statement(pragma, keyword);
}

counted_string text_of(const token_record* t) { return cs(t->text != nullptr ? t->text : ""); }

void add_name(expression_node** list, token_record* name) {
  c_set_diagnostic_token(name);
  pragma_list_add_name(list, text_of(name));
}

}  // namespace
}  // namespace lor
}

/* Named tokens with their codes; the one-character tokens follow in the order of their symbols. */
%token IDENTIFIER 258 CONSTANT 259 STRING_LITERAL 260 SIZEOF 261 __BUILTIN_ALIGNOF 262
%token PTR_OP 263 INC_OP 264 DEC_OP 265 LEFT_OP 266 RIGHT_OP 267 LE_OP 268 GE_OP 269 EQ_OP 270
%token NE_OP 271 AND_OP 272 OR_OP 273 MUL_ASSIGN 274 DIV_ASSIGN 275 MOD_ASSIGN 276 ADD_ASSIGN 277
%token SUB_ASSIGN 278 LEFT_ASSIGN 279 RIGHT_ASSIGN 280 AND_ASSIGN 281 XOR_ASSIGN 282 OR_ASSIGN 283
%token TYPE_NAME 284 TYPEDEF 285 EXTERN 286 STATIC 287 AUTO 288 REGISTER 289 CHAR 290 SHORT 291
%token INT 292 LONG 293 SIGNED 294 UNSIGNED 295 FLOAT 296 DOUBLE 297 CONST 298 VOLATILE 299
%token VOID 300 STRUCT 301 UNION 302 ENUM 303 ELIPSIS 304 CASE 305 DEFAULT 306 IF 307 ELSE 308
%token SWITCH 309 WHILE 310 DO 311 FOR 312 GLOBALDEF 313 GLOBALREF 314 GLOBALVALUE 315
%token NOSHARE 316 READONLY 317 ALIGN 318 VARIANTSTRUCT 319 VARIANTUNION 320 GOTO 321
%token CONTINUE 322 BREAK 323 RETURN 324 LIST_EXPR 325 LONGLONG 326 ASM 327 LONGJMP 328
%token SETJMP 329 OFFSETOF 330 SHARP 331 MAINPROGRAM 332 TYPE_ARG_FUNC 333 END_DIRECTIVE 334
%token PRAGMA 335 DOLLAR_PRAGMA 336 SERIAL 337 CONCURRENT 338 VECTOR 339 CALL 340 NO 341
%token SIDE 342 EFFECTS 343 EXPAND 344 ROUTINE 345 STORAGE 346 PADDING 347 CONCURRENTIZE 348
%token VECTORIZE 349 PARALLEL 350 SHARED 351 LOCAL 352 BYVALUE 353 REDUCTION 354 PFOR 355
%token ITERATE 356 ORDERED 357 PSECTIONS 358 PNAME 359 PWAIT 360 CRITICAL 361 ORDER 362 ONE 363
%token PROCESSOR 364 SYNCHRONIZE 365 SET 366 SCHEDTYPE 367 CHUNKSIZE 368 NUMTHREADS 369
%token INLINE 370 NOINLINE 371 IPA 372 NOIPA 373 HERE 374 GLOBAL 375 NAME 376 DEPENDSON 377
%token INDEPENDENT 378 SIMPLE 379 DYNAMIC 380 INTERLEAVE 381 GSS 382 RUNTIME 383 ENTER 384
%token EXIT 385 GATE 386 DISTINCT 387 ARL 388 ONCE 389 OPTIMIZE 390 ROUNDOFF 391
%token SCALAROPTIMIZE 392 DEPENDENCEGRAPH 393 ARCLIMIT 394 LIMIT 395 MINCONCURRENT 396
%token CTHRESHOLD 397 EACH_INVARIANT_IF_GROWTH 398 MAX_INVARIANT_IF_GROWTH 399 MINVECTOR 400
%token MINVECTORCONCURRENT 401 UNROLL 402 MESSAGE 403 LINKAGE 404 DICTIONARY 405 MODULE 406
%token ENABLE 407 DISABLE 408 SAVE 409 RESTORE 410 IGNORE_DEPENDENCY 411 SAFE_CALL 412
%token SEQUENTIAL_LOOP 413 BUILTINS 414 NOBUILTINS 415 STANDARD 416 NOSTANDARD 417
%token MEMBER_ALIGNMENT 418 NOMEMBER_ALIGNMENT 419 MESSAGE1 420 LINKAGE1 421 DICTIONARY1 422
%token MODULE1 423 ENABLE1 424 DISABLE1 425 SAVE1 426 RESTORE1 427 IGNORE_DEPENDENCY1 428
%token SAFE_CALL1 429 SEQUENTIAL_LOOP1 430 BUILTINS1 431 NOBUILTINS1 432 STANDARD1 433
%token NOSTANDARD1 434 MEMBER_ALIGNMENT1 435 NOMEMBER_ALIGNMENT1 436 LORID 437 REGION 438
%token LAST 439 UNORDERED 440 BLOCKED 441 SECTION 442 INITIALIZE 443 END 444
%token UNKNOWNCONTROLFLOW 445 _LOR 446 HOIST_LOOP_INVARIANTS 447 RESTRICT 448 IGNORE 449
%token LAST_TOKEN 450
%token '(' ',' ')' '[' ']' '.' '&' '*' '+' '-' '~' '!' '/' '%' '<' '>' '^' '|' '?' ':' '=' ';'
%token '{' '}'

%%

/* ---- Expressions ---- */

offsetof
  : OFFSETOF '(' type_specifier ',' identifier ')'  /* 1 */
      // The type specifier switched typedef-name recognition off for the member name; what
      // follows the ')' is read with it on again.
      { cexpr_make_offsetof($3, $5, $$); recognition_on(); }
  ;

begin_function
  : LONGJMP '('  /* 2 */
      { c_report_warning(106, $1); unit_set_pass_through(1);
        ctoken_make_primary($1, 0, 1); $2->left = $1; $$ = $2; }
  | SETJMP '('  /* 3 */
      { c_report_warning(106, $1); unit_set_pass_through(1);
        ctoken_make_primary($1, 0, 1); $2->left = $1; $$ = $2; }
  | IDENTIFIER '('  /* 4 */
      { ctoken_make_primary($1, 0, 1); $2->left = $1; $$ = $2; }
  | DOLLAR_PRAGMA '('  /* 5 */
      { ctoken_make_primary($1, 0, 1); $2->left = $1; $$ = $2; }
  | MAINPROGRAM '('  /* 6 */
      { ctoken_make_primary($1, 0, 1); $2->left = $1; $$ = $2; }
  | non_id_postfix_expr '('  /* 7 */
      { $2->left = $1; $$ = $2; }
  ;

string_literal_list
  : STRING_LITERAL  /* 8 */
      { ctoken_make_primary($1, 6, 0); cexpr_start_strings($1); }
  | string_literal_list STRING_LITERAL  /* 9 */
      { ctoken_make_primary($2, 6, 0); cexpr_concat_strings($1, $2); }
  ;

non_id_postfix_expr
  : CONSTANT  /* 10 */
      { ctoken_make_primary($1, 6, 0); }
  | string_literal_list  /* 11 */
  | '(' expr ')'  /* 12 */
      { $$ = cexpr_make_tree($3, nullptr, $2); token_release($1); }
  | postfix_expr '[' expr ']'  /* 13 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  | offsetof  /* 14 */
  | begin_function ')'  /* 15 */
      { $$ = cexpr_make_tree($1, $1->left, nullptr); cdecl_check_call($$); token_release($2); }
  | begin_function argument_expr_list ')'  /* 16 */
      { $$ = cexpr_make_tree($1, $1->left, $2); cdecl_check_call($$); token_release($3); }
  | postfix_expr '.' identifier  /* 17 */
      { cexpr_resolve_member($1, $3, $2->code); $$ = cexpr_make_tree($2, $1, $3); }
  | postfix_expr PTR_OP identifier  /* 18 */
      { cexpr_resolve_member($1, $3, $2->code); $$ = cexpr_make_tree($2, $1, $3); }
  | postfix_expr INC_OP  /* 19 */
      { check_lvalue($1); $$ = cexpr_make_tree($2, $1, nullptr); }
  | postfix_expr DEC_OP  /* 20 */
      { check_lvalue($1); $$ = cexpr_make_tree($2, $1, nullptr); }
  ;

postfix_expr
  : LONGJMP  /* 21 */
      { ctoken_make_primary($1, 0, 0); }
  | SETJMP  /* 22 */
      { ctoken_make_primary($1, 0, 0); }
  | IDENTIFIER  /* 23 */
      { ctoken_make_primary($1, 0, 0); }
  | DOLLAR_PRAGMA  /* 24 */
      { ctoken_make_primary($1, 0, 0); }
  | MAINPROGRAM  /* 25 */
      { ctoken_make_primary($1, 0, 0); }
  | non_id_postfix_expr  /* 26 */
  ;

argument_expr_list
  : assignment_expr  /* 27 */
      { $$ = cexpr_make_tree(token_make(',', ","), $1, nullptr); }
  | argument_expr_list ',' assignment_expr  /* 28 */
      { $2->code = LIST_EXPR; $$ = cexpr_make_tree($2, $1, $3); }
  ;

unary_expr
  : postfix_expr  /* 29 */
  | INC_OP cast_expr  /* 30 */
      { check_lvalue($2); $$ = cexpr_make_tree($1, nullptr, $2); }
  | DEC_OP cast_expr  /* 31 */
      { check_lvalue($2); $$ = cexpr_make_tree($1, nullptr, $2); }
  | unary_operator cast_expr  /* 32 */
      { $$ = cexpr_make_tree($1, nullptr, $2); }
  | SIZEOF unary_expr  /* 33 */
      { $$ = cexpr_make_tree($1, $2, nullptr); }
  | SIZEOF '(' type_name ')'  /* 34 */
      { $$ = cexpr_make_tree($1, nullptr, $3); recognition_on(); }
  | __BUILTIN_ALIGNOF unary_expr  /* 35 */
      { $$ = cexpr_make_tree($1, $2, nullptr); }
  | __BUILTIN_ALIGNOF '(' type_name ')'  /* 36 */
      { $$ = cexpr_make_tree($1, nullptr, $3); recognition_on(); }
  | TYPE_ARG_FUNC unary_expr  /* 37 */
      { ctoken_make_primary($1, 0, 1); $$ = cexpr_make_tree($1, $2, nullptr); }
  | TYPE_ARG_FUNC '(' type_name ')'  /* 38 */
      { ctoken_make_primary($1, 0, 1); $$ = cexpr_make_tree($1, nullptr, $3); recognition_on(); }
  ;

unary_operator
  : '&'  /* 39 */
      { $1->code = node_unary_address; }
  | '*'  /* 40 */
      { $1->code = node_unary_star; }
  | '+'  /* 41 */
      { $1->code = node_unary_plus; }
  | '-'  /* 42 */
      { $1->code = node_unary_minus; }
  | '~'  /* 43 */
  | '!'  /* 44 */
  ;

cast_expr
  : unary_expr  /* 45 */
  | '(' type_name ')'
      /* 46: @1 */ { recognition_on(); }
    cast_expr  /* 47 */
      { recognition_on(); $$ = cexpr_make_tree(token_make(node_cast, "(type_cast)"), $2, $5); }
  ;

multiplicative_expr
  : cast_expr  /* 48 */
  | multiplicative_expr '*' cast_expr  /* 49 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  | multiplicative_expr '/' cast_expr  /* 50 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  | multiplicative_expr '%' cast_expr  /* 51 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  ;

additive_expr
  : multiplicative_expr  /* 52 */
  | additive_expr '+' multiplicative_expr  /* 53 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  | additive_expr '-' multiplicative_expr  /* 54 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  ;

shift_expr
  : additive_expr  /* 55 */
  | shift_expr LEFT_OP additive_expr  /* 56 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  | shift_expr RIGHT_OP additive_expr  /* 57 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  ;

relational_expr
  : shift_expr  /* 58 */
  | relational_expr '<' shift_expr  /* 59 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  | relational_expr '>' shift_expr  /* 60 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  | relational_expr LE_OP shift_expr  /* 61 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  | relational_expr GE_OP shift_expr  /* 62 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  ;

equality_expr
  : relational_expr  /* 63 */
  | equality_expr EQ_OP relational_expr  /* 64 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  | equality_expr NE_OP relational_expr  /* 65 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  ;

and_expr
  : equality_expr  /* 66 */
  | and_expr '&' equality_expr  /* 67 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  ;

exclusive_or_expr
  : and_expr  /* 68 */
  | exclusive_or_expr '^' and_expr  /* 69 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  ;

inclusive_or_expr
  : exclusive_or_expr  /* 70 */
  | inclusive_or_expr '|' exclusive_or_expr  /* 71 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  ;

logical_and_expr
  : inclusive_or_expr  /* 72 */
  | logical_and_expr AND_OP inclusive_or_expr  /* 73 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  ;

logical_or_expr
  : logical_and_expr  /* 74 */
  | logical_or_expr OR_OP logical_and_expr  /* 75 */
      { $$ = cexpr_make_tree($2, $1, $3); }
  ;

conditional_expr
  : logical_or_expr  /* 76 */
  | logical_or_expr '?' expr ':' conditional_expr  /* 77 */
      { $$ = cexpr_make_tree($2, $1, cexpr_make_tree($4, $3, $5)); }
  ;

assignment_expr
  : conditional_expr  /* 78 */
  | cast_expr assignment_operator assignment_expr  /* 79 */
      { check_lvalue($1); $$ = cexpr_make_tree($2, $1, $3); }
  | multiplicative_expr multiplicative_assign assignment_expr  /* 80 */
      { check_lvalue($1); $$ = cexpr_make_tree($2, $1, $3); }
  | additive_expr additive_assign assignment_expr  /* 81 */
      { check_lvalue($1); $$ = cexpr_make_tree($2, $1, $3); }
  | shift_expr shift_assign assignment_expr  /* 82 */
      { check_lvalue($1); $$ = cexpr_make_tree($2, $1, $3); }
  | and_expr '&' '=' assignment_expr  /* 83 */
      { check_lvalue($1); $$ = cexpr_make_tree(split_assignment($2, $3, AND_ASSIGN), $1, $4); }
  | exclusive_or_expr '^' '=' assignment_expr  /* 84 */
      { check_lvalue($1); $$ = cexpr_make_tree(split_assignment($2, $3, XOR_ASSIGN), $1, $4); }
  | inclusive_or_expr '|' '=' assignment_expr  /* 85 */
      { check_lvalue($1); $$ = cexpr_make_tree(split_assignment($2, $3, OR_ASSIGN), $1, $4); }
  ;

assignment_operator
  : '='  /* 86 */
  | MUL_ASSIGN  /* 87 */
  | DIV_ASSIGN  /* 88 */
  | MOD_ASSIGN  /* 89 */
  | ADD_ASSIGN  /* 90 */
  | SUB_ASSIGN  /* 91 */
  | LEFT_ASSIGN  /* 92 */
  | RIGHT_ASSIGN  /* 93 */
  | AND_ASSIGN  /* 94 */
  | XOR_ASSIGN  /* 95 */
  | OR_ASSIGN  /* 96 */
  ;

multiplicative_assign
  : '*' '='  /* 97 */
      { $$ = split_assignment($1, $2, MUL_ASSIGN); }
  | '/' '='  /* 98 */
      { $$ = split_assignment($1, $2, DIV_ASSIGN); }
  | '%' '='  /* 99 */
      { $$ = split_assignment($1, $2, MOD_ASSIGN); }
  ;

additive_assign
  : '+' '='  /* 100 */
      { $$ = split_assignment($1, $2, ADD_ASSIGN); }
  | '-' '='  /* 101 */
      { $$ = split_assignment($1, $2, SUB_ASSIGN); }
  ;

shift_assign
  : LEFT_OP '='  /* 102 */
      { $$ = split_assignment($1, $2, LEFT_ASSIGN); }
  | RIGHT_OP '='  /* 103 */
      { $$ = split_assignment($1, $2, RIGHT_ASSIGN); }
  ;

expr
  : assignment_expr  /* 104 */
  | expr ',' assignment_expr  /* 105 */
      {
        // The comma operator: a list inside constant expressions; elsewhere the left operand
        // becomes a side effect and the right operand the value.
        token_record* comma = $2;
        if (ctx().constant_depth > 0) {
          comma->exp.exp = cexpr_list_append(cexpr_list_append(nullptr, ir_of($1)), ir_of($3));
        } else {
          expression_node* effects = nullptr;
          if ($1->side_effects != nullptr) effects = cexpr_list_append(effects, $1->side_effects);
          if ($1->exp.exp != nullptr) effects = cexpr_list_append(effects, $1->exp.exp);
          if ($3->side_effects != nullptr) effects = cexpr_list_append(effects, $3->side_effects);
          comma->side_effects = effects;
          comma->exp.exp = $3->exp.exp;
        }
        comma->exp.exp_type = $3->exp.exp_type;
        comma->left = $1;
        comma->right = $3;
        if (comma->exp.exp_type != nullptr && ctype_is_array(comma->exp.exp_type)) {
          c_type_node* pointer = ctype_new_node(0);
          pointer->kind = ctype_pointer;
          ctype_copy_chain_into(comma->exp.exp_type->next, pointer->next, 0);
          comma->exp.exp_type = pointer;
        }
        $$ = comma;
      }
  ;

constant_expr
  : /* 106: @2 */ { ++ctx().constant_depth; }
    conditional_expr  /* 107 */
      {
        if (!cexpr_is_constant_form($2)) c_report_error(57, $2);
        --ctx().constant_depth;
        $$ = $2;
      }
  ;

/* ---- Declarations ---- */

declaration
  : declaration_specifiers ';'  /* 108 */
      { specifiers_only_declaration($1); $$ = nullptr; }
  | declaration_specifiers init_declarator_list ';'  /* 109 */
      { end_of_declaration(); $$ = $2; }
  ;

opt_decl_specs
  : declaration_specifiers  /* 110 */
  | %empty  /* 111 */
      { $$ = nullptr; }
  ;

declaration_specifiers
  : storage_class_specifier  /* 112 */
      { ctx().decl_specifiers = $$; }
  | storage_class_specifier declaration_specifiers  /* 113 */
      { cdecl_merge_specifiers($1, $2, cdecl_alignment()); ctx().decl_specifiers = $$; }
  | type_specifier  /* 114 */
      { ctx().decl_specifiers = $$; }
  | type_specifier declaration_specifiers  /* 115 */
      { cdecl_merge_specifiers($1, $2, cdecl_alignment()); ctx().decl_specifiers = $$; }
  ;

init_declarator_list
  : init_declarator  /* 116 */
  | init_declarator_list ',' init_declarator  /* 117 */
      { cons_token_lists($1, $3); }
  ;

init_declarator
  : declarator  /* 118 */
      { declare_symbol(ctx().decl_specifiers, $1, 0, nullptr, 0); recognition_off(); }
  | declarator '='
      /* 119: @3 - the name is declared before its initializer is read */
      { declare_symbol(ctx().decl_specifiers, $1, 0, nullptr, 0); }
    initializer  /* 120 */
      { declare_symbol(ctx().decl_specifiers, $1, 0, ir_of($4), 1); recognition_off(); }
  | error  /* 121 */
      { recognition_off(); $$ = nullptr; }
  ;

storage_class_specifier
  : TYPEDEF  /* 122 */
      { storage_class($1, TYPEDEF); }
  | EXTERN  /* 123 */
      { storage_class($1, EXTERN); }
  | GLOBALDEF  /* 124 */
      { vax_storage_class($1, GLOBALDEF); }
  | GLOBALDEF '{' STRING_LITERAL '}'  /* 125 */
      {
        vax_check($1);
        if (ctx().in_prototype) c_report_error(102, $1);
        cdecl_bind_identifier($3, 6);
        cdecl_add_specifier_keyword($1, GLOBALDEF);
        $1->exp.exp = $3->exp.exp;
        $1->symbol = $3->symbol;
        $1->extra().k_print_flags |= cdecl_print_psect_name;
      }
  | GLOBALREF  /* 126 */
      { vax_storage_class($1, GLOBALREF); ctx().globalref_seen = 1; }
  | GLOBALVALUE  /* 127 */
      { vax_storage_class($1, GLOBALVALUE); }
  | READONLY  /* 128 */
      { vax_storage_class($1, READONLY); }
  | NOSHARE  /* 129 */
      { vax_storage_class($1, NOSHARE); }
  | ALIGN '(' CONSTANT ')'  /* 130 */
      { align_class($1, $3, 6); }
  | ALIGN '(' IDENTIFIER ')'  /* 131 */
      { align_class($1, $3, 0); }
  | ALIGN '(' DOLLAR_PRAGMA ')'  /* 132 */
      { align_class($1, $3, 0); }
  | STATIC  /* 133 */
      { storage_class($1, STATIC); }
  | AUTO  /* 134 */
      { storage_class($1, AUTO); }
  | REGISTER  /* 135 */
      { cdecl_add_specifier_keyword($1, REGISTER); }
  ;

type_specifier
  : CHAR  /* 136 */
      { base_type($1, ctype_char); }
  | SHORT  /* 137 */
      { base_type($1, ctype_short); }
  | INT  /* 138 */
      { base_type($1, ctype_int); }
  | LONG  /* 139 */
      { base_type($1, ctype_long); }
  | LONGLONG  /* 140 */
      { base_type($1, ctype_long_long); }
  | SIGNED  /* 141 */
      { cdecl_add_specifier_keyword($1, SIGNED); recognition_off(); }
  | UNSIGNED  /* 142 */
      { cdecl_add_specifier_keyword($1, UNSIGNED); recognition_off(); }
  | FLOAT  /* 143 */
      { base_type($1, ctype_float); }
  | DOUBLE  /* 144 */
      { base_type($1, ctype_double); }
  | CONST  /* 145 */
      { cdecl_add_specifier_keyword($1, CONST); }
  | VOLATILE  /* 146 */
      { cdecl_add_specifier_keyword($1, VOLATILE); }
  | RESTRICT  /* 147 */
      { cdecl_add_specifier_keyword($1, RESTRICT); }
  | VOID  /* 148 */
      { base_type($1, ctype_void); }
  | struct_or_union_specifier  /* 149 */
      {
        cdecl_set_base_type($1, $1->code == STRUCT ? ctype_struct : ctype_union, $1->symbol,
                            $1->extra().k_print_flags);
        recognition_off();
      }
  | var_struct_or_union_specifier  /* 150 */
      {
        if ($1->code == VARIANTSTRUCT) {
          cdecl_set_base_type($1, ctype_struct, $1->symbol, $1->extra().k_print_flags);
          cdecl_mark_variant_struct($1);
        } else {
          cdecl_set_base_type($1, ctype_union, $1->symbol, $1->extra().k_print_flags);
          cdecl_mark_variant_union($1);
        }
        recognition_off();
      }
  | enum_specifier  /* 151 */
      { cdecl_set_base_type($1, ctype_enum, $1->symbol, $1->extra().k_print_flags); recognition_off(); }
  | TYPE_NAME  /* 152 */
      { cdecl_expand_typedef_name($1); recognition_off(); }
  ;

struct_or_union_specifier
  : struct_or_union identifier '{'
      /* 153: @4 */
      { cdecl_bind_identifier($2, 2); cdecl_open_tag_body($2, 0); cdecl_struct_depth_inc(); recognition_on(); }
    struct_declaration_list '}'  /* 154 */
      { finish_struct($1, $2, $5); $1->extra().k_print_flags = 0; }
  | struct_or_union '{'
      /* 155: @5 */
      { cdecl_struct_depth_inc(); recognition_on(); }
    struct_declaration_list '}'  /* 156 */
      { finish_struct($1, nullptr, $4); $1->extra().k_print_flags = 0; }
  | struct_or_union identifier  /* 157 */
      { cdecl_bind_identifier($2, 2); finish_struct($1, $2, nullptr); $1->extra().k_print_flags = 1; }
  ;

var_struct_or_union_specifier
  : var_struct_or_union '{'
      /* 158: @6 */
      {
        if (struct_nesting_count() <= 0) c_report_error(147, $1);
        cdecl_struct_depth_inc();
        recognition_on();
      }
    struct_declaration_list '}'  /* 159 */
      { finish_struct($1, nullptr, $4); $1->extra().k_print_flags = 0; }
  ;

struct_or_union
  : STRUCT  /* 160 */
      { cdecl_set_aggregate_kind(1); recognition_off(); }
  | UNION  /* 161 */
      { cdecl_set_aggregate_kind(0); recognition_off(); }
  ;

var_struct_or_union
  : VARIANTSTRUCT  /* 162 */
      { cdecl_set_aggregate_kind(1); recognition_off(); }
  | VARIANTUNION  /* 163 */
      { cdecl_set_aggregate_kind(1); recognition_off(); }
  ;

struct_declaration_list
  : struct_declaration  /* 164 */
  | struct_declaration_list struct_declaration  /* 165 */
      { cons_token_lists($1, $2); }
  ;

struct_declaration
  : type_specifier_list struct_declarator_list ';'  /* 166 */
      { cdecl_declare_fields($1, $2); recognition_on(); $$ = $2; }
  | type_specifier_list struct_declarator_list  /* 167 */
      {
        token_record* last = $2;
        while (last->right != nullptr) last = last->right;
        if (strict_ansi()) {
          c_report_error(14, last);
        } else {
          c_report_warning(14, last);
        }
        cdecl_declare_fields($1, $2);
        recognition_on();
        $$ = $2;
      }
  | type_specifier_list ';'  /* 168 */
      {
        token_record* member = token_make(IDENTIFIER, "TEMP");
        member->text = nullptr;
        member->symbol = cunit_new_symbol();
        declare_symbol($1, member, 0, nullptr, 0);
        recognition_on();
        $$ = member;
      }
  | error ';'  /* 169 */
      { recognition_on(); }
  ;

struct_declarator_list
  : struct_declarator  /* 170 */
  | struct_declarator_list ',' struct_declarator  /* 171 */
      { cons_token_lists($1, $3); }
  ;

struct_declarator
  : declarator  /* 172 */
      { recognition_off(); }
  | ':' constant_expr  /* 173 */
      { cdecl_unnamed_field($$); cdecl_push_derived_type($$, ctype_bit_field, $2); recognition_off(); }
  | declarator ':' constant_expr  /* 174 */
      { cdecl_push_derived_type($$, ctype_bit_field, $3); recognition_off(); }
  ;

enum
  : ENUM  /* 175 */
      { cdecl_enum_begin(ctx().globalref_seen); }
  ;

enum_specifier
  : enum '{' el_with_opt_comma '}'  /* 176 */
      { cdecl_finish_enum($$, nullptr, $3, ctx().globalref_seen); $1->extra().k_print_flags = 0; }
  | enum identifier '{'
      /* 177: @7 */
      { cdecl_bind_identifier($2, 2); cdecl_open_tag_body($2, 1); }
    el_with_opt_comma '}'  /* 178 */
      { cdecl_finish_enum($$, $2, $5, ctx().globalref_seen); $1->extra().k_print_flags = 0; }
  | enum identifier  /* 179 */
      {
        cdecl_bind_identifier($2, 2);
        cdecl_finish_enum($$, $2, nullptr, ctx().globalref_seen);
        $1->extra().k_print_flags = 1;
      }
  ;

el_with_opt_comma
  : enumerator_list  /* 180 */
  | enumerator_list ','  /* 181 */
  ;

enumerator_list
  : enumerator  /* 182 */
  | enumerator_list ',' enumerator  /* 183 */
      { $$ = cdecl_append_enumerator($1, $3); }
  ;

enumerator
  : enum_id  /* 184 */
      { cdecl_declare_enumerator($$, nullptr); }
  | enum_id '=' constant_expr  /* 185 */
      {
        if (!ctype_is_integral(type_of($3))) c_report_error(38, $3);
        cdecl_declare_enumerator_value($$, $3, ctx().globalref_seen);
      }
  ;

enum_id
  : IDENTIFIER  /* 186 */
  | DOLLAR_PRAGMA  /* 187 */
  | MAINPROGRAM  /* 188 */
  | TYPE_NAME  /* 189 */
  ;

declarator
  : declarator2  /* 190 */
  | pointer declarator2  /* 191 */
      { clean_pointers($1, $2); $$ = $2; }
  ;

declarator2
  : SETJMP  /* 192 */
      { if (!ctx().in_prototype) cdecl_bind_identifier($1, 0); recognition_on(); }
  | LONGJMP  /* 193 */
      { if (!ctx().in_prototype) cdecl_bind_identifier($1, 0); recognition_on(); }
  | IDENTIFIER  /* 194 */
      { if (!ctx().in_prototype) cdecl_bind_identifier($1, 0); recognition_on(); }
  | DOLLAR_PRAGMA  /* 195 */
      { if (!ctx().in_prototype) cdecl_bind_identifier($1, 0); recognition_on(); }
  | MAINPROGRAM  /* 196 */
      { if (!ctx().in_prototype) cdecl_bind_identifier($1, 0); recognition_on(); }
  | '(' declarator ')'  /* 197 */
      { $$ = $2; }
  | declarator2 '[' ']'  /* 198 */
      { cdecl_push_derived_type($$, ctype_array, nullptr); }
  | declarator2 '[' constant_expr ']'  /* 199 */
      { cdecl_push_derived_type($$, ctype_array, $3); }
  | declarator2 '('
      /* 200: @8 */ { cdecl_scope_open(); }
    ')'  /* 201 */
      { function_declarator($$, nullptr); }
  | declarator2 '('
      /* 202: @9 */ { cdecl_scope_open(); }
    prototype_parameters ')'  /* 203 */
      { function_declarator($$, $4); }
  | declarator2 '('
      /* 204: @10 */ { cdecl_scope_open(); if (!strict_ansi()) recognition_off(); }
    identifier_list ')'  /* 205 */
      { function_declarator($$, $4); recognition_on(); }
  ;

pointer
  : '*'  /* 206 */
  | '*' type_specifier_list  /* 207 */
      { $1->left = nullptr; $1->right = $2; }
  | '*' pointer  /* 208 */
      { $1->left = $2; $1->right = nullptr; }
  | '*' type_specifier_list pointer  /* 209 */
      { $1->left = $3; $1->right = $2; }
  ;

type_specifier_list
  : type_specifier  /* 210 */
  | type_specifier_list type_specifier  /* 211 */
      { cdecl_merge_specifiers($1, $2, cdecl_alignment()); $$ = $1; }
  ;

identifier_list
  : LONGJMP  /* 212 */
  | SETJMP  /* 213 */
  | IDENTIFIER  /* 214 */
  | DOLLAR_PRAGMA  /* 215 */
  | MAINPROGRAM  /* 216 */
  | identifier_list ',' LONGJMP  /* 217 */
      { cons_token_lists($1, $3); }
  | identifier_list ',' SETJMP  /* 218 */
      { cons_token_lists($1, $3); }
  | identifier_list ',' IDENTIFIER  /* 219 */
      { cons_token_lists($1, $3); }
  | identifier_list ',' DOLLAR_PRAGMA  /* 220 */
      { cons_token_lists($1, $3); }
  | identifier_list ',' MAINPROGRAM  /* 221 */
      { cons_token_lists($1, $3); }
  ;

prototype_start
  : %empty  /* 222 */
      { prototype_begin(); }
  ;

prototype_parameters
  : prototype_start parameter_list  /* 223 */
      { prototype_end(); $$ = $2; }
  | prototype_start parameter_list ',' ELIPSIS  /* 224 */
      { prototype_end(); cons_token_lists($2, $4); $$ = $2; }
  ;

parameter_list
  : parameter_declaration  /* 225 */
      { ctx().in_prototype = 1; }
  | parameter_list ',' parameter_declaration  /* 226 */
      { ctx().in_prototype = 1; cons_token_lists($1, $3); }
  ;

parameter_declaration
  : declaration_specifiers declarator  /* 227 */
      {
        // Specifiers that name no type (`unsigned *p`, `const unsigned p[]`) give int with their
        // qualifier bits, under the declarator's nodes as well; once the specifiers' type is part
        // of a longer chain their words are spent.
        const bool words_spent = $1->exp.exp_type != nullptr || $2->exp.exp_type != nullptr;
        if ($1->exp.exp_type == nullptr) parameter_int_default($1);
        $1->exp.exp_type = combine_type_lists($1->exp.exp_type, $2->exp.exp_type);
        $2->exp.exp_type = nullptr;
        if (words_spent) {
          $1->extra().specifier_a = 0;
          $1->extra().specifier_b = 0;
          $1->extra().specifier_c = 0;
        }
        $2->left = $1;
        $$ = $2;
        ctx().decl_specifiers = nullptr;
      }
  | proto_param_type_name  /* 228 */
      {
        recognition_on();
        if ($1->exp.exp_type == nullptr) parameter_int_default($1);
        ctx().decl_specifiers = nullptr;
        $1->right = nullptr;
      }
  ;

proto_param_type_name
  : declaration_specifiers  /* 229 */
  | declaration_specifiers abstract_declarator  /* 230 */
      { declare_symbol($1, $2, 0, nullptr, 0); $$ = $2; }
  ;

type_name
  : type_specifier_list  /* 231 */
  | type_specifier_list abstract_declarator  /* 232 */
      { declare_symbol($1, $2, 0, nullptr, 0); $$ = $2; }
  ;

abstract_declarator
  : pointer  /* 233 */
      { cdecl_clear_declarator($1); clean_pointers($1, $1); }
  | abstract_declarator2  /* 234 */
  | pointer abstract_declarator2  /* 235 */
      { clean_pointers($1, $2); $$ = $2; }
  ;

abstract_declarator2
  : '(' abstract_declarator ')'  /* 236 */
      { recognition_on(); $$ = $2; }
  | '[' ']'  /* 237 */
      { cdecl_clear_declarator($2); cdecl_push_derived_type($2, ctype_array, nullptr); $$ = $2; }
  | '[' constant_expr ']'  /* 238 */
      { cdecl_clear_declarator($3); cdecl_push_derived_type($3, ctype_array, $2); $$ = $3; }
  | abstract_declarator2 '[' ']'  /* 239 */
      { cdecl_push_derived_type($$, ctype_array, nullptr); }
  | abstract_declarator2 '[' constant_expr ']'  /* 240 */
      { cdecl_push_derived_type($$, ctype_array, $3); }
  | '(' ')'  /* 241 */
      {
        cdecl_clear_declarator($2);
        cdecl_push_derived_type($2, ctype_function, nullptr);
        recognition_on();
        $$ = $2;
      }
  | '(' prototype_parameters ')'  /* 242 */
      { cdecl_clear_declarator($3); cdecl_push_derived_type($3, ctype_function, $2); $$ = $3; }
  | abstract_declarator2 '(' ')'  /* 243 */
      { cdecl_push_derived_type($$, ctype_function, nullptr); }
  | abstract_declarator2 '(' prototype_parameters ')'  /* 244 */
      { cdecl_push_derived_type($$, ctype_function, $3); }
  ;

initializer
  : begin_init the_initializer  /* 245 */
      { --ctx().constant_depth; $$ = $2; }
  ;

begin_init
  : %empty  /* 246 */
      { ++ctx().constant_depth; }
  ;

the_initializer
  : assignment_expr  /* 247 */
  | '{' initializer_list '}'  /* 248 */
      { $$ = $2; }
  | '{' initializer_list ',' '}'  /* 249 */
      { $$ = $2; }
  ;

initializer_list
  : the_initializer  /* 250 */
      { $$->exp.exp = cexpr_build_operator($$->exp.exp, cop_comma, nullptr, &$$->exp.exp_type); }
  | initializer_list ',' the_initializer  /* 251 */
      {
        $2->code = LIST_EXPR;
        $2->exp.exp = cexpr_list_append_tail($1->exp.exp, $3->exp.exp);
        $2->left = $1;
        $2->right = $3;
        $$ = $2;
      }
  ;

/* ---- Statements ---- */

non_error_statement
  : labeled_statement  /* 252 */
  | compound_statement  /* 253 */
  | expression_statement  /* 254 */
  | selection_statement  /* 255 */
  | iteration_statement  /* 256 */
  | jump_statement  /* 257 */
  | asm_statement  /* 258 */
  ;

statement
  : non_error_statement  /* 259 */
  | error ';'  /* 260 */
      { $$ = $2; cshim_empty_statement(&$$); }
  ;

labeled_statement
  : identifier ':' non_error_statement  /* 261 */
      { cdecl_bind_identifier($1, 5); cshim_label($$, $1, $3); }
  | CASE constant_expr ':' non_error_statement  /* 262 */
      {
        if (ctx().switch_depth == 0) c_report_error(58, $2);
        if (!ctype_is_integral(type_of($2))) c_report_error(38, $2);
        cshim_case($1, $2, $4);
      }
  | DEFAULT ':' non_error_statement  /* 263 */
      {
        if (ctx().switch_depth == 0) c_report_error(59, $1);
        cshim_case($1, nullptr, $3);
      }
  | label_directive non_error_statement  /* 264 */
      { cshim_join($1, $2); }
  | identifier ':' error  /* 265 */
      { $3 = missing_statement(); cdecl_bind_identifier($1, 5); cshim_label($$, $1, $3); }
  | CASE constant_expr ':' error  /* 266 */
      {
        $4 = token_make(';', "syntax error");
        if (ctx().switch_depth == 0) c_report_error(58, $2);
        if (!ctype_is_integral(type_of($2))) c_report_error(38, $2);
        cshim_empty_statement(&$4);
        c_report_error(44, $4);
        cshim_case($1, $2, $4);
      }
  | DEFAULT ':' error  /* 267 */
      {
        if (ctx().switch_depth == 0) c_report_error(59, $1);
        $3 = missing_statement();
        cshim_case($1, nullptr, $3);
      }
  | label_directive error  /* 268 */
  ;

opt_statement_list
  : %empty  /* 269 */
      { $$ = token_make(';', "empty"); cshim_empty_statement(&$$); }
  | statement_list  /* 270 */
  | error  /* 271 */
      { $$ = missing_statement(); }
  | statement_list error  /* 272 */
      { c_report_error(44, $2); }
  ;

compound_statement
  : begin_compound declaration_list opt_statement_list '}'  /* 273 */
      { cshim_join($1, $3); cshim_compound($$, $3); $$->line = $4->line; cdecl_scope_close(); }
  | begin_compound opt_statement_list '}'  /* 274 */
      { cshim_join($1, $2); cshim_compound($$, $2); $$->line = $3->line; cdecl_scope_close(); }
  ;

begin_compound
  : '{'  /* 275 */
      { $$ = token_make(';', "begin compund"); cside_emit_pending_directives($$); cdecl_scope_open(); }
  ;

declaration_list
  : declaration  /* 276 */
  | declaration_list declaration  /* 277 */
      { cons_token_lists($1, $2); }
  ;

statement_list
  : statement  /* 278 */
  | statement_list statement  /* 279 */
      { cshim_join($1, $2); token_release_statement($2); }
  | directive_with_no_statement  /* 280 */
  | statement_list directive_with_no_statement  /* 281 */
      { cshim_join($1, $2); }
  ;

expression_statement
  : ';'  /* 282 */
      { cshim_empty_statement(&$$); }
  | expr ';'  /* 283 */
      { cshim_expression_statement(&$$); token_release($2); }
  ;

selection_statement
  : IF '(' expr ')' statement  /* 284 */
      { if (!ctype_is_scalar(type_of($3))) c_report_error(28, $3); cshim_if($$, $3, $5); }
  | IF '(' expr ')' statement ELSE statement  /* 285 */
      { if (!ctype_is_scalar(type_of($3))) c_report_error(28, $3); cshim_if_else($$, $3, $5, $7); }
  | SWITCH '(' expr ')'
      /* 286: @11 */
      {
        if (!ctype_is_integral(type_of($3))) c_report_error(38, $3);
        ++ctx().switch_depth;
        loop_switch_push(0, $1->line);
        cshim_take_leading_directives($1);
      }
    statement  /* 287 */
      { --ctx().switch_depth; cshim_switch($$, $3, $6); }
  ;

empty_expr
  : %empty  /* 288 */
      { $$ = nullptr; }
  | error  /* 289 */
      { $$ = nullptr; }
  | expr  /* 290 */
  ;

iteration_statement
  : WHILE '(' expr ')'
      /* 291: @12 */
      {
        ++ctx().loop_depth;
        if (!ctype_is_scalar(type_of($3))) c_report_error(28, $3);
        loop_switch_push(1, $1->line);
        cshim_take_leading_directives($1);
      }
    statement  /* 292 */
      { --ctx().loop_depth; cshim_while($$, $3, $6); }
  | DO
      /* 293: @13 */ { ++ctx().loop_depth; loop_switch_push(2, $1->line); cshim_take_leading_directives($1); }
    statement WHILE '(' expr ')' ';'  /* 294 */
      {
        --ctx().loop_depth;
        if (!ctype_is_scalar(type_of($6))) c_report_error(28, $6);
        cshim_do_while($$, $3, $6);
      }
  | FOR '(' empty_expr ';' empty_expr ';' empty_expr ')'
      /* 295: @14 */ { ++ctx().loop_depth; loop_switch_push(3, $1->line); cshim_take_leading_directives($1); }
    statement  /* 296 */
      { --ctx().loop_depth; cshim_for(0, $$, $3, $5, $7, $10); }
  | pfor_directive FOR '(' empty_expr ';' empty_expr ';' empty_expr ')'
      /* 297: @15 - the directive's own token, before its loop */
      {
        token_record* directive = token_make(',', ",");
        cshim_copy_fragment(directive, $1);
        ++ctx().loop_depth;
        loop_switch_push(3, $2->line);
        $$ = directive;
      }
    statement  /* 298 */
      {
        --ctx().loop_depth;
        cshim_for(1, $$, $4, $6, $8, $11);
        cshim_join($10, $$);
        $$ = $10;
      }
  ;

asm_statement
  : ASM '(' STRING_LITERAL ')' ';'  /* 299 */
      { $$ = asm_call($1, $2, $3); cshim_expression_statement(&$$); }
  ;

jump_statement
  : GOTO identifier ';'  /* 300 */
      { cdecl_bind_identifier($2, 5); cshim_goto($$, $2); }
  | CONTINUE ';'  /* 301 */
      {
        if (ctx().loop_depth == 0) {
          c_report_error(60, $1);
          cshim_empty_statement(&$2);
          $$ = $2;
        } else {
          cshim_continue($1);
        }
      }
  | BREAK ';'  /* 302 */
      {
        if (ctx().loop_depth == 0 && ctx().switch_depth == 0) {
          c_report_error(61, $1);
          cshim_empty_statement(&$2);
          $$ = $2;
        } else {
          cshim_break($1);
        }
      }
  | RETURN ';'  /* 303 */
      { cshim_return($1, nullptr); }
  | RETURN expr ';'  /* 304 */
      { cshim_return($1, $2); }
  ;

/* ---- The file and its external definitions ---- */

file
  : external_definitions  /* 305 */
  | %empty  /* 306 */
  ;

external_definitions
  : vnd_external_definition  /* 307 */
      { ctx().in_prototype = 0; recognition_on(); }
  | external_definitions vnd_external_definition  /* 308 */
      { ctx().in_prototype = 0; recognition_on(); }
  ;

vnd_external_definition
  : external_definition  /* 309 */
  | ASM ';'  /* 310 */
  | ASM '(' STRING_LITERAL ')' ';'  /* 311 */
      {
        ++ctx().constant_depth;
        $$ = asm_call($1, $2, $3);
        c_actions_asm_definition($$->exp.exp);
        --ctx().constant_depth;
      }
  | directive_with_no_statement  /* 312 */
  ;

external_definition
  : function_definition  /* 313 - the unit ends here */
      { YYACCEPT; }
  | opt_decl_specs ';'  /* 314 */
      {
        if ($1 != nullptr && strict_ansi() && !is_tag_type(type_of($1))) c_report_error(109, $1);
        end_of_declaration();
      }
  | opt_decl_specs init_declarator_list ';'  /* 315 */
      { end_of_declaration(); }
  ;

function_definition
  : opt_decl_specs declarator
      /* 316: @16 */
      {
        declare_symbol($1, $2, 1, nullptr, 0);
        ctx().current_function = $2;
        ctx().decl_specifiers = nullptr;
        recognition_on();
        cdecl_scope_open();
        cscope_restore_head();
      }
    opt_arg_decl
      /* 317: @17 */
      {
        if ($4 == nullptr || $4->code != ';') {
          cdecl_check_old_style_parameters($2, $4);
          cdecl_define_prototype($2, $2->text, 1, $2->exp.exp_type);
        }
      }
    compound_statement  /* 318 */
      { if ($4 == nullptr || $4->code != ';') cshim_finish_function($2, $6); }
  ;

opt_arg_decl
  : MAINPROGRAM declaration_list  /* 319 */
      {
        if (main_program_accepted()) {
          cunit_mark_main();
          $$ = $2;
        } else {
          c_report_error(144, $1);
        }
      }
  | declaration_list  /* 320 */
  | %empty  /* 321 */
      { $$ = nullptr; }
  | error  /* 322 */
      { $$ = token_make(';', "syntax error"); }
  ;

identifier
  : LONGJMP  /* 323 */
  | SETJMP  /* 324 */
  | IDENTIFIER  /* 325 */
  | DOLLAR_PRAGMA  /* 326 */
  | MAINPROGRAM  /* 327 */
  | TYPE_NAME  /* 328 */
      { recognition_on(); }
  ;

/* ---- Pragma directives ---- */

pragma
  : SHARP PRAGMA  /* 329 */
  | SHARP DOLLAR_PRAGMA  /* 330 */
  | SHARP CONSTANT DOLLAR_PRAGMA  /* 331 */
  | SHARP CONSTANT STRING_LITERAL DOLLAR_PRAGMA  /* 332 */
  | SHARP PRAGMA _LOR  /* 333 */
  | SHARP DOLLAR_PRAGMA _LOR  /* 334 */
  | SHARP CONSTANT DOLLAR_PRAGMA _LOR  /* 335 */
  | SHARP CONSTANT STRING_LITERAL DOLLAR_PRAGMA _LOR  /* 336 */
  ;

pfor_directive
  : pragma PFOR END_DIRECTIVE  /* 337 */
      { directive($1, $2, 12, nullptr); }
  | pragma PFOR directive_option_list END_DIRECTIVE  /* 338 */
      { directive($1, $2, 12, ir_of($3)); }
  ;

label_directive
  : pragma SERIAL END_DIRECTIVE  /* 339 */
      { directive($1, $2, 1, nullptr); }
  | pragma CONCURRENT END_DIRECTIVE  /* 340 */
      { directive($1, $2, 2, nullptr); }
  | pragma VECTOR END_DIRECTIVE  /* 341 */
      { directive($1, $2, 3, nullptr); }
  | pragma CONCURRENT CALL END_DIRECTIVE  /* 342 */
      { directive($1, $2, 4, nullptr); }
  | pragma CONCURRENT IGNORE CALL END_DIRECTIVE  /* 343 */
      {
        cstmt_set_current_line($2->line);
        clause($4, 4, nullptr);
        clause($2, 2, $4->exp.exp);
        directive_statement($1, $2);
      }
  | pragma directive_option_list END_DIRECTIVE  /* 344 */
      { directive_of_chain($1, $2); }
  | pragma PARALLEL END_DIRECTIVE  /* 345 */
      { directive($1, $2, 6, nullptr); }
  | pragma PARALLEL REGION END_DIRECTIVE  /* 346 */
      { directive($1, $2, 6, nullptr); }
  | pragma PARALLEL parallel_option_list_2 END_DIRECTIVE  /* 347 */
      { directive($1, $2, 6, ir_of($3)); }
  | pragma parallel_option_list_1 END_DIRECTIVE  /* 348 */
      { directive_of_chain($1, $2); }
  | pragma CRITICAL name_or_opt_pragma_id_list END_DIRECTIVE  /* 349 */
      { directive($1, $2, 25, ir_of($3)); }
  | pragma CRITICAL SECTION name_or_opt_pragma_id_list END_DIRECTIVE  /* 350 */
      { directive($1, $2, 25, ir_of($4)); }
  | pragma END CRITICAL SECTION name_or_opt_pragma_id_list END_DIRECTIVE  /* 351 */
      { directive($1, $2, 26, ir_of($5)); }
  | pragma ORDERED SECTION opt_pragma_id_list END_DIRECTIVE  /* 352 */
      { directive($1, $2, 75, ir_of($4)); }
  | pragma END ORDERED SECTION opt_pragma_id_list END_DIRECTIVE  /* 353 */
      { directive($1, $2, 76, ir_of($5)); }
  | pragma ONE PROCESSOR name_or_opt_pragma_id_list END_DIRECTIVE  /* 354 */
      { directive($1, $2, 27, ir_of($4)); }
  | pragma ONE PROCESSOR SECTION opt_pragma_id_list END_DIRECTIVE  /* 355 */
      { directive($1, $2, 27, ir_of($5)); }
  | pragma END ONE PROCESSOR SECTION opt_pragma_id_list END_DIRECTIVE  /* 356 */
      { directive($1, $2, 28, ir_of($6)); }
  | pragma ENTER GATE '(' identifier ')' opt_name_clause END_DIRECTIVE  /* 357 */
      { gate_directive($1, $2, 17, $4, $5, $7); }
  | pragma error END_DIRECTIVE  /* 358 */
      { $$ = token_make(';', "syntax error"); cshim_empty_statement(&$$); }
  ;

directive_with_no_statement
  : pragma SYNCHRONIZE opt_name_clause END_DIRECTIVE  /* 359 */
      {
        cstmt_set_current_line($2->line);
        clause($2, 16, nullptr);
        $2->exp.exp = pragma_clause_join(&$2->exp.exp, &$3->exp.exp);
        directive_statement($1, $2);
      }
  | pragma EXIT GATE '(' identifier ')' opt_name_clause END_DIRECTIVE  /* 360 */
      { gate_directive($1, $2, 18, $4, $5, $7); }
  | pragma CONCURRENTIZE END_DIRECTIVE  /* 361 */
      { directive($1, $2, 34, nullptr); }
  | pragma NO CONCURRENTIZE END_DIRECTIVE  /* 362 */
      { directive($1, $2, 35, nullptr); }
  | pragma VECTORIZE END_DIRECTIVE  /* 363 */
      { directive($1, $2, 36, nullptr); }
  | pragma NO VECTORIZE END_DIRECTIVE  /* 364 */
      { directive($1, $2, 37, nullptr); }
  | pragma STORAGE ORDER opt_pragma_id_list END_DIRECTIVE  /* 365 */
      { directive($1, $2, 38, ir_of($4)); }
  | pragma PADDING opt_pragma_id_list END_DIRECTIVE  /* 366 */
      { directive($1, $2, 39, ir_of($3)); }
  | pragma ONCE END_DIRECTIVE  /* 367 */
      { directive($1, $2, 40, nullptr); }
  | pragma MESSAGE message_pragma_opt_list END_DIRECTIVE  /* 368 */
      { directive($1, $2, 59, ir_of($3)); }
  | pragma MESSAGE1 message_pragma_opt_list END_DIRECTIVE  /* 369 */
      { directive($1, $2, 59, ir_of($3)); }
  | pragma LINKAGE linkage_name_list END_DIRECTIVE  /* 370 */
      { directive($1, $2, 60, ir_of($3)); }
  | pragma LINKAGE1 linkage_name_list END_DIRECTIVE  /* 371 */
      { directive($1, $2, 60, ir_of($3)); }
  | pragma DICTIONARY STRING_LITERAL END_DIRECTIVE  /* 372 */
      { ctoken_make_primary($3, 6, 0); directive($1, $2, 62, ir_of($3)); }
  | pragma DICTIONARY1 STRING_LITERAL END_DIRECTIVE  /* 373 */
      { ctoken_make_primary($3, 6, 0); directive($1, $2, 62, ir_of($3)); }
  | pragma MODULE module_identifiers END_DIRECTIVE  /* 374 */
      { directive($1, $2, 61, ir_of($3)); }
  | pragma MODULE1 module_identifiers END_DIRECTIVE  /* 375 */
      { directive($1, $2, 61, ir_of($3)); }
  | pragma IGNORE_DEPENDENCY opt_pragma_id_list END_DIRECTIVE  /* 376 */
      { directive($1, $2, 63, ir_of($3)); }
  | pragma IGNORE_DEPENDENCY1 opt_pragma_id_list END_DIRECTIVE  /* 377 */
      { directive($1, $2, 63, ir_of($3)); }
  | pragma SAFE_CALL opt_pragma_id_list END_DIRECTIVE  /* 378 */
      { directive($1, $2, 64, ir_of($3)); }
  | pragma SAFE_CALL1 opt_pragma_id_list END_DIRECTIVE  /* 379 */
      { directive($1, $2, 64, ir_of($3)); }
  | pragma SEQUENTIAL_LOOP END_DIRECTIVE  /* 380 */
      { directive($1, $2, 65, nullptr); }
  | pragma SEQUENTIAL_LOOP1 END_DIRECTIVE  /* 381 */
      { directive($1, $2, 65, nullptr); }
  | pragma BUILTINS END_DIRECTIVE  /* 382 */
      { directive($1, $2, 66, nullptr); }
  | pragma BUILTINS1 END_DIRECTIVE  /* 383 */
      { directive($1, $2, 66, nullptr); }
  | pragma NOBUILTINS END_DIRECTIVE  /* 384 */
      { directive($1, $2, 67, nullptr); }
  | pragma NOBUILTINS1 END_DIRECTIVE  /* 385 */
      { directive($1, $2, 67, nullptr); }
  | pragma STANDARD END_DIRECTIVE  /* 386 */
      { directive($1, $2, 68, nullptr); }
  | pragma STANDARD1 END_DIRECTIVE  /* 387 */
      { directive($1, $2, 68, nullptr); }
  | pragma NOSTANDARD END_DIRECTIVE  /* 388 */
      { directive($1, $2, 69, nullptr); }
  | pragma NOSTANDARD1 END_DIRECTIVE  /* 389 */
      { directive($1, $2, 69, nullptr); }
  | pragma MEMBER_ALIGNMENT END_DIRECTIVE  /* 390 */
      { directive($1, $2, 70, nullptr); }
  | pragma MEMBER_ALIGNMENT1 END_DIRECTIVE  /* 391 */
      { directive($1, $2, 70, nullptr); }
  | pragma MEMBER_ALIGNMENT identifier END_DIRECTIVE  /* 392 */
      { directive($1, $2, 70, nullptr); }
  | pragma MEMBER_ALIGNMENT1 identifier END_DIRECTIVE  /* 393 */
      { directive($1, $2, 70, nullptr); }
  | pragma NOMEMBER_ALIGNMENT END_DIRECTIVE  /* 394 */
      { directive($1, $2, 71, nullptr); }
  | pragma NOMEMBER_ALIGNMENT1 END_DIRECTIVE  /* 395 */
      { directive($1, $2, 71, nullptr); }
  | pragma INLINE opt_pragma_id_list END_DIRECTIVE  /* 396 */
      {
        if (inline_pragmas()) {
          directive($1, $2, 72, ir_of($3));
        } else {
          c_report_warning(73, $2);
        }
      }
  | pragma NOINLINE opt_pragma_id_list END_DIRECTIVE  /* 397 */
      {
        if (inline_pragmas()) {
          directive($1, $2, 73, ir_of($3));
        } else {
          c_report_warning(73, $2);
        }
      }
  | pragma END PARALLEL REGION END_DIRECTIVE  /* 398 */
      { directive($1, $2, 74, nullptr); }
  ;

parallel_option_list_1
  : parallel_option_1  /* 399 */
  | parallel_option_list_1 parallel_option_1  /* 400 */
      { $$->exp.exp = pragma_clause_join(&$1->exp.exp, &$2->exp.exp); }
  ;

parallel_option_list_2
  : parallel_option_1  /* 401 */
  | parallel_option_2  /* 402 */
  | parallel_option_list_2 parallel_option_1  /* 403 */
      { $$->exp.exp = pragma_clause_join(&$1->exp.exp, &$2->exp.exp); }
  | parallel_option_list_2 parallel_option_2  /* 404 */
      { $$->exp.exp = pragma_clause_join(&$1->exp.exp, &$2->exp.exp); }
  ;

parallel_option_1
  : IF '(' constant_expr ')'  /* 405 */
      { clause($$, 77, ir_of($3)); }
  | SHARED opt_pragma_id_list  /* 406 */
      { clause($$, 78, ir_of($2)); }
  | BYVALUE opt_pragma_id_list  /* 407 */
      { clause($$, 9, ir_of($2)); }
  | LOCAL opt_pragma_id_list  /* 408 */
      { clause($$, 79, ir_of($2)); }
  | REDUCTION opt_pragma_id_list  /* 409 */
      { clause($$, 41, ir_of($2)); }
  | INITIALIZE LOCAL opt_pragma_id_list  /* 410 */
      { clause($$, 80, ir_of($3)); }
  ;

parallel_option_2
  : NUMTHREADS '(' expr ')'  /* 411 */
      { clause($$, 11, ir_of($3)); }
  ;

directive_option_list
  : directive_option  /* 412 */
  | directive_option_list directive_option  /* 413 */
      { $$->exp.exp = pragma_clause_join(&$1->exp.exp, &$2->exp.exp); }
  ;

directive_option
  : ITERATE '(' identifier '=' expr ';' expr ';' expr ')'  /* 414 */
      {
        ctoken_make_primary($3, 0, 0);
        clause($$, 13, pragma_make_iterate(&$4->exp.exp, ir_of($3), ir_of($5), ir_of($7), ir_of($9)));
      }
  | SCHEDTYPE '(' schedtype ')'  /* 415 */
      { clause($$, 14, ir_of($3)); }
  | CHUNKSIZE '(' expr ')'  /* 416 */
      { clause($$, 15, ir_of($3)); }
  | NAME '(' identifier ')'  /* 417 */
      { clause($$, 19, name_reference($2, $3)); }
  | DEPENDSON '(' identifier ')'  /* 418 */
      { clause($$, 21, name_reference($2, $3)); }
  | INDEPENDENT  /* 419 */
      { clause($$, 23, nullptr); }
  | LAST LOCAL opt_pragma_id_list  /* 420 */
      { clause($$, 85, ir_of($3)); }
  | BLOCKED '(' expr ')'  /* 421 */
      { clause($$, 81, ir_of($3)); }
  | ORDERED  /* 422 */
      { clause($$, 86, nullptr); }
  | UNORDERED  /* 423 */
      { clause($$, 87, nullptr); }
  ;

schedtype
  : SIMPLE  /* 424 */
      { clause($$, 29, nullptr); }
  | DYNAMIC  /* 425 */
      { clause($$, 30, nullptr); }
  | INTERLEAVE  /* 426 */
      { clause($$, 31, nullptr); }
  | GSS  /* 427 */
      { clause($$, 32, nullptr); }
  | RUNTIME  /* 428 */
      { clause($$, 33, nullptr); }
  ;

opt_name_clause
  : %empty  /* 429 */
      { $$ = token_make(',', "empty list"); }
  | NAME '(' identifier ')'  /* 430 */
      { clause($$, 19, name_reference($2, $3)); }
  ;

name_or_opt_pragma_id_list
  : NAME '(' identifier ')'  /* 431 */
      { clause($$, 19, name_reference($2, $3)); }
  | opt_pragma_id_list  /* 432 */
  ;

opt_pragma_id_list
  : %empty  /* 433 */
      { $$ = token_make(',', "empty list"); }
  | '(' p_id_start pragma_identifier_list ')'  /* 434 */
      { cscan_set_pragma_ids_as_names(0); $$ = $3; }
  | p_id_start pragma_identifier_list  /* 435 */
      { cscan_set_pragma_ids_as_names(0); $$ = $2; }
  ;

p_id_start
  : %empty  /* 436 */
      { cscan_set_pragma_ids_as_names(1); }
  ;

pragma_identifier_list
  : identifier  /* 437 */
      {
        token_record* item = token_make(',', "pragma item");
        item->left = $1;
        item->right = nullptr;
        add_name(&item->exp.exp, $1);
        $$ = item;
      }
  | pragma_identifier_list ',' identifier  /* 438 */
      {
        $2->left = $3;
        $2->right = nullptr;
        cons_token_lists($1, $2);
        add_name(&$1->exp.exp, $3);
      }
  ;

message_pragma_opt_list
  : ENABLE opt_pragma_id_list  /* 439 */
      { clause($$, 55, ir_of($2)); }
  | DISABLE opt_pragma_id_list  /* 440 */
      { clause($$, 56, ir_of($2)); }
  | SAVE opt_pragma_id_list  /* 441 */
      { clause($$, 57, ir_of($2)); }
  | RESTORE opt_pragma_id_list  /* 442 */
      { clause($$, 58, ir_of($2)); }
  ;

linkage_name_list
  : identifier '=' identifier opt_pragma_id_list  /* 443 */
      {
        ctoken_make_primary($1, 0, 0);
        ctoken_make_primary($3, 0, 0);
        pragma_make_linkage_pair(&$2->exp.exp, ir_of($1), ir_of($3));
        $$->exp.exp = pragma_clause_join(&$2->exp.exp, &$4->exp.exp);
      }
  | identifier opt_pragma_id_list  /* 444 */
      {
        ctoken_make_primary($1, 0, 0);
        $$->exp.exp = pragma_clause_join(&$1->exp.exp, &$2->exp.exp);
      }
  ;

module_identifiers
  : IDENTIFIER IDENTIFIER  /* 445 */
      { add_name(&$$->exp.exp, $1); add_name(&$$->exp.exp, $2); }
  | IDENTIFIER DOLLAR_PRAGMA  /* 446 */
      { add_name(&$$->exp.exp, $1); add_name(&$$->exp.exp, $2); }
  | DOLLAR_PRAGMA IDENTIFIER  /* 447 */
      { add_name(&$$->exp.exp, $1); add_name(&$$->exp.exp, $2); }
  | DOLLAR_PRAGMA DOLLAR_PRAGMA  /* 448 */
      { add_name(&$$->exp.exp, $1); add_name(&$$->exp.exp, $2); }
  ;

/* ---- The host's __builtin_va_arg(ap, type), after the numbered rules ---- */

unary_expr
  : TYPE_ARG_FUNC '(' expr ',' type_name ')'  /* 449 */
      { ctoken_make_primary($1, 0, 1); $$ = cexpr_make_va_arg($1, $3, $5); recognition_on(); }
  ;

/* ---- The host's offsetof(type, member.member[index] ...), after the numbered rules ---- */

non_id_postfix_expr
  : OFFSETOF '(' type_specifier ',' identifier offsetof_designators ')'  /* 450 */
      { cexpr_make_offsetof($3, $5, $1, $6); recognition_on(); $$ = $1; }
  ;

/* The steps after the first member, one list through `right`: a member name, or the '[' token
   holding its index expression. */
offsetof_designators
  : '.' identifier  /* 451 */
      { $$ = $2; }
  | '[' constant_expr ']'  /* 452 */
      { $1->exp.exp = $2->exp.exp; $$ = $1; }
  | offsetof_designators '.' identifier  /* 453 */
      { cons_token_lists($1, $3); }
  | offsetof_designators '[' constant_expr ']'  /* 454 */
      { $2->exp.exp = $3->exp.exp; cons_token_lists($1, $2); }
  ;

/* ---- Declarations after statements, after the numbered rules ---- */

// Declarations after statements: a block of their own from the first of them to the enclosing
// block's end, as if its braces were written there. The names they declare are seen from the
// declaration on (an outer one of the same name before it) and their initializers run where they
// stand. The block's scope opens after the first declaration's specifiers: a label named like a
// type is told from them only there.
opt_statement_list
  : statement_list late_block  /* 455 */
      { cshim_join($1, $2); }
  ;

late_block
  : late_declaration declaration_list opt_statement_list  /* 456 */
      { $$ = late_block_close($3); }
  | late_declaration opt_statement_list  /* 457 */
      { $$ = late_block_close($2); }
  ;

late_declaration
  : late_specifiers ';'  /* 458 */
      { specifiers_only_declaration($1); $$ = nullptr; }
  | late_specifiers init_declarator_list ';'  /* 459 */
      { end_of_declaration(); $$ = $2; }
  ;

late_specifiers
  : declaration_specifiers  /* 460 */
      { cdecl_scope_open(); }
  ;

/* ---- Declarations in the first clause of a for, after the numbered rules ---- */

// The loop in a block of its own that begins with the declaration, as if braces enclosed both:
// the names are seen in the loop only, and their initializers run once before it.
iteration_statement
  : FOR '(' late_declaration empty_expr ';' empty_expr ')'
      /* 461: @18 */ { ++ctx().loop_depth; loop_switch_push(3, $1->line); cshim_take_leading_directives($1); }
    statement  /* 462 */
      {
        --ctx().loop_depth;
        cshim_for(0, $1, nullptr, $4, $6, $9);
        $$ = late_block_close($1);
      }
  ;

%%
