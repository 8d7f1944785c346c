// Start-up at a table of host versions, and the registered records compared
// field by field with the hand-written surface.
#include <map>
#include <cstring>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support.h"

namespace conformance {
namespace {

using fakehost::kAllOnes;
using fakehost::RawClass;
using fakehost::RawMethod;
using fakehost::RawProperty;

// A null pointer turns into "<nil>", which keeps nil apart from an empty string in comparisons and
// keeps null away from the std::string constructor.
std::string Text(const char* p) { return p ? std::string(p) : std::string("<nil>"); }

// The fields after the declaration of an event or a constant, which this
// module leaves empty (an event's forSystemUse is the host's: it is checked
// as the module handed it over).
bool Empty(const fakehost::RawEvent& e) {
  // Overloaded for events and constants so that texts() can check either record type with the same
  // call.
  return e.attributeCount == 0 && e.attributes == nullptr;
}
bool Empty(const fakehost::RawConstant& c) {
  return c.reserved == 0 && c.flags == 0 && c.flagsPadding.zero() && c.attributeCount == 0 &&
         c.attributes == nullptr;
}

// Compares records with the expectations and learns, on the way, the one
// address of every behaviour kind and of every own function.
class SurfaceChecker {
 public:
  // Only a reference is kept, so the module must outlive the checker.
  explicit SurfaceChecker(const fakehost::Module& module) : module_(module) {}

  // `handed`: the fields the host writes at registration, as the module
  // handed them over.
  void check(const RawClass& got, const fakehost::HandedFields& handed, const ExpectedClass& want,
             bool full) {
    // Compares one class and feeds its function addresses to fn(), which remembers them across
    // calls. One checker therefore has to see all classes of a start-up before checkDistinct() is
    // asked.
    const std::string c = want.name;
    EXPECT_EQ(Text(got.name), want.name);
    EXPECT_EQ(Text(got.superName), Text(want.superName)) << c;
    EXPECT_EQ(got.dataSize, want.dataSize) << c;
    EXPECT_TRUE(got.versionPadding.zero()) << c;
    // The interface's fields that this module leaves empty.
    EXPECT_EQ(handed.forSystemUse, 0) << c;
    // The loop alone would pass for an empty list; the size check after it ties the number of
    // slots to the expected events.
    for (intptr_t slot : handed.eventSlots) EXPECT_EQ(slot, 0) << c << " event";
    EXPECT_EQ(handed.eventSlots.size(), want.events.size()) << c;
    EXPECT_EQ(got.eventInstances, nullptr) << c;
    EXPECT_EQ(got.eventInstanceCount, 0) << c;
    EXPECT_EQ(got.interfaces, nullptr) << c;
    EXPECT_EQ(got.attributes, nullptr) << c;
    EXPECT_EQ(got.attributeCount, 0) << c;
    EXPECT_TRUE(got.flagsPadding.zero()) << c;
    EXPECT_EQ(got.delegates, nullptr) << c;
    EXPECT_EQ(got.delegateCount, 0) << c;
    EXPECT_EQ(got.enums, nullptr) << c;
    EXPECT_EQ(got.enumCount, 0) << c;
    EXPECT_EQ(got.flags, 0x200u) << c;
    // The module's own word after the interface's record.
    EXPECT_EQ(fakehost::OwnLastWord(got), want.lastAllOnes ? kAllOnes : 0) << c;
    fn(got.constructor, want.constructor, c + " constructor");
    fn(got.destructor, want.destructor, c + " destructor");
    // Below the version that registers everything, a class with hidesLastMethod is expected to be
    // one method short, so the overload in question must stand last in its table. Such a table
    // must not be empty, or the unsigned subtraction would wrap around.
    size_t methods = want.methods.size() - (want.hidesLastMethod && !full ? 1 : 0);
    properties(got.properties, got.propertyCount, want.properties, c + " property ");
    properties(got.sharedProperties, got.sharedPropertyCount, want.sharedProperties,
               c + " shared property ");
    // The local count `methods` hides the member function of that name, hence the explicit this.
    this->methods(got.methods, got.methodCount, want.methods.first(methods), c + " method ");
    this->methods(got.sharedMethods, got.sharedMethodCount, want.sharedMethods,
                  c + " shared method ");
    texts(got.events, got.eventCount, want.events, c + " event ");
    texts(got.constants, got.constantCount, want.constants, c + " constant ");
  }

