// The host service table: lazy look-up by exact name, slots kept after the
// first success, asked for again while missing, neutral results without a host.
#include <climits>
#include <functional>

#include "host/services.h"
#include "support.h"

namespace {

using unit::Service;
namespace enc = fakehost::enc;
namespace h = cocoa::host;

// An exception object made the host's way, one reference for the test.
void* NewObject(fakehost::Host& host) { return host.createObject("RuntimeException"); }

// Takes a handle in whatever state a call left it. Null, as a creating wrapper returns when its
// service is missing, is ignored, and so is a handle the host no longer knows. This lets one
// lambda serve both the runs where the service works and those where it is withheld.
void ReleaseIfLive(fakehost::Host& host, void* handle) {
  if (handle == nullptr) return;
  if (host.isString(handle)) host.releaseString(handle);
  else if (host.isObject(handle)) host.releaseObject(handle);
  else if (host.isArray(handle)) host.releaseArray(handle);
}

// Has static storage, so the address handed to the host stays valid from one test to the next.
cocoa::ClassDefinition probeRecord = {
    .version = 13, .name = "ProbeQVX", .flags = 0x200};

// Ties together the two enums that name one service: the module's, which indexes its slots, and
// the fake host's, which selects call counts and withholding. The name is the text expected in the
// look-up and also the suffix of the test's name.
struct ServiceCase {
  cocoa::Service module;
  Service host;
  const char* name;
  // One call through the module's wrapper; releases whatever is left afterwards.
  std::function<void(fakehost::Host&)> call;
};

// Each lambda must go through the wrapper under test exactly once and use no other wrapper. The
// tests count one host call for each invocation and compare the look-up list with this single
// name. Set-up and clean-up therefore talk to the fake host directly, which adds no look-up.
const ServiceCase kServices[] = {
    {cocoa::Service::PluginRegisterClass, Service::PluginRegisterClass, "PluginRegisterClass",
     [](fakehost::Host&) { h::PluginRegisterClass(&probeRecord); }},
    {cocoa::Service::REALBuildString, Service::REALBuildString, "REALBuildString",
     [](fakehost::Host& host) { ReleaseIfLive(host, h::REALBuildString("ab", 2)); }},
    {cocoa::Service::REALBuildStringWithEncoding, Service::REALBuildStringWithEncoding,
     "REALBuildStringWithEncoding",
     [](fakehost::Host& host) {
       ReleaseIfLive(host, h::REALBuildStringWithEncoding("ab", 2, enc::kUTF8));
     }},
    {cocoa::Service::REALSetStringEncoding, Service::REALSetStringEncoding,
     "REALSetStringEncoding",
     [](fakehost::Host& host) {
       void* s = host.newString("ab", enc::kUTF8);
       h::REALSetStringEncoding(static_cast<cocoa::HostString>(s), enc::kASCII);
       host.releaseString(s);
     }},
    {cocoa::Service::REALConvertString, Service::REALConvertString, "REALConvertString",
     [](fakehost::Host& host) {
       void* s = host.newString("ab", enc::kASCII);
       ReleaseIfLive(host, h::REALConvertString(static_cast<cocoa::HostString>(s), enc::kUTF8));
       host.releaseString(s);
     }},
    {cocoa::Service::REALUnlockString, Service::REALUnlockString, "REALUnlockString",
     [](fakehost::Host& host) {
       void* s = host.newString("ab", enc::kUTF8);
       h::REALUnlockString(static_cast<cocoa::HostString>(s));
       // When the service was reached, the unlock has already given up the only reference. When it
       // was withheld, the string is still alive and is released here.
       ReleaseIfLive(host, s);
     }},
    {cocoa::Service::REALLockObject, Service::REALLockObject, "REALLockObject",
     [](fakehost::Host& host) {
       void* o = NewObject(host);
       // A successful lock adds a reference that needs its own release. The release on the next
       // line is for the reference from creation and is due in either case.
       if (h::REALLockObject(static_cast<cocoa::HostObject>(o))) host.releaseObject(o);
       host.releaseObject(o);
     }},
    {cocoa::Service::REALUnlockObject, Service::REALUnlockObject, "REALUnlockObject",
     [](fakehost::Host& host) {
       void* o = NewObject(host);
       h::REALUnlockObject(static_cast<cocoa::HostObject>(o));
       // As with the string unlock, the object is still alive only if the wrapper did not reach
       // the host.
       ReleaseIfLive(host, o);
     }},
    {cocoa::Service::PluginNewInstance, Service::PluginNewInstance, "PluginNewInstance",
     [](fakehost::Host& host) { ReleaseIfLive(host, h::PluginNewInstance("RuntimeException")); }},
    {cocoa::Service::REALSetPropValueString, Service::REALSetPropValueString,
     "REALSetPropValueString",
     [](fakehost::Host& host) {
       void* o = NewObject(host);
       void* s = host.newString("m", enc::kUTF8);
       h::REALSetPropValueString(static_cast<cocoa::HostObject>(o), "Message",
                                 static_cast<cocoa::HostString>(s));
       host.releaseString(s);
       host.releaseObject(o);
     }},
    {cocoa::Service::REALSetPropValueInteger, Service::REALSetPropValueInteger,
     "REALSetPropValueInteger",
     [](fakehost::Host& host) {
       void* o = NewObject(host);
       h::REALSetPropValueInteger(static_cast<cocoa::HostObject>(o), "ErrorNumber", 7);
       host.releaseObject(o);
     }},
    {cocoa::Service::RuntimeRaiseException, Service::RuntimeRaiseException,
     "RuntimeRaiseException",
     [](fakehost::Host& host) {
       void* o = NewObject(host);
       h::RuntimeRaiseException(static_cast<cocoa::HostObject>(o));
       host.releaseObject(o);
       // Clears the raised exception so that it is not still pending at the next call. This also
       // runs when the service was withheld and nothing was raised.
       host.takePending();
     }},
    {cocoa::Service::RuntimeArrayCreateSingleDimBoundedArray,
     Service::RuntimeArrayCreateSingleDimBoundedArray, "RuntimeArrayCreateSingleDimBoundedArray",
     [](fakehost::Host& host) {
       ReleaseIfLive(host, h::RuntimeArrayCreateSingleDimBoundedArray(3, -1));
     }},
};

class ServiceTable : public unit::UnitTest,
                     public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceTable, NameIsTheHostsOwn) {
  EXPECT_STREQ(cocoa::ServiceName(GetParam().module), GetParam().name);
}

