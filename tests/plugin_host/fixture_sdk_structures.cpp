// A plug-in module in the interface's record forms whose module declares
// structures and an enum and methods that take them by reference: a record
// with a fixed-size string (272 bytes on most targets), a structure of 4,000
// bytes, a structure inside a structure, an enum of Int8 as argument and
// result, a narrow integer, and one structure whose field names a structure
// nobody registered, which a host cannot size. Each method writes exactly
// the bytes its C structure has, as the host's layout of the fields gives
// them on every target.
// Built with FIXTURE_OVERRUN it adds members that write past what they are
// given: eight bytes more than a structure, eight bytes into an Int8, and a
// pointer that is no host handle into a ByRef String.
#include <cstring>

#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

struct Record {  // "Name as String * 256", "Count as Int32", "Ratio as Double"
  char name[256];
  int32_t count;
  double ratio;
};
struct Huge {  // "Cells(4000) as UInt8"
  uint8_t cells[4000];
};
struct Point {  // "X as Int32", "Y as Int32"
  int32_t x, y;
};
struct Rect {  // "Origin as PointQVX", "Width as Double"
  Point origin;
  double width;
};

bool Fill(Record* r) {
  Record filled{};
  std::strcpy(filled.name, "filled");
  filled.count = 3;
  filled.ratio = 0.5;
  std::memcpy(r, &filled, sizeof filled);
  return true;
}
intptr_t Clear(Huge* h) {
  std::memset(h, 0x5A, sizeof *h);
  return static_cast<intptr_t>(sizeof *h);
}
void Move(Rect* r, int32_t dx) {
  r->origin.x += dx;
  r->origin.y = -1;
  r->width = 2.5;
}
// Direction is an enum of Int8: a one-byte cell, and a narrow result.
int8_t Turn(int8_t* d) {
  const int8_t was = *d;
  *d = 3;
  return static_cast<int8_t>(was + 2);
}
bool Widen(int16_t* n) {
  *n = 0x1234;
  return true;
}
void Place(void* odd) { std::memset(odd, 0, 4096); }  // never called: its size is not known

#ifdef FIXTURE_OVERRUN
void Spill(Point* p) { std::memset(p, 0x11, sizeof *p + 8); }
void Stretch(int8_t* b) {
  const int64_t wide = 0x0102030405060708;
  std::memcpy(b, &wide, sizeof wide);
}
void Junk(void** s) { *s = reinterpret_cast<void*>(7); }
#endif

const char* const g_recordFields[] = {"Name as String * 256", "Count as Int32",
                                      "Ratio as Double"};
const char* const g_hugeFields[] = {"Cells(4000) as UInt8"};
const char* const g_pointFields[] = {"X as Int32", "Y as Int32"};
const char* const g_rectFields[] = {"Origin as PointQVX", "Width as Double"};
const char* const g_oddFields[] = {"Count as Int32", "Where as ElsewhereQVX"};
RawStructure g_structures[] = {
    {.name = "RecordQVX", .fields = g_recordFields, .fieldCount = CountOf(g_recordFields)},
    {.name = "HugeQVX", .fields = g_hugeFields, .fieldCount = CountOf(g_hugeFields)},
    {.name = "PointQVX", .fields = g_pointFields, .fieldCount = CountOf(g_pointFields)},
    {.name = "RectQVX", .fields = g_rectFields, .fieldCount = CountOf(g_rectFields)},
    {.name = "OddQVX", .fields = g_oddFields, .fieldCount = CountOf(g_oddFields)},
};
const char* const g_directionFields[] = {"North", "East", "South", "West"};
RawEnum g_enums[] = {{.name = "DirectionQVX", .type = "Int8", .fields = g_directionFields,
                      .fieldCount = CountOf(g_directionFields)}};

RawMethod g_methods[] = {
    Method("Fill(ByRef r As RecordQVX) As Boolean", Fn(Fill)),
    Method("Clear(ByRef h As HugeQVX) As Integer", Fn(Clear)),
    Method("Move(ByRef r As RectQVX, dx As Int32)", Fn(Move)),
    Method("Turn(ByRef d As DirectionQVX) As DirectionQVX", Fn(Turn)),
    Method("Widen(ByRef n As Int16) As Boolean", Fn(Widen)),
    Method("Place(ByRef o As OddQVX)", Fn(Place)),
#ifdef FIXTURE_OVERRUN
    Method("Spill(ByRef p As PointQVX)", Fn(Spill)),
    Method("Stretch(ByRef b As Int8)", Fn(Stretch)),
    Method("Junk(ByRef s As String)", Fn(Junk)),
#endif
};

RawModule g_module = {
    .version = kVersion, .name = "StructuresQVX",
    .methods = g_methods, .methodCount = CountOf(g_methods),
    .structures = g_structures, .structureCount = CountOf(g_structures),
    .enums = g_enums, .enumCount = CountOf(g_enums),
};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  Register("PluginRegisterModule", &g_module);
}