  // Every kind is one function, distinct from every other kind and from
  // every own function; own functions are distinct from each other.
  void checkDistinct() {
    std::map<uint64_t, std::string> seen;
    auto add = [&](uint64_t address, const std::string& what) {
      // emplace() leaves an address that is already present alone and returns the earlier entry,
      // so the failure can name both functions that share it.
      auto [it, fresh] = seen.emplace(address, what);
      EXPECT_TRUE(fresh) << what << " and " << it->second << " share one address";
    };
    for (auto& [kind, address] : kinds_) add(address, KindName(kind));
    for (auto& [name, address] : owns_) add(address, name);
    // A kind that no entry used would slip through the address comparison unnoticed. Nil and
    // Direct are left out because fn() returns before it stores anything for them.
    for (Kind k : {Kind::Nothing, Kind::Zero, Kind::False, Kind::MinusOne, Kind::ZeroDouble,
                   Kind::StringArray, Kind::VariantArray, Kind::Guard, Kind::ColorsInstance,
                   Kind::ColorsShared})
      EXPECT_TRUE(kinds_.count(k)) << KindName(k) << " was never seen";
    EXPECT_EQ(owns_.size(), 10u);
  }

 private:
  // Nil and Direct stand for fixed values, 0 and all ones. For the rest, the first entry seen sets
  // the address and later ones must repeat it: if the first Zero entry holds address A, a later
  // Zero entry holding B fails.
  void fn(uint64_t got, Fn want, const std::string& where) {
    switch (want.kind) {
      case Kind::Nil: EXPECT_EQ(got, 0u) << where << " should be nil"; return;
      case Kind::Direct: EXPECT_EQ(got, kAllOnes) << where << " should be all ones"; return;
      default: break;
    }
    // A failed assertion leaves only this function, before the bad value can be stored as the
    // address of its kind; the caller goes on with the next entry.
    ASSERT_NE(got, 0u) << where << " is nil, should be " << KindName(want.kind);
    ASSERT_NE(got, kAllOnes) << where << " is all ones";
    EXPECT_TRUE(module_.contains(reinterpret_cast<const void*>(got)))
        << where << " points outside the module";
    // Own functions are kept by name and the others by kind. emplace() inserts only when the key
    // is new, so `first` is the address learned earlier, or `got` itself the first time.
    uint64_t first = want.kind == Kind::Own ? owns_.emplace(want.own, got).first->second
                                            : kinds_.emplace(want.kind, got).first->second;
    EXPECT_EQ(got, first) << where << ": another function than the other "
                          << (want.own ? want.own : KindName(want.kind)) << " entries";
  }

  void properties(const RawProperty* got, int64_t count,
                  std::span<const ExpectedProperty> want, const std::string& where) {
    // Must end the function on a mismatch, since the loop below indexes the module's table by the
    // expected size.
    ASSERT_EQ(count, static_cast<int64_t>(want.size())) << where << "count";
    // The table pointer has to be null exactly when no entries are expected.
    EXPECT_EQ(got == nullptr, want.empty()) << where << "table pointer";
    for (size_t i = 0; i < want.size(); ++i) {
      const RawProperty& p = got[i];
      const std::string w = where + want[i].name;
      // Entries are matched by position, so a changed order fails even if the same names are
      // present. The failure counts from 1.
      EXPECT_EQ(Text(p.name), want[i].name) << where << "#" << i + 1;
      EXPECT_EQ(Text(p.type), want[i].type) << w;
      EXPECT_EQ(p.flags, 0x202u) << w;
      EXPECT_EQ(p.group, nullptr) << w;
      EXPECT_TRUE(p.flagsPadding.zero()) << w;
      EXPECT_EQ(p.parameter, 0) << w;
      EXPECT_TRUE(p.parameterPadding.zero()) << w;
      EXPECT_EQ(p.editor, 0u) << w;
      EXPECT_EQ(p.enumCount, 0) << w;
      EXPECT_EQ(p.enumEntries, nullptr) << w;
      EXPECT_EQ(p.attributeCount, 0) << w;
      EXPECT_EQ(p.attributes, nullptr) << w;
      fn(p.getter, want[i].getter, w + " getter");
      fn(p.setter, want[i].setter, w + " setter");
    }
  }

