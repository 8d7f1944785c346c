// The fake host's services in the forms the plug-in glue calls them:
// the service table, registration of every kind (with forSystemUse and the
// event slots written), strings and texts, objects and class references,
// property values of every type, arrays, the runtime's questions, the
// neutral answers and the call hook.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>

#include "fakehost/fake_host.h"

namespace fakehost {
namespace {

// Drives the fake host as a plug-in would: a service is looked up by name, cast to the signature
// written at the call, and called, and the test then reads the effect from its Host. The tests
// construct a Host before their first call, because the services find the host without being
// handed it. Get checks neither the name nor the signature, so the type at each call must match
// the service's entry, down to integer widths. Handles carry references that the test has to give
// back, and balanced() at the end of a test tells whether that was done.
template <class Fn>
Fn Get(const char* name) {
  return reinterpret_cast<Fn>(Host::Lookup(name));
}

// Records hold function addresses as integers, so getters, setters and behaviour entries pass
// through here. A function pointer does not convert to const void* by itself, hence the
// reinterpret_cast at each use.
uintptr_t Fn(const void* f) { return reinterpret_cast<uintptr_t>(f); }

// --- The table ---------------------------------------------------------------------

TEST(ServiceTable, EachRowIsItsServiceAndEveryNameLooksUpItsEntry) {
  Host host;
  std::set<std::string> names;
  int neutral = 0;
  for (int i = 0; i < kServiceCount; ++i) {
    const ServiceRow& r = ServiceRows()[i];
    // A row's position must equal its enum value, so a row put in out of order fails here under
    // its own name.
    EXPECT_EQ(static_cast<int>(r.service), i) << r.name;
    // insert() answers false in second for a name already in the set, which catches two rows that
    // share one name.
    EXPECT_TRUE(names.insert(r.name).second) << r.name << " twice";
    EXPECT_EQ(ServiceByName(r.name), r.service) << r.name;
    EXPECT_STREQ(ServiceName(r.service), r.name);
    EXPECT_NE(Host::Lookup(r.name), nullptr) << r.name;
    EXPECT_EQ(Host::Lookup(r.name), r.entry) << r.name;
    if (r.answer == ServiceAnswer::Neutral) ++neutral;
  }
  // Without a single neutral row the loop of the next test would skip everything and pass without
  // checking anything.
  EXPECT_GT(neutral, 0);
  EXPECT_EQ(Host::Lookup("REALGetControlBounds"), nullptr);  // not offered
}

// Every neutral service answers 0, does nothing but log, and can be made to throw.
TEST(ServiceTable, NeutralServicesAnswerZeroAndAreLogged) {
  Host host;
  for (int i = 0; i < kServiceCount; ++i) {
    const ServiceRow& r = ServiceRows()[i];
    if (r.answer != ServiceAnswer::Neutral) continue;
    auto fn = reinterpret_cast<uintptr_t (*)(void*, void*, void*)>(r.entry);
    EXPECT_EQ(fn(&host, nullptr, nullptr), 0u) << r.name;
    // Counts are kept per service. One call each must give 1 each, and an entry that logged under
    // another service's name would leave 0 here.
    EXPECT_EQ(host.callCount(r.service), 1) << r.name;
  }
  // Neutral answers must not create strings or objects, since a caller that gets 0 has nothing to
  // release.
  EXPECT_EQ(host.liveHandles(), 0);
  // Arms one service to fail: its next call throws a C++ exception that passes through the
  // service's entry to the caller.
  host.throwFrom(Service::newPicture, Throw::RuntimeError, "no pictures");
  EXPECT_THROW(Get<uintptr_t (*)()>("newPicture")(), std::runtime_error);
}

TEST(ServiceTable, TheCallHookHearsEachCallWithItsCount) {
  Host host;
  std::vector<std::pair<Service, int>> heard;
  // The number handed to the hook is that service's own running count, starting at 1, so the first
  // call of REALGetRBVersion gives 1 although it is the third call in all.
  host.onCall([&](Service s, int n) { heard.emplace_back(s, n); });
  Get<int8_t (*)()>("REALinRuntime")();
  Get<int8_t (*)()>("REALinRuntime")();
  Get<double (*)()>("REALGetRBVersion")();
  EXPECT_EQ(heard, (std::vector<std::pair<Service, int>>{{Service::REALinRuntime, 1},
                                                          {Service::REALinRuntime, 2},
                                                          {Service::REALGetRBVersion, 1}}));
  // Setting a hook replaces the one before it. What a hook throws reaches the service's caller, so
  // a test can make a chosen call fail from here.
  host.onCall([](Service s, int) {
    if (s == Service::REALInDebugMode) throw std::out_of_range("hook");
  });
  EXPECT_THROW(Get<int8_t (*)()>("REALInDebugMode")(), std::out_of_range);
  // A null hook removes the current one, and the service that just threw gives its ordinary answer
  // again.
  host.onCall(nullptr);
  EXPECT_EQ(Get<int8_t (*)()>("REALInDebugMode")(), 0);
}

// --- Registration --------------------------------------------------------------------

int g_constructed = 0, g_destroyed = 0;
// The counts live at file scope because a record holds a bare function address, which leaves no
// room for captured state.
void Construct(void*) { ++g_constructed; }
void Destroy(void*) { ++g_destroyed; }

TEST(Registration, EveryKindIsListedInCallOrderAndARefusedOneToo) {
  Host host;
  RawClass cls{.version = 13, .name = "RegQVX", .dataSize = 8};
  RawModule mod{.version = 13, .name = "ModQVX"};
  RawInterface iface{.version = 13, .name = "IfaceQVX"};
  RawEnum en{.name = "EnumQVX"};
  Get<void (*)(void*)>("PluginRegisterModule")(&mod);
  Get<void (*)(void*)>("PluginRegisterClass")(&cls);
  Get<void (*)(void*)>("PluginRegisterInterface")(&iface);
  // The refusal has to be set up before the registration it is meant for. The record is listed all
  // the same, with refused set.
  host.answerNil(Service::PluginRegisterEnum);
  Get<void (*)(void*)>("PluginRegisterEnum")(&en);
  const RegisteredRecords& r = host.records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].kind, RegistrationKind::Module);
  // The list keeps the address the module passed, so a record can be matched by pointer.
  EXPECT_EQ(r[0].record, &mod);
  EXPECT_EQ(r[1].kind, RegistrationKind::Class);
  EXPECT_EQ(r[2].kind, RegistrationKind::Interface);
  EXPECT_EQ(r[3].kind, RegistrationKind::Enum);
  EXPECT_FALSE(r[2].refused);
  EXPECT_TRUE(r[3].refused);
  // Ties the two tables together: a registration kind whose service name is not in the service
  // table fails here.
  for (RegistrationKind k : kRegistrationKinds)
    EXPECT_TRUE(ServiceByName(RegistrationServiceName(k))) << RegistrationKindName(k);
}

