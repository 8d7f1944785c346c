// The fake host's class registry: what it checks in each record handed to
// PluginRegisterClass, and the registered classes by name.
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

}  // namespace fakehost
