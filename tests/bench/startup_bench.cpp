// Start-up, timed: one full REALPluginMain per iteration against the minimal
// host and against the fake host, beside the baseline loop over the same
// seven records.
#include <benchmark/benchmark.h>

#include "baseline.h"
#include "classes/classes.h"
#include "fakehost/fake_host.h"
#include "host/startup.h"
#include "minimal_host.h"

namespace {

void* registerNothing(cocoa::ClassDefinition*) { return nullptr; }

// ResetModuleState is a handful of stores; timed alone to show it is noise.
void BM_ResetModuleState(benchmark::State& state) {
  for (auto _ : state) {
    cocoa::ResetModuleState();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ResetModuleState);

// The fairer figure: a host whose look-up is a short table and whose
// PluginRegisterClass only counts.
void BM_StartUpMinimalHost(benchmark::State& state) {
  minimalhost::Reset(2024.01);
  for (auto _ : state) {
    cocoa::ResetModuleState();
    cocoa::StartUp(minimalhost::Lookup);
    benchmark::ClobberMemory();
  }
  if (minimalhost::state.registered != 7 * static_cast<int>(state.iterations()))
    state.SkipWithError("not every class was registered");
}
BENCHMARK(BM_StartUpMinimalHost);

// An old host: every flags word is also tested against the pre-2020.02 rule.
void BM_StartUpMinimalHostOld(benchmark::State& state) {
  minimalhost::Reset(2010.0);
  for (auto _ : state) {
    cocoa::ResetModuleState();
    cocoa::StartUp(minimalhost::Lookup);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StartUpMinimalHostOld);

// The same records as start-up walks, after a first start-up has fixed the counts.
void BM_BaselineLoop(benchmark::State& state) {
  minimalhost::Reset(2024.01);
  cocoa::ResetModuleState();
  cocoa::StartUp(minimalhost::Lookup);
  cocoa::ClassDefinition* records[cocoa::kClassCount];
  for (int i = 0; i < cocoa::kClassCount; ++i) records[i] = cocoa::registrationOrder[i]->record;
  for (auto _ : state) {
    bench::BaselineStartUp(records, cocoa::kClassCount, registerNothing);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BaselineLoop);

// The fake host validates each record it is handed and logs every call, so
// a host is made per iteration; its construction alone is timed beside it.
void BM_FakeHostOnly(benchmark::State& state) {
  for (auto _ : state) {
    fakehost::Host host;
    host.setVersion(2024.01);
    benchmark::DoNotOptimize(&host);
  }
}
BENCHMARK(BM_FakeHostOnly);

void BM_StartUpFakeHost(benchmark::State& state) {
  for (auto _ : state) {
    fakehost::Host host;
    host.setVersion(2024.01);
    cocoa::ResetModuleState();
    cocoa::StartUp(&fakehost::Host::Lookup);
    benchmark::DoNotOptimize(&host);
    if (host.registrations().size() != 7) state.SkipWithError("not every class was registered");
  }
}
BENCHMARK(BM_StartUpFakeHost);

}  // namespace

BENCHMARK_MAIN();