  void methods(const RawMethod* got, int64_t count, std::span<const ExpectedMethod> want,
               const std::string& where) {
    ASSERT_EQ(count, static_cast<int64_t>(want.size())) << where << "count";
    EXPECT_EQ(got == nullptr, want.empty()) << where << "table pointer";
    for (size_t i = 0; i < want.size(); ++i) {
      const RawMethod& m = got[i];
      const std::string w = where + "\"" + want[i].declaration + "\"";
      EXPECT_EQ(Text(m.declaration), want[i].declaration) << where << "#" << i + 1;
      EXPECT_EQ(m.flags, 0x200u) << w;
      EXPECT_TRUE(m.flagsPadding.zero()) << w;
      EXPECT_EQ(m.attributeCount, 0) << w;
      EXPECT_EQ(m.attributes, nullptr) << w;
      fn(m.function, want[i].function, w);
      fn(m.setter, want[i].setter, w + " setter");
    }
  }

  // Record needs a `declaration` and an Empty() overload, which RawEvent and RawConstant both
  // have.
  template <class Record>
  void texts(const Record* got, int64_t count, std::span<const char* const> want,
             const std::string& where) {
    ASSERT_EQ(count, static_cast<int64_t>(want.size())) << where << "count";
    EXPECT_EQ(got == nullptr, want.empty()) << where << "table pointer";
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(Text(got[i].declaration), want[i]) << where << "#" << i + 1;
      EXPECT_TRUE(Empty(got[i])) << where << want[i];
    }
  }

  const fakehost::Module& module_;
  // Filled by fn() over all check() calls and never reset, so a checker serves one loaded module
  // only.
  std::map<Kind, uint64_t> kinds_;
  std::map<std::string, uint64_t> owns_;
};

struct VersionCase {
  const char* label;
  std::optional<double> version;  // none: REALGetRBVersion withheld
  uint32_t recordVersion;
  bool allMethods;  // the DesktopWindow overloads are registered
};

// Neighbouring rows sit on both sides of each step: 2011.5 and 2012.0 for 9 to 10, 2012.5 and
// 2013.0 for 10 to 11, 2013.02 and 2013.03 for 11 to 12, then 2013.04 for 13. The extra methods
// begin between 2021.02 and 2021.03, with the record version staying at 13. A host that gives no
// version is expected to be treated like the oldest.
const VersionCase kVersions[] = {
    {"none", std::nullopt, 9, false}, {"v2011_5", 2011.5, 9, false},
    {"v2012_0", 2012.0, 10, false},   {"v2012_5", 2012.5, 10, false},
    {"v2013_0", 2013.0, 11, false},   {"v2013_02", 2013.02, 11, false},
    {"v2013_03", 2013.03, 12, false}, {"v2013_04", 2013.04, 13, false},
    {"v2020_01", 2020.01, 13, false}, {"v2020_02", 2020.02, 13, false},
    {"v2021_02", 2021.02, 13, false}, {"v2021_03", 2021.03, 13, true},
    {"v2024_01", 2024.01, 13, true},
};

// GoogleTest finds this by argument-dependent look-up and prints the label in place of the raw
// bytes of the struct.
void PrintTo(const VersionCase& v, std::ostream* os) { *os << v.label; }

class StartUp : public ::testing::TestWithParam<VersionCase> {};

TEST_P(StartUp, ReportsAndStampsTheRecordVersion) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(GetParam().version));
  EXPECT_TRUE(s.host().versionReported());
  EXPECT_EQ(s.host().reportedVersion(), static_cast<int32_t>(GetParam().recordVersion));
  ASSERT_EQ(s.host().registrations().size(), 7u);
  for (const auto& r : s.host().registrations()) {
    EXPECT_EQ(r.record->version, GetParam().recordVersion) << r.name;
    EXPECT_TRUE(r.record->versionPadding.zero()) << r.name << ": the 4 bytes after the version";
    EXPECT_TRUE(r.problems.empty()) << r.name << ": " << ::testing::PrintToString(r.problems);
  }
  std::string report;
  EXPECT_TRUE(s.host().balanced(&report)) << report;
}

