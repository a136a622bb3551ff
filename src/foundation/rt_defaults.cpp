#include "foundation/rt_defaults.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/kernel_services.hpp"
#include "foundation/rt_errors.hpp"

namespace lor {
namespace {

bool blank_or_control(char c) { return static_cast<unsigned char>(c) <= ' '; }

// The extension (from its ".") of a directory entry as a listing line shows it: the text from
// the last "." of the name's last word. Empty when the name has none, or when the listing rules
// (ends trimmed up to blank, no blank or control character in the extension) would not give
// the entry's own name back, so that only names that exist are ever listed.
std::string_view listed_extension(std::string_view name) {
  if (name.empty() || blank_or_control(name.front()) || blank_or_control(name.back())) return {};
  size_t j = name.size();
  while (j > 0 && name[j - 1] != ' ' && name[j - 1] != '.') --j;
  if (j == 0 || name[j - 1] != '.') return {};
  const std::string_view ext = name.substr(j - 1);
  if (std::any_of(ext.begin(), ext.end(), blank_or_control)) return {};
  return ext;
}

bool kind_accepts(char kind, std::string_view ext) {
  switch (kind) {
    case 'c':
    case 'C':
      return ext == ".c";
    case 'b':
    case 'B':
      return ext == ".llib" || ext == ".lib";
    default:
      return false;
  }
}

}  // namespace

void rt_init_defaults() {
  switch_defaults_01();
  switch_defaults_02();
  switch_defaults_03();
  switch_defaults_04();
  switch_defaults_05();
  switch_defaults_06();
  switch_defaults_07();
  switch_defaults_08();
  switch_defaults_09();
  switch_defaults_10();
  switch_defaults_11();
  switch_defaults_12();
  switch_defaults_13();
  switch_defaults_14();
  switch_defaults_15();
}

int32_t file_access(const char* name, int32_t mode) {
  int how = 0;
  switch (mode) {
    case 0: how = F_OK; break;
    case 2: how = W_OK; break;
    case 4: how = R_OK; break;
    case 6: how = R_OK | W_OK; break;
    default: return -1;
  }
  return access(name, how) == 0 ? 0 : -1;
}

int32_t file_test_path(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return -1;
  if (S_ISREG(st.st_mode)) return 0;
  if (S_ISDIR(st.st_mode)) return 1;
  return -1;
}

int32_t CKFILE(const char* text, int32_t& length, const char& kind, char* list) {
  length = std::clamp(length, int32_t{0}, ckfile_max_path_length);
  char path[ckfile_max_path_length + 1];
  std::memcpy(path, text, static_cast<size_t>(length));
  path[length] = '\0';

  const int32_t what = file_test_path(path);
  if (what == -1) return ckfile_not_found;
  if (what == 0) return ckfile_regular_file;

  // The directory's entries that the kind accepts, in byte order.
  DIR* dir = opendir(path);
  if (dir == nullptr) {
    std::perror(path);
    rt_report_io_error("CMDC", "CKFILE", "FILE LIST");
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name.front() == '.') continue;  // hidden names are not listed
    if (kind_accepts(kind, listed_extension(name))) names.emplace_back(name);
  }
  const int read_error = errno;
  closedir(dir);
  if (read_error != 0) {
    errno = read_error;
    std::perror(path);
    rt_report_io_error("CMDC", "CKFILE", "FILE LIST");
  }
  if (names.empty()) return ckfile_no_match;
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return std::strcmp(a.c_str(), b.c_str()) < 0; });

  int32_t used = 0;
  for (const std::string& name : names) {
    const int32_t size = static_cast<int32_t>(name.size());
    const int32_t needed = used == 0 ? size : used + 1 + size;
    if (needed > ckfile_list_length) return ckfile_list_full;
    if (used != 0) list[used++] = ',';
    std::memcpy(list + used, name.data(), name.size());
    used += size;
  }
  std::memset(list + used, ' ', static_cast<size_t>(ckfile_list_length - used));
  return ckfile_list_made;
}

}  // namespace lor
