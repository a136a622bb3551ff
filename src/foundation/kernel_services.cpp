#include "foundation/kernel_services.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/tmpfile.hpp"
#include "foundation/rt_errors.hpp"
#include "foundation/scratch_files.hpp"
#include "foundation/symbol_cache.hpp"

namespace lor {
namespace {

// The kernel's version text (release, build identifier, build date) and the version of the data
// format of the inline/IPA library files; every place that shows or compares a version takes it
// from here.
constexpr char kernel_version_text[] = "5.1 l010300 971020";
constexpr char library_data_format_text[] = "Data 0100.0000";

// Copies the first min(capacity, the text's length) characters of the text; returns false.
template <std::size_t N>
bool copy_version_text(const char (&text)[N], char* buffer, int32_t& length, int32_t capacity) {
  constexpr int32_t text_length = static_cast<int32_t>(N - 1);
  const int32_t n = std::clamp(capacity, int32_t{0}, text_length);
  for (int32_t i = 0; i < n; ++i) buffer[i] = text[i];
  length = n;
  return false;
}

struct kernel_args {
  int argc = 0;
  char** argv = nullptr;
};
kernel_args args;

// The private directory that holds every temporary and scratch file of the run. It is made
// once (mkdtemp, mode 0700) by the first name that needs it; only the process that made it
// removes it.
struct temp_names {
  bool dir_made = false;
  pid_t owner = 0;
  std::string dir;
  uint32_t calls = 0;  // makes every name fresh, as a system temporary name would be
  std::string name;    // the one buffer that every call overwrites
};
temp_names temps;

struct close_state {
  bool closed = false;
};
close_state closing;

void make_private_dir() {
  char pattern[] = "/tmp/lor-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror(pattern);
    rt_report_io_error("KERNEL", "TMPNAME", "MAKE TEMPORARY DIRECTORY");
  }
  temps.dir = pattern;
  temps.dir_made = true;
  temps.owner = getpid();
}

// Removes the private directory when it is empty and belongs to this process.
void remove_private_dir() {
  if (!temps.dir_made || temps.owner != getpid()) return;
  if (rmdir(temps.dir.c_str()) == 0 || errno == ENOENT) {
    temps.dir_made = false;
    temps.dir.clear();
  }
}

}  // namespace

void kernel_set_argv(int argc, char** argv) {
  args.argc = argc;
  args.argv = argv;
}
char** kernel_argv() { return args.argv; }
int kernel_argc() { return args.argc; }

void kernel_close_files_at_exit() {
  if (closing.closed) return;
  closing.closed = true;
  EXPRMV();
  SIOCLS();
  sor_close();
  scratch_close_all();
  remove_private_dir();
}

void kernel_close_files_reset() { closing.closed = false; }

const char* tmp_make_name(const char* suffix) {
  if (!temps.dir_made || temps.owner != getpid()) make_private_dir();
  temps.calls = temps.calls + 1u;  // unsigned: wraps instead of overflowing
  temps.name = temps.dir + "/t" + std::to_string(temps.calls) + "." + (suffix != nullptr ? suffix : "");
  return temps.name.c_str();
}

// No developer debug flag is ever set in this system, so every query answers the caller's
// default (the second argument); the phase and routine arguments do not matter then.
int32_t debug_flag_value(counted_string /*name*/, int32_t default_value, int32_t /*any_phase*/,
                         int32_t /*any_routine*/) {
  return default_value;
}

bool version_get_text(char* buffer, int32_t& length, const int32_t& max_length) {
  return copy_version_text(kernel_version_text, buffer, length, max_length);
}

bool version_get_data_format(char* buffer, int32_t& length, const int32_t& max_length) {
  return copy_version_text(library_data_format_text, buffer, length, max_length);
}

// The switch block's member initialisers already hold every default these would store.
void switch_defaults_01() {}
void switch_defaults_02() {}
void switch_defaults_03() {}
void switch_defaults_04() {}
void switch_defaults_05() {}
void switch_defaults_06() {}
void switch_defaults_07() {}
void switch_defaults_08() {}
void switch_defaults_09() {}
void switch_defaults_10() {}
void switch_defaults_11() {}
void switch_defaults_12() {}
void switch_defaults_13() {}
void switch_defaults_14() {}
void switch_defaults_15() {}

}  // namespace lor
