// Start-up with unusual inputs: no look-up function, a look-up that answers
// nothing, and host versions at the edges of the double range and one step
// either side of each threshold.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace conformance {
namespace {

using fakehost::Host;
using fakehost::Service;
using testhost::IntArg;

// The host does have a version, but without a look-up function the module cannot ask for it.
// Start-up has to end early, with no report and no class registered.
TEST(StartUpInputs, NullLookupAsksNothingAndRegistersNothing) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(kCurrentHost, nullptr));
  EXPECT_TRUE(s.host().lookups().empty());
  EXPECT_TRUE(s.host().calls().empty());
  EXPECT_TRUE(s.host().registrations().empty());
  EXPECT_FALSE(s.host().versionReported());
}

// A look-up is a plain function pointer and cannot carry state, so the names asked for go into a
// global that the test clears first.
std::vector<std::string> g_asked;

void* AnswerNothing(const char* name) {
  // Building a std::string from a null pointer is undefined, so a null name is recorded as a
  // visible text instead.
  g_asked.push_back(name ? name : "(null)");
  return nullptr;
}

TEST(StartUpInputs, LookupThatAnswersNothing) {
  g_asked.clear();
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(kCurrentHost, &AnswerNothing));
  // The version, the report, then PluginRegisterClass asked again for each class.
  std::vector<std::string> want = {"REALGetRBVersion", "RegisterPluginVersion"};
  // A null answer for PluginRegisterClass is not remembered: seven classes give seven equal
  // requests, nine entries in all. The order counts too, since the whole vectors are compared.
  want.insert(want.end(), 7, "PluginRegisterClass");
  EXPECT_EQ(g_asked, want);
  EXPECT_TRUE(s.host().registrations().empty());
  EXPECT_TRUE(s.host().calls().empty());
}

struct VersionInput {
  const char* label;
  double version;
  // Expected twice: as the version written in each class record and as the number reported to the
  // host.
  uint32_t recordVersion;
  bool allMethods;  // the DesktopWindow overloads registered
  bool newStrings;  // strings built with REALBuildStringWithEncoding
};

void PrintTo(const VersionInput& v, std::ostream* os) { *os << v.label; }

// The neighbouring double, not a rounded decimal step. Near 2013 that is about 2.3e-13 away, so a
// threshold that is off by even a tiny amount puts one of the two neighbours on the wrong side.
double Below(double t) { return std::nextafter(t, -std::numeric_limits<double>::infinity()); }
double Above(double t) { return std::nextafter(t, std::numeric_limits<double>::infinity()); }

constexpr double kInf = std::numeric_limits<double>::infinity();

// Reading down the columns, the record version rises from 9 to 10 at 2012.0, to 11 at 2013.0, 12
// at 2013.03 and 13 at 2013.04. The new string path begins at 2012.0 and the full method lists at
// 2021.03. Crossing 2010.029 or 2020.02 changes none of these columns. NaN compares false with any
// threshold and so belongs with the lowest hosts.
const VersionInput kInputs[] = {
    {"Zero", 0.0, 9, false, false},
    {"MinusOne", -1.0, 9, false, false},
    {"NaN", std::numeric_limits<double>::quiet_NaN(), 9, false, false},  // as no version
    {"PlusInfinity", kInf, 13, true, true},
    {"MinusInfinity", -kInf, 9, false, false},
    {"Below2010_029", Below(2010.029), 9, false, false},
    {"Above2010_029", Above(2010.029), 9, false, false},
    {"Below2012_0", Below(2012.0), 9, false, false},
    {"Above2012_0", Above(2012.0), 10, false, true},
    {"Below2013_0", Below(2013.0), 10, false, true},
    {"Above2013_0", Above(2013.0), 11, false, true},
    {"Below2013_03", Below(2013.03), 11, false, true},
    {"Above2013_03", Above(2013.03), 12, false, true},
    {"Below2013_04", Below(2013.04), 12, false, true},
    {"Above2013_04", Above(2013.04), 13, false, true},
    {"Below2020_02", Below(2020.02), 13, false, true},
    {"Above2020_02", Above(2020.02), 13, false, true},
    {"Below2021_03", Below(2021.03), 13, false, true},
    {"Above2021_03", Above(2021.03), 13, true, true},
};