// The host writes where each class's data starts: past the 48-byte header,
// then past each registered superclass's data; each event gets a slot of
// its own. What the module had there is kept as handed over.
TEST(Registration, ForSystemUseIsWhereTheClassesDataStarts) {
  Host host;
  RawEvent baseEvents[] = {{.declaration = "Changed"}, {.declaration = "Closed"}};
  RawEvent subEvents[] = {{.declaration = "Opened"}};
  // The 99 is a value the host would not write itself, so the copy kept as handed over can be told
  // from the 48 written into the record.
  RawClass base{.version = 13, .name = "BaseQVX", .dataSize = 24, .forSystemUse = 99,
                .events = baseEvents, .eventCount = 2};
  RawClass sub{.version = 13, .name = "SubQVX", .superName = "BaseQVX", .dataSize = 16,
               .events = subEvents, .eventCount = 1};
  RawClass over{.version = 13, .name = "OverQVX", .superName = "NSPanelQVX", .dataSize = 8};
  auto reg = Get<void (*)(void*)>("PluginRegisterClass");
  // The superclass is registered before its subclass, so its 24 bytes are known when SubQVX's
  // start is worked out: 48 + 24 = 72.
  reg(&base);
  reg(&sub);
  reg(&over);
  EXPECT_EQ(base.forSystemUse, 48);
  EXPECT_EQ(sub.forSystemUse, 48 + 24);
  EXPECT_EQ(over.forSystemUse, 48 + 64);  // an unregistered superclass's 64 bytes first
  EXPECT_EQ(host.handed(&base)->forSystemUse, 99);
  // The module left both slots at 0, and the kept copy still says so after the host has written
  // slots into the events themselves.
  EXPECT_EQ(host.handed(&base)->eventSlots, (std::vector<intptr_t>{0, 0}));
  // A set drops duplicates, so three entries mean that slots differ across classes as well as
  // within one. Zero is ruled out too, because it is what an event holds before registration.
  std::set<intptr_t> slots{baseEvents[0].forSystemUse, baseEvents[1].forSystemUse,
                           subEvents[0].forSystemUse};
  EXPECT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots.count(0), 0u);

  // An object's data for each class lies at that class's forSystemUse.
  void* obj = Get<void* (*)(const char*)>("PluginNewInstance")("SubQVX");
  ASSERT_TRUE(host.isObject(obj));
  auto classRef = Get<void* (*)(const char*)>("pluginObjectType");
  auto data = Get<void* (*)(void*, void*)>("PluginGetPluginData");
  // Offsets count from the object's first byte, header included: BaseQVX's data fills bytes 48 to
  // 71 and SubQVX's starts at 72.
  EXPECT_EQ(data(obj, classRef("BaseQVX")), static_cast<uint8_t*>(obj) + base.forSystemUse);
  EXPECT_EQ(data(obj, classRef("SubQVX")), static_cast<uint8_t*>(obj) + sub.forSystemUse);
  auto isa = Get<int8_t (*)(void*, void*)>("RuntimeObjectIsa");
  EXPECT_EQ(isa(obj, classRef("BaseQVX")), 1);
  // OverQVX is registered but is not among the object's superclasses, so a known class reference
  // alone is not enough for a yes.
  EXPECT_EQ(isa(obj, classRef("OverQVX")), 0);
  // Every event is unhandled, and the call says which one was asked for.
  EXPECT_EQ(Get<void* (*)(void*, intptr_t)>("GetEventInstance")(obj, subEvents[0].forSystemUse),
            nullptr);
  // Only the slot number was passed in, so the host must have traced it back to the event's
  // declaration.
  EXPECT_NE(host.calls().back().detail.find("Opened"), std::string::npos);
  // PluginNewInstance gave the caller one reference. Unlocking it is what lets the host come out
  // balanced.
  Get<void (*)(void*)>("REALUnlockObject")(obj);
  EXPECT_TRUE(host.balanced());
}

