// The reader of a module's records, in parts: memory, texts, tables and
// functions (reader_memory.cpp), the members of a record (reader_members.cpp),
// and the records of each kind: classes and controls (reader_classes.cpp),
// modules and interfaces (reader_modules.cpp), database records
// (reader_database.cpp), and one registration by its kind, with global
// methods, enums and structures (reader_records.cpp).
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "surface/surface.h"

namespace testhost::reading {

using fakehost::RawAttribute;
using fakehost::RawClass;
using fakehost::RawConstant;
using fakehost::RawControl;
using fakehost::RawControlBehaviour;
using fakehost::RawDatabaseCursor;
using fakehost::RawDatabaseEngine;
using fakehost::RawDatabaseTable;
using fakehost::RawDelegate;
using fakehost::RawEnum;
using fakehost::RawEvent;
using fakehost::RawEventInstance;
using fakehost::RawInterface;
using fakehost::RawMethod;
using fakehost::RawMobileControlBehaviour;
using fakehost::RawModule;
using fakehost::RawProperty;
using fakehost::RawStructure;
using fakehost::RegistrationKind;
using fakehost::Word;

std::string Stray(const void* p);

class Reader {
 public:
  Reader(const ModuleSpan& module, Surface* out) : module_(module), out_(out) {}

  void read(const fakehost::RegisteredRecord& reg, size_t index);

 private:
  // --- Reading memory ---------------------------------------------------------

  void problem(const std::string& what) { out_->problems.push_back(where_ + ": " + what); }
  void named(const std::string& scope, const std::string& name);

  bool inside(const void* p, size_t size) const;

  // Copies the first `length` bytes of the record at `p` into a zeroed T.
  template <class T>
  bool copy(const void* p, size_t length, T* out, const char* what) {
    *out = T{};
    if (!inside(p, length)) {
      problem(std::string(what) + " lies outside the module" + Stray(p));
      return false;
    }
    std::memcpy(static_cast<void*>(out), p, std::min(length, sizeof(T)));
    return true;
  }

  bool version(const void* p, uint32_t* v);
  void checkVersion(uint32_t v);
  std::string text(const char* p, const std::string& what, bool required = true);
  FunctionRef function(Word address, const std::string& what);

  // The table of `count` records at `p`, or nothing when it cannot be followed.
  template <class T>
  const T* table(const T* p, int64_t count, const std::string& what) {
    if (count == 0) return nullptr;
    if (count < 0 || count > kMaxRecordCount)
      problem(what + " count " + std::to_string(count) + " is implausible");
    else if (!p) problem(what + " count is " + std::to_string(count) + " but the table is nil");
    else if (!inside(p, sizeof(T) * static_cast<size_t>(count)))
      problem(what + " table lies outside the module" + Stray(p));
    else if (reinterpret_cast<uintptr_t>(p) % alignof(T))
      problem(what + " table is not aligned to " + std::to_string(alignof(T)) + " bytes");
    else return p;
    return nullptr;
  }

  std::vector<std::string> texts(const char* const* p, int64_t count, const std::string& what);
  std::vector<AttributeView> attributes(const RawAttribute* p, int64_t count,
                                        const std::string& what);

  // --- Members ----------------------------------------------------------------

  std::vector<PropertyView> properties(const RawProperty* p, int64_t count,
                                       const std::string& kind);
  std::vector<MethodView> methods(const RawMethod* p, int64_t count, const std::string& kind,
                                  bool declarationsOnly = false);
  MethodView method(const RawMethod& r, const std::string& what, bool declarationOnly = false);
  std::vector<EventView> events(const RawEvent* p, int64_t count);
  std::vector<EventInstanceView> eventInstances(const RawEventInstance* p, int64_t count);
  std::vector<ConstantView> constants(const RawConstant* p, int64_t count);
  std::vector<DelegateView> delegates(const RawDelegate* p, int64_t count);
  EnumView enumeration(const RawEnum& r, const std::string& what);
  std::vector<EnumView> enums(const RawEnum* p, int64_t count);
  StructureView structure(const RawStructure& r, const std::string& what);
  std::vector<StructureView> structures(const RawStructure* p, int64_t count);
  std::vector<NamedFunction> functionFields(const Word* words, size_t n,
                                            const char* const* names);
  std::vector<std::string> interfaceNames(const char* p);

  // --- Records, by kind ------------------------------------------------------

  // One registration by its kind; global methods, enums, structures.
  std::optional<size_t> readKind(RegistrationKind kind, const void* record);
  std::optional<MethodView> readGlobalMethod(const void* record);
  std::optional<EnumView> readEnum(const void* record);
  std::optional<StructureView> readStructure(const void* record);
  // Classes, class extensions and controls.
  std::optional<ClassView> readClass(const void* record, RegistrationKind kind,
                                     const std::string& scope);
  std::optional<ClassView> readControl(const void* record, RegistrationKind kind,
                                       const std::string& scope);
  template <class R>
  void classMembers(const R& record, ClassView* out);
  // Checks across a class's members (reader_checks.cpp): members declared
  // twice, a host-stored property past the class's data, the standard
  // accessor on a shared property (or a module's).
  void memberChecks(const ClassView& c);
  void duplicates(const std::vector<PropertyView>& properties,
                  const std::vector<MethodView>& methods);
  void noStandardAccessor(const std::vector<PropertyView>& properties, const std::string& kind);
  void behaviour(const void* record, RegistrationKind kind, ClassView* c);
  // Modules, with what they hold, and interfaces.
  std::optional<ModuleView> readModule(const void* record, const std::string& scope, int depth);
  void contents(const RawModule& r, const std::string& inner, int depth, ModuleView* out);
  std::optional<InterfaceView> readInterface(const void* record, const std::string& scope);
  // Database engines, cursors and tables.
  std::optional<FunctionRecordView> readEngine(const void* record);
  std::optional<FunctionRecordView> readCursor(const void* record);
  std::optional<FunctionRecordView> readTable(const void* record);

  const ModuleSpan& module_;
  Surface* out_;
  std::string where_;
  std::map<uint64_t, size_t> ids_;  // address -> index in out_->functions
};

}  // namespace testhost::reading
