#include "plugin_host/package_tree.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "base/paths.h"
#include "base/zip_read.h"

namespace testhost {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool ReadTree(const std::string& package, Tree* t, std::string* error) {
  std::error_code ec;
  const fs::path root = PathOf(package);
  if (fs::is_directory(root, ec)) {
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      std::string rel = NameOf(fs::relative(it->path(), root, ec));
      std::replace(rel.begin(), rel.end(), '\\', '/');
      if (it->is_directory(ec)) t->folders.insert(rel);
      else t->files[rel] = it->path();
    }
    if (ec) {
      *error = "cannot read " + package + ": " + ec.message();
      return false;
    }
    return true;
  }
  const std::vector<uint8_t> bytes = ReadBytes(root);
  std::string why;
  std::optional<std::vector<ZipEntry>> entries = ReadZip(bytes, &why);
  if (!entries) {
    *error = package + ": " + why;
    return false;
  }
  std::random_device rd;
  t->scratch = fs::temp_directory_path(ec) / ("plugin-host-package-" + std::to_string(rd()));
  for (const ZipEntry& e : *entries) {
    const std::vector<std::string> parts = Split(e.name);
    if (parts.empty() || e.name[0] == '/' ||
        std::any_of(parts.begin(), parts.end(), [](const std::string& p) { return p == ".."; }) ||
        e.name.find('\\') != std::string::npos) {
      *error = package + ": entry '" + e.name + "' is not a relative path inside the archive";
      return false;
    }
    std::string rel;
    for (const std::string& p : parts) rel += (rel.empty() ? "" : "/") + p;
    for (size_t i = 1; i < parts.size(); ++i) {
      std::string dir;
      for (size_t k = 0; k < i; ++k) dir += (k ? "/" : "") + parts[k];
      t->folders.insert(dir);
    }
    if (e.name.back() == '/') {
      t->folders.insert(rel);
      continue;
    }
    fs::path out = t->scratch;
    for (const std::string& p : parts) out /= PathOf(p);
    fs::create_directories(out.parent_path(), ec);
    std::ofstream f(out, std::ios::binary);
    f.write(reinterpret_cast<const char*>(e.data.data()), static_cast<std::streamsize>(e.data.size()));
    if (!f) {
      *error = "cannot write " + NameOf(out) + " from the archive";
      return false;
    }
    t->files[rel] = out;
  }
  return true;
}

std::string Base(const std::string& path) {
  const size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool IsPackagePath(const std::string& path) {
  std::error_code ec;
  const fs::path p = PathOf(path);
  if (fs::is_directory(p, ec)) return true;
  if (!fs::is_regular_file(p, ec)) return false;
  std::ifstream in(p, std::ios::binary);
  char head[4] = {};
  in.read(head, 4);
  return LooksLikeZip(std::vector<uint8_t>(head, head + 4));
}

}  // namespace testhost
