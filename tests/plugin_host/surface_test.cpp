// Reading registered records defensively, and the JSON writer. The records
// live in an arena that stands in for the module's image, so pointers into it
// count as inside the module and anything else as outside.
#include "report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace testhost {
namespace {

using fakehost::RawClass;

struct Arena {
  char code[64];
  char text[10][96];
  fakehost::RawProperty props[2];
  fakehost::RawMethod methods[3];
  fakehost::RawEvent events[1];
  fakehost::RawConstant constants[1];
  RawClass cls;
  fakehost::Word end;  // the arena's last bytes
};

class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_ = std::make_unique<Arena>();
    Arena& a = *a_;
    const char* texts[] = {"GoodQVX", "BaseQVX", "Count", "Integer", "Constructor",
                           "Twice(x as integer) as integer", "Enabled as boolean",
                           "Changed(v as integer)", "kOne = &h1"};
    for (size_t i = 0; i < std::size(texts); ++i) std::strcpy(a.text[i], texts[i]);
    a.props[0] = {.name = a.text[2], .type = a.text[3], .flags = 0x202, .getter = fn(0),
                  .setter = fn(1)};
    a.props[1] = {.name = a.text[2], .type = a.text[3], .flags = 0x202,
                  .getter = fakehost::kAllOnes, .setter = fakehost::kAllOnes};
    a.methods[0] = {.function = fn(1), .declaration = a.text[4], .flags = 0x200};
    a.methods[1] = {.function = fn(2), .declaration = a.text[5], .flags = 0x200};
    a.methods[2] = {.function = fn(0), .setter = fn(1), .declaration = a.text[6],
                    .flags = 0x200};
    a.events[0] = {.declaration = a.text[7]};
    a.constants[0] = {.declaration = a.text[8]};
    a.cls = {.version = 13, .name = a.text[0], .superName = a.text[1], .dataSize = 16,
             .constructor = fn(1), .properties = a.props, .propertyCount = 2,
             .methods = a.methods, .methodCount = 3, .events = a.events, .eventCount = 1,
             .constants = a.constants, .constantCount = 1, .flags = 0x200};
    span_.base = &a;
    span_.contains = [&a](const void* p) {
      auto* b = reinterpret_cast<const char*>(&a);
      auto* q = static_cast<const char*>(p);
      return q >= b && q < b + sizeof(Arena);
    };
  }

  fakehost::Word fn(int k) { return reinterpret_cast<fakehost::Word>(&a_->code[8 * k]); }
  int64_t offset(int k) { return 8 * k; }  // code[] begins the arena
  Surface read() { return ReadSurface({&a_->cls}, span_); }

  std::unique_ptr<Arena> a_;
  ModuleSpan span_;
};

TEST_F(SurfaceTest, ReadsAWellFormedRecord) {
  Surface s = read();
  EXPECT_TRUE(s.problems.empty()) << s.problems[0];
  ASSERT_EQ(s.classes.size(), 1u);
  const ClassView& c = s.classes[0];
  EXPECT_EQ(c.name, "GoodQVX");
  EXPECT_EQ(c.superclass, "BaseQVX");
  EXPECT_EQ(c.recordVersion, 13u);
  EXPECT_EQ(c.dataSize, 16u);
  EXPECT_TRUE(c.zeroWordsZero);
  // Ids by first appearance: constructor, then the property functions, then methods.
  EXPECT_EQ(c.constructor.id, "fn#1");
  EXPECT_EQ(c.destructor.id, "nil");
  ASSERT_EQ(c.properties.size(), 2u);
  EXPECT_EQ(c.properties[0].getter.id, "fn#2");
  EXPECT_EQ(c.properties[0].setter.id, "fn#1");
  EXPECT_EQ(c.properties[1].getter.id, "direct");
  EXPECT_EQ(c.properties[1].setter.text(), "direct");
  ASSERT_EQ(c.methods.size(), 3u);
  EXPECT_EQ(c.methods[1].function.id, "fn#3");
  EXPECT_EQ(c.methods[2].function.id, "fn#2");
  EXPECT_EQ(c.methods[2].setter.id, "fn#1");
  EXPECT_EQ(c.methods[1].function.text(), "fn#3 +0x10");
  ASSERT_TRUE(c.methods[1].parsed.has_value());
  EXPECT_EQ(c.methods[1].parsed->params.size(), 1u);
  ASSERT_EQ(s.functions.size(), 3u);
  EXPECT_EQ(s.functions[0].offset, offset(1));
  EXPECT_EQ(s.functions[1].offset, offset(0));
  EXPECT_TRUE(s.functions[2].inside);
}

