// Start-up: the version ladder, the hidden DesktopWindow overloads, the
// registration order, and hosts that lack the start-up services.
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "host/startup.h"
#include "support.h"

// The test declares the entry point itself and calls it directly, as a host would. Because it is
// noexcept, an exception from a host service has to be dealt with inside it; one that escaped
// would end the process.
extern "C" void REALPluginMain(cocoa::HostResolver lookup) noexcept;

namespace {

using unit::Service;

// The position in this list is the key to the other tables: method counts, data sizes and hidden
// overloads are all read with the same index. A new class needs an entry in each of them, and the
// literal sevens in the tests must follow.
const char* const kOrder[] = {
    "NSSavePanelQVX", "NSOpenPanelQVX", "NSColorPanelQVX", "NSFontPanelQVX",
    "NSFontManagerQVX", "NSAlertQVX", "NSSavePanelObserverQVX",
};

struct Counts {
  // Entry i belongs to the class at kOrder[i].
  int64_t methods[7];
};
// Methods registered per class, in registration order.
constexpr Counts kCountsFrom2021_03 = {{13, 12, 10, 8, 31, 11, 0}};
// Entries 0, 1 and 5 are one lower than in the table above: 13 to 12, 12 to 11 and 11 to 10. Those
// are the two file panels and the alert, the classes with a DesktopWindow overload.
constexpr Counts kCountsBefore2021_03 = {{12, 11, 10, 8, 31, 10, 0}};
// Instance-data sizes as the host receives them.
constexpr uint64_t kRegisteredDataSize[7] = {0, 0, 0, 0, 16, 16, 16};

// Gives the closest smaller double for a positive v, so a threshold is tested with the tightest
// possible miss.
double Below(double v) { return std::nextafter(v, 0.0); }
// The target only sets the direction, so this steps upward for any v below 1e9.
double Above(double v) { return std::nextafter(v, 1e9); }

struct LadderRow {
  double version;
  uint32_t expected;
};

// Thresholds are probed at the exact value and at its direct neighbours, so both a swapped
// comparison and a rounded constant would fail. 2021.03 changes the method counts but not the
// stamp, which is why the rows around it all expect 13.
const LadderRow kLadder[] = {
    {0.0, 9},
    {1.0, 9},
    {2011.99, 9},
    {Below(2012.0), 9},
    {2012.0, 10},
    {Above(2012.0), 10},
    {2012.5, 10},
    {Below(2013.0), 10},
    {2013.0, 11},
    {Above(2013.0), 11},
    {2013.02, 11},
    {Below(2013.03), 11},
    {2013.03, 12},
    {Above(2013.03), 12},
    {2013.035, 12},
    {Below(2013.04), 12},
    {2013.04, 13},
    {Above(2013.04), 13},
    {Below(2021.03), 13},
    {2021.03, 13},
    {2024.0, 13},
};

// Seventeen significant digits tell any two doubles apart, so 2012.0 and Below(2012.0) get
// different names, "2012" and "2011_9999999999998". Test names must be unique and may not hold a
// dot, hence the replacement.
std::string VersionName(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string s = buf;
  for (char& c : s)
    if (c == '.') c = '_';
  return s;
}

class Ladder : public unit::UnitTest, public ::testing::WithParamInterface<LadderRow> {};

TEST_P(Ladder, DefinitionVersionFor) {
  EXPECT_EQ(cocoa::DefinitionVersionFor(GetParam().version), GetParam().expected);
}

// Runs the whole start-up for one row and compares what the module kept, what it reported and what
// the host received.
TEST_P(Ladder, StartUpReportsStampsAndCountsMethods) {
  const LadderRow& row = GetParam();
  host.setVersion(row.version);
  REALPluginMain(&fakehost::Host::Lookup);

  EXPECT_EQ(cocoa::hostVersion, row.version);
  EXPECT_EQ(cocoa::definitionVersion, row.expected);
  EXPECT_TRUE(host.versionReported());
  EXPECT_EQ(host.reportedVersion(), static_cast<int32_t>(row.expected));
  EXPECT_EQ(host.lookupCount("REALGetRBVersion"), 1);
  EXPECT_EQ(host.lookupCount("RegisterPluginVersion"), 1);

  // The choice uses the host version, not the stamp: Below(2021.03) and 2021.03 both stamp 13 but
  // expect 12 and 13 methods for the first class.
  const Counts& counts = row.version >= 2021.03 ? kCountsFrom2021_03 : kCountsBefore2021_03;
  const auto& regs = host.registrations();
  // Stops the test here on a wrong count, since the loop below indexes seven entries.
  ASSERT_EQ(regs.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(kOrder[i]);
    const fakehost::RawClass* r = regs[i].record;
    EXPECT_EQ(regs[i].name, kOrder[i]);
    EXPECT_STREQ(r->name, kOrder[i]);
    EXPECT_EQ(r->version, row.expected);
    EXPECT_TRUE(r->versionPadding.zero());
    EXPECT_EQ(r->methodCount, counts.methods[i]);
    EXPECT_EQ(r->dataSize, kRegisteredDataSize[i]);
    EXPECT_EQ(r->flags, 0x200u);
    // Complaints the fake host noted about a record become test failures here; without this loop
    // they would go unseen.
    for (const std::string& p : regs[i].problems) ADD_FAILURE() << "host: " << p;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, Ladder, ::testing::ValuesIn(kLadder),
                         [](const auto& info) { return "v" + VersionName(info.param.version); });

// A comparison with NaN is false, so the ladder must reach 9 by failing each "at least" test.
// Infinity passes them and ends at 13.
TEST(LadderEdges, NotANumberIsBelowEveryThreshold) {
  EXPECT_EQ(cocoa::DefinitionVersionFor(std::nan("")), 9u);
  EXPECT_EQ(cocoa::DefinitionVersionFor(-2024.0), 9u);
  EXPECT_EQ(cocoa::DefinitionVersionFor(INFINITY), 13u);
}

using StartUp = unit::UnitTest;

TEST_F(StartUp, DesktopWindowOverloadIsTheOneLeftOut) {
  // The hidden method is the last entry of the table: the counts shrink by one
  // and the entry the host no longer sees is the DesktopWindow overload.
  host.setVersion(2021.0);
  REALPluginMain(&fakehost::Host::Lookup);
  ASSERT_EQ(host.registrations().size(), 7u);
  // Indexed like kOrder; a null entry means the class has no overload to hide.
  const char* const hidden[] = {
      "beginSheetForDirectory(path as folderitem, name as string, "
      "targetWindow as DesktopWindow)",
      "beginSheetForDirectory(path as folderitem, name as string, filetypes() as string, "
      "targetWindow as DesktopWindow)",
      nullptr, nullptr, nullptr, "beginSheetModalForWindow(win as DesktopWindow)", nullptr};
  for (size_t i = 0; i < 7; ++i) {
    if (hidden[i] == nullptr) continue;
    const fakehost::RawClass* r = host.registrations()[i].record;
    SCOPED_TRACE(r->name);
    // Reading at methodCount is one past the counted methods but still inside the table, because
    // only the count was lowered. With 12 counted methods, index 12 is the thirteenth entry.
    EXPECT_STREQ(r->methods[r->methodCount].declaration, hidden[i]);
    for (int64_t m = 0; m < r->methodCount; ++m)
      EXPECT_EQ(std::strstr(r->methods[m].declaration, "DesktopWindow"), nullptr);
  }
}

// With no version to read, the module stays at 0.0, which gives stamp 9 and the shorter method
// counts. The report and all seven registrations still take place.
TEST_F(StartUp, WithoutVersionServiceTheHostCountsAsOldest) {
  host.withhold(Service::REALGetRBVersion);
  REALPluginMain(&fakehost::Host::Lookup);
  EXPECT_EQ(cocoa::hostVersion, 0.0);
  EXPECT_EQ(cocoa::definitionVersion, 9u);
  EXPECT_TRUE(host.versionReported());
  EXPECT_EQ(host.reportedVersion(), 9);
  const auto& regs = host.registrations();
  ASSERT_EQ(regs.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(regs[i].name, kOrder[i]);
    EXPECT_EQ(regs[i].record->version, 9u);
    EXPECT_EQ(regs[i].record->methodCount, kCountsBefore2021_03.methods[i]) << kOrder[i];
  }
}

// The report is optional: its look-up is tried once, finds nothing, and the records are still
// stamped 12 for 2013.03.
TEST_F(StartUp, WithoutVersionReportRegistrationGoesOn) {
  host.withhold(Service::RegisterPluginVersion);
  host.setVersion(2013.03);
  REALPluginMain(&fakehost::Host::Lookup);
  EXPECT_FALSE(host.versionReported());
  EXPECT_EQ(host.lookupCount("RegisterPluginVersion"), 1);
  const auto& regs = host.registrations();
  ASSERT_EQ(regs.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(regs[i].name, kOrder[i]);
    EXPECT_EQ(regs[i].record->version, 12u) << kOrder[i];
  }
}

// Without a look-up function nothing can be asked, so the module keeps its reset state: version
// 0.0, stamp 9 and no resolver.
TEST_F(StartUp, NullLookupAsksNothingAndRegistersNothing) {
  REALPluginMain(nullptr);
  EXPECT_TRUE(host.lookups().empty());
  EXPECT_TRUE(host.calls().empty());
  EXPECT_TRUE(host.registrations().empty());
  EXPECT_FALSE(host.versionReported());
  EXPECT_EQ(cocoa::definitionVersion, 9u);
  EXPECT_EQ(cocoa::hostVersion, 0.0);
  EXPECT_EQ(cocoa::hostServices.resolver, nullptr);
}

// No version is set here, so the expected 13 relies on the fake host's default being 2013.04 or
// later.
TEST_F(StartUp, WithoutRegisterServiceNothingIsRegisteredAndAllIsAsked) {
  host.withhold(Service::PluginRegisterClass);
  REALPluginMain(&fakehost::Host::Lookup);
  EXPECT_TRUE(host.registrations().empty());
  EXPECT_EQ(host.reportedVersion(), 13);
  // Missing, so asked for again at each of the seven registrations.
  EXPECT_EQ(host.lookupCount("PluginRegisterClass"), 7);
}

TEST_F(StartUp, OneRefusedRegistrationDoesNotStopTheOthers) {
  // The action gets the running call number, counted from 1, and throws before the spy forwards
  // the call. Call 3 is kOrder[2], so that name is the one absent from the expected list.
  unit::OnCall(Service::PluginRegisterClass, [](int n) {
    if (n == 3) throw std::runtime_error("refused");
  });
  REALPluginMain(&unit::SpyLookup);
  std::vector<std::string> names;
  for (const auto& r : host.registrations()) names.push_back(r.name);
  EXPECT_EQ(names, (std::vector<std::string>{kOrder[0], kOrder[1], kOrder[3], kOrder[4],
                                             kOrder[5], kOrder[6]}));
  // Start-up reports nothing to the host, whatever happens.
  EXPECT_FALSE(host.hasPending());
  EXPECT_EQ(host.callCount(Service::PluginNewInstance), 0);
}

// Start-up services that throw count as services that answer nothing.
TEST_F(StartUp, ThrowingStartUpServicesAreAnswersOfNothing) {
  // For registration, afterCalls 2 lets two calls through and makes the other five throw, so seven
  // calls leave two accepted classes.
  const struct {
    Service service;
    int afterCalls;
    uint32_t version;      // reported and stamped
    size_t registrations;  // accepted by the host
  } rows[] = {{Service::REALGetRBVersion, 0, 9, 7},
              {Service::RegisterPluginVersion, 0, 13, 7},
              {Service::PluginRegisterClass, 2, 13, 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(fakehost::ServiceName(r.service));
    fakehost::Host fresh;  // current from here to the end of the iteration
    // A second start-up in the same module state is ignored, so without this reset the later rows
    // would test nothing.
    cocoa::ResetModuleState();
    fresh.throwFrom(r.service, fakehost::Throw::RuntimeError, "start-up", r.afterCalls);
    REALPluginMain(&fakehost::Host::Lookup);
    EXPECT_EQ(cocoa::definitionVersion, r.version);
    EXPECT_EQ(fresh.callCount(Service::PluginRegisterClass), 7);
    ASSERT_EQ(fresh.registrations().size(), r.registrations);
    for (const auto& reg : fresh.registrations()) EXPECT_EQ(reg.record->version, r.version);
    EXPECT_FALSE(fresh.hasPending());
    EXPECT_EQ(fresh.callCount(Service::PluginNewInstance), 0);
    std::string report;
    EXPECT_TRUE(fresh.balanced(&report)) << report;
  }
  // State set up under the last temporary host must not carry over into the fixture's own checks.
  cocoa::ResetModuleState();
}

// NaN is replaced by 0.0 rather than stored; the comparison with 0.0 would fail on a kept NaN. The
// alert then shows its 10 older methods.
TEST_F(StartUp, NotANumberVersionCountsAsNone) {
  host.setVersion(std::nan(""));
  REALPluginMain(&fakehost::Host::Lookup);
  EXPECT_EQ(cocoa::hostVersion, 0.0);
  EXPECT_EQ(host.reportedVersion(), 9);
  EXPECT_EQ(host.findClass("NSAlertQVX")->methodCount, 10);
}

// The host changes its version between the calls so that a repeat would show: 2012.0 would give
// stamp 10 and 12 save panel methods instead of 13 and 13.
TEST_F(StartUp, SecondCallInTheSameLoadIsIgnored) {
  host.setVersion(2024.0);
  REALPluginMain(&fakehost::Host::Lookup);
  ASSERT_EQ(host.registrations().size(), 7u);
  host.setVersion(2012.0);
  REALPluginMain(&fakehost::Host::Lookup);
  EXPECT_EQ(host.registrations().size(), 7u);
  EXPECT_EQ(host.lookupCount("REALGetRBVersion"), 1);
  EXPECT_EQ(host.lookupCount("RegisterPluginVersion"), 1);
  EXPECT_EQ(cocoa::hostVersion, 2024.0);
  EXPECT_EQ(cocoa::definitionVersion, 13u);
  EXPECT_EQ(host.findClass("NSSavePanelQVX")->methodCount, 13);
}

TEST_F(StartUp, RegistersThroughTheServiceTable) {
  // Start-up keeps the look-up for the service table and registers through it.
  REALPluginMain(&unit::SpyLookup);
  EXPECT_EQ(cocoa::hostServices.resolver, &unit::SpyLookup);
  std::vector<std::string> names;
  for (const unit::SpyCall& c : unit::SpyLog()) {
    // The version services have no shim, so the spy logs only the registrations although start-up
    // uses the others too.
    ASSERT_EQ(c.service, Service::PluginRegisterClass);
    names.push_back(static_cast<const fakehost::RawClass*>(c.data)->name);
  }
  EXPECT_EQ(names, std::vector<std::string>(std::begin(kOrder), std::end(kOrder)));
  // An entry that was found is kept, so one look-up serves seven registrations; a missing one is
  // looked up each time.
  EXPECT_EQ(host.lookupCount("PluginRegisterClass"), 1);
}

}  // namespace
