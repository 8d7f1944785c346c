// Registration of a class record: the flag rule at each host-version
// threshold, which flags words are visited, data-size rounding and the
// version stamp. The records here are the test's own.
#include <cmath>
#include <cstring>

#include "classes/behaviours.h"
#include "host/startup.h"
#include "support.h"

namespace {

using unit::Service;

// Steps from v to the neighbouring double towards zero, so for a positive threshold it gives the
// largest value that still counts as lower. Rows pair it with the threshold itself: 0x308 turns
// into 0x4 at Below(2020.02) but stays 0x308 at 2020.02, which pins the comparison as strictly
// less-than.
double Below(double v) { return std::nextafter(v, 0.0); }

// One input and its result after both steps. The same rows drive the bare function and the walk
// over a whole record, so a new row is checked both ways.
struct FlagRow {
  uint32_t flags;
  double version;
  uint32_t expected;
};

// Step 1 (below 2020.02): 0x308 under mask 0x708 becomes 0x4 in place of those bits.
// Step 2 (always): 0x40000 is cleared, and 0x4 set from 2010.029 on.
const FlagRow kFlagRows[] = {
    {0x308, 0.0, 0x4},
    {0x308, 2010.029, 0x4},
    {0x308, Below(2020.02), 0x4},
    {0x308, 2020.02, 0x308},
    {0x308, 2024.0, 0x308},
    {0x708, 0.0, 0x708},
    {0x708, 2015.0, 0x708},
    {0x708, 2020.02, 0x708},
    {0x40000, 0.0, 0x0},
    {0x40000, Below(2010.029), 0x0},
    {0x40000, 2010.029, 0x4},
    {0x40000, 2020.02, 0x4},
    {0x40000, 2024.0, 0x4},
    {0x40308, 0.0, 0x4},
    {0x40308, Below(2010.029), 0x4},
    {0x40308, 2010.029, 0x4},
    {0x40308, Below(2020.02), 0x4},
    {0x40308, 2020.02, 0x30C},
    {0x40708, 2015.0, 0x70C},
    {0x40708, 2000.0, 0x708},
    // Other bits are kept.
    {0xF0001308, 2015.0, 0xF0001004},
    {0x0000030C, 2015.0, 0x4},
    {0x00000108, 2015.0, 0x108},
    {0x00000300, 2015.0, 0x300},
    {0xFFFFFFFF, 2015.0, 0xFFFBFFFF},
    {0x0, 2024.0, 0x0},
};

// Flags are compared as text so that a failure prints hex instead of decimal. Equal strings mean
// equal values, and 16 bytes are ample: "0x", at most eight digits and the terminator make 11.
std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%X", v);
  return buf;
}

class FlagRule : public unit::UnitTest, public ::testing::WithParamInterface<FlagRow> {};

TEST_P(FlagRule, NormalizedFlag) {
  // The rule takes the version from this global and not as an argument, so it has to be set before
  // the call.
  cocoa::hostVersion = GetParam().version;
  EXPECT_EQ(Hex(cocoa::NormalizedFlag(GetParam().flags)), Hex(GetParam().expected));
}

// Every flags word that registration visits gets the rule, once.
TEST_P(FlagRule, AppliedToEveryVisitedWordOnce) {
  const FlagRow& row = GetParam();
  Bind(row.version, false);
  cocoa::definitionVersion = 10;
  // All seven flags words start out the same and must end the same. Tables of two entries show
  // that the walk goes on past the first one.
  cocoa::MethodDefinition methods[2] = {{.flags = row.flags}, {.flags = row.flags}};
  cocoa::MethodDefinition shared[1] = {{.flags = row.flags}};
  cocoa::PropertyDefinition props[2] = {{.flags = row.flags}, {.flags = row.flags}};
  cocoa::PropertyDefinition sharedProps[1] = {{.flags = row.flags}};
  cocoa::ClassDefinition rec = {.name = "FlagsQVX", .properties = props, .propertyCount = 2,
                                .methods = methods, .methodCount = 2, .flags = row.flags,
                                .sharedProperties = sharedProps, .sharedPropertyCount = 1,
                                .sharedMethods = shared, .sharedMethodCount = 1};
  // Works in place, through the table pointers in the record, which is why the local arrays can be
  // checked afterwards.
  cocoa::NormalizeFlags(&rec);
  const std::string want = Hex(row.expected);
  EXPECT_EQ(Hex(rec.flags), want);
  EXPECT_EQ(Hex(methods[0].flags), want);
  EXPECT_EQ(Hex(methods[1].flags), want);
  EXPECT_EQ(Hex(shared[0].flags), want);
  EXPECT_EQ(Hex(props[0].flags), want);
  EXPECT_EQ(Hex(props[1].flags), want);
  EXPECT_EQ(Hex(sharedProps[0].flags), want);
}

