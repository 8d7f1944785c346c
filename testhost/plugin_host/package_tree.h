// Reading a package: a .xojo_plugin zip archive, the same tree as a folder,
// or a Build Resources folder, as names inside it and files on disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace testhost {

// Whether `path` is a package: a folder, or a zip archive.
bool IsPackagePath(const std::string& path);

// The package's files by their names inside it ('/' between folders), and
// where each is on disk (a zip archive's entries written out first).
struct Tree {
  std::map<std::string, std::filesystem::path> files;
  std::set<std::string> folders;
  std::filesystem::path scratch;  // the folder the archive was written out to, removed at the end
  ~Tree() {
    std::error_code ec;
    if (!scratch.empty()) std::filesystem::remove_all(scratch, ec);
  }
};

bool ReadTree(const std::string& package, Tree* t, std::string* error);

// A name inside the package split at '/', and its last part.
std::vector<std::string> Split(const std::string& path);
std::string Base(const std::string& path);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& p);

}  // namespace testhost
