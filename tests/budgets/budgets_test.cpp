// Run-time budgets: start-up and every member of every registered class
// allocate nothing on the heap, long UTF-32 texts take exactly one platform
// block and shorter ones none, and with the trace switch off nothing reaches
// the debugger output. The host is the minimal one, whose services allocate
// nothing, so every allocation counted here is the module's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "classes/classes.h"
#include "counting.h"
#include "host/startup.h"
#include "minimal_host.h"
#include "runtime/strings.h"
#include "runtime/trace.h"

namespace {

using cocoa::ClassDefinition;
using cocoa::HostFn;

void startAt(double version) {
  cocoa::ResetModuleState();
  minimalhost::Reset(version);
  cocoa::StartUp(minimalhost::Lookup);
}

// --- The instrument -----------------------------------------------------------

void* volatile kept;

TEST(Counting, SeesEveryKindOfAllocation) {
  budget::Counts c;
  {
    budget::Window w;
    kept = ::operator new(16);
    ::operator delete(kept);
    kept = new std::string(100, 'x');
    delete static_cast<std::string*>(kept);
    c = w.counts();
  }
  EXPECT_GE(c.heap, 2);
  if (budget::CountsMalloc()) {
    for (int kind = 0; kind < 3; ++kind) {
      budget::Window w;
      if (kind == 0) kept = std::malloc(8);
      if (kind == 1) kept = std::calloc(2, 8);
      if (kind == 2) kept = std::realloc(nullptr, 8);
      std::free(kept);
      EXPECT_EQ(w.counts().heap, 1) << kind;
    }
  }
  kept = ::operator new(16);  // outside a window: not counted
  ::operator delete(kept);
  budget::Window w;
  EXPECT_EQ(w.counts().heap, 0);
}

// --- Start-up ----------------------------------------------------------------

class StartUpBudget : public testing::TestWithParam<double> {};

TEST_P(StartUpBudget, AllocatesNothing) {
  cocoa::ResetModuleState();
  minimalhost::Reset(GetParam());
  budget::Counts c;
  {
    budget::Window w;
    cocoa::StartUp(minimalhost::Lookup);
    c = w.counts();
  }
  EXPECT_EQ(c.heap, 0) << "heap allocations during start-up";
  EXPECT_EQ(c.blocks, 0) << "platform blocks during start-up";
  EXPECT_EQ(c.debugLines, 0);
  EXPECT_EQ(minimalhost::state.registered, 7);
}

// 0.0: a host without REALGetRBVersion. The others straddle every threshold.
INSTANTIATE_TEST_SUITE_P(HostVersions, StartUpBudget,
                         testing::Values(0.0, 2010.0, 2012.0, 2013.0, 2013.03, 2013.04,
                                         2020.02, 2021.03, 2024.01));

// --- Members -----------------------------------------------------------------

struct Member {
  std::string label;
  uintptr_t function;
  enum Form { Instance, Shared, SharedSetter } form;
};

bool callable(HostFn f) { return f.bits != 0 && f.bits != cocoa::directField.bits; }

void addMethods(std::vector<Member>& out, const cocoa::MethodDefinition* table, int64_t n,
                Member::Form form) {
  for (int64_t i = 0; i < n; ++i) {
    const std::string d = table[i].declaration;
    if (callable(table[i].function)) out.push_back({d, table[i].function.bits, form});
    if (callable(table[i].setter))
      out.push_back({d + " (set)", table[i].setter.bits,
                     form == Member::Shared ? Member::SharedSetter : form});
  }
}

void addProperties(std::vector<Member>& out, const cocoa::PropertyDefinition* table, int64_t n,
                   bool shared) {
  for (int64_t i = 0; i < n; ++i) {
    const std::string name = table[i].name;
    if (callable(table[i].getter))
      out.push_back({name + " (get)", table[i].getter.bits,
                     shared ? Member::Shared : Member::Instance});
    if (callable(table[i].setter))
      out.push_back({name + " (set)", table[i].setter.bits,
                     shared ? Member::SharedSetter : Member::Instance});
  }
}

// Every function a registered record names, as far as its counts reach.
std::vector<Member> membersOf(const ClassDefinition* c) {
  std::vector<Member> m;
  if (callable(c->constructor)) m.push_back({"class constructor", c->constructor.bits,
                                             Member::Instance});
  if (callable(c->destructor)) m.push_back({"class destructor", c->destructor.bits,
                                            Member::Instance});
  addMethods(m, c->methods, c->methodCount, Member::Instance);
  addMethods(m, c->sharedMethods, c->sharedMethodCount, Member::Shared);
  addProperties(m, c->properties, c->propertyCount, false);
  addProperties(m, c->sharedProperties, c->sharedPropertyCount, true);
  return m;
}

// A zero-filled host object: the 48-byte header and instance data behind it.
alignas(16) unsigned char object[256];
float singles[5];

// Instance members take the object first, shared ones their parameters; the
// four pointers after the object serve the by-reference Single parameters.
// Every member ignores what its declaration does not name.
using AnyFn = uint64_t (*)(void*, void*, void*, void*, void*);
void call(const Member& m) {
  auto f = reinterpret_cast<AnyFn>(m.function);
  switch (m.form) {
    case Member::Instance: f(object, &singles[0], &singles[1], &singles[2], &singles[3]); break;
    case Member::Shared: f(&singles[0], &singles[1], &singles[2], &singles[3], &singles[4]); break;
    case Member::SharedSetter: f(nullptr, nullptr, nullptr, nullptr, nullptr); break;
  }
}

const char* const kClasses[] = {
    "NSSavePanelQVX", "NSOpenPanelQVX", "NSColorPanelQVX", "NSFontPanelQVX",
    "NSFontManagerQVX", "NSAlertQVX", "NSSavePanelObserverQVX",
};

class MemberBudget : public testing::TestWithParam<const char*> {};

TEST_P(MemberBudget, EveryMemberAllocatesNothing) {
  startAt(2024.01);
  const ClassDefinition* c = minimalhost::Registered(GetParam());
  ASSERT_NE(c, nullptr);
  const std::vector<Member> members = membersOf(c);
  ASSERT_GE(members.size(), 4u);
  // Twice: the first call of a member that uses a service also looks it up.
  for (int round = 0; round < 2; ++round) {
    for (const Member& m : members) {
      std::memset(object, 0, sizeof object);
      budget::Counts counts;
      {
        budget::Window w;
        call(m);
        counts = w.counts();
      }
      EXPECT_EQ(counts.heap, 0) << m.label;
      EXPECT_EQ(counts.blocks, 0) << m.label;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, MemberBudget, testing::ValuesIn(kClasses));

// "Constructor" on an object that already has a native handle raises a host
// exception: the message is built as a host string and the exception object
// filled, still without a heap allocation, on either string-building path.
struct GuardCase {
  const char* className;
  int raises;
};

class GuardBudget : public testing::TestWithParam<GuardCase> {};

TEST_P(GuardBudget, RaisingAllocatesNothing) {
  for (double version : {0.0, 2011.0, 2024.01}) {
    startAt(version);
    const ClassDefinition* c = minimalhost::Registered(GetParam().className);
    ASSERT_NE(c, nullptr);
    const Member* constructor = nullptr;
    const std::vector<Member> members = membersOf(c);
    for (const Member& m : members)
      if (m.label == "Constructor") constructor = &m;
    ASSERT_NE(constructor, nullptr);
    std::memset(object, 0, sizeof object);
    const uintptr_t handle = 1;
    std::memcpy(object + 48, &handle, sizeof handle);
    budget::Counts counts;
    {
      budget::Window w;
      call(*constructor);
      counts = w.counts();
    }
    EXPECT_EQ(minimalhost::state.raised, GetParam().raises) << version;
    EXPECT_EQ(counts.heap, 0) << version;
    EXPECT_EQ(counts.blocks, 0) << version;
  }
}

INSTANTIATE_TEST_SUITE_P(Constructors, GuardBudget,
                         testing::Values(GuardCase{"NSSavePanelQVX", 1},
                                         GuardCase{"NSOpenPanelQVX", 0},
                                         GuardCase{"NSColorPanelQVX", 1},
                                         GuardCase{"NSFontPanelQVX", 1},
                                         GuardCase{"NSFontManagerQVX", 1},
                                         GuardCase{"NSAlertQVX", 1}));

// --- Strings -----------------------------------------------------------------

struct StringCase {
  const char* label;
  uint32_t encoding;
  int64_t bytes;
  double version;
  long blocks;  // platform blocks the build takes
};

// BMP letters with a supplementary code point every fourth unit.
const uint32_t* utf32Text() {
  static uint32_t text[1000];
  for (int i = 0; i < 1000; ++i) text[i] = i % 4 == 3 ? 0x1F600 + i % 7 : 'a' + i % 26;
  return text;
}

class StringBudget : public testing::TestWithParam<StringCase> {};

TEST_P(StringBudget, HeapFree) {
  const StringCase& s = GetParam();
  startAt(s.version);
  const uint32_t* text = utf32Text();
  budget::Counts counts;
  cocoa::HostString result;
  {
    budget::Window w;
    result = cocoa::REALBuildUnicodeString(text, s.bytes, s.encoding);
    counts = w.counts();
  }
  EXPECT_NE(result, nullptr);
  EXPECT_EQ(counts.heap, 0);
  EXPECT_EQ(counts.blocks, s.blocks);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, StringBudget,
    testing::Values(StringCase{"Utf8New", 0x08000100, 1000, 2024.01, 0},
                    StringCase{"Utf8Old", 0x08000100, 1000, 0.0, 0},
                    StringCase{"MacRoman", 0x00000000, 1000, 2024.01, 0},
                    StringCase{"Utf16New", 0x00000100, 1000, 2024.01, 0},
                    StringCase{"Utf16Old", 0x00000100, 1000, 2011.0, 0},
                    StringCase{"Utf32Count199", 0x0C000100, 4 * 199 + 3, 2012.0, 0},
                    StringCase{"Utf32Count199NoVersion", 0x0C000100, 4 * 199, 0.0, 0},
                    StringCase{"Utf32Count200", 0x0C000100, 4 * 200, 2012.0, 1},
                    StringCase{"Utf32Count1000", 0x0C000100, 4 * 1000, 0.0, 1},
                    StringCase{"Utf32ToTheHost", 0x0C000100, 4 * 1000, 2013.0, 0},
                    StringCase{"UnknownEncoding", 0x1234, 1000, 2024.01, 0}),
    [](const testing::TestParamInfo<StringCase>& i) { return std::string(i.param.label); });

// --- Trace switch -------------------------------------------------------------

// Runs every trace point of the module once: the five of the color panel
// through its members, and the five string diagnostics that a call can reach.
budget::Counts runTracePoints(bool traceOn) {
  startAt(2024.01);
  cocoa::SetTraceEnabled(traceOn ? 1 : 0);
  budget::Window w;
  for (const char* name : kClasses)
    for (const Member& m : membersOf(minimalhost::Registered(name))) {
      std::memset(object, 0, sizeof object);
      call(m);
    }
  cocoa::CString2RB("text", 0x100);
  cocoa::CString2RB("text", 0x0C000100);
  cocoa::CString2RB("caf\xC3\xA9", 0x600);
  cocoa::REALBuildUnicodeString("text", 4, 0x1234);
  cocoa::REALBuildUnicodeString("text", int64_t{0x80000000}, 0x08000100);
  return w.counts();
}

TEST(TraceBudget, SwitchOffWritesNoLine) {
  EXPECT_EQ(runTracePoints(false).debugLines, 0);
  // With the switch on the same calls write one line per trace point, so the
  // calls did reach them.
  EXPECT_EQ(runTracePoints(true).debugLines, 10);
}

}  // namespace
