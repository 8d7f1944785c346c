// A plug-in module in the interface's record forms whose module keeps what
// its properties are assigned, as a module of the interface's examples does:
// a String that starts nil, a String it built at start-up and holds, a
// Boolean that starts True, and an object it made at start-up; and a class
// whose shared String property keeps what it is given. Every getter hands
// out a reference of the caller's own; every setter releases what it held
// and keeps a reference to what it is given. Whatever it still holds when
// the host is done is its own, and balanced.
// Built with FIXTURE_LEAKY it adds two module methods that get references
// wrong: Keep takes a reference to its argument and never gives it back,
// Drop gives back one it never took.
#include "fixture_sdk.h"

using namespace fakehost;
using namespace sdkfixture;

namespace {

using Unlock = void (*)(void*);
using LockString = void (*)(void*);
using LockObject = void* (*)(void*);

void Hold(void** slot, void* value, bool object) {
  if (value) {
    if (object) {
      if (auto lock = Service<LockObject>("REALLockObject")) lock(value);
    } else if (auto lock = Service<LockString>("REALLockString")) {
      lock(value);
    }
  }
  void* old = *slot;
  *slot = value;
  if (old)
    if (auto unlock = Service<Unlock>(object ? "REALUnlockObject" : "REALUnlockString"))
      unlock(old);
}
// The value with a reference for the caller.
void* HandOut(void* value, bool object) {
  if (value) {
    if (object) {
      if (auto lock = Service<LockObject>("REALLockObject")) lock(value);
    } else if (auto lock = Service<LockString>("REALLockString")) {
      lock(value);
    }
  }
  return value;
}

void* g_title = nullptr;
void* GetTitle() { return HandOut(g_title, false); }
void SetTitle(void* s) { Hold(&g_title, s, false); }
void* g_motto = nullptr;  // built at start-up
void* GetMotto() { return HandOut(g_motto, false); }
void SetMotto(void* s) { Hold(&g_motto, s, false); }
bool g_active = true;
bool GetActive() { return g_active; }
void SetActive(bool v) { g_active = v; }
void* g_friend = nullptr;  // made at start-up
void* GetFriend() { return HandOut(g_friend, true); }
void SetFriend(void* o) { Hold(&g_friend, o, true); }
void* Describe() { return NewString(g_title ? "titled" : "untitled"); }

void* g_label = nullptr;
void* GetLabel() { return HandOut(g_label, false); }
void SetLabel(void* s) { Hold(&g_label, s, false); }

#ifdef FIXTURE_LEAKY
void* g_kept = nullptr;
void Keep(void* s) {
  if (auto lock = Service<LockString>("REALLockString")) lock(s);
  g_kept = s;
}
void Drop(void* s) {
  if (auto unlock = Service<Unlock>("REALUnlockString")) unlock(s);
}
#endif

RawProperty g_props[] = {
    Property("Title", "String", Fn(GetTitle), Fn(SetTitle)),
    Property("Motto", "String", Fn(GetMotto), Fn(SetMotto)),
    Property("Active", "Boolean", Fn(GetActive), Fn(SetActive)),
    Property("Friend", "CompleteItemQVX", Fn(GetFriend), Fn(SetFriend)),
};
RawMethod g_methods[] = {
    Method("Describe as String", Fn(Describe)),
#ifdef FIXTURE_LEAKY
    Method("Keep(s as String)", Fn(Keep)),
    Method("Drop(s as String)", Fn(Drop)),
#endif
};

RawProperty g_sharedProps[] = {Property("Label", "String", Fn(GetLabel), Fn(SetLabel))};
RawClass g_item = {.version = kVersion, .name = "CompleteItemQVX", .flags = 0x200,
                   .sharedProperties = g_sharedProps,
                   .sharedPropertyCount = CountOf(g_sharedProps)};

RawModule g_module = {.version = kVersion, .name = "CompleteQVX", .methods = g_methods,
                      .methodCount = CountOf(g_methods), .properties = g_props,
                      .propertyCount = CountOf(g_props)};

}  // namespace

FIXTURE_EXPORT void REALPluginMain(Lookup lookup) {
  g_lookup = lookup;
  if (!lookup) return;
  g_motto = NewString("plain");
  Register("PluginRegisterClass", &g_item);
  if (auto make = Service<void* (*)(const char*)>("PluginNewInstance"))
    g_friend = make("CompleteItemQVX");
  Register("PluginRegisterModule", &g_module);
}
