// Member calls, timed: one member of each behaviour kind called through a
// volatile function pointer, as the host calls it, beside an empty function
// called the same way; and the trace points with the switch off beside the
// same call without a trace point.
#include <benchmark/benchmark.h>

#include <cstring>

#include "classes/behaviours.h"
#include "classes/classes.h"
#include "host/startup.h"
#include "minimal_host.h"
#include "runtime/trace.h"

namespace bench {
// Defined in another translation unit, never inlined.
void emptyFunction(void*, void*, void*, void*, void*);
uint64_t plainByteGet();
void plainByteSet(uint8_t value);
}

namespace {

using AnyFn = uint64_t (*)(void*, void*, void*, void*, void*);

alignas(16) unsigned char object[256];  // a zero-filled host object
float singles[4];

template <class Fn>
AnyFn any(Fn f) {
  return reinterpret_cast<AnyFn>(reinterpret_cast<uintptr_t>(f));  // the host calls it so
}

// Calls through a volatile pointer: the compiler can neither see nor inline
// the function, so every iteration is one indirect call, as from the host.
// One loop, not inlined, serves every benchmark: copies of it at different
// code alignments differed by a fifth in time for the same callee.
__attribute__((noinline)) void callThrough(benchmark::State& state, AnyFn f) {
  AnyFn volatile target = f;
  for (auto _ : state) {
    AnyFn fn = target;
    benchmark::DoNotOptimize(fn(object, &singles[0], &singles[1], &singles[2], &singles[3]));
  }
}

void started() {
  minimalhost::Reset(2024.01);
  cocoa::ResetModuleState();
  cocoa::StartUp(minimalhost::Lookup);
  std::memset(object, 0, sizeof object);
}

void BM_Empty(benchmark::State& s) { callThrough(s, any(&bench::emptyFunction)); }
BENCHMARK(BM_Empty);

void BM_stubNothing(benchmark::State& s) { callThrough(s, any(&cocoa::stubNothing)); }
void BM_stubZero(benchmark::State& s) { callThrough(s, any(&cocoa::stubZero)); }
void BM_stubFalse(benchmark::State& s) { callThrough(s, any(&cocoa::stubFalse)); }
void BM_stubMinusOne(benchmark::State& s) { callThrough(s, any(&cocoa::stubMinusOne)); }
void BM_stubZeroDouble(benchmark::State& s) { callThrough(s, any(&cocoa::stubZeroDouble)); }
void BM_stubZeroColorComponents(benchmark::State& s) {
  callThrough(s, any(&cocoa::stubZeroColorComponents));
}
void BM_constructorGuard(benchmark::State& s) {
  started();
  callThrough(s, any(&cocoa::constructorGuard));
}
// The array kinds include the host's RuntimeArrayCreateSingleDimBoundedArray,
// here one counter increment, and the look-up of its slot (filled once).
void BM_stubEmptyStringArray(benchmark::State& s) {
  started();
  callThrough(s, any(&cocoa::stubEmptyStringArray));
}
void BM_stubEmptyVariantArray(benchmark::State& s) {
  started();
  callThrough(s, any(&cocoa::stubEmptyVariantArray));
}
BENCHMARK(BM_stubNothing);
BENCHMARK(BM_stubZero);
BENCHMARK(BM_stubFalse);
BENCHMARK(BM_stubMinusOne);
BENCHMARK(BM_stubZeroDouble);
BENCHMARK(BM_stubZeroColorComponents);
BENCHMARK(BM_constructorGuard);
BENCHMARK(BM_stubEmptyStringArray);
BENCHMARK(BM_stubEmptyVariantArray);

// The color panel's own functions hold nothing but a trace point; with the
// switch off each should cost what stubNothing, the same call without one, costs.
cocoa::HostFn colorPanelFunction(int which) {
  started();
  const cocoa::ClassDefinition* c = minimalhost::Registered("NSColorPanelQVX");
  if (which == 0) return c->constructor;
  if (which == 1) return c->destructor;
  if (which == 2) {
    for (int64_t i = 0; i < c->methodCount; ++i)
      if (std::strncmp(c->methods[i].declaration, "SetColor(red", 12) == 0)
        return c->methods[i].function;
  }
  for (int64_t i = 0; i < c->propertyCount; ++i)
    if (std::strcmp(c->properties[i].name, "ColorValue") == 0) return c->properties[i].setter;
  return {};
}

// The observer's shared Enabled, a relaxed atomic byte, beside the same
// getter and setter over a plain byte: on x86-64 both are one plain load or store.
const cocoa::PropertyDefinition& enabledProperty() {
  started();
  return minimalhost::Registered("NSSavePanelObserverQVX")->sharedProperties[0];
}
void BM_EnabledGet(benchmark::State& s) { callThrough(s, any(enabledProperty().getter.bits)); }
void BM_EnabledSet(benchmark::State& s) { callThrough(s, any(enabledProperty().setter.bits)); }
void BM_PlainByteGet(benchmark::State& s) { callThrough(s, any(&bench::plainByteGet)); }
void BM_PlainByteSet(benchmark::State& s) { callThrough(s, any(&bench::plainByteSet)); }
BENCHMARK(BM_EnabledGet);
BENCHMARK(BM_EnabledSet);
BENCHMARK(BM_PlainByteGet);
BENCHMARK(BM_PlainByteSet);

void BM_TraceOff(benchmark::State& s) {
  cocoa::HostFn f = colorPanelFunction(static_cast<int>(s.range(0)));
  cocoa::traceEnabled = false;
  callThrough(s, reinterpret_cast<AnyFn>(f.bits));
}
BENCHMARK(BM_TraceOff)->ArgName("colorPanelFn")->DenseRange(0, 3);

}  // namespace

BENCHMARK_MAIN();
