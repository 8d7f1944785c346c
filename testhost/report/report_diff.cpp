#include "report/report_diff.h"

#include <map>
#include <vector>
#include <set>

#include "invoke/declaration.h"
#include "sdk/targets.h"

namespace testhost {

namespace {

// Top-level keys that describe the run, not the surface.
const std::set<std::string> kRunKeys = {
    "schema", "module", "target", "pointerBytes", "functions", "problems", "notOffered",
    "startupLookups", "references", "fault", "hostVersion", "exercise", "memberFaults",
    "registrations", "findings", "notCalled", "frameworkAsked"};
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

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A type as the language reads it: letter case aside.
std::string TypeText(const TypeRef& t) { return Lower(t.name) + (t.isArray ? "()" : ""); }

// A parameter as a call sees it: its type and how it is passed, its name aside.
std::string ParamText(const Param& p) {
  std::string s;
  if (p.byref) s += "byref ";
  if (p.optional) s += "optional ";
  if (p.paramArray) s += "paramarray ";
  if (p.assigns) s += "assigns ";
  s += TypeText(p.type);
  if (p.defaultText) s += " = " + Lower(*p.defaultText);
  return s;
}

std::optional<Declaration> Parsed(const Json& v) {
  if (!v.isString()) return std::nullopt;
  std::string error;
  return ParseDeclaration(v.string(), &error);
}

// What matches a record among its like: its name, else its declaration as
// the language reads it (name and parameters, their names aside), else its
// id; letter case aside. Empty for a record without one.
std::string MatchKey(const Json& e) {
  if (e.at("name").isString()) return Lower(e.at("name").string());
  if (std::optional<Declaration> d = Parsed(e.at("declaration"))) {
    std::string key = Lower(d->name) + "(";
    for (size_t i = 0; i < d->params.size(); ++i) key += (i ? ", " : "") + ParamText(d->params[i]);
    return key + ")";
  }
  for (const char* k : {"declaration", "id"})
    if (e.at(k).isString()) return e.at(k).string();
  return "";
}

// A looser key, for a member whose parameter types changed: its name and
// its count of parameters.
std::string LooseKey(const Json& e) {
  if (e.at("name").isString()) return "";
  std::optional<Declaration> d = Parsed(e.at("declaration"));
  return d ? Lower(d->name) + "/" + std::to_string(d->params.size()) : "";
}

// What names a record in a change: its name or declaration as written, else
// its place in the listing (#1 first).
std::string Shown(const Json& e, size_t index) {
  for (const char* k : {"name", "declaration", "id"})
    if (e.at(k).isString()) return e.at(k).string();
  return "#" + std::to_string(index + 1);
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// Fields that hold a layout of the target (word size, `long`): data sizes,
// and the offset a host-stored property's parameter is.
bool IsLayoutField(const std::string& key, const Json& a, const Json& b) {
  if (key == "dataSize") return true;
  if (key != "parameter") return false;
  for (const Json* r : {&a, &b})
    for (const char* k : {"getter", "setter"})
      if (r->at(k).isString() && r->at(k).string() == "direct") return true;
  return false;
}

// Fields read again from another: a constant's, enum field's or structure
// field's declaration text, once its parts are compared.
bool IsTextOfParts(const std::string& key, const Json& record) {
  if (!record.at("name").isString()) return false;
  return (key == "declaration" && (record.object().count("value") || record.object().count("type"))) ||
         (key == "text" && (record.object().count("value") || record.object().count("type")));
}

// Fields that name a member, type or class: letter case aside.
bool IsNameField(const std::string& key) {
  return key == "name" || key == "type" || key == "superclass";
}

class Differ {
 public:
  explicit Differ(Across across) : across_(across) {}
  std::vector<Change> changes;
  Across across() const { return across_; }

  void Lists(const std::string& where, const std::string& key, const Json& a, const Json& b) {
    const std::string kind = Singular(key);
    struct Keyed {
      std::string key, shown;
      const Json* e;
    };
    auto keyed = [](const Json& list) {
      std::vector<Keyed> out;
      std::map<std::string, int> seen;
      if (!list.isArray()) return out;
      size_t index = 0;
      for (const Json& e : list.array()) {
        std::string id = MatchKey(e);
        std::string shown = Shown(e, index);
        if (id.empty()) id = shown;
        if (const int n = seen[id]++) {
          id += " (" + std::to_string(n + 1) + ")";
          shown += " (" + std::to_string(n + 1) + ")";
        }
        out.push_back({id, shown, &e});
        ++index;
      }
      return out;
    };
    const std::vector<Keyed> before = keyed(a), after = keyed(b);
    auto place = [&](const std::string& shown) {
      const std::string self = kind + " " + (where.empty() ? shown : Quoted(shown));
      return where.empty() ? self : where + ", " + self;
    };
    std::map<std::string, size_t> afterBy;
    for (size_t i = 0; i < after.size(); ++i) afterBy.emplace(after[i].key, i);
    std::vector<bool> matched(after.size(), false);
    std::vector<size_t> exact(before.size(), after.size());
    for (size_t j = 0; j < before.size(); ++j)
      if (auto it = afterBy.find(before[j].key); it != afterBy.end()) {
        exact[j] = it->second;
        matched[it->second] = true;
      }
    for (size_t j = 0; j < before.size(); ++j) {
      const Keyed& k = before[j];
      size_t found = exact[j];
      // A member whose parameter types changed: one of the same name and
      // count of parameters on each side, compared as one.
      const std::string loose = found == after.size() ? LooseKey(*k.e) : "";
      for (size_t i = 0; i < after.size() && !loose.empty(); ++i)
        if (!matched[i] && LooseKey(*after[i].e) == loose) {
          found = i;
          matched[i] = true;
          break;
        }
      if (found == after.size()) add(true, "removed", place(k.shown));
      else Objects(place(k.shown), *k.e, *after[found].e);
    }
    for (size_t i = 0; i < after.size(); ++i)
      if (!matched[i]) add(false, "added", place(after[i].shown));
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
      } else if (!inBoth || x == y || IsTextOfParts(k, a)) {
        continue;
      } else if (IsNameField(k) && x.isString() && y.isString() && Lower(x.string()) == Lower(y.string())) {
        continue;
      } else if (k == "declaration" && Parsed(x) && Parsed(y)) {
        Declarations(where, *Parsed(x), *Parsed(y), x, y);
      } else if ((k == "functions" || k == "behaviour") && x.isObject() && y.isObject()) {
        Functions(where, x, y);
      } else if (IsLayoutField(k, a, b)) {
        if (across_ == Across::Releases) changed(where, k, x, y, false, true);
      } else {
        changed(where, k, x, y, true, false);
      }
    }
  }

