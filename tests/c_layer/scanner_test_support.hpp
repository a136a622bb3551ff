// Shared by the scanner and token tests: a clean start of the C front end's scanning state, and a
// run of the scanner over a small C text written to a temporary file.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c_layer/c_scanner.hpp"
#include "c_layer/c_tokens.hpp"
#include "c_layer/cpdata.hpp"
#include "c_types/cparser_pools.hpp"
#include "foundation/heap.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/switch_block.hpp"
#include "foundation/thing_manager.hpp"
#include "support/child_process.hpp"

namespace lor::test {

inline void scanner_start_clean() {
  heap_init();
  thing_module_init();
  pool_module_init();
  cparser_pools_forget();
  switch_block_reset();
  cscan_reset();
  c_tokens_reset();
  srcline_clear();
}

// One token as the parser sees it.
struct scanned {
  int32_t code;
  std::string text;  // empty when the token has none
  int32_t line = 0;
  int32_t column = 0;
};

inline bool operator==(const scanned& a, const scanned& b) { return a.code == b.code && a.text == b.text; }
inline std::ostream& operator<<(std::ostream& os, const scanned& s) {
  return os << "{" << s.code << ", \"" << s.text << "\" @" << s.line << ":" << s.column << "}";
}

// Every token up to the end of input, through the parser's entry.
inline std::vector<scanned> scan_all() {
  std::vector<scanned> out;
  for (int guard = 0; guard < 100000; ++guard) {
    const int32_t code = cscan_next_token();
    if (code == 0) break;
    const token_record* t = cscan_current_token();
    out.push_back({code, t->text != nullptr ? t->text : "", t->line, t->column});
  }
  return out;
}

// A fixture that writes the C text to a file, opens it with Lexinit and scans it, capturing what
// the diagnostics write on the error stream.
class scanner_fixture : public ::testing::Test {
 protected:
  void SetUp() override { scanner_start_clean(); }

  void open(const std::string& text, const std::string& name = "t.c") {
    path_ = dir_.file(name);
    write_file(path_, text);
    ASSERT_EQ(Lexinit(path_.c_str()), 0);
  }

  std::vector<scanned> scan(const std::string& text) {
    open(text);
    ::testing::internal::CaptureStderr();
    std::vector<scanned> tokens = scan_all();
    errors_ = ::testing::internal::GetCapturedStderr();
    return tokens;
  }

  const std::string& errors() const { return errors_; }
  const std::string& path() const { return path_; }

  temp_dir dir_;
  std::string path_;
  std::string errors_;
};

}  // namespace lor::test
