// What plugin-host reports about a module: its start-up, the surface it
// registered and what its members answered, in two forms: aligned text for a
// terminal, and JSON with sorted keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json.h"
#include "surface.h"

namespace testhost {

// One call made by the exercise, and what it answered. `call` is getter,
// setter, method, methodSetter, sharedGetter, sharedSetter, sharedMethod, or
// constructorWithHandle: a "Constructor" method called again with word 0 of
// the instance data (the native handle) set to kHandleWord.
struct CallRecord {
  std::string cls, member, call;
  std::optional<std::string> declaration;
  std::string resultType = "none";  // Integer, Boolean, ..., or none
  uint64_t bits = 0;
  Json value;              // null for nil pointers and for none
  std::vector<Json> byref;  // by-reference arguments after the call
  Json raised;             // null, or {class, message, errorNumber}
  // Setters whose property has a getter: the getter's answer right after the
  // assignment, and whether the value was kept (null: cannot tell, because the
  // type is an object or array or the getter answered the assigned value before).
  std::optional<Json> readBack;
  Json kept;
};

struct References {
  bool balanced = true;
  int live = 0;
  int badReleases = 0;
  std::string report;
};

struct Report {
  std::string module;
  std::optional<double> hostVersion;
  std::optional<int32_t> reportedVersion;
  std::vector<std::string> startupLookups;
  Surface surface;
  std::optional<std::vector<CallRecord>> exercise;
  References references;
};

Json ToJson(const Report& report);
std::string ToText(const Report& report);

}  // namespace testhost
