// Which findings make plugin-host's exit status non-zero (--fail-on), so that
// a CI can choose what fails its build.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace testhost {

// Exit status when the module faulted; the report up to the fault is written.
constexpr int kFaultExit = 3;

struct FailOn {
  std::set<std::string> names;
  bool has(const std::string& n) const { return names.count(n) > 0; }
};

// LIST is comma-separated: names from `known`, "all", "none", "default", and
// "-NAME" to take one away ("default,-no-runner").
inline bool ParseFailOn(std::string_view list, const std::vector<std::string>& known,
                        const std::vector<std::string>& defaults, FailOn* out,
                        std::string* error) {
  FailOn f;
  size_t at = 0;
  while (at <= list.size()) {
    size_t end = list.find(',', at);
    if (end == std::string_view::npos) end = list.size();
    std::string name(list.substr(at, end - at));
    at = end + 1;
    const bool minus = !name.empty() && name[0] == '-';
    if (minus) name.erase(0, 1);
    std::vector<std::string> these;
    if (name == "all") these = known;
    else if (name == "default") these = defaults;
    else if (name == "none") these = {};
    else if (std::find(known.begin(), known.end(), name) != known.end()) these = {name};
    else {
      std::string names;
      for (const std::string& k : known) names += ", " + k;
      *error = "--fail-on: unknown name '" + name + "'; known: all, none, default" + names;
      return false;
    }
    if (name == "none" && !minus) f.names.clear();
    for (const std::string& n : these) {
      if (minus) f.names.erase(n);
      else f.names.insert(n);
    }
  }
  *out = std::move(f);
  return true;
}

inline std::string Joined(const std::vector<std::string>& v, const char* sep = ",") {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : sep) + s;
  return out;
}

}  // namespace testhost