TEST(Registration, AControlIsMadeWithItsBehavioursConstructorAndDestructor) {
  Host host;
  // The braces zero every other entry, so the constructor and destructor are the only functions
  // this behaviour supplies.
  RawControlBehaviour behaviour{};
  behaviour.constructor = Fn(reinterpret_cast<const void*>(&Construct));
  behaviour.destructor = Fn(reinterpret_cast<const void*>(&Destroy));
  RawControl control{.version = 13, .name = "GaugeQVX", .dataSize = 16,
                     .behaviour = &behaviour};
  Get<void (*)(void*)>("PluginRegisterControl")(&control);
  EXPECT_EQ(control.forSystemUse, 48);
  // The counts outlast a test, so they are cleared just before the object is made.
  g_constructed = g_destroyed = 0;
  void* obj = Get<void* (*)(const char*)>("PluginNewInstance")("GaugeQVX");
  ASSERT_TRUE(host.isObject(obj));
  EXPECT_EQ(host.object(obj).dataSize, 16u);
  EXPECT_EQ(g_constructed, 1);
  // This gives back the only reference, so the object ends here and its destructor runs once.
  host.releaseObject(obj);
  EXPECT_EQ(g_destroyed, 1);
  EXPECT_EQ(host.records()[0].kind, RegistrationKind::DesktopControl);
}

// --- Strings and texts ---------------------------------------------------------------

struct StringData {
  // The caller owns this struct and the host fills it in, so the order and types of the fields
  // must match what PluginGetStringData writes.
  const void* data;
  // In bytes, not characters: four characters as UTF-32 make 16.
  size_t length;
  uint32_t encoding;
  // This test does not read the private fields. They go back to PluginDisposeStringData as the
  // host left them.
  const void* private1;
  uint32_t private2;
};

