// Removes a folder a test made with everything in it, read-only or not.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace quillary::testing {

// Removes `path` and everything below it. Folders a test made read-only
// (a copy of a read-only medium, an extracted disc) are opened to their
// owner first, without following links. False, with what went wrong in
// `problem`, when anything stays behind.
inline bool RemoveTree(const std::string& path, std::string* problem = nullptr) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (!fs::exists(fs::symlink_status(path, error))) return true;
  if (fs::is_directory(fs::symlink_status(path, error))) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(path, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      std::error_code ignored;
      if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
      }
    }
  }
  error.clear();
  fs::remove_all(path, error);
  if (!error && !fs::exists(fs::symlink_status(path, error))) return true;
  if (problem) {
    *problem = path + " cannot be removed: " + (error ? error.message() : "it is still there");
  }
  return false;
}

}  // namespace quillary::testing
