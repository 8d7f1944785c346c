// Start-up: the host version, the record version chosen from it, and the
// registration of the seven classes.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "host/services.h"

#if defined(_WIN32)
#define CP_EXPORT  // exported by name and ordinal through module.def
#else
#define CP_EXPORT __attribute__((visibility("default")))
#endif

namespace cocoa {

extern double hostVersion;          // 0.0 until the host reports one
extern uint32_t definitionVersion;  // 15 until start-up chooses 9..13

uint32_t DefinitionVersionFor(double version);  // the version ladder

// Applies the flag rule for the current hostVersion to one flags word.
uint32_t NormalizedFlag(uint32_t flags);
void NormalizeFlags(ClassDefinition* record);
void RegisterClassDefinition(ClassDefinition* record);

void StartUp(HostResolver lookup) noexcept;  // the body of REALPluginMain

// Puts every module-wide value back to its state at load (tests only).
void ResetModuleState();

}  // namespace cocoa