// The look-ups by prototype answer nil and log the name asked, read to 512
// bytes and its NUL: longer, or without a NUL there, it is cut and marked.
TEST(FrameworkLookUps, LogTheNameAskedReadToItsBound) {
  // The longest name that is logged whole: 512 characters, with the NUL as byte 513.
  const std::string fits(512, 'p');
  std::string unended(700, 'q');  // no NUL within 513 bytes; one at its end
  struct Case {
    const char* service;
    const char* prototype;
    std::string logged;
  } cases[] = {
      {"REALLoadObjectMethod", "Append( s as String )", "Append( s as String ) -> nil"},
      {"PluginLoadSharedMethod", "Parse( t as String ) as Integer",
       "Parse( t as String ) as Integer -> nil"},
      {"REALLoadObjectMethod", nullptr, "nil -> nil"},
      {"REALLoadObjectMethod", "", " -> nil"},
      {"REALLoadObjectMethod", fits.c_str(), fits + " -> nil"},
      {"PluginLoadSharedMethod", unended.c_str(), std::string(512, 'q') + "...[cut] -> nil"},
  };
  for (const Case& c : cases) {
    // A new host for each case keeps the log to a single call, which the size check below relies
    // on.
    Host host;
    EXPECT_EQ(Get<void* (*)(void*, const char*)>(c.service)(nullptr, c.prototype), nullptr)
        << c.service;
    ASSERT_EQ(host.calls().size(), 1u) << c.service;
    // A null name is logged as "nil" and an empty one as nothing at all, so the log tells the two
    // apart.
    EXPECT_EQ(host.calls().back().detail, c.logged) << c.service;
  }
  Host host;
  EXPECT_EQ(Get<void* (*)(void*, const char*, const char*)>("GetInterfaceRoutine")(
                nullptr, "Readable", "Read( n as Integer ) as String"),
            nullptr);
  // The interface's name and the method's prototype arrive as two arguments and are logged joined
  // by a dot.
  EXPECT_EQ(host.calls().back().detail, "Readable.Read( n as Integer ) as String -> nil");
  EXPECT_EQ(Get<void* (*)(const char*)>("pluginObjectType")(unended.c_str()), nullptr);
  EXPECT_EQ(host.calls().back().detail, std::string(512, 'q') + "...[cut] -> nil");
}

TEST(Strings, LockEncodingContentsCompareConcatenate) {
  Host host;
  // The new string comes with one reference and REALLockString adds a second, which is why s
  // appears twice in the release loop at the end.
  void* s = Get<void* (*)(const char*, int)>("REALBuildString")("Ab&c", 4);
  Get<void (*)(void*)>("REALLockString")(s);
  EXPECT_EQ(host.string(s).refs, 2);
  EXPECT_EQ(Get<uint32_t (*)(void*)>("REALGetStringEncoding")(s), 0xFFFFu);  // unlabelled
  EXPECT_STREQ(Get<const char* (*)(void*)>("StringGetCString")(s), "Ab&c");
  // Unlike the look-ups that answer nil, this prototype yields a function pointer, which the test
  // casts and calls to get the length in bytes.
  auto lenB = Get<void* (*)(const char*, const char*)>("REALLoadGlobalMethod")(
      nullptr, "LenB( s as string ) as integer");
  ASSERT_NE(lenB, nullptr);
  EXPECT_EQ(reinterpret_cast<intptr_t (*)(void*)>(lenB)(s), 4);

  void* t = host.newString("aB&C", enc::kUTF8);
  auto cmp = Get<intptr_t (*)(void*, void*)>("RuntimeStringCompare");
  // The strings also differ in encoding, one unlabelled and one UTF-8, and still compare equal.
  EXPECT_EQ(cmp(s, t), 0);  // without regard to case
  void* z = host.newString("b", enc::kUTF8);
  EXPECT_LT(cmp(s, z), 0);
  EXPECT_GT(cmp(z, s), 0);
  void* both = Get<void* (*)(void*, void*)>("RuntimeAddString")(t, z);
  EXPECT_EQ(host.string(both).bytes, "aB&Cb");
  EXPECT_EQ(host.string(both).encoding, enc::kUTF8);

  void* amp = host.newString("&File && Edit", enc::kUTF8);
  // The service takes the handle's address so that it can put another string in its place. The
  // test must go on with, and later release, whatever amp holds afterwards. A single ampersand is
  // dropped and a doubled one becomes one, so "&File && Edit" gives "File & Edit".
  Get<void (*)(void**)>("REALStripAmpersands")(&amp);
  EXPECT_EQ(host.string(amp).bytes, "File & Edit");

  StringData d{};
  ASSERT_EQ(Get<int8_t (*)(void*, uint32_t, StringData*)>("PluginGetStringData")(t, enc::kUTF32,
                                                                                   &d),
            1);
  // Four characters at four bytes each, with no byte order mark or terminator counted.
  EXPECT_EQ(d.length, 16u);
  EXPECT_EQ(d.encoding, enc::kUTF32);
  EXPECT_FALSE(host.balanced());  // the data is not disposed of yet
  Get<void (*)(StringData*)>("PluginDisposeStringData")(&d);
  // Releases once for each reference held: s has two, the others one.
  for (void* h : {s, s, t, z, both, amp}) host.releaseString(h);
  EXPECT_TRUE(host.balanced());
}

