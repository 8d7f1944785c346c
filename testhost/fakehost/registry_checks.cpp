// The fake host's class registry: what it checks in each record handed to
// PluginRegisterClass, the registered classes by name, and the entries that
// objects are made of, with the fields the host writes at registration.
#include <cstring>

#include "fakehost/host_state.h"
#include "surface/surface.h"

namespace fakehost {

namespace {

// The record reader's problems, in its wording: one set of rules for the
// registry and for plugin-host's listing.
std::vector<std::string> Validate(const RawClass* r) {
  return testhost::CheckRegistration(RegistrationKind::Class, r);
}

}  // namespace

const RawClass* Host::State::findClass(const std::string& name) const {
  for (const Registration& r : registrations)
    if (r.record && r.name == name) return r.record;
  return nullptr;
}

void Host::State::registerClass(const RawClass* record) {
  Registration reg{record, record && record->name ? record->name : "", Validate(record)};
  if (record && record->name && findClass(reg.name))
    reg.problems.push_back(reg.name + ": registered more than once");
  // A superclass that is registered must come before its subclasses.
  for (size_t i = 0; record && record->name && i < registrations.size(); ++i)
    if (superNames[i] == reg.name)
      registrations[i].problems.push_back(registrations[i].name + ": superclass " + reg.name +
                                          " registered after it");
  registrations.push_back(std::move(reg));
  superNames.push_back(record && record->superName ? record->superName : "");
}

void Host::State::assignOffsets(ClassEntry& entry, intptr_t* forSystemUse, RawEvent* events,
                                Count count) {
  HandedFields& before = handed[entry.record];
  before.forSystemUse = *forSystemUse;
  for (Count i = 0; events && count > 0 && count <= kMaxRecordCount && i < count; ++i)
    before.eventSlots.push_back(events[i].forSystemUse);
  *forSystemUse = static_cast<intptr_t>(dataOffset(&entry));
  // Each event's slot: its place among every event registered so far,
  // counted from 1, so that slots differ across classes and never read 0.
  if (!events || count <= 0 || count > kMaxRecordCount) return;
  for (Count i = 0; i < count; ++i) events[i].forSystemUse = static_cast<intptr_t>(++eventSlots);
}

void Host::State::registerControl(const RawControl* record, RegistrationKind kind) {
  if (!record || !record->name || classEntry(record->name)) return;
  ClassEntry e;
  e.record = record;
  e.kind = kind;
  e.name = record->name;
  e.dataSize = record->dataSize;
  // Desktop and mobile behaviours both begin with the constructor and the destructor.
  if (const auto* b = static_cast<const Word*>(record->behaviour)) {
    e.constructor = b[0];
    e.destructor = b[1];
  }
  e.properties = record->properties;
  e.propertyCount = record->propertyCount;
  e.events = record->events;
  e.eventCount = record->eventCount;
  classes.push_back(e);
  auto* writable = const_cast<RawControl*>(record);
  assignOffsets(classes.back(), &writable->forSystemUse, const_cast<RawEvent*>(record->events),
                record->eventCount);
}

}  // namespace fakehost
