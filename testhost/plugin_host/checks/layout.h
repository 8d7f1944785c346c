// The package's layout, as the IDE reads it: where Build Resources is, the
// plug-in folder's entries, the platform folders and their modules, the
// WinUI copies, the Mac and iOS folders and the older Mac ones, and Help.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "plugin_host/package_tree.h"
#include "sdk/targets.h"

namespace testhost {

inline constexpr const char* kBuildResources = "Build Resources";

// One module file of the package and what became of it.
struct Entry {
  std::string path;    // in the package
  std::string folder;  // its platform folder as named in the package
  std::string file;
  std::string target;  // what its header says ("mac-x86-64+mac-arm64" for a fat file), or empty
  bool machO = false;  // a Mac or iOS module, which no plugin-host here runs
  uint64_t size = 0;
  std::filesystem::path disk;
};

// The layout: problems found, and the module files to start.
struct Layout {
  std::string plugin;  // the plug-in's folder name, empty for a Build Resources folder
  std::vector<std::string> problems;
  std::vector<std::string> notes;  // what the IDE accepts or ignores, said but no finding
  std::vector<Entry> entries;
  std::set<std::string> misplaced;  // module files a layout problem names
  // IDE Resources/Controls Palette in the package ("" when the package is a
  // Build Resources folder, which shows none), and its files by their names
  // inside it ("128-library-small.tiff", "Mac/128-library-large.tiff").
  std::string palette;
  std::set<std::string> paletteFiles;
};

void CheckLayout(const std::string& package, const Tree& t, Layout* l);

// Whether a folder of the package is named, in any case, Build Resources or
// a platform folder: else it is no package at all.
bool HoldsBuildResources(const Tree& t);

}  // namespace testhost
