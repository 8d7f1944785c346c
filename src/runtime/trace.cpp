#include "runtime/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace cocoa {

constinit Relaxed<bool> traceEnabled = false;
const char* const tracePrefix = "QVX Debug: ";

void SetTraceEnabled(uint8_t value) { traceEnabled = value != 0; }
uint8_t IsTraceEnabled() { return traceEnabled ? 1 : 0; }

void TraceWrite(const char* format, ...) {
  char line[kTraceLineSize];
  std::memset(line, 0, sizeof line);
  va_list args;
  va_start(args, format);
#if defined(_WIN32) && !defined(__aarch64__)
  // The C runtime's formatter: at most 4095 characters, and the zero-filled
  // buffer keeps the last byte as the terminator when the line is cut.
  // (Windows arm64 formats with mingw-w64's own, statically linked, in the
  // other branch, which writes the same: see cmake/zig-aarch64-windows.cmake.)
  _vsnprintf(line, sizeof line - 1, format, args);
#else
  std::vsnprintf(line, sizeof line, format, args);
#endif
  va_end(args);
  platform::DebugOutput(line);
}

void TraceMessage(const char* text) { TraceWrite("%s%s", tracePrefix, text); }
void TraceMessage(const char* text, const char* detail) {
  TraceWrite("%s%s %s", tracePrefix, text, detail);
}
void TraceMessage(const char* text, uint32_t number) {
  TraceWrite("%s%s %u", tracePrefix, text, number);
}

namespace {
const AttributeDefinition hiddenAttribute[] = {{.name = "Hidden", .value = ""}};
}

PropertyDefinition traceSwitchProperty = {
    .name = "Debugging",
    .type = "Boolean",
    .flags = 0x26,
    .getter = IsTraceEnabled,
    .setter = SetTraceEnabled,
    .attributeCount = 1,
    .attributes = hiddenAttribute,
};

}  // namespace cocoa
