// The report as aligned text for a terminal.
#include <algorithm>

#include "report.h"

#include "invoke.h"

namespace testhost {

namespace {

// Rows of cells printed in columns as wide as their widest cell; the last
// cell of a row is not padded and widens no column, so a shorter row can
// carry a long note under the columns of the rows above it.
class Table {
 public:
  explicit Table(std::string indent) : indent_(std::move(indent)) {}
  // Rows are only stored here, because a column's width is not known until the last row is in.
  // Rows may differ in their number of cells.
  void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  bool empty() const { return rows_.empty(); }
  // Goes over the rows twice, first to measure and then to write. With rows "id", "offset" and
  // "f10", "+0x20" the first column is 3 wide; "id" gets 3 spaces and "f10" gets 2, so both second
  // cells start 5 characters after the indent.
  void print(std::string* out) const {
    std::vector<size_t> width;
    for (const auto& r : rows_)
      for (size_t i = 0; i + 1 < r.size(); ++i) {
        // The index rises by one from 0, so adding one entry is enough to make width[i] valid. A
        // later row with more cells extends the list in the same way.
        if (width.size() <= i) width.push_back(0);
        width[i] = std::max(width[i], r[i].size());
      }
    for (const auto& r : rows_) {
      std::string line = indent_;
      for (size_t i = 0; i < r.size(); ++i) {
        line += r[i];
        // The subtraction can't wrap, as the first pass made width[i] at least as large as every
        // cell padded here. The 2 is the gap between columns.
        if (i + 1 < r.size()) line.append(width[i] - r[i].size() + 2, ' ');
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      *out += line + "\n";
    }
  }

 private:
  std::string indent_;
  std::vector<std::vector<std::string>> rows_;
};

const char* YesNo(bool b) { return b ? "yes" : "no"; }

std::string Join(const std::vector<std::string>& v, const char* sep) {
  std::string s;
  // The separator goes before each element but the first. An empty list gives an empty string, so
  // callers that want a word such as "none" test for that themselves.
  for (size_t i = 0; i < v.size(); ++i) s += (i ? sep : "") + v[i];
  return s;
}

// "NOT ZERO at +0x68, +0x70", or `zero` when all are.
std::string ZeroText(const std::vector<std::string>& nonZero, const char* zero) {
  // The wording for the good case is the caller's: member tables pass "zero", the class summary
  // "all zero".
  return nonZero.empty() ? zero : "NOT ZERO at " + Join(nonZero, ", ");
}

// An empty list prints nothing, title included; the count in the class summary still shows it.
void PropertiesText(const char* title, const std::vector<PropertyView>& v, std::string* out) {
  if (v.empty()) return;
  *out += std::string("  ") + title + "\n";
  Table t("    ");
  t.row({"name", "type", "flags", "getter", "setter", "param", "attrs", "zero words"});
  for (const PropertyView& p : v)
    t.row({p.name, p.type, Hex(p.flags), p.getter.text(), p.setter.text(),
           std::to_string(p.parameter),
           std::to_string(p.attributeCount), ZeroText(p.nonZeroWords, "zero")});
  t.print(out);
}

void MethodsText(const char* title, const std::vector<MethodView>& v, std::string* out) {
  if (v.empty()) return;
  *out += std::string("  ") + title + "\n";
  Table t("    ");
  t.row({"flags", "function", "setter", "zero words", "declaration"});
  for (const MethodView& m : v)
    t.row({Hex(m.flags), m.function.text(), m.setter.text(), ZeroText(m.nonZeroWords, "zero"),
           m.declaration});
  t.print(out);
}

// Used for events and constants. It has no heading row, so the title is all that names the two
// columns.
void TextsText(const char* title, const std::vector<TextView>& v, std::string* out) {
  if (v.empty()) return;
  *out += std::string("  ") + title + "\n";
  Table t("    ");
  for (const TextView& e : v) t.row({ZeroText(e.nonZeroWords, "zero"), e.declaration});
  t.print(out);
}

// Prints the heading, the summary table and then the members, each list through a helper that
// appends to the same string.
void ClassText(const ClassView& c, std::string* out) {
  *out += "\nclass " + c.name;
  if (c.superclass)
    *out += " : " + *c.superclass +
            (c.superclassRegistered ? "" : "  (not registered by this module)");
  *out += "\n";
  Table t("  ");
  t.row({"record version", std::to_string(c.recordVersion), "zero4", std::to_string(c.zero4),
         "data size", std::to_string(c.dataSize)});
  // The text on zero words is the last cell of its row, so a long list of offsets widens no
  // column.
  t.row({"class flags", Hex(c.flags), "last", Hex(c.last), "zero words",
         ZeroText(c.nonZeroWords, "all zero")});
  t.row({"constructor", c.constructor.text(), "destructor", c.destructor.text()});
  // These are the counts held in the record, not the sizes of the lists below. Their order is that
  // of kCountKeys in the JSON report: 0 properties, 1 methods, 2 events, then constants and the
  // two shared kinds.
  t.row({"properties", std::to_string(c.counts[0]), "methods", std::to_string(c.counts[1]),
         "events", std::to_string(c.counts[2])});
  t.row({"constants", std::to_string(c.counts[3]), "shared props", std::to_string(c.counts[4]),
         "shared methods", std::to_string(c.counts[5])});
  t.print(out);
  PropertiesText("properties", c.properties, out);
  MethodsText("methods", c.methods, out);
  TextsText("events", c.events, out);
  TextsText("constants", c.constants, out);
  PropertiesText("shared properties", c.sharedProperties, out);
  MethodsText("shared methods", c.sharedMethods, out);
}

// A result as a terminal line shows it: handles briefly, addresses left out.
std::string ResultText(const CallRecord& c) {
  // Tested first, since such a call has no value or bits to show.
  if (c.resultType == "none") return "none";
  const std::string kind = c.resultType + " ";
  std::string v = c.value.dump(-1);
  if (c.value.isNull()) return kind + "nil";
  // An object describes a handle and is shortened by its kind; a plain value goes to the last
  // line, with its bits in hex.
  if (c.value.isObject()) {
    const Json::Object& o = c.value.object();
    // Gives the JSON text of a key, or "?" if it is missing. Strings keep their quotes, which is
    // why the comparisons below include them.
    auto field = [&](const char* k) { return o.count(k) ? o.at(k).dump(-1) : "?"; };
    const std::string h = field("handle");
    if (h == "\"string\"") {
      std::string t = field("text");
      // The length includes both quotes. A text of 60 is shown whole; a longer one keeps its first
      // 57 characters and gets three dots and a new closing quote, 61 in all.
      return kind + (t.size() > 60 ? t.substr(0, 57) + "...\"" : t);
    }
    if (h == "\"array\"")
      return kind + "array of type " + field("elementType") + ", upper bound " +
             field("upperBound");
    if (h == "\"object\"") return kind + "object " + field("class");
    return kind + "no host handle " + Hex(c.bits);
  }
  return kind + v + "  (" + Hex(c.bits) + ")";
}

// One row per call; what a call left in by-reference arguments and any
// exception it raised go on lines of their own below it.
void ExerciseText(const std::vector<CallRecord>& calls, std::string* out) {
  *out += "\nexercise (" + std::to_string(calls.size()) + " calls)\n";
  Table t("  ");
  t.row({"class", "call", "result", "member"});
  for (const CallRecord& c : calls) {
    std::string result = ResultText(c);
    if (c.readBack) {
      // Compared as JSON text, so anything other than true or false, null included, reads as
      // "kept?".
      const std::string kept = c.kept.dump(-1);
      result += kept == "true" ? ", kept" : kept == "false" ? ", not kept" : ", kept?";
    }
    t.row({c.cls, c.call, result, c.declaration ? *c.declaration : c.member});
    // Two empty cells put the note under the result column. Being the last cell of its row, it
    // doesn't widen that column for the calls around it.
    if (!c.byref.empty())
      t.row({"", "", "  by reference after the call: " +
                         Json(Json::Array(c.byref.begin(), c.byref.end())).dump(-1)});
    if (c.raised.isObject()) {
      // The object must hold class, message and errorNumber, as they are read with at and without
      // the fallback that ResultText has. A null class is shown as "?".
      const Json::Object& o = c.raised.object();
      t.row({"", "", "  raised " + (o.at("class").isNull() ? "?" : o.at("class").string()) +
                         " " + o.at("message").dump(-1) + ", ErrorNumber " +
                         o.at("errorNumber").dump(-1)});
    }
  }
  t.print(out);
}

// "NSAlertQVX.runModal (method \"runModal as integer\")"
std::string CallText(const Where& w) {
  std::string s = w.cls + "." + w.member + " (" + w.call;
  // Added only when it differs from the member's name, so a plain name is not given twice.
  if (w.declaration && *w.declaration != w.member) s += " \"" + *w.declaration + "\"";
  return s + ")";
}

}  // namespace

// A timeout returns at once with the member and the description, leaving out signal, address and
// offset. Otherwise the sentence is put together from the phase, the signal and whichever
// positions are known.
std::string FaultLine(const FaultReport& f) {
  if (f.timedOut) return "the module's member " + CallText(f.where) + " " + f.description;
  std::string s = "the module faulted ";
  // Three phase names have wordings of their own; any other text is treated as the member phase.
  const std::string& p = f.where.phase;
  if (p == "load") s += "while loading";
  else if (p == "start-up") s += "at start-up, in REALPluginMain";
  else if (p == "records") s += "while its records were read";
  else s += "in member " + CallText(f.where);
  s += ": " + f.signal + ", " + f.description;
  if (f.address) s += ", at address " + Hex(*f.address);
  if (f.offset) s += ", instruction at " + SignedHex(*f.offset);
  return s;
}

// Puts the whole report together from top to bottom in one string. The parts on functions, the
// exercise and services appear only when there is something to show, while problems and references
// have a line in every report.
std::string ToText(const Report& r) {
  std::string out;
  Table head("");
  head.row({"module", r.module});
  head.row({"target", std::string(TargetName()) + ", " + std::to_string(kPointerBytes) +
                          "-byte pointers"});
  // The version is tested before versionWithheld, so a version that is there is printed whatever
  // the flag says.
  head.row({"host version", r.hostVersion       ? Json(*r.hostVersion).dump(-1)
                            : r.versionWithheld ? "withheld"
                                                : "not asked"});
  head.row({"reported version",
            r.reportedVersion ? std::to_string(*r.reportedVersion) : "none reported"});
  head.row({"start-up lookups", r.startupLookups.empty() ? "none" : Join(r.startupLookups, ", ")});
  head.row({"classes", std::to_string(r.surface.classes.size())});
  head.print(&out);
  for (const ClassView& c : r.surface.classes) ClassText(c, &out);
  if (!r.surface.functions.empty()) {
    out += "\nfunctions\n";
    Table t("  ");
    t.row({"id", "offset", "inside the module"});
    for (const FunctionInfo& f : r.surface.functions)
      t.row({f.id, SignedHex(f.offset), YesNo(f.inside)});
    t.print(&out);
  }
  // Tests for an exercise, not for calls: one without calls still prints its heading with 0.
  if (r.exercise) ExerciseText(*r.exercise, &out);
  if (!r.notOffered.empty()) {
    out += "\nservices not offered\n";
    Table t("  ");
    // Only a look-up made in the member phase can name the call that asked; the others get a dash.
    t.row({"service", "phase", "look-ups", "asked by"});
    for (const NotOffered& n : r.notOffered)
      t.row({n.service, n.where.phase, std::to_string(n.lookups),
             n.where.phase == "member" ? CallText(n.where) : "-"});
    t.print(&out);
  }
  out += "\nproblems";
  out += r.surface.problems.empty() ? " none\n" : "\n";
  for (const std::string& p : r.surface.problems) out += "  " + p + "\n";
  const References& refs = r.references;
  const std::string counts = "live " + std::to_string(refs.live) + ", bad releases " +
                             std::to_string(refs.badReleases);
  // When there are member faults the report does not stop here, even if r.fault is set: it goes on
  // to the verdict and lists them at the end.
  if (r.fault && r.memberFaults.empty()) {
    // The objects under way were never destroyed: the account is shown as it
    // stood, without a verdict, and the fault closes the report.
    out += "\nreferences at the fault: " + counts + "\n";
    out += "\nFAULT: " + FaultLine(*r.fault) + "\n";
    return out;
  }
  // The explanation is added to the verdict and doesn't replace it, so "NOT BALANCED" stays
  // visible beside the names that account for it.
  out += "\nreferences " + std::string(refs.balanced ? "balanced" : "NOT BALANCED") + ", " + counts;
  if (refs.explained()) out += ", explained by the withheld " + Join(refs.explainedBy, " and ");
  out += "\n";
  if (!refs.report.empty()) out += refs.report + "\n";
  // Members that faulted or hung, each in a run of its own: the exercise went
  // on without them, and they close the report.
  if (!r.memberFaults.empty()) out += "\n";
  for (const FaultReport& f : r.memberFaults) out += "FAULT: " + FaultLine(f) + "\n";
  return out;
}

}  // namespace testhost
