// Kernel entry: the process entry of lorckern and what happens around the per-file driver. The
// error stream is redirected into "errors.txt" in the current directory, the option arguments are
// rewritten, the signal handlers installed, the run-time layer started, the per-file driver run and
// the run ended through the stop routine; at process exit "errors.txt" is copied to the console.
// The kernel handles one input file per process; its exit status is the exit severity reached.
#pragma once

#include <cstddef>

namespace lor {

constexpr const char* errors_file_name = "errors.txt";

// The process entry; it never returns (the stop routine ends the process).
[[noreturn]] int kernel_main(int argc, char** argv);

// The stack the kernel runs on. The phases walk expression trees recursively, and a statement's
// tree is as deep as its longest chain of operators (a 100,000-term sum is 100,000 levels): the
// stack is reserved, not used, so only the depth a run reaches costs memory.
constexpr std::size_t kernel_stack_bytes = std::size_t{1} << 30;

// kernel_main on a thread of its own with a stack of kernel_stack_bytes (on the caller's stack
// when no such thread can be made); it never returns either.
int kernel_main_on_kernel_stack(int argc, char** argv);

// Rewrites the option arguments in place: in every argument from the second one on that begins
// with '-', the first ':' or '=' after the '-' becomes '='. Any other argument (a path beginning
// with '/' among them) and argument 0 stay as they are.
void kernel_rewrite_arguments(int argc, char** argv);

// Registered with atexit: closes the error stream, opens "errors.txt" again and copies it to
// standard output exactly as it stands ("ERROR OPENING ERROR FILE" when it cannot be opened).
void kernel_echo_error_file();

// The signal handlers. Each writes what the stop routine would write for its stop (report,
// traceback, closing banner, then the echo of "errors.txt") with async-signal-safe calls only and
// ends with _exit: SIGSEGV with severity 3 after the invalid-pointer report and the traceback,
// SIGFPE with severity 4 after the traceback, the others with severity 4. Buffered stdio output of
// other streams is not written, and files are not closed.
void signal_on_segv(int signal_number);
void signal_on_terminate(int signal_number);
void signal_on_fpe(int signal_number);
void signal_on_interrupt(int signal_number);
// SIGSEGV, SIGTERM, SIGFPE, SIGILL and SIGINT, in this order.
void kernel_install_signal_handlers();

}  // namespace lor
