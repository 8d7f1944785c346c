// The package layout check over synthetic trees: names, kinds and contents
// drawn from the input, handed to the check as package mode hands it a
// package read from disk or an archive. Per input: no sanitizer report, and
// what the check answers belongs to the tree: every module entry is a file
// of the tree with that file's place on disk, its target is what the file's
// header says, every misplaced file is one of the tree's, no problem is
// empty, and a second run answers the same.
//
// Input: byte 0 chooses the package's own name; then entries, each a count
// of parts (1 to 4), each part a byte choosing a name of the package format
// or (from kLiteral on) a literal of up to 8 bytes from the input, then a
// byte whose low bit makes the entry a folder and whose other bits choose a
// file's contents.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "harness.h"
#include "plugin_host/checks/layout.h"
#include "plugin_host/package_tree.h"
#include "sdk/targets.h"

namespace {

namespace fs = std::filesystem;

// A file the tree's entries can point at: its place and the target its
// header names (empty for no module).
struct Content {
  fs::path disk;
  std::string target;
};

std::vector<Content>& Contents() {
  static std::vector<Content> contents;
  return contents;
}

fs::path& Scratch() {
  static fs::path scratch;
  return scratch;
}

std::vector<std::string>& Names() {
  static std::vector<std::string> names;
  return names;
}

void Write(const std::string& file, std::vector<uint8_t> bytes, std::string target) {
  const fs::path p = Scratch() / file;
  std::FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) fuzz::Fail("cannot write a content file", p.string());
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  Contents().push_back({p, std::move(target)});
}

void Put16(std::vector<uint8_t>* b, size_t at, uint16_t v) {
  (*b)[at] = v & 0xFF;
  (*b)[at + 1] = v >> 8;
}

// The smallest headers the formats allow: an ELF header with no program
// headers, and a PE header with no sections and no optional header.
std::vector<uint8_t> Elf(bool wide, uint16_t machine) {
  std::vector<uint8_t> b(64, 0);
  b[0] = 0x7f, b[1] = 'E', b[2] = 'L', b[3] = 'F', b[4] = wide ? 2 : 1, b[5] = 1;
  Put16(&b, 0x12, machine);
  return b;
}

std::vector<uint8_t> Pe(uint16_t machine) {
  std::vector<uint8_t> b(0x80, 0);
  b[0] = 'M', b[1] = 'Z', b[0x3C] = 0x40;
  b[0x40] = 'P', b[0x41] = 'E';
  Put16(&b, 0x44, machine);
  return b;
}

void RemoveScratch() {
  std::error_code ec;
  fs::remove_all(Scratch(), ec);
}

constexpr size_t kMaxEntries = 64;

std::string Part(fuzz::Reader* in) {
  const size_t choice = in->byte();
  if (choice < Names().size()) return Names()[choice];
  std::string s;
  for (size_t n = choice % 8 + 1; n > 0 && in->restSize() > 0; --n) {
    const char c = static_cast<char>(in->byte());
    s += c == '/' || c == '\\' || c == '\0' ? 'x' : c;
  }
  if (s.empty() || s == "." || s == "..") s = "d";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::KeepLog();
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/layout_fuzz.XXXXXX";
  if (!mkdtemp(dir.data())) fuzz::Fail("no scratch folder");
  Scratch() = dir;
  std::atexit(RemoveScratch);
  Write("text", {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e'}, "");
  Write("empty", {}, "");
  for (const testhost::Machine& m : testhost::kMachines) {
    for (bool wide : {false, true}) {
      const testhost::Target* t = testhost::TargetOf(testhost::FileFormat::Elf, m.name);
      Write(std::string("elf") + (wide ? "64-" : "32-") + m.arch, Elf(wide, m.elf), t ? t->name : "");
    }
    const testhost::Target* t = testhost::TargetOf(testhost::FileFormat::Pe, m.name);
    Write(std::string("pe-") + m.arch, Pe(m.pe), t ? t->name : "");
    // The same DLL with one byte more: a WinUI copy that differs.
    std::vector<uint8_t> longer = Pe(m.pe);
    longer.push_back(1);
    Write(std::string("pe-longer-") + m.arch, longer, t ? t->name : "");
  }
  Names() = {testhost::kBuildResources, "build resources", "IDE Resources", "ide resources",
             "Help", "help", "index.html", "Plugin", "Other", "m.dll", "m.so", "x"};
  for (const testhost::PackageFolder& f : testhost::kPackageFolders) {
    Names().push_back(f.name);
    std::string lower = f.name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    Names().push_back(lower);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Reader in(data, size);
  static const char* const kPackages[] = {"p.xojo_plugin", "Build Resources", "d/build resources",
                                         "Plugin"};
  const std::string package = kPackages[in.byte() % 4];
  testhost::Tree t;
  std::map<std::string, std::string> targets;  // a file's name -> its contents' target
  for (size_t n = 0; n < kMaxEntries && in.restSize() > 0; ++n) {
    const size_t parts = in.byte() % 4 + 1;
    std::string name;
    for (size_t i = 0; i < parts; ++i) {
      if (i) t.folders.insert(name);
      name += (i ? "/" : "") + Part(&in);
    }
    const uint8_t kind = in.byte();
    if (kind & 1) {
      t.folders.insert(name);
      continue;
    }
    const Content& c = Contents()[(kind >> 1) % Contents().size()];
    t.files[name] = c.disk;
    targets[name] = c.target;
  }

  testhost::Layout l;
  testhost::CheckLayout(package, t, &l);
  for (const testhost::Entry& e : l.entries) {
    auto file = t.files.find(e.path);
    fuzz::Check(file != t.files.end(), "an entry that is no file of the tree", e.path);
    fuzz::Check(e.disk == file->second, "an entry at another place on disk", e.path);
    fuzz::Check(e.target == targets[e.path], "an entry's target is not its header's",
                e.path + ": " + e.target + " for " + targets[e.path]);
    const std::string tail = "/" + e.folder + "/" + e.file;
    fuzz::Check(!e.folder.empty() && !e.file.empty() && ("/" + e.path).size() >= tail.size() &&
                    ("/" + e.path).compare(e.path.size() + 1 - tail.size(), tail.size(), tail) == 0,
                "an entry's folder and file are not the end of its path", e.path);
  }
  for (const std::string& m : l.misplaced)
    fuzz::Check(t.files.count(m) == 1, "a misplaced file that is no file of the tree", m);
  for (const std::string& p : l.problems) fuzz::Check(!p.empty(), "an empty problem");

  testhost::Layout again;
  testhost::CheckLayout(package, t, &again);
  fuzz::Check(again.problems == l.problems && again.misplaced == l.misplaced &&
                  again.entries.size() == l.entries.size(),
              "a second check of the same tree answers otherwise");
  testhost::HoldsBuildResources(t);
  return 0;
}
