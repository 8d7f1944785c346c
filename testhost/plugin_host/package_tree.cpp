/*
 * Reads a package, either a folder or a zip archive, into one Tree that maps relative names with
 * '/' to files on disk. ReadTree chooses the way: a folder is walked in place, an archive is
 * unpacked into a new scratch folder. Both ask Names::Admit before they record a file, so the same
 * rules on clashing names hold for either form. A refused name becomes a problem in the tree and
 * reading goes on; a false return with `error` set ends the whole read.
 */
#include "plugin_host/package_tree.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "base/paths.h"
#include "base/scratch.h"

namespace testhost {

namespace fs = std::filesystem;

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    // Empty parts are dropped, so "/a//b/" gives "a" and "b". Parts such as "." and ".." are kept
    // as they are.
    if (end > at) parts.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::vector<uint8_t> ReadBytes(const fs::path& p) {
  // A file that does not open yields no bytes, just as an empty file does; the caller learns of it
  // from what it makes of the bytes.
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  // Lowers ASCII letters alone, whatever the locale, so the bytes of UTF-8 names pass unchanged.
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view CutAtNul(std::string_view s) { return s.substr(0, s.find('\0')); }

// Joins the first `count` parts: a, b, c with a count of 2 gives "a/b". `count` must not exceed
// the number of parts.
std::string Joined(const std::vector<std::string>& parts, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// The names read so far, by their keys: a second name of one key, or a
// name that is no plain relative path, is a problem and is not read.
class Names {
 public:
  // `notRead` is kept as a pointer and ends each problem's text, so it must outlive the object;
  // the callers pass literals.
  Names(Tree* t, const char* notRead) : t_(t), notRead_(notRead) {}

  // Whether `name` (a folder's when `folder`, without its trailing '/') is
  // read. Folders of one key hold their files apart on a system that tells
  // them apart; where it does not, their files' own keys meet.
  bool Admit(const std::string& name, bool folder) {
    // A known key is settled first. Two folders may share one, and the second spelling is recorded
    // as well; in other pairings the later name is refused and the earlier one stays.
    if (const Seen* s = Find(name)) {
      if (s->folder && folder) {
        Add(name, true);
        return true;
      }
      Alias(name, folder, *s);
      return false;
    }
    // The '/' is put back for a folder, so that UnportableName judges it as one.
    if (std::optional<std::string> why = UnportableName(folder ? name + "/" : name)) {
      Problem("'" + name + "' is not a plain relative path (" + *why + ")");
      return false;
    }
    // Its folders: none of them a file's name.
    const std::vector<std::string> parts = Split(name);
    // For "a/b/c" this looks up "a" and then "a/b". If either is already known as a file, the new
    // name cannot lie beneath it.
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string dir = Joined(parts, i);
      const Seen* s = Find(dir);
      if (s && !s->folder) {
        Alias(name, folder, *s, dir);
        return false;
      }
    }
    // Parents are recorded only after the checks have passed, so a refused name leaves no folders
    // behind.
    for (size_t i = 1; i < parts.size(); ++i) Add(Joined(parts, i), true);
    Add(name, folder);
    return true;
  }

  void Problem(const std::string& text) { t_->problems.push_back(text + "; it is " + notRead_); }

 private:
  // What a key was first used for: the spelling that came first, and whether it was a folder.
  struct Seen {
    std::string name;
    bool folder;
  };

  const Seen* Find(const std::string& name) const {
    auto it = seen_.find(AliasKey(name));
    return it == seen_.end() ? nullptr : &it->second;
  }
  void Add(const std::string& name, bool folder) {
    // `emplace` does nothing for a key already present, so the first spelling stays the one that
    // problems cite.
    seen_.emplace(AliasKey(name), Seen{name, folder});
    if (folder) t_->folders.insert(name);
  }
  // `name` not read: it (a folder's when `folder`), or its folder `as`,
  // names what `s` names.
  void Alias(const std::string& name, bool folder, const Seen& s, const std::string& as = "") {
    const std::string& mine = as.empty() ? name : as;
    // If `as` is given, the clash is with a folder on the way to `name`, so this side counts as a
    // folder even when `name` is a file.
    const bool mineFolder = folder || !as.empty();
    const std::string whole = as.empty() ? "" : " ('" + name + "')";
    // Marks the file already read as one that a refused name also points to.
    if (!s.folder) t_->named.insert(s.name);
    // The cases run from same spelling and kind, through same spelling, to same kind, and last to
    // neither. "A.txt" after the file "a.txt" reaches the third: two files that are one where
    // names differ only in case.
    if (mine == s.name && mineFolder == s.folder) {
      Problem("'" + name + "' is in the package twice");
    } else if (mine == s.name) {
      Problem("'" + mine + "' is both a file and a folder" + whole);
    } else if (mineFolder == s.folder) {
      Problem("'" + mine + "' and '" + s.name + "' are one file where " + AliasWhy(mine, s.name) +
              whole);
    } else {
      Problem(std::string("the ") + (mineFolder ? "folder" : "file") + " '" + mine + "' and the " +
              (s.folder ? "folder" : "file") + " '" + s.name + "' are one name where " +
              AliasWhy(mine, s.name) + whole);
    }
  }

  Tree* t_;
  const char* notRead_;
  std::map<std::string, Seen> seen_;
};

// A fresh folder for the unpacked archive inside this run's scratch folder.
bool MakeUnpackFolder(Tree* t, std::string* error) {
  const fs::path& scratch = ScratchFolder(error);
  if (scratch.empty()) return false;
  std::error_code ec;
  for (int n = 0; n < 1000; ++n) {
    const fs::path p = scratch / ("package-" + std::to_string(n));
    // `create_directory` returns false without an error if the folder exists, and the next number
    // is tried. A real error ends the loop, since another number would not help.
    if (fs::create_directory(p, ec)) {
      t->scratch = p;
      return true;
    }
    if (ec) break;
  }
  *error = "cannot make a folder in " + NameOf(scratch) + (ec ? ": " + ec.message() : "");
  return false;
}

bool ReadArchive(const std::string& package, const ZipLimits& limits, Tree* t,
                 std::string* error) {
  const fs::path file = PathOf(package);
  std::error_code ec;
  // Deflate stores what it cannot shrink with a little framing: an archive
  // larger than its entries may hold, plus a sixteenth, holds something else.
  const uint64_t most = limits.totalBytes + limits.totalBytes / 16 + (uint64_t{1} << 20);
  const uint64_t size = fs::file_size(file, ec);
  // With a limit of 1600 MiB the archive may take 1600 + 100 + 1 = 1701 MiB. Testing this first
  // keeps a larger file from being loaded whole below.
  if (!ec && size > most) {
    *error = package + ": the archive is " + std::to_string(size) + " bytes, more than its " +
             std::to_string(limits.totalBytes) + " unpacked bytes may take (--max-unpacked)";
    return false;
  }
  const std::vector<uint8_t> bytes = ReadBytes(file);
  std::string why;
  // The directory is read before the scratch folder is made, so an archive that fails here leaves
  // no folder behind.
  const std::optional<std::vector<ZipItem>> items = ReadZipDirectory(bytes, limits, &why);
  if (!items) {
    *error = package + ": " + Printable(why);
    return false;
  }
  if (!MakeUnpackFolder(t, error)) return false;
  Names names(t, "not unpacked");
  for (const ZipItem& item : *items) {
    // A trailing '/' marks a folder entry; it is cut off because Names takes folder names without
    // it.
    const bool folder = !item.name.empty() && item.name.back() == '/';
    const std::string name = folder ? item.name.substr(0, item.name.size() - 1) : item.name;
    // Admit has to be called for folders too, as it records them; they are then skipped because
    // they have no content to write.
    if (!names.Admit(name, folder) || folder) continue;
    const std::optional<std::vector<uint8_t>> data = ReadZipItem(bytes, item, &why);
    if (!data) {
      *error = package + ": " + Printable(why);
      return false;
    }
    // Built part by part from the admitted name, so the separators are the platform's own.
    fs::path out = t->scratch;
    for (const std::string& p : Split(name)) out /= PathOf(p);
    fs::create_directories(out.parent_path(), ec);
    const std::string_view content(reinterpret_cast<const char*>(data->data()), data->size());
    if (!WriteNewFile(out, content, error)) return false;
    // Recorded after the write has succeeded, so a name in `files` has its content on disk.
    t->files[name] = out;
  }
  return true;
}

// What a folder entry is when it is neither a file nor a folder.
const char* EntryKind(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block: return "a block device";
    case fs::file_type::character: return "a character device";
    case fs::file_type::not_found: return "a link to nothing";
    default: return "neither a file nor a folder";
  }
}

// Whether `inner` is `outer` or lies inside it (both canonical).
bool Within(const fs::path& inner, const fs::path& outer) {
  // Compares part by part, not as text: "/a/bc" is not inside "/a/b" although the strings share a
  // beginning. `inner` lies within once all parts of `outer` have been matched.
  auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return o == outer.end();
}

// A package folder walked by its names, within it: links followed only to
// what lies inside it and is not a folder that holds the link (a loop).
class FolderWalk {
 public:
  // `limits` is held by reference and must outlive the walk.
  FolderWalk(const fs::path& root, const ZipLimits& limits, Tree* t)
      : root_(root), limits_(limits), t_(t), names_(t, "not read") {}

