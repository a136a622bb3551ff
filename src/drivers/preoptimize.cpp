#include "drivers/preoptimize.hpp"

#include <algorithm>
#include <cstring>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <map>
#include <string_view>

#include "drivers/path_names.hpp"
#include "platform/process.hpp"

namespace lor {
namespace {

struct keyword_replacement {
  std::string_view keyword;
  std::string_view replacement;  // of the keyword's length
};

// The compiler keywords, replaced as plain substrings, in this order.
constexpr std::array<keyword_replacement, 5> compiler_keywords{{
    {"__cdecl", "/*cdc*/"},
    {"_cdecl", "/*cd*/"},
    {"__stdcall", "/*stdca*/"},
    {"__declspec(dllimport)", "/*declspec(dllimpor*/"},
    {"__inline", "/*inli*/"},
}};

// The host compiler's (gcc's) keywords that can survive its preprocessor and that the kernel's
// grammar lacks, matched as whole identifiers. Qualifier spellings become the standard keyword,
// padded with blanks; the _FloatN types, which this machine's headers declare as typedef names
// when __GNUC__ is not defined, and gcc's built-in 128-bit integer typedef names, which glibc's
// <link.h> names in structures of its audit interface, are renamed to identifiers of the same
// length; the rest become comments.
constexpr std::array<keyword_replacement, 21> host_keywords{{
    {"__const", "const  "},
    {"__const__", "const    "},
    {"__volatile", "volatile  "},
    {"__volatile__", "volatile    "},
    {"__signed", "signed  "},
    {"__signed__", "signed    "},
    {"inline", "/*in*/"},
    {"__inline__", "/*inline*/"},
    {"__restrict", "/*restri*/"},
    {"__restrict__", "/*restrict*/"},
    {"__extension__", "/*extension*/"},
    {"_Noreturn", "/*noret*/"},
    {"_Complex", "/*cplx*/"},
    {"__complex__", "/*complex*/"},
    {"_Float32", "__lorf32"},
    {"_Float64", "__lorf64"},
    {"_Float32x", "__lorf32x"},
    {"_Float64x", "__lorf64x"},
    {"_Float128", "__lorf128"},
    {"__int128_t", "__lor_i128"},
    {"__uint128_t", "__lor_ui128"},
}};

// The typedefs of the renamed _FloatN types, for a text that uses them without declaring them
// (gcc builds them in; glibc's headers then declare with them but define none): the types of the
// same representation, as the headers give them to another compiler. _Float128 and the 128-bit
// integers have none the kernel knows: each name stands for a structure, so that no value of it
// passes for another type (a source whose own lines use one is compiled without the kernel; the
// headers only declare routines with them or name them in structures). The integers' structure
// holds a long double, which has their size and alignment, so those structures keep their layout.
struct float_type_definition {
  std::string_view keyword;
  std::string_view definition;
};
constexpr std::array<float_type_definition, 7> float_type_definitions{{
    {"_Float32", "typedef float __lorf32;"},
    {"_Float64", "typedef double __lorf64;"},
    {"_Float32x", "typedef double __lorf32x;"},
    {"_Float64x", "typedef long double __lorf64x;"},
    {"_Float128", "typedef struct __lorf128_bits { unsigned long long __lor_half[2]; } __lorf128;"},
    {"__int128_t", "typedef struct __lor_i128_bits { long double __lor_bits; } __lor_i128;"},
    {"__uint128_t", "typedef struct __lor_ui128_bits { long double __lor_bits; } __lor_ui128;"},
}};

// Attribute keywords: the keyword and its parenthesised group become one comment, when the group
// closes on the same line.
constexpr std::array<std::string_view, 2> attribute_keywords{"__attribute__", "__attribute"};

// Attributes whose loss changes the program: the pre-optimization turns every attribute into a
// comment, so a source that uses one of these is compiled as it is, without the kernel. Names are
// compared without their leading and trailing "__" (packed and __packed__ are one attribute).
// Chosen conservatively: an attribute is listed when dropping it can change
//   - the layout of data: packed, aligned, vector_size, mode, ms_struct, gcc_struct,
//     scalar_storage_order, designated_init (a structure initialized by position otherwise);
//   - the meaning of code or data: transparent_union (how arguments pass), cleanup (a call at scope
//     exit), may_alias (aliasing under the host compiler's strict-aliasing rules), returns_twice,
//     ms_abi, sysv_abi (the calling convention), target, target_clones, optimize (the code the
//     host compiler may generate), gnu_inline (whether an inline definition is external);
//   - what is linked or run: section, noinit, persistent, alias, weak, weakref, ifunc, symver,
//     constructor, destructor, visibility, common, nocommon, tls_model, used, retain,
//     no_reorder, copy (which copies any of these), naked, interrupt.
// Hints and diagnostics (noreturn, unused, format, nonnull, pure, const, deprecated, ...) may be
// dropped: the program means the same without them.
constexpr std::array<std::string_view, 39> layout_attributes{
    // layout
    "packed", "aligned", "vector_size", "mode", "ms_struct", "gcc_struct", "scalar_storage_order",
    "designated_init",
    // meaning
    "transparent_union", "cleanup", "may_alias", "returns_twice", "ms_abi", "sysv_abi", "target",
    "target_clones", "optimize", "gnu_inline", "always_inline",
    // linking and running
    "section", "noinit", "persistent", "alias", "weak", "weakref", "ifunc", "symver", "constructor",
    "destructor", "visibility", "common", "nocommon", "tls_model", "used", "retain", "no_reorder", "copy",
    "naked", "interrupt",
};

bool identifier_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }
bool identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// The position after the string or character literal that opens at pos (or the end of the line).
size_t skip_literal(const std::string& line, size_t pos) {
  const char quote = line[pos];
  for (size_t i = pos + 1; i < line.size(); ++i) {
    if (line[i] == '\\') {
      ++i;
    } else if (line[i] == quote) {
      return i + 1;
    }
  }
  return line.size();
}

// The position after the balanced parenthesised group that follows pos (blanks allowed before it),
// or npos when there is none or it does not close on this line.
size_t skip_group(const std::string& line, size_t pos) {
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != '(') return std::string::npos;
  int depth = 0;
  while (pos < line.size()) {
    char c = line[pos];
    if (c == '"' || c == '\'') {
      pos = skip_literal(line, pos);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return pos + 1;
    ++pos;
  }
  return std::string::npos;
}

// The C type of an integer machine mode on this host (x86-64): QI 1 byte, HI 2, SI 4, DI and the
// word, pointer and unwind-word modes 8; empty for any other mode (floating, vector, TI).
std::string_view mode_integer_type(std::string_view mode, bool is_unsigned) {
  while (mode.starts_with("_")) mode.remove_prefix(1);
  while (mode.ends_with("_")) mode.remove_suffix(1);
  if (mode == "QI" || mode == "byte") return is_unsigned ? "unsigned char" : "signed char";
  if (mode == "HI") return is_unsigned ? "unsigned short" : "short";
  if (mode == "SI") return is_unsigned ? "unsigned int" : "int";
  if (mode == "DI" || mode == "word" || mode == "pointer" || mode == "unwind_word")
    return is_unsigned ? "unsigned long" : "long";
  return {};
}

// A header's typedef of an integer type with a mode attribute ("typedef int register_t
// __attribute__ ((__mode__ (__word__)));", unwind.h's _Unwind_Ptr): the mode sets the type's size,
// so the attribute, which becomes a comment, would leave the kernel (and the compile of what it
// prints) a narrower type. The type words are replaced by the C type of the mode's size and the
// attribute by a comment that keeps the line's length. Other lines are left alone.
void give_mode_typedef_its_type(std::string& line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos || line.compare(start, 8, "typedef ") != 0 || line.find("mode") == std::string::npos)
    return;
  size_t pos = start + 8;
  bool is_unsigned = false, any_type_word = false;
  std::string_view name;
  for (;;) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    size_t end = pos;
    while (end < line.size() && identifier_char(line[end])) ++end;
    const std::string_view word(line.data() + pos, end - pos);
    if (word.empty()) return;
    if (word == "signed" || word == "unsigned" || word == "int" || word == "char" || word == "short" ||
        word == "long") {
      is_unsigned = is_unsigned || word == "unsigned";
      any_type_word = true;
      pos = end;
      continue;
    }
    name = word;
    pos = end;
    break;
  }
  if (!any_type_word) return;
  while (pos < line.size() && line[pos] == ' ') ++pos;
  size_t end = pos;
  while (end < line.size() && identifier_char(line[end])) ++end;
  const std::string_view keyword(line.data() + pos, end - pos);
  if (keyword != "__attribute__" && keyword != "__attribute") return;
  const size_t group_end = skip_group(line, end);
  if (group_end == std::string::npos) return;
  // The group must be exactly ((mode (M))), blanks allowed.
  std::string group;
  for (size_t i = end; i < group_end; ++i)
    if (line[i] != ' ' && line[i] != '\t') group += line[i];
  std::string_view g(group);
  if (!g.starts_with("((") || !g.ends_with(")))")) return;
  g = g.substr(2, g.size() - 5);
  if (g.starts_with("__mode__(")) {
    g.remove_prefix(9);
  } else if (g.starts_with("mode(")) {
    g.remove_prefix(5);
  } else {
    return;
  }
  const std::string_view type = mode_integer_type(g, is_unsigned);
  if (type.empty()) return;
  size_t tail = group_end;
  while (tail < line.size() && line[tail] == ' ') ++tail;
  if (tail >= line.size() || line[tail] != ';') return;
  const std::string head = line.substr(0, start) + "typedef " + std::string(type) + " " + std::string(name) + " ";
  if (head.size() + 4 > tail) return;  // no room for the comment
  std::string comment(tail - head.size(), ' ');
  comment.replace(0, 2, "/*");
  comment.replace(comment.size() - 2, 2, "*/");
  line = head + comment + line.substr(tail);
}

void replace_host_keywords(std::string& line, bool restrict_keyword) {
  size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"' || c == '\'') {
      i = skip_literal(line, i);
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {  // a number, with its suffix letters
      while (i < line.size() && (identifier_char(line[i]) || line[i] == '.')) ++i;
      continue;
    }
    if (!identifier_start(c)) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < line.size() && identifier_char(line[end])) ++end;
    const std::string_view word(line.data() + i, end - i);
    if (restrict_keyword && word == "restrict") {
      line.replace(i, word.size(), "/*rest*/");
      i = end;
      continue;
    }
    for (const keyword_replacement& k : host_keywords) {
      if (word == k.keyword) {
        line.replace(i, k.keyword.size(), k.replacement);
        break;
      }
    }
    for (std::string_view attribute : attribute_keywords) {
      if (word != attribute) continue;
      size_t group_end = skip_group(line, end);
      if (group_end == std::string::npos) break;
      std::string comment(group_end - i, ' ');
      comment.replace(0, 2, "/*");
      comment.replace(comment.size() - 2, 2, "*/");
      line.replace(i, comment.size(), comment);
      end = group_end;
      break;
    }
    i = end;
  }
}

void replace_compiler_keywords(std::string& line) {
  for (const keyword_replacement& k : compiler_keywords) {
    // No keyword holds '/' or '*', so no new occurrence can reach into a replacement: the search
    // goes on after it.
    size_t pos = line.find(k.keyword);
    while (pos != std::string::npos) {
      line.replace(pos, k.keyword.size(), k.replacement);
      pos = line.find(k.keyword, pos + k.replacement.size());
    }
  }
}

