// REALPluginMain: the module's one export and the whole of start-up.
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

void StartUp(HostResolver lookup) {
  // The host calls us once per load. A later call after a full start-up
  // returns at once, so no class is registered twice and no record changes
  // under the host's feet.
  if (started) return;
  hostServices.resolver = lookup;
  if (lookup != nullptr) {
    if (auto getVersion = reinterpret_cast<double (*)()>(lookup("REALGetRBVersion")))
      hostVersion = getVersion();
  }
  definitionVersion = DefinitionVersionFor(hostVersion);
  if (lookup == nullptr) return;
  started = true;

  if (auto report = reinterpret_cast<void* (*)(int32_t)>(lookup("RegisterPluginVersion")))
    report(static_cast<int32_t>(definitionVersion));

  const bool desktopWindow = hostVersion >= 2021.03;
  for (const ClassEntry* c : registrationOrder) {
    c->record->methodCount = c->methodTableLength;
    if (c->lastMethodNeedsDesktopWindow && !desktopWindow) c->record->methodCount -= 1;
  }
  // One refused or failing registration does not stop the others.
  for (const ClassEntry* c : registrationOrder) Contain([c] { RegisterClassDefinition(c->record); });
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
  // A host service that throws during registration must not unwind into the host.
  cocoa::Contain([&] { cocoa::StartUp(lookup); });
}
