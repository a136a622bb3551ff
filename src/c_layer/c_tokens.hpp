// Tokens and C diagnostics: the token record that the scanner delivers and the parser's actions build
// their trees from, the token codes and their keyword texts, the token-to-operator table, the text
// of a token or token tree as the messages show it, and the C front end's own error and warning
// lines on the error stream with their counters.
#pragma once
#include <cstdint>

#include "c_layer/c_statement_fragments.hpp"
#include "foundation/rtlib.hpp"

namespace lor {

struct c_type_node;
struct expression_node;

// c_token_code: 0 end of input; 1..255 one-character tokens by their character code (; { } , : = ( )
// [ ] . & ! ~ - + * / % < > ^ | ?); 201..250 the parser's node codes; 256 the parser's error token;
// 258..450 the named tokens. Negative codes occur only inside the scanner's '#' line queue.
enum c_token_code : int32_t {
  END_OF_INPUT = 0,
  ERROR_TOKEN = 256,
  IDENTIFIER = 258,
  CONSTANT = 259,
  STRING_LITERAL = 260,
  SIZEOF = 261,
  __BUILTIN_ALIGNOF = 262,
  PTR_OP = 263,
  INC_OP = 264,
  DEC_OP = 265,
  LEFT_OP = 266,
  RIGHT_OP = 267,
  LE_OP = 268,
  GE_OP = 269,
  EQ_OP = 270,
  NE_OP = 271,
  AND_OP = 272,
  OR_OP = 273,
  MUL_ASSIGN = 274,
  DIV_ASSIGN = 275,
  MOD_ASSIGN = 276,
  ADD_ASSIGN = 277,
  SUB_ASSIGN = 278,
  LEFT_ASSIGN = 279,
  RIGHT_ASSIGN = 280,
  AND_ASSIGN = 281,
  XOR_ASSIGN = 282,
  OR_ASSIGN = 283,
  TYPE_NAME = 284,
  TYPEDEF = 285,
  EXTERN = 286,
  STATIC = 287,
  AUTO = 288,
  REGISTER = 289,
  CHAR = 290,
  SHORT = 291,
  INT = 292,
  LONG = 293,
  SIGNED = 294,
  UNSIGNED = 295,
  FLOAT = 296,
  DOUBLE = 297,
  CONST = 298,
  VOLATILE = 299,
  VOID = 300,
  STRUCT = 301,
  UNION = 302,
  ENUM = 303,
  ELIPSIS = 304,
  CASE = 305,
  DEFAULT = 306,
  IF = 307,
  ELSE = 308,
  SWITCH = 309,
  WHILE = 310,
  DO = 311,
  FOR = 312,
  GLOBALDEF = 313,
  GLOBALREF = 314,
  GLOBALVALUE = 315,
  NOSHARE = 316,
  READONLY = 317,
  ALIGN = 318,
  VARIANTSTRUCT = 319,
  VARIANTUNION = 320,
  GOTO = 321,
  CONTINUE = 322,
  BREAK = 323,
  RETURN = 324,
  LIST_EXPR = 325,
  LONGLONG = 326,
  ASM = 327,
  LONGJMP = 328,
  SETJMP = 329,
  OFFSETOF = 330,
  SHARP = 331,
  MAINPROGRAM = 332,
  TYPE_ARG_FUNC = 333,
  END_DIRECTIVE = 334,
  PRAGMA = 335,
  DOLLAR_PRAGMA = 336,
  SERIAL = 337,
  CONCURRENT = 338,
  VECTOR = 339,
  CALL = 340,
  NO = 341,
  SIDE = 342,
  EFFECTS = 343,
  EXPAND = 344,
  ROUTINE = 345,
  STORAGE = 346,
  PADDING = 347,
  CONCURRENTIZE = 348,
  VECTORIZE = 349,
  PARALLEL = 350,
  SHARED = 351,
  LOCAL = 352,
  BYVALUE = 353,
  REDUCTION = 354,
  PFOR = 355,
  ITERATE = 356,
  ORDERED = 357,
  PSECTIONS = 358,
  PNAME = 359,
  PWAIT = 360,
  CRITICAL = 361,
  ORDER = 362,
  ONE = 363,
  PROCESSOR = 364,
  SYNCHRONIZE = 365,
  SET = 366,
  SCHEDTYPE = 367,
  CHUNKSIZE = 368,
  NUMTHREADS = 369,
  INLINE = 370,
  NOINLINE = 371,
  IPA = 372,
  NOIPA = 373,
  HERE = 374,
  GLOBAL = 375,
  NAME = 376,
  DEPENDSON = 377,
  INDEPENDENT = 378,
  SIMPLE = 379,
  DYNAMIC = 380,
  INTERLEAVE = 381,
  GSS = 382,
  RUNTIME = 383,
  ENTER = 384,
  EXIT = 385,
  GATE = 386,
  DISTINCT = 387,
  ARL = 388,
  ONCE = 389,
  OPTIMIZE = 390,
  ROUNDOFF = 391,
  SCALAROPTIMIZE = 392,
  DEPENDENCEGRAPH = 393,
  ARCLIMIT = 394,
  LIMIT = 395,
  MINCONCURRENT = 396,
  CTHRESHOLD = 397,
  EACH_INVARIANT_IF_GROWTH = 398,
  MAX_INVARIANT_IF_GROWTH = 399,
  MINVECTOR = 400,
  MINVECTORCONCURRENT = 401,
  UNROLL = 402,
  MESSAGE = 403,
  LINKAGE = 404,
  DICTIONARY = 405,
  MODULE = 406,
  ENABLE = 407,
  DISABLE = 408,
  SAVE = 409,
  RESTORE = 410,
  IGNORE_DEPENDENCY = 411,
  SAFE_CALL = 412,
  SEQUENTIAL_LOOP = 413,
  BUILTINS = 414,
  NOBUILTINS = 415,
  STANDARD = 416,
  NOSTANDARD = 417,
  MEMBER_ALIGNMENT = 418,
  NOMEMBER_ALIGNMENT = 419,
  MESSAGE1 = 420,
  LINKAGE1 = 421,
  DICTIONARY1 = 422,
  MODULE1 = 423,
  ENABLE1 = 424,
  DISABLE1 = 425,
  SAVE1 = 426,
  RESTORE1 = 427,
  IGNORE_DEPENDENCY1 = 428,
  SAFE_CALL1 = 429,
  SEQUENTIAL_LOOP1 = 430,
  BUILTINS1 = 431,
  NOBUILTINS1 = 432,
  STANDARD1 = 433,
  NOSTANDARD1 = 434,
  MEMBER_ALIGNMENT1 = 435,
  NOMEMBER_ALIGNMENT1 = 436,
  LORID = 437,
  REGION = 438,
  LAST = 439,
  UNORDERED = 440,
  BLOCKED = 441,
  SECTION = 442,
  INITIALIZE = 443,
  END = 444,
  UNKNOWNCONTROLFLOW = 445,
  _LOR = 446,
  HOIST_LOOP_INVARIANTS = 447,
  RESTRICT = 448,
  IGNORE = 449,
  LAST_TOKEN = 450,
};

// Node codes that parser actions give to tokens (the c_operator_code set).
constexpr int32_t node_unary_star = 205;
constexpr int32_t node_unary_minus = 209;
constexpr int32_t node_unary_address = 210;
constexpr int32_t node_unary_plus = 211;
constexpr int32_t node_cast = 214;

// The keyword text of a code from 258 to 450 ("->" for PTR_OP, "(TYPE CAST)" for TYPE_NAME, one
// blank for END_DIRECTIVE and LAST_TOKEN, the name in lower case for most); nullptr for 258, 259,
// 260 and for any other code.
const char* ctoken_keyword_text(int32_t code);

// The IR expression and C type that a token stands for.
struct token_expression {
  expression_node* exp = nullptr;
  c_type_node* exp_type = nullptr;
};

// The fields that only declaration and statement tokens use, apart from the record so that the
// many expression tokens of a long statement stay small.
struct token_extra {
  // Specifier words of a declaration token.
  // A: auto 0x2000000, signed 0x200000, volatile 0x1000000.
  // B: globaldef 0x1, globalref 0x4, globalvalue 0x8, noshare 0x10, readonly 0x20, _align 0x40.
  // C: restrict 0x1, extern 0x2, typedef 0x4, static 0x10, register 0x20, unsigned 0x40, const 0x80.
  int32_t specifier_a = 0;
  int32_t specifier_b = 0;
  int32_t specifier_c = 0;
  int32_t k_print_flags = 0;    // declaration token: printer flags of the declaration
  statement_fragment fragment;  // statement token: the IR statements built for it
};

// A token, and a node of the parser's trees. Records come from the parser's per-unit pool and live
// until it is emptied after the unit's parse.
struct token_record {
  int32_t code = 0;
  int32_t line = 0;    // physical line of the input where the token ends
  int32_t column = 0;  // first column, counting from 1
  // A TYPE_NAME carries the typedef's symbol number; declarators, tags and the pragma actions'
  // names keep a symbol number here too.
  int32_t symbol = 0;
  token_record* left = nullptr;
  token_record* right = nullptr;  // also the link of a '#' line's tokens and of a token list
  char* text = nullptr;           // NUL-terminated copy in the per-unit pool, or nullptr
  token_expression exp;
  expression_node* side_effects = nullptr;  // expression token: side effects to run before it
  token_extra* more = nullptr;              // made on first use through extra()