// A reader of a whole text for the attribute search: literals and blanks are skipped across lines.
struct text_reader {
  const std::string& text;
  size_t pos = 0;

  bool at_end() const { return pos >= text.size(); }
  char peek() const { return at_end() ? '\0' : text[pos]; }
  void skip_blanks() {
    while (!at_end() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  }
  // A string or character literal: up to its closing quote, or the end of its line.
  void skip_literal() {
    const char quote = text[pos++];
    while (!at_end()) {
      const char c = text[pos++];
      if (c == '\\' && !at_end()) {
        ++pos;
      } else if (c == quote || c == '\n') {
        return;
      }
    }
  }
  // A literal or a comment at the position, skipped; false when there is none.
  bool skip_literal_or_comment() {
    const char c = peek();
    if (c == '"' || c == '\'') {
      skip_literal();
      return true;
    }
    if (c == '/' && pos + 1 < text.size() && (text[pos + 1] == '*' || text[pos + 1] == '/')) {
      const bool block = text[pos + 1] == '*';
      const size_t end = text.find(block ? "*/" : "\n", pos + 2);
      pos = end == std::string::npos ? text.size() : end + (block ? 2 : 1);
      return true;
    }
    return false;
  }
  // A number at the position (a preprocessing number: its suffix letters are no identifier),
  // skipped; false when there is none.
  bool skip_number() {
    if (at_end() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return false;
    while (!at_end() && (identifier_char(text[pos]) || text[pos] == '.')) ++pos;
    return true;
  }
  // One white-space character at the position, skipped; false when there is none.
  bool skip_space() {
    if (at_end() || !std::isspace(static_cast<unsigned char>(text[pos]))) return false;
    ++pos;
    return true;
  }
  // A preprocessor line (a line marker, a pragma) that begins at the position, skipped with its
  // line end; false when there is none.
  bool skip_directive_line() {
    if (peek() != '#' || (pos != 0 && text[pos - 1] != '\n')) return false;
    const size_t eol = text.find('\n', pos);
    pos = eol == std::string::npos ? text.size() : eol + 1;
    return true;
  }
  std::string_view identifier() {
    const size_t start = pos;
    while (!at_end() && identifier_char(text[pos])) ++pos;
    return std::string_view(text).substr(start, pos - start);
  }
  // The next identifier outside literals, comments and numbers (a number's suffix letters are no
  // identifier); empty at the end of the text.
  std::string_view next_identifier() {
    while (!at_end()) {
      if (skip_literal_or_comment() || skip_number()) continue;
      if (identifier_start(peek())) return identifier();
      ++pos;
    }
    return {};
  }
};

std::string_view attribute_base_name(std::string_view name) {
  if (name.size() > 4 && name.substr(0, 2) == "__" && name.substr(name.size() - 2) == "__")
    return name.substr(2, name.size() - 4);
  return name;
}

bool is_layout_attribute(std::string_view name) {
  const std::string_view base = attribute_base_name(name);
  for (std::string_view listed : layout_attributes)
    if (base == listed) return true;
  return false;
}

// An item of an attribute list: its name as written, and where it stands in the text, from its
// name to the end of its argument list.
struct attribute_item {
  std::string name;
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The attribute list after "__attribute__": "((" item {"," item} "))", an item being a name with
// an optional parenthesised argument list. Adds its items; the reader ends after the list, or
// where the list stops making sense.
void read_attribute_list(text_reader& r, std::vector<attribute_item>& items) {
  r.skip_blanks();
  if (r.peek() != '(') return;
  ++r.pos;
  r.skip_blanks();
  if (r.peek() != '(') return;
  ++r.pos;
  while (!r.at_end()) {
    r.skip_blanks();
    const char c = r.peek();
    if (c == ')') {
      ++r.pos;
      return;
    }
    if (c == ',') {
      ++r.pos;
      continue;
    }
    if (!identifier_start(c)) return;
    attribute_item item;
    item.begin = r.pos;
    item.name = std::string(r.identifier());
    item.end = r.pos;
    r.skip_blanks();
    if (r.peek() == '(') {
      // The item's arguments, balanced, literals skipped.
      int depth = 0;
      while (!r.at_end()) {
        const char a = r.peek();
        if (a == '"' || a == '\'') {
          r.skip_literal();
          continue;
        }
        ++r.pos;
        if (a == '(') ++depth;
        if (a == ')' && --depth == 0) break;
      }
      item.end = r.pos;
    }
    items.push_back(std::move(item));
  }
}

// Every item of the text's attribute lists, in order. Attributes are searched as whole
// identifiers outside literals and comments, and a list may span lines.
std::vector<attribute_item> attribute_items(const std::string& text) {
  std::vector<attribute_item> items;
  text_reader r{text};
  for (std::string_view word = r.next_identifier(); !word.empty(); word = r.next_identifier()) {
    bool attribute = false;
    for (std::string_view keyword : attribute_keywords) attribute = attribute || word == keyword;
    if (attribute) read_attribute_list(r, items);
  }
  return items;
}

// The words before a '(' that name no routine in a declaration.
bool names_no_routine(std::string_view word) {
  constexpr std::array<std::string_view, 13> words{"__attribute__", "__attribute", "__asm__", "__asm", "asm",
                                                   "__typeof__", "__typeof", "typeof", "sizeof", "_Alignas",
                                                   "__declspec", "_Alignof", "__alignof__"};
  return std::find(words.begin(), words.end(), word) != words.end();
}

// The routines declared by the file-scope declaration text: each identifier that a '(' follows
// outside any parenthesis of the declaration.
void declared_routines(std::string_view declaration, std::vector<std::string>& names) {
  const std::string text(declaration);
  text_reader r{text};
  int depth = 0;
  while (!r.at_end()) {
    if (r.skip_literal_or_comment()) continue;
    const char c = r.peek();
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (!identifier_start(c) || std::isdigit(static_cast<unsigned char>(c))) {
      ++r.pos;
      continue;
    }
    const std::string word(r.identifier());
    r.skip_blanks();
    if (depth == 0 && r.peek() == '(' && !names_no_routine(word) &&
        std::find(names.begin(), names.end(), word) == names.end())
      names.push_back(word);
  }
}

// A line marker of the host's preprocessor ("# 12 "f.h" 1 3"): its name, when it has one, and its
// flags.
struct line_marker {
  bool named = false;
  std::string name;
  std::vector<int> flags;
  bool has(int flag) const { return std::find(flags.begin(), flags.end(), flag) != flags.end(); }
};

// Reads a line marker; false for any other line.
bool read_line_marker(std::string_view line, line_marker& marker) {
  size_t i = line.find_first_not_of(" \t");
  if (i == std::string_view::npos || line[i] != '#') return false;
  i = line.find_first_not_of(" \t", i + 1);
  if (i != std::string_view::npos && line.substr(i, 4) == "line") i = line.find_first_not_of(" \t", i + 4);
  if (i == std::string_view::npos || !std::isdigit(static_cast<unsigned char>(line[i]))) return false;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  marker = line_marker{};
  i = line.find_first_not_of(" \t", i);
  if (i == std::string_view::npos) return true;
  if (line[i] != '"') return false;
  marker.named = true;
  for (++i; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    marker.name += line[i];
  }
  for (++i; i < line.size();) {
    i = line.find_first_not_of(" \t", i);
    if (i == std::string_view::npos) break;
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    int flag = 0;
    for (; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])); ++i)
      flag = std::min(flag * 10 + (line[i] - '0'), 1000);
    marker.flags.push_back(flag);
  }
  return true;
}

// The name a file-scope declarator declares, from the text of the declaration up to its asm
// label: the first routine it declares (an identifier that a '(' follows outside parentheses),
// else its last identifier outside parentheses; empty when there is none.
std::string declarator_name(std::string_view declaration) {
  std::vector<std::string> routines;
  declared_routines(declaration, routines);
  if (!routines.empty()) return routines.front();
  const std::string text(declaration);
  text_reader r{text};
  int depth = 0;
  std::string last;
  while (!r.at_end()) {
    if (r.skip_literal_or_comment()) continue;
    const char c = r.peek();
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (!identifier_start(c)) {
      ++r.pos;
      continue;
    }
    const std::string word(r.identifier());
    if (depth == 0 && !names_no_routine(word)) last = word;
  }
  return last;
}

