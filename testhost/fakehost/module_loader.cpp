// Loading a module file as a fresh instance: the file is copied to a new
// name in the run's folder first, so the loader maps it anew, with its own static data,
// however often the same file is loaded.
#include <atomic>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>

#include "fakehost/module.h"
#include "fakehost/module_file.h"
#include "base/paths.h"
#include "base/scratch.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace fakehost {

namespace fs = std::filesystem;

namespace {

int ProcessId() {
#ifdef _WIN32
  return static_cast<int>(GetCurrentProcessId());
#else
  return static_cast<int>(getpid());
#endif
}

// Copies `path` to a file of a name not used before, same extension, in the
// run's own folder, which is removed however the run ends.
std::string CopyToFreshName(const std::string& path, std::string* error) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  const fs::path dir = testhost::ScratchFolder(error);
  if (dir.empty()) return "";
  std::random_device rd;
  std::string ext = testhost::NameOf(testhost::PathOf(path).extension());
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "fakehost-" + std::to_string(ProcessId()) + "-" +
                       std::to_string(counter++) + "-" + std::to_string(rd() % 1000000) + ext;
    fs::path copy = dir / name;
    if (fs::copy_file(testhost::PathOf(path), copy, fs::copy_options::none, ec))
      return testhost::NameOf(copy);
    if (!fs::exists(copy)) break;  // a real failure, not a name clash
  }
  *error = "cannot copy " + path + " to " + testhost::NameOf(dir) + ": " + ec.message();
  return "";
}

#ifndef _WIN32
struct Range {
  uintptr_t address;
  uintptr_t lo = 0;
  uintptr_t hi = 0;
};

// Finds the loaded object whose PT_LOAD segments hold `address`.
int FindSegments(dl_phdr_info* info, size_t, void* data) {
  auto* r = static_cast<Range*>(data);
  uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    lo = std::min(lo, start);
    hi = std::max(hi, static_cast<uintptr_t>(start + ph.p_memsz));
  }
  if (r->address < lo || r->address >= hi) return 0;
  r->lo = lo;
  r->hi = hi;
  return 1;
}
#endif

