// Reading registered records defensively, and the JSON writer. The records
// live in an arena that stands in for the module's image, so pointers into it
// count as inside the module and anything else as outside.
#include "report/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace testhost {
namespace {

using fakehost::RawClass;

// Everything a record points at lives in this one object, so a single address range settles what
// is inside the module. code has to stay first, because offset() takes a function's place in
// code[] as its offset in the module, and end has to stay last, because the unterminated text row
// needs the module to stop right after it.
struct Arena {
  char code[64];
  // SetUp fills slots 0 to 9. Slot 10 is spare for rows that need one more text, and some rows
  // overwrite a filled slot instead.
  char text[16][96];
  fakehost::RawProperty props[2];
  fakehost::RawMethod methods[3];
  fakehost::RawEvent events[1];
  fakehost::RawConstant constants[1];
  fakehost::RawEventInstance instances[1];
  fakehost::RawEnum enums[1];
  fakehost::RawDelegate delegates[1];
  const char* fields[2];
  // ShowsTheInterfaceFields fills all twelve slots. Its longest text, the Callback declaration,
  // takes 33 characters and a terminator of the 40, so a longer or thirteenth text needs a larger
  // array.
  char more[12][40];
  fakehost::RawAttribute attrs[2];
  const char* choices[2];
  RawClass cls;
  fakehost::Word end;  // the arena's last bytes
};

class SurfaceTest : public ::testing::Test {
 protected:
  // gtest runs this before each test, and the table tests call it again for each row. Assigning a_
  // frees the previous arena, so everything that points into it, span_ included, has to be set
  // again here. a_ comes first because fn() reads it.
  void SetUp() override {
    a_ = std::make_unique<Arena>();
    Arena& a = *a_;
    const char* texts[] = {"GoodQVX", "BaseQVX", "Count", "Integer", "Constructor",
                           "Twice(x as integer) as integer", "Enabled as boolean",
                           "Changed(v as integer)", "kOne = &h1", "Stored"};
    // The records below pick these texts by position, 2 being "Count" and 3 "Integer", so a new
    // text goes at the end of the list.
    for (size_t i = 0; i < std::size(texts); ++i) std::strcpy(a.text[i], texts[i]);
    // Count has a real getter and setter. The setter is the same function as the constructor,
    // which lets the first test see one function keep one id wherever it turns up.
    a.props[0] = {.name = a.text[2], .type = a.text[3], .flags = 0x202, .getter = fn(0),
                  .setter = fn(1)};
    // All ones in both accessors marks a property that the host stores itself in the object's
    // data, at the offset held in parameter. That is 0 here, as the field is left unset.
    a.props[1] = {.name = a.text[9], .type = a.text[3], .flags = 0x202,
                  .getter = fakehost::kAllOnes, .setter = fakehost::kAllOnes};
    a.methods[0] = {.function = fn(1), .declaration = a.text[4], .flags = 0x200};
    a.methods[1] = {.function = fn(2), .declaration = a.text[5], .flags = 0x200};
    // A function together with a setter makes this a computed property in the method table: fn(0)
    // reads it and fn(1) writes it. Both have been met before, so neither adds a function to the
    // surface.
    a.methods[2] = {.function = fn(0), .setter = fn(1), .declaration = a.text[6],
                    .flags = 0x200};
    a.events[0] = {.declaration = a.text[7]};
    a.constants[0] = {.declaration = a.text[8]};
    // The 16 bytes of data have room for Stored, an Integer of one host word at offset 0. The
    // destructor is left unset and should show as nil.
    a.cls = {.version = 13, .name = a.text[0], .superName = a.text[1], .dataSize = 16,
             .constructor = fn(1), .properties = a.props, .propertyCount = 2,
             .methods = a.methods, .methodCount = 3, .events = a.events, .eventCount = 1,
             .constants = a.constants, .constantCount = 1, .flags = 0x200};
    // Offsets in the surface are counted from this base, so they come out the same in every run
    // wherever the heap places the arena.
    span_.base = &a;
    // Since a is itself a reference, the capture refers to the heap arena and not to a local of
    // SetUp. It stays valid until a_ is replaced, which is when this function is replaced too.
    span_.contains = [&a](const void* p) {
      auto* b = reinterpret_cast<const char*>(&a);
      auto* q = static_cast<const char*>(p);
      return q >= b && q < b + sizeof(Arena);
    };
  }

  // Makes a distinct fake function address for each k by giving it 8 bytes of code[]. With 64
  // bytes, k runs from 0 to 7. The address is compared and turned into an offset, and there is no
  // code behind it to call.
  fakehost::Word fn(int k) { return reinterpret_cast<fakehost::Word>(&a_->code[8 * k]); }
  int64_t offset(int k) { return 8 * k; }  // code[] begins the arena
  Surface read() { return ReadSurface({&a_->cls}, span_); }