// The line's text from begin to end becomes blanks, or a comment of its length when it has room
// for one; blanks before and after it stay as they are.
void blank_text(std::string& line, size_t begin, size_t end) {
  while (begin < end && (line[begin] == ' ' || line[begin] == '\t')) ++begin;
  while (end > begin && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
  if (begin >= end) return;
  std::string comment(end - begin, ' ');
  if (comment.size() >= 4) {
    comment.replace(0, 2, "/*");
    comment.replace(comment.size() - 2, 2, "*/");
  }
  line.replace(begin, comment.size(), comment);
}

// Asm labels on file-scope declarations ("extern int f (int) __asm__ ("" "g")", which glibc's
// headers write under __GNUC__ to name another symbol). The kernel's grammar has none: each label
// becomes a comment of its own length, and the rename is kept for a "#pragma redefine_extname",
// which gives the kernel's printed declarations the same symbol. A label that does not close on
// its line, or that names no plain symbol, is left for the kernel to refuse.
struct asm_label_pass {
  int braces = 0;
  int parens = 0;           // in the declaration
  std::string declaration;  // the file-scope text since the last declarator began
  std::vector<std::pair<std::string, std::string>> renames;

  // Whether the declaration so far ends a declarator (its name, a ')' or a ']').
  bool after_declarator() const {
    const size_t last = declaration.find_last_not_of(" \t\n");
    if (last == std::string::npos) return false;
    const char c = declaration[last];
    return c == ')' || c == ']' || identifier_char(c);
  }

  // The label's symbol: the group at pos holds string literals alone; "" when it does not, or
  // when it does not close on the line; end is set after the group.
  static std::string label_of(const std::string& line, size_t pos, size_t& end) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size() || line[pos] != '(') return "";
    std::string symbol;
    for (++pos; pos < line.size();) {
      const char c = line[pos];
      if (c == ' ' || c == '\t') {
        ++pos;
      } else if (c == '"') {
        const size_t close = skip_literal(line, pos);
        if (close > line.size() || line[close - 1] != '"' || close == pos + 1) return "";
        symbol += line.substr(pos + 1, close - pos - 2);
        pos = close;
      } else if (c == ')') {
        end = pos + 1;
        if (symbol.empty() || !identifier_start(symbol[0])) return "";
        for (char s : symbol)
          if (!identifier_char(s) && s != '.') return "";
        return symbol;
      } else {
        return "";
      }
    }
    return "";
  }

  // A parameter's array bound that names an earlier parameter (glibc's regexec under C99:
  // "regmatch_t __pmatch[__restrict __nmatch]"), which the kernel does not take, becomes a
  // comment: a parameter declared as an array is a pointer, whatever its bound. The '[' is at
  // open in line n; the bound may close on the next line. One that names no parameter stays.
  void bound_of_parameter(std::vector<std::string>& lines, size_t n, size_t open) {
    size_t close_line = n, close = lines[n].find(']', open + 1);
    if (close == std::string::npos && n + 1 < lines.size()) {
      close_line = n + 1;
      close = lines[n + 1].find(']');
    }
    if (close == std::string::npos) return;
    const std::string bound = close_line == n ? lines[n].substr(open + 1, close - open - 1)
                                              : lines[n].substr(open + 1) + "\n" + lines[close_line].substr(0, close);
    // A bound with a side effect (`int a[n++]`: the call evaluates it) stays, and the kernel's
    // refusal of the variable-length array sends the unit around it.
    if (bound.find("++") != std::string::npos || bound.find("--") != std::string::npos) return;
    for (size_t k = bound.find('='); k != std::string::npos; k = bound.find('=', k + 1)) {
      const bool comparison = (k > 0 && std::strchr("=!<>", bound[k - 1]) != nullptr &&
                               !(k > 1 && (bound[k - 2] == '<' || bound[k - 2] == '>') && bound[k - 1] == bound[k - 2])) ||
                              (k + 1 < bound.size() && bound[k + 1] == '=');
      if (!comparison) return;
    }
    bool names_parameter = false;
    for (size_t k = 0; k < bound.size();) {
      if (!identifier_start(bound[k])) {
        if (bound[k] == '[' || bound[k] == '(' || bound[k] == '"' || bound[k] == '\'' || bound[k] == '#') return;
        ++k;
        continue;
      }
      size_t end = k;
      while (end < bound.size() && identifier_char(bound[end])) ++end;
      const std::string word = bound.substr(k, end - k);
      k = end;
      if (word == "__restrict" || word == "__restrict__" || word == "restrict" || word == "const" ||
          word == "volatile" || word == "static")
        continue;
      // An earlier parameter: the word before a ',' in the declaration so far.
      bool parameter = false;
      for (size_t at = declaration.find(word); at != std::string::npos; at = declaration.find(word, at + 1)) {
        const bool starts = at == 0 || !identifier_char(declaration[at - 1]);
        const size_t after = declaration.find_first_not_of(" \t\n", at + word.size());
        parameter = parameter || (starts && after != std::string::npos && declaration[after] == ',');
      }
      if (!parameter) return;
      names_parameter = true;
    }
    if (!names_parameter) return;
    if (close_line == n) {
      blank_text(lines[n], open + 1, close);
    } else {
      blank_text(lines[n], open + 1, lines[n].size());
      blank_text(lines[close_line], 0, close);
    }
  }

  // Line index of all (the whole text, for a bound that closes on the next line).
  void line(std::vector<std::string>* all, size_t index) {
    std::string& line = (*all)[index];
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '#') return;  // a line marker or a directive
    size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '"' || c == '\'') {
        const size_t end = skip_literal(line, i);
        if (braces == 0) declaration.append(line, i, end - i);
        i = end;
        continue;
      }
      if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
        const size_t close = line.find("*/", i + 2);
        i = close == std::string::npos ? line.size() : close + 2;
        continue;
      }
      if (identifier_start(c) && braces == 0) {
        size_t end = i;
        while (end < line.size() && identifier_char(line[end])) ++end;
        const std::string_view word(line.data() + i, end - i);
        size_t group_end = 0;
        std::string symbol;
        if ((word == "__asm__" || word == "__asm" || word == "asm") && after_declarator())
          symbol = label_of(line, end, group_end);
        if (!symbol.empty()) {
          const std::string name = declarator_name(declaration);
          if (!name.empty()) {
            if (name != symbol) renames.emplace_back(name, symbol);
            std::string comment(group_end - i, ' ');
            comment.replace(0, 2, "/*");
            comment.replace(comment.size() - 2, 2, "*/");
            line.replace(i, comment.size(), comment);
            i = group_end;
            continue;
          }
        }
        declaration.append(line, i, end - i);
        i = end;
        continue;
      }
      if (c == '[' && braces == 0 && parens > 0 && all != nullptr) bound_of_parameter(*all, index, i);
      if (c == '{') {
        ++braces;
        declaration.clear();
      } else if (c == '}' && braces > 0) {
        --braces;
        declaration.clear();
      } else if (braces == 0 && (c == ';' || (c == ',' && parens == 0))) {
        declaration.clear();  // the next declarator begins
        parens = 0;
      } else if (braces == 0) {
        if (c == '(') ++parens;
        if (c == ')' && parens > 0) --parens;
        declaration.push_back(c);
      }
      ++i;
    }
    if (braces == 0) declaration.push_back('\n');
  }
};

bool is_inline_word(std::string_view word) { return word == "inline" || word == "__inline" || word == "__inline__"; }

// Inline-only definitions at file scope: an extern inline routine whose body the host compiler
// never emits (gcc's gnu_inline meaning: the attribute, or any extern inline under the C90
// dialects' inline rules), which glibc's headers define under __OPTIMIZE__. The kernel would print
// the body as an external definition of the library's routine: the '{' becomes ';' and the body
// blanks (a comment of its length on each line that has room), so that a declaration stays. Line
// markers in the body are kept.
struct inline_only_pass {
  bool gnu89_inline = false;
  int braces = 0;
  int parens = 0;
  std::string declaration;  // the file-scope text since the last declaration ended
  bool dropping = false;    // inside a body being blanked

  bool inline_only() const {
    bool is_extern = false, is_inline = false, gnu_inline = false, assigned = false;
    const std::string& text = declaration;
    size_t i = 0;
    while (i < text.size()) {
      if (text[i] == '=') assigned = true;
      if (!identifier_start(text[i])) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < text.size() && identifier_char(text[end])) ++end;
      const std::string_view word(text.data() + i, end - i);
      is_extern = is_extern || word == "extern";
      is_inline = is_inline || is_inline_word(word);
      gnu_inline = gnu_inline || word == "gnu_inline" || word == "__gnu_inline__";
      i = end;
    }
    return is_extern && is_inline && (gnu_inline || gnu89_inline) && !assigned &&
           declaration.find('(') != std::string::npos;
  }

  void line(std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '#') return;  // a line marker or a directive
    size_t blank_from = dropping ? 0 : std::string::npos;
    size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '"' || c == '\'') {
        const size_t end = skip_literal(line, i);
        if (braces == 0) declaration.append(line, i, end - i);
        i = end;
        continue;
      }
      if (c == '{') {
        if (braces == 0 && parens == 0 && inline_only()) {
          line[i] = ';';
          dropping = true;
          blank_from = i + 1;
        }
        ++braces;
        declaration.clear();
      } else if (c == '}' && braces > 0) {
        if (--braces == 0) {
          declaration.clear();
          if (dropping) {
            blank(line, blank_from, i + 1);
            blank_from = std::string::npos;
            dropping = false;
          }
        }
      } else if (braces == 0) {
        if (c == ';') {
          declaration.clear();
          parens = 0;
        } else {
          if (c == '(') ++parens;
          if (c == ')' && parens > 0) --parens;
          declaration.push_back(c);
        }
      }
      ++i;
    }
    if (blank_from != std::string::npos) blank(line, blank_from, line.size());
    if (braces == 0) declaration.push_back('\n');
  }

  static void blank(std::string& line, size_t begin, size_t end) { blank_text(line, begin, end); }
};

// C99 inline definitions: a routine whose every file-scope declaration in the unit says inline,
// none extern or static, has an inline definition here, which gives no external symbol (another
// unit has the routine's external definition, from its extern declaration). The kernel would
// print it as an external definition, and a header's inline routine would be defined in every
// unit that includes it. Such a routine becomes static in each of its declarations ("inline"
// reads "static", padded to the word's length): each unit keeps a copy of its own, which C99
// allows a call of an inline routine to reach. Not under the C90 dialects' inline rules, where
// inline_only_pass decides.
void make_c99_inline_definitions_static(std::vector<std::string>& lines) {
  struct word_at {
    size_t line, column, length;
  };
  struct routine {
    bool every_inline = true;  // every declaration inline, none extern or static
    bool defined = false;
    std::vector<word_at> inline_words;
  };
  std::map<std::string, routine> routines;
  int braces = 0, parens = 0;
  std::string declaration;         // the file-scope text since the last declaration ended
  std::vector<word_at> words_here;  // its inline words
  const auto finish = [&](bool definition) {
    // The words outside attribute groups; the routine's name stands before the first '('.
    bool is_inline = false, is_extern = false, is_static = false, other = false;
    std::string name;
    size_t i = 0;
    while (i < declaration.size()) {
      const char c = declaration[i];
      if (c == '(') break;
      if (!identifier_start(c)) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < declaration.size() && identifier_char(declaration[end])) ++end;
      const std::string_view word(declaration.data() + i, end - i);
      if (word == "__attribute__" || word == "__attribute") {
        const size_t group = skip_group(declaration, end);
        if (group == std::string::npos) return;
        // gnu_inline gives the routine gcc's older meaning of inline: left alone.
        if (declaration.substr(end, group - end).find("gnu_inline") != std::string::npos) other = true;
        i = group;
        continue;
      }
      is_inline = is_inline || is_inline_word(word);
      is_extern = is_extern || word == "extern";
      is_static = is_static || word == "static";
      other = other || word == "typedef";
      name = std::string(word);
      i = end;
    }
    if (i >= declaration.size() || name.empty() || declaration.find('=') < i) return;
    routine& r = routines[name];
    r.every_inline = r.every_inline && is_inline && !is_extern && !is_static && !other;
    r.defined = r.defined || definition;
    r.inline_words.insert(r.inline_words.end(), words_here.begin(), words_here.end());
  };
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '#') continue;  // a line marker or a directive
    size_t i = 0;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '"' || c == '\'') {
        const size_t end = skip_literal(line, i);
        if (braces == 0) declaration.append(line, i, end - i);
        i = end;
        continue;
      }
      if (braces == 0 && identifier_start(c)) {
        size_t end = i;
        while (end < line.size() && identifier_char(line[end])) ++end;
        const std::string_view word(line.data() + i, end - i);
        if (parens == 0 && is_inline_word(word))
          words_here.push_back(word_at{n, i, word.size()});
        declaration.append(word);
        i = end;
        continue;
      }
      if (c == '{') {
        if (braces == 0 && parens == 0) finish(true);
        ++braces;
        declaration.clear();
        words_here.clear();
      } else if (c == '}' && braces > 0) {
        --braces;
      } else if (braces == 0) {
        if (c == ';') {
          if (parens == 0) finish(false);
          declaration.clear();
          words_here.clear();
          parens = 0;
        } else {
          if (c == '(') ++parens;
          if (c == ')' && parens > 0) --parens;
          declaration.push_back(c);
        }
      }
      ++i;
    }
    if (braces == 0) declaration.push_back('\n');
  }
  for (const auto& [name, r] : routines) {
    if (!r.every_inline || !r.defined) continue;
    for (const word_at& w : r.inline_words) lines[w.line].replace(w.column, w.length, "static" + std::string(w.length - 6, ' '));
  }
}

