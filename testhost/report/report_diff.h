// Differences between two surfaces, read from plugin-host's JSON reports:
// every kind of registration (any top-level array of named records:
// classes, modules, controls, ...) matched by name, their members (any array
// of records within) by name or declaration, and every field compared, with
// what differs from one target or build to the next set aside (the module's
// path and target, word widths, function addresses and ids).
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace testhost {

struct Change {
  bool breaking = false;       // removed or changed; added is compatible
  std::string change;          // "added", "removed" or "changed"
  std::string where;           // class NSAlertQVX, method "runModal as integer"
  std::string field;           // for "changed": the field, e.g. "flags"
  Json before, after;          // for "changed"
};

// The report without what differs by target and build: the module path, the
// target and pointer size, the function table, function ids (their kind
// kept: nil, direct, function), an all-ones word of either width, offsets of
// non-zero words, record lengths and the host's own slots (forSystemUse),
// result bits and problem texts.
Json Normalised(const Json& report);

// What changed from `before` to `after` (both normalised or both raw
// reports; raw ones are normalised first). Package reports compare their
// surfaces and their module files.
std::vector<Change> Compare(const Json& before, const Json& after);

// One line per change: "breaking    changed  class X: flags 512 -> 0".
std::string ChangeLine(const Change& c);
Json ChangeJson(const Change& c);

}  // namespace testhost
