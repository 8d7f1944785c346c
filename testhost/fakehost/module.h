// A plug-in module file, loaded as the host loads it (module_loader.cpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace fakehost {

// Loads a module file as a new, separate instance each time (the file is
// copied to a fresh name in the run's folder first), finds REALPluginMain by name and
// unloads on destruction. Errors come back as text, never as a crash.
class Module {
 public:
  using Entry = void (*)(void* (*)(const char*));
  static std::optional<Module> load(const std::string& path, std::string* error);
  Module(Module&&) noexcept;
  Module& operator=(Module&&) noexcept;
  ~Module();
  Entry entry() const { return entry_; }
  void* base() const { return base_; }  // load address, for offsets of functions
  bool contains(const void* address) const;
  // Deletes the temporary copy while the module stays loaded, for a process
  // that ends without unloading it (where the system allows).
  void removeCopy();
  // Unloads the module now (its finalisers run) and deletes the copy;
  // base() and contains() still answer for the range it had, for a fault there.
  void unload();
  // Leaves the module loaded for good (its finalisers never run) and
  // deletes the copy where the system allows.
  void leaveLoaded();
  // Deletes the copy of a load that a fault interrupted.
  static void RemoveInterruptedCopy();
  // Whether `image`, a file the system names for code it ran, is the copy
  // that the last load made (its fresh name is the run's own).
  static bool IsLastCopy(const std::string& image);

 private:
  Module() = default;
  void* handle_ = nullptr;
  void* base_ = nullptr;
  size_t size_ = 0;
  Entry entry_ = nullptr;
  std::string copy_;
};

}  // namespace fakehost