 private:
  static bool IsEmptyScalarList(const Json& v) { return v.isArray() && v.array().empty(); }

  // Two declarations matched as one member: the same as the language reads
  // them, or one `changed` line naming what a call sees differently.
  void Declarations(const std::string& where, const Declaration& a, const Declaration& b,
                    const Json& x, const Json& y) {
    const std::string ra = a.result ? TypeText(*a.result) : "", rb = b.result ? TypeText(*b.result) : "";
    std::vector<size_t> params;
    for (size_t i = 0; i < a.params.size() && i < b.params.size(); ++i)
      if (ParamText(a.params[i]) != ParamText(b.params[i])) params.push_back(i);
    const bool sameCount = a.params.size() == b.params.size();
    if (Lower(a.name) == Lower(b.name) && sameCount && params.empty() && ra == rb) return;
    const bool onlyResult = Lower(a.name) == Lower(b.name) && sameCount && params.empty();
    const bool onlyParam = Lower(a.name) == Lower(b.name) && sameCount && params.size() == 1 && ra == rb;
    if (onlyResult)
      changed(where, "return type", a.result ? Json(a.result->name) : Json(),
              b.result ? Json(b.result->name) : Json(), true, false);
    else if (onlyParam)
      changed(where, "parameter " + std::to_string(params[0] + 1),
              Json(ParamShown(a.params[params[0]])), Json(ParamShown(b.params[params[0]])), true, false);
    else
      changed(where, "declaration", x, y, true, false);
  }