// One damaged field per row: the problem it must produce, and that the reader
// does not follow what it cannot trust.
TEST_F(SurfaceTest, ReportsDamageAndDoesNotFollowIt) {
  struct Row {
    const char* what;
    std::function<void(Arena&)> damage;
    const char* problem;
    std::function<bool(const Surface&)> notFollowed;
  };
  auto noMethods = [](const Surface& s) { return s.classes[0].methods.empty(); };
  auto noProps = [](const Surface& s) { return s.classes[0].properties.empty(); };
  auto anything = [](const Surface&) { return true; };
  static char outside[] = "Elsewhere";
  const Row rows[] = {
      {"nil method table", [](Arena& a) { a.cls.methods = nullptr; },
       "GoodQVX: method table is nil but its count is 3", noMethods},
      {"negative count", [](Arena& a) { a.cls.methodCount = -1; },
       "GoodQVX: method count -1 is negative", noMethods},
      {"implausible count", [](Arena& a) { a.cls.methodCount = 10001; },
       "GoodQVX: method count 10001 is implausible", noMethods},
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
         a.end = fakehost::kAllOnes;  // the arena's last bytes, none of them 0
         a.methods[0].declaration = reinterpret_cast<const char*>(&a.end);
       },
       "GoodQVX: method 1 declaration lies outside the module", anything},
      {"function outside",
       [](Arena& a) { a.methods[1].function = reinterpret_cast<uint64_t>(&outside); },
       "GoodQVX: method 2 function", anything},
      {"malformed declaration", [](Arena& a) { std::strcpy(a.text[5], "Twice(x as"); },
       "GoodQVX: method 2: expected a type name at column 11 in \"Twice(x as\"", anything},
      {"malformed constant", [](Arena& a) { std::strcpy(a.text[8], "kOne = one"); },
       "GoodQVX: constant 1: expected a decimal or &h value", anything},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    r.damage(*a_);
    Surface s = read();
    bool found = false;
    for (const std::string& p : s.problems) found = found || p.rfind(r.problem, 0) == 0;
    EXPECT_TRUE(found) << (s.problems.empty() ? "no problems" : s.problems[0]);
    ASSERT_EQ(s.classes.size(), 1u);
    EXPECT_TRUE(r.notFollowed(s));
  }
}

TEST_F(SurfaceTest, FunctionOutsideIsMarkedAndNilRecordIsAProblem) {
  static char outside[8];
  a_->methods[1].function = reinterpret_cast<uint64_t>(&outside);
  Surface s = read();
  EXPECT_FALSE(s.classes[0].methods[1].function.inside);
  EXPECT_EQ(s.classes[0].methods[1].function.text(), "fn#3 outside");
  s = ReadSurface({nullptr}, span_);
  ASSERT_EQ(s.problems.size(), 1u);
  EXPECT_EQ(s.problems[0], "class #1: the record is nil");
  EXPECT_TRUE(s.classes.empty());
}

TEST_F(SurfaceTest, ZeroWordsAreChecked) {
  a_->cls.flagsPadding.bits = 1;
  a_->methods[0].flagsPadding.bits = 2;
  Surface s = read();
  EXPECT_FALSE(s.classes[0].zeroWordsZero);
  EXPECT_FALSE(s.classes[0].methods[0].zeroWordsZero);
  EXPECT_TRUE(s.classes[0].methods[1].zeroWordsZero);
  EXPECT_TRUE(s.classes[0].constants[0].zeroWordsZero);
}

TEST(Json, WritesSortedKeysAndExactValues) {
  Json j;
  j["b"] = Json::Array{1, -2, true, nullptr};
  j["a"] = "x";
  j["c"] = -0.0;
  EXPECT_EQ(j.dump(-1), "{\"a\": \"x\", \"b\": [1, -2, true, null], \"c\": -0.0}");
  EXPECT_EQ(j.dump(2), "{\n  \"a\": \"x\",\n  \"b\": [1, -2, true, null],\n  \"c\": -0.0\n}");
  struct Row {
    Json value;
    const char* text;
  };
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
  Json nested;
  nested.push(Json::Object{});
  nested.push(Json::Array{Json(Json::Array{})});  // one element: an empty array
  EXPECT_EQ(nested.dump(2), "[\n  {},\n  [\n    []\n  ]\n]");
}

}  // namespace
}  // namespace testhost
