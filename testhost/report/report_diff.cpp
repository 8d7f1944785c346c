#include "report/report_diff.h"

#include <map>
#include <set>

namespace testhost {

namespace {

// Top-level keys that describe the run, not the surface.
const std::set<std::string> kRunKeys = {
    "schema", "module", "target", "pointerBytes", "functions", "problems", "notOffered",
    "startupLookups", "references", "fault", "hostVersion", "exercise", "memberFaults",
    "registrations", "findings"};
// Record fields that describe the record's hygiene (shown as problems), not the surface.
const std::set<std::string> kHygieneKeys = {"zeroWordsZero", "nonZeroWords", "zero4", "last"};

bool IsFunctionId(const std::string& s) {
  if (s.size() < 4 || s.compare(0, 3, "fn#") != 0) return false;
  for (size_t i = 3; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

Json Walk(const Json& v, const std::string& key, int pointerBytes) {
  if (v.isObject()) {
    Json::Object o;
    for (const auto& [k, x] : v.object()) {
      // What depends on the word width or on where the host put things.
      if (k == "nonZeroWords" || k == "recordLength" || k == "forSystemUse" ||
          (k == "bits" && key == "result") || k == "offset" || k == "line")
        continue;
      o[k] = Walk(x, k, pointerBytes);
    }
    return o;
  }
  if (v.isArray()) {
    Json::Array a;
    for (const Json& x : v.array()) a.push_back(Walk(x, key, pointerBytes));
    return a;
  }
  if (v.isString() && IsFunctionId(v.string())) return "function";
  if (v.isString() && key == "last") {
    const std::string ones = pointerBytes == 4 ? "0xffffffff" : "0xffffffffffffffff";
    if (v.string() == ones) return "all ones";
  }
  return v;
}

bool IsPackage(const Json& r) { return r.at("package").isString() && r.at("surface").isObject(); }

bool IsRecordList(const Json& v) {
  if (!v.isArray() || v.array().empty()) return v.isArray();
  for (const Json& e : v.array())
    if (!e.isObject()) return false;
  return true;
}

// "sharedProperties" -> "shared property", "classes" -> "class".
std::string Singular(const std::string& key) {
  std::string s;
  for (char c : key) {
    if (c >= 'A' && c <= 'Z') {
      s += ' ';
      s += static_cast<char>(c - 'A' + 'a');
    } else {
      s += c;
    }
  }
  if (s.size() > 3 && s.compare(s.size() - 3, 3, "ies") == 0) return s.substr(0, s.size() - 3) + "y";
  if (s.size() > 4 && s.compare(s.size() - 4, 4, "sses") == 0) return s.substr(0, s.size() - 2);
  if (s.size() > 1 && s.back() == 's') return s.substr(0, s.size() - 1);
  return s;
}

// What names a record among its like: its name, else its declaration, else
// its id; nothing for a record without one.
std::string Identity(const Json& e) {
  for (const char* k : {"name", "declaration", "id"})
    if (e.at(k).isString()) return e.at(k).string();
  return "";
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

class Differ {
 public:
  std::vector<Change> changes;

  void Lists(const std::string& where, const std::string& key, const Json& a, const Json& b) {
    const std::string kind = Singular(key);
    auto keyed = [](const Json& list) {
      std::vector<std::pair<std::string, const Json*>> out;
      std::map<std::string, int> seen;
      if (!list.isArray()) return out;
      int index = 0;
      for (const Json& e : list.array()) {
        std::string id = Identity(e);
        if (id.empty()) id = "#" + std::to_string(index);
        const int n = seen[id]++;
        out.emplace_back(n ? id + " (" + std::to_string(n + 1) + ")" : id, &e);
        ++index;
      }
      return out;
    };
    const auto before = keyed(a), after = keyed(b);
    std::map<std::string, const Json*> afterBy(after.begin(), after.end());
    std::set<std::string> beforeIds;
    auto place = [&](const std::string& id) {
      const std::string self = kind + " " + (where.empty() ? id : Quoted(id));
      return where.empty() ? self : where + ", " + self;
    };
    for (const auto& [id, e] : before) {
      beforeIds.insert(id);
      auto it = afterBy.find(id);
      if (it == afterBy.end()) add(true, "removed", place(id));
      else Objects(place(id), *e, *it->second);
    }
    for (const auto& [id, e] : after)
      if (!beforeIds.count(id)) add(false, "added", place(id));
  }

  void Objects(const std::string& where, const Json& a, const Json& b) {
    std::set<std::string> keys;
    for (const auto& [k, v] : a.object()) keys.insert(k);
    for (const auto& [k, v] : b.object()) keys.insert(k);
    for (const std::string& k : keys) {
      if (kHygieneKeys.count(k) || (k.size() > 5 && k.compare(k.size() - 5, 5, "Count") == 0))
        continue;
      const Json &x = a.at(k), &y = b.at(k);
      // A field one report does not have (a plugin-host of another schema) is
      // not compared; a kind it does not have is one it registered none of.
      const bool inBoth = a.object().count(k) && b.object().count(k);
      if ((IsRecordList(x) || x.isNull()) && (IsRecordList(y) || y.isNull()) &&
          (x.isArray() || y.isArray()) && !(IsEmptyScalarList(x) && IsEmptyScalarList(y))) {
        Lists(where, k, x, y);
      } else if (inBoth && !(x == y)) {
        Change c;
        c.breaking = true;
        c.change = "changed";
        c.where = where;
        c.field = k;
        c.before = x;
        c.after = y;
        changes.push_back(std::move(c));
      }
    }
  }

 private:
  static bool IsEmptyScalarList(const Json& v) { return v.isArray() && v.array().empty(); }
  void add(bool breaking, const char* what, const std::string& where) {
    Change c;
    c.breaking = breaking;
    c.change = what;
    c.where = where;
    changes.push_back(std::move(c));
  }
};

// The surface part of a normalised module report: every top-level key but
// those that describe the run.
Json SurfaceOf(const Json& report) {
  Json::Object o;
  if (report.isObject())
    for (const auto& [k, v] : report.object())
      if (!kRunKeys.count(k)) o[k] = v;
  return o;
}

// The exercise's answers, matched by class, member, call and declaration;
// an element that is no record is no answer.
void CompareAnswers(const Json& a, const Json& b, Differ* d) {
  if (!a.isArray() || !b.isArray()) return;
  auto id = [](const Json& c) {
    std::string s = c.at("class").isString() ? c.at("class").string() : "?";
    s += "." + (c.at("member").isString() ? c.at("member").string() : "?");
    s += " (" + (c.at("call").isString() ? c.at("call").string() : "?");
    if (c.at("declaration").isString()) s += " " + Quoted(c.at("declaration").string());
    return s + ")";
  };
  std::map<std::string, const Json*> after;
  for (const Json& c : b.array())
    if (c.isObject()) after.emplace(id(c), &c);
  for (const Json& c : a.array()) {
    if (!c.isObject()) continue;
    auto it = after.find(id(c));
    if (it == after.end()) continue;  // the member's own change says it
    d->Objects("answer of " + id(c), c, *it->second);
  }
}

}  // namespace

Json Normalised(const Json& report) {
  if (IsPackage(report)) return report;  // its surface is normalised already
  const Json& width = report.at("pointerBytes");
  return Walk(report, "", width.isInteger() ? static_cast<int>(width.integer()) : 8);
}

std::vector<Change> Compare(const Json& before, const Json& after) {
  Differ d;
  const Json a = Normalised(IsPackage(before) ? before.at("surface") : before);
  const Json b = Normalised(IsPackage(after) ? after.at("surface") : after);
  d.Objects("", SurfaceOf(a), SurfaceOf(b));
  CompareAnswers(a.at("exercise"), b.at("exercise"), &d);
  if (IsPackage(before) && IsPackage(after)) {
    // The module files of the package, by their place in it.
    auto files = [](const Json& r) {
      Json::Array out;
      if (r.at("entries").isArray())
        for (const Json& e : r.at("entries").array()) {
          Json f;
          f["name"] = e.at("path");
          f["target"] = e.at("target");
          f["findings"] = e.at("findings");
          out.push_back(f);
        }
      return Json(std::move(out));
    };
    d.Lists("", "moduleFiles", files(before), files(after));
  }
  return d.changes;
}

std::string ChangeLine(const Change& c) {
  std::string line = std::string(c.breaking ? "breaking  " : "compatible") + "  " + c.change +
                     std::string(9 - c.change.size(), ' ') + c.where;
  if (c.change == "changed")
    line += (c.where.empty() ? "" : ": ") + c.field + " " + c.before.dump(-1) + " -> " +
            c.after.dump(-1);
  return line;
}

Json ChangeJson(const Change& c) {
  Json j;
  j["severity"] = c.breaking ? "breaking" : "compatible";
  j["change"] = c.change;
  j["where"] = c.where;
  j["field"] = c.change == "changed" ? Json(c.field) : Json();
  j["before"] = c.before;
  j["after"] = c.after;
  return j;
}

}  // namespace testhost