  static std::string ParamShown(const Param& p) {
    std::string s = p.name + " as " + p.type.name + (p.type.isArray ? "()" : "");
    if (p.byref) s = "ByRef " + s;
    if (p.defaultText) s += " = " + *p.defaultText;
    return s;
  }

  // A record of functions (a database engine's, a cursor's, a control's
  // behaviour): each function a line, nil being none.
  void Functions(const std::string& where, const Json& a, const Json& b) {
    auto set = [](const Json& v) { return v.isString() && v.string() != "nil"; };
    std::set<std::string> fields;
    for (const auto& [k, v] : a.object()) fields.insert(k);
    for (const auto& [k, v] : b.object()) fields.insert(k);
    for (const std::string& f : fields) {
      const bool was = set(a.at(f)), is = set(b.at(f));
      const std::string place = (where.empty() ? "" : where + ", ") + "function " + Quoted(f);
      if (was && !is) add(true, "removed", place);
      else if (!was && is) add(false, "added", place);
      else if (!(a.at(f) == b.at(f))) changed(where, "function " + f, a.at(f), b.at(f), true, false);
    }
  }

  void changed(const std::string& where, const std::string& field, const Json& x, const Json& y,
               bool breaking, bool internal) {
    Change c;
    c.breaking = breaking;
    c.internal = internal;
    c.change = "changed";
    c.where = where;
    c.field = field;
    c.before = x;
    c.after = y;
    changes.push_back(std::move(c));
  }
  void add(bool breaking, const char* what, const std::string& where) {
    Change c;
    c.breaking = breaking;
    c.change = what;
    c.where = where;
    changes.push_back(std::move(c));
  }