TEST_P(StartUp, RegistersTheClassesInOrderWithTheirMethodCounts) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(GetParam().version));
  const auto& regs = s.host().registrations();
  // Guards the fixed bound of the loop, which indexes both the registrations and kMethodCounts.
  ASSERT_EQ(regs.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(regs[i].name, kMethodCounts[i].name) << "registration #" << i + 1;
    EXPECT_EQ(Text(regs[i].record->name), kMethodCounts[i].name);
    EXPECT_EQ(regs[i].record->methodCount,
              GetParam().allMethods ? kMethodCounts[i].full : kMethodCounts[i].older)
        << kMethodCounts[i].name;
  }
}

TEST_P(StartUp, RegistersTheWholeSurface) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(GetParam().version));
  const auto& regs = s.host().registrations();
  ASSERT_EQ(regs.size(), ExpectedClasses().size());
  // A new checker for each version, because the addresses it learns belong to the module loaded by
  // this session.
  SurfaceChecker checker(s.module());
  for (size_t i = 0; i < regs.size(); ++i) {
    // The host overwrites some fields of the record when it registers the class, so their original
    // values come from its saved copy.
    const std::optional<fakehost::HandedFields> handed = s.host().handed(regs[i].record);
    ASSERT_TRUE(handed) << regs[i].name;
    checker.check(*regs[i].record, *handed, ExpectedClasses()[i], GetParam().allMethods);
  }
  // Only meaningful after the loop, when every class has contributed its addresses.
  checker.checkDistinct();
}

// The host writes where each class's data starts into forSystemUse at
// registration: past the host's 48-byte object header, and past the 64
// bytes of an unregistered superclass's data (NSPanelQVX) where there is
// one. This module addresses its instance data at its own fixed offset; the
// two agree when the module finds a native handle the host stored at
// forSystemUse: "Constructor" then refuses to run again.
TEST(DataOffset, TheModuleFindsItsDataWhereTheHostPutsIt) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start());
  ASSERT_EQ(s.host().registrations().size(), ExpectedClasses().size());
  int checked = 0;
  for (size_t i = 0; i < ExpectedClasses().size(); ++i) {
    const ExpectedClass& want = ExpectedClasses()[i];
    const RawClass& got = *s.host().registrations()[i].record;
    // That makes 112 for a class with a superclass and 48 for one without.
    EXPECT_EQ(got.forSystemUse, want.superName ? 48 + 64 : 48) << want.name;
    if (want.superName) continue;  // its word 0 is the superclass's handle
    const RawMethod* ctor = nullptr;
    // rfind() with position 0 tests for the prefix only. There is no break, so with several
    // constructors the last one declared is called.
    for (int64_t m = 0; m < got.methodCount; ++m)
      if (std::string(Text(got.methods[m].declaration)).rfind("Constructor", 0) == 0)
        ctor = &got.methods[m];
    if (!ctor) continue;
    void* object = s.host().createObject(want.name);
    ASSERT_NE(object, nullptr) << want.name;
    // Any value but zero would do: the test needs the module to see the word as set, and no real
    // object stands behind it.
    const uintptr_t handle = 0x5EED;
    std::memcpy(static_cast<uint8_t*>(object) + got.forSystemUse, &handle, sizeof handle);
    ArgList args(s.host());
    args.object(object);
    // Resets the log so that the count below covers the constructor call alone.
    s.host().clearLogs();
    Call(ctor->function, args, testhost::ResultClass::None);
    EXPECT_EQ(s.host().raisedCount(), 1) << want.name << ": the handle at forSystemUse unseen";
    // Takes the exception off the host, so that it is not still pending when the object is
    // released.
    s.host().takePending();
    // The made-up handle has to go before the release, as the class's destructor runs then and
    // would find it.
    std::memset(static_cast<uint8_t*>(object) + got.forSystemUse, 0, sizeof handle);
    s.host().releaseObject(object);
    ++checked;
  }
  // Classes with a superclass or without a constructor method are skipped, so this keeps the test
  // from passing with hardly anything checked.
  EXPECT_GE(checked, 2);
  std::string report;
  EXPECT_TRUE(s.host().balanced(&report)) << report;
}