TEST_P(ServiceTable, LooksUpOnceByExactNameAndKeepsTheEntry) {
  const ServiceCase& c = GetParam();
  Bind(2024.0, false);
  c.call(host);
  c.call(host);
  c.call(host);
  // The list must hold this one name and nothing else, so it rules out a repeated look-up as well
  // as a look-up of some other service.
  EXPECT_EQ(host.lookups(), std::vector<std::string>{c.name});
  EXPECT_EQ(host.callCount(c.host), 3);
  // The slot must hold the very entry the host gives for that name, at the index of the module's
  // enum.
  EXPECT_EQ(cocoa::hostServices.slots[static_cast<int>(c.module)],
            fakehost::Host::Lookup(c.name));
}

TEST_P(ServiceTable, AskedAgainWhileWithheldThenUsedFromThatCallOn) {
  const ServiceCase& c = GetParam();
  Bind(2024.0, false);
  // Turns away the first two look-ups. Calls one and two each ask and get nothing, call three asks
  // and is served, and call four uses the slot: three look-ups and two host calls in all.
  host.withhold(c.host, 2);
  c.call(host);
  c.call(host);
  EXPECT_EQ(host.callCount(c.host), 0) << "a withheld service was called";
  EXPECT_EQ(host.lookupCount(c.name), 2);
  c.call(host);
  EXPECT_EQ(host.callCount(c.host), 1);
  c.call(host);
  EXPECT_EQ(host.callCount(c.host), 2);
  EXPECT_EQ(host.lookupCount(c.name), 3) << "the entry was not kept after it was found";
}

