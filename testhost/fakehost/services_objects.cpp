// The object services: objects locked and unlocked (arrays too), new
// instances by class name, by record or by class reference, class
// references by name, isa, where a class's data lies in an object, and
// event instances, of which a headless host has none.
#include <algorithm>
#include <string>

#include "fakehost/service_entry.h"
#include "fakehost/service_families.h"

namespace fakehost::entries {

namespace {

// A class as the host names it to a module (REALclassRef): its entry.
const ClassEntry* LiveClassRef(State& s, const void* ref) {
  for (const ClassEntry& e : s.classes)
    if (&e == ref) return &e;
  for (const ClassEntry& e : s.builtins)
    if (&e == ref) return &e;
  if (ref) ++s.badHandles;
  return nullptr;
}

void* CreateOf(State& s, const ClassEntry* e) {
  if (!e || s.removed.count(e->name)) return nullptr;
  return e->record ? s.createObject(e) : s.createObject(e->name);
}

// The declaration of the object's event in that slot, for the call log.
std::string EventInSlot(const State& s, const void* obj, intptr_t slot) {
  std::string which = "slot " + std::to_string(slot);
  if (auto it = s.objects.find(obj); it != s.objects.end())
    for (const ClassEntry* c : it->second.chain)
      for (Count i = 0; c->events && i < c->eventCount && i < kMaxRecordCount; ++i)
        if (c->events[i].forSystemUse == slot && c->events[i].declaration)
          which = c->events[i].declaration;
  return which;
}

}  // namespace

void* lockObject(void* obj) {
  ENTER(Service::REALLockObject, s->describe(obj), nullptr);
  if (auto it = s->arrays.find(obj); it != s->arrays.end()) {
    ++it->second.refs;
  } else if (ObjRec* rec = s->liveObject(obj)) {
    ++rec->info.refs;
  }
  return obj;
}

void unlockObject(void* obj) {
  ENTER(Service::REALUnlockObject, s->describe(obj), );
  if (s->arrays.count(obj))
    s->releaseArray(obj);
  else
    s->releaseObject(obj);
}

void* newInstance(const char* className) {
  ENTER(Service::PluginNewInstance, className ? className : "nil", nullptr);
  if (!className || s->removed.count(className)) return nullptr;
  return s->createObject(className);
}

void* classRefByName(const char* asked) {
  const std::string name = AskedName(asked);
  ENTER(Service::pluginObjectType, name, nullptr);
  // The log says what was answered, for the report of the names asked.
  std::string& said = s->calls.back().detail;
  if (!asked) return nullptr;
  if (const ClassEntry* e = s->classEntry(name)) {
    said += " -> a class of this module";
    return const_cast<ClassEntry*>(e);
  }
  if (!IsBuiltInClass(name)) {
    said += " -> nil";
    return nullptr;
  }
  said += " -> a framework class";
  for (ClassEntry& e : s->builtins)
    if (e.name == name) return &e;
  ClassEntry e;
  e.name = name;
  s->builtins.push_back(e);
  return &s->builtins.back();
}

void* newInstanceOfRecord(const RawClass* record) {
  ENTER(Service::PluginNewInstanceOfClass, record && record->name ? record->name : "nil", nullptr);
  return CreateOf(*s, s->classEntryOf(record));
}

void* newInstanceOfClassRef(void* ref) {
  ENTER(Service::CreateInstance, ref ? Ptr(ref) : "nil", nullptr);
  return CreateOf(*s, LiveClassRef(*s, ref));
}

Boolean objectIsa(void* obj, void* ref) {
  ENTER(Service::RuntimeObjectIsa, s->describe(obj), 0);
  ObjRec* rec = s->liveObject(obj);
  const ClassEntry* e = LiveClassRef(*s, ref);
  if (!rec || !e) return 0;
  if (rec->info.className == e->name) return 1;
  return std::find(rec->chain.begin(), rec->chain.end(), e) != rec->chain.end() ? 1 : 0;
}

// Where the data of that class lies in the object, as forSystemUse says.
void* classData(void* obj, void* ref) {
  ENTER(Service::PluginGetPluginData, s->describe(obj), nullptr);
  ObjRec* rec = s->liveObject(obj);
  const ClassEntry* e = LiveClassRef(*s, ref);
  if (!rec || !e) return nullptr;
  for (size_t i = 0; i < rec->chain.size(); ++i)
    if (rec->chain[i] == e) return Host::instanceData(obj) + rec->offsets[i];
  return nullptr;
}

// A headless host has no code of its own for a module's events: every event
// is unhandled, and the module is told so with nil. The call is logged with
// the event's declaration.
void* eventInstance(void* obj, intptr_t slot) {
  ENTER(Service::GetEventInstance, s->describe(obj) + " " + EventInSlot(*s, obj, slot), nullptr);
  return nullptr;
}

}  // namespace fakehost::entries