class HostVersionInput : public ::testing::TestWithParam<VersionInput> {};

// Checks one version input in two places: in the records handed over at start-up, and later in the
// string services used when the guard raises.
TEST_P(HostVersionInput, ChoosesRecordVersionCountsAndStringPath) {
  const VersionInput& in = GetParam();
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(in.version));
  Host& host = s.host();
  EXPECT_TRUE(host.versionReported());
  EXPECT_EQ(host.reportedVersion(), static_cast<int32_t>(in.recordVersion));
  // Fatal, because the loop below indexes seven entries without further checks.
  ASSERT_EQ(host.registrations().size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    const fakehost::RawClass& r = *host.registrations()[i].record;
    // The position matters as well as the name: classes must be registered in the order of
    // kMethodCounts.
    EXPECT_EQ(host.registrations()[i].name, kMethodCounts[i].name);
    EXPECT_EQ(r.version, in.recordVersion) << r.name;
    // Older hosts get a shorter count, and the loops below stop at the registered counts, so they
    // look only at entries the host was told about.
    EXPECT_EQ(r.methodCount, in.allMethods ? kMethodCounts[i].full : kMethodCounts[i].older)
        << r.name;
    // 0x200 and 0x202 come through the flag rule unchanged at every version.
    EXPECT_EQ(r.flags, 0x200u) << r.name;
    for (int64_t m = 0; m < r.methodCount; ++m) EXPECT_EQ(r.methods[m].flags, 0x200u) << r.name;
    for (int64_t m = 0; m < r.sharedMethodCount; ++m)
      EXPECT_EQ(r.sharedMethods[m].flags, 0x200u) << r.name;
    for (int64_t p = 0; p < r.propertyCount; ++p)
      EXPECT_EQ(r.properties[p].flags, 0x202u) << r.name;
    for (int64_t p = 0; p < r.sharedPropertyCount; ++p)
      EXPECT_EQ(r.sharedProperties[p].flags, 0x202u) << r.name;
  }

  // The guard's message takes the string path of the version the module kept.
  void* manager = host.createObject("NSFontManagerQVX");
  // A non-zero handle is all the guard needs in order to raise; the number 7 is not otherwise
  // used.
  Word(manager, 0) = 7;
  host.clearLogs();
  ArgList args(host);
  args.object(manager);
  Call(s.method("NSFontManagerQVX", "Constructor").function, args, testhost::ResultClass::None);
  // The new path makes one call that takes the encoding along. The older path needs two, one to
  // build the string and one to set its encoding, and the counts show that the paths do not mix.
  EXPECT_EQ(host.callCount(Service::REALBuildStringWithEncoding), in.newStrings ? 1 : 0);
  EXPECT_EQ(host.callCount(Service::REALBuildString), in.newStrings ? 0 : 1);
  EXPECT_EQ(host.callCount(Service::REALSetStringEncoding), in.newStrings ? 0 : 1);
  auto e = host.takePending();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->className, "UnsupportedOperationException");
  // Both string paths must end in the same text and encoding, so the exception looks alike on old
  // and new hosts.
  EXPECT_EQ(e->message, "Constructor called too often. Object is already initialized.");
  EXPECT_EQ(e->messageEncoding, fakehost::enc::kUTF8);
  host.releaseObject(manager);
  std::string report;
  EXPECT_TRUE(host.balanced(&report)) << report;
}

INSTANTIATE_TEST_SUITE_P(Edges, HostVersionInput, ::testing::ValuesIn(kInputs),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace conformance