// Instances are named by row index, so inserting a row in the middle renames the tests after it.
INSTANTIATE_TEST_SUITE_P(Rows, FlagRule, ::testing::ValuesIn(kFlagRows));

// Neither value meets a step of the rule: 0x200 and 0x202 both give 0x200 under mask 0x708, not
// 0x308, and neither has 0x40000 set. No version may therefore change them.
TEST(FlagRuleStored, ModuleFlagsUnchangedForEveryVersion) {
  for (double v : {0.0, 2010.0, 2010.029, 2012.0, 2013.04, Below(2020.02), 2020.02, 2024.0}) {
    cocoa::hostVersion = v;
    EXPECT_EQ(cocoa::NormalizedFlag(0x200), 0x200u) << v;
    EXPECT_EQ(cocoa::NormalizedFlag(0x202), 0x202u) << v;
  }
  // This test has no fixture. Without the reset, the loop's last version, 2024.0, would stay in
  // the global for the tests that follow in the same process.
  cocoa::ResetModuleState();
}

using Visiting = unit::UnitTest;

TEST_F(Visiting, OnlyEntriesWithinTheCountsAndNeverNilTables) {
  cocoa::hostVersion = 2000.0;  // 0x308 -> 0x4
  // Each word starts as 0x308, which this version turns into 0x4, so a visited entry can be told
  // from an untouched one. The tables are longer than the counts given below, leaving a real entry
  // just past each end.
  cocoa::MethodDefinition methods[3] = {{.flags = 0x308}, {.flags = 0x308}, {.flags = 0x308}};
  cocoa::MethodDefinition shared[2] = {{.flags = 0x308}, {.flags = 0x308}};
  cocoa::PropertyDefinition props[2] = {{.flags = 0x308}, {.flags = 0x308}};
  cocoa::PropertyDefinition sharedProps[2] = {{.flags = 0x308}, {.flags = 0x308}};
  cocoa::EventDefinition events[1] = {{.declaration = "E"}};
  // The counts cover the cases one by one: 2 of 3 methods, 1 of 2 shared methods, 0 of 2
  // properties and -1 of 2 shared properties.
  cocoa::ClassDefinition rec = {.name = "VisitQVX", .properties = props, .propertyCount = 0,
                                .methods = methods, .methodCount = 2, .events = events,
                                .eventCount = 1, .flags = 0x308,
                                .sharedProperties = sharedProps, .sharedPropertyCount = -1,
                                .sharedMethods = shared, .sharedMethodCount = 1};
  cocoa::NormalizeFlags(&rec);
  EXPECT_EQ(rec.flags, 0x4u);
  EXPECT_EQ(methods[0].flags, 0x4u);
  EXPECT_EQ(methods[1].flags, 0x4u);
  EXPECT_EQ(methods[2].flags, 0x308u) << "method beyond the count was normalised";
  EXPECT_EQ(shared[0].flags, 0x4u);
  EXPECT_EQ(shared[1].flags, 0x308u);
  EXPECT_EQ(props[0].flags, 0x308u) << "count 0 visited";
  // Counts are signed. Read as unsigned, -1 would be a huge count and the walk would run far off
  // the table.
  EXPECT_EQ(sharedProps[0].flags, 0x308u) << "negative count visited";

  // Nil tables with counts are skipped (a visit would fault here).
  cocoa::ClassDefinition nils = {.name = "NilQVX", .properties = nullptr, .propertyCount = 4,
                                 .methods = nullptr, .methodCount = 4, .flags = 0x308,
                                 .sharedProperties = nullptr, .sharedPropertyCount = 4,
                                 .sharedMethods = nullptr, .sharedMethodCount = 4};
  cocoa::NormalizeFlags(&nils);
  // Skipping the tables must not skip the record's own flags word.
  EXPECT_EQ(nils.flags, 0x4u);
}

