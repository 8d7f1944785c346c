// Reading a package: a .xojo_plugin zip archive, the same tree as a folder,
// or a Build Resources folder, as names inside it and files on disk.
//
// The package is untrusted input. An archive is unpacked entry by entry into
// this run's scratch folder, and only entries whose names are plain relative
// paths on every system are written there, each to a file that did not exist.
// A folder is walked without leaving it: a link is followed only to a file or
// folder inside the package, and a FIFO, device or socket is never opened.
// Two names that one of the systems a package is unpacked on reads as one
// file (the same name, names differing in case, a name cut at a NUL byte, a
// name Windows shortens) are read once. What is refused or read once is a
// layout problem that names it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "base/zip_read.h"

namespace testhost {

// Whether `path` is a package: a folder, or a zip archive.
bool IsPackagePath(const std::string& path);

// The package's files by their names inside it ('/' between folders), and
// where each is on disk (a zip archive's entries written out first).
struct Tree {
  std::map<std::string, std::filesystem::path> files;
  std::set<std::string> folders;
  // What was refused or read once, as layout problems, and the files read
  // that a problem names (their rows fail on the layout).
  std::vector<std::string> problems;
  std::set<std::string> named;
  // A folder package's files reached through a link: name -> the name in
  // the package of the file it links to.
  std::map<std::string, std::string> links;
  std::filesystem::path scratch;  // the folder the archive was written out to, removed at the end
  ~Tree() {
    if (!scratch.empty()) testhost::RemoveTree(scratch);
  }
};

// Reads `package` within `limits`: an archive's directory within them (and
// the archive itself no larger than their total), a folder's entries no more
// than their count. False, with `*error` saying why, when the package cannot
// be read at all.
bool ReadTree(const std::string& package, Tree* t, std::string* error,
              const ZipLimits& limits = {});

// The name `name` is read as where names are most folded: cut at a NUL byte,
// '\' read as '/', empty and "." parts dropped, each part without the dots
// and spaces that end it, letters A-Z in lower case. Two names with one key
// can name one file.
std::string AliasKey(std::string_view name);
// Why the names `a` and `b` of one key name one file.
std::string AliasWhy(std::string_view a, std::string_view b);

// A name inside the package split at '/', and its last part.
std::vector<std::string> Split(const std::string& path);
std::string Base(const std::string& path);

std::vector<uint8_t> ReadBytes(const std::filesystem::path& p);

}  // namespace testhost