struct TextData {
  const void* data;
  // In bytes of the encoding asked for, and to be used instead of looking for a NUL.
  size_t size;
  const char* encoding;
};

TEST(Texts, BuildCompareConcatenateAndData) {
  Host host;
  auto build = Get<void* (*)(const void*, size_t, const char*)>("PluginBuildText");
  const char latin1[] = "caf\xE9";
  // Sizes are byte counts in the source encoding. The four bytes given here become five once E9 is
  // held as C3 A9.
  void* a = build(latin1, 4, "ISO-8859-1");
  ASSERT_TRUE(host.isString(a));
  EXPECT_EQ(host.string(a).bytes, "caf\xC3\xA9");  // held as UTF-8
  void* b = build("CAF\xC3\x89", 5, "UTF-8");
  auto cmp = Get<intptr_t (*)(void*, void*, intptr_t)>("PluginCompareText");
  // Folding makes "CAF" and "caf" equal, but C3 89 and C3 A9 lie outside ASCII and stay different.
  EXPECT_NE(cmp(a, b, 0), 0);  // only ASCII case is folded
  void* c = build("Caf", 3, "UTF-8");
  void* d = build("caf", 3, "UTF-8");
  EXPECT_EQ(cmp(c, d, 0), 0);
  EXPECT_NE(cmp(c, d, 1), 0);  // case-sensitive
  void* cd = Get<void* (*)(void*, void*)>("PluginConcatenateText")(c, d);
  EXPECT_EQ(host.string(cd).bytes, "Cafcaf");
  // Here the host supplies the struct and the caller gets a pointer to it, so it must be read
  // before PluginDisposeTextData is called.
  auto* data = Get<TextData* (*)(void*, const char*, int8_t)>("PluginGetTextData")(a, "ISO-8859-1",
                                                                                    0);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(static_cast<const char*>(data->data), data->size), "caf\xE9");
  EXPECT_STREQ(data->encoding, "ISO-8859-1");
  Get<void (*)(TextData*)>("PluginDisposeTextData")(data);
  // An unknown encoding yields nil instead of a text, so there is no handle to unlock.
  EXPECT_EQ(build("x", 1, "no-such-encoding"), nullptr);
  for (void* h : {a, b, c, d, cd}) Get<void (*)(void*)>("PluginUnlockText")(h);
  EXPECT_TRUE(host.balanced());
}

// --- Property values ------------------------------------------------------------------

double g_ratio = 0;
// Starts at a value that no property here uses, so the 5 seen later can only have come through an
// accessor call.
intptr_t g_parameter = -1;
// The host passes the property's parameter as the second argument. It is noted here, and the value
// comes from g_ratio and not from the object's data, which shows that the getter itself ran.
double GetRatio(void*, intptr_t p) {
  g_parameter = p;
  return g_ratio;
}
// The value follows the parameter, so the host must call with the object, the parameter and the
// double in this order.
void SetRatio(void*, intptr_t p, double v) {
  g_parameter = p;
  g_ratio = v;
}