  bool Walk(std::string* error) {
    std::error_code ec;
    // Within compares canonical paths, so the root is resolved once here, before links are tested
    // against it.
    top_ = fs::canonical(root_, ec);
    if (ec) {
      *error = "cannot read " + NameOf(root_) + ": " + ec.message();
      return false;
    }
    // The top folder counts as open from the start, so a link back to the package itself is found
    // to be a loop.
    open_.push_back(top_);
    return Folder(root_, "", error);
  }

 private:
  bool Folder(const fs::path& dir, const std::string& prefix, std::string* error) {
    std::error_code ec;
    std::vector<fs::path> children;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      children.push_back(it->path());
    if (ec) {
      *error = "cannot read " + NameOf(dir) + ": " + ec.message();
      return false;
    }
    // A directory iterator gives no fixed order. Sorting makes each run meet the names alike,
    // which matters because the first of two clashing names is the one kept.
    std::sort(children.begin(), children.end());
    for (const fs::path& child : children) {
      // Counts entries across all folders, refused ones and those reached again through links
      // included, so links cannot stretch the walk past the limit.
      if (++count_ > limits_.entries) {
        *error = NameOf(root_) + ": more than " + std::to_string(limits_.entries) +
                 " entries in the package";
        return false;
      }
      if (!Entry(child, prefix + NameOf(child.filename()), error)) return false;
    }
    return true;
  }

