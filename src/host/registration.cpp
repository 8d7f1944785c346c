#include "host/startup.h"

namespace cocoa {

uint32_t NormalizedFlag(uint32_t f) {
  if (hostVersion < 2020.02 && (f & 0x708u) == 0x308u) f = (f & ~0x308u) | 0x4u;
  if (f & 0x40000u) {
    f &= ~0x40000u;
    if (hostVersion >= 2010.029) f |= 0x4u;
  }
  return f;
}

namespace {

void normalizeTable(MethodDefinition* table, int64_t count) {
  if (table == nullptr) return;
  for (int64_t i = 0; i < count; ++i) table[i].flags = NormalizedFlag(table[i].flags);
}

void normalizeTable(PropertyDefinition* table, int64_t count) {
  if (table == nullptr) return;
  for (int64_t i = 0; i < count; ++i) table[i].flags = NormalizedFlag(table[i].flags);
}

}  // namespace

void NormalizeFlags(ClassDefinition* record) {
  record->flags = NormalizedFlag(record->flags);
  normalizeTable(record->methods, record->methodCount);
  normalizeTable(record->sharedMethods, record->sharedMethodCount);
  normalizeTable(record->properties, record->propertyCount);
  normalizeTable(record->sharedProperties, record->sharedPropertyCount);
}

void RegisterClassDefinition(ClassDefinition* record) {
  NormalizeFlags(record);
  record->dataSize = (record->dataSize + 15u) & ~uint64_t{15};
  record->version = definitionVersion;
  host::PluginRegisterClass(record);
}

}  // namespace cocoa