TEST(Properties, StoredByTheHostAtTheirParameterAndThroughGetterAndSetter) {
  Host host;
  // All bits set, in place of a function address, tells the host to keep the value itself.
  const Word direct = kAllOnes;
  // For the host-stored properties, parameter is an offset into the class's data, and each value
  // must fit before the next one and within dataSize. Ratio has functions, so its 5 is no offset
  // and is simply handed to them.
  RawProperty props[] = {
      {.name = "Small", .type = "Int8", .getter = direct, .setter = direct, .parameter = 0},
      {.name = "Wide", .type = "Int64", .getter = direct, .setter = direct, .parameter = 8},
      {.name = "Real", .type = "Double", .getter = direct, .setter = direct, .parameter = 16},
      {.name = "Half", .type = "Single", .getter = direct, .setter = direct, .parameter = 24},
      {.name = "Name", .type = "String", .getter = direct, .setter = direct, .parameter = 32},
      {.name = "Ratio", .type = "Double", .getter = Fn(reinterpret_cast<const void*>(&GetRatio)),
       .setter = Fn(reinterpret_cast<const void*>(&SetRatio)), .parameter = 5},
  };
  RawClass cls{.version = 13, .name = "PropsQVX", .dataSize = 48, .properties = props,
               .propertyCount = 6};
  Get<void (*)(void*)>("PluginRegisterClass")(&cls);
  void* obj = host.createObject("PropsQVX");
  // Points at the class's data, past the header, so a property's parameter can be added to it
  // directly.
  uint8_t* data = Host::instanceData(obj);

  EXPECT_EQ(Get<int8_t (*)(void*, const char*, int8_t)>("REALSetPropValueInt8")(obj, "Small", -3),
            1);
  int8_t small = 0;
  EXPECT_EQ(Get<intptr_t (*)(void*, const char*, int8_t*)>("REALGetPropValueInt8")(obj, "Small",
                                                                                    &small),
            1);
  EXPECT_EQ(small, -3);
  // Reads the byte at offset 0 directly, to show that the setter wrote into the object and that
  // the negative value kept its sign.
  EXPECT_EQ(static_cast<int8_t>(data[0]), -3);

  // Its bytes all differ and its upper half is not zero, so a value cut to 32 bits or stored in
  // the wrong order would show.
  const int64_t big = 0x123456789ABCDEF0;
  Get<int8_t (*)(void*, const char*, int64_t)>("REALSetPropValueInt64")(obj, "Wide", big);
  int64_t wide = 0;
  Get<intptr_t (*)(void*, const char*, int64_t*)>("REALGetPropValueInt64")(obj, "Wide", &wide);
  EXPECT_EQ(wide, big);
  int64_t stored = 0;
  // Copied out instead of read through a cast pointer, which avoids alignment and aliasing
  // trouble.
  std::memcpy(&stored, data + 8, 8);
  EXPECT_EQ(stored, big);

  Get<int8_t (*)(void*, const char*, double)>("REALSetPropValueDouble")(obj, "Real", 2.75);
  double real = 0;
  Get<intptr_t (*)(void*, const char*, double*)>("REALGetPropValueDouble")(obj, "Real", &real);
  EXPECT_EQ(real, 2.75);
  Get<int8_t (*)(void*, const char*, float)>("REALSetPropValueSingle")(obj, "Half", 0.5f);
  float half = 0;
  Get<intptr_t (*)(void*, const char*, float*)>("REALGetPropValueSingle")(obj, "Half", &half);
  EXPECT_EQ(half, 0.5f);

  // A string stored by the host is held by the object; the getter's answer
  // is a reference of the caller's.
  void* name = host.newString("gauge", enc::kUTF8);
  Get<int8_t (*)(void*, const char*, const char*)>("REALSetPropValueCString")(obj, "Name",
                                                                             "gauge");
  void* got = nullptr;
  Get<intptr_t (*)(void*, const char*, void**)>("REALGetPropValueString")(obj, "Name", &got);
  ASSERT_TRUE(host.isString(got));
  EXPECT_EQ(host.string(got).bytes, "gauge");
  // Gives back only the getter's reference. The object still holds its own to the string in Name.
  host.releaseString(got);
  host.releaseString(name);

  // Through the class's getter and setter, with the property's parameter.
  g_ratio = 0.25;
  double ratio = 0;
  Get<intptr_t (*)(void*, const char*, double*)>("REALGetPropValueDouble")(obj, "Ratio", &ratio);
  EXPECT_EQ(ratio, 0.25);
  EXPECT_EQ(g_parameter, 5);
  Get<int8_t (*)(void*, const char*, double)>("REALSetPropValueDouble")(obj, "Ratio", 4.5);
  // The setter ran, since the new value is in g_ratio, which lies outside the object.
  EXPECT_EQ(g_ratio, 4.5);

  int32_t none = 0;
  // An unknown property answers 0, where the successful gets answer 1.
  EXPECT_EQ(Get<intptr_t (*)(void*, const char*, int32_t*)>("REALGetPropValueInt")(obj, "Absent",
                                                                                   &none),
            0);
  // Releasing the object must also release the string stored in Name, or the host would not be
  // balanced below.
  host.releaseObject(obj);
  std::string report;
  EXPECT_TRUE(host.balanced(&report)) << report;
}