  Across across_;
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

// The exercise's answers, matched by class, member, call and declaration
// (the same call twice: the first with the first, and so on); an element
// that is no record is no answer.
//
// What an answer shows of a structure in a Variant, without its size and
// bytes, which depend on the target's layout.
Json WithoutLayout(const Json& j) {
  if (j.isArray()) {
    Json::Array out;
    for (const Json& e : j.array()) out.push_back(WithoutLayout(e));
    return Json(std::move(out));
  }
  if (!j.isObject()) return j;
  const bool structure = j.at("type").isString() && j.at("type").string() == "Structure" &&
                         j.object().count("bytes");
  Json::Object out;
  for (const auto& [k, v] : j.object())
    if (!structure || (k != "size" && k != "bytes")) out[k] = WithoutLayout(v);
  return Json(std::move(out));
}

void CompareAnswers(const Json& a, const Json& b, Differ* d) {
  if (!a.isArray() || !b.isArray()) return;
  auto id = [](const Json& c) {
    std::string s = c.at("class").isString() ? c.at("class").string() : "?";
    s += "." + (c.at("member").isString() ? c.at("member").string() : "?");
    s += " (" + (c.at("call").isString() ? c.at("call").string() : "?");
    if (c.at("declaration").isString()) s += " " + Quoted(c.at("declaration").string());
    return s + ")";
  };
  std::map<std::string, std::vector<const Json*>> after;
  for (const Json& c : b.array())
    if (c.isObject()) after[id(c)].push_back(&c);
  std::map<std::string, size_t> seen;
  for (const Json& c : a.array()) {
    if (!c.isObject()) continue;
    const std::string key = id(c);
    auto it = after.find(key);
    const size_t nth = seen[key]++;
    if (it == after.end() || nth >= it->second.size()) continue;  // the member's own change says it
    const Json& other = *it->second[nth];
    // A structure's bytes are a layout of the target: set aside across
    // targets, internal across releases.
    const Json x = WithoutLayout(c), y = WithoutLayout(other);
    if (x == y && !(c == other) && d->across() == Across::Releases) {
      const size_t first = d->changes.size();
      d->Objects("answer of " + key, c, other);
      for (size_t i = first; i < d->changes.size(); ++i) {
        d->changes[i].breaking = false;
        d->changes[i].internal = true;
      }
      continue;
    }
    d->Objects("answer of " + key, x, y);
  }
}

}  // namespace

Json Normalised(const Json& report) {
  if (IsPackage(report)) return report;  // its surface is normalised already
  const Json& width = report.at("pointerBytes");
  return Walk(report, "", width.isInteger() ? static_cast<int>(width.integer()) : 8);
}

namespace {

// The C runtime of a report's module, from its target; empty when unknown.
std::string RuntimeOfReport(const Json& r) {
  const Target* t = r.at("target").isString() ? TargetNamed(r.at("target").string()) : nullptr;
  return t ? RuntimeOf(t->format) : "";
}

}  // namespace

std::optional<std::pair<std::string, std::string>> TwoTargets(const Json& before, const Json& after) {
  const Json &a = before.at("target"), &b = after.at("target");
  if (!a.isString() || !b.isString() || a.string() == b.string()) return std::nullopt;
  return std::make_pair(a.string(), b.string());
}

std::vector<Change> Compare(const Json& before, const Json& after, Across across) {
  Differ d(across);
  const Json a = Normalised(IsPackage(before) ? before.at("surface") : before);
  const Json b = Normalised(IsPackage(after) ? after.at("surface") : after);
  d.Objects("", SurfaceOf(a), SurfaceOf(b));
  // Answers that may come from the C runtime (rand, formatting) differ
  // between modules of two runtimes without a change of the module's own.
  const size_t first = d.changes.size();
  CompareAnswers(a.at("exercise"), b.at("exercise"), &d);
  const std::string ra = RuntimeOfReport(a), rb = RuntimeOfReport(b);
  if (!ra.empty() && !rb.empty() && ra != rb) {
    if (across == Across::Targets) {
      d.changes.resize(first);
    } else {
      for (size_t i = first; i < d.changes.size(); ++i) {
        d.changes[i].breaking = false;
        d.changes[i].internal = true;
      }
    }
  }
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

const char* SeverityOf(const Change& c) {
  return c.internal ? "internal" : c.breaking ? "breaking" : "compatible";
}

std::string ChangeLine(const Change& c) {
  const std::string severity = SeverityOf(c);
  std::string line = severity + std::string(10 - severity.size(), ' ') + "  " + c.change +
                     std::string(9 - c.change.size(), ' ') + c.where;
  if (c.change == "changed")
    line += (c.where.empty() ? "" : ": ") + c.field + " " + c.before.dump(-1) + " -> " +
            c.after.dump(-1);
  return line;
}

Json ChangeJson(const Change& c) {
  Json j;
  j["severity"] = SeverityOf(c);
  j["change"] = c.change;
  j["where"] = c.where;
  j["field"] = c.change == "changed" ? Json(c.field) : Json();
  j["before"] = c.before;
  j["after"] = c.after;
  return j;
}

Change ChangeFromJson(const Json& j) {
  Change c;
  const std::string severity = j.at("severity").isString() ? j.at("severity").string() : "";
  c.breaking = severity == "breaking";
  c.internal = severity == "internal";
  c.change = j.at("change").isString() ? j.at("change").string() : "";
  c.where = j.at("where").isString() ? j.at("where").string() : "";
  c.field = j.at("field").isString() ? j.at("field").string() : "";
  c.before = j.at("before");
  c.after = j.at("after");
  return c;
}

}  // namespace testhost
