// Checks across a class's members, as a host that compiles against the
// records would refuse them: a name declared twice, a property the host
// stores in the instance data past the class's data, and the host's own
// storage for a property that has no instance.
#include <cctype>

#include "invoke/structure_layout.h"
#include "surface/reader.h"

namespace testhost::reading {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// What tells overloads apart: the name and each parameter's type and
// passing, without regard to letter case.
std::string Signature(const Declaration& d) {
  std::string s = Lower(d.name) + "(";
  for (const Param& p : d.params)
    s += std::string(p.byref ? "byref " : "") + (p.paramArray ? "paramarray " : "") +
         Lower(p.type.name) + (p.type.isArray ? "()" : "") + ",";
  return s + ")";
}

bool Standard(const FunctionRef& f) { return f.id == "direct"; }

}  // namespace

void Reader::duplicates(const std::vector<PropertyView>& properties,
                        const std::vector<MethodView>& methods) {
  std::vector<std::string> seen;
  for (const PropertyView& p : properties) {
    const std::string key = Lower(p.name);
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      problem("property " + p.name + " is declared twice");
    else
      seen.push_back(key);
  }
  std::vector<std::pair<std::string, std::string>> signatures;  // and the first declaration
  for (const MethodView& m : methods) {
    if (!m.parsed) continue;
    const std::string key = Signature(*m.parsed);
    auto it = std::find_if(signatures.begin(), signatures.end(),
                           [&](const auto& s) { return s.first == key; });
    if (it != signatures.end())
      problem("method \"" + m.declaration + "\" is declared twice (first as \"" + it->second +
              "\")");
    else
      signatures.emplace_back(key, m.declaration);
  }
}

void Reader::noStandardAccessor(const std::vector<PropertyView>& properties,
                                const std::string& kind) {
  for (const PropertyView& p : properties)
    for (const auto& [fn, what] : {std::pair{&p.getter, "getter"}, {&p.setter, "setter"}})
      if (Standard(*fn))
        problem(kind + " " + p.name + " has the standard " + what +
                ", which stores the value in an object's data: without an object it cannot "
                "work");
}

void Reader::memberChecks(const ClassView& c) {
  std::vector<PropertyView> properties = c.properties;
  properties.insert(properties.end(), c.sharedProperties.begin(), c.sharedProperties.end());
  std::vector<MethodView> methods = c.methods;
  methods.insert(methods.end(), c.sharedMethods.begin(), c.sharedMethods.end());
  duplicates(properties, methods);
  noStandardAccessor(c.sharedProperties, "shared property");
  // The host stores a property with the standard getter or setter at its
  // parameter, an offset into the class's data: all of its value must fit.
  for (const PropertyView& p : c.properties) {
    if (!(Standard(p.getter) || Standard(p.setter)) || !p.parsedType) continue;
    const std::optional<MemoryLayout> l = ScalarLayout(*p.parsedType);
    const uint64_t size = l ? l->size : sizeof(void*);  // objects and the rest: a reference
    if (p.parameter < 0 || static_cast<uint64_t>(p.parameter) + size > c.dataSize)
      problem("property " + p.name + " is stored by the host at offset " +
              std::to_string(p.parameter) + " of the class's data, but its " +
              p.parsedType->name + " (" + std::to_string(size) + " bytes) does not fit in the " +
              std::to_string(c.dataSize) + " bytes the class declares");
  }
}

}  // namespace testhost::reading