// Attribute groups that span lines (gcc's omp.h writes some so): each line's part of the group
// becomes a comment of its length (blanks where there is no room); a group that closes on its
// own line is the line rewrite's. Line markers within a group are kept.
void comment_multi_line_attributes(std::vector<std::string>& lines) {
  for (size_t n = 0; n < lines.size(); ++n) {
    std::string& line = lines[n];
    const size_t first = line.find_first_not_of(" \t");
    if (first != std::string::npos && line[first] == '#') continue;
    for (size_t i = 0; i < line.size();) {
      const char c = line[i];
      if (c == '"' || c == '\'') {
        i = skip_literal(line, i);
        continue;
      }
      if (!identifier_start(c)) {
        ++i;
        continue;
      }
      size_t end = i;
      while (end < line.size() && identifier_char(line[end])) ++end;
      const std::string_view word(line.data() + i, end - i);
      if ((word != "__attribute__" && word != "__attribute") || skip_group(line, end) != std::string::npos) {
        i = end;
        continue;
      }
      size_t open = end;
      while (open < line.size() && (line[open] == ' ' || line[open] == '\t')) ++open;
      if (open >= line.size() || line[open] != '(') {
        i = end;
        continue;
      }
      // The group's end: the line and the position after its closing parenthesis.
      int depth = 0;
      size_t close_line = n, close = std::string::npos;
      for (size_t m = n, pos = open; m < lines.size() && close == std::string::npos; ++m, pos = 0) {
        const std::string& l = lines[m];
        const size_t f = l.find_first_not_of(" \t");
        if (m != n && f != std::string::npos && l[f] == '#') continue;
        while (pos < l.size()) {
          const char d = l[pos];
          if (d == '"' || d == '\'') {
            pos = skip_literal(l, pos);
            continue;
          }
          if (d == '(') ++depth;
          if (d == ')' && --depth == 0) {
            close_line = m;
            close = pos + 1;
            break;
          }
          ++pos;
        }
      }
      if (close == std::string::npos) return;  // never closes: left for the kernel to refuse
      if (close_line == n) {
        i = close;
        continue;
      }
      for (size_t m = n; m <= close_line; ++m) {
        std::string& l = lines[m];
        const size_t f = l.find_first_not_of(" \t");
        if (m != n && f != std::string::npos && l[f] == '#') continue;
        inline_only_pass::blank(l, m == n ? i : 0, m == close_line ? close : l.size());
      }
      n = close_line - 1;  // the rest of the closing line is read again
      break;
    }
  }
}

}  // namespace

std::vector<std::string> drv_noinline_routines(const std::string& text) {
  std::vector<attribute_item> marks;
  for (attribute_item& item : attribute_items(text))
    if (attribute_base_name(item.name) == "noinline" || attribute_base_name(item.name) == "noipa")
      marks.push_back(std::move(item));
  std::vector<std::string> names;
  if (marks.empty()) return names;
  // The file-scope declarations: from the end of the one before (';' or a closing brace at brace
  // depth 0) to their ';' or the '{' of a body, outside parentheses; preprocessor lines skipped.
  text_reader r{text};
  int braces = 0, parens = 0;
  size_t start = 0;
  std::size_t next_mark = 0;
  const auto close_declaration = [&](size_t end) {
    bool marked = false;
    while (next_mark < marks.size() && marks[next_mark].begin < end) {
      marked = marked || marks[next_mark].begin >= start;
      ++next_mark;
    }
    if (marked) declared_routines(std::string_view(text).substr(start, end - start), names);
  };
  while (!r.at_end()) {
    if (r.skip_literal_or_comment()) continue;
    const char c = r.peek();
    if (r.skip_directive_line()) continue;
    ++r.pos;
    if (braces == 0 && c == '(') ++parens;
    if (braces == 0 && c == ')' && parens > 0) --parens;
    if (parens > 0) continue;
    if (c == '{') {
      if (braces == 0) close_declaration(r.pos - 1);
      ++braces;
    } else if (c == '}' && braces > 0) {
      if (--braces == 0) start = r.pos;
    } else if (c == ';' && braces == 0) {
      close_declaration(r.pos - 1);
      start = r.pos;
    }
  }
  close_declaration(text.size());
  return names;
}

std::string drv_noinline_note(const std::vector<std::string>& routines) {
  if (routines.empty()) return "";
  std::string note = "/*@noinline";
  for (const std::string& name : routines) note += " " + name;
  return note + " */";
}

std::string drv_layout_attribute(const std::string& text) {
  for (const attribute_item& item : attribute_items(text))
    if (is_layout_attribute(item.name)) return item.name;
  return "";
}

std::string drv_complex_use(const std::string& text) {
  text_reader r{text};
  while (!r.at_end()) {
    if (r.skip_literal_or_comment()) continue;
    const char c = r.peek();
    const bool number = std::isdigit(static_cast<unsigned char>(c)) ||
                        (c == '.' && r.pos + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[r.pos + 1])));
    if (number) {
      // A number with its suffix letters and exponent signs; no real or integer constant holds an
      // i or a j, an imaginary one ends in one (2i, 1.0iF).
      const size_t start = r.pos;
      while (!r.at_end()) {
        const char d = r.peek();
        const char before = text[r.pos - 1];
        const bool sign = (d == '+' || d == '-') && r.pos > start &&
                          (before == 'e' || before == 'E' || before == 'p' || before == 'P');
        if (!identifier_char(d) && d != '.' && !sign) break;
        ++r.pos;
      }
      const std::string_view spelled = std::string_view(text).substr(start, r.pos - start);
      if (spelled.find_first_of("iIjJ") != std::string_view::npos) return std::string(spelled);
      continue;
    }
    if (!identifier_start(c)) {
      ++r.pos;
      continue;
    }
    const std::string_view word = r.identifier();
    if (word == "_Complex" || word == "__complex__" || word == "_Imaginary") return std::string(word);
  }
  return "";
}

namespace {

// The words of a declaration's type and storage that name no declared thing.
bool declaration_keyword(std::string_view w) {
  static constexpr std::string_view words[] = {
      "_Complex", "__complex__", "__const", "__extension__", "__inline", "__inline__", "__restrict",
      "__restrict__", "__signed__", "__volatile__", "auto", "char", "const", "double", "enum", "extern",
      "float", "inline", "int", "long", "register", "restrict", "short", "signed", "static", "struct",
      "typedef", "union", "unsigned", "void", "volatile"};
  return std::find(std::begin(words), std::end(words), w) != std::end(words);
}

}  // namespace

std::vector<std::string> drv_complex_declared_names(const std::string& headers) {
  std::vector<std::string> names;
  text_reader r{headers};
  int32_t parens = 0, braces = 0, brackets = 0;
  bool complex = false, initializer = false;
  std::string_view last, pending;
  std::vector<std::string_view> declared;
  const auto end_declaration = [&]() {
    if (complex) {
      if (declared.empty() && !last.empty()) declared.push_back(last);
      for (std::string_view n : declared) names.emplace_back(n);
    }
    complex = initializer = false;
    last = pending = {};
    declared.clear();
  };
  while (!r.at_end()) {
    if (r.skip_literal_or_comment()) continue;
    const char c = r.peek();
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++r.pos;
      continue;
    }
    if (c == '#') {
      // A directive the preprocessing keeps (#pragma): no part of a declaration.
      const size_t end = r.text.find('\n', r.pos);
      r.pos = end == std::string::npos ? r.text.size() : end + 1;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      while (!r.at_end() && (identifier_char(r.peek()) || r.peek() == '.')) ++r.pos;
      continue;
    }
    const bool outside = parens == 0 && braces == 0 && brackets == 0;
    if (identifier_start(c)) {
      const std::string_view w = r.identifier();
      if (w == "_Complex" || w == "__complex__") {
        complex = true;
      } else if (outside && !initializer) {
        if (w == "__attribute__" || w == "__asm__" || w == "__asm" || w == "asm") {
          // Its group names nothing the declaration declares.
          r.skip_blanks();
          if (r.peek() == '(') {
            int32_t depth = 0;
            do {
              if (r.skip_literal_or_comment()) continue;
              if (r.peek() == '(') ++depth;
              if (r.peek() == ')') --depth;
              ++r.pos;
            } while (!r.at_end() && depth > 0);
          }
        } else if (!declaration_keyword(w)) {
          last = pending = w;
        }
      }
      continue;
    }
    ++r.pos;
    switch (c) {
      case '(':
        if (outside && !initializer && !pending.empty()) declared.push_back(pending);
        ++parens;
        break;
      case ')': parens = parens > 0 ? parens - 1 : 0; break;
      case '[': ++brackets; break;
      case ']': brackets = brackets > 0 ? brackets - 1 : 0; break;
      case '{': ++braces; break;
      case '}':
        braces = braces > 0 ? braces - 1 : 0;
        // A routine's body ends its definition; a structure's goes on to its declarators.
        if (braces == 0 && parens == 0 && !declared.empty()) end_declaration();
        break;
      case ';':
        if (outside) end_declaration();
        break;
      case '=':
        if (outside && !initializer) {
          if (!last.empty()) declared.push_back(last);
          initializer = true;
        }
        break;
      case ',':
        // A declarator ends; the next begins.
        if (outside) {
          if (!initializer && !last.empty()) declared.push_back(last);
          initializer = false;
          last = {};
        }
        break;
      default: break;
    }
    pending = {};
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string drv_complex_name_use(const std::string& text, const std::vector<std::string>& names) {
  text_reader r{text};
  for (std::string_view word = r.next_identifier(); !word.empty(); word = r.next_identifier()) {
    // CMPLX and its kin make a complex value of two real ones.
    if (word == "__builtin_complex" || std::binary_search(names.begin(), names.end(), word)) return std::string(word);
  }
  return "";
}

std::string drv_typeof_use(const std::string& text) {
  text_reader r{text};
  for (std::string_view word = r.next_identifier(); !word.empty(); word = r.next_identifier()) {
    if (word != "typeof" && word != "__typeof__" && word != "__typeof") continue;
    r.skip_blanks();
    if (r.peek() == '(') return std::string(word);
  }
  return "";
}

namespace {

// The first of the words in the text as an identifier, outside literals and comments; empty when
// there is none.
std::string first_word_of(const std::string& text, std::initializer_list<std::string_view> words) {
  text_reader r{text};
  for (std::string_view word = r.next_identifier(); !word.empty(); word = r.next_identifier()) {
    for (std::string_view w : words)
      if (word == w) return std::string(word);
  }
  return "";
}

}  // namespace

std::string drv_statement_expression_use(const std::string& text) {
  text_reader r{text};
  while (!r.at_end()) {
    if (r.skip_literal_or_comment()) continue;
    if (r.peek() != '(') {
      ++r.pos;
      continue;
    }
    const size_t open = r.pos++;
    r.skip_blanks();
    if (r.peek() == '{') return text.substr(open, r.pos + 1 - open);
  }
  return "";
}

std::string drv_asm_operands_use(const std::string& text) {
  text_reader r{text};
  for (std::string_view word = r.next_identifier(); !word.empty(); word = r.next_identifier()) {
    if (word != "asm" && word != "__asm__" && word != "__asm") continue;
    const size_t keyword = r.pos - word.size();
    // Qualifiers between the keyword and its group (volatile, inline, goto), which the kernel's
    // grammar does not take either.
    bool qualified = false;
    for (;;) {
      r.skip_blanks();
      const size_t at = r.pos;
      const std::string_view q = identifier_start(r.peek()) ? r.identifier() : std::string_view{};
      if (q == "volatile" || q == "__volatile__" || q == "__volatile" || q == "inline" || q == "goto") {
        qualified = true;
        continue;
      }
      r.pos = at;
      break;
    }
    if (r.peek() != '(') continue;
    if (qualified) return text.substr(keyword, word.size());
    // A ':' at the group's own level separates operands.
    int depth = 0;
    while (!r.at_end()) {
      if (r.skip_literal_or_comment()) continue;
      const char c = r.peek();
      ++r.pos;
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) break;
      if (c == ':' && depth == 1) return text.substr(keyword, word.size());
    }
  }
  return "";
}

