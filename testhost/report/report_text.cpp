// The report as aligned text for a terminal.
#include "base/paths.h"
#include "report/report.h"

#include "invoke/invoke.h"
#include "report/report_text_parts.h"

namespace testhost {

using namespace text;

// Lays out a Report as one string for a terminal. ToText appends to that string in a fixed order:
// a head table, the blocks of the registered surface, functions, the exercise, calls not made,
// service look-ups, problems, then references and faults. The blocks come from helpers that append
// through a pointer to the same string, so the order of the calls is the order on the page.
// CallText and FaultLine supply the one-line wordings used where a call or a fault has to be
// named.
std::string CallText(const Where& w) {
  std::string s = w.cls + "." + w.member + " (" + CallKindName(w.call);
  // The declaration is quoted only where it says more than the member's name. With cls "A", member
  // "run" and declaration "run as integer", the call kind is followed by "run as integer" in
  // quotes; with declaration "run" nothing is added.
  if (w.declaration && *w.declaration != w.member) s += " \"" + *w.declaration + "\"";
  return s + ")";
}

namespace {

// Where a phase ran, as the end of "the module faulted ...".
std::string PhaseText(const Where& w) {
  // None and Member both leave the switch and are worded as a member call below it. There is no
  // default label, so a compiler that checks enum switches can point out a phase added later.
  switch (w.phase) {
    case Phase::Load: return "while loading";
    case Phase::StartUp: return "at start-up, in REALPluginMain";
    case Phase::Records: return "while its records were read";
    case Phase::Unload: return "while it was unloaded";
    case Phase::None:
    case Phase::Member: break;
  }
  return "in member " + CallText(w);
}

}  // namespace

// Builds one sentence by the first case that fits: timed out, then ended, then a signal. A report
// with both timedOut and ended set therefore reads as a timeout.
std::string FaultLine(const FaultReport& f) {
  // In both timeout wordings the description follows the subject directly, so it has to read as
  // the rest of the sentence, starting with a verb.
  if (f.timedOut && f.where.phase == Phase::Member)
    return "the module's member " + CallText(f.where) + " " + f.description;
  if (f.timedOut) return "the module " + f.description + " " + PhaseText(f.where);
  if (f.ended) return "the module ended the process " + PhaseText(f.where) + ": " + f.description;
  std::string s = "the module faulted " + PhaseText(f.where);
  s += ": " + f.signal + ", " + f.description;
  // These test whether a value is present, not what it is, so an address of 0 is still printed.
  if (f.address) s += ", at address " + Hex(*f.address);
  if (f.offset) s += ", instruction at " + SignedHex(*f.offset);
  return s;
}

std::string ToText(const Report& r) {
  std::string out;
  Table head("");
  head.row({"module", r.module});
  head.row({"target", std::string(kThisTarget.name) + ", " + std::to_string(kPointerBytes) +
                          "-byte pointers"});
  // A version that was given wins over versionWithheld; "withheld" and "not asked" tell the two
  // reasons for its absence apart.
  head.row({"host version", r.hostVersion       ? Json(*r.hostVersion).dump(-1)
                            : r.versionWithheld ? "withheld"
                                                : "not asked"});
  head.row({"reported version",
            r.reportedVersion ? std::to_string(*r.reportedVersion) : "none reported"});
  head.row({"start-up lookups", r.startupLookups.empty() ? "none" : Join(r.startupLookups, ", ")});
  const Surface& s = r.surface;
  // The number of classes is printed even when it is 0, unlike the kinds below, which are left out
  // at 0.
  head.row({"classes", std::to_string(s.classes.size())});
  // The other kinds, where the module registered any.
  const std::pair<const char*, size_t> kinds[] = {
      {"class extensions", s.extensions.size()}, {"controls", s.controls.size()},
      {"modules", s.modules.size()},             {"interfaces", s.interfaces.size()},
      {"global methods", s.globalMethods.size()}, {"enums", s.enums.size()},
      {"structures", s.structures.size()},       {"database engines", s.databaseEngines.size()},
      {"cursors", s.cursors.size()},             {"tables", s.tables.size()}};
  for (const auto& [name, n] : kinds)
    if (n) head.row({name, std::to_string(n)});
  if (s.registrations.empty()) head.row({"registrations", "none"});
  head.print(&out);
  for (const InterfaceView& i : s.interfaces) InterfaceText(i, &out);
  for (const ClassView& c : s.classes) ClassText(c, &out);
  for (const ClassView& c : s.extensions) ClassText(c, &out);
  for (const ClassView& c : s.controls) ClassText(c, &out);
  for (const ModuleView& m : s.modules) ModuleText(m, &out);
  if (!s.globalMethods.empty()) {
    // MethodsText starts with its title and no blank line, so the gap is made here, and only when
    // there are methods to follow it.
    out += "\n";
    MethodsText("global methods", s.globalMethods, &out);
  }
  // One blank line serves both lists; either helper prints nothing when its list is empty.
  if (!s.enums.empty() || !s.structures.empty()) out += "\n";
  EnumsText("enums", s.enums, &out);
  StructuresText("structures", s.structures, &out);
  // The index starts again at 0 for each of the three kinds, so each kind is numbered on its own.
  for (size_t i = 0; i < s.databaseEngines.size(); ++i)
    FunctionRecordText(s.databaseEngines[i], i, &out);
  for (size_t i = 0; i < s.cursors.size(); ++i) FunctionRecordText(s.cursors[i], i, &out);
  for (size_t i = 0; i < s.tables.size(); ++i) FunctionRecordText(s.tables[i], i, &out);
  if (!r.surface.functions.empty()) {
    out += "\nfunctions\n";
    Table t("  ");
    t.row({"id", "offset", "inside the module"});
    for (const FunctionInfo& f : r.surface.functions)
      t.row({f.id, SignedHex(f.offset), YesNo(f.inside)});
    t.print(&out);
  }
  if (r.exercise) ExerciseText(*r.exercise, &out);
  if (!r.notCalled.empty()) {
    out += "\nnot called\n";
    Table t("  ");
    // A dash stands for a call kind of None, and a declaration takes the member's place when there
    // is one. A non-null initial value is joined to the reason, as in "why; initially 5".
    t.row({"class", "call", "member", "why"});
    for (const NotCalled& n : r.notCalled)
      t.row({n.cls, n.call == CallKind::None ? "-" : CallKindName(n.call),
             n.declaration ? *n.declaration : n.member,
             n.reason + (n.initial.isNull() ? "" : "; initially " + n.initial.dump(-1))});
    t.print(&out);
  }
  if (!r.notOffered.empty()) {
    out += "\nservices not offered\n";
    Table t("  ");
    t.row({"service", "phase", "look-ups", "asked by"});
    for (const NotOffered& n : r.notOffered)
      t.row({n.service, PhaseName(n.where.phase), std::to_string(n.lookups),
             n.where.phase == Phase::Member ? CallText(n.where) : "-"});
    t.print(&out);
  }
  if (!r.frameworkAsked.empty()) {
    out += "\nframework names asked\n";
    Table t("  ");
    t.row({"service", "name", "answered", "times"});
    for (const FrameworkName& f : r.frameworkAsked)
      t.row({f.service, f.name, f.answered, std::to_string(f.times)});
    t.print(&out);
  }
  // The heading is finished by the next line: " none" on the same line, or a line break and then
  // the list.
  out += "\nproblems";
  out += r.surface.problems.empty() ? " none\n" : "\n";
  for (const std::string& p : r.surface.problems) out += "  " + p + "\n";
  const References& refs = r.references;
  // Worked out before the test on the fault because both endings of the report print it.
  const std::string counts = "live " + std::to_string(refs.live) + ", bad releases " +
                             std::to_string(refs.badReleases);
  if (r.fault && r.memberFaults.empty()) {
    // The objects under way were never destroyed: the account is shown as it
    // stood, without a verdict, and the fault closes the report.
    out += "\nreferences at the fault: " + counts + "\n";
    out += "\nFAULT: " + FaultLine(*r.fault) + "\n";
    return out;
  }
  out += "\nreferences " + std::string(refs.balanced ? "balanced" : "NOT BALANCED") + ", " + counts;
  if (!refs.held.empty()) out += ", held by the module " + std::to_string(refs.held.size());
  // Follows the verdict on the same line, so the line break has to wait until after it.
  if (refs.explained()) out += ", explained by the withheld " + Join(refs.explainedBy, " and ");
  out += "\n";
  for (const HeldHandle& h : refs.held) out += "held by " + h.by + ": " + h.handle + "\n";
  if (!refs.report.empty()) out += refs.report + "\n";
  for (const TiedReference& t : refs.leftOver)
    out += t.handle + " left over, made in " + t.by + "\n";
  for (const TiedReference& t : refs.releasedTooOften)
    out += "released too often in " + t.by + "\n";
  // Members that faulted or hung, each in a run of its own: the exercise went
  // on without them, and they close the report.
  if (!r.memberFaults.empty()) out += "\n";
  for (const FaultReport& f : r.memberFaults) out += "FAULT: " + FaultLine(f) + "\n";
  // Names as the module registered them, whatever bytes they hold.
  return Printable(out, true);
}

}  // namespace testhost
