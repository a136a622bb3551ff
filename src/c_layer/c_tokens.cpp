// Tokens and C diagnostics.
#include "c_layer/c_tokens.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "c_layer/c_expression_actions.hpp"
#include "c_layer/c_scanner.hpp"
#include "c_layer/cpdata.hpp"
#include "c_types/cparser_pools.hpp"
#include "foundation/switch_block.hpp"

namespace lor {
namespace {

// Keyword texts of the codes 258..450.
constexpr const char* keyword_texts[] = {
    nullptr,                     // 258 IDENTIFIER
    nullptr,                     // 259 CONSTANT
    nullptr,                     // 260 STRING_LITERAL
    "sizeof",                    // 261 SIZEOF
    "__builtin_alignof",         // 262 __BUILTIN_ALIGNOF
    "->",                        // 263 PTR_OP
    "++",                        // 264 INC_OP
    "--",                        // 265 DEC_OP
    "<<",                        // 266 LEFT_OP
    ">>",                        // 267 RIGHT_OP
    "<=",                        // 268 LE_OP
    ">=",                        // 269 GE_OP
    "==",                        // 270 EQ_OP
    "!=",                        // 271 NE_OP
    "&&",                        // 272 AND_OP
    "||",                        // 273 OR_OP
    "*=",                        // 274 MUL_ASSIGN
    "/=",                        // 275 DIV_ASSIGN
    "%=",                        // 276 MOD_ASSIGN
    "+=",                        // 277 ADD_ASSIGN
    "-=",                        // 278 SUB_ASSIGN
    "<<=",                       // 279 LEFT_ASSIGN
    ">>=",                       // 280 RIGHT_ASSIGN
    "&=",                        // 281 AND_ASSIGN
    "^=",                        // 282 XOR_ASSIGN
    "|=",                        // 283 OR_ASSIGN
    "(TYPE CAST)",               // 284 TYPE_NAME
    "typedef",                   // 285 TYPEDEF
    "extern",                    // 286 EXTERN
    "static",                    // 287 STATIC
    "auto",                      // 288 AUTO
    "register",                  // 289 REGISTER
    "char",                      // 290 CHAR
    "short",                     // 291 SHORT
    "int",                       // 292 INT
    "long",                      // 293 LONG
    "signed",                    // 294 SIGNED
    "unsigned",                  // 295 UNSIGNED
    "float",                     // 296 FLOAT
    "double",                    // 297 DOUBLE
    "const",                     // 298 CONST
    "volatile",                  // 299 VOLATILE
    "void",                      // 300 VOID
    "struct",                    // 301 STRUCT
    "union",                     // 302 UNION
    "enum",                      // 303 ENUM
    "...",                       // 304 ELIPSIS
    "case",                      // 305 CASE
    "default",                   // 306 DEFAULT
    "if",                        // 307 IF
    "else",                      // 308 ELSE
    "switch",                    // 309 SWITCH
    "while",                     // 310 WHILE
    "do",                        // 311 DO
    "for",                       // 312 FOR
    "globaldef",                 // 313 GLOBALDEF
    "globalref",                 // 314 GLOBALREF
    "globalvalue",               // 315 GLOBALVALUE
    "noshare",                   // 316 NOSHARE
    "readonly",                  // 317 READONLY
    "_align",                    // 318 ALIGN
    "variant_struct",            // 319 VARIANTSTRUCT
    "variant_union",             // 320 VARIANTUNION
    "goto",                      // 321 GOTO
    "continue",                  // 322 CONTINUE
    "break",                     // 323 BREAK
    "return",                    // 324 RETURN
    ",",                         // 325 LIST_EXPR
    "long long",                 // 326 LONGLONG
    "asm",                       // 327 ASM
    "longjmp",                   // 328 LONGJMP
    "setjmp",                    // 329 SETJMP
    "offsetof",                  // 330 OFFSETOF
    "#",                         // 331 SHARP
    "main_program",              // 332 MAINPROGRAM
    "TYPE_ARG_FUNC",             // 333 TYPE_ARG_FUNC
    " ",                         // 334 END_DIRECTIVE
    "pragma",                    // 335 PRAGMA
    "$pragma",                   // 336 DOLLAR_PRAGMA
    "serial",                    // 337 SERIAL
    "concurrent",                // 338 CONCURRENT
    "vector",                    // 339 VECTOR
    "call",                      // 340 CALL
    "no",                        // 341 NO
    "side",                      // 342 SIDE
    "effects",                   // 343 EFFECTS
    "expand",                    // 344 EXPAND
    "routine",                   // 345 ROUTINE
    "storage",                   // 346 STORAGE
    "padding",                   // 347 PADDING
    "concurrentize",             // 348 CONCURRENTIZE
    "vectorize",                 // 349 VECTORIZE
    "parallel",                  // 350 PARALLEL
    "shared",                    // 351 SHARED
    "local",                     // 352 LOCAL
    "byvalue",                   // 353 BYVALUE
    "reduction",                 // 354 REDUCTION
    "pfor",                      // 355 PFOR
    "iterate",                   // 356 ITERATE
    "ordered",                   // 357 ORDERED
    "psections",                 // 358 PSECTIONS
    "pname",                     // 359 PNAME
    "pwait",                     // 360 PWAIT
    "critical",                  // 361 CRITICAL
    "order",                     // 362 ORDER
    "one",                       // 363 ONE
    "processor",                 // 364 PROCESSOR
    "synchronize",               // 365 SYNCHRONIZE
    "set",                       // 366 SET
    "schedtype",                 // 367 SCHEDTYPE
    "chunksize",                 // 368 CHUNKSIZE
    "numthreads",                // 369 NUMTHREADS
    "inline",                    // 370 INLINE
    "noinline",                  // 371 NOINLINE
    "ipa",                       // 372 IPA
    "noipa",                     // 373 NOIPA
    "here",                      // 374 HERE
    "global",                    // 375 GLOBAL
    "name",                      // 376 NAME
    "dependson",                 // 377 DEPENDSON
    "independent",               // 378 INDEPENDENT
    "simple",                    // 379 SIMPLE
    "dynamic",                   // 380 DYNAMIC
    "interleave",                // 381 INTERLEAVE
    "gss",                       // 382 GSS
    "runtime",                   // 383 RUNTIME
    "enter",                     // 384 ENTER
    "exit",                      // 385 EXIT
    "gate",                      // 386 GATE
    "distinct",                  // 387 DISTINCT
    "arl",                       // 388 ARL
    "once",                      // 389 ONCE
    "optimize",                  // 390 OPTIMIZE
    "roundoff",                  // 391 ROUNDOFF
    "scalaroptimize",            // 392 SCALAROPTIMIZE
    "dependencegraph",           // 393 DEPENDENCEGRAPH
    "arclimit",                  // 394 ARCLIMIT
    "limit",                     // 395 LIMIT
    "minconcurrent",             // 396 MINCONCURRENT
    "cthreshold",                // 397 CTHRESHOLD
    "each_invariant_if_growth",  // 398 EACH_INVARIANT_IF_GROWTH
    "max_invariant_if_growth",   // 399 MAX_INVARIANT_IF_GROWTH
    "minvector",                 // 400 MINVECTOR
    "minvectorconcurrent",       // 401 MINVECTORCONCURRENT
    "unroll",                    // 402 UNROLL
    "message",                   // 403 MESSAGE
    "linkage",                   // 404 LINKAGE
    "dictionary",                // 405 DICTIONARY
    "module",                    // 406 MODULE
    "enable",                    // 407 ENABLE
    "disable",                   // 408 DISABLE
    "save",                      // 409 SAVE
    "restore",                   // 410 RESTORE
    "ignore_dependency",         // 411 IGNORE_DEPENDENCY
    "safe_call",                 // 412 SAFE_CALL
    "sequential_loop",           // 413 SEQUENTIAL_LOOP
    "builtins",                  // 414 BUILTINS
    "nobuiltins",                // 415 NOBUILTINS
    "standard",                  // 416 STANDARD
    "nostandard",                // 417 NOSTANDARD
    "member_alignment",          // 418 MEMBER_ALIGNMENT
    "nomember_alignment",        // 419 NOMEMBER_ALIGNMENT
    "MESSAGE",                   // 420 MESSAGE1
    "LINKAGE",                   // 421 LINKAGE1
    "DICTIONARY",                // 422 DICTIONARY1
    "MODULE",                    // 423 MODULE1
    "ENABLE",                    // 424 ENABLE1
    "DISABLE",                   // 425 DISABLE1
    "SAVE",                      // 426 SAVE1
    "RESTORE",                   // 427 RESTORE1
    "IGNORE_DEPENDENCY",         // 428 IGNORE_DEPENDENCY1
    "SAFE_CALL",                 // 429 SAFE_CALL1
    "SEQUENTIAL_LOOP",           // 430 SEQUENTIAL_LOOP1
    "BUILTINS",                  // 431 BUILTINS1
    "NOBUILTINS",                // 432 NOBUILTINS1
    "STANDARD",                  // 433 STANDARD1
    "NOSTANDARD",                // 434 NOSTANDARD1
    "MEMBER_ALIGNMENT",          // 435 MEMBER_ALIGNMENT1
    "NOMEMBER_ALIGNMENT",        // 436 NOMEMBER_ALIGNMENT1
    "lorid",                     // 437 LORID
    "region",                    // 438 REGION
    "last",                      // 439 LAST
    "unordered",                 // 440 UNORDERED
    "blocked",                   // 441 BLOCKED
    "section",                   // 442 SECTION
    "initialize",                // 443 INITIALIZE
    "end",                       // 444 END
    "UNKNOWNCONTROLFLOW",        // 445 UNKNOWNCONTROLFLOW
    "_LOR",                      // 446 _LOR
    "hoist_loop_invariants",     // 447 HOIST_LOOP_INVARIANTS
    "restrict",                  // 448 RESTRICT
    "ignore",                    // 449 IGNORE
    " ",                         // 450 LAST_TOKEN
};
// The row of a code is code - IDENTIFIER, so 450 - 258 + 1 = 193 rows are required. A new token
// code without a row stops the build here, but two rows in the wrong order would pass, because
// only the length is checked.
static_assert(sizeof(keyword_texts) / sizeof(keyword_texts[0]) == LAST_TOKEN - IDENTIFIER + 1);

// The C front end's message texts, by number.
constexpr const char* message_texts[] = {
    "no error.",
    "%s is not an lvalue.",
    "%s is not a known token.",
    "Internal error, no token passed to Make_tree().",
    "symbol %s redefined.",
    "structure field name %s not found.",
    "structure field can not be a function.",
    "declaration has too many storage class specifiers.",
    "illegal type for a register variable.",
    "illegal array size expression.",
    "illegal array dimensions.",
    "too many type adjectives.",
    "keyword short or long not valid in this context.",
    "too many type specifiers.",
    "missing \";\" on declaration.",
    "Unknown size: %s.",
    "illegal function type.",
    "illegal context for typedef.",
    "structure name %s already defined.",
    "variable %s not on parameter list.",
    "void type for %s.",
    "\"const\" is reserved for future use.",
    "illegal type combination.",
    "bad context for a type specifier.",
    "illegal structure reference.",
    "assuming pointer to function.",
    "array size zero or negative.",
    "lhs of -> is not a pointer to a structure.",
    "%s is not of scalar type.",
    "subexpression types do not match: %s.",
    "subexpressions are not assignment compatible.",
    "%s undefined.",
    "undefined structure or union name.",
    "%s is not any array or pointer.",
    "%s is not of correct type for use in subscript operation.",
    "%s is not a function.",
    "invalid pointer dereference: %s.",
    "%s is not of arithmetic type.",
    "%s is not of integral type.",
    "left operand of %s does not have the correct type.",
    "right operand of %s does not have the correct type.",
    "operands of comparison have incompatible types.",
    "structure field name %s no longer defined.",
    "operands of %s have incompatible types.",
    "missing \";\".",
    "Unrecognized pragma: \"%s\".",
    "Newline encountered in character constant.",
    "Newline encountered in string literal.",
    "Whitespace not allowed in operator \"%s\".",
    "Bit field must be a simple variable.",
    "Bit field type not valid.",
    "Bit field too long.",
    "Bit field length not valid.",
    "sizeof cannot be applied to a function handle \"%s\".",
    "sizeof cannot be applied to a bitfield \"%s\".",
    "Cannot take the address of a register variable \"%s\".",
    "Cannot take the address of a bit field \"%s\".",
    "%s is not a valid constant expression.",
    "case label found while not in a switch statement.",
    "default label found while not in a switch statement.",
    "continue statement found while not in a loop statement.",
    "break statement found while not in a loop statement.",
    "too many initializer elements for symbol \"%s\".",
    "initializer for static variable \"%s\" is not constant.",
    "auto variable \"%s\" can not be initialized.",
    "extern or union can not be initialized.",
    "non-constant case expression.",
    "duplicate case labels.",
    "function \"%s\" defined with different type.",
    "return value type inconsistent with function type.",
    "'#pragma no side effects' function %s not defined.",
    "label \"%s\" already defined.",
    "label \"%s\" undefined.",
    "concurrentization pragma in input ignored.",
    "illegal structure pointer combination.",
    "assignment of different structures.",
    "illegal combination of pointer and integer in \"%s\".",
    "illegal pointer combination.",
    "illegal pointer subtraction.",
    "'#pragma no side effects' symbol %s is not a function.",
    "maximum chunksize of 1,000,000 assumed.",
    "zero or negative chunksize not allowed, pragma ignored.",
    "maximum numthreads of 255 assumed.",
    "zero or negative numthreads not allowed, pragma ignored.",
    "duplicate field name \"%s\".",
    "illegal arithmetic constant \"%s\".",
    "string concatenation not allowed.",
    "function parameter \"%s\" is hidden by local declaration.",
    "no name for function parameter.",
    "function \"%s\" redefined.",
    "traditional declaration seen with prototype definition.",
    "parameter names do not match earlier declaration.",
    "type of parameter \"%s\" does not match type of formal.",
    "number of parameters do not match declaration of function.",
    "cannot have any other parameters when using VOID.",
    "... cannot appear as first parameter.",
    "... must appear only as last parameter.",
    "inconsistent argument list for function \"%s\".",
    "function declaration cannot have parameter list.",
    "duplicate parameter declarations.",
    "illegal type for parameter \"%s\".",
    "duplicate type qualifier not allowed \"%s\".",
    "invalid storage class specifier for function parameter.",
    "cannot have initializer on formal parameter \"%s\".",
    "cannot have register or automatic extern variable \"%s\".",
    "cannot have initializer on block scoped extern \"%s\".",
    "not optimized because of presence of longjmp or setjmp.",
    "offsetof can only be applied to structure or union.",
    "offsetof cannot be applied to a bit field.",
    "declaration must contain declarator, tag or enum constants.",
    "\"%s\" is not a pointer to an object type, not allowed.",
    "maximum arl of 4 assumed.",
    "minimum arl of 0 assumed.",
    "maximum optimize of 5 assumed.",
    "minimum optimize of 0 assumed.",
    "maximum roundoff of 3 assumed.",
    "minimum roundoff of 0 assumed.",
    "maximum scalaroptimize of 4 assumed.",
    "minimum scalaroptimize of 0 assumed.",
    "dependence analysis previously requested for inner loop.",
    "dependence analysis previously requested for outer loop.",
    "maximum arclimit of 5000 assumed.",
    "minimum arclimit of 0 assumed.",
    "maximum limit of 999999 assumed.",
    "minimum limit of 0 assumed.",
    "maximum minconcurrent of 999999 assumed.",
    "minimum minconcurrent of 0 assumed.",
    "maximum cthreshold of 100 assumed.",
    "minimum cthreshold of -100 assumed.",
    "maximum eachinvariantifgrowth of 100 assumed.",
    "minimum eachinvariantifgrowth of 0 assumed.",
    "maximum maxinvariantifgrowth of 1000 assumed.",
    "minimum maxinvariantifgrowth of 0 assumed.",
    "maximum minvector of 999999 assumed.",
    "minimum minvector of 0 assumed.",
    "maximum minvectorconcurrent of 999999 assumed.",
    "minimum minvectorconcurrent of 0 assumed.",
    "maximum unroll of 999999 assumed.",
    "minimum unroll of 0 assumed.",
    "maximum unroll2 of 999999 assumed.",
    "minimum unroll2 of 0 assumed.",
    "__builtin_alignof cannot be applied to a function handle \"%s\".",
    "__builtin_alignof cannot be applied to a bitfield \"%s\".",
    "digits 8 and 9 are not allowed in octal numbers.",
    "VAX \"%s\" attribute not recognized.",
    "the character \"$\" is not allowed in identifier names.",
    "VAX keyword is nonstandard on this platform.",
    "variant aggregates must be nested within other structs or unions.",
    "special VAX keywords are not allowed.",
    "illegal combination of pointer and integral type.",
    "Error: line %d: file %s",
    "Warning: line %d: file %s",
    "unknown error# %d.",
    "Invalid argument to the ALIGN attribute.",
    "float-double type mismatch in scanf.",
    "value does not fit in unsigned long, ULONG_MAX used.",
    "not optimized because of pragma unknown_control_flow.",
    "type of parameter of \"%s\" does not match type of formal.",
    "cannot concatenate string literal with wide string literal.",
    "literal string is too long, internal limits exceeded.",
    "symbol name is too long, internal limits exceeded.",
    "intrinsic function parameter has the wrong type.",
    "intrinsic function call has the wrong number of parameters.",
    "integer constant expected.",
    "redefinition of typedef name, \"%s\".",
    "value does not fit in unsigned long, truncated value used.",
    "maximum unroll3 of 999999 assumed.",
    "minimum unroll3 of 0 assumed.",
    "maximim hoist_loop_invariants of 3 assumed.",
    "minimum hoist_loop_invariants of 0 assumed.",
    "restrict may only be applied to a pointer type.",
    "restrict cannot be applied to the type: pointer to function.",
    "A left parenthesis was expected but not found.",
    "A right parenthesis was expected but not found.",
    "Something else found where the End of Directive was expected.",
    "\"%s\" must have function type.",
    "a structure or union with a const member would have to be assigned; its initializer must be constant.",
    "member %s lies 2147483647 bytes or more from the start of its structure; its references are not taken.",
    "an initializer of a local array of more than 2147483647 elements is not taken.",
    "a type of more than 1152921504606846975 bytes (2^60 - 1) is not taken.",
};
// A message number is the index of its text, so a new text belongs at the end. One put in the
// middle would move every later number, the three heading and fallback numbers below among them.
static_assert(sizeof(message_texts) / sizeof(message_texts[0]) == c_message_count);

// Index of the error heading in message_texts. The report code looks in it for "%d" first and for
// "%s" after that, without checking that they are there, so both headings must keep the two holes
// in that order.
constexpr int32_t message_error_heading = 150;
constexpr int32_t message_warning_heading = 151;
// Written in place of a message whose number lies outside the table; its "%d" takes the number
// that was asked for.
constexpr int32_t message_unknown = 152;
// The limit counts the two characters of "%s" as well. "%s undefined." has 13 characters, which
// leaves 257 - 13 = 244 for the token text and a finished message of at most 11 + 244 = 255.
constexpr int32_t message_text_limit = 257;  // message and token text together

// The mutable data that the functions below share. The free records and the open piece of texts
// point into the pool, so each is stored with the pool generation it belongs to and is dropped at
// its next use once that number has changed.
struct c_tokens_state {
  // Indexed by token code. Zero means that the code has no operator, which is also the answer for
  // every code until ctoken_operator_table_init has run.
  int32_t operator_table[ctoken_operator_table_size] = {};
  // Storage behind the pointer that token_text returns, so each call overwrites the text of the
  // call before.
  std::string text_buffer;
  // Points at a token owned by the pool. The release functions compare against it so that a record
  // still needed for messages is not put on the free list.
  token_record* diagnostic_token = nullptr;
  int32_t error_count = 0;
  int32_t warning_count = 0;
  // The messages written on the line reported last, to give each of them once per line.
  int32_t reported_line = 0;
  // Held as a copy of the name, because the pointer it is compared with may be a pool text that
  // does not last as long as this state.
  std::string reported_file;
  // Whole lines with their headings, so an error and a warning with the same text count as
  // different messages.
  std::vector<std::string> reported_on_line;
  // Token records given back by token_release_operands, linked through `right`, for token_make_n
  // to take before the pool; valid for the pool generation they were given back in.
  token_record* free_records = nullptr;
  std::uint64_t free_generation = 0;
  // The unused end of the current piece of texts, valid for the pool generation it was taken in.
  char* text_next = nullptr;
  // Zero at the start, so the first short text takes a new piece whatever the generation numbers
  // are.
  int32_t text_room = 0;
  std::uint64_t text_generation = 0;
};
c_tokens_state st;

// Bounds both the memory and the linear search in report. Once 64 different messages are held for
// a line, further ones are still written but not remembered, so repeats of those are written
// again.
constexpr std::size_t reported_per_line_kept = 64;

// Adds in 64 bits, where two 32-bit values can't overflow, and clamps the sum: INT32_MAX + 1 stays
// INT32_MAX. The counters therefore never wrap round to zero or to a negative number.
int32_t saturating_add(int32_t a, int32_t b) {
  const std::int64_t s = std::int64_t{a} + b;
  if (s > INT32_MAX) return INT32_MAX;
  if (s < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(s);
}

// Only for these codes does token_make_n copy the text it is given. For the others the text passed
// in is ignored, and what is shown later comes from the keyword table or from the character code
// itself.
bool carries_text(int32_t code) {
  switch (code) {
    case IDENTIFIER:
    case CONSTANT:
    case STRING_LITERAL:
    case TYPE_NAME:
    case ASM:
    case LONGJMP:
    case SETJMP:
    case TYPE_ARG_FUNC:
      return true;
    default:
      return false;
  }
}

// Texts are packed one after another in pieces of the per-unit pool: an object of its own would
// take at least 16 bytes for a name of one letter. A long text still gets its own object.
constexpr int32_t text_piece_bytes = 4080;  // four to a pool block
// 4080 / 8 = 510 bytes, terminator included. Since a longer text never goes into a piece, at most
// 509 bytes are left unused at the end of a piece when the next text doesn't fit.
constexpr int32_t text_own_object_bytes = text_piece_bytes / 8;

// Returns a terminated copy that lives until the pool is emptied; it can't be given back on its
// own. A length of zero gives an empty string, not null, and text may then be null. The copy may
// share a piece with its neighbours, so it must not be written past its terminator.
char* pool_copy(const char* text, int32_t length) {
  const int32_t need = length + 1;
  char* copy = nullptr;
  if (need > text_own_object_bytes) {
    copy = static_cast<char*>(cparser_temp_alloc(need));
  } else {
    // A changed generation means that text_next points into memory the pool has already taken
    // back, so the piece can't be used even if room seems to be left. When only the room is short,
    // the rest of the old piece is abandoned; the copies already in it stay valid.
    if (st.text_generation != cparser_temp_generation() || st.text_room < need) {
      st.text_next = static_cast<char*>(cparser_temp_alloc(text_piece_bytes));
      st.text_room = text_piece_bytes;
      st.text_generation = cparser_temp_generation();
    }
    // With 4080 bytes free, "abc" takes 4 of them: the copy begins at text_next, which moves on by
    // 4, and 4076 stay free.
    copy = st.text_next;
    st.text_next += need;
    st.text_room -= need;
  }
  // memcpy must not be given a null pointer even for zero bytes, and token_make_n does pass null
  // with a length of zero.
  if (length > 0) std::memcpy(copy, text, static_cast<std::size_t>(length));
  copy[length] = '\0';
  return copy;
}

// Codes whose tree text is their keyword alone.
bool shows_keyword_only(int32_t code) {
  // The comparisons rely on the order of the codes: TYPEDEF to FOR are 285 to 312, GOTO to RETURN
  // 321 to 324. A code inserted inside one of these ranges would be shown as a bare keyword
  // without being named here.
  return code == SIZEOF || code == __BUILTIN_ALIGNOF || (code >= TYPEDEF && code <= FOR) ||
         (code >= GOTO && code <= RETURN) || code == ASM || code == SHARP || code == PRAGMA || code == DOLLAR_PRAGMA;
}

// Codes whose operator text a tree node shows between its arms.
bool shows_operator_text(int32_t code) {
  // Covers 263 to 283, from "->" to "|=", as one unbroken range of codes. All of them have a text
  // in the keyword table, which append_tree_text relies on when it pushes that text as a piece.
  if (code >= PTR_OP && code <= OR_ASSIGN) return true;
  // The comma and the opening and closing brackets '(', ')' and '[' are left out because
  // append_tree_text lays them out in branches of their own. severs_arms uses this list too, so a
  // character added here also loses its arms in shortened messages.
  switch (code) {
    case '!':
    case '$':
    case '%':
    case '&':
    case '*':
    case '+':
    case '-':
    case '.':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case ']':
    case '^':
    case '{':
    case '|':
    case '}':
    case '~':
      return true;
    default:
      return false;
  }
}

const char* keyword_only_text(int32_t code) {
  if (code == PRAGMA) return "pragma ";
  if (code == DOLLAR_PRAGMA) return "$pragma ";
  return ctoken_keyword_text(code);
}

// Appending a null pointer to a std::string is undefined, and both a token's text and a keyword
// lookup can be null; such a text adds nothing.
void append_text(std::string& out, const char* text) {
  if (text != nullptr) out += text;
}

// Writes a directive as a flat line: the tokens are chained through `right`, and their left arms
// are not looked at. Each token is followed by a space except '#', so SHARP followed by the name x
// gives "#x " with the last space kept.
void append_line_text(std::string& out, const token_record* token) {
  for (const token_record* t = token; t != nullptr; t = t->right) {
    const int32_t code = t->code;
    if (code == DOLLAR_PRAGMA) {
      out += "$pragma ";
    } else if (code == SHARP) {
      out += '#';
    } else if (t->text != nullptr) {
      out += t->text;
      out += ' ';
    } else if (code == IDENTIFIER || code == CONSTANT || code == STRING_LITERAL) {
      // A name, constant or string without text leaves just its space. This test has to come
      // before the next one, because the codes 258 to 260 are below SIZEOF as well and have no
      // character to print.
      out += ' ';
    } else if (code < SIZEOF) {
      // Only 1 to 255 can be written as a character. Zero, 256, 257 and negative codes add nothing
      // but the space, which keeps a stray terminator out of the message.
      if (code >= 1 && code <= 255) out += static_cast<char>(code);
      out += ' ';
    } else {
      // The lookup answers null for codes above LAST_TOKEN, and append_text then adds nothing.
      append_text(out, ctoken_keyword_text(code));
      out += ' ';
    }
  }
}

// One-character texts of the character codes.
struct single_character_texts {
  // Each row is a character and its terminator. The table is built at compile time and lasts for
  // the whole program, so a pointer to a row can wait on the stack of append_tree_text without a
  // copy being made.
  char text[256][2];
  constexpr single_character_texts() : text() {
    for (int i = 0; i < 256; ++i) {
      text[i][0] = static_cast<char>(i);
      text[i][1] = '\0';
    }
  }
};
constexpr single_character_texts single_characters;

// The text of a tree, walked with an explicit stack so that long lists and deep trees need no
// deep recursion. An item is a node to expand or a fixed piece to append.
struct text_item {
  // Decides the kind of item: when it is not null the node is expanded and piece is ignored.
  const token_record* node;
  // Held as a pointer only, so the text must outlive the walk. Literals, table rows and the texts
  // of the tree's own tokens do.
  const char* piece;
};

// Takes the top item, and either appends it or replaces it by its parts, the last part pushed
// first. For '+' with the arms a and b it pushes b, "+" and a; popping gives "a+b". A call of f
// whose right arm is the comma list of a and b comes out as "f( a, b )".
void append_tree_text(std::string& out, const token_record* root) {
  std::vector<text_item> stack;
  stack.push_back({root, nullptr});
  while (!stack.empty()) {
    const text_item item = stack.back();
    stack.pop_back();
    if (item.node == nullptr) {
      append_text(out, item.piece);
      continue;
    }
    const token_record* t = item.node;
    const int32_t code = t->code;
    // Parts are pushed in reverse order of output.
    auto node = [&](const token_record* n) {
      // An absent arm pushes nothing, so an operator with only a right arm comes out in prefix
      // form: '!' over x gives "!x". It also keeps null nodes off the stack, where they would be
      // taken for pieces.
      if (n != nullptr) stack.push_back({n, nullptr});
    };
    auto piece = [&](const char* p) { stack.push_back({nullptr, p}); };
    if (code == IDENTIFIER || code == CONSTANT || code == STRING_LITERAL || code == TYPE_NAME) {
      // A right arm on a named token is shown in parentheses directly after the text, as in
      // "name(arm)".
      if (t->right != nullptr) {
        piece(")");
        node(t->right);
        piece("(");
      }
      // Appending directly is correct here because all output that comes before this token is
      // already in out; the parts just pushed follow when they are popped.
      append_text(out, t->text);
    } else if (code == node_cast) {
      // The operand is pushed before the fixed text is appended, yet it comes out after it, since
      // nothing on the stack is written until the next turn of the loop.
      node(t->right);
      out += "(TYPE CAST)";
    } else if (shows_keyword_only(code)) {
      // The arms of these tokens are not walked, so a whole statement is shown as its keyword.
      append_text(out, keyword_only_text(code));
    } else if (code == END_DIRECTIVE) {
      // nothing
    } else if (code == ',' || code == LIST_EXPR) {
      // The separator belongs to the right arm: a list node without one prints its left arm alone,
      // with no trailing comma.
      if (t->right != nullptr) {
        node(t->right);
        piece(", ");
      }
      node(t->left);
    } else if (code == '[') {
      piece(" ]");
      node(t->right);
      piece("[ ");
      node(t->left);
    } else if (code == '(') {
      piece(" )");
      node(t->right);
      piece("( ");
      node(t->left);
    } else if (code == ')') {
      piece(" )");
      node(t->right);
      out += "( ";
    } else {
      // General case: left arm, own text, right arm. A node that has neither an operator text nor
      // a text of its own shows just its arms run together.
      node(t->right);
      if (shows_operator_text(code)) {
        // The keyword table starts at 258, so character codes take their text from the single
        // character table instead.
        if (code < 256) {
          piece(single_characters.text[code]);
        } else {
          piece(ctoken_keyword_text(code));
        }
      } else if (t->text != nullptr) {
        piece(t->text);
      }
      node(t->left);
    }
  }
}

// The tokens whose message text shows only the token itself lose their arms for it: calls,
// subscripts, parentheses and casts, the keyword tokens, the operators, and named tokens with text.
bool severs_arms(const token_record* t) {
  // A named token without text keeps its arms, as they are then the only thing that can be shown.
  // Codes that no test here names, such as the comma and LIST_EXPR, keep theirs too, so a list is
  // still printed in full.
  const int32_t code = t->code;
  if (code == IDENTIFIER || code == CONSTANT || code == STRING_LITERAL || code == TYPE_NAME) return t->text != nullptr;
  return code == '(' || code == ')' || code == '[' || code == node_cast || code == END_DIRECTIVE ||
         shows_keyword_only(code) || shows_operator_text(code);
}

// Formats the message and writes "heading: message" on the error stream; false when the same
// text was written already since the messages moved to this line (error recovery can repeat one
// message many times on one line).
bool report(int32_t number, token_record* token, int32_t heading_number) {
  // Without a token there is no position to map: the heading then shows line -1 together with the
  // file the scanner is in.
  int32_t line = -1;
  const char* file = cscan_current_file_name();
  char* mapped_name = nullptr;
  if (token != nullptr) {
    // Tokens store the physical line; this turns it into the line and file that the user knows.
    // The name is a new pool copy for each message.
    ctoken_source_position(token->line, line, mapped_name);
    file = mapped_name;
  }

  std::string message;
  // c_message_count is the length of the table, so this bound guards the index. A number outside
  // it still produces a message, for example "unknown error# -1." for -1.
  if (number >= 0 && number < c_message_count) {
    const char* text = message_texts[number];
    // Only the first hole in a text is filled, so a message can show one token and no more.
    const char* hole = std::strstr(text, "%s");
    if (hole == nullptr) {
      message = text;
    } else {
      // The token text is copied at once because token_text returns a shared buffer. A message
      // with a hole but no token shows "UNKNOWN" in it.
      const std::string shown = token != nullptr ? std::string(token_text(token)) : std::string("UNKNOWN");
      // The subtraction is unsigned, so a text with a hole must not be longer than
      // message_text_limit; the room would otherwise wrap to a huge value and nothing would be
      // cut.
      const std::size_t room_left = message_text_limit - std::strlen(text);
      message.assign(text, static_cast<std::size_t>(hole - text));
      // Cuts only the token text; the words after the hole are kept whole, so a long expression
      // can't push the point of the message off its end.
      message.append(shown, 0, room_left);
      message += hole + 2;
    }
  } else {
    const char* text = message_texts[message_unknown];
    const char* hole = std::strstr(text, "%d");
    message.assign(text, static_cast<std::size_t>(hole - text));
    message += std::to_string(number);
    message += hole + 2;
  }

  const char* heading_text = message_texts[heading_number];
  const char* line_hole = std::strstr(heading_text, "%d");
  std::string heading(heading_text, static_cast<std::size_t>(line_hole - heading_text));
  heading += std::to_string(line);
  const char* after_line = line_hole + 2;
  const char* file_hole = std::strstr(after_line, "%s");
  heading.append(after_line, static_cast<std::size_t>(file_hole - after_line));
  heading += file;
  heading += file_hole + 2;

  std::string whole = heading + ": " + message;
  if (line != st.reported_line || st.reported_file != file) {
    st.reported_on_line.clear();
    st.reported_line = line;
    st.reported_file = file;
  }
  for (const std::string& earlier : st.reported_on_line) {
    // The caller raises its counter only on true, so a suppressed repeat is neither written nor
    // counted.
    if (earlier == whole) return false;
  }
  if (st.reported_on_line.size() < reported_per_line_kept) st.reported_on_line.push_back(whole);
  std::fprintf(stderr, "%s\n", whole.c_str());
  return true;
}

// Reports on a token with its arms removed for the duration of the message when sever is 1. For
// '+' over a and b the message then shows "+" instead of "a+b". The tree is the same afterwards as
// before, so callers can go on using it.
void report_on_token(int32_t number, token_record* token, std::uint8_t sever, bool error) {
  token_record* left = token != nullptr ? token->left : nullptr;
  token_record* right = token != nullptr ? token->right : nullptr;
  if (sever == 1 && token != nullptr) {
    token_record* t = token;
    token_sever_arms(t);
  }
  if (error)
    c_report_error(number, token);
  else
    c_report_warning(number, token);
  // Puts the saved arms back whether or not they were cut. Without this the operands of the
  // expression would be lost to the code that handles the tree next.
  if (token != nullptr) {
    token->left = left;
    token->right = right;
  }
}

}  // namespace

// Returns null for codes outside 258 to 450 and also for IDENTIFIER, CONSTANT and STRING_LITERAL,
// whose rows are empty, so callers must allow for null. The text is static and is not to be freed.
const char* ctoken_keyword_text(int32_t code) {
  if (code < IDENTIFIER || code > LAST_TOKEN) return nullptr;
  return keyword_texts[code - IDENTIFIER];
}

// Builds the map from token codes to operator codes. It has to run before ctoken_operator_code can
// give anything but zero; running it again gives the same table, as it clears every entry first.
void ctoken_operator_table_init() {
  struct entry {
    int32_t token;
    int32_t op;
  };
  // Unary and binary uses of one character are told apart by token code: '-' maps to cop_minus and
  // node_unary_minus to cop_negate. The codes serve as indexes without a check, so each must be
  // below ctoken_operator_table_size.
  static constexpr entry entries[] = {
      {')', cop_paren},
      {'[', cop_subscript},
      {'(', cop_call},
      {'.', cop_member},
      {node_unary_star, cop_indirection},
      {'?', cop_question},
      {':', cop_colon},
      {',', cop_comma},
      {LIST_EXPR, cop_comma},
      {node_unary_minus, cop_negate},
      {node_unary_address, cop_address},
      {node_unary_plus, cop_plus},
      {'~', cop_complement},
      {'!', cop_not},
      {node_cast, cop_cast},
      {'*', cop_multiply},
      {'/', cop_divide},
      {'%', cop_mod},
      {'+', cop_add},
      {'-', cop_minus},
      {LEFT_OP, cop_left_shift},
      {RIGHT_OP, cop_right_shift},
      {'<', cop_lt},
      {'>', cop_gt},
      {LE_OP, cop_le},
      {GE_OP, cop_ge},
      {EQ_OP, cop_eq},
      {NE_OP, cop_ne},
      {'&', cop_bit_and},
      {'^', cop_bit_xor},
      {'|', cop_bit_or},
      {AND_OP, cop_and},
      {OR_OP, cop_or},
      {'=', cop_assign},
  };
  int32_t* t = st.operator_table;
  for (int32_t i = 0; i < ctoken_operator_table_size; ++i) t[i] = 0;
  for (const entry& e : entries) t[e.token] = e.op;
  // These codes stand for themselves, so a node that already carries one of them gets it back from
  // the lookup unchanged.
  for (int32_t code = cop_ref_use; code <= cop_ref_list; ++code) t[code] = code;
  // Works by offset, so the compound assignments must have the same order in both numberings.
  // ADD_ASSIGN is 277, MUL_ASSIGN 274, and the entry becomes cop_multiply_assign + 3.
  for (int32_t code = MUL_ASSIGN; code <= OR_ASSIGN; ++code) t[code] = cop_multiply_assign + (code - MUL_ASSIGN);
}

// A code outside the table gives zero, the same answer as for a token that is no operator.
int32_t ctoken_operator_code(int32_t token_code) {
  if (token_code < 0 || token_code >= ctoken_operator_table_size) return 0;
  return st.operator_table[token_code];
}

// Returns null for a size of zero or less without asking the pool, so the caller has to check for
// null when its size can be zero.
void* cparser_temp_alloc_n(int32_t n) {
  if (n < 1) return nullptr;
  return cparser_temp_alloc(n);
}

// Makes a descriptor and its text in the pool, so neither is freed singly. The text must not be
// null, since its length is measured first.
counted_string* cstring_descriptor_new(const char* text) {
  const auto length = static_cast<int32_t>(std::strlen(text));
  auto* descriptor = static_cast<counted_string*>(cparser_temp_alloc(static_cast<int32_t>(sizeof(counted_string))));
  // An empty text gets no copy: the descriptor then holds a null pointer and length zero, so
  // readers must go by the length.
  char* copy = length > 0 ? pool_copy(text, length) : nullptr;
  *descriptor = counted_string{copy, 1, length};
  return descriptor;
}

// The free records, or none when the pool was emptied since they were given back.
token_record*& free_records() {
  // The check is made at each use, so emptying the pool needs no call into this code. A list from
  // an earlier generation links memory the pool may already have handed out for something else,
  // and is forgotten rather than walked. The result is a reference, so callers change the list
  // head itself.
  if (st.free_generation != cparser_temp_generation()) {
    st.free_records = nullptr;
    st.free_generation = cparser_temp_generation();
  }
  return st.free_records;
}

// The codes of the expression tokens whose records token_release_operands gives back: names,
// constants, parentheses, subscripts, calls with their argument lists, the comma operator and the
// arithmetic, relational, logical and assignment operators. No such record is kept anywhere but in
// its tree once the statement's IR is built (a call's check reads its arguments while the call is
// reduced and keeps nothing). Members, casts, sizeof and the rest are left alone with everything
// under them (a cast's type name holds a type's parameter tokens).
bool releasable_expression_code(int32_t code) {
  if ((code >= INC_OP && code <= OR_OP && code != PTR_OP) || (code >= MUL_ASSIGN && code <= OR_ASSIGN)) return true;
  // The plain '*' and '&' are here but node_unary_star and node_unary_address are not, nor are
  // '?', ':' and string literals. Such a node ends the walk of token_release_operands on its
  // branch. A code may be added only if nothing outside the tree keeps a pointer to its records.
  switch (code) {
    case IDENTIFIER:
    case CONSTANT:
    case '(':
    case ',':
    case LIST_EXPR:
    case ')':
    case '[':
    case '=':
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '<':
    case '>':
    case '&':
    case '|':
    case '^':
    case '~':
    case '!':
    case node_unary_minus:
    case node_unary_plus:
      return true;
    default:
      return false;
  }
}

// Makes a token from a given-back record if there is one, else from the pool, and stamps it with
// the scanner's present position. It must therefore be called while the scanner still stands at
// the token. length counts the characters of text without a terminator and is ignored when text is
// null.
token_record* token_make_n(int32_t code, const char* text, int32_t length) {
  token_record*& free = free_records();
  token_record* t = free;
  // The next free record is read from `right` before the record is constructed anew, as that would
  // wipe the link.
  if (t != nullptr)
    free = t->right;
  else
    t = static_cast<token_record*>(cparser_temp_alloc(static_cast<int32_t>(sizeof(token_record))));
  // Gives a reused record the same default contents as a new one, so no arm, text or free-list
  // link of its former use remains.
  new (t) token_record();
  // A code that carries text gets an empty string when text is null, so its text is not null
  // afterwards.
  if (carries_text(code)) t->text = pool_copy(text, text != nullptr ? length : 0);
  t->code = code;
  t->line = cscan_current_line();
  // The scanner's column is raised by one for the record; the saturating sum keeps the largest
  // column from overflowing.
  t->column = saturating_add(cscan_token_start_column(), 1);
  return t;
}

// Gives back the records below root, while root itself stays in use with both arms cleared. It may
// run only when nothing needs the operands any more. A record must be reachable by one path only:
// at a second visit its `right` would already be a free-list link and would be followed as an arm.
void token_release_operands(token_record* root) {
  if (root == nullptr) return;
  token_record*& free = free_records();
  std::vector<token_record*> pending;
  if (root->left != nullptr) pending.push_back(root->left);
  if (root->right != nullptr) pending.push_back(root->right);
  root->left = nullptr;
  root->right = nullptr;
  while (!pending.empty()) {
    token_record* t = pending.back();
    pending.pop_back();
    // The token messages are reported on stays as it is.
    if (!releasable_expression_code(t->code) || t == st.diagnostic_token) continue;
    // Both arms are saved before the record is linked, because `right` is reused for the link. A
    // record skipped above keeps its arms, so everything under it stays intact as well.
    if (t->left != nullptr) pending.push_back(t->left);
    if (t->right != nullptr) pending.push_back(t->right);
    t->left = nullptr;
    t->right = free;
    // Records are taken again in last-in, first-out order. With x left and y right under root, y
    // is linked first and x second, so the next token made reuses x.
    free = t;
  }
}

// Gives back one bare record. A token that still has an arm is left alone, since linking it would
// overwrite `right` and lose the operands. The code is not checked here, so the caller must know
// that nobody else holds the token, and must not give the same one back twice.
void token_release(token_record* token) {
  if (token == nullptr || token == st.diagnostic_token || token->left != nullptr || token->right != nullptr) return;
  token_record*& free = free_records();
  token->right = free;
  free = token;
}

// Gives back the statement's own record if its code is a releasable one. Its arms must be gone by
// then, for instance through token_release_operands; token_release otherwise keeps the record.
void token_release_statement(token_record* statement) {
  // A name is a label's token as well (a labelled statement is its label's token).
  if (statement != nullptr && statement->code != IDENTIFIER && releasable_expression_code(statement->code))
    token_release(statement);
}

// Creates the additional fields at the first access through a non-const token, in the pool, so
// that tokens which never need them stay small. Code that only wants to read should go through a
// const token, which allocates nothing.
token_extra& token_record::extra() {
  if (more == nullptr) more = new (cparser_temp_alloc(static_cast<int32_t>(sizeof(token_extra)))) token_extra();
  return *more;
}

const token_extra& token_record::extra() const {
  // One shared default object answers for all tokens without additional fields, so its address
  // says nothing about which token was asked.
  static const token_extra none;
  return more != nullptr ? *more : none;
}

// Form for terminated texts; a null text counts as length zero.
token_record* token_make(int32_t code, const char* text) {
  return token_make_n(code, text, text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0);
}

// The pointer is valid until the next call, which clears the same buffer, and a message with a
// hole makes such a call too. A caller needing two texts at once must copy the first. A null token
// gives an empty string.
const char* token_text(const token_record* token) {
  st.text_buffer.clear();
  if (token != nullptr) {
    if (token->code == SHARP)
      append_line_text(st.text_buffer, token);
    else
      append_tree_text(st.text_buffer, token);
  }
  return st.text_buffer.c_str();
}

// Cuts the arms for good, and only for tokens that severs_arms accepts; others stay as they are.
// Whoever needs the arms again must save them first, as report_on_token does.
void token_sever_arms(token_record*& token) {
  if (token == nullptr || !severs_arms(token)) return;
  token->left = nullptr;
  token->right = nullptr;
}

// Returns the raw text with its "%s" or "%d" still in it, or null for a number outside the table.
const char* c_message_text(int32_t number) {
  if (number < 0 || number >= c_message_count) return nullptr;
  return message_texts[number];
}

void c_report_error(int32_t number, token_record* token) {
  if (report(number, token, message_error_heading)) st.error_count = saturating_add(st.error_count, 1);
}

void c_report_warning(int32_t number, token_record* token) {
  // Leaves before anything is formatted, so switched-off warnings are not counted either and don't
  // enter the list of messages given on the line.
  if (switch_block.c_warnings_off == 1) return;
  if (report(number, token, message_warning_heading)) st.warning_count = saturating_add(st.warning_count, 1);
}

// Keeps the pointer, not a copy. Until another token or null is set, the release functions pass
// over this record, so it stays readable for the two functions below.
void c_set_diagnostic_token(token_record* token) { st.diagnostic_token = token; }
token_record* c_diagnostic_token() { return st.diagnostic_token; }
void c_error_at_current(const int32_t& number) { c_report_error(number, st.diagnostic_token); }
void c_warning_at_current(const int32_t& number) { c_report_warning(number, st.diagnostic_token); }

void c_error_token(const int32_t& number, token_record* const& token, const std::uint8_t& sever) {
  report_on_token(number, token, sever, true);
}
void c_warning_token(const int32_t& number, token_record* const& token, const std::uint8_t& sever) {
  report_on_token(number, token, sever, false);
}

// Writes the scanner's current position instead of a token's, because a failed parse has no tree
// to point at. It doesn't go through report, so repeats are not held back and each call counts as
// an error. text may be null and is never printed; it only selects the overflow note.
void c_report_syntax_error(const char* text) {
  // Computed in 64 bits and clamped, never wrapped, like the line map's lookups.
  const std::int64_t logical = std::int64_t{cscan_current_line()} + cscan_line_offset();
  const std::int64_t line = logical > INT32_MAX ? INT32_MAX : logical < INT32_MIN ? INT32_MIN : logical;
  // The line is fixed, whatever the reason; only nesting too deep to parse says so, since the
  // input may well be valid C.
  const bool overflow = text != nullptr && std::strcmp(text, c_parser_stack_overflow_text) == 0;
  std::fprintf(stderr, "Error: line %ld, column %d, file %s:  syntax error%s.\n", static_cast<long>(line),
               static_cast<int>(cscan_current_column()), cscan_current_file_name(),
               overflow ? " (parser stack overflow)" : "");
  st.error_count = saturating_add(st.error_count, 1);
}

// Maps a physical line to the line and file to show. The name is a new pool copy on each call and
// lasts until the pool is emptied.
void ctoken_source_position(int32_t physical_line, int32_t& logical_line, char*& file_name) {
  char name[srcline_name_field_length];
  int32_t name_length = 0;
  srcline_lookup(physical_line, logical_line, name, srcline_name_field_length, name_length);
  // The length is clamped to between zero and the size of the field, so the copy can't read beyond
  // name; pool_copy adds the terminator that the field itself need not have.
  if (name_length > srcline_name_field_length) name_length = srcline_name_field_length;
  if (name_length < 0) name_length = 0;
  file_name = pool_copy(name, name_length);
}

int32_t c_error_count() { return st.error_count; }
int32_t c_warning_count() { return st.warning_count; }
// Adds counts gathered elsewhere to the totals; nothing is written, and the sums stop at the
// 32-bit limits.
void c_count_add(int32_t errors, int32_t warnings) {
  st.error_count = saturating_add(st.error_count, errors);
  st.warning_count = saturating_add(st.warning_count, warnings);
}

// Clears the messages' state, so that a message equal to the last one before the reset is written
// again. The operator table is kept, since it doesn't depend on the input. The free records and
// the piece of texts need no clearing here either, as their generation is checked at each use.
void c_tokens_reset() {
  st.text_buffer.clear();
  st.diagnostic_token = nullptr;
  st.error_count = 0;
  st.warning_count = 0;
  st.reported_line = 0;
  st.reported_file.clear();
  st.reported_on_line.clear();
}

}  // namespace lor
