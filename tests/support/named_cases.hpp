// Small helpers for table-driven tests over parsed C units: the newest symbol of a name, and a
// test name made from a case's description.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "ir/symutil.hpp"

namespace lor::test {

// The newest symbol with the name; a failure (and symbol 1) when there is none.
inline int32_t newest_symbol_named(const std::string& name) {
  for (int32_t n = sym_count(); n >= 1; --n) {
    char buffer[64];
    int32_t length = 0;
    sym_name(n, buffer, 64, length);
    if (std::string(buffer, static_cast<std::size_t>(length)) == name) return n;
  }
  ADD_FAILURE() << "no symbol " << name;
  return 1;
}

// A description made into a test name: every character that is not a letter or digit becomes '_'.
inline std::string case_test_name(const char* description) {
  std::string n;
  for (const char* p = description; *p != '\0'; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

}  // namespace lor::test
