// File operations of the drivers and the compiler stand-ins: move by rename, removal, existence.
#pragma once
#include <string>

namespace lor::platform {

// Renames from over to; across file systems the file is copied and the original removed.
// On failure returns false and sets error to the system's reason.
bool move_file(const std::string& from, const std::string& to, std::string& error);

// Removes a file by name; a failure is ignored.
void remove_file(const std::string& path);

// Whether a regular file (or anything stat can see) exists at path.
bool path_exists(const std::string& path);

// Creates the file empty when it does not exist; an existing file is left untouched.
void create_if_missing(const std::string& path);

// Empties the file, creating it when it does not exist. Returns false when that fails.
bool empty_file(const std::string& path);

}  // namespace lor::platform
