#include "host/startup.h"

namespace cocoa {

namespace {

// The two version tests of the flag rule, made once per record rather than per word.
struct FlagRule {
  bool beforeFlagChange;  // hostVersion below 2020.02
  bool setsBit4;          // hostVersion 2010.029 or higher
};

FlagRule currentRule() { return {hostVersion < 2020.02, hostVersion >= 2010.029}; }

uint32_t apply(FlagRule rule, uint32_t f) {
  if ((f & 0x40100u) == 0) return f;  // both steps need bit 0x100 or bit 0x40000
  if (rule.beforeFlagChange && (f & 0x708u) == 0x308u) f = (f & ~0x308u) | 0x4u;
  if (f & 0x40000u) {
    f &= ~0x40000u;
    if (rule.setsBit4) f |= 0x4u;
  }
  return f;
}

template <class Record>
void normalizeTable(FlagRule rule, Record* table, HostCount count) {
  if (table == nullptr) return;
  for (HostCount i = 0; i < count; ++i) {
    const uint32_t f = table[i].flags;
    const uint32_t g = apply(rule, f);
    if (g != f) table[i].flags = g;
  }
}

}  // namespace

uint32_t NormalizedFlag(uint32_t f) { return apply(currentRule(), f); }

void NormalizeFlags(ClassDefinition* record) {
  const FlagRule rule = currentRule();
  record->flags = apply(rule, record->flags);
  normalizeTable(rule, record->methods, record->methodCount);
  normalizeTable(rule, record->sharedMethods, record->sharedMethodCount);
  normalizeTable(rule, record->properties, record->propertyCount);
  normalizeTable(rule, record->sharedProperties, record->sharedPropertyCount);
}

void RegisterClassDefinition(ClassDefinition* record) {
  NormalizeFlags(record);
  record->dataSize = (record->dataSize + 15u) & ~HostWord{15};
  record->version = definitionVersion;
  host::PluginRegisterClass(record);
}

}  // namespace cocoa