TEST_P(ServiceTable, NullResolverCallsNothing) {
  const ServiceCase& c = GetParam();
  cocoa::hostServices.resolver = nullptr;
  c.call(host);
  EXPECT_TRUE(host.lookups().empty());
  EXPECT_EQ(host.callCount(c.host), 0);
  // The empty slot shows that a failed attempt leaves nothing behind that a later call could take
  // for an entry.
  EXPECT_EQ(cocoa::hostServices.slots[static_cast<int>(c.module)], nullptr);
}

// Names each instance after its service. Test names must be unique and made of letters, digits and
// underscores, so a second case for the same service would need another suffix.
INSTANTIATE_TEST_SUITE_P(AllServices, ServiceTable, ::testing::ValuesIn(kServices),
                         [](const auto& info) { return std::string(info.param.name); });

using Wrappers = unit::UnitTest;

TEST_F(Wrappers, NeutralResultsWithoutResolver) {
  // These are real handles made by the host itself, so a wrapper that got through in spite of the
  // missing resolver would leave a trace in the host's records.
  void* s = host.newString("ab", enc::kUTF8);
  void* o = NewObject(host);
  auto* hs = static_cast<cocoa::HostString>(s);
  auto* ho = static_cast<cocoa::HostObject>(o);
  EXPECT_EQ(h::REALBuildString("ab", 2), nullptr);
  EXPECT_EQ(h::REALBuildStringWithEncoding("ab", 2, enc::kUTF8), nullptr);
  EXPECT_EQ(h::REALConvertString(hs, enc::kASCII), nullptr);
  EXPECT_EQ(h::PluginNewInstance("RuntimeException"), nullptr);
  EXPECT_FALSE(h::REALLockObject(ho));
  EXPECT_FALSE(h::REALSetPropValueString(ho, "Message", hs));
  EXPECT_FALSE(h::REALSetPropValueInteger(ho, "ErrorNumber", 1));
  EXPECT_EQ(h::RuntimeArrayCreateSingleDimBoundedArray(3, -1), nullptr);
  // The wrappers from here on return nothing to compare. Their lack of effect is read from the
  // host instead: no calls, the encoding still UTF-8 and no exception pending.
  h::REALSetStringEncoding(hs, enc::kASCII);
  h::REALUnlockString(hs);
  h::REALUnlockObject(ho);
  h::RuntimeRaiseException(ho);
  h::PluginRegisterClass(&probeRecord);
  EXPECT_TRUE(host.calls().empty());
  EXPECT_TRUE(host.lookups().empty());
  EXPECT_EQ(host.string(s).encoding, enc::kUTF8);
  EXPECT_FALSE(host.hasPending());
  // The unlock wrappers did nothing, so the test still owns both references.
  host.releaseString(s);
  host.releaseObject(o);
}

TEST_F(Wrappers, PropertySettersAnswerTrueForAnyNonZeroByte) {
  Bind(2024.0, false);
  // The bytes are picked to fail narrower tests for true: 2 is not equal to 1, 0x80 has its lowest
  // bit clear, and 0x80 and 0xFF are negative when read as signed.
  const struct {
    uint8_t byte;
    bool expected;
  } rows[] = {{0, false}, {1, true}, {2, true}, {0x7F, true}, {0x80, true}, {0xFF, true}};
  void* o = NewObject(host);
  void* s = host.newString("m", enc::kUTF8);
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::Message() << "host byte " << int(r.byte));
    host.setPropertySetterAnswer(r.byte);
    EXPECT_EQ(h::REALSetPropValueString(static_cast<cocoa::HostObject>(o), "Message",
                                        static_cast<cocoa::HostString>(s)),
              r.expected);
    EXPECT_EQ(h::REALSetPropValueInteger(static_cast<cocoa::HostObject>(o), "ErrorNumber", 3),
              r.expected);
  }
  // With 1 as the answer the setters would report true, so the false results below can come only
  // from the nil answers.
  host.setPropertySetterAnswer(1);
  host.answerNil(Service::REALSetPropValueString);
  host.answerNil(Service::REALSetPropValueInteger);
  EXPECT_FALSE(h::REALSetPropValueString(static_cast<cocoa::HostObject>(o), "Message",
                                         static_cast<cocoa::HostString>(s)));
  EXPECT_FALSE(h::REALSetPropValueInteger(static_cast<cocoa::HostObject>(o), "ErrorNumber", 3));
  host.releaseString(s);
  host.releaseObject(o);
}

