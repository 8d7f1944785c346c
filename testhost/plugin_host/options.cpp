#include "plugin_host/options.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/double_chars.h"

namespace testhost {

namespace {

// CLASS.MEMBER: the member's name follows the last dot.
bool ParseMember(std::string_view option, std::string_view s,
                 std::vector<std::pair<std::string, std::string>>* to, std::string* error) {
  const size_t dot = s.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == s.size()) {
    *error = std::string(option) + ": '" + std::string(s) + "' is not CLASS.MEMBER";
    return false;
  }
  to->emplace_back(std::string(s.substr(0, dot)), std::string(s.substr(dot + 1)));
  return true;
}

std::optional<double> ParseVersion(std::string_view s) {
  double v = 0;
  if (s.empty() || !testhost::DoubleFromChars(s, &v) || !std::isfinite(v) || v < 0)
    return std::nullopt;
  return v;
}

bool ParseWithhold(std::string_view s, Options* o, std::string* error) {
  std::string_view name = s.substr(0, s.find(':'));
  int n = -1;
  if (name.size() < s.size()) {
    std::string_view count = s.substr(name.size() + 1);
    auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    if (count.empty() || ec != std::errc() || end != count.data() + count.size() || n <= 0) {
      *error = "--withhold: bad look-up count '" + std::string(count) + "' (a positive integer)";
      return false;
    }
  }
  std::optional<fakehost::Service> svc = fakehost::ServiceByName(std::string(name));
  if (!svc) {
    std::string known;
    for (int i = 0; i < fakehost::kServiceCount; ++i)
      known += std::string(i ? ", " : "") +
               fakehost::ServiceName(static_cast<fakehost::Service>(i));
    *error = "--withhold: unknown service '" + std::string(name) + "'; known: " + known;
    return false;
  }
  o->withheld.emplace_back(*svc, n);
  return true;
}

bool ParseTargetPath(std::string_view option, std::string_view value,
                     std::map<std::string, std::string>* into, std::string* error) {
  const size_t eq = value.find('=');
  if (eq == std::string_view::npos || eq == 0 || eq + 1 == value.size()) {
    *error = std::string(option) + " takes TARGET=PATH, e.g. windows-x86=plugin-host.exe";
    return false;
  }
  (*into)[std::string(value.substr(0, eq))] = std::string(value.substr(eq + 1));
  return true;
}

}  // namespace

bool Withheld(const Options& o, fakehost::Service s) {
  return std::any_of(o.withheld.begin(), o.withheld.end(),
                     [&](const auto& w) { return w.first == s; });
}

// args[0] is the program; with diff, args[1] is "diff".
bool ParseArgs(const std::vector<std::string>& args, bool diff, Options* o, std::string* error) {
  const size_t argc = args.size();
  for (size_t i = diff ? 2 : 1; i < argc; ++i) {
    std::string_view a = args[i];
    std::string_view value;
    bool inlineValue = false;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string_view::npos) {
      value = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      inlineValue = true;
    }
    const bool takesValue = a == "--host-version" || a == "--withhold" || a == "--output" ||
                            a == "--fail-on" || a == "--host" || a == "--runner" ||
                            a == "--only" || a == "--skip" || a == "--time-limit" ||
                            a == "--channel";
    if (takesValue && !inlineValue) {
      if (i + 1 == argc) {
        *error = std::string(a) + " needs a value (see --help)";
        return false;
      }
      value = args[++i];
    } else if (!takesValue && inlineValue) {
      *error = std::string(a) + " takes no value";
      return false;
    }
    const bool forModule = a == "--exercise" || a == "--null-lookup" || a == "--no-version" ||
                           a == "--host-version" || a == "--withhold" || a == "--only" ||
                           a == "--skip" || a == "--time-limit";
    if (forModule) {
      o->moduleArgs.emplace_back(a);
      if (takesValue) o->moduleArgs.emplace_back(value);
    }
    if (a == "--help" || a == "-h") o->help = true;
    else if (a == "--json") o->json = true;
    else if (a == "--html") o->html = o->exercise = true;
    else if (a == "--exercise") o->exercise = true;
    else if (a == "--null-lookup") o->nullLookup = true;
    else if (a == "--no-version") o->noVersion = true;
    else if (a == "--exit-bits") o->exitBits = true;
    else if (a == "--fail-on") o->failOn = std::string(value);
    else if (a == "--host") {
      if (!ParseTargetPath(a, value, &o->hosts, error)) return false;
    } else if (a == "--runner") {
      if (!ParseTargetPath(a, value, &o->runners, error)) return false;
    } else if (a == "--host-version") {
      o->hostVersion = ParseVersion(value);
      if (!o->hostVersion) {
        *error = "bad version number '" + std::string(value) + "' (e.g. 2021.03)";
        return false;
      }
    } else if (a == "--withhold") {
      if (!ParseWithhold(value, o, error)) return false;
    } else if (a == "--only" || a == "--skip") {
      if (!ParseMember(a, value, a == "--only" ? &o->only : &o->skip, error)) return false;
    } else if (a == "--time-limit") {
      const std::optional<double> t = ParseVersion(value);
      if (!t || *t <= 0) {
        *error = "--time-limit: bad number of seconds '" + std::string(value) + "'";
        return false;
      }
      o->timeLimit = *t;
    } else if (a == "--channel") {
      o->channel = std::string(value);
    } else if (a == "--output") {
      if (value.empty()) {
        *error = "--output needs a file name";
        return false;
      }
      o->output = std::string(value);
    } else if (a.size() > 1 && a[0] == '-') {
      *error = "unknown option " + std::string(a) + " (see --help)";
      return false;
    } else if (diff) {
      if (o->files.size() == 2) {
        *error = "diff compares two: unexpected " + std::string(a);
        return false;
      }
      o->files.emplace_back(a);
    } else if (o->module.empty()) {
      o->module = std::string(a);
    } else {
      *error = "one module at a time: unexpected " + std::string(a);
      return false;
    }
  }
  if (o->help) return true;
  if (o->hostVersion && o->noVersion) {
    *error = "--host-version and --no-version exclude each other";
    return false;
  }
  if (o->json && o->html) {
    *error = "--json and --html exclude each other";
    return false;
  }
  if (diff) {
    if (o->files.size() < 2) {
      *error = "diff needs two: OLD and NEW (JSON reports, modules or packages)";
      return false;
    }
    if (o->html) {
      *error = "diff prints text or --json";
      return false;
    }
    return true;
  }
  if (o->module.empty()) {
    *error = "no module file given (see --help)";
    return false;
  }
  if (o->exitBits) {
    *error = "--exit-bits is an option of diff";
    return false;
  }
  if (!o->exercise && (!o->only.empty() || !o->skip.empty())) {
    *error = "--only and --skip select members of --exercise";
    return false;
  }
  return true;
}

}  // namespace testhost