// --- Variants ----------------------------------------------------------------------------

// What the fixture module cannot show: handles of the wrong kind refused, a
// string a variant holds kept alive by it, its properties never set.
TEST(Variants, RefuseWrongHandlesHoldTheirStringAndCannotBeSet) {
  Host host;
  auto ofString = Get<void* (*)(void*)>("StringToVariant");
  auto ofText = Get<void* (*)(void*)>("PluginNewVariantText");
  auto getString = Get<intptr_t (*)(void*, const char*, void**)>("REALGetPropValueString");
  void* str = host.newString("kept", enc::kUTF8);
  void* v = ofString(str);
  ASSERT_TRUE(host.isObject(v));
  EXPECT_EQ(host.object(v).className, "Variant");
  host.releaseString(str);  // the variant's reference keeps it
  void* got = nullptr;
  // The name is given in lower case and the property is found all the same.
  ASSERT_EQ(getString(v, "stringvalue", &got), 1);
  EXPECT_EQ(got, str);  // the string it holds, with a reference for the caller
  EXPECT_EQ(host.string(got).bytes, "kept");
  host.releaseString(got);
  // Setting answers 0 even though the name and the handle are good, because a variant's properties
  // can only be read.
  EXPECT_EQ(Get<int8_t (*)(void*, const char*, int32_t)>("REALSetPropValueInt")(v, "IntegerValue", 1), 0);
  EXPECT_EQ(Get<uint8_t (*)(void*, const char*, void*)>("REALSetPropValueString")(v, "StringValue", str), 0);

  // From here on, str is a live handle only because the variant holds it. The test gave back its
  // own reference and the getter's.
  EXPECT_EQ(ofText(str), nullptr);  // a String is no Text
  EXPECT_EQ(ofString(v), nullptr);  // nor is an object a String
  // A null address with a size of 4 has no bytes to copy, so no variant is made.
  void* structure = Get<void* (*)(const void*, size_t)>("PluginStructureToVariant")(nullptr, 4);
  EXPECT_EQ(structure, nullptr);
  int32_t cell = 0;
  EXPECT_EQ(Get<int8_t (*)(void*, void*, size_t)>("PluginStructureFromVariant")(str, &cell, 4), 0);
  host.releaseObject(v);
  EXPECT_FALSE(host.isString(str));  // released with the variant
}

// --- Arrays ------------------------------------------------------------------------------

TEST(Arrays, GetSetInsertAndTheBound) {
  Host host;
  // The second argument is the upper bound, not the length: 2 gives indexes 0 to 2.
  void* arr = Get<void* (*)(int32_t, intptr_t)>("RuntimeArrayCreateSingleDimBoundedArray")(11, 2);
  auto bound = Get<intptr_t (*)(void*)>("RuntimeUBound");
  EXPECT_EQ(bound(arr), 2);
  // The service returns the address of a procedure for this array's element type. The cast must
  // name that type, since the pointer itself does not carry it.
  auto set = reinterpret_cast<void (*)(void*, intptr_t, intptr_t)>(
      Get<void* (*)(void*)>("PluginIntegerArraySetProc")(arr));
  auto get = reinterpret_cast<intptr_t (*)(void*, intptr_t)>(
      Get<void* (*)(void*)>("PluginIntegerArrayGetProc")(arr));
  auto insert = reinterpret_cast<void (*)(void*, intptr_t, intptr_t)>(
      Get<void* (*)(void*)>("PluginIntegerArrayInsertProc")(arr));
  set(arr, 42, 1);  // value, then index
  EXPECT_EQ(get(arr, 1), 42);
  insert(arr, 0, 7);  // index, then value
  // Inserting at 0 moves everything up by one: the bound goes from 2 to 3, and the 42 from index 1
  // to index 2.
  EXPECT_EQ(bound(arr), 3);
  EXPECT_EQ(get(arr, 0), 7);
  EXPECT_EQ(get(arr, 2), 42);
  EXPECT_FALSE(host.hasPending());
  // Index 4 is one past the bound of 3. The getter throws nothing: it answers 0 and leaves an
  // exception pending, so the answer alone does not show the failure.
  EXPECT_EQ(get(arr, 4), 0);
  // Takes the exception away from the host, so it is no longer pending for later calls.
  auto e = host.takePending();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->className, "OutOfBoundsException");

  // A bound of 0 still means one element, at index 0.
  void* reals = host.newArray(2, 0);
  reinterpret_cast<void (*)(void*, double, intptr_t)>(
      Get<void* (*)(void*)>("PluginDoubleArraySetProc")(reals))(reals, 6.5, 0);
  EXPECT_EQ(reinterpret_cast<double (*)(void*, intptr_t)>(
                Get<void* (*)(void*)>("PluginDoubleArrayGetProc")(reals))(reals, 0),
            6.5);

  // A string array holds a reference to each string.
  void* strs = host.newArray(3, 0);
  void* s = host.newString("kept", enc::kUTF8);
  reinterpret_cast<void (*)(void*, void*, intptr_t)>(
      Get<void* (*)(void*)>("PluginStringArraySetProc")(strs))(strs, s, 0);
  // Gives up the test's reference. The array's own keeps the string alive until the array is
  // released.
  host.releaseString(s);
  EXPECT_TRUE(host.isString(s));
  host.releaseArray(strs);
  EXPECT_FALSE(host.isString(s));
  host.releaseArray(arr);
  host.releaseArray(reals);
  EXPECT_TRUE(host.balanced());
}