#ifdef _WIN32
// The loader's error code in words; for a missing dependency, which one.
std::string LoadFailure(DWORD code, const ModuleFile& file) {
  const std::string n = " (error " + std::to_string(code) + ")";
  if (code == ERROR_MOD_NOT_FOUND) {
    std::string missing;
    for (const std::string& dll : file.imports) {
      HMODULE dep = LoadLibraryExA(dll.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
      if (dep) FreeLibrary(dep);
      else missing += (missing.empty() ? "" : ", ") + dll;
    }
    return missing.empty() ? "a module it depends on cannot be found" + n
                           : "a dependency is missing: " + missing + n;
  }
  if (code == ERROR_BAD_EXE_FORMAT) return "not a valid module for this system" + n;
  if (code == ERROR_DLL_INIT_FAILED) return "its initialisation failed" + n;
  if (code == ERROR_PROC_NOT_FOUND) return "a function it imports is missing from a dependency" + n;
  return "the system refused it" + n;
}
#else
// The dynamic loader's message, naming the user's path rather than the
// temporary copy; for a missing dependency, which one.
std::string LoadFailure(std::string why, const std::string& copy, const std::string& path) {
  for (size_t at; (at = why.find(copy)) != std::string::npos;) why.replace(at, copy.size(), path);
  const std::string missing = ": cannot open shared object file";
  if (size_t at = why.find(missing); at != std::string::npos && why.rfind(path, 0) != 0)
    return "a dependency is missing: " + why.substr(0, at);
  return why;
}
#endif

// The copy being loaded, until the loader returns.
std::string g_loading;
std::string g_lastCopy;  // the file name of the last load's copy

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

bool Module::IsLastCopy(const std::string& image) {
  return !g_lastCopy.empty() && FileName(image) == g_lastCopy;
}

void Module::RemoveInterruptedCopy() {
  std::error_code ec;
  if (!g_loading.empty()) std::filesystem::remove(testhost::PathOf(g_loading), ec);
  g_loading.clear();
}

void Module::removeCopy() {
  std::error_code ec;
  if (!copy_.empty() && std::filesystem::remove(testhost::PathOf(copy_), ec)) copy_.clear();
}

std::optional<Module> Module::load(const std::string& path, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  std::error_code ec;
  const fs::path p = testhost::PathOf(path);
  if (fs::is_directory(p, ec)) {
    *error = path + " is a directory, not a module file";
    return std::nullopt;
  }
  if (!fs::exists(p, ec)) {
    *error = "no such module file: " + path;
    return std::nullopt;
  }
  if (!fs::is_regular_file(p, ec)) {
    *error = path + " is not a regular file";
    return std::nullopt;
  }
  const ModuleFile file = ReadModuleFile(path);
  if (std::optional<std::string> why = MismatchOf(path, file)) {
    *error = *why;
    return std::nullopt;
  }
  // Found from the headers before the file is mapped: a loader that maps
  // segments past the end of the file faults on reading them.
  if (file.truncated) {
    *error = "cannot load " + path + ": the file is cut short: its loaded parts end past its end";
    return std::nullopt;
  }
  Module m;
  m.copy_ = CopyToFreshName(path, error);
  if (m.copy_.empty()) return std::nullopt;
  g_loading = m.copy_;
  g_lastCopy = FileName(m.copy_);
#ifdef _WIN32
  HMODULE h = LoadLibraryW(testhost::Wide(m.copy_).c_str());
  g_loading.clear();
  if (!h) {
    *error = "cannot load " + path + ": " + LoadFailure(GetLastError(), file);
    return std::nullopt;  // the destructor deletes the copy
  }
  m.handle_ = h;
  m.base_ = h;
  m.entry_ = reinterpret_cast<Entry>(
      reinterpret_cast<void*>(GetProcAddress(h, "REALPluginMain")));
  auto* image = static_cast<const uint8_t*>(m.base_);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  m.size_ = nt->OptionalHeader.SizeOfImage;
#else
  void* h = dlopen(m.copy_.c_str(), RTLD_NOW | RTLD_LOCAL);
  g_loading.clear();
  if (!h) {
    const char* why = dlerror();
    *error = "cannot load " + path + ": " + LoadFailure(why ? why : "unknown error", m.copy_, path);
    return std::nullopt;
  }
  m.handle_ = h;
  m.entry_ = reinterpret_cast<Entry>(dlsym(h, "REALPluginMain"));
  Dl_info info{};
  if (m.entry_ && dladdr(reinterpret_cast<void*>(m.entry_), &info) && info.dli_fbase) {
    m.base_ = info.dli_fbase;
    Range r{reinterpret_cast<uintptr_t>(m.entry_)};
    if (dl_iterate_phdr(FindSegments, &r))
      m.size_ = r.hi - std::min(r.lo, reinterpret_cast<uintptr_t>(m.base_));
  }
#endif
  if (!m.entry_) {
    *error = "no REALPluginMain in " + path;
    return std::nullopt;
  }
  return m;
}

Module::Module(Module&& o) noexcept
    : handle_(o.handle_), base_(o.base_), size_(o.size_), entry_(o.entry_),
      copy_(std::move(o.copy_)) {
  o.handle_ = nullptr;
  o.base_ = nullptr;
  o.size_ = 0;
  o.entry_ = nullptr;
  o.copy_.clear();
}

Module& Module::operator=(Module&& o) noexcept {
  if (this != &o) {
    Module old(std::move(*this));
    handle_ = o.handle_;
    base_ = o.base_;
    size_ = o.size_;
    entry_ = o.entry_;
    copy_ = std::move(o.copy_);
    o.handle_ = nullptr;
    o.base_ = nullptr;
    o.size_ = 0;
    o.entry_ = nullptr;
    o.copy_.clear();
  }
  return *this;
}

void Module::unload() {
  if (void* h = handle_) {
    handle_ = nullptr;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(h));
#else
    dlclose(h);
#endif
  }
  if (!copy_.empty()) {
    std::error_code ec;
    fs::remove(testhost::PathOf(copy_), ec);
    copy_.clear();
  }
}

void Module::leaveLoaded() {
  removeCopy();
  handle_ = nullptr;
}

Module::~Module() { unload(); }

bool Module::contains(const void* address) const {
  auto a = reinterpret_cast<uintptr_t>(address);
  auto b = reinterpret_cast<uintptr_t>(base_);
  return base_ && a >= b && a - b < size_;
}

}  // namespace fakehost
