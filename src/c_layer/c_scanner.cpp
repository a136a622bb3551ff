// The C scanner: a hand-written longest-match scanner over the rules of the C front end.
//
// Rule order, for ties between rules that accept the same longest text:
//   1 "/*"; 2-8 line-start '#' forms (8 is the longest: line markers); 9 newline; 10 CR;
//   11 "pragma", 12 "$pragma", 13-16 the type-argument functions, 17-71 keywords, 72 identifier;
//   73-86 numbers and character constants; 87-88 strings; 89-110 multi-character operators;
//   111-134 single characters; 136 one blank; 137 anything else.
#include "c_layer/c_scanner.hpp"

#include <algorithm>
#include <cstring>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "c_layer/c_tokens.hpp"
#include "c_layer/cpdata.hpp"
#include "c_types/cparser_pools.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/switch_block.hpp"
#include "ir/symutil.hpp"

namespace lor {
namespace {

constexpr int end_of_input = -1;
constexpr int32_t marker_name_limit = cscan_file_name_size - 1;  // 511 characters

// Which switch a keyword depends on.
enum class keyword_switch : std::uint8_t { none, int_size, asm_kw, const_kw, volatile_kw, signed_kw, vax, restrict_kw };

// How a word is scanned: rules 11 and 12, 13-16, or 17-71.
enum class word_kind : std::uint8_t { pragma, dollar_pragma, type_arg_func, keyword };

struct keyword_entry {
  std::string_view text;
  word_kind kind;
  int32_t code;
  keyword_switch sw;
};

// Sorted by text for the lookup; no two rules share a text. The host's builtin and signal-mask
// spellings of setjmp and longjmp (`__builtin_setjmp`, `__sigsetjmp` behind <setjmp.h>'s sigsetjmp,
// `siglongjmp`) count as theirs: a unit that calls one keeps its control flow as written.
constexpr keyword_entry keyword_rows[] = {
    {"$pragma", word_kind::dollar_pragma, DOLLAR_PRAGMA, keyword_switch::none},
    {"MAIN_PROGRAM", word_kind::keyword, MAINPROGRAM, keyword_switch::vax},
    {"_Longjmp", word_kind::keyword, LONGJMP, keyword_switch::none},
    {"_Offsetof", word_kind::keyword, OFFSETOF, keyword_switch::none},
    {"_Setjmp", word_kind::keyword, SETJMP, keyword_switch::none},
    {"__IS_X_FLOAT_BUILTIN", word_kind::type_arg_func, TYPE_ARG_FUNC, keyword_switch::none},
    {"__alignof__", word_kind::type_arg_func, TYPE_ARG_FUNC, keyword_switch::none},
    {"__builtin_alignof", word_kind::keyword, __BUILTIN_ALIGNOF, keyword_switch::none},
    {"__builtin_classof", word_kind::type_arg_func, TYPE_ARG_FUNC, keyword_switch::none},
    {"__builtin_isfloat", word_kind::type_arg_func, TYPE_ARG_FUNC, keyword_switch::none},
    {"__builtin_longjmp", word_kind::keyword, LONGJMP, keyword_switch::none},
    {"__builtin_offsetof", word_kind::keyword, OFFSETOF, keyword_switch::none},
    {"__builtin_setjmp", word_kind::keyword, SETJMP, keyword_switch::none},
    {"__builtin_va_arg", word_kind::type_arg_func, TYPE_ARG_FUNC, keyword_switch::none},
    {"__int16", word_kind::keyword, SHORT, keyword_switch::int_size},
    {"__int32", word_kind::keyword, LONG, keyword_switch::int_size},
    {"__int64", word_kind::keyword, LONGLONG, keyword_switch::int_size},
    {"__sigsetjmp", word_kind::keyword, SETJMP, keyword_switch::none},
    {"_align", word_kind::keyword, ALIGN, keyword_switch::vax},
    {"_longjmp", word_kind::keyword, LONGJMP, keyword_switch::none},
    {"_setjmp", word_kind::keyword, SETJMP, keyword_switch::none},
    {"asm", word_kind::keyword, ASM, keyword_switch::asm_kw},
    {"auto", word_kind::keyword, AUTO, keyword_switch::none},
    {"break", word_kind::keyword, BREAK, keyword_switch::none},
    {"case", word_kind::keyword, CASE, keyword_switch::none},
    {"char", word_kind::keyword, CHAR, keyword_switch::none},
    {"const", word_kind::keyword, CONST, keyword_switch::const_kw},
    {"continue", word_kind::keyword, CONTINUE, keyword_switch::none},
    {"default", word_kind::keyword, DEFAULT, keyword_switch::none},
    {"do", word_kind::keyword, DO, keyword_switch::none},
    {"double", word_kind::keyword, DOUBLE, keyword_switch::none},
    {"else", word_kind::keyword, ELSE, keyword_switch::none},
    {"enum", word_kind::keyword, ENUM, keyword_switch::none},
    {"extern", word_kind::keyword, EXTERN, keyword_switch::none},
    {"float", word_kind::keyword, FLOAT, keyword_switch::none},
    {"for", word_kind::keyword, FOR, keyword_switch::none},
    {"globaldef", word_kind::keyword, GLOBALDEF, keyword_switch::vax},
    {"globalref", word_kind::keyword, GLOBALREF, keyword_switch::vax},
    {"globalvalue", word_kind::keyword, GLOBALVALUE, keyword_switch::vax},
    {"goto", word_kind::keyword, GOTO, keyword_switch::none},
    {"if", word_kind::keyword, IF, keyword_switch::none},
    {"int", word_kind::keyword, INT, keyword_switch::none},
    {"long", word_kind::keyword, LONG, keyword_switch::none},
    {"longjmp", word_kind::keyword, LONGJMP, keyword_switch::none},
    {"main_program", word_kind::keyword, MAINPROGRAM, keyword_switch::vax},
    {"noshare", word_kind::keyword, NOSHARE, keyword_switch::vax},
    {"pragma", word_kind::pragma, PRAGMA, keyword_switch::none},
    {"readonly", word_kind::keyword, READONLY, keyword_switch::vax},
    {"register", word_kind::keyword, REGISTER, keyword_switch::none},
    {"restrict", word_kind::keyword, RESTRICT, keyword_switch::restrict_kw},
    {"return", word_kind::keyword, RETURN, keyword_switch::none},
    {"setjmp", word_kind::keyword, SETJMP, keyword_switch::none},
    {"short", word_kind::keyword, SHORT, keyword_switch::none},
    {"siglongjmp", word_kind::keyword, LONGJMP, keyword_switch::none},
    {"signed", word_kind::keyword, SIGNED, keyword_switch::signed_kw},
    {"sizeof", word_kind::keyword, SIZEOF, keyword_switch::none},
    {"static", word_kind::keyword, STATIC, keyword_switch::none},
    {"struct", word_kind::keyword, STRUCT, keyword_switch::none},
    {"switch", word_kind::keyword, SWITCH, keyword_switch::none},
    {"typedef", word_kind::keyword, TYPEDEF, keyword_switch::none},
    {"union", word_kind::keyword, UNION, keyword_switch::none},
    {"unsigned", word_kind::keyword, UNSIGNED, keyword_switch::none},
    {"variant_struct", word_kind::keyword, VARIANTSTRUCT, keyword_switch::vax},
    {"variant_union", word_kind::keyword, VARIANTUNION, keyword_switch::vax},
    {"void", word_kind::keyword, VOID, keyword_switch::none},
    {"volatile", word_kind::keyword, VOLATILE, keyword_switch::volatile_kw},
    {"while", word_kind::keyword, WHILE, keyword_switch::none},
};

constexpr bool keyword_rows_sorted() {
  for (std::size_t i = 1; i < sizeof(keyword_rows) / sizeof(keyword_rows[0]); ++i) {
    if (!(keyword_rows[i - 1].text < keyword_rows[i].text)) return false;
  }
  return true;
}
static_assert(keyword_rows_sorted());

const keyword_entry* find_keyword(std::string_view word) {
  const keyword_entry* first = std::begin(keyword_rows);
  const keyword_entry* last = std::end(keyword_rows);
  const keyword_entry* e =
      std::lower_bound(first, last, word, [](const keyword_entry& k, std::string_view w) { return k.text < w; });
  return e != last && e->text == word ? e : nullptr;
}

bool keyword_switch_on(keyword_switch sw) {
  const switch_block_type& s = switch_block;
  switch (sw) {
    case keyword_switch::none:
      return true;
    case keyword_switch::int_size:
      return s.sized_int_keywords != 0;
    case keyword_switch::asm_kw:
      return s.keyword_asm != 0;
    case keyword_switch::const_kw:
      return s.keyword_const != 0;
    case keyword_switch::volatile_kw:
      return s.keyword_volatile != 0;
    case keyword_switch::signed_kw:
      return s.keyword_signed != 0;
    case keyword_switch::vax:
      return s.vax_extensions != 0;
    case keyword_switch::restrict_kw:
      return s.keyword_restrict != 0;
  }
  return false;
}

// The keyword texts of the codes 261..449 in text order, each with its lowest code: the lookup that
// gives a queued IDENTIFIER its keyword code.
struct queue_keyword {
  std::string_view text;
  int32_t code;
};
constexpr int32_t queue_keyword_count = RESTRICT + 1 - SIZEOF + 1;  // 261..449

struct queue_keyword_index {
  queue_keyword rows[queue_keyword_count] = {};
  int32_t count = 0;
  queue_keyword_index() {
    for (int32_t code = SIZEOF; code <= IGNORE; ++code) {
      const char* text = ctoken_keyword_text(code);
      if (text != nullptr) rows[count++] = {text, code};
    }
    std::stable_sort(rows, rows + count,
                     [](const queue_keyword& a, const queue_keyword& b) { return a.text < b.text; });
  }
  int32_t find(std::string_view word) const {
    const queue_keyword* e = std::lower_bound(rows, rows + count, word,
                                              [](const queue_keyword& k, std::string_view w) { return k.text < w; });
    return e != rows + count && e->text == word ? e->code : 0;
  }
};
const queue_keyword_index& queue_keywords() {
  static const queue_keyword_index index;
  return index;
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_word_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; }
bool is_word_char(int c) { return is_word_start(c) || is_digit(c); }
bool is_l(int c) { return c == 'l' || c == 'L'; }
bool is_u(int c) { return c == 'u' || c == 'U'; }

struct scanner_state {
  std::FILE* stream = nullptr;  // nullptr: standard input, taken at the first read
  bool stream_opened = false;   // Lexinit opened it (Lexclose closes it)
  char buffer[cscan_buffer_size + 2] = {};
  int32_t pos = 0;          // the scan position (start of the current token)
  int32_t end = 0;          // end of the data in the buffer
  bool input_done = false;  // the stream is exhausted and the carried characters are in the buffer
  char carry[2] = {};       // characters held back from the end of the last chunk
  int32_t carry_length = 0;
  bool at_line_start = true;  // the previous character was a newline (or none was read yet)

