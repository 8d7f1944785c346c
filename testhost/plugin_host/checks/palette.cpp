/*
 * Gathers the picture IDs out of the modules' reports, then looks each one up among the palette's
 * file names; nothing is read from disk. The IDs sit in a map keyed by number, so the lines come
 * out in ascending ID order whatever the order of the modules.
 */
#include "plugin_host/checks/palette.h"

#include <map>

namespace testhost {

namespace {

// Whether a folder of the palette ("" itself, else "Mac/") holds the
// picture's pair of one format.
bool Holds(const std::set<std::string>& files, const std::string& folder, const std::string& id) {
  // Both sizes must be in one folder and one format: a small .tiff beside a large .bmp is no pair.
  for (const char* format : {".tiff", ".bmp"})
    if (files.count(folder + id + "-library-small" + format) &&
        files.count(folder + id + "-library-large" + format))
      return true;
  return false;
}

bool Found(const std::set<std::string>& files, const std::string& id) {
  if (Holds(files, "", id)) return true;
  std::set<std::string> folders;
  // The first slash ends the folder name: "Mac/128-library-small.tiff" gives "Mac/", so files
  // nested deeper are not matched.
  for (const std::string& f : files)
    if (size_t slash = f.find('/'); slash != std::string::npos) folders.insert(f.substr(0, slash + 1));
  for (const std::string& folder : folders)
    if (Holds(files, folder, id)) return true;
  return false;
}

}  // namespace

std::vector<std::string> MissingPictures(const std::string& palette,
                                         const std::set<std::string>& files,
                                         const std::vector<const Json*>& reports) {
  // Each ID, and the control and field that first name it.
  std::map<int64_t, std::string> ids;
  for (const Json* r : reports) {
    if (!r || !r->at("controls").isArray()) continue;
    for (const Json& c : r->at("controls").array())
      for (const char* field : {"toolbarPicture", "toolbarDownPicture"}) {
        const Json& id = c.at(field);
        // ID 0 and non-integer values are passed over, so neither is reported as missing.
        if (id.isInteger() && id.integer() != 0 && !ids.count(id.integer()))
          ids[id.integer()] = "control " + (c.at("name").isString() ? c.at("name").string() : "?") +
                              "'s " + field;
      }
  }
  std::vector<std::string> missing;
  for (const auto& [n, who] : ids) {
    const std::string id = std::to_string(n);
    if (Found(files, id)) continue;
    missing.push_back(who + " " + id + ": no '" + palette + id + "-library-small.tiff' and '" + id +
                      "-library-large.tiff' (nor the .bmp pair), there or in a platform subfolder");
  }
  return missing;
}

}  // namespace testhost
