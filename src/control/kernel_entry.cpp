#include "control/kernel_entry.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "control/call_trace.hpp"
#include "control/file_driver.hpp"
#include "control/hook_wiring.hpp"
#include "foundation/kernel_services.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/units.hpp"

namespace lor {
namespace {

constexpr std::size_t echo_piece = 199;

void install(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signal_number, &action, nullptr);
}

struct kernel_arguments {
  int argc;
  char** argv;
};

void* kernel_thread(void* arguments) {
  const auto* a = static_cast<const kernel_arguments*>(arguments);
  kernel_main(a->argc, a->argv);
}

}  // namespace

int kernel_main_on_kernel_stack(int argc, char** argv) {
  pthread_attr_t attributes;
  pthread_t thread;
  kernel_arguments arguments{argc, argv};
  if (pthread_attr_init(&attributes) == 0) {
    if (pthread_attr_setstacksize(&attributes, kernel_stack_bytes) == 0 &&
        pthread_create(&thread, &attributes, kernel_thread, &arguments) == 0) {
      pthread_attr_destroy(&attributes);
      // The kernel ends the process itself; the main thread only waits.
      pthread_join(thread, nullptr);
      return 255;
    }
    pthread_attr_destroy(&attributes);
  }
  kernel_main(argc, argv);
}

void kernel_rewrite_arguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (arg == nullptr || arg[0] != '-') continue;
    for (char* p = arg + 1; *p != '\0'; ++p) {
      if (*p == '=' || *p == ':') {
        *p = '=';
        break;
      }
    }
  }
}

void kernel_echo_error_file() {
  std::fclose(stderr);
  std::FILE* file = std::fopen(errors_file_name, "r+");
  if (file == nullptr) {
    std::fputs("ERROR OPENING ERROR FILE\n", stdout);
    return;
  }
  std::rewind(file);
  char piece[echo_piece];
  std::size_t n = 0;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) std::fwrite(piece, 1, n, stdout);
  std::fflush(stdout);
}

namespace {

// The echo of "errors.txt" for the stops of the signal handlers: the same copy as
// kernel_echo_error_file, with open, read and write only. The error stream is unbuffered, so the
// file holds everything written to it.
void echo_error_file_from_signal() {
  const int fd = ::open(errors_file_name, O_RDWR);
  if (fd < 0) {
    static constexpr char failure[] = "ERROR OPENING ERROR FILE\n";
    (void)!::write(STDOUT_FILENO, failure, sizeof failure - 1);
    return;
  }
  char piece[echo_piece];
  for (;;) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(STDOUT_FILENO, piece + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += w;
    }
  }
  ::close(fd);
}

[[noreturn]] void signal_stop_with_fatal_error2() {
  rt_raise_exit_severity(severity_fatal2);
  rt_signal_terminate(echo_error_file_from_signal);
}

}  // namespace

void signal_on_segv(int /*signal_number*/) {
  // No pointer check of the run-time layer records pointer values, so the last one is 0.
  rt_signal_report_invalid_pointer(0, 0);
  rt_raise_exit_severity(severity_fatal);
  rt_signal_traceback();
  rt_signal_terminate(echo_error_file_from_signal);
}

void signal_on_terminate(int /*signal_number*/) { signal_stop_with_fatal_error2(); }

void signal_on_fpe(int /*signal_number*/) {
  rt_signal_traceback();
  signal_stop_with_fatal_error2();
}

void signal_on_interrupt(int /*signal_number*/) { signal_stop_with_fatal_error2(); }

void kernel_install_signal_handlers() {
  install(SIGSEGV, signal_on_segv);
  install(SIGTERM, signal_on_terminate);
  install(SIGFPE, signal_on_fpe);
  install(SIGILL, signal_on_terminate);
  install(SIGINT, signal_on_interrupt);
}

int kernel_main(int argc, char** argv) {
  kernel_install_hooks();  // the layers' hooks, before anything can report
  // 1, 2: the error stream goes into "errors.txt" for the whole run. Should the file not be
  // made, the run goes on with what it writes there lost, and the echo at exit says so.
  // The stream stays unbuffered, as the error stream is, so that the file always holds what was
  // written: a signal stop copies it without stdio.
  if (std::freopen(errors_file_name, "w+", stderr) == nullptr) (void)std::freopen("/dev/null", "w", stderr);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  std::fputs("\n\n", stderr);
  kernel_set_argv(argc, argv);          // 3
  kernel_rewrite_arguments(argc, argv);  // 4
  kernel_install_signal_handlers();     // 5
  std::setlocale(LC_ALL, "");           // 6; generated numbers never take a decimal comma
  std::setlocale(LC_NUMERIC, "C");
  rt_startup(0, true);                  // 7
  std::atexit(kernel_echo_error_file);  // 8
  LOR_CALL(kernel_process_file());      // 9
  rt_terminate();                       // 10
}

}  // namespace lor
