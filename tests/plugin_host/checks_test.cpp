// The registry of checks: --fail-on read from its rows, the findings a
// module's run decides from its report, and the exit status they give.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "plugin_host/checks/checks.h"
#include "plugin_host/exit_policy.h"
#include "report/report.h"

namespace {

using testhost::Finding;
using testhost::Scope;

// Turns the parsed findings into their printed names. The result is a set, so the tests below
// compare which findings were chosen and not the order they were written in, and a failure prints
// words instead of enum values.
std::set<std::string> Names(const testhost::FailOn& f) {
  std::set<std::string> names;
  for (Finding x : f.findings) names.insert(testhost::FindingName(x));
  return names;
}

// The list is applied item by item from the left, starting from nothing. In "all,none,fault" the
// first item selects every module finding, none clears them and fault adds one back, leaving
// {fault}. A lone "-fault" takes a name away from an empty selection and gives {}, so a leading
// minus does not imply default. Package scope also takes the module names:
// "default,not-run,-nothing-run" keeps problems and fault.
TEST(FailOn, ReadsTheNamesAndDefaultsOfTheRows) {
  const struct {
    Scope scope;
    const char* list;
    std::set<std::string> want;
  } cases[] = {
      {Scope::Module, "default", {"problems", "unbalanced", "fault", "empty", "ended"}},
      {Scope::Module, "all", {"problems", "unbalanced", "not-offered", "fault", "empty", "ended"}},
      {Scope::Module, "none", {}},
      {Scope::Module, "default,-unbalanced", {"problems", "fault", "empty", "ended"}},
      {Scope::Module, "default,-empty", {"problems", "unbalanced", "fault", "ended"}},
      {Scope::Module, "none,not-offered", {"not-offered"}},
      {Scope::Module, "all,none,fault", {"fault"}},
      {Scope::Module, "-fault", {}},
      {Scope::Package, "default",
       {"layout", "problems", "unbalanced", "fault", "unloadable", "no-runner", "differs",
        "empty", "nothing-run", "ended"}},
      {Scope::Package, "all,-no-runner,-layout",
       {"problems", "unbalanced", "not-offered", "fault", "unloadable", "differs", "empty",
        "not-run", "nothing-run", "palette-picture", "ended", "not-selected"}},
      {Scope::Package, "default,not-run,-nothing-run",
       {"layout", "problems", "unbalanced", "fault", "unloadable", "no-runner", "differs",
        "empty", "not-run", "ended"}},
      {Scope::Package, "layout,differs", {"layout", "differs"}},
  };
  for (const auto& c : cases) {
    // A fresh selection for each row, so no result can lean on the row before it.
    testhost::FailOn f;
    std::string error;
    // ASSERT leaves the whole test at the first list that fails to parse, so later rows then go
    // unchecked; the EXPECT below lets the loop go on.
    ASSERT_TRUE(testhost::ParseFailOn(c.list, c.scope, &f, &error)) << c.list << ": " << error;
    EXPECT_EQ(Names(f), c.want) << c.list;
  }
}

// A name is refused when no row of that scope carries it, even if another scope has it: layout is
// a package finding and unknown to a module. A trailing comma is not forgiven, since "default,"
// ends in an empty item that is looked up like any other and reported as ''.
TEST(FailOn, RefusesWhatItsScopeDoesNotFind) {
  const struct {
    Scope scope;
    const char* list;
    const char* error;
  } cases[] = {
      {Scope::Module, "layout",
       "--fail-on: unknown name 'layout'; known: all, none, default, problems, unbalanced, "
       "not-offered, fault, empty, ended"},
      {Scope::Module, "default,", "--fail-on: unknown name ''; known: all, none, default, "
                                  "problems, unbalanced, not-offered, fault, empty, ended"},
      {Scope::Package, "bogus",
       "--fail-on: unknown name 'bogus'; known: all, none, default, layout, problems, "
       "unbalanced, not-offered, fault, unloadable, no-runner, differs, empty, not-run, "
       "nothing-run, palette-picture, ended, not-selected"},
  };
  for (const auto& c : cases) {
    testhost::FailOn f;
    std::string error;
    EXPECT_FALSE(testhost::ParseFailOn(c.list, c.scope, &f, &error)) << c.list;
    // The whole message is compared, including the known names and their order, so renaming or
    // moving a row means updating these texts too.
    EXPECT_EQ(error, c.error);
  }
}

TEST(FailOn, HelpNamesEachScopeAndTheDefault) {
  EXPECT_EQ(testhost::FailOnHelp(),
            "the findings that make the exit status 1 (3 for a\n"
            "fault): a comma-separated list of problems,\n"
            "unbalanced, not-offered, fault, empty, ended and,\n"
            "for a package, layout, unloadable, no-runner,\n"
            "differs, not-run, nothing-run, palette-picture,\n"
            "not-selected; or all, none, default, and -NAME to\n"
            "take one away. Default: all but not-offered,\n"
            "not-run, palette-picture, not-selected. For diff:\n"
            "changes (default), breaking or none");
}

// A check added is one row: --fail-on takes its name, in its scope only,
// and --help and --list-checks name it.
TEST(FailOn, ARowAddedIsTakenAndShown) {
  // A copy of the built-in rows, so the added row stays within this test and reaches the functions
  // only through their checks argument.
  std::vector<testhost::Check> checks(std::begin(testhost::kChecks), std::end(testhost::kChecks));
  // The number of built-in rows serves as the value of the new finding, which therefore needs no
  // enumerator of its own.
  const auto extra = static_cast<Finding>(testhost::kCheckCount);
  checks.push_back({extra, "slow-start", Scope::Package, false, testhost::Status::Warning,
                    "start-up took long", nullptr});
  testhost::FailOn f;
  std::string error;
  ASSERT_TRUE(testhost::ParseFailOn("slow-start", Scope::Package, &f, &error, checks)) << error;
  EXPECT_EQ(f.findings, std::set<Finding>{extra});
  // The same f is parsed into again on purpose. It still holds extra from the call above, so the
  // next check passes only if parsing replaces the earlier selection, and if a row that is off by
  // default stays out of default.
  ASSERT_TRUE(testhost::ParseFailOn("default", Scope::Package, &f, &error, checks)) << error;
  EXPECT_FALSE(f.has(extra));
  EXPECT_FALSE(testhost::ParseFailOn("slow-start", Scope::Module, &f, &error, checks));
  std::string help = testhost::FailOnHelp(checks);
  // The help is wrapped into lines, and a new name can move the breaks. With each newline made a
  // space, the searches below do not depend on where a line ends.
  std::replace(help.begin(), help.end(), '\n', ' ');
  EXPECT_NE(help.find("a package, layout, unloadable, no-runner, differs, not-run, nothing-run, "
                      "palette-picture, not-selected, slow-start; or all"),
            std::string::npos)
      << help;
  EXPECT_NE(help.find("Default: all but not-offered, not-run, palette-picture, not-selected, slow-start."), std::string::npos)
      << help;
  // The newline at the start of the searched text ties the match to the beginning of a line. The
  // name column is as wide as the longest name plus two spaces: palette-picture has 15 letters, so
  // slow-start, with 10, is followed by 7 spaces.
  EXPECT_NE(testhost::ChecksText(checks).find(
                "\nslow-start       package  off      warning     start-up took long\n"),
            std::string::npos);
}

// --list-checks: each row's name, scope, default, status and description,
// aligned, and the same as JSON.
TEST(ListChecks, EachRowAlignedAndAsJson) {
  // Two rows made up here keep the expected table and JSON independent of the built-in registry.
  // They differ in scope, default and status, so each of those columns shows two values.
  const testhost::Check checks[] = {
      {Finding::Layout, "layout", Scope::Package, true, testhost::Status::Failed, "laid out",
       nullptr},
      {Finding::NotOffered, "not-offered", Scope::Module, false, testhost::Status::Warning,
       "asked", nullptr},
  };
  EXPECT_EQ(testhost::ChecksText(checks),
            "check        scope    default  when found  description\n"
            "layout       package  on       failed      laid out\n"
            "not-offered  module   off      warning     asked\n");
  // The object keys come out in alphabetical order, not in the order of the row's fields, and
  // dump(-1) puts everything on one line.
  EXPECT_EQ(testhost::ChecksJson(checks).dump(-1),
            R"([{"default": true, "description": "laid out", "name": "layout", )"
            R"("scope": "package", "status": "failed"}, {"default": false, "description": )"
            R"("asked", "name": "not-offered", "scope": "module", "status": "warning"}])");
}

// A fault placed in the member phase; a case that needs another phase overwrites where after the
// call.
testhost::FaultReport AFault() {
  testhost::FaultReport f;
  f.where = testhost::InPhase(testhost::Phase::Member);
  f.signal = "SIGSEGV";
  return f;
}

// The module's findings, each from what its report holds, in the rows' order.
TEST(ModuleFindings, DecidedFromTheReport) {
  using Names = std::vector<std::string>;
  testhost::Report nothing;  // a start-up that registered nothing
  // With no look-up given, an empty registration list is not counted as a finding, so this report
  // yields none where its source yields empty.
  testhost::Report withoutLookup = nothing;
  withoutLookup.lookupGiven = false;
  // A fault in start-up hides empty, leaving only fault. The member fault below comes after
  // start-up, so there both are found.
  testhost::Report startupFault = nothing;
  startupFault.fault = AFault();
  startupFault.fault->where = testhost::InPhase(testhost::Phase::StartUp);
  testhost::Report memberFault = nothing;
  memberFault.fault = AFault();
  testhost::Report clean;
  // One registration is enough to keep empty out, so each report copied from clean shows just the
  // finding its own change causes.
  clean.surface.registrations.push_back({fakehost::RegistrationKind::Class, 0});
  testhost::Report problems = clean;
  problems.surface.problems = {"FixtureQVX: a problem"};
  testhost::Report leaky = clean;
  leaky.references.balanced = false;
  // The account is still unbalanced here, but a service named in explainedBy accounts for it and
  // the unbalanced finding is dropped.
  testhost::Report explained = leaky;
  explained.references.explainedBy = {"REALUnlockObject"};
  testhost::Report asked = clean;
  asked.notOffered.push_back({"FixtureService", testhost::InPhase(testhost::Phase::StartUp), 1});
  testhost::Report ended = leaky;  // a fault that ended the run: the account is no verdict
  ended.fault = AFault();
  testhost::Report wentOn = leaky;  // members left out, the run completed: it is one
  wentOn.memberFaults = {AFault()};
  // The fault is also listed in memberFaults, which is what sets this report apart from ended,
  // where that list is empty and unbalanced is held back.
  wentOn.fault = wentOn.memberFaults[0];
  wentOn.notOffered = asked.notOffered;
  const struct {
    const char* what;
    const testhost::Report& report;
    Names want;
  } cases[] = {
      {"clean", clean, {}},
      {"problems", problems, {"problems"}},
      {"leaky", leaky, {"unbalanced"}},
      {"explained", explained, {}},
      {"asked", asked, {"not-offered"}},
      {"ended", ended, {"fault"}},
      {"went on", wentOn, {"unbalanced", "not-offered", "fault"}},
      {"nothing registered", nothing, {"empty"}},
      {"nothing registered, without a look-up", withoutLookup, {}},
      {"nothing registered, start-up faulted", startupFault, {"fault"}},
      {"nothing registered, a member faulted", memberFault, {"fault", "empty"}},
  };
  // Names is here the vector alias declared in this test, which hides the function above, so the
  // order of the findings is compared as well.
  for (const auto& c : cases) {
    Names got;
    for (Finding f : testhost::ModuleFindings(c.report)) got.push_back(testhost::FindingName(f));
    EXPECT_EQ(got, c.want) << c.what;
  }
}

// Crashed gives 3, any other finding that --fail-on names 1.
TEST(ExitStatus, FromTheStatusOfWhatFailed) {
  testhost::FailOn all, none, noFault;
  std::string error;
  ASSERT_TRUE(testhost::ParseFailOn("all", Scope::Package, &all, &error));
  ASSERT_TRUE(testhost::ParseFailOn("none", Scope::Package, &none, &error));
  ASSERT_TRUE(testhost::ParseFailOn("all,-fault", Scope::Package, &noFault, &error));
  // Fault gives 3 wherever it stands in the list, as the rows with it last and first show. What
  // the selection leaves out does not count: under "all,-fault", problems with a fault gives 1 and
  // a fault alone gives 0.
  const struct {
    std::vector<Finding> found;
    const testhost::FailOn& failOn;
    int want;
  } cases[] = {
      {{}, all, 0},
      {{Finding::NotOffered}, all, 1},
      {{Finding::NoRunner}, all, 1},
      {{Finding::Problems, Finding::Fault}, all, 3},
      {{Finding::Fault, Finding::Differs}, all, 3},
      {{Finding::Problems, Finding::Fault}, noFault, 1},
      {{Finding::Fault}, noFault, 0},
      {{Finding::Layout, Finding::Fault}, none, 0},
  };
  // The rows carry no label, so a failure is identified by its index, counted from 0.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(testhost::ExitStatus(cases[i].found, cases[i].failOn), cases[i].want) << "case " << i;
}

}  // namespace
