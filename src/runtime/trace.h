// Switchable developer trace: one line per event, "QVX Debug: " first, to
// the debugger output. Off at load and never turned on by the module; every
// trace point tests the switch itself, so an unused trace costs one byte test.
#pragma once

#include <cstdint>

#include "host/records.h"
#include "runtime/relaxed.h"

namespace cocoa {

// One byte, tested by every trace point; it may be flipped while members run.
extern Relaxed<bool> traceEnabled;
static_assert(sizeof(Relaxed<bool>) == 1);
extern const char* const tracePrefix;
inline constexpr int kTraceLineSize = 4096;  // buffer bytes; lines cut after 4095

void SetTraceEnabled(uint8_t value);
uint8_t IsTraceEnabled();

void TraceMessage(const char* text);
void TraceMessage(const char* text, const char* detail);
void TraceMessage(const char* text, uint32_t number);
void TraceWrite(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The shared-property record that would expose the switch to host code as
// "Debugging". No class carries it, so the switch stays unreachable.
extern PropertyDefinition traceSwitchProperty;

}  // namespace cocoa