TEST_F(Visiting, ShortenedMethodIsNeitherNormalisedNorMadeKnown) {
  Bind(2000.0, false);
  cocoa::definitionVersion = 9;
  cocoa::MethodDefinition methods[3] = {cocoa::method("a", cocoa::stubNothing),
                                        cocoa::method("b", cocoa::stubNothing),
                                        cocoa::method("c", cocoa::stubNothing)};
  // Marks the entry that the count of 2 leaves out. At version 2000.0 a visit would turn it into
  // 0x4, so finding 0x308 after registration proves that it was not reached.
  methods[2].flags = 0x308;
  cocoa::ClassDefinition rec = {.name = "ShortQVX", .methods = methods, .methodCount = 2,
                                .flags = 0x200};
  cocoa::RegisterClassDefinition(&rec);
  EXPECT_EQ(methods[2].flags, 0x308u);
  ASSERT_EQ(host.registrations().size(), 1u);
  EXPECT_EQ(host.registrations()[0].record->methodCount, 2);
}

struct SizeRow {
  uint64_t stored;
  uint64_t registered;
};
// Each size goes to the smallest multiple of 16 that is not below it: 17 becomes 32, while 0, 16,
// 32 and 4096 are multiples already and stay.
const SizeRow kSizes[] = {{0, 0},   {1, 16},  {8, 16},  {15, 16}, {16, 16},
                          {17, 32}, {31, 32}, {32, 32}, {33, 48}, {4096, 4096}};

using Registration = unit::UnitTest;

TEST_F(Registration, DataSizeRoundedUpToSixteen) {
  Bind(2024.0, false);
  cocoa::definitionVersion = 13;
  for (const SizeRow& r : kSizes) {
    // A fresh record for each row, because registration writes the rounded size back into the
    // record it is given.
    cocoa::ClassDefinition rec = {.name = "SizeQVX", .dataSize = static_cast<cocoa::HostWord>(r.stored), .flags = 0x200};
    host.withhold(Service::PluginRegisterClass);  // the host need not see these
    cocoa::RegisterClassDefinition(&rec);
    EXPECT_EQ(rec.dataSize, r.registered) << "stored " << r.stored;
  }
}

TEST_F(Registration, VersionStampedIntoFirstFourBytesOnly) {
  Bind(2024.0, false);
  for (uint32_t v = 9; v <= 13; ++v) {
    cocoa::definitionVersion = v;
    // 15 lies outside the range of the loop, so a stamp that was never written cannot pass for a
    // right one.
    cocoa::ClassDefinition rec = {.version = 15, .name = "StampQVX", .flags = 0x200};
    // The 4 bytes after the version: padding on 64-bit targets (filled here
    // to see that the stamp leaves them), the class name on 32-bit ones.
    if constexpr (cocoa::kHost64) std::memset(reinterpret_cast<uint8_t*>(&rec) + 4, 0xA5, 4);
    uint8_t want[8];
    // The expectation is a snapshot from before registration with only the version bytes replaced,
    // least significant first: 9 gives 09 00 00 00. Bytes 4 to 7 must then match what they held
    // before.
    std::memcpy(want, &rec, 8);
    want[0] = uint8_t(v), want[1] = want[2] = want[3] = 0;
    cocoa::RegisterClassDefinition(&rec);
    uint8_t head[8];
    std::memcpy(head, &rec, 8);
    EXPECT_EQ(0, std::memcmp(head, want, 8)) << "version " << v;
  }
}

TEST_F(Registration, HandsTheRecordItselfToTheHost) {
  Bind(2024.0, false);
  cocoa::definitionVersion = 11;
  cocoa::ClassDefinition rec = {.version = 15, .name = "HandQVX", .dataSize = 1, .flags = 0x200};
  cocoa::RegisterClassDefinition(&rec);
  ASSERT_EQ(host.registrations().size(), 1u);
  // Compares addresses, not contents: a registered copy would fail here even with equal fields.
  // The two checks below read the prepared values through the host's pointer.
  EXPECT_EQ(static_cast<const void*>(host.registrations()[0].record), &rec);
  EXPECT_EQ(host.registrations()[0].record->version, 11u);
  EXPECT_EQ(host.registrations()[0].record->dataSize, 16u);
}

TEST_F(Registration, WithoutRegisterServiceRecordIsStillPrepared) {
  Bind(2024.0, false);
  host.withhold(Service::PluginRegisterClass);
  cocoa::definitionVersion = 12;
  cocoa::ClassDefinition rec = {.version = 15, .name = "LonelyQVX", .dataSize = 8,
                                .flags = 0x40000};
  cocoa::RegisterClassDefinition(&rec);
  EXPECT_TRUE(host.registrations().empty());
  EXPECT_EQ(rec.version, 12u);
  EXPECT_EQ(rec.dataSize, 16u);
  EXPECT_EQ(rec.flags, 0x4u);
}

}  // namespace
