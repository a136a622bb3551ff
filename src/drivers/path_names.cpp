/*
 * Splits paths into directory, base name and extension, builds the names of a run's scratch files
 * from these parts, tests file names by extension and quotes text for printed command lines. The
 * scratch names go through run_scratch_name, which reads one state shared by the whole process:
 * the scratch directory and the base names already handed out in it. The directory is to be set
 * before the first scratch name is asked for, since a later change gives the same source another
 * name.
 */
#include "drivers/path_names.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>

#include "platform/files.hpp"

namespace lor {
namespace {

size_t last_separator(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t backslash = path.rfind('\\');
  // npos is the largest size_t, so std::max would pick it when only one kind of separator occurs;
  // hence both checks come first.
  if (slash == std::string::npos) return backslash;
  if (backslash == std::string::npos) return slash;
  return std::max(slash, backslash);
}

template <size_t N>
bool extension_in(const std::string& name, const std::array<const char*, N>& list) {
  const std::string ext = path_extension(name);
  return std::any_of(list.begin(), list.end(), [&](const char* e) { return ext == e; });
}

}  // namespace

std::string path_extension(const std::string& path) {
  size_t dot = path.rfind('.');
  return dot == std::string::npos ? path : path.substr(dot + 1);
}

std::string path_directory(const std::string& path) {
  size_t sep = last_separator(path);
  // The separator stays in the result, so that callers can append a file name directly.
  return sep == std::string::npos ? "" : path.substr(0, sep + 1);
}

std::string path_base_name(const std::string& path) {
  size_t sep = last_separator(path);
  size_t start = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = path.rfind('.');
  // A '.' before start belongs to a directory: "x.d/y" has it at 1 with start 4 and gives "y",
  // while "src/a.b.c" gives "a.b".
  if (dot != std::string::npos && dot >= start) return path.substr(start, dot - start);
  return path.substr(start);
}

std::string path_change_extension(const std::string& path, const std::string& extension) {
  return path_directory(path) + path_base_name(path) + "." + extension;
}

std::string path_scratch_name(const std::string& path, const std::string& prefix) {
  return path_directory(path) + prefix + path_base_name(path) + "." + path_extension(path);
}

namespace {

struct scratch_place {
  std::string directory;
  std::map<std::string, std::string> stems;  // source -> the base name its scratch files use
  std::map<std::string, int> taken;          // base name -> how many sources use it
};

scratch_place& place() {
  static scratch_place p;
  return p;
}

// The first request for a path fixes its stem and later ones reuse it under every prefix. The key
// is the path as spelled, so "x.c" and "./x.c" count as two sources.
std::string run_scratch_name(const std::string& path, const std::string& prefix) {
  scratch_place& p = place();
  if (p.directory.empty()) return path_scratch_name(path, prefix);
  auto found = p.stems.find(path);
  if (found == p.stems.end()) {
    const std::string base = path_base_name(path);
    // A new count starts at 0, so the first source gets 1 and keeps its plain base: "a/x.c" then
    // "b/x.c" give "LOPT_x.c" and "LOPT_x_2.c".
    const int n = ++p.taken[base];
    found = p.stems.emplace(path, n == 1 ? base : base + "_" + std::to_string(n)).first;
  }
  return p.directory + "/" + prefix + found->second + "." + path_extension(path);
}

}  // namespace

void path_set_scratch_directory(const std::string& directory) {
  // Drops the stems and counts too, so numbering starts afresh.
  place() = scratch_place{};
  place().directory = directory;
}

const std::string& path_scratch_directory() { return place().directory; }

std::string path_optimized_name(const std::string& path) { return run_scratch_name(path, "LOPT_"); }
std::string path_preprocessed_name(const std::string& path) { return run_scratch_name(path, "LPREP_"); }
std::string path_preoptimized_name(const std::string& path) { return run_scratch_name(path, "LPREO_"); }
std::string path_attribute_scan_name(const std::string& path) { return run_scratch_name(path, "LPREA_"); }
std::string path_kernel_console_name(const std::string& path) { return run_scratch_name(path, "LCON_"); }

bool rcstr_begins_with(const std::string& text, const std::string& prefix) {
  // compare stops at the end of a shorter text, which then differs from the prefix; an empty
  // prefix matches.
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::string path_quote_if_blank(const std::string& text) {
  if (text.find_first_of(" \t") == std::string::npos) return text;
  return "\"" + text + "\"";
}

std::string drv_join_quoted(const std::vector<std::string>& list) {
  std::string joined;
  for (const std::string& element : list) joined += " " + path_quote_if_blank(element);
  return joined;
}

bool drv_is_source_file(const std::string& name) {
  static constexpr std::array<const char*, 3> c_extensions{"c", "cc", "C"};
  return extension_in(name, c_extensions);
}

bool drv_is_source_file_fortran(const std::string& name) {
  static constexpr std::array<const char*, 10> fortran_extensions{
      "f", "for", "fort", "f77", "f90", "F", "FOR", "FORT", "F77", "F90"};
  return extension_in(name, fortran_extensions);
}

bool drv_is_object_or_library(const std::string& name) {
  static constexpr std::array<const char*, 2> object_extensions{"lib", "obj"};
  return extension_in(name, object_extensions);
}

std::string path_short_name(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    close(fd);
  } else {
    platform::create_if_missing(path);
  }
  return path;
}

}  // namespace lor
