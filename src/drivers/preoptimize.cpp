#include "drivers/preoptimize.hpp"

#include <array>
#include <cctype>
#include <fstream>
#include <iostream>
#include <string_view>

#include "drivers/path_names.hpp"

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
// when __GNUC__ is not defined, are renamed to identifiers of the same length; the rest become
// comments.
constexpr std::array<keyword_replacement, 18> host_keywords{{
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
}};

// Attribute keywords: the keyword and its parenthesised group become one comment, when the group
// closes on the same line.
constexpr std::array<std::string_view, 2> attribute_keywords{"__attribute__", "__attribute"};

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

void replace_host_keywords(std::string& line) {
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

}  // namespace

driver_command drv_preprocess_command(const std::string& source, const driver_options& options,
                                      const tool_settings& tools) {
  std::vector<std::string> tokens{tools.compiler, tools.preprocess_switch, source};
  tokens.insert(tokens.end(), options.compiler_arguments.begin(), options.compiler_arguments.end());
  driver_command command = drv_make_command(tokens);
  command.stdout_path = path_preprocessed_name(source);
  command.text += " > " + path_quote_if_blank(command.stdout_path);
  return command;
}

void drv_preoptimize_line(std::string& line) {
  replace_host_keywords(line);
  replace_compiler_keywords(line);
}

bool drv_copy_preoptimized(const std::string& from, const std::string& to, const std::string& verbose_line,
                           std::string& error) {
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
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    drv_preoptimize_line(line);
    out << line << '\n';
  }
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

bool drv_preoptimize_file(const std::string& source, const driver_options& options, const tool_settings& tools) {
  const driver_command command = drv_preprocess_command(source, options, tools);
  if (!drv_run_command(command, options, driver_language::c, "preprocessing " + source)) return false;
  const std::string preoptimized = path_preoptimized_name(source);
  const std::string verbose_line =
      options.verbose ? "Preoptimizing file " + command.stdout_path + " into " + preoptimized : "";
  std::string error;
  if (!drv_copy_preoptimized(command.stdout_path, preoptimized, verbose_line, error)) {
    drv_report_failure(driver_language::c, "pre-optimization of " + source, error);
    return false;
  }
  return true;
}

std::vector<bool> drv_preoptimize_sources(const driver_options& options, const tool_settings& tools) {
  std::vector<bool> ready;
  for (const std::string& source : options.sources) ready.push_back(drv_preoptimize_file(source, options, tools));
  return ready;
}

}  // namespace lor