TEST_F(Wrappers, ArgumentsAndResultsPassUnchanged) {
  Bind(2024.0, false);
  // The zero byte in the middle shows that the length is used: a copy that stopped at the
  // terminator would hold just "a". The encoding must come back as the number that was passed.
  auto* s = h::REALBuildStringWithEncoding("a\0b", 3, 0x1234);
  ASSERT_TRUE(host.isString(s));
  EXPECT_EQ(Bytes(s), std::string("a\0b", 3));
  EXPECT_EQ(Encoding(s), 0x1234u);
  Release(s);

  // Two different numbers, so that swapped arguments would be noticed.
  auto* a = h::RuntimeArrayCreateSingleDimBoundedArray(4, 7);
  ASSERT_TRUE(host.isArray(a));
  EXPECT_EQ(host.array(a).elementType, 4);
  EXPECT_EQ(host.array(a).upperBound, 7);
  host.releaseArray(a);

  auto* e = h::PluginNewInstance("OutOfBoundsException");
  ASSERT_NE(e, nullptr);
  void* m = host.newString("why", enc::kUTF8);
  h::REALSetPropValueString(e, "Message", static_cast<cocoa::HostString>(m));
  // Needs the full width of the integer. On a 64-bit target, passing it through 32 bits would
  // leave 0.
  h::REALSetPropValueInteger(e, "ErrorNumber", INTPTR_MIN);  // the host's Integer
  h::RuntimeRaiseException(e);
  // The test gives up the object and the message before it looks at the pending exception, so what
  // TakePending reports must not depend on the test's own references.
  h::REALUnlockObject(e);
  host.releaseString(m);
  const auto p = TakePending();
  EXPECT_EQ(p.className, "OutOfBoundsException");
  EXPECT_EQ(p.message, "why");
  EXPECT_EQ(p.errorNumber, INTPTR_MIN);
}

TEST_F(Wrappers, NilAnswersArePassedOn) {
  Bind(2024.0, false);
  // These five return a handle. Here the host is reached and itself answers null, unlike the case
  // without a resolver, where no call is made.
  for (Service s : {Service::REALBuildString, Service::REALBuildStringWithEncoding,
                    Service::REALConvertString, Service::PluginNewInstance,
                    Service::RuntimeArrayCreateSingleDimBoundedArray})
    host.answerNil(s);
  void* in = host.newString("ab", enc::kASCII);
  EXPECT_EQ(h::REALBuildString("ab", 2), nullptr);
  EXPECT_EQ(h::REALBuildStringWithEncoding("ab", 2, enc::kUTF8), nullptr);
  EXPECT_EQ(h::REALConvertString(static_cast<cocoa::HostString>(in), enc::kUTF8), nullptr);
  EXPECT_EQ(h::PluginNewInstance("RuntimeException"), nullptr);
  EXPECT_EQ(h::RuntimeArrayCreateSingleDimBoundedArray(3, -1), nullptr);
  // One recorded call for each wrapper proves that the nulls came from the host and not from a
  // skipped call. The string made directly by the host is not counted.
  EXPECT_EQ(host.calls().size(), 5u);
  host.releaseString(in);
}

}  // namespace
