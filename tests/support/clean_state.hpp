// Every test starts clean: one registry of the resets that put each module of the kernel back to
// its start state (the state a fresh test program finds after test_main installed the layers'
// hooks), and the GoogleTest listener that runs them before each test.
//
// The listener runs before the test's fixture is made, so a fixture's constructor and SetUp still
// set up what the test needs on top of the clean state. A module joins the registry with the
// routine that forgets its state; its memory is abandoned with the heap's (heap_init), so no
// reset walks records of an earlier test.
#pragma once
#include <span>

namespace lor::test {

struct module_reset {
  const char* layer;   // foundation, ir, messages, options, analysis, transforms, output, control
  const char* module;  // the module's file name
  void (*reset)();
};

// The resets in layer order, bottom to top; within the foundation the storage managers come
// first, as the kernel starts them.
std::span<const module_reset> module_resets();

// Runs every reset in order, then installs the layers' hooks again (a test may have replaced one).
void clean_state();

// Appends to GoogleTest's listeners one that calls clean_state when each test starts.
void install_clean_state_listener();

}  // namespace lor::test