std::string drv_asm_operands_warning(const std::string& source) {
  return "Warning: inline assembly with operands or qualifiers in " + source +
         " is not taken by the kernel; compiled without optimization";
}

std::string drv_statement_expression_warning(const std::string& source) {
  return "Warning: a GNU statement expression in " + source +
         " is not taken by the kernel; compiled without optimization";
}

namespace {

// The words of a pragma line after "#pragma".
std::vector<std::string> pragma_words(const std::string& line) {
  std::vector<std::string> words;
  text_reader r{line};
  while (true) {
    r.skip_blanks();
    if (r.at_end()) break;
    if (identifier_start(r.peek())) {
      words.emplace_back(r.identifier());
    } else {
      words.emplace_back(1, r.peek());
      ++r.pos;
    }
  }
  if (words.size() >= 2 && words[0] == "#" && words[1] == "pragma") words.erase(words.begin(), words.begin() + 2);
  else words.clear();
  return words;
}

// The end of the statement that starts at pos (blanks first): a compound statement's closing
// brace, or the ';' that ends a simple one, with the heads of for, while and if statements and
// their nested statements taken whole; npos when the text ends first.
std::size_t statement_end(const std::string& text, std::size_t pos) {
  text_reader r{text, pos};
  int parens = 0, braces = 0;
  while (!r.at_end()) {
    if (r.skip_literal_or_comment()) continue;
    const char c = text[r.pos++];
    if (c == '(') ++parens;
    else if (c == ')') --parens;
    else if (c == '{') ++braces;
    else if (c == '}') --braces;
    if (parens == 0 && braces == 0 && (c == '}' || c == ';')) {
      // An else part belongs to the statement.
      text_reader after{text, r.pos};
      after.skip_blanks();
      if (after.identifier() != "else") return r.pos;
      r.pos = after.pos;
    }
  }
  return std::string::npos;
}

// Whether text[begin, end) declares a variable at the start of one of its statements or in a
// for statement's head: a type keyword there, or two names in a row ("size_t n", "T *p")
// that no statement keyword begins.
bool declares_in(const std::string& text, std::size_t begin, std::size_t end) {
  static const std::vector<std::string_view> types{
      "int", "char", "short", "long", "float", "double", "signed", "unsigned", "struct", "union", "enum",
      "const", "volatile", "static", "register", "auto", "typedef", "void", "_Bool", "extern", "__int128"};
  static const std::vector<std::string_view> statements{"return", "goto", "case", "default", "else", "do",
                                                        "break", "continue", "sizeof", "if", "while",
                                                        "for", "switch"};
  text_reader r{text, begin};
  bool at_start = true;
  std::string_view previous;
  while (r.pos < end) {
    if (r.skip_literal_or_comment() || r.skip_space()) continue;
    const char c = r.peek();
    if (identifier_start(c)) {
      const std::string_view word = r.identifier();
      if (at_start) {
        if (std::find(types.begin(), types.end(), word) != types.end()) return true;
        at_start = false;
        if (std::find(statements.begin(), statements.end(), word) == statements.end()) {
          // A name that begins a statement: a declaration when a name, perhaps after stars, follows.
          std::size_t k = r.pos;
          while (k < end && (std::isspace(static_cast<unsigned char>(text[k])) || text[k] == '*')) ++k;
          if (k < end && identifier_start(text[k])) return true;
        }
      }
      previous = word;
      continue;
    }
    ++r.pos;
    // A statement starts after these, and a for statement's head after its parenthesis.
    at_start = c == '{' || c == '}' || c == ';' || (c == '(' && previous == "for");
    previous = {};
  }
  return false;
}

}  // namespace

namespace {

// The first directive line of the text that `binds` takes (given the line's pragma words and the
// position after it), from its '#', without trailing blanks; empty when there is none.
template <typename Binds>
std::string first_directive(const std::string& text, Binds binds) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string current = text.substr(start, end - start);
    const std::vector<std::string> words = pragma_words(current);
    if (!words.empty() && binds(words, end + 1)) {
      std::string line = current.substr(current.find('#'));
      while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
      return line;
    }
    start = end + 1;
  }
  return "";
}

}  // namespace

std::string drv_thread_directive_use(const std::string& text) {
  return first_directive(text, [&text](const std::vector<std::string>& words, std::size_t next) {
    if (words[0] != "omp" && words[0] != "acc") return false;
    // Of OpenMP's constructs only the loop ones ("parallel for", "for", "simd", with clauses)
    // are taken: the kernel leaves the loop after them as written, but for the declarations
    // of its body, which would move to the routine and be shared.
    const std::size_t k = words.size() > 1 && words[1] == "parallel" ? 2 : 1;
    const bool loop = words[0] == "omp" && words.size() > k && (words[k] == "for" || words[k] == "simd");
    if (!loop || next >= text.size()) return true;
    const std::size_t body_end = statement_end(text, next);
    return body_end == std::string::npos || declares_in(text, next, body_end);
  });
}

std::string drv_option_directive_use(const std::string& text) {
  static constexpr std::string_view options[] = {"optimize", "target", "push_options", "pop_options", "reset_options"};
  return first_directive(text, [](const std::vector<std::string>& words, std::size_t) {
    return words.size() >= 2 && words[0] == "GCC" &&
           std::find(std::begin(options), std::end(options), words[1]) != std::end(options);
  });
}

std::string drv_charset_option_use(const std::vector<std::string>& arguments, const std::string& text) {
  std::string option;
  for (const std::string& a : arguments) {
    if (a.rfind("-finput-charset=", 0) != 0) continue;
    std::string name = a.substr(16);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    option = name == "utf-8" || name == "utf8" ? std::string() : a;  // the last one holds
  }
  if (option.empty()) return "";
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string() : option;
}

std::string drv_charset_option_warning(const std::string& source, const std::string& option) {
  return "Warning: the option " + option + " for " + source + " is not taken by the kernel; compiled without optimization";
}

std::string drv_thread_directive_warning(const std::string& source, const std::string& use) {
  return "Warning: the directive " + use + " in " + source + " is not taken by the kernel; compiled without optimization";
}

std::string drv_flexible_array_use(const std::string& text) {
  // A stack of the open braces: whether each opens the member list of a structure or union.
  std::vector<bool> members;
  std::string_view last_word, word_before;
  text_reader r{text};
  while (!r.at_end()) {
    if (r.skip_literal_or_comment()) continue;
    const char c = r.peek();
    if (r.skip_directive_line()) continue;  // a line marker or a directive
    if (identifier_start(c)) {
      word_before = last_word;
      last_word = r.identifier();
      continue;
    }
    ++r.pos;
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (c == '{') {
      members.push_back(last_word == "struct" || last_word == "union" || word_before == "struct" ||
                        word_before == "union");
    } else if (c == '}') {
      if (!members.empty()) members.pop_back();
    } else if (c == '[' && !members.empty() && members.back()) {
      const size_t name_end = r.pos - 1;
      r.skip_blanks();
      if (r.peek() == ']') {
        const size_t bound_end = ++r.pos;
        r.skip_blanks();
        if (r.peek() == ';') {
          size_t name = text.find_last_not_of(" \t\n", name_end - 1);
          while (name != std::string::npos && name > 0 && identifier_char(text[name - 1])) --name;
          return name == std::string::npos ? "[]" : text.substr(name, bound_end - name);
        }
      }
    }
    last_word = word_before = "";
  }
  return "";
}

std::string drv_flexible_array_warning(const std::string& source, const std::string& use) {
  return "Warning: a flexible array member (" + use + ") in " + source +
         " is not taken by the kernel; compiled without optimization";
}

std::string drv_bool_use(const std::string& text) { return first_word_of(text, {"_Bool"}); }

std::string drv_bool_use_warning(const std::string& source) {
  return "Warning: the type _Bool in " + source + " is not taken by the kernel; compiled without optimization";
}

std::string drv_float128_use(const std::string& text) { return first_word_of(text, {"_Float128", "__float128"}); }

std::string drv_int128_use(const std::string& user, const std::string& text) {
  const std::string named = first_word_of(user, {"__int128", "__int128_t", "__uint128_t"});
  return named.empty() ? first_word_of(text, {"__int128"}) : named;
}

std::string drv_generic_builtin_use(const std::string& text) {
  return first_word_of(
      text, {"__atomic_load_n",      "__atomic_exchange_n",  "__atomic_add_fetch",   "__atomic_sub_fetch",
             "__atomic_and_fetch",   "__atomic_xor_fetch",   "__atomic_or_fetch",    "__atomic_nand_fetch",
             "__atomic_fetch_add",   "__atomic_fetch_sub",   "__atomic_fetch_and",   "__atomic_fetch_xor",
             "__atomic_fetch_or",    "__atomic_fetch_nand",  "__sync_fetch_and_add", "__sync_fetch_and_sub",
             "__sync_fetch_and_or",  "__sync_fetch_and_and", "__sync_fetch_and_xor", "__sync_fetch_and_nand",
             "__sync_add_and_fetch", "__sync_sub_and_fetch", "__sync_or_and_fetch",  "__sync_and_and_fetch",
             "__sync_xor_and_fetch", "__sync_nand_and_fetch", "__sync_val_compare_and_swap",
             "__sync_lock_test_and_set",
             // Their answer depends on the type of their third operand, which the kernel's constant
             // folding and propagation do not keep ((signed char) 0 becomes 0, an int).
             "__builtin_add_overflow_p", "__builtin_sub_overflow_p", "__builtin_mul_overflow_p",
             // <tgmath.h>'s macros: the routine it calls, and so the result's type, is chosen by
             // the type of the argument, among complex ones whose types the headers' comments lose.
             "__builtin_tgmath"});
}

namespace {

// From `pos`, just after an opening parenthesis, to its closing one: the position of that ')',
// or npos. Literals and preprocessor lines (the line markers between a macro's pieces) are
// passed over.
size_t closing_parenthesis(const std::string& text, size_t pos) {
  text_reader r{text, pos};
  int depth = 1;
  while (!r.at_end()) {
    if (r.skip_literal_or_comment()) continue;
    const char c = r.peek();
    if (r.skip_directive_line()) continue;
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) return r.pos;
    ++r.pos;
  }
  return std::string::npos;
}

}  // namespace