  std::unique_ptr<Arena> a_;
  ModuleSpan span_;
};

// Fixes the ids, offsets and parsed declarations of the undamaged record, which the tables further
// down then change one piece at a time.
TEST_F(SurfaceTest, ReadsAWellFormedRecord) {
  Surface s = read();
  // The streamed message is evaluated only when the check fails, so problems[0] is not touched
  // while the list is empty.
  EXPECT_TRUE(s.problems.empty()) << s.problems[0];
  ASSERT_EQ(s.classes.size(), 1u);
  const ClassView& c = s.classes[0];
  EXPECT_EQ(c.name, "GoodQVX");
  EXPECT_EQ(c.superclass, "BaseQVX");
  EXPECT_EQ(c.recordVersion, 13u);
  EXPECT_EQ(c.dataSize, 16u);
  EXPECT_EQ(c.recordLength, fakehost::At(232, 116));  // the interface's record at version 13
  // Ids by first appearance: constructor, then the property functions, then methods.
  EXPECT_EQ(c.constructor.id, "fn#1");
  EXPECT_EQ(c.destructor.id, "nil");
  ASSERT_EQ(c.properties.size(), 2u);
  // The constructor, fn(1), has already taken fn#1, so the getter fn(0) is the second function
  // met. The setter is fn(1) again and gets its old id back.
  EXPECT_EQ(c.properties[0].getter.id, "fn#2");
  EXPECT_EQ(c.properties[0].setter.id, "fn#1");
  // The all-ones accessors are not addresses: they show as "direct", with no offset in their text
  // and no entry in the function list.
  EXPECT_EQ(c.properties[1].getter.id, "direct");
  EXPECT_EQ(c.properties[1].setter.text(), "direct");
  ASSERT_EQ(c.methods.size(), 3u);
  EXPECT_EQ(c.methods[1].function.id, "fn#3");
  EXPECT_EQ(c.methods[2].function.id, "fn#2");
  EXPECT_EQ(c.methods[2].setter.id, "fn#1");
  // fn(2) lies 2 * 8 = 16 bytes into the module, hence +0x10 after the id.
  EXPECT_EQ(c.methods[1].function.text(), "fn#3 +0x10");
  ASSERT_TRUE(c.methods[1].parsed.has_value());
  EXPECT_EQ(c.methods[1].parsed->params.size(), 1u);
  // Seven fields of the record name a function, but they hold just three addresses: fn(1), fn(0)
  // and fn(2).
  ASSERT_EQ(s.functions.size(), 3u);
  // The list runs in id order and not in address order, so offset 8 comes before offset 0.
  EXPECT_EQ(s.functions[0].offset, offset(1));
  EXPECT_EQ(s.functions[1].offset, offset(0));
  EXPECT_TRUE(s.functions[2].inside);
}

// One damaged field per row: the problem it must produce, and that the reader
// does not follow what it cannot trust.
TEST_F(SurfaceTest, ReportsDamageAndDoesNotFollowIt) {
  // damage changes a fresh arena, and notFollowed looks at what was read from it.
  struct Row {
    const char* what;
    std::function<void(Arena&)> damage;
    // Only the start of the message, so a row can leave out a tail it does not care about. Columns
    // count from 1: "Twice(x as" has 10 characters, so the type name is missed at column 11, just
    // past its end.
    const char* problem;
    std::function<bool(const Surface&)> notFollowed;
  };
  // These index classes[0], so they may run only after the loop has asserted that there is one
  // class.
  auto noMethods = [](const Surface& s) { return s.classes[0].methods.empty(); };
  auto noProps = [](const Surface& s) { return s.classes[0].properties.empty(); };
  // For rows where one field is bad but the rest of the record can still be read: reporting the
  // problem and getting through the read is what counts.
  auto anything = [](const Surface&) { return true; };
  // Static storage lies apart from the heap arena, so its address is outside the module. Being
  // static, it can also be used by the lambdas below without a capture.
  static char outside[] = "Elsewhere";
  // Counts are checked in two ways. 100001 methods are refused on the number alone, while 1000
  // properties pass as plausible and are caught because a table of that size would reach past the
  // module. Either way the table must come out empty.
  const Row rows[] = {
      {"nil method table", [](Arena& a) { a.cls.methods = nullptr; },
       "GoodQVX: method count is 3 but the table is nil", noMethods},
      {"negative count", [](Arena& a) { a.cls.methodCount = -1; },
       "GoodQVX: method count -1 is implausible", noMethods},
      {"implausible count", [](Arena& a) { a.cls.methodCount = 100001; },
       "GoodQVX: method count 100001 is implausible", noMethods},
      {"choices counted without a table", [](Arena& a) { a.props[0].enumCount = 2; },
       "GoodQVX: property 1 choice count is 2 but the table is nil", anything},
      {"interfaces text outside",
       [](Arena& a) { a.cls.interfaces = reinterpret_cast<const char*>(uintptr_t{7}); },
       "GoodQVX: interfaces lies outside the module (0x7)", anything},
      {"event instance without handler",
       [](Arena& a) {
         // The declaration is good and the handler is 0, so the missing implementation is the one
         // thing wrong with this instance.
         a.instances[0] = {a.text[7], 0};
         a.cls.eventInstances = a.instances;
         a.cls.eventInstanceCount = 1;
       },
       "GoodQVX: event instance 1 has no implementation", anything},
      {"malformed enum field",
       [](Arena& a) {
         // Slot 9 is also the name of the second property, which therefore changes with it. This
         // row is not disturbed, because the loop looks for one expected problem among all those
         // reported.
         std::strcpy(a.text[9], "Pear = twelve");
         a.fields[0] = a.text[9];
         a.enums[0] = {.name = a.text[2], .fields = a.fields, .fieldCount = 1};
         a.cls.enums = a.enums;
         a.cls.enumCount = 1;
       },
       "GoodQVX: enum 1 field 1: expected an integer value", anything},
      {"enum of a non-integer type",
       [](Arena& a) {
         std::strcpy(a.text[9], "Double");
         // No fields are given: the count stays 0 and the table nil, so the type is what the
         // reader has to object to.
         a.enums[0] = {.name = a.text[2], .type = a.text[9]};
         a.cls.enums = a.enums;
         a.cls.enumCount = 1;
       },
       "GoodQVX: enum 1: an enum's type must be an integer type", anything},
      {"malformed delegate",
       [](Arena& a) {
         // The text stops after "as", where a type name has to follow.
         std::strcpy(a.text[9], "Cb(x as");
         a.delegates[0] = {.declaration = a.text[9]};
         a.cls.delegates = a.delegates;
         a.cls.delegateCount = 1;
       },
       "GoodQVX: delegate 1: expected a type name", anything},
      {"count beyond the module", [](Arena& a) { a.cls.propertyCount = 1000; },
       "GoodQVX: property table lies outside the module", noProps},
      {"table outside", [](Arena& a) { a.cls.methods += 1000; },
       "GoodQVX: method table lies outside the module", noMethods},
      {"name outside", [](Arena& a) { a.cls.name = outside; },
       "class #1: class name lies outside the module", anything},
      {"nil type", [](Arena& a) { a.props[0].type = nullptr; },
       "GoodQVX: property 1 type is nil", anything},
      {"text running off the module",
       [](Arena& a) {
         // With every byte of the last word set, a reader looking for the terminator arrives at
         // the module's end without finding one. It has to check the bounds as it goes and stop
         // there.
         a.end = fakehost::kAllOnes;  // the arena's last bytes, none of them 0
         a.methods[0].declaration = reinterpret_cast<const char*>(&a.end);
       },
       "GoodQVX: method 1 declaration runs out of the module unterminated", anything},
      {"function outside",
       [](Arena& a) { a.methods[1].function = reinterpret_cast<uint64_t>(&outside); },
       "GoodQVX: method 2 function", anything},
      {"malformed declaration", [](Arena& a) { std::strcpy(a.text[5], "Twice(x as"); },
       "GoodQVX: method 2: expected a type name at column 11 in \"Twice(x as\"", anything},
      {"malformed constant", [](Arena& a) { std::strcpy(a.text[8], "kOne = one"); },
       "GoodQVX: constant 1: expected a value", anything},
      {"typed constant out of range",
       [](Arena& a) { std::strcpy(a.text[8], "kOne as UInt8 = 256"); },
       "GoodQVX: constant 1: expected a value in range for a constant of type UInt8", anything},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Starts again from the undamaged record, so that no row inherits the damage of the one before
    // it.
    SetUp();
    r.damage(*a_);
    Surface s = read();
    bool found = false;
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    // Other problems in the list are allowed, since one piece of damage may cause several.
    for (const std::string& p : s.problems) found = found || p.rfind(r.problem, 0) == 0;
    EXPECT_TRUE(found) << (s.problems.empty() ? "no problems" : s.problems[0]);
    // No address of this run: offsets and small values only.
    for (const std::string& p : s.problems) EXPECT_EQ(p.find("0x7f"), std::string::npos) << p;
    // Even a class whose name cannot be read is still listed. This has to be an ASSERT because
    // notFollowed indexes classes[0].
    ASSERT_EQ(s.classes.size(), 1u);
    EXPECT_TRUE(r.notFollowed(s));
  }
}

// Checks across a class's members: each row's change and every problem it
// must give (none for what is well-formed). Integer is a host word.
TEST_F(SurfaceTest, ChecksAcrossTheMembersOfAClass) {
  // The width of Integer as the messages print it: "8" on a 64-bit host and "4" on a 32-bit one.
  const std::string word = std::to_string(sizeof(void*));
  const std::string standard =
      ", which stores the value in an object's data: without an object it cannot work";
  // The storage rows turn on whether offset plus width stays within dataSize. With 8-byte words, 0
  // + 8 is too much for 2 bytes, 16 + 8 is too much for 16, and -4 starts before the data, while 0
  // + 8 in exactly 8 bytes fits and gives no problem.
  const struct {
    const char* what;
    std::function<void(Arena&)> change;
    std::vector<std::string> problems;
  } rows[] = {
      {"a property declared twice", [](Arena& a) { a.props[1].name = a.text[2]; },
       {"GoodQVX: property Count is declared twice"}},
      {"in another letter case",
       [](Arena& a) {
         // Names are the same whatever their letter case, and the message quotes the later
         // spelling, COUNT.
         std::strcpy(a.text[10], "COUNT");
         a.props[1].name = a.text[10];
       },
       {"GoodQVX: property COUNT is declared twice"}},
      {"a method declared twice",
       [](Arena& a) {
         // Differs from "Twice(x as integer) as integer" only in letter case and in the
         // parameter's name. Neither makes it another method, so it counts as a duplicate.
         std::strcpy(a.text[10], "TWICE(y As Integer) As Integer");
         a.methods[2].declaration = a.text[10];
       },
       {"GoodQVX: method \"TWICE(y As Integer) As Integer\" is declared twice (first as "
        "\"Twice(x as integer) as integer\")"}},
      {"an overload",
       [](Arena& a) {
         // A different parameter type is enough to make an overload, though the name and the
         // return type are unchanged.
         std::strcpy(a.text[10], "Twice(x as double) as integer");
         a.methods[2].declaration = a.text[10];
       },
       {}},
      {"stored past the data", [](Arena& a) { a.cls.dataSize = 2; },
       {"GoodQVX: property Stored is stored by the host at offset 0 of the class's data, but "
        "its Integer (" + word + " bytes) does not fit in the 2 bytes the class declares"}},
      {"stored at an offset past the data", [](Arena& a) { a.props[1].parameter = 16; },
       {"GoodQVX: property Stored is stored by the host at offset 16 of the class's data, but "
        "its Integer (" + word + " bytes) does not fit in the 16 bytes the class declares"}},
      {"stored before the data", [](Arena& a) { a.props[1].parameter = -4; },
       {"GoodQVX: property Stored is stored by the host at offset -4 of the class's data, but "
        "its Integer (" + word + " bytes) does not fit in the 16 bytes the class declares"}},
      {"stored to fill the data exactly",
       [](Arena& a) { a.cls.dataSize = sizeof(void*); }, {}},
      {"the standard accessors on a shared property",
       [](Arena& a) {
         // The shared table borrows the second entry of the ordinary one. Cutting propertyCount to
         // 1 takes Stored out of the ordinary table, so it is read as a shared property and
         // nothing else.
         a.cls.sharedProperties = &a.props[1];
         a.cls.sharedPropertyCount = 1;
         a.cls.propertyCount = 1;
       },
       {"GoodQVX: shared property Stored has the standard getter" + standard,
        "GoodQVX: shared property Stored has the standard setter" + standard}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    r.change(*a_);
    EXPECT_EQ(read().problems, r.problems);
  }
}

// An address outside the module keeps its id but shows "outside" in place of an offset. A nil
// record is named by its position, as there is no name to read, and leaves no class behind.
TEST_F(SurfaceTest, FunctionOutsideIsMarkedAndNilRecordIsAProblem) {
  static char outside[8];
  // The test compares the text exactly, so the address itself, which can change from run to run,
  // must not appear in it.
  a_->methods[1].function = reinterpret_cast<uint64_t>(&outside);
  Surface s = read();
  EXPECT_FALSE(s.classes[0].methods[1].function.inside);
  EXPECT_EQ(s.classes[0].methods[1].function.text(), "fn#3 outside");
  // A list of one nil record, which is not the same as an empty list: the problem has to say which
  // entry it was.
  s = ReadSurface({nullptr}, span_);
  ASSERT_EQ(s.problems.size(), 1u);
  EXPECT_EQ(s.problems[0], "class #1: the record is nil");
  EXPECT_TRUE(s.classes.empty());
}

// The interface's fields are shown for what they are, and none is a problem.
TEST_F(SurfaceTest, ShowsTheInterfaceFields) {
  Arena& a = *a_;
  // Picked by position in the lines below, so the order matters here as it does in SetUp.
  const char* extra[] = {"Description", "a class", "Hidden", "Low", "High", "Appearance",
                         "Apple", "Pear = 12", "Fruit", "UInt8",
                         "Callback(x as Integer) as Boolean", "CounterQVX, Other"};
  for (size_t i = 0; i < std::size(extra); ++i) std::strcpy(a.more[i], extra[i]);
  a.attrs[0] = {a.more[0], a.more[1]};
  // An attribute with no value. The nil pointer reads as an empty string and is not reported,
  // unlike a property's nil type.
  a.attrs[1] = {a.more[2], nullptr};
  a.choices[0] = a.more[3];
  a.choices[1] = a.more[4];
  const fakehost::RawAttribute* attrs = a.attrs;
  const char* const* choices = a.choices;
  a.props[0].group = a.more[5];
  a.props[0].enumEntries = choices;
  a.props[0].enumCount = 2;
  // A negative parameter is fine on this property because it has accessors of its own. On Stored,
  // whose accessors are the standard ones, the same field is an offset into the data, and -4 is a
  // problem.
  a.props[0].parameter = -3;
  // The property and the class share one attribute table with different counts: the property sees
  // the first entry and the class both.
  a.props[0].attributes = attrs;
  a.props[0].attributeCount = 1;
  a.instances[0] = {a.text[7], fn(3)};
  a.fields[0] = a.more[6];
  a.fields[1] = a.more[7];
  a.enums[0] = {.name = a.more[8], .type = a.more[9], .flags = 0x20, .fields = a.fields,
                .fieldCount = 2};
  a.delegates[0] = {.declaration = a.more[10], .flags = 0x10};
  a.events[0].forSystemUse = 5;
  a.cls.forSystemUse = 48;
  a.cls.eventInstances = a.instances;
  a.cls.eventInstanceCount = 1;
  // One text holds the whole list. The reader splits it at the comma and drops the space, giving
  // "CounterQVX" and "Other". Neither is registered in this read, and that alone is no problem.
  a.cls.interfaces = a.more[11];
  a.cls.attributes = attrs;
  a.cls.attributeCount = 2;
  a.cls.delegates = a.delegates;
  a.cls.delegateCount = 1;
  a.cls.enums = a.enums;
  a.cls.enumCount = 1;
  Surface s = read();
  EXPECT_TRUE(s.problems.empty()) << s.problems[0];
  ASSERT_EQ(s.classes.size(), 1u);
  const ClassView& c = s.classes[0];
  EXPECT_EQ(c.forSystemUse, 48);
  EXPECT_EQ(c.interfaces, (std::vector<std::string>{"CounterQVX", "Other"}));
  ASSERT_EQ(c.attributes.size(), 2u);
  EXPECT_EQ(c.attributes[0].name, "Description");
  EXPECT_EQ(c.attributes[0].value, "a class");
  EXPECT_EQ(c.attributes[1].value, "");
  ASSERT_EQ(c.eventInstances.size(), 1u);
  EXPECT_EQ(c.eventInstances[0].name, "Changed(v as integer)");
  EXPECT_EQ(c.eventInstances[0].implementation.offset, offset(3));
  EXPECT_EQ(c.events[0].forSystemUse, 5);
  ASSERT_EQ(c.delegates.size(), 1u);
  EXPECT_EQ(c.delegates[0].flags, 0x10u);
  ASSERT_TRUE(c.delegates[0].parsed);
  EXPECT_EQ(c.delegates[0].parsed->params.size(), 1u);
  ASSERT_EQ(c.enums.size(), 1u);
  EXPECT_EQ(c.enums[0].type, "UInt8");
  ASSERT_EQ(c.enums[0].parsedFields.size(), 2u);
  // A field written without a value stays without one: the reader does not work out the number it
  // would get from its place in the enum.
  EXPECT_FALSE(c.enums[0].parsedFields[0]->value);
  EXPECT_EQ(c.enums[0].parsedFields[1]->value, 12);
  const PropertyView& p = c.properties[0];
  EXPECT_EQ(p.group, "Appearance");
  EXPECT_EQ(p.enumEntries, (std::vector<std::string>{"Low", "High"}));
  EXPECT_EQ(p.parameter, -3);  // a signed 32-bit field
  EXPECT_EQ(p.attributes.size(), 1u);
}

// A property's parameter is 32 bits wide: what lies after it (padding on
// 64-bit targets) is not part of it.
TEST_F(SurfaceTest, ReadsThePropertyParameterAtItsWidth) {
  a_->props[0].parameter = 7;
#if UINTPTR_MAX > 0xFFFFFFFFu
  // Read as one little-endian 64-bit number, the two fields would give 0xFFFFFFFF00000007 instead
  // of 7. A 32-bit target has no such padding, hence the condition.
  a_->props[0].parameterPadding.bits = 0xFFFFFFFFu;
#endif
  Surface s = read();
  EXPECT_EQ(s.classes[0].properties[0].parameter, 7);
}

// A record is read only as far as its version says: a version-10 class
// record (no delegates or enums: 200 bytes, 100 on 32-bit) that ends where
// the module ends is read whole, and the same bytes at version 13 are a
// record that runs out of the module.
TEST_F(SurfaceTest, ReadsARecordAsLongAsItsVersionSays) {
  // At takes the 64-bit length first and the 32-bit one second, and gives the one for this build.
  constexpr size_t kShort = fakehost::At(200, 100);
  // bytes comes last so that the module ends with the record. The name sits in front of it, inside
  // the same span, so the first read has nothing to complain of.
  struct Tail {
    char text[16] = "ShortQVX";
    // Aligned because the reader takes these bytes for a record that holds pointers.
    alignas(8) unsigned char bytes[kShort];
  };
  auto tail = std::make_unique<Tail>();
  // Filled in as a whole RawClass so that the compiler places the fields. Only the first kShort
  // bytes are then copied, and the fields of later versions are left behind.
  RawClass full{};
  full.version = 10;
  full.name = tail->text;
  full.flags = 0x200;
  std::memcpy(tail->bytes, &full, kShort);
  ModuleSpan span{tail.get(), [&](const void* p) {
                    auto* b = reinterpret_cast<const char*>(tail.get());
                    auto* q = static_cast<const char*>(p);
                    return q >= b && q < b + sizeof(Tail);
                  }};
  // There is less memory behind this pointer than a RawClass needs, so the reader must learn the
  // version and check the length before it touches the later fields.
  auto* record = reinterpret_cast<const RawClass*>(tail->bytes);
  Surface s = ReadSurface({record}, span);
  EXPECT_TRUE(s.problems.empty()) << s.problems[0];
  ASSERT_EQ(s.classes.size(), 1u);
  EXPECT_EQ(s.classes[0].name, "ShortQVX");
  EXPECT_EQ(s.classes[0].recordLength, kShort);
  const uint32_t thirteen = 13;
  // The version is the record's first field, so this changes nothing else. The record now claims
  // 232 bytes where 200 remain (116 and 100 on 32-bit).
  std::memcpy(tail->bytes, &thirteen, sizeof thirteen);
  s = ReadSurface({record}, span);
  ASSERT_EQ(s.problems.size(), 1u);
  // The class goes by its number and not as ShortQVX: a record that does not fit is given up
  // before its name is used.
  EXPECT_EQ(s.problems[0], "class #1: the record lies outside the module");
  EXPECT_TRUE(s.classes.empty());
}

// Controls and modules too: a record that ends where the module ends is read
// whole at its version, and is one that runs out of the module at the next
// version that adds fields.
TEST(SurfaceKinds, ReadsControlsAndModulesAsLongAsTheirVersionSays) {
  using fakehost::At;
  using fakehost::RegistrationKind;
  // longer is a later version whose record has more fields. The same bytes are read under both
  // versions, so only the claimed length differs.
  struct Row {
    RegistrationKind kind;
    uint32_t version, longer;
    size_t length;  // at `version`, from the interface's layout
  };
  const Row rows[] = {
      {RegistrationKind::DesktopControl, 10, 11, At(168, 92)},
      {RegistrationKind::Module, 10, 11, At(112, 56)},
      {RegistrationKind::Module, 12, 13, At(128, 64)},
      {RegistrationKind::Module, 13, 14, At(192, 96)},
      {RegistrationKind::Module, 14, 15, At(200, 100)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(fakehost::RegistrationKindName(r.kind)) + " version " +
                 std::to_string(r.version));
    struct Tail {
      char name[16] = "TailQVX";
      // Large enough for the longest row, 200 bytes. The record is pushed against the far end, and
      // as each length is a multiple of the pointer size, its pointers stay aligned.
      alignas(8) unsigned char bytes[256];
    };
    auto tail = std::make_unique<Tail>();
    // The record's first fields: version, then the name pointer in both layouts.
    unsigned char* record = tail->bytes + sizeof tail->bytes - r.length;
    // Zeros mean nil tables and counts of 0, so a version and a name are all it takes to make a
    // well-formed record.
    std::memset(tail->bytes, 0, sizeof tail->bytes);
    std::memcpy(record, &r.version, sizeof r.version);
    const char* name = tail->name;
    // On 64-bit, four bytes of padding follow the 4-byte version and the name is at offset 8. On
    // 32-bit it follows directly, at offset 4. The size of a pointer is right for both.
    std::memcpy(record + sizeof(void*), &name, sizeof name);
    ModuleSpan span{tail.get(), [&](const void* p) {
                      auto* b = reinterpret_cast<const char*>(tail.get());
                      auto* q = static_cast<const char*>(p);
                      return q >= b && q < b + sizeof(Tail);
                    }};
    Surface s = ReadSurface(fakehost::RegisteredRecords{{r.kind, record}}, span);
    EXPECT_TRUE(s.problems.empty()) << s.problems[0];
    // Modules and controls land in different lists. A missing record counts as length 0, which
    // fails the comparison below without indexing an empty list.
    const size_t got = r.kind == RegistrationKind::Module
                           ? (s.modules.empty() ? 0 : s.modules[0].recordLength)
                           : (s.controls.empty() ? 0 : s.controls[0].recordLength);
    EXPECT_EQ(got, r.length);
    std::memcpy(record, &r.longer, sizeof r.longer);
    s = ReadSurface(fakehost::RegisteredRecords{{r.kind, record}}, span);
    ASSERT_EQ(s.problems.size(), 1u);
    // Searched for anywhere in the message, because the label in front of it depends on the kind
    // of record.
    EXPECT_NE(s.problems[0].find("the record lies outside the module"), std::string::npos)
        << s.problems[0];
  }
}

// Record lengths by version, as the interface defines them.
TEST(RecordLengths, FollowTheVersions) {
  using fakehost::At;
  struct Row {
    size_t got, want;
  };
  // Lengths grow in steps, and a version that adds nothing keeps the length before it: a class
  // record is 232 bytes at version 11 and still 232 at 13.
  const Row rows[] = {
      {fakehost::ClassRecordLength(8), At(168, 84)},
      {fakehost::ClassRecordLength(9), At(200, 100)},
      {fakehost::ClassRecordLength(11), At(232, 116)},
      {fakehost::ClassRecordLength(13), At(232, 116)},
      {fakehost::ControlRecordLength(10), At(168, 92)},
      {fakehost::ControlRecordLength(13), At(232, 124)},
      {fakehost::ModuleRecordLength(10), At(112, 56)},
      {fakehost::ModuleRecordLength(12), At(128, 64)},
      {fakehost::ModuleRecordLength(13), At(192, 96)},
      {fakehost::ModuleRecordLength(14), At(200, 100)},
      {fakehost::ModuleRecordLength(15), At(216, 108)},
  };
  for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(rows[i].got, rows[i].want) << "row " << i;
}

// A class that declares a registered interface has its methods, itself or
// through a superclass registered here; a missing one is a problem.
TEST(SurfaceKinds, InterfaceMethodsAreRequired) {
  // An interface's methods are requirements, so they carry no function and that is not reported.
  fakehost::RawMethod required[] = {{.declaration = "Increment"}, {.declaration = "Value as Integer"}};
  fakehost::RawInterface iface{.version = 13, .name = "CounterQVX", .methods = required,
                               .methodCount = 2};
  // Meets "Value as Integer" in spite of the letter case. The function is just a non-zero number:
  // the empty span given below counts every address as inside.
  fakehost::RawMethod baseMethods[] = {{.function = 1, .declaration = "value as integer"}};
  // The empty parentheses make no difference: this meets the requirement written as "Increment".
  fakehost::RawMethod ownMethods[] = {{.function = 2, .declaration = "Increment()"}};
  fakehost::RawClass base{.version = 13, .name = "BaseQVX", .methods = baseMethods,
                          .methodCount = 1};
  // The interface's name is in lower case here and still finds CounterQVX.
  fakehost::RawClass good{.version = 13, .name = "GoodQVX", .superName = "BaseQVX",
                          .methods = ownMethods, .methodCount = 1, .interfaces = "counterqvx"};
  // Has the same Increment as GoodQVX but names no superclass, so nothing supplies Value.
  fakehost::RawClass bad{.version = 13, .name = "BadQVX", .methods = ownMethods,
                         .methodCount = 1, .interfaces = "CounterQVX"};
  using fakehost::RegistrationKind;
  Surface s = ReadSurface(fakehost::RegisteredRecords{{RegistrationKind::Interface, &iface},
                                                      {RegistrationKind::Class, &base},
                                                      {RegistrationKind::Class, &good},
                                                      {RegistrationKind::Class, &bad}},
                          ModuleSpan{});
  EXPECT_EQ(s.problems, (std::vector<std::string>{"BadQVX: declares CounterQVX but has no method Value"}));
  ASSERT_EQ(s.interfaces.size(), 1u);
  // declaredBy goes by what a class claims, so BadQVX is listed although it falls short.
  EXPECT_EQ(s.interfaces[0].declaredBy, (std::vector<std::string>{"GoodQVX", "BadQVX"}));
}

// Every other kind of registration, read from records in an arena.
TEST(SurfaceKinds, ReadsEveryKind) {
  // code is first again, so fn(i) has offset 8 * i. The records point at one another, and holding
  // them in one heap object keeps those pointers valid throughout the read.
  struct Kinds {
    char code[64];
    fakehost::RawMethod methods[3];
    fakehost::RawInterface iface;
    fakehost::RawClass cls;
    // A module lists its classes as a table of pointers to records, not as a table of the records
    // themselves.
    const fakehost::RawClass* classes[1];
    fakehost::RawModule module;
    fakehost::RawControlBehaviour behaviour;
    fakehost::RawControl control;
    fakehost::RawMobileControlBehaviour mobileBehaviour;
    fakehost::RawControl mobile;
    fakehost::RawStructure structure;
    const char* fields[2];
    fakehost::RawDatabaseEngine engine;
    fakehost::RawDatabaseCursor cursor;
    fakehost::RawDatabaseTable table;
  };
  auto k = std::make_unique<Kinds>();
  auto fn = [&](int i) { return reinterpret_cast<fakehost::Word>(&k->code[8 * i]); };
  k->methods[0] = {.function = fn(1), .declaration = "Area(w as Double) as Double"};
  k->methods[1] = {.declaration = "Measure as Double"};  // an interface's: no function
  k->iface = {.version = 13, .name = "MeasurableQVX", .methods = &k->methods[1], .methodCount = 1};
  k->methods[2] = {.function = fn(2), .declaration = "Measure as Double"};
  // This class is never registered on its own. It is reached through the module, and its claim to
  // MeasurableQVX has to be checked there as well.
  k->cls = {.version = 13, .name = "ShapeQVX", .methods = &k->methods[2], .methodCount = 1,
            .interfaces = "MeasurableQVX"};
  k->classes[0] = &k->cls;
  k->module = {.version = 13, .name = "GeometryQVX", .methods = k->methods, .methodCount = 1,
               .classes = k->classes, .classCount = 1};
  // A control has no constructor field set in its own record: the surface takes its constructor
  // and destructor from here, at offsets 16 and 24.
  k->behaviour = {.constructor = fn(2), .destructor = fn(3), .click = fn(4)};
  k->control = {.version = 13, .name = "GaugeQVX", .dataSize = 24, .flags = 1u << 12,
                .defaultWidth = 120, .defaultHeight = 24, .behaviour = &k->behaviour};
  // A mobile control's behaviour has fields of its own: pointerDown is the fifth.
  k->mobileBehaviour = {.constructor = fn(5), .pointerDown = fn(6)};
  // Both kinds of control use RawControl, and its behaviour field takes either type of table. The
  // kind registered with the record therefore has to match the table it points at.
  k->mobile = {.version = 13, .name = "TouchQVX", .behaviour = &k->mobileBehaviour};
  k->fields[0] = "X as Int32";
  k->fields[1] = "Label as String * 12";
  k->structure = {.name = "PointQVX", .fields = k->fields, .fieldCount = 2};
  // Only two functions are set, so the lists checked below also show that unset ones are left out.
  k->engine = {.version = 2, .flags1 = 9, .closeDatabase = fn(5), .commit = fn(6)};
  k->cursor = {.version = 2, .close = fn(7), .isEOF = fn(1)};
  k->table = {.version = 2, .closeTable = fn(2)};
  // Texts are literals of this test: everything counts as inside.
  ModuleSpan span{k.get(), {}};
  using fakehost::RegistrationKind;
  // The enum is the odd one out: it has no record, and the true beside it says that the host
  // refused the registration.
  Surface s = ReadSurface(
      fakehost::RegisteredRecords{{RegistrationKind::Interface, &k->iface},
                                  {RegistrationKind::Module, &k->module},
                                  {RegistrationKind::DesktopControl, &k->control},
                                  {RegistrationKind::Structure, &k->structure},
                                  {RegistrationKind::GlobalMethod, &k->methods[0]},
                                  {RegistrationKind::DatabaseEngine, &k->engine},
                                  {RegistrationKind::Cursor, &k->cursor},
                                  {RegistrationKind::Table, &k->table},
                                  {RegistrationKind::Enum, nullptr, true},
                                  {RegistrationKind::MobileControl, &k->mobile}},
      span);
  // Both problems come from that one entry. It is called #9 because the number counts
  // registrations of every kind, from 1.
  ASSERT_EQ(s.problems.size(), 2u);
  EXPECT_EQ(s.problems[0], "enum #9: the host refused PluginRegisterEnum");
  EXPECT_EQ(s.problems[1], "enum #9: the record is nil");
  // The refused registration is still listed, but with no index, as there is no view of it to
  // point to.
  ASSERT_EQ(s.registrations.size(), 10u);
  EXPECT_FALSE(s.registrations[8].index);
  ASSERT_EQ(s.interfaces.size(), 1u);
  // A class inside a module is named with the module in front, and is found although only the
  // module was registered.
  EXPECT_EQ(s.interfaces[0].declaredBy, (std::vector<std::string>{"GeometryQVX.ShapeQVX"}));
  ASSERT_EQ(s.modules.size(), 1u);
  EXPECT_EQ(s.modules[0].recordLength, fakehost::At(192, 96));
  ASSERT_EQ(s.modules[0].classes.size(), 1u);
  EXPECT_EQ(s.modules[0].classes[0].scope, "GeometryQVX");
  ASSERT_GE(s.controls.size(), 1u);
  const ClassView& c = s.controls[0];
  EXPECT_EQ(c.recordLength, fakehost::At(232, 124));
  EXPECT_EQ(c.defaultWidth, 120u);
  // The constructor and destructor count among the behaviour's functions, which puts click third.
  ASSERT_EQ(c.behaviour.size(), 3u);
  EXPECT_EQ(c.behaviour[2].field, "click");
  EXPECT_EQ(c.constructor.offset, 16);
  EXPECT_EQ(c.destructor.offset, 24);
  ASSERT_EQ(s.controls.size(), 2u);
  const ClassView& m = s.controls[1];
  EXPECT_EQ(m.kind, RegistrationKind::MobileControl);
  ASSERT_EQ(m.behaviour.size(), 2u);
  EXPECT_EQ(m.behaviour[1].field, "pointerDown");
  // fn(5) at 5 * 8 = 40, the constructor of the mobile table, so this control was read from its
  // own behaviour.
  EXPECT_EQ(m.constructor.offset, 40);
  ASSERT_EQ(s.structures.size(), 1u);
  ASSERT_TRUE(s.structures[0].parsedFields[1]);
  EXPECT_EQ(s.structures[0].parsedFields[1]->stringSize, 12);
  ASSERT_EQ(s.globalMethods.size(), 1u);
  ASSERT_EQ(s.databaseEngines.size(), 1u);
  EXPECT_EQ(s.databaseEngines[0].flags, 9u);
  ASSERT_EQ(s.databaseEngines[0].functions.size(), 2u);
  // Functions keep the order of the record's fields and carry the field's name, which tells them
  // apart where the function itself has only an address.
  EXPECT_EQ(s.databaseEngines[0].functions[1].field, "commit");
  ASSERT_EQ(s.cursors.size(), 1u);
  EXPECT_EQ(s.cursors[0].functions[1].field, "isEOF");
  ASSERT_EQ(s.tables.size(), 1u);
  EXPECT_EQ(s.tables[0].functions[0].field, "closeTable");
}

// Keys are set out of order to show the sorting. -0.0 keeps its sign and its decimal point, so a
// double can be told from an integer in the output.
TEST(Json, WritesSortedKeysAndExactValues) {
  Json j;
  j["b"] = Json::Array{1, -2, true, nullptr};
  j["a"] = "x";
  j["c"] = -0.0;
  EXPECT_EQ(j.dump(-1), "{\"a\": \"x\", \"b\": [1, -2, true, null], \"c\": -0.0}");
  // Indentation breaks up the object but leaves an array of plain values on one line.
  EXPECT_EQ(j.dump(2), "{\n  \"a\": \"x\",\n  \"b\": [1, -2, true, null],\n  \"c\": -0.0\n}");
  struct Row {
    Json value;
    const char* text;
  };
  // JSON has no number for nan or infinity, so they become strings. The integer rows are the ends
  // of their ranges: 0xFFFFFFFF must not turn into -1. Valid UTF-8 passes unchanged, while a byte
  // that is not part of a valid sequence is written as an escape of its own, as with 0xff and the
  // cut-off 0xc3.
  const Row rows[] = {
      {Json(2.0), "2.0"},
      {Json(0.1), "0.1"},
      {Json(1e300), "1e+300"},
      {Json(std::nan("")), "\"nan\""},
      {Json(-INFINITY), "\"-inf\""},
      {Json(INT64_MIN), "-9223372036854775808"},
      {Json(uint32_t{0xFFFFFFFF}), "4294967295"},
      {Json("q\"b\\n\nc\x01"), "\"q\\\"b\\\\n\\nc\\u0001\""},
      {Json("caf\xc3\xa9"), "\"caf\xc3\xa9\""},
      {Json("bad\xff\xc3"), "\"bad\\u00ff\\u00c3\""},
      {Json(Json::Array{}), "[]"},
      {Json(Json::Object{}), "{}"},
  };
  for (const Row& r : rows) EXPECT_EQ(r.value.dump(-1), r.text);
  // A null value becomes an array on the first push. Unlike an array of plain values, one that
  // holds containers is broken over lines, even when those containers are empty.
  Json nested;
  nested.push(Json::Object{});
  nested.push(Json::Array{Json(Json::Array{})});  // one element: an empty array
  EXPECT_EQ(nested.dump(2), "[\n  {},\n  [\n    []\n  ]\n]");
}

}  // namespace
}  // namespace testhost
