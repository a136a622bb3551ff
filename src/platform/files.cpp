/*
 * File operations by path, built on POSIX calls and the C++ filesystem library. They share no
 * state, and a failure comes back as a false result or is dropped.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace lor::platform {

bool move_file(const std::string& from, const std::string& to, std::string& error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  // EXDEV means that the two paths lie on different file systems, which rename cannot cross.
  if (errno != EXDEV) {
    error = std::strerror(errno);
    return false;
  }
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  // The original goes only after the copy succeeded, so a failed copy leaves it in place.
  if (!ec) std::filesystem::remove(from, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  return true;
}

void remove_file(const std::string& path) { std::remove(path.c_str()); }

bool path_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void create_if_missing(const std::string& path) {
  // Without O_TRUNC, an existing file keeps its contents.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) close(fd);
}

bool empty_file(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  close(fd);
  return true;
}

}  // namespace lor::platform
