// REALPluginMain: the module's one export and the whole of start-up.
#include <cmath>

#include "classes/classes.h"
#include "host/startup.h"
#include "runtime/boundary.h"
#include "runtime/trace.h"

namespace cocoa {

double hostVersion = 0.0;
uint32_t definitionVersion = kStoredRecordVersion;

namespace {
bool started = false;  // start-up has run with a look-up function
}

uint32_t DefinitionVersionFor(double v) {
  if (v >= 2013.04) return 13;
  if (v >= 2013.03) return 12;
  if (v >= 2013.0) return 11;
  if (v >= 2012.0) return 10;
  return 9;
}

void StartUp(HostResolver lookup) noexcept {
  // The host calls us once per load. A later call after a full start-up
  // returns at once, so no class is registered twice and no record changes
  // under the host's feet.
  if (started) return;
  hostServices.resolver = lookup;
  // Start-up reports nothing to the host: a host call that throws counts as
  // an answer of nothing, and the next step goes on.
  if (lookup != nullptr) {
    ContainSilently([lookup] {
      if (auto getVersion = reinterpret_cast<double (*)()>(lookup("REALGetRBVersion"))) {
        // NaN would compare as old against some thresholds and as new against
        // others; a host that answers NaN is treated as one that reports none.
        const double v = getVersion();
        if (!std::isnan(v)) hostVersion = v;
      }
    });
  }
  definitionVersion = DefinitionVersionFor(hostVersion);
  if (lookup == nullptr) return;
  started = true;

  ContainSilently([lookup] {
    if (auto report = reinterpret_cast<void* (*)(int32_t)>(lookup("RegisterPluginVersion")))
      report(static_cast<int32_t>(definitionVersion));
  });

  const bool desktopWindow = hostVersion >= 2021.03;
  for (const ClassEntry* c : registrationOrder) {
    c->record->methodCount = c->methodTableLength;
    if (c->lastMethodNeedsDesktopWindow && !desktopWindow) c->record->methodCount -= 1;
  }
  // One refused or failing registration does not stop the others.
  for (const ClassEntry* c : registrationOrder)
    ContainSilently([c] { RegisterClassDefinition(c->record); });
}

void ResetModuleState() {
  started = false;
  hostVersion = 0.0;
  definitionVersion = kStoredRecordVersion;
  hostServices = HostServiceTable{};
  traceEnabled = false;
  observerEnabled = 0;
  sharedFontPanelRef = nullptr;
}

}  // namespace cocoa

extern "C" CP_EXPORT void REALPluginMain(cocoa::HostResolver lookup) noexcept {
  cocoa::StartUp(lookup);
}