  // Returns false only where the walk has to stop; an entry that is refused becomes a problem and
  // returns true, so its neighbours are still read.
  bool Entry(const fs::path& path, const std::string& name, std::string* error) {
    std::error_code ec;
    // `symlink_status` describes the link itself; following it here would hide that the entry is a
    // link.
    fs::file_status st = fs::symlink_status(path, ec);
    fs::path real = path;
    std::string linked;  // the name in the package it links to
    if (fs::is_symlink(st)) {
      const std::string says = NameOf(fs::read_symlink(path, ec));
      // Resolves the whole chain of links, and fails if it leads nowhere or round in a circle.
      real = fs::canonical(path, ec);
      if (ec) {
        names_.Problem("'" + name + "' is a link to nothing ('" + says + "')");
        return true;
      }
      if (!Within(real, top_)) {
        names_.Problem("'" + name + "' is a link out of the package ('" + says + "')");
        return true;
      }
      linked = NameOf(fs::relative(real, top_, ec));
      // Names in the tree use '/', while a relative path on Windows comes with '\\'.
      std::replace(linked.begin(), linked.end(), '\\', '/');
      st = fs::status(real, ec);
    }
    if (fs::is_directory(st)) {
      // A plain folder is resolved as well, since `open_` must hold canonical paths for the test
      // below.
      if (linked.empty()) real = fs::canonical(path, ec);
      // A folder that contains one being walked would lead back to it. In P/a/b, a link to P/a is
      // refused because P/a is open; a link to a sibling P/c is not, and its files are read under
      // the link's name too.
      for (const fs::path& open : open_)
        if (Within(open, real)) {
          names_.Problem("'" + name + "' is a link to '" + (linked.empty() ? "." : linked) +
                         "', a folder that holds it: a loop");
          return true;
        }
      if (!names_.Admit(name, true)) return true;
      // Open just while its contents are walked. Left in the list, it would make a later link to
      // it look like a loop.
      open_.push_back(real);
      const bool ok = Folder(real, name + "/", error);
      open_.pop_back();
      return ok;
    }
    if (!fs::is_regular_file(st)) {
      names_.Problem("'" + name + "' is " + (linked.empty() ? "" : "a link to ") +
                     EntryKind(st.type()) + (linked.empty() ? "" : " ('" + linked + "')") +
                     ", not a file");
      return true;
    }
    if (!names_.Admit(name, false)) return true;
    // The name is the one inside the package, the path is where the content really lies; for a
    // link, `links` also keeps the package name it leads to.
    t_->files[name] = real;
    if (!linked.empty()) t_->links[name] = linked;
    return true;
  }

