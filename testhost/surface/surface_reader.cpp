// Reads the records a module handed to the host, by the plug-in interface's
// rules and defensively: every byte is checked to lie inside the module
// before it is read, each record is copied only as far as its version says,
// and what cannot be followed becomes a problem. Problem texts name records
// and members, never an address of this run.
#include <functional>
#include <map>
#include <set>

#include "surface/reader.h"
#include "surface/surface.h"

namespace testhost {

std::string FunctionRef::text() const {
  if (!callable()) return id;
  return id + (inside ? " " + SignedHex(offset) : " outside");
}

namespace {

using fakehost::RegistrationKind;
using reading::Reader;

// Every class-like view of the surface, nested ones included.
void ForEachClass(Surface& s, const std::function<void(ClassView&)>& f) {
  std::function<void(ModuleView&)> inModule = [&](ModuleView& m) {
    for (ClassView& c : m.classes) f(c);
    for (ClassView& c : m.controls) f(c);
    for (ClassView& c : m.mobileControls) f(c);
    for (ModuleView& sub : m.modules) inModule(sub);
  };
  for (ClassView& c : s.classes) f(c);
  for (ClassView& c : s.controls) f(c);
  for (ModuleView& m : s.modules) inModule(m);
}

void ForEachInterface(Surface& s, const std::function<void(InterfaceView&)>& f) {
  std::function<void(ModuleView&)> inModule = [&](ModuleView& m) {
    for (InterfaceView& i : m.interfaces) f(i);
    for (ModuleView& sub : m.modules) inModule(sub);
  };
  for (InterfaceView& i : s.interfaces) f(i);
  for (ModuleView& m : s.modules) inModule(m);
}

std::string FullName(const std::string& scope, const std::string& name) {
  return scope.empty() ? name : scope + "." + name;
}

// Classes by name: twice is a problem, and so is a class that names itself.
void CheckClassNames(Surface& s) {
  std::map<std::string, int> seen;
  ForEachClass(s, [&](ClassView& c) {
    if (!c.name.empty() && ++seen[FullName(c.scope, c.name)] == 2)
      s.problems.push_back(FullName(c.scope, c.name) + ": registered more than once");
  });
  ForEachClass(s, [&](ClassView& c) {
    if (!c.superclass) return;
    c.superclassRegistered = seen.count(*c.superclass) > 0;
    if (*c.superclass == c.name) s.problems.push_back(c.name + ": names itself as superclass");
  });
}

// Interfaces with the classes that declare them; such a class must have
// every method the interface requires.
void CheckInterfaces(Surface& s) {
  // Classes by name, for what they inherit.
  std::map<std::string, const ClassView*> byName;
  ForEachClass(s, [&](ClassView& c) {
    if (!c.name.empty()) byName.emplace(c.name, &c);
  });
  // Whether the class, or a superclass registered here, has a method of that name.
  auto hasMethod = [&](const ClassView& c, const std::string& name) {
    std::set<const ClassView*> seenChain;
    for (const ClassView* k = &c; k && seenChain.insert(k).second;) {
      for (const MethodView& m : k->methods)
        if (m.parsed && SameName(m.parsed->name, name)) return true;
      auto it = k->superclass ? byName.find(*k->superclass) : byName.end();
      k = it == byName.end() ? nullptr : it->second;
    }
    return false;
  };
  ForEachInterface(s, [&](InterfaceView& i) {
    ForEachClass(s, [&](ClassView& c) {
      for (const std::string& n : c.interfaces) {
        if (!SameName(n, i.name) && !SameName(n, FullName(i.scope, i.name))) continue;
        i.declaredBy.push_back(FullName(c.scope, c.name));
        for (const MethodView& m : i.methods)
          if (m.parsed && !hasMethod(c, m.parsed->name))
            s.problems.push_back(FullName(c.scope, c.name) + ": declares " + n +
                                 " but has no method " + m.parsed->name);
      }
    });
  });
}

}  // namespace

Surface ReadSurface(const fakehost::RegisteredRecords& records, const ModuleSpan& module) {
  Surface s;
  Reader reader(module, &s);
  for (size_t i = 0; i < records.size(); ++i) reader.read(records[i], i);
  CheckClassNames(s);
  CheckInterfaces(s);
  return s;
}

Surface ReadSurface(const std::vector<const fakehost::RawClass*>& records,
                    const ModuleSpan& module) {
  fakehost::RegisteredRecords all;
  for (const fakehost::RawClass* r : records) all.push_back({RegistrationKind::Class, r});
  return ReadSurface(all, module);
}

namespace {
const ModuleSpan* g_registryModule = nullptr;
}

void SetRegistryModule(const ModuleSpan* module) { g_registryModule = module; }

std::vector<std::string> CheckRegistration(fakehost::RegistrationKind kind, const void* record) {
  static const ModuleSpan kEverywhere{};
  Surface s = ReadSurface(fakehost::RegisteredRecords{{kind, record}},
                          g_registryModule ? *g_registryModule : kEverywhere);
  return s.problems;
}

}  // namespace testhost