void drv_assert_statements_as_conditionals(std::string& text) {
  static constexpr std::string_view head = "__extension__ ({ if (";
  static constexpr std::string_view middle = ") ; else __assert_fail (";
  static constexpr std::string_view tail = "); }))";
  struct edit {
    size_t at, length;
    std::string_view by;
  };
  std::vector<edit> edits;
  text_reader r{text};
  while (!r.at_end()) {
    if (r.skip_literal_or_comment()) continue;
    if (text.compare(r.pos, head.size(), head) != 0) {
      ++r.pos;
      continue;
    }
    // The condition, then the call, each up to its parenthesis; anything else stays as it is.
    const size_t condition_end = closing_parenthesis(text, r.pos + head.size());
    if (condition_end == std::string::npos || text.compare(condition_end, middle.size(), middle) != 0) {
      r.pos += head.size();
      continue;
    }
    const size_t call_end = closing_parenthesis(text, condition_end + middle.size());
    if (call_end == std::string::npos || text.compare(call_end, tail.size(), tail) != 0) {
      r.pos += head.size();
      continue;
    }
    edits.push_back({r.pos, head.size(), "((                   "});
    edits.push_back({condition_end, middle.size(), ") ? (void) 0 : __assert_fail ("});
    edits.push_back({call_end, tail.size() - 1, "))   "});
    r.pos = call_end + tail.size();
  }
  for (auto e = edits.rbegin(); e != edits.rend(); ++e) text.replace(e->at, e->length, e->by);
}

namespace {

// The routine a definition's declaration text (up to its body's '{') names, when its shape is the
// plain one: one parenthesised group at the top level (attributes and asm labels aside), right
// after the name. Empty for any other shape (a routine returning a routine's pointer, an
// old-style definition's parameter declarations, a structure's or an initializer's brace).
std::string definition_name(std::string_view declaration) {
  const std::string text(declaration);
  text_reader r{text};
  int depth = 0;
  int groups = 0;
  std::string name, last_word;
  bool word_last = false;  // the last token at the top level was last_word
  while (!r.at_end()) {
    if (r.skip_literal_or_comment() || r.skip_directive_line() || r.skip_space()) continue;
    const char c = r.peek();
    if (identifier_start(c)) {
      const std::string_view word = r.identifier();
      if (depth == 0) {
        last_word = std::string(word);
        word_last = true;
      }
      continue;
    }
    ++r.pos;
    if (c == '(') {
      if (depth++ == 0) {
        const bool attribute = word_last && names_no_routine(last_word);
        if (!attribute) {
          ++groups;
          name = word_last ? last_word : "";
        }
      }
    } else if (c == ')') {
      --depth;
    } else if (c == '=' && depth == 0) {
      return "";  // an initializer
    }
    if (depth == 0 || c == '(') word_last = false;
  }
  constexpr std::array<std::string_view, 11> types{"void", "char", "short", "int", "long", "float",
                                                   "double", "signed", "unsigned", "const", "volatile"};
  if (groups != 1 || name.empty() || std::find(types.begin(), types.end(), name) != types.end()) return "";
  return name;
}

}  // namespace

std::string drv_function_name_arrays(std::string& text) {
  struct use {
    size_t at = 0;
    size_t length = 0;
    size_t body = std::string::npos;  // the '{' of the routine's body; npos: no routine the walk names
  };
  std::vector<use> uses;
  std::vector<std::pair<size_t, std::string>> bodies;  // a routine's '{' and its name
  text_reader r{text};
  int braces = 0, parens = 0;
  size_t start = 0;  // where the file-scope declaration being read begins
  size_t body = std::string::npos;
  while (!r.at_end()) {
    if (r.skip_literal_or_comment()) continue;
    const char c = r.peek();
    if (r.skip_directive_line() || r.skip_number()) continue;
    if (identifier_start(c)) {
      const size_t at = r.pos;
      const std::string_view word = r.identifier();
      if (word == "__func__" || word == "__FUNCTION__" || word == "__PRETTY_FUNCTION__")
        uses.push_back({at, word.size(), braces > 0 ? body : std::string::npos});
      continue;
    }
    ++r.pos;
    if (braces == 0 && c == '(') ++parens;
    if (braces == 0 && c == ')' && parens > 0) --parens;
    if (parens > 0) continue;
    if (c == '{') {
      if (braces == 0) {
        // A definition's body, when its declaration names the routine plainly.
        const std::string name = definition_name(std::string_view(text).substr(start, r.pos - 1 - start));
        body = name.empty() ? std::string::npos : r.pos - 1;
        if (!name.empty()) bodies.emplace_back(body, name);
      }
      ++braces;
    } else if (c == '}' && braces > 0) {
      if (--braces == 0) {
        start = r.pos;
        body = std::string::npos;
      }
    } else if (c == ';' && braces == 0) {
      start = r.pos;
    }
  }
  // From the end back, so that the earlier positions stay valid: each use, and before the uses of
  // a body the array's declaration after its '{'.
  std::string left;
  auto b = bodies.rbegin();
  for (auto u = uses.rbegin(); u != uses.rend(); ++u) {
    if (u->body == std::string::npos) {
      left = text.substr(u->at, u->length);
      continue;
    }
    std::string name = std::string(function_name_array);
    if (name.size() < u->length) name.append(u->length - name.size(), ' ');
    text.replace(u->at, u->length, name);
    const bool last_of_body = std::next(u) == uses.rend() || std::next(u)->body != u->body;
    if (!last_of_body) continue;
    while (b != bodies.rend() && b->first != u->body) ++b;
    if (b != bodies.rend())
      text.insert(u->body + 1, " static const char " + std::string(function_name_array) + "[] = \"" + b->second + "\";");
  }
  return left;
}

namespace {

// The rewrites of the whole preprocessed text for the kernel: __func__ and its kin become the
// routine's own array of its name, and glibc's assert its strict form. The scan for what the
// kernel refuses reads their result, as the kernel will.
void rewrite_for_kernel(std::string& text) {
  drv_function_name_arrays(text);
  drv_assert_statements_as_conditionals(text);
}

}  // namespace

std::string drv_function_name_use(const std::string& text) {
  return first_word_of(text, {"__func__", "__FUNCTION__", "__PRETTY_FUNCTION__"});
}

std::string drv_routine_builtin_use(const std::string& text) {
  return first_word_of(text, {"__builtin_FUNCTION", "__builtin_va_arg_pack", "__builtin_va_arg_pack_len"});
}

std::string drv_routine_builtin_use_warning(const std::string& source, const std::string& use) {
  return "Warning: the builtin " + use + " in " + source + " is not taken by the kernel; compiled without optimization";
}

std::string drv_function_name_use_warning(const std::string& source, const std::string& use) {
  return "Warning: the predefined identifier " + use + " in " + source +
         " is not taken by the kernel; compiled without optimization";
}

std::string drv_generic_builtin_use_warning(const std::string& source, const std::string& use) {
  return "Warning: the type-generic builtin " + use + " in " + source +
         " is not taken by the kernel; compiled without optimization";
}

std::string drv_int128_use_warning(const std::string& source, const std::string& use) {
  return "Warning: the 128-bit integer type (" + use + ") in " + source +
         " is not taken by the kernel; compiled without optimization";
}

std::string drv_float_type_note(const std::string& text) {
  std::string note;
  for (const float_type_definition& f : float_type_definitions) {
    // Used: the word as an identifier outside literals; defined by the text: the word before a ';'
    // (the headers' "typedef float _Float32;").
    bool used = false, defined = false;
    text_reader r{text};
    while (!r.at_end() && !defined) {
      if (r.skip_literal_or_comment()) continue;
      const char c = r.peek();
      if (std::isdigit(static_cast<unsigned char>(c))) {
        while (!r.at_end() && (identifier_char(r.peek()) || r.peek() == '.')) ++r.pos;
        continue;
      }
      if (!identifier_start(c)) {
        ++r.pos;
        continue;
      }
      if (r.identifier() != f.keyword) continue;
      used = true;
      r.skip_blanks();
      defined = r.peek() == ';';
    }
    if (!used || defined) continue;
    if (!note.empty()) note += '\n';
    note += f.definition;
  }
  return note;
}

std::string drv_float128_use_warning(const std::string& source, const std::string& use) {
  return "Warning: the 128-bit floating type (" + use + ") in " + source +
         " is not taken by the kernel; compiled without optimization";
}

std::string drv_typeof_use_warning(const std::string& source, const std::string& use) {
  return "Warning: GNU typeof (" + use + ") in " + source + " is not taken by the kernel; compiled without optimization";
}

std::string drv_complex_use_warning(const std::string& source, const std::string& use) {
  return "Warning: complex arithmetic (" + use + ") in " + source +
         " is not taken by the kernel; compiled without optimization";
}

namespace {

// A line kept from the text: where it starts there and in the kept text, and its length with its
// line end.
struct kept_line {
  std::size_t from = 0;
  std::size_t at = 0;
  std::size_t length = 0;
};

// The user's own lines of a preprocessed text (with headers_instead, the lines of the system
// headers), joined, and where each stands.
std::string user_lines(const std::string& text, std::vector<kept_line>* lines, bool headers_instead = false) {
  std::string kept;
  bool user = true;
  std::string file;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + pos, end - pos);
    const size_t from = pos;
    pos = end + 1;
    line_marker marker;
    if (read_line_marker(line, marker)) {
      // The kind of a file is told where it is entered (flag 1) or returned to (flag 2). A marker
      // without either within the same file only moves the line: a flag 3 there marks the
      // expansion of a system header's macro, which is the user's code.
      if (marker.named && (marker.has(1) || marker.has(2) || marker.name != file)) {
        file = marker.name;
        user = !marker.has(3) && file != "<built-in>" && file != "<command-line>";
      }
      continue;
    }
    if (user == headers_instead) continue;
    if (lines != nullptr) lines->push_back(kept_line{from, kept.size(), line.size() + 1});
    kept.append(line);
    kept += '\n';
  }
  return kept;
}