  fs::path root_, top_;
  const ZipLimits& limits_;
  Tree* t_;
  Names names_;
  size_t count_ = 0;
  std::vector<fs::path> open_;  // the folders being walked, canonical, outermost first
};

bool ReadFolder(const std::string& package, const ZipLimits& limits, Tree* t,
                std::string* error) {
  FolderWalk walk(PathOf(package), limits, t);
  return walk.Walk(error);
}

}  // namespace

std::string AliasKey(std::string_view name) {
  // The key under which names meet: "Dir./A.TXT" gives "dir/a.txt". The name is cut at a NUL and
  // its backslashes turned before it is split, so both count as they would where a system reads
  // them so.
  std::string s(CutAtNul(name));
  std::replace(s.begin(), s.end(), '\\', '/');
  std::string key;
  for (std::string part : Split(s)) {
    if (part == ".") continue;
    // Windows drops dots and spaces at the end of a name. A part made of nothing else, such as
    // "..", is kept whole, or it would vanish from the key.
    std::string trimmed = part;
    while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
    key += (key.empty() ? "" : "/") + Lower(trimmed.empty() ? part : trimmed);
  }
  return key;
}

std::string AliasWhy(std::string_view a, std::string_view b) {
  // Meant for two names with the same AliasKey. The reasons are tried from the narrowest, and what
  // neither explains, such as "a." beside "a", falls to Windows' reading of names.
  if (a != b && CutAtNul(a) == CutAtNul(b)) return "a NUL byte ends a name";
  if (Lower(a) == Lower(b)) return "names differ only in case";
  return "Windows reads the names alike";
}

bool ReadTree(const std::string& package, Tree* t, std::string* error, const ZipLimits& limits) {
  std::error_code ec;
  // A path that is no folder, a missing one included, goes to ReadArchive, which reports what is
  // wrong with it.
  if (fs::is_directory(PathOf(package), ec)) return ReadFolder(package, limits, t, error);
  return ReadArchive(package, limits, t, error);
}

std::string Base(const std::string& path) {
  const size_t at = path.rfind('/');
  // A name without '/' is returned whole.
  return at == std::string::npos ? path : path.substr(at + 1);
}

bool IsPackagePath(const std::string& path) {
  std::error_code ec;
  const fs::path p = PathOf(path);
  // Any folder counts as a package path; a regular file is judged by its first four bytes.
  if (fs::is_directory(p, ec)) return true;
  if (!fs::is_regular_file(p, ec)) return false;
  std::ifstream in(p, std::ios::binary);
  // Zeroed first, so a file shorter than four bytes is compared with zeros in the places it did
  // not fill.
  char head[4] = {};
  in.read(head, 4);
  return LooksLikeZip(std::vector<uint8_t>(head, head + 4));
}

}  // namespace testhost
