// Call trace: the kernel's frame (the per-file driver, the file start-up, the phase sequences and
// the end-of-unit reports) names every entry of another module that it calls, so that tests can
// check the order of the calls. Recording is off unless a test turns it on; an observer, when
// set, sees each entry as it is called (a test reads switch settings there).
//
// LOR_CALL(f(args)) records the text "f(args)" and then calls f; its value is f's value.
// LOR_PENDING("f(args)") records a step whose module does not provide the entry yet; nothing is
// called, which is what the entry would do to the unit until its module is built.
#pragma once
#include <functional>
#include <string>
#include <vector>

namespace lor {

void call_trace_note(const char* call);

// Clears the record and starts recording.
void call_trace_start();
// Stops recording; the record and the observer stay.
void call_trace_stop();
const std::vector<std::string>& call_trace();
// The observer runs for every entry noted while recording is on (empty: none).
void call_trace_set_observer(std::function<void(const std::string&)> observer);

}  // namespace lor

#define LOR_CALL(call) (::lor::call_trace_note(#call), call)
#define LOR_PENDING(text) ::lor::call_trace_note(text)