  // The declaration and statement fields: made zero in the per-unit pool on the first use; a
  // token without them reads zeros through the const form.
  token_extra& extra();
  const token_extra& extra() const;
};

// --- Token-to-operator table (c_operator_code by token code, 0 for most). ---
constexpr int32_t ctoken_operator_table_size = 450;
void ctoken_operator_table_init();
// The operator code of a token code; 0 outside 0..449 and for codes without one.
int32_t ctoken_operator_code(int32_t token_code);

// --- Records in the parser's per-unit pool. ---

// n bytes from the per-unit pool "C parser: temp stuff"; nullptr for n below 1.
void* cparser_temp_alloc_n(int32_t n);

// Copies the text without its terminator into the per-unit pool and returns a new descriptor of it
// (the descriptor lives in the pool too).
counted_string* cstring_descriptor_new(const char* text);

// A new token: code, the scanner's physical line, the scanner's token-start column + 1, a copy of
// the text for IDENTIFIER, CONSTANT, STRING_LITERAL, TYPE_NAME, ASM, LONGJMP, SETJMP and
// TYPE_ARG_FUNC (text may be nullptr, giving an empty text); every other field zero.
token_record* token_make(int32_t code, const char* text);
// The same with a text of a given length (need not be NUL-terminated).
token_record* token_make_n(int32_t code, const char* text, int32_t length);

// After an expression statement's IR is built: the records of its operand tokens (names,
// constants, calls and their arguments and arithmetic operators under the root, not those under a
// member, cast or other token) go back for token_make_n to reuse, and the root's arms are cleared. The root keeps
// its record (it carries the statement). A statement's tokens otherwise stay until the unit ends,
// and a long function or a long sum would hold them all at once.
void token_release_operands(token_record* root);
// A token that no tree holds (the ';' after an expression, the ')' of a call) goes back the same
// way; a token with arms, or the one messages are reported on, stays.
void token_release(token_record* token);
// An expression statement's own token once the statement list has taken its statements (not a
// name: a labelled statement's token is its label's).
void token_release_statement(token_record* statement);

// The text of a token or token tree ('#' line text for a SHARP token) in one shared buffer that the
// next call overwrites. A null token gives an empty text.
const char* token_text(const token_record* token);

// Clears the arms of tokens of the codes whose message text shows only the token itself.
void token_sever_arms(token_record*& token);

// --- C diagnostics on the error stream. ---

constexpr int32_t c_message_count = 180;  // numbers 0..179
// The message text of a number 0..175; nullptr outside.
const char* c_message_text(int32_t number);

// "Error: line N: file F: text" and "Warning: line N: file F: text" with the token's text for "%s".
// The token may be null (line -1, the scanner's current file name, text "UNKNOWN"). Warnings are
// dropped when the C warnings are suppressed.
void c_report_error(int32_t number, token_record* token);
void c_report_warning(int32_t number, token_record* token);

// The token that the parser's actions are working on; the *_at_current reporters report on it.
void c_set_diagnostic_token(token_record* token);
token_record* c_diagnostic_token();
void c_error_at_current(const int32_t& number);
void c_warning_at_current(const int32_t& number);

// Report on the token; with sever 1 the message shows only the token itself (its arms are put back).
void c_error_token(const int32_t& number, token_record* const& token, const std::uint8_t& sever);
void c_warning_token(const int32_t& number, token_record* const& token, const std::uint8_t& sever);

// "Error: line N, column C, file F:  syntax error." at the scanner's position (logical line, 0-based
// column, current file name). The text is not written, except that a parser stack overflow reads
// "syntax error (parser stack overflow).".
void c_report_syntax_error(const char* text);
// The parser's text when the nesting fills its stack; that one reason is shown in the line.
constexpr const char* c_parser_stack_overflow_text = "parser stack overflow";

// The source line and file name of a physical line through the line-marker map; the name is a copy
// in the per-unit pool.
void ctoken_source_position(int32_t physical_line, int32_t& logical_line, char*& file_name);

// The run's totals of C errors and warnings. The kernel's message system adds its own counts with
// c_count_add.
int32_t c_error_count();
int32_t c_warning_count();
void c_count_add(int32_t errors, int32_t warnings);

// Start of a run (and of each test): counters 0, no diagnostic token, the token-text buffer empty.
void c_tokens_reset();

}  // namespace lor