// The label becomes part of the test's name, which is why the labels use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(HostVersions, StartUp, ::testing::ValuesIn(kVersions),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(StartUpWithoutReport, RegistersAllClassesWhenRegisterPluginVersionIsMissing) {
  Session s;
  // Withheld before start(), so the service is already absent when the module first looks for it.
  // The records must still carry 12, the value for 2013.03, which shows that stamping them does
  // not depend on the report.
  s.host().withhold(fakehost::Service::RegisterPluginVersion);
  ASSERT_NO_FATAL_FAILURE(s.start(2013.03));
  EXPECT_FALSE(s.host().versionReported());
  ASSERT_EQ(s.host().registrations().size(), 7u);
  for (const auto& r : s.host().registrations()) EXPECT_EQ(r.record->version, 12u) << r.name;
}

// The hand-written tables against the use counts of each kind over all
// seven classes as stored; catches a slip in the transcription itself.
TEST(ExpectedTables, KindUseCounts) {
  // A kind not met before starts at zero through operator[], so `++` needs no set-up. No module is
  // loaded here; only the expected tables are read.
  std::map<Kind, int> uses;
  auto count = [&](Fn f) { ++uses[f.kind]; };
  for (const ExpectedClass& c : ExpectedClasses()) {
    count(c.constructor);
    count(c.destructor);
    for (const auto* props : {&c.properties, &c.sharedProperties})
      for (const ExpectedProperty& p : *props) count(p.getter), count(p.setter);
    for (const auto* methods : {&c.methods, &c.sharedMethods})
      for (const ExpectedMethod& m : *methods) count(m.function), count(m.setter);
  }
  EXPECT_EQ(uses[Kind::Nothing], 81);
  EXPECT_EQ(uses[Kind::Zero], 54);
  EXPECT_EQ(uses[Kind::False], 27);
  EXPECT_EQ(uses[Kind::MinusOne], 6);
  // Together with the one VariantArray use this makes the six array members that the array tests
  // in members_test.cpp count.
  EXPECT_EQ(uses[Kind::StringArray], 5);
  EXPECT_EQ(uses[Kind::Guard], 4);
  EXPECT_EQ(uses[Kind::ZeroDouble], 2);
  EXPECT_EQ(uses[Kind::VariantArray], 1);
  // Only the sum is fixed here. checkDistinct() wants each of the two kinds seen at least once, so
  // together they allow just one use of each.
  EXPECT_EQ(uses[Kind::ColorsInstance] + uses[Kind::ColorsShared], 2);
  // checkDistinct() expects ten different own functions, so ten uses mean that each is used
  // exactly once.
  EXPECT_EQ(uses[Kind::Own], 10);
}

}  // namespace
}  // namespace conformance
