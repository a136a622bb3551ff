// Call trace: the kernel's frame (the per-file driver, the file start-up, the phase sequences and
// the end-of-unit reports) names every step it runs and every entry of another module that it
// calls, so that tests can check which ran and in which order. Recording is off unless a test
// turns it on; an observer, when set, sees each name as it is recorded (a test reads switch
// settings there).
//
// LOR_CALL(f(args)) records the name "f" and then calls f; its value is f's value.
// LOR_PENDING("f") records an entry whose module does not provide it yet; nothing is called, which
// is what the entry would do to the unit until its module is built.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lor {

void call_trace_note(std::string_view name);

// The name of the function a call text calls: the text before its first '('.
consteval std::string_view call_trace_name(std::string_view call) { return call.substr(0, call.find('(')); }

// Clears the record and starts recording.
void call_trace_start();
// Stops recording; the record and the observer stay.
void call_trace_stop();
const std::vector<std::string>& call_trace();
// The observer runs for every name noted while recording is on (empty: none).
void call_trace_set_observer(std::function<void(const std::string&)> observer);

}  // namespace lor

#define LOR_CALL(call) (::lor::call_trace_note(::lor::call_trace_name(#call)), call)
#define LOR_PENDING(name) ::lor::call_trace_note(name)
