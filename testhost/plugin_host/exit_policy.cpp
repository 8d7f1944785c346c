/*
 * Turns the --fail-on text into a set of findings and a run's findings into an exit status.
 * ParseFailOn fills a FailOn from the check rows, and ExitStatus later looks up each finding of
 * the run in it. FailOnHelp reads the same kind of rows, so the names it prints follow the table.
 */
#include "plugin_host/exit_policy.h"

#include <algorithm>

#include "plugin_host/options.h"

namespace testhost {

namespace {

std::vector<std::string> NamesOf(std::span<const Check> checks, bool (*pick)(const Check&)) {
  std::vector<std::string> names;
  for (const Check& c : checks)
    if (pick(c)) names.push_back(c.name);
  return names;
}

}  // namespace

// Items apply from left to right, so "all,-x" drops x while "-x,all" keeps it. *out is written on
// success alone; a refused list leaves it as it was and sets *error.
bool ParseFailOn(std::string_view list, Scope scope, FailOn* out, std::string* error,
                 std::span<const Check> checks) {
  std::vector<const Check*> known, defaults;
  for (const Check& c : checks)
    if (InScope(c, scope)) {
      known.push_back(&c);
      if (c.onByDefault) defaults.push_back(&c);
    }
  FailOn f;
  size_t at = 0;
  // With <=, an empty list or a trailing comma still yields one empty name, which is refused as
  // unknown. The last item sets at to size + 1, which ends the loop.
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string_view::npos) end = list.size();
    std::string name(list.substr(at, end - at));
    at = end + 1;
    const bool minus = !name.empty() && name[0] == '-';
    if (minus) name.erase(0, 1);
    std::vector<const Check*> these;
    if (name == "all") these = known;
    else if (name == "default") these = defaults;
    else if (name == "none") these = {};
    else if (auto k = std::find_if(known.begin(), known.end(),
                                   [&](const Check* c) { return name == c->name; });
             k != known.end())
      these = {*k};
    else {
      std::string names;
      for (const Check* k : known) names += std::string(", ") + k->name;
      *error = "--fail-on: unknown name '" + name + "'; known: all, none, default" + names;
      return false;
    }
    // "none" discards what came before it, so "all,none,x" leaves just x; "-none" changes nothing.
    if (name == "none" && !minus) f.findings.clear();
    for (const Check* c : these) {
      if (minus) f.findings.erase(c->finding);
      else f.findings.insert(c->finding);
    }
  }
  *out = std::move(f);
  return true;
}

std::string FailOnHelp(std::span<const Check> checks) {
  const std::vector<std::string> module =
      NamesOf(checks, [](const Check& c) { return c.scope == Scope::Module; });
  const std::vector<std::string> package =
      NamesOf(checks, [](const Check& c) { return c.scope == Scope::Package; });
  const std::vector<std::string> off = NamesOf(checks, [](const Check& c) { return !c.onByDefault; });
  return WrapHelp("the findings that make the exit status 1 (3 for a fault): a comma-separated "
                  "list of " + Joined(module, ", ") + " and, for a package, " +
                  Joined(package, ", ") +
                  "; or all, none, default, and -NAME to take one away. Default: all" +
                  (off.empty() ? "" : " but " + Joined(off, ", ")) +
                  ". For diff: changes (default), breaking or none");
}

int ExitStatus(const std::vector<Finding>& found, const FailOn& failOn) {
  int code = 0;
  // No early exit: a crashed finding sets 3 wherever it stands, and max(3, 1) keeps it when an
  // ordinary finding follows.
  for (Finding f : found)
    if (failOn.has(f)) code = CheckOf(f).status == Status::Crashed ? kFaultExit : std::max(code, 1);
  return code;
}

}  // namespace testhost