// The text with the items (found in its kept lines) blanked out; line ends stay.
std::string without_items(const std::string& text, const std::vector<kept_line>& lines,
                          const std::vector<attribute_item>& items) {
  std::string out = text;
  for (const attribute_item& item : items) {
    for (std::size_t p = item.begin; p < item.end; ++p) {
      // The kept line that holds position p of the kept text.
      auto it = std::upper_bound(lines.begin(), lines.end(), p,
                                 [](std::size_t value, const kept_line& l) { return value < l.at; });
      if (it == lines.begin()) continue;
      --it;
      const std::size_t full = it->from + (p - it->at);
      if (p < it->at + it->length && full < out.size() && out[full] != '\n') out[full] = ' ';
    }
  }
  return out;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether the host compiler makes the same object of the unit as the scan preprocessed it (text)
// and of the unit without the user's aligned attributes (without), which is what the kernel sees:
// then those attributes change nothing in this unit, neither a layout its code depends on nor the
// alignment of an object it defines. Both are compiled with the source's compiler arguments,
// without debug information or warnings, in a private directory that is removed afterwards; a
// compile that fails counts as a difference.
bool same_object_without(const std::string& text, const std::string& without, const driver_options& options,
                         const tool_settings& tools) {
  std::error_code ec;
  std::string dir = (std::filesystem::temp_directory_path(ec) / "lorcXXXXXX").string();
  if (ec || mkdtemp(dir.data()) == nullptr) return false;
  const std::vector<std::string> arguments = drv_without_dependency_switches(options.compiler_arguments);
  bool same = true;
  std::string objects[2];
  const std::string* texts[2] = {&text, &without};
  for (int k = 0; k < 2 && same; ++k) {
    const std::string sub = dir + (k == 0 ? "/with" : "/without");
    std::filesystem::create_directory(sub, ec);
    const std::string unit = sub + "/unit.i";
    std::ofstream(unit, std::ios::binary) << *texts[k];
    std::vector<std::string> tokens{tools.compiler, tools.compile_only_switch, unit};
    tokens.insert(tokens.end(), arguments.begin(), arguments.end());
    tokens.insert(tokens.end(), {"-g0", "-w", tools.object_switch + sub + "/unit.o"});
    const driver_command command = drv_make_command(tokens);
    if (options.verbose) std::cout << command.text << "\n";
    same = !ec && platform::run_program(command.argv, sub + "/log", sub + "/log").succeeded();
    objects[k] = same ? file_text(sub + "/unit.o") : std::string();
    same = same && !objects[k].empty();
  }
  std::filesystem::remove_all(dir, ec);
  return same && objects[0] == objects[1];
}

// The attributes whose effect on a unit the host compiler's object shows whole: an alignment, and
// a visibility (visibility("default") changes nothing without -fvisibility=hidden).
bool shown_by_object(const attribute_item& item) {
  const std::string_view base = attribute_base_name(item.name);
  return base == "aligned" || base == "visibility";
}

// Whether the kernel keeps what a header's layout attribute means although the attribute becomes
// a comment: gnu_inline, an integer typedef's mode, whose line gets the type of the mode's size
// (give_mode_typedef_its_type), and an alignment to the alignment of the declared type itself
// (<stddef.h>'s max_align_t: "long double __max_align_ld __attribute__((__aligned__(__alignof__(
// long double))))").
bool kept_by_kernel(const std::string& text, const attribute_item& item) {
  const std::string_view base = attribute_base_name(item.name);
  if (base == "gnu_inline") return true;  // the pre-optimization blanks inline-only bodies itself
  const std::string_view written(text.data() + item.begin, item.end - item.begin);
  if (base == "mode") {
    const size_t from = text.rfind('\n', item.begin) + 1;  // npos + 1 is 0
    const size_t to = std::min(text.find('\n', item.end), text.size());
    std::string line = text.substr(from, to - from);
    const std::string before = line;
    give_mode_typedef_its_type(line);
    return line != before;
  }
  if (base != "aligned") return false;
  const size_t open = written.find('(');
  if (open == std::string_view::npos) return false;
  std::string argument;
  for (char c : written.substr(open)) argument += c == '\t' || c == '\n' ? ' ' : c;
  std::erase(argument, ' ');
  std::string_view a(argument);
  if (!a.starts_with("(__alignof__(") || !a.ends_with("))")) return false;
  const std::string type(a.substr(13, a.size() - 15));
  // The declaration before the attribute: from the last ';', '{' or '}' to the attribute keyword.
  const size_t keyword = text.rfind("__attribute", item.begin);
  if (keyword == std::string::npos) return false;
  const size_t start = text.find_last_of(";{}", keyword);
  std::string declaration;
  for (size_t i = start == std::string::npos ? 0 : start + 1; i < keyword; ++i) {
    const char c = std::isspace(static_cast<unsigned char>(text[i])) ? ' ' : text[i];
    if (c == ' ' && (declaration.empty() || declaration.back() == ' ')) continue;
    declaration += c;
  }
  // The declared type, compared without blanks: the declaration less its last word, the name.
  const size_t last = declaration.find_last_not_of(' ');
  if (last == std::string::npos) return false;
  declaration.erase(last + 1);
  const size_t name = declaration.rfind(' ');
  if (name == std::string::npos) return false;
  std::string declared = declaration.substr(0, name);
  std::erase(declared, ' ');
  return declared == type;
}

}  // namespace

std::string drv_user_lines(const std::string& text) { return user_lines(text, nullptr); }

driver_command drv_attribute_scan_command(const std::string& source, const driver_options& options,
                                          const tool_settings& tools) {
  std::vector<std::string> tokens{tools.compiler, "-E", source};
  // The preprocessing for the kernel writes the dependency files already.
  const std::vector<std::string> arguments = drv_without_dependency_switches(options.compiler_arguments);
  tokens.insert(tokens.end(), arguments.begin(), arguments.end());
  driver_command command = drv_make_command(tokens);
  command.stdout_path = path_attribute_scan_name(source);
  command.text += " > " + path_quote_if_blank(command.stdout_path);
  return command;
}

std::string drv_layout_attribute_warning(const std::string& source, const std::string& attribute) {
  return "Warning: attribute " + attribute + " in " + source +
         " changes layout or meaning; compiled without optimization";
}

driver_command drv_preprocess_command(const std::string& source, const driver_options& options,
                                      const tool_settings& tools) {
  std::vector<std::string> tokens{tools.compiler, tools.preprocess_switch, source};
  // The dependency file and its target are those of the source's compile (cc -c -o OBJECT).
  const std::vector<std::string> arguments = drv_dependency_arguments(options, source);
  tokens.insert(tokens.end(), arguments.begin(), arguments.end());
  driver_command command = drv_make_command(tokens);
  command.stdout_path = path_preprocessed_name(source);
  command.text += " > " + path_quote_if_blank(command.stdout_path);
  return command;
}

void drv_preoptimize_line(std::string& line, bool restrict_keyword) {
  give_mode_typedef_its_type(line);
  replace_host_keywords(line, restrict_keyword);
  replace_compiler_keywords(line);
}

c_dialect drv_c_dialect(const std::vector<std::string>& arguments) {
  c_dialect dialect;
  bool gnu89_inline_given = false, gnu89_inline = false;
  for (const std::string& a : arguments) {
    if (a == "-ansi" || a == "-std=c89" || a == "-std=c90" || a == "-std=gnu89" || a == "-std=gnu90" ||
        a == "-std=iso9899:1990" || a == "-std=iso9899:199409") {
      dialect.c99 = false;
    } else if (a.starts_with("-std=")) {
      dialect.c99 = true;
    } else if (a == "-fgnu89-inline" || a == "-fno-gnu89-inline") {
      gnu89_inline_given = true;
      gnu89_inline = a == "-fgnu89-inline";
    }
  }
  dialect.gnu89_inline = gnu89_inline_given ? gnu89_inline : !dialect.c99;
  return dialect;
}

bool drv_copy_preoptimized(const std::string& from, const std::string& to, const std::string& verbose_line,
                           std::string& error, const std::string& given_note, const c_dialect& dialect) {
  std::ifstream in(from, std::ios::binary);
  if (!in) {
    error = "cannot read " + from;
    return false;
  }
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot write " + to;
    return false;
  }
  if (!verbose_line.empty()) std::cout << verbose_line << "\n";
  // The asm labels are read first: their renames join the note, before the declarations.
  std::vector<std::string> lines;
  asm_label_pass labels;
  inline_only_pass inline_only;
  inline_only.gnu89_inline = dialect.gnu89_inline;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  {
    std::string whole;
    for (const std::string& line : lines) whole += line + '\n';
    rewrite_for_kernel(whole);
    lines.clear();
    for (size_t at = 0; at < whole.size();) {
      const size_t eol = whole.find('\n', at);
      lines.push_back(whole.substr(at, eol - at));
      at = eol + 1;
    }
  }
  comment_multi_line_attributes(lines);
  if (dialect.c99 && !dialect.gnu89_inline) make_c99_inline_definitions_static(lines);
  for (size_t n = 0; n < lines.size(); ++n) {
    inline_only.line(lines[n]);
    labels.line(&lines, n);
  }
  std::string note = given_note;
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  const std::string float_types = drv_float_type_note(text);
  if (!float_types.empty()) note += (note.empty() ? "" : "\n") + float_types;
  for (const auto& [name, symbol] : labels.renames) {
    if (!note.empty()) note += '\n';
    note += "#pragma redefine_extname " + name + " " + symbol;
  }
  bool first = true;
  for (std::string& line : lines) {
    line_marker marker;
    // The note stands after the first line marker, which is written again after it: the source's
    // lines keep their numbers.
    const bool marker_first = first && !note.empty() && read_line_marker(line, marker);
    if (first && !note.empty() && !marker_first) out << note << '\n';
    drv_preoptimize_line(line, dialect.c99);
    out << line << '\n';
    if (marker_first) out << note << '\n' << line << '\n';
    first = false;
  }
  if (first && !note.empty()) out << note << '\n';
  if (in.bad()) {
    error = "cannot read " + from;
    return false;
  }
  out.flush();
  if (!out) {
    error = "cannot write " + to;
    return false;
  }
  return true;
}

