// Differences between two surfaces, read from plugin-host's JSON reports, as
// Xojo code sees them: every kind of registration (any top-level array of
// records: classes, modules, controls, ...) matched by name, their members
// (any array of records within) by name or by declaration as the language
// reads it (letter case, spacing and parameter names aside), and every field
// compared. What differs from one target or build to the next is set aside
// (the module's path and target, word widths, function addresses and ids);
// what depends on the target's layout (data sizes, host-stored offsets) and
// answers that depend on the C runtime are not compared across targets, and
// across releases are `internal` changes: listed, never breaking.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace testhost {

struct Change {
  bool breaking = false;       // removed or changed; added is compatible
  bool internal = false;       // of the layout or the C runtime only: never breaking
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

// Two modules of one target and two releases, or of two targets (a
// package's rows): what depends on the target is internal, or not compared.
enum class Across { Releases, Targets };

// What changed from `before` to `after` (both normalised or both raw
// reports; raw ones are normalised first). Package reports compare their
// surfaces and their module files.
std::vector<Change> Compare(const Json& before, const Json& after,
                            Across across = Across::Releases);

// The targets of two module reports when they differ ("linux-x86",
// "linux-x86-64"), else nothing.
std::optional<std::pair<std::string, std::string>> TwoTargets(const Json& before, const Json& after);

// "breaking", "compatible" or "internal".
const char* SeverityOf(const Change& c);

// One line per change: "breaking    changed  class X: flags 512 -> 0".
// A change read back from ChangeJson's form.
Change ChangeFromJson(const Json& j);
std::string ChangeLine(const Change& c);
Json ChangeJson(const Change& c);

}  // namespace testhost