// --- Objects and the runtime -----------------------------------------------------------

void* g_raised = nullptr;
// Raising returns to this function: the exception is left pending and the lines after it still
// run. The unlock gives back the reference from creation, and the one the host took on raising
// keeps the object alive for the handler's caller.
void Raises(void*) {
  void* e = Get<void* (*)(const char*)>("PluginNewInstance")("RuntimeException");
  Get<void (*)(void*)>("RuntimeRaiseException")(e);
  Get<void (*)(void*)>("REALUnlockObject")(e);
  g_raised = e;
}

TEST(Objects, ByRecordByClassReferenceAndExceptionsCaught) {
  Host host;
  RawClass cls{.version = 13, .name = "MadeQVX", .dataSize = 8};
  Get<void (*)(void*)>("PluginRegisterClass")(&cls);
  // Makes the object from the address of the registered record, with no name passed.
  void* a = Get<void* (*)(const void*)>("PluginNewInstanceOfClass")(&cls);
  ASSERT_TRUE(host.isObject(a));
  EXPECT_EQ(host.object(a).className, "MadeQVX");
  // An exception class has a reference without being registered by the test, while an unknown name
  // such as NoSuchQVX gives nil.
  void* ref = Get<void* (*)(const char*)>("pluginObjectType")("OutOfBoundsException");
  ASSERT_NE(ref, nullptr);
  void* b = Get<void* (*)(void*)>("CreateInstance")(ref);
  ASSERT_TRUE(host.isObject(b));
  EXPECT_TRUE(host.object(b).isException);
  EXPECT_EQ(Get<void* (*)(const char*)>("pluginObjectType")("NoSuchQVX"), nullptr);

  void* caught = Get<void* (*)(void (*)(void*), void*)>("PluginCallFunctionWithExceptionHandler")(
      &Raises, nullptr);
  // g_raised serves only for comparing addresses: the caller must get the very object that was
  // raised, not a copy.
  EXPECT_EQ(caught, g_raised);
  EXPECT_FALSE(host.hasPending());  // taken by the caller, with the host's reference
  ASSERT_TRUE(host.isObject(caught));
  // Each handle carries one reference for the caller, including the caught exception.
  for (void* o : {a, b, caught}) host.releaseObject(o);
  EXPECT_TRUE(host.balanced());
}

TEST(Runtime, ARunningProgramNotInTheDebuggerOnItsMainThread) {
  Host host;
  EXPECT_EQ(Get<int8_t (*)()>("REALinRuntime")(), 1);
  EXPECT_EQ(Get<int8_t (*)()>("REALInDebugMode")(), 0);
  auto main = Get<int8_t (*)()>("IsXojoMainThread");
  EXPECT_EQ(main(), 1);
  // Starts at neither of the two answers, so a 0 can only come from the call on the other thread.
  int8_t other = -1;
  // Joined at once, so the answer is written before it is read, and the captured locals outlive
  // the thread.
  std::thread([&] { other = main(); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(Get<uint32_t (*)()>("REALGetSystemTextEncoding")(), enc::kUTF8);
}

}  // namespace
}  // namespace fakehost
