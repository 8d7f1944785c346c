// The fake host's class registry: what it checks in each record handed to
// PluginRegisterClass, and the registered classes by name.
#include <cstring>

#include "host_state.h"

namespace fakehost {

namespace {

// Checks a table's pointer and count; answers whether its entries can be read.
bool CheckTable(const void* table, int64_t count, const char* what,
                std::vector<std::string>& problems) {
  // A false answer covers both a faulty table and an empty one; the checks that go on to read
  // entries stop on it.
  if (count < 0) {
    problems.push_back(std::string(what) + " count " + std::to_string(count) + " is negative");
    return false;
  }
  // The cap is tested before any entry is read, so a garbage count cannot send a caller's loop far
  // past the real table.
  if (count > kMaxTableCount) {
    problems.push_back(std::string(what) + " count " + std::to_string(count) +
                       " is implausibly large");
    return false;
  }
  // Count 0 with a nil table is the normal way to say "none" and adds no problem.
  if (count > 0 && !table) {
    problems.push_back(std::string(what) + " count " + std::to_string(count) +
                       " with a nil table");
    return false;
  }
  return count > 0;
}

// Entries are numbered from 0 in the messages, so the first faulty one reads "method 0 has no
// function".
void CheckMethods(const RawMethod* m, int64_t n, const char* what,
                  std::vector<std::string>& problems) {
  if (!CheckTable(m, n, what, problems)) return;
  for (int64_t i = 0; i < n; ++i) {
    std::string at = std::string(what) + " " + std::to_string(i);
    if (!m[i].function) problems.push_back(at + " has no function");
    // The nil test comes first because the next test reads the declaration's first character.
    if (!m[i].declaration)
      problems.push_back(at + " has no declaration");
    else if (!*m[i].declaration)
      problems.push_back(at + " has an empty declaration");
  }
}

void CheckProperties(const RawProperty* p, int64_t n, const char* what,
                     std::vector<std::string>& problems) {
  if (!CheckTable(p, n, what, problems)) return;
  for (int64_t i = 0; i < n; ++i) {
    std::string at = std::string(what) + " " + std::to_string(i);
    if (!p[i].name) problems.push_back(at + " has no name");
    if (!p[i].type) problems.push_back(at + " has no type");
    // A negative count also gets here and is reported, as in "property 2 attribute count -1 is
    // negative". The answer is dropped because the attributes themselves are not read.
    if (p[i].attributeCount != 0)
      CheckTable(p[i].attributes, p[i].attributeCount, (at + " attribute").c_str(), problems);
  }
}

// Works for any record with a declaration pointer; here that is RawEvent and RawConstant.
template <class Rec>
void CheckDeclarations(const Rec* r, int64_t n, const char* what,
                       std::vector<std::string>& problems) {
  if (!CheckTable(r, n, what, problems)) return;
  for (int64_t i = 0; i < n; ++i)
    if (!r[i].declaration) problems.push_back(std::string(what) + " " + std::to_string(i) +
                                              " has no declaration");
}

std::vector<std::string> Validate(const RawClass* r) {
  std::vector<std::string> problems;
  // Everything below reads through the record, so a nil one ends the check with this single
  // problem.
  if (!r) return {"nil record"};
  if (r->version < 9 || r->version > 13)
    problems.push_back("record version " + std::to_string(r->version) + " outside 9..13");
  if (!r->name) problems.push_back("class name is nil");
  // Both names must be non-nil before strcmp; the comparison is case-sensitive.
  if (r->name && r->superName && std::strcmp(r->name, r->superName) == 0)
    problems.push_back("class is its own superclass");
  if (r->dataSize > kMaxDataSize)
    problems.push_back("data size " + std::to_string(r->dataSize) + " is implausibly large");
  CheckProperties(r->properties, r->propertyCount, "property", problems);
  CheckMethods(r->methods, r->methodCount, "method", problems);
  CheckDeclarations(r->events, r->eventCount, "event", problems);
  CheckDeclarations(r->constants, r->constantCount, "constant", problems);
  CheckProperties(r->sharedProperties, r->sharedPropertyCount, "shared property", problems);
  CheckMethods(r->sharedMethods, r->sharedMethodCount, "shared method", problems);
  return problems;
}

}  // namespace

// Searches in order of registration, so the first class of a name wins. Registrations without a
// record are skipped.
const RawClass* Host::State::findClass(const std::string& name) const {
  for (const Registration& r : registrations)
    if (r.record && r.name == name) return r.record;
  return nullptr;
}

// Keeps the record even when it has problems. registrations and superNames run in parallel: entry
// i of one belongs to entry i of the other, so both must grow together.
void Host::State::registerClass(const RawClass* record) {
  Registration reg{record, record && record->name ? record->name : "", Validate(record)};
  // Looked up before the new entry is added; afterwards the class would find itself and count as a
  // duplicate.
  if (record && record->name && findClass(reg.name))
    reg.problems.push_back("class " + reg.name + " registered twice");
  // A superclass that is registered must come before its subclasses.
  for (size_t i = 0; record && record->name && i < registrations.size(); ++i)
    if (superNames[i] == reg.name)
      registrations[i].problems.push_back("superclass " + reg.name + " registered after " +
                                          registrations[i].name);
  registrations.push_back(std::move(reg));
  // Taken from the record because reg has been moved from. A class without a superclass still adds
  // an empty string, which keeps the two lists aligned.
  superNames.push_back(record && record->superName ? record->superName : "");
}

}  // namespace fakehost
