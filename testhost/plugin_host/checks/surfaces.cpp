/*
 * Picks one reference module, compares the others with it as normalised reports, and only then
 * trims the reference's surface for the package report, so the trimmed fields still reach Compare.
 */
#include "plugin_host/checks/surfaces.h"

#include <algorithm>

#include "fakehost/module_file.h"

namespace testhost {

namespace {

std::optional<size_t> Reference(const std::vector<const Json*>& reports,
                                const std::vector<std::string>& targets) {
  std::optional<size_t> ref;
  // The first report present stands in until one of the native target turns up; after that nothing
  // replaces it, so the first native one wins.
  for (size_t i = 0; i < reports.size(); ++i)
    if (reports[i] && (!ref || (targets[i] == fakehost::NativeTarget() &&
                                targets[*ref] != fakehost::NativeTarget())))
      ref = i;
  return ref;
}

// What every module registered, run details aside: the normalised report
// without the module's path, target, pointer size and function table.
Json Kept(const Json& normalised) {
  Json kept;
  for (const auto& [k, v] : normalised.object())
    if (k != "module" && k != "target" && k != "pointerBytes" && k != "functions") kept[k] = v;
  return kept;
}

}  // namespace

// An unread module keeps an empty list and so counts as the same, as does a package with no
// reference.
bool Comparison::same() const {
  return std::all_of(differences.begin(), differences.end(),
                     [](const std::vector<Change>& d) { return d.empty(); });
}

Comparison CompareSurfaces(const std::vector<const Json*>& reports,
                           const std::vector<std::string>& targets) {
  Comparison c;
  c.differences.resize(reports.size());
  c.reference = Reference(reports, targets);
  if (!c.reference) return c;
  const Json surface = Normalised(*reports[*c.reference]);
  for (size_t i = 0; i < reports.size(); ++i)
    if (i != *c.reference && reports[i])
      c.differences[i] = Compare(surface, Normalised(*reports[i]), Across::Targets);
  c.surface = Kept(surface);
  return c;
}

}  // namespace testhost