namespace {

// What keeps a preprocessed source from the kernel: a layout attribute it uses, or its use of
// complex arithmetic (both empty when the kernel takes it).
struct kernel_refusal {
  bool failed = false;  // a preprocessing failed (reported)
  std::string attribute;
  std::string complex_use;
  std::string complex_name_use;       // in the user's own lines: a complex routine of the headers
  std::string typeof_use;             // in the kernel's own input
  std::string float128_use;
  std::string int128_use;             // in the user's own lines, or computed with anywhere
  std::string generic_builtin_use;    // in the kernel's own input
  std::string function_name_use;      // in the kernel's own input
  std::string routine_builtin_use;    // in the kernel's input, headers too
  std::string asm_operands;           // in the user's own lines
  std::string bool_use;  // in the kernel's own input
  std::string statement_expression;  // in the kernel's own input
  std::string flexible_array;        // in the kernel's own input
  std::string thread_directive;      // in the user's own lines
  std::string option_directive;      // in the user's own lines
  std::string charset_option;        // -finput-charset= of another charset, for a text not all ASCII
  std::vector<std::string> noinline;  // the routines the source marks noinline
  bool refused() const { return !warning(std::string()).empty(); }
  // The warning of the first thing found that the kernel does not take; empty when it takes all.
  std::string warning(const std::string& source) const {
    if (!attribute.empty()) return drv_layout_attribute_warning(source, attribute);
    if (!thread_directive.empty()) return drv_thread_directive_warning(source, thread_directive);
    if (!option_directive.empty()) return drv_thread_directive_warning(source, option_directive);
    if (!charset_option.empty()) return drv_charset_option_warning(source, charset_option);
    if (!complex_use.empty()) return drv_complex_use_warning(source, complex_use);
    if (!typeof_use.empty()) return drv_typeof_use_warning(source, typeof_use);
    if (!float128_use.empty()) return drv_float128_use_warning(source, float128_use);
    if (!int128_use.empty()) return drv_int128_use_warning(source, int128_use);
    if (!generic_builtin_use.empty()) return drv_generic_builtin_use_warning(source, generic_builtin_use);
    if (!function_name_use.empty()) return drv_function_name_use_warning(source, function_name_use);
    if (!routine_builtin_use.empty()) return drv_routine_builtin_use_warning(source, routine_builtin_use);
    if (!complex_name_use.empty()) return drv_complex_use_warning(source, complex_name_use);
    if (!asm_operands.empty()) return drv_asm_operands_warning(source);
    if (!bool_use.empty()) return drv_bool_use_warning(source);
    if (!statement_expression.empty()) return drv_statement_expression_warning(source);
    if (!flexible_array.empty()) return drv_flexible_array_warning(source, flexible_array);
    return "";
  }
  // What the kernel does not take, for a warning.
  std::string what() const {
    if (!attribute.empty()) return "attribute " + attribute;
    if (!complex_use.empty()) return "complex arithmetic (" + complex_use + ")";
    if (!float128_use.empty()) return "the 128-bit floating type (" + float128_use + ")";
    if (!int128_use.empty()) return "the 128-bit integer type (" + int128_use + ")";
    if (!generic_builtin_use.empty()) return "the type-generic builtin " + generic_builtin_use;
    if (!function_name_use.empty()) return "the predefined identifier " + function_name_use;
    if (!routine_builtin_use.empty()) return "the builtin " + routine_builtin_use;
    if (!complex_name_use.empty()) return "complex arithmetic (" + complex_name_use + ")";
    if (!asm_operands.empty()) return "inline assembly with operands or qualifiers";
    if (!bool_use.empty()) return "the type _Bool";
    if (!statement_expression.empty()) return "a GNU statement expression";
    if (!flexible_array.empty()) return "a flexible array member (" + flexible_array + ")";
    if (!thread_directive.empty()) return "the directive " + thread_directive;
    if (!option_directive.empty()) return "the directive " + option_directive;
    if (!charset_option.empty()) return "the option " + charset_option;
    return "GNU typeof (" + typeof_use + ")";
  }
};

kernel_refusal scan_for_kernel(const std::string& source, const driver_options& options, const tool_settings& tools) {
  kernel_refusal refusal;
  const driver_command scan = drv_attribute_scan_command(source, options, tools);
  if (!drv_run_command(scan, options, driver_language::c, "preprocessing " + source)) {
    refusal.failed = true;
    return refusal;
  }
  const std::string text = file_text(scan.stdout_path);
  std::vector<kept_line> lines;
  const std::string user = user_lines(text, &lines);
  std::vector<attribute_item> layout;
  for (attribute_item& item : attribute_items(user))
    if (is_layout_attribute(item.name)) layout.push_back(std::move(item));
  // Aligned and visibility attributes alone go through the kernel when the host compiler shows
  // that they change nothing in this unit; any other layout attribute sends the source around it.
  const bool taken = !layout.empty() && std::all_of(layout.begin(), layout.end(), shown_by_object) &&
                     same_object_without(text, without_items(text, lines, layout), options, tools);
  if (!layout.empty() && !taken) {
    // The warning names an attribute the object test cannot clear, where there is one.
    const auto named = std::find_if(layout.begin(), layout.end(),
                                    [](const attribute_item& item) { return !shown_by_object(item); });
    refusal.attribute = named == layout.end() ? layout.front().name : named->name;
    return refusal;
  }
  refusal.thread_directive = drv_thread_directive_use(user);
  refusal.option_directive = drv_option_directive_use(user);
  refusal.complex_use = drv_complex_use(user);
  // The headers' complex declarations are looked for only where the text has a complex type at all.
  const bool complex_declared = text.find("_Complex") != std::string::npos || text.find("__complex__") != std::string::npos;
  refusal.complex_name_use =
      drv_complex_name_use(user, complex_declared ? drv_complex_declared_names(user_lines(text, nullptr, true))
                                                  : std::vector<std::string>{});
  refusal.float128_use = drv_float128_use(user);
  // GNU typeof in what the kernel reads (the preprocessing for it, made before the scan).
  const std::string kernel_text = file_text(path_preprocessed_name(source));
  const std::string kernel_user_lines = user_lines(kernel_text, nullptr);
  refusal.typeof_use = drv_typeof_use(kernel_user_lines);
  refusal.int128_use = drv_int128_use(user, kernel_text);
  refusal.generic_builtin_use = drv_generic_builtin_use(kernel_text);
  // What the rewrites for the kernel leave: a __func__ outside a routine's body they can name, a
  // statement expression other than glibc's assert.
  std::string rewritten = kernel_text;
  rewrite_for_kernel(rewritten);
  const std::string rewritten_user_lines = user_lines(rewritten, nullptr);
  refusal.function_name_use = drv_function_name_use(rewritten_user_lines);
  refusal.routine_builtin_use = drv_routine_builtin_use(kernel_text);
  refusal.asm_operands = drv_asm_operands_use(user);
  refusal.statement_expression = drv_statement_expression_use(rewritten_user_lines);
  refusal.bool_use = drv_bool_use(kernel_text);
  refusal.flexible_array = drv_flexible_array_use(kernel_text);
  refusal.charset_option = drv_charset_option_use(options.compiler_arguments, kernel_text);
  refusal.noinline = drv_noinline_routines(user);
  if (refusal.refused()) return refusal;
  // The system headers' layout attributes become comments too, which would change what the unit
  // means where it uses what they declare (<sys/epoll.h>'s packed struct epoll_event,
  // <pthread.h>'s aligned cancellation buffer, a vector type). The host compiler's object with and
  // without them shows whether it does; if so, the unit goes around the kernel.
  std::vector<kept_line> header_kept;
  const std::string headers = user_lines(text, &header_kept, true);
  std::vector<attribute_item> dropped;
  for (attribute_item& item : attribute_items(headers))
    if (is_layout_attribute(item.name) && !kept_by_kernel(headers, item)) dropped.push_back(std::move(item));
  if (!dropped.empty() && !same_object_without(text, without_items(text, header_kept, dropped), options, tools))
    refusal.attribute = dropped.front().name;
  return refusal;
}

// The kernel options whose value is a list of files of routines: -inline_from_files= and
// -ipa_from_files=, by their short names (INFF, IPAFF) or by any prefix of the long names that no
// other option shares, in any case. value_start is the position after the '='.
bool names_routine_files(const std::string& option, std::string::size_type& value_start) {
  const std::string::size_type equal = option.find('=');
  if (option.size() < 2 || option[0] != '-' || equal == std::string::npos) return false;
  std::string name = option.substr(1, equal - 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto prefix_of = [&](std::string_view full, std::size_t shortest) {
    return name.size() >= shortest && full.substr(0, name.size()) == name;
  };
  if (name == "inff" || name == "ipaff" || prefix_of("inline_from_files", 13) || prefix_of("ipa_from_files", 10)) {
    value_start = equal + 1;
    return true;
  }
  return false;
}

// Whether the file's first line is a line marker of the preprocessor ("# 0 \"f.c\"").
bool starts_with_line_marker(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return false;
  std::size_t i = 0;
  if (i >= line.size() || line[i++] != '#') return false;
  while (i < line.size() && line[i] == ' ') ++i;
  const std::size_t digits = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  if (i == digits) return false;
  while (i < line.size() && line[i] == ' ') ++i;
  return i < line.size() && line[i] == '"';
}

}  // namespace

bool drv_preoptimize_routine_files(driver_options& options, const tool_settings& tools) {
  bool good = true;
  // A routine file's preprocessing writes no dependency file: those are the sources'.
  driver_options quiet = options;
  quiet.compiler_arguments = drv_without_dependency_switches(options.compiler_arguments);
  // Each file named: the kernel's copy of it, empty when it is left out.
  std::vector<std::pair<std::string, std::string>> copies;
  const auto copy_of = [&](const std::string& file) -> std::string {
    for (const auto& [named, copy] : copies)
      if (named == file) return copy;
    // A text the preprocessor wrote already (a kept copy of lorc's own) goes as it is: preprocessed
    // again, its first line marker would name the copy instead of its source.
    if (starts_with_line_marker(file)) return copies.emplace_back(file, file).second;
    std::string copy = path_preoptimized_name(file);
    const bool source = std::find(options.sources.begin(), options.sources.end(), file) != options.sources.end();
    if (source) {
      // Its own preprocessing made the copy, or showed why the kernel does not take it.
      if (drv_compiles_directly(options, file)) {
        std::cout.flush();
        std::cerr << drv_routine_file_warning(file, "") << "\n";
        copy.clear();
      }
      return copies.emplace_back(file, copy).second;
    }
    options.scratch_files.push_back(path_preprocessed_name(file));
    options.scratch_files.push_back(path_attribute_scan_name(file));
    const driver_command command = drv_preprocess_command(file, quiet, tools);
    kernel_refusal refusal;
    refusal.failed = true;
    if (drv_run_command(command, quiet, driver_language::c, "preprocessing " + file))
      refusal = scan_for_kernel(file, quiet, tools);
    if (refusal.failed) {
      good = false;
      copy.clear();
    } else if (refusal.refused()) {
      std::cout.flush();
      std::cerr << drv_routine_file_warning(file, refusal.what()) << "\n";
      copy.clear();
    } else {
      options.scratch_files.push_back(copy);
      const std::string verbose_line =
          options.verbose ? "Preoptimizing file " + command.stdout_path + " into " + copy : "";
      std::string error;
      if (!drv_copy_preoptimized(command.stdout_path, copy, verbose_line, error, drv_noinline_note(refusal.noinline),
                                 drv_c_dialect(options.compiler_arguments))) {
        drv_report_failure(driver_language::c, "pre-optimization of " + file, error);
        good = false;
        copy.clear();
      }
    }
    return copies.emplace_back(file, copy).second;
  };
  for (std::string& option : options.kernel_options) {
    std::string::size_type start = 0;
    if (!names_routine_files(option, start)) continue;
    std::string list;
    for (std::string::size_type at = start; at <= option.size();) {
      std::string::size_type comma = option.find(',', at);
      if (comma == std::string::npos) comma = option.size();
      const std::string file = option.substr(at, comma - at);
      at = comma + 1;
      if (file.empty()) continue;
      const std::string copy = copy_of(file);
      if (copy.empty()) continue;
      if (!list.empty()) list += ',';
      list += copy;
    }
    option = option.substr(0, start) + list;
  }
  // An option whose every file was left out would name none.
  std::erase_if(options.kernel_options, [](const std::string& option) {
    std::string::size_type start = 0;
    return names_routine_files(option, start) && start == option.size();
  });
  return good;
}

std::string drv_routine_file_warning(const std::string& file, const std::string& reason) {
  if (reason.empty()) return "Warning: " + file + " is compiled without optimization; its routines stay calls";
  return "Warning: " + reason + " in " + file + " is not taken by the kernel; its routines stay calls";
}

preoptimize_result drv_preoptimize_file(const std::string& source, const driver_options& options,
                                        const tool_settings& tools) {
  const driver_command command = drv_preprocess_command(source, options, tools);
  if (!drv_run_command(command, options, driver_language::c, "preprocessing " + source))
    return preoptimize_result::failed;
  std::string note;
  {
    const kernel_refusal refusal = scan_for_kernel(source, options, tools);
    if (refusal.failed) return preoptimize_result::failed;
    note = drv_noinline_note(refusal.noinline);
    const std::string warning = refusal.warning(source);
    if (!warning.empty()) {
      std::cout.flush();
      std::cerr << warning << "\n";
      return preoptimize_result::direct;
    }
  }
  const std::string preoptimized = path_preoptimized_name(source);
  const std::string verbose_line =
      options.verbose ? "Preoptimizing file " + command.stdout_path + " into " + preoptimized : "";
  std::string error;
  if (!drv_copy_preoptimized(command.stdout_path, preoptimized, verbose_line, error, note,
                             drv_c_dialect(options.compiler_arguments))) {
    drv_report_failure(driver_language::c, "pre-optimization of " + source, error);
    return preoptimize_result::failed;
  }
  return preoptimize_result::ready;
}

std::vector<bool> drv_preoptimize_sources(driver_options& options, const tool_settings& tools) {
  std::vector<bool> ready;
  for (const std::string& source : options.sources) {
    const preoptimize_result result = drv_preoptimize_file(source, options, tools);
    if (result == preoptimize_result::direct) options.direct_sources.push_back(source);
    ready.push_back(result != preoptimize_result::failed);
  }
  return ready;
}

}  // namespace lor
