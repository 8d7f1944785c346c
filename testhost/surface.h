// The surface a module registered, read from the records the fake host was
// handed. Records are read defensively: nil or out-of-module pointers and
// implausible counts become problems and are not followed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "declaration.h"
#include "json.h"
#include "record_view.h"

namespace testhost {

// Where the module lies, to tell its functions and data from anything else.
struct ModuleSpan {
  const void* base = nullptr;
  std::function<bool(const void*)> contains;  // empty: everything counts as inside
};

// One function field: "nil", "direct" (all ones) or "fn#K".
struct FunctionRef {
  std::string id;
  uint64_t address = 0;
  int64_t offset = 0;  // from the module base
  bool inside = false;
  bool callable() const { return id.rfind("fn#", 0) == 0; }
  std::string text() const;  // "fn#3 +0x1a40", "fn#4 outside", "nil", "direct"
};

struct FunctionInfo {
  std::string id;
  uint64_t address = 0;
  int64_t offset = 0;  // from the module base
  bool inside = false;
};

struct PropertyView {
  std::string name, type;
  std::optional<TypeRef> parsedType;
  uint32_t flags = 0;
  FunctionRef getter, setter;
  int64_t parameter = 0;
  int64_t attributeCount = 0;
  bool zeroWordsZero = true;
  std::vector<std::string> nonZeroWords;  // the offsets ("+0x68") of those that are not
};

struct MethodView {
  std::string declaration;
  std::optional<Declaration> parsed;
  uint32_t flags = 0;
  FunctionRef function, setter;
  bool zeroWordsZero = true;
  std::vector<std::string> nonZeroWords;  // the offsets ("+0x68") of those that are not
};

struct TextView {  // an event or a constant
  std::string declaration;
  bool zeroWordsZero = true;
  std::vector<std::string> nonZeroWords;  // the offsets ("+0x68") of those that are not
};

struct ClassView {
  std::string name;
  std::optional<std::string> superclass;
  bool superclassRegistered = false;  // by this module, before or after this class
  uint32_t recordVersion = 0, flags = 0;
  uint32_t zero4 = 0;  // the 4 bytes after the version on 64-bit targets; 0 on 32-bit ones
  uint64_t dataSize = 0, last = 0;
  FunctionRef constructor, destructor;
  bool zeroWordsZero = true;  // every field the layout gives as zero, padding included
  std::vector<std::string> nonZeroWords;  // the offsets ("+0x4") of those that are not
  // Counts as registered: properties, methods, events, constants, shared
  // properties, shared methods.
  int64_t counts[6] = {};
  std::vector<PropertyView> properties, sharedProperties;
  std::vector<MethodView> methods, sharedMethods;
  std::vector<TextView> events, constants;
};

struct Surface {
  std::vector<ClassView> classes;
  std::vector<FunctionInfo> functions;  // in order of first appearance
  std::vector<std::string> problems;
};

// Reads the records in registration order. A nil record gives a problem.
Surface ReadSurface(const std::vector<const fakehost::RawClass*>& records,
                    const ModuleSpan& module);

}  // namespace testhost
