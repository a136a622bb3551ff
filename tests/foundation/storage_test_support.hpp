// Shared by the tests of the storage managers: a clean start, and the check of an internal error.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/heap.hpp"
#include "foundation/pool_manager.hpp"
#include "foundation/sparse_assoc.hpp"
#include "foundation/thing_manager.hpp"
#include "support/child_process.hpp"
#include "support/message_setup.hpp"

namespace lor::test {

// The storage managers' initialisers in their start-up order.
inline void storage_modules_init() {
  thing_module_init();
  pool_module_init();
  sparse_assoc_module_init();
}

// The storage managers over a fresh heap.
inline void storage_start_clean() {
  heap_init();
  storage_modules_init();
}

// Runs body in a child process with the message system and the storage managers started clean;
// the internal error with this text must stop the run with exit severity 3. A message keeps the
// first 30 characters of its text, written without trailing blanks.
inline void expect_internal_error(const std::string& text, const std::function<void()>& body) {
  child_result r = run_in_child([&] {
    start_messages();
    storage_modules_init();
    body();
  });
  EXPECT_EQ(r.status, 3) << text;
  std::string kept = text.substr(0, msg_param_length);
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  const std::string line = " ### Internal Error : " + kept + "\n";
  EXPECT_NE(r.err.find(line), std::string::npos) << "expected \"" << line << "\" in: " << r.err;
}

}  // namespace lor::test