  int32_t line = 1;
  int32_t column = 0;
  int32_t token_start_column = 0;
  int32_t line_offset = 0;
  char file_name[cscan_file_name_size] = {};
  char marker_name[cscan_file_name_size] = {};
  int32_t marker_name_length = 0;

  std::uint8_t in_pragma_line = 0;
  std::uint8_t pragma_ids_as_names = 0;
  std::uint8_t typedef_name_recognition = 1;
  std::uint8_t more_input = 0;
  std::vector<std::string> noinline_routines;  // the input's note of its noinline routines

  token_record* queue_head = nullptr;
  token_record* queue_tail = nullptr;
  token_record* current = nullptr;

  cscan_typedef_lookup_fn typedef_lookup = nullptr;
  cscan_pragma_line_fn pragma_line_processor = nullptr;
};
scanner_state st;

// A fatal error of the scanning machinery: its text is all the run writes, and it ends with
// status 1, or with the higher severity the run has reached already.
[[noreturn]] void scanner_fatal(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  rt_raise_exit_severity(1);
  rt_terminate_without_banner();
}

// --- Reading and line splicing. ---

// Reads the next chunk (at most room characters, less any held back) into the buffer at st.end.
// Within the chunk a CR directly before an LF is dropped and every backslash-newline pair is
// removed; a backslash followed by another character stays and that character is not examined. A
// CR or backslash at the very end of the chunk is held back for the next chunk, which may complete
// its pair. Returns the number of characters added; 0 only at the end of the input.
int32_t read_chunk(int32_t room) {
  std::FILE* in = st.stream != nullptr ? st.stream : stdin;
  for (;;) {
    const int32_t want = std::min(room, cscan_chunk_size);
    char* chunk = st.buffer + st.end;  // the buffer has two spare places for held characters
    int32_t n = 0;
    for (; n < st.carry_length; ++n) chunk[n] = st.carry[n];
    st.carry_length = 0;
    const int32_t requested = std::max(want - n, int32_t{0});
    const std::size_t got = requested > 0 ? std::fread(chunk + n, 1, static_cast<std::size_t>(requested), in) : 0;
    if (std::ferror(in) != 0) scanner_fatal("read() in flex scanner failed");
    const bool stream_end = requested > 0 && got < static_cast<std::size_t>(requested) && std::feof(in) != 0;
    n += static_cast<int32_t>(got);
    if (n == 0) {
      if (requested > 0) {
        st.input_done = true;
        return 0;
      }
      continue;
    }

    // CR LF becomes LF.
    int32_t w = 0;
    for (int32_t r = 0; r < n; ++r) {
      if (chunk[r] == '\r' && r + 1 < n && chunk[r + 1] == '\n') continue;
      chunk[w++] = chunk[r];
    }
    n = w;
    // Hold characters back only while the next read still brings new ones.
    const bool may_hold = !stream_end;
    int32_t limit = n;
    bool hold_cr = false;
    if (may_hold && chunk[n - 1] == '\r' && 1 < want) {
      hold_cr = true;
      --limit;
    }
    bool hold_backslash = false;
    w = 0;
    int32_t r = 0;
    while (r < limit) {
      if (chunk[r] != '\\') {
        chunk[w++] = chunk[r++];
      } else if (r + 1 == limit) {
        if (may_hold && (hold_cr ? 2 : 1) < want)
          hold_backslash = true;
        else
          chunk[w++] = chunk[r];
        ++r;
      } else if (chunk[r + 1] == '\n') {
        r += 2;
      } else {
        chunk[w++] = chunk[r++];
        chunk[w++] = chunk[r++];
      }
    }
    if (hold_backslash) st.carry[st.carry_length++] = '\\';
    if (hold_cr) st.carry[st.carry_length++] = '\r';
    if (w > 0) {
      st.end += w;
      return w;
    }
    if (stream_end) {
      st.input_done = true;
      return 0;
    }
  }
}

// Makes sure that the character at pos + k is in the buffer, unless the input ends first. Moves
// the unconsumed text to the front of the buffer when it needs room.
bool fill_to(int32_t k) {
  while (st.pos + k >= st.end) {
    if (st.input_done) return false;
    if (st.pos > 0) {
      const int32_t keep = st.end - st.pos;
      std::memmove(st.buffer, st.buffer + st.pos, static_cast<std::size_t>(keep));
      st.pos = 0;
      st.end = keep;
    }
    const int32_t room = cscan_buffer_size - st.end;
    if (room <= 0) scanner_fatal("fatal error - scanner input buffer overflow");
    read_chunk(room);
  }
  return true;
}

// The character k places after the scan position, or end_of_input.
inline int peek(int32_t k) {
  if (st.pos + k < st.end) return static_cast<unsigned char>(st.buffer[st.pos + k]);
  if (!fill_to(k)) return end_of_input;
  return static_cast<unsigned char>(st.buffer[st.pos + k]);
}

// --- Counting. ---

void count_char(char c) {
  if (c == '\n') {
    if (st.line < INT32_MAX) ++st.line;
    st.column = 0;
  } else if (c == '\t') {
    st.column = st.column <= INT32_MAX - 8 ? (st.column / 8 + 1) * 8 : st.column;
  } else if (st.column < INT32_MAX) {
    ++st.column;
  }
}

// Counts the n characters at the scan position as the current token's text and consumes them.
void count_token(int32_t n) {
  st.token_start_column = st.column;
  for (int32_t i = 0; i < n; ++i) count_char(st.buffer[st.pos + i]);
  if (n > 0) st.at_line_start = st.buffer[st.pos + n - 1] == '\n';
  st.pos += n;
}

// --- The queue of a '#' line. ---

void queue_append(token_record* t) {
  t->right = nullptr;
  if (st.queue_head == nullptr)
    st.queue_head = t;
  else
    st.queue_tail->right = t;
  st.queue_tail = t;
}

void queue_clear() { st.queue_head = st.queue_tail = nullptr; }

// Makes a token of the n characters at the scan position (counting them first).
token_record* make_counted(int32_t code, int32_t n) {
  const int32_t start = st.pos;
  count_token(n);
  return token_make_n(code, st.buffer + start, n);
}

// A token that a rule made: queued inside a '#' line (result 0: go on scanning), else returned.
int32_t deliver(token_record* t) {
  if (st.in_pragma_line == 1) {
    queue_append(t);
    return 0;
  }
  st.current = t;
  return t->code;
}

// --- Rules. ---

// Length of the longest integer suffix at offset k.
int32_t integer_suffix_length(int32_t k) {
  int32_t best = 0;
  const int c0 = peek(k);
  if (is_u(c0)) {
    int32_t n = 1;
    while (is_l(peek(k + n))) ++n;
    best = n;
  } else if (is_l(c0)) {
    int32_t n = 1;
    while (is_l(peek(k + n))) ++n;
    if (is_u(peek(k + n))) ++n;
    best = n;
    if (is_u(peek(k + 1)) && is_l(peek(k + 2))) best = std::max(best, int32_t{3});
  }
  return best;
}

int32_t digits_at(int32_t k) {
  int32_t n = 0;
  while (is_digit(peek(k + n))) ++n;
  return n;
}

// Length of an exponent (e or E, optional sign, digits) at offset k, or 0.
int32_t exponent_length(int32_t k) {
  const int c = peek(k);
  if (c != 'e' && c != 'E') return 0;
  int32_t n = 1;
  if (peek(k + n) == '+' || peek(k + n) == '-') ++n;
  const int32_t d = digits_at(k + n);
  return d > 0 ? n + d : 0;
}

int32_t float_suffix_length(int32_t k) {
  const int c = peek(k);
  return c == 'f' || c == 'F' || c == 'l' || c == 'L' ? 1 : 0;
}

// The bare exponent letter with an optional sign (the forms rejected under strict ANSI).
int32_t bare_exponent_length(int32_t k) {
  const int c = peek(k);
  if (c != 'e' && c != 'E') return 0;
  int32_t n = 1;
  if (peek(k + n) == '+' || peek(k + n) == '-') ++n;
  return n;
}

// The longest number (rules 73-86) at the scan position; 0 when none matches.
int32_t number_length() {
  const bool strict = switch_block.ansi_mode != 0;
  int32_t best = 0;
  const int32_t nd = digits_at(0);
  const int c0 = peek(0);
  if (c0 == '0' && (peek(1) == 'x' || peek(1) == 'X')) {
    int32_t h = 0;
    while (is_hex(peek(2 + h))) ++h;
    if (h > 0) best = std::max(best, 2 + h + integer_suffix_length(2 + h));  // 73
    if (!strict) best = std::max(best, 2 + integer_suffix_length(2));        // 74
  }
  if (nd >= 1) best = std::max(best, nd + integer_suffix_length(nd));  // 75, 77
  if (nd >= 1) {
    const int32_t e = exponent_length(nd);
    if (e > 0) best = std::max(best, nd + e + float_suffix_length(nd + e));  // 81
    if (!strict) {
      const int32_t b = bare_exponent_length(nd);
      if (b > 0) best = std::max(best, nd + b + float_suffix_length(nd + b));  // 84
    }
  }
  if (peek(nd) == '.') {
    const int32_t fraction = digits_at(nd + 1);
    if (fraction >= 1 || nd >= 1) {
      // 82 (digits after the point) and 83 (digits before it).
      const int32_t mantissa = nd + 1 + fraction;
      const int32_t e = exponent_length(mantissa);
      best = std::max(best, mantissa + e + float_suffix_length(mantissa + e));
      if (!strict) {
        const int32_t b = bare_exponent_length(mantissa);  // 85, 86
        if (b > 0) best = std::max(best, mantissa + b + float_suffix_length(mantissa + b));
      }
    }
  }
  return best;
}

// The items after an opening quote at offset k, up to the closing quote or a bare newline (both
// included in the length). An item is a backslash with the character after it, or any character
// but a backslash, the quote and a newline. Length 0: no match (the input ends, or a backslash
// stands before a newline that escape_newline does not allow).
struct quoted_text {
  int32_t length = 0;
  bool closed = false;
  int32_t items = 0;
};

quoted_text scan_quoted(int32_t k, int quote, bool escape_newline) {
  quoted_text q;
  int32_t n = k + 1;
  for (;;) {
    const int c = peek(n);
    if (c == '\\') {
      const int next = peek(n + 1);
      if (next == end_of_input || (next == '\n' && !escape_newline)) return quoted_text{};
      n += 2;
      ++q.items;
    } else if (c == quote || c == '\n') {
      q.length = n + 1;
      q.closed = c == quote;
      return q;
    } else if (c == end_of_input) {
      return quoted_text{};
    } else {
      ++n;
      ++q.items;
    }
  }
}

// A character constant after an optional L at offset k: rule 79 (complete, at least one item) or
// rule 80 (unterminated, up to and including the newline). Returns the length, 0 for no match.
int32_t char_constant_length(int32_t k, bool& unterminated) {
  const quoted_text q = scan_quoted(k, '\'', false);
  if (q.length == 0 || (q.closed && q.items == 0)) return 0;
  unterminated = !q.closed;
  return q.length;
}

// A string literal (rule 87) or its unterminated form (rule 88, up to and including the newline).
int32_t string_literal_length(int32_t k, bool& unterminated) {
  const quoted_text q = scan_quoted(k, '"', true);
  unterminated = !q.closed;
  return q.length;
}

int32_t blanks_at(int32_t k) {
  int32_t n = 0;
  while (is_blank(peek(k + n))) ++n;
  return n;
}

// A line marker at line start (rules 3-8): the whole text up to and including its newline, or 0.
int32_t line_marker_length() {
  int32_t k = blanks_at(0);
  if (peek(k) != '#') return 0;
  ++k;
  k += blanks_at(k);
  bool line_form = false;
  if (peek(k) == 'l' && peek(k + 1) == 'i' && peek(k + 2) == 'n' && peek(k + 3) == 'e') {
    line_form = true;
    k += 4;
    k += blanks_at(k);
  }
  const int32_t d = digits_at(k);
  if (d == 0) return 0;
  k += d;
  k += blanks_at(k);
  if (peek(k) == '\n') return k + 1;
  if (peek(k) != '"') return 0;
  const quoted_text name = scan_quoted(k, '"', false);
  if (!name.closed) return 0;
  k = name.length;
  k += blanks_at(k);
  const int32_t most_numbers = line_form ? 1 : 2;
  for (int32_t numbers = 0;; ++numbers) {
    const int32_t nd = digits_at(k);
    if (nd == 0) break;
    if (numbers == most_numbers) return 0;
    k += nd;
    k += blanks_at(k);
  }
  return peek(k) == '\n' ? k + 1 : 0;
}

void set_line_origin(int32_t number, const char* name, int32_t name_length) {
  const std::int64_t offset = std::int64_t{number} - 1 - st.line;
  st.line_offset = static_cast<int32_t>(std::clamp<std::int64_t>(offset, INT32_MIN, INT32_MAX));
  std::memcpy(st.file_name, name, static_cast<std::size_t>(name_length));
  st.file_name[name_length] = '\0';
  const counted_string* descriptor = cstring_descriptor_new(st.file_name);
  srcline_add(st.line, st.line_offset, *descriptor);
}

// Acts on the line marker of length n (its newline is left in the input).
void line_marker(int32_t n) {
  const char* text = st.buffer + st.pos;
  int32_t i = 0;
  while (i < n && !is_digit(static_cast<unsigned char>(text[i]))) ++i;
  int32_t number = 0;
  for (; i < n && is_digit(static_cast<unsigned char>(text[i])); ++i) {
    const int32_t digit = text[i] - '0';
    number = number > (INT32_MAX - digit) / 10 ? INT32_MAX : number * 10 + digit;
  }
  const char* quote = static_cast<const char*>(std::memchr(text, '"', static_cast<std::size_t>(n)));
  if (quote != nullptr) {
    const char* name = quote + 1;
    // The name runs to the closing quote; an escaped quote (\") belongs to it, so that the name is
    // kept as it stands and copied into line directives whole.
    const char* close = name;
    while (close < text + n && *close != '"') close += *close == '\\' && close + 1 < text + n ? 2 : 1;
    if (close > text + n) close = text + n;
    const auto length = static_cast<int32_t>(std::min<std::ptrdiff_t>(close - name, marker_name_limit));
    std::memcpy(st.marker_name, name, static_cast<std::size_t>(length));
    st.marker_name[length] = '\0';
    st.marker_name_length = length;
  }
  set_line_origin(number, st.marker_name, st.marker_name_length);
  st.pos += n - 1;  // not counted: the column stays, the newline is scanned next
  st.at_line_start = false;
}

// The names of the pre-optimization's note "/*@noinline a b */" from the position after "/*", when
// the comment is that note.
void read_noinline_note() {
  constexpr std::string_view mark = cscan_noinline_comment;
  for (std::size_t k = 0; k < mark.size(); ++k)
    if (peek(static_cast<int32_t>(k)) != static_cast<unsigned char>(mark[k])) return;
  std::string name;
  for (int32_t k = static_cast<int32_t>(mark.size());; ++k) {
    const int c = peek(k);
    const bool name_char = c != end_of_input && (std::isalnum(c) || c == '_' || c == '$');
    if (name_char) {
      name += static_cast<char>(c);
      continue;
    }
    if (!name.empty()) st.noinline_routines.push_back(name);
    name.clear();
    if (c == end_of_input || c == '*' || c == '\n') return;
  }
}

// The comment after "/*": counted character by character up to and including "*/".
void skip_comment() {
  read_noinline_note();
  for (;;) {
    int c = peek(0);
    if (c == end_of_input) {
      c_report_syntax_error("Unfinished comment.");
      return;
    }
    count_char(static_cast<char>(c));
    st.at_line_start = c == '\n';
    ++st.pos;
    if (c != '*') continue;
    for (;;) {
      c = peek(0);
      if (c == '*' || c == '/') {
        count_char(static_cast<char>(c));
        st.at_line_start = false;
        ++st.pos;
        if (c == '/') return;
        continue;
      }
      break;
    }
  }
}

// An identifier outside a '#' line: the '$' check and the typedef test.
int32_t identifier(int32_t n) {
  token_record* t = make_counted(IDENTIFIER, n);
  const std::string_view word(t->text, static_cast<std::size_t>(n));
  if (word.find('$') != std::string_view::npos) {
    if (switch_block.dollar_in_identifiers == 0)
      c_report_error(145, t);
    else if (switch_block.ansi_mode == 1)
      c_report_warning(145, t);
  }
  cscan_typedef_info info;
  if (st.typedef_name_recognition == 1 && st.typedef_lookup != nullptr && st.typedef_lookup(cs(t->text, n), info)) {
    t->code = TYPE_NAME;
    t->symbol = info.symbol;
    t->exp.exp_type = info.type;
    t->extra().specifier_a = info.attributes_a;
    t->extra().specifier_b = info.attributes_b;
    t->extra().specifier_c = info.attributes_c & static_cast<int32_t>(~(cflag_typedef | cflag_tag_unnamed));
    st.typedef_name_recognition = 0;
  }
  st.current = t;
  return t->code;
}

// A word (rules 11-72).
int32_t word(int32_t n) {
  const std::string_view text(st.buffer + st.pos, static_cast<std::size_t>(n));
  const keyword_entry* k = find_keyword(text);
  if (st.in_pragma_line == 1) {
    int32_t code = IDENTIFIER;
    if (k != nullptr && k->kind == word_kind::pragma) code = PRAGMA;
    if (k != nullptr && k->kind == word_kind::dollar_pragma) code = DOLLAR_PRAGMA;
    token_record* t = make_counted(code, n);
    if (code != IDENTIFIER) t->text = nullptr;
    return deliver(t);
  }
  if (k != nullptr && k->kind == word_kind::type_arg_func) return deliver(make_counted(TYPE_ARG_FUNC, n));
  if (k != nullptr && k->kind == word_kind::keyword && keyword_switch_on(k->sw))
    return deliver(make_counted(k->code, n));
  return identifier(n);
}

// The multi-character operators (rules 89-110) and single characters (111-134): code and length.
int32_t operator_token(int& length) {
  const int c0 = peek(0);
  const int c1 = peek(1);
  const int c2 = c1 == end_of_input ? end_of_input : peek(2);
  length = 2;
  switch (c0) {
    case '.':
      if (c1 == '.' && c2 == '.') {
        length = 3;
        return ELIPSIS;
      }
      break;
    case '>':
      if (c1 == '>' && c2 == '=') {
        length = 3;
        return RIGHT_ASSIGN;
      }
      if (c1 == '>') return RIGHT_OP;
      if (c1 == '=') return GE_OP;
      break;
    case '<':
      if (c1 == '<' && c2 == '=') {
        length = 3;
        return LEFT_ASSIGN;
      }
      if (c1 == '<') return LEFT_OP;
      if (c1 == '=') return LE_OP;
      break;
    case '+':
      if (c1 == '=') return ADD_ASSIGN;
      if (c1 == '+') return INC_OP;
      break;
    case '-':
      if (c1 == '=') return SUB_ASSIGN;
      if (c1 == '-') return DEC_OP;
      if (c1 == '>') return PTR_OP;
      break;
    case '*':
      if (c1 == '=') return MUL_ASSIGN;
      break;
    case '/':
      if (c1 == '=') return DIV_ASSIGN;
      break;
    case '%':
      if (c1 == '=') return MOD_ASSIGN;
      break;
    case '&':
      if (c1 == '=') return AND_ASSIGN;
      if (c1 == '&') return AND_OP;
      break;
    case '^':
      if (c1 == '=') return XOR_ASSIGN;
      break;
    case '|':
      if (c1 == '=') return OR_ASSIGN;
      if (c1 == '|') return OR_OP;
      break;
    case '=':
      if (c1 == '=') return EQ_OP;
      break;
    case '!':
      if (c1 == '=') return NE_OP;
      break;
    default:
      break;
  }
  length = 1;
  switch (c0) {
    case ';':
    case '{':
    case '}':
    case ',':
    case ':':
    case '=':
    case '(':
    case ')':
    case '[':
    case ']':
    case '.':
    case '&':
    case '!':
    case '~':
    case '-':
    case '+':
    case '*':
    case '/':
    case '%':
    case '<':
    case '>':
    case '^':
    case '|':
    case '?':
      return c0;
    default:
      length = 0;
      return 0;
  }
}

// End of a '#' line (the newline already counted): the queue goes to the pragma line processor.
// Returns the SHARP token's code when the parser is to read the line, 0 when the line is consumed.
int32_t end_pragma_line() {
  queue_append(token_make(END_DIRECTIVE, nullptr));
  st.in_pragma_line = 0;
  st.pragma_ids_as_names = 0;
  const std::uint8_t consumed = st.pragma_line_processor != nullptr ? st.pragma_line_processor(st.queue_head) : 0;
  if (consumed == 0) return cscan_unqueue_token();
  queue_clear();
  return 0;
}

void unrecognizable() {
  count_token(1);
  c_report_syntax_error("unrecognizable characters");
}

}  // namespace

int32_t Lexinit(const char* name) {
  ctoken_operator_table_init();
  st.line = 1;
  st.line_offset = 0;
  if (name == nullptr || name[0] == ' ' || name[0] == '\0') return 0;
  int32_t length = 0;
  while (length < cscan_input_name_length && name[length] != ' ' && name[length] != '\0') ++length;
  std::memcpy(st.file_name, name, static_cast<std::size_t>(length));
  st.file_name[length] = '\0';
  std::FILE* f = std::fopen(st.file_name, "r");
  if (f == nullptr) return 1;
  if (st.stream_opened && st.stream != nullptr) std::fclose(st.stream);
  st.stream = f;
  st.stream_opened = true;
  st.pos = st.end = 0;
  st.input_done = false;
  st.carry_length = 0;
  st.at_line_start = true;
  st.noinline_routines.clear();
  return 0;
}

bool cscan_is_noinline_routine(std::string_view name) {
  return !name.empty() &&
         std::find(st.noinline_routines.begin(), st.noinline_routines.end(), name) != st.noinline_routines.end();
}

int32_t Lexclose(const char* name) {
  if (name == nullptr || name[0] == ' ' || name[0] == '\0') return 0;
  if (!st.stream_opened || st.stream == nullptr) return 0;
  const int rc = std::fclose(st.stream);
  st.stream = nullptr;
  st.stream_opened = false;
  return rc != 0 ? 1 : 0;
}

int32_t cscan_next_token() {
  if (st.queue_head != nullptr) {
    const bool names = st.pragma_ids_as_names == 1;
    if (names) cscan_keyword_to_identifier(st.queue_head);
    const int32_t code = cscan_unqueue_token();
    // In an identifier list a keyword is handed over as the name it spells (the queue's spelling
    // lookup would give it its keyword code back).
    if (names && code >= PRAGMA) {
      cscan_keyword_to_identifier(st.current);
      return IDENTIFIER;
    }
    return code;
  }
  return cscan_lex();
}

int32_t cscan_unqueue_token() {
  token_record* t = st.queue_head;
  if (t == nullptr) return 0;
  st.queue_head = t->right;
  if (st.queue_head == nullptr) st.queue_tail = nullptr;
  t->right = nullptr;
  st.current = t;
  if (t->code < 0) t->code = IDENTIFIER;
  if (t->code == IDENTIFIER && t->text != nullptr) {
    const int32_t keyword_code = queue_keywords().find(t->text);
    if (keyword_code != 0) t->code = keyword_code;
  }
  return t->code;
}

void cscan_keyword_to_identifier(token_record* token) {
  if (token == nullptr || token->code < PRAGMA) return;
  const char* text = ctoken_keyword_text(token->code);
  if (text == nullptr) return;
  const auto length = static_cast<int32_t>(std::strlen(text));
  auto* copy = static_cast<char*>(cparser_temp_alloc(length + 1));
  std::memcpy(copy, text, static_cast<std::size_t>(length) + 1);
  token->text = copy;
  token->code = IDENTIFIER;
}

int32_t cscan_lex() {
  for (;;) {
    const int c = peek(0);
    if (c == end_of_input) {
      if (st.in_pragma_line == 1) {
        // A '#' line that the input ends without its newline ends there.
        const int32_t code = end_pragma_line();
        if (code != 0) return code;
        continue;
      }
      st.more_input = 0;
      return 0;
    }

    if (st.at_line_start && (is_blank(c) || c == '#')) {
      const int32_t blanks = blanks_at(0);
      if (peek(blanks) == '#') {
        const int32_t marker = line_marker_length();
        if (marker > 0) {
          line_marker(marker);
          continue;
        }
        // Rule 2: a '#' line starts.
        token_record* sharp = make_counted(SHARP, blanks + 1);
        queue_clear();
        st.in_pragma_line = 1;
        queue_append(sharp);
        continue;
      }
    }

    if (c == '\n') {
      count_token(1);
      if (st.in_pragma_line == 1) {
        const int32_t code = end_pragma_line();
        if (code != 0) return code;
      }
      continue;
    }
    if (c == '\r' || is_blank(c)) {
      count_token(1);
      continue;
    }
    if (c == '/' && peek(1) == '*') {
      st.pos += 2;  // the opening "/*" is not counted
      st.at_line_start = false;
      skip_comment();
      continue;
    }

    // Character constants and strings, with their optional L.
    const int32_t literal_start = c == 'L' && (peek(1) == '\'' || peek(1) == '"') ? 1 : 0;
    const int quote = literal_start == 1 ? peek(1) : c;
    if (quote == '\'' || quote == '"') {
      bool unterminated = false;
      const int32_t n = quote == '\'' ? char_constant_length(literal_start, unterminated)
                                      : string_literal_length(literal_start, unterminated);
      if (n > 0) {
        const bool is_char = quote == '\'';
        const int32_t code =
            is_char ? CONSTANT : (unterminated || st.in_pragma_line != 1 ? STRING_LITERAL : IDENTIFIER);
        token_record* t = make_counted(code, unterminated ? n - 1 : n);
        if (unterminated) c_report_error(is_char ? 46 : 47, t);
        const int32_t r = deliver(t);
        if (r != 0) return r;
        continue;
      }
      if (literal_start == 0) {
        unrecognizable();
        continue;
      }
      // A lone L: an identifier.
    }

    if (is_word_start(c)) {
      int32_t n = 1;
      while (is_word_char(peek(n))) ++n;
      const int32_t r = word(n);
      if (r != 0) return r;
      continue;
    }

    if (is_digit(c) || (c == '.' && is_digit(peek(1)))) {
      const int32_t n = number_length();
      if (n > 0) {
        const int32_t r = deliver(make_counted(CONSTANT, n));
        if (r != 0) return r;
        continue;
      }
    }

    int length = 0;
    const int32_t code = operator_token(length);
    if (length > 0) {
      token_record* t = make_counted(length > 1 && st.in_pragma_line == 1 ? IDENTIFIER : code, length);
      const int32_t r = deliver(t);
      if (r != 0) return r;
      continue;
    }

    unrecognizable();
  }
}

token_record* cscan_current_token() { return st.current; }
token_record* cscan_queue_head() { return st.queue_head; }
int32_t cscan_current_line() { return st.line; }
int32_t cscan_line_offset() { return st.line_offset; }
int32_t cscan_current_column() { return st.column; }
int32_t cscan_token_start_column() { return st.token_start_column; }
const char* cscan_current_file_name() { return st.file_name; }

std::uint8_t cscan_typedef_name_recognition() { return st.typedef_name_recognition; }
void cscan_set_typedef_name_recognition(std::uint8_t on) { st.typedef_name_recognition = on; }
std::uint8_t cscan_pragma_ids_as_names() { return st.pragma_ids_as_names; }
void cscan_set_pragma_ids_as_names(std::uint8_t on) {
  st.pragma_ids_as_names = on;
  // The parser may hold the list's first token already as its lookahead: it becomes a name too.
  if (on == 1 && st.current != nullptr && st.current->code >= PRAGMA) cscan_keyword_to_identifier(st.current);
}
std::uint8_t cscan_in_pragma_line() { return st.in_pragma_line; }

std::uint8_t cscan_more_input() { return st.more_input; }
void cscan_set_more_input(std::uint8_t value) { st.more_input = value; }

void cscan_reset_pools() { cparser_pools_reset(); }
void cscan_after_parse() {}

void cscan_set_typedef_lookup(cscan_typedef_lookup_fn lookup) { st.typedef_lookup = lookup; }
void cscan_set_pragma_line_processor(cscan_pragma_line_fn processor) { st.pragma_line_processor = processor; }

void cscan_reset() {
  if (st.stream_opened && st.stream != nullptr) std::fclose(st.stream);
  st.stream = nullptr;
  st.stream_opened = false;
  st.pos = st.end = 0;
  st.input_done = false;
  st.carry_length = 0;
  st.at_line_start = true;
  st.line = 1;
  st.column = 0;
  st.token_start_column = 0;
  st.line_offset = 0;
  st.file_name[0] = '\0';
  st.marker_name[0] = '\0';
  st.marker_name_length = 0;
  st.in_pragma_line = 0;
  st.pragma_ids_as_names = 0;
  st.typedef_name_recognition = 1;
  st.more_input = 0;
  st.noinline_routines.clear();
  queue_clear();
  st.current = nullptr;
  st.typedef_lookup = nullptr;
  st.pragma_line_processor = nullptr;
}

}  // namespace lor
