// The members a record lists: properties, methods, events, event instances,
// constants, delegates, enums, structures, and the functions of a record of
// functions.
#include <cctype>
#include <set>

#include "surface/reader.h"

namespace testhost::reading {

// A table that cannot be followed gives an empty list, as a count of zero does; only the former
// leaves a problem, written by table().
std::vector<PropertyView> Reader::properties(const RawProperty* p, int64_t count,
                                             const std::string& kind) {
  std::vector<PropertyView> out;
  if (!table(p, count, kind)) return out;
  for (int64_t i = 0; i < count; ++i) {
    const RawProperty& r = p[i];
    // Members are numbered from 1 in problems, so p[0] is "property 1" or "shared property 1".
    const std::string what = kind + " " + std::to_string(i + 1);
    PropertyView v;
    v.group = text(r.group, what + " group", false);
    v.name = text(r.name, what + " name");
    v.type = text(r.type, what + " type");
    std::string error;
    // Parsing an empty name or type would add a second problem for the same cause, so parsedType
    // just stays unset.
    if (v.name.empty() || v.type.empty()) {
      // Already a problem: nil or unreadable.
    } else if (auto d = ParseDeclaration(v.name + " as " + v.type, &error);
               d && d->params.empty()) {
      // Name and type are joined into one declaration, such as "Width as Integer", so that the
      // declaration parser can be reused; its result is the property's type.
      v.parsedType = d->result;
    } else {
      // The parser may accept the text and still find parameters. An empty error is taken to mean
      // that case.
      problem(what + ": " + (error.empty() ? "parameters in a property's type" : error));
    }
    v.flags = r.flags;
    // Getter, setter and editor are numbered in this order. A zero accessor becomes "nil" without
    // a problem.
    v.getter = function(r.getter, what + " getter");
    v.setter = function(r.setter, what + " setter");
    v.parameter = r.parameter;
    v.editor = function(r.editor, what + " editor");
    v.enumEntries = texts(r.enumEntries, r.enumCount, what + " choice");
    v.attributes = attributes(r.attributes, r.attributeCount, what);
    // A property with problems is still listed, so the view keeps one entry for each record.
    out.push_back(std::move(v));
  }
  return out;
}

// Interface methods declare only: they have no function.
std::vector<MethodView> Reader::methods(const RawMethod* p, int64_t count,
                                        const std::string& kind, bool declarationsOnly) {
  std::vector<MethodView> out;
  if (!table(p, count, kind)) return out;
  for (int64_t i = 0; i < count; ++i)
    out.push_back(method(p[i], kind + " " + std::to_string(i + 1), declarationsOnly));
  return out;
}

// Used for each entry of a method table, and takes a single record so that it does not depend on
// one.
MethodView Reader::method(const RawMethod& r, const std::string& what, bool declarationOnly) {
  MethodView v;
  v.declaration = text(r.declaration, what + " declaration");
  std::string error;
  v.parsed = ParseDeclaration(v.declaration, &error);
  // The method stays in the list with its text but without a parsed form, and duplicates() then
  // skips it.
  if (!v.parsed) problem(what + ": " + error);
  v.flags = r.flags;
  v.function = function(r.function, what + " function");
  // Only a zero address counts as missing; the all-ones "direct" passes. With declarationOnly a
  // function is not required, but one that is given is still numbered and checked.
  if (v.function.id == "nil" && !declarationOnly) problem(what + " has no function");
  v.setter = function(r.setter, what + " setter");
  v.attributes = attributes(r.attributes, r.attributeCount, what);
  return v;
}

std::vector<EventView> Reader::events(const RawEvent* p, int64_t count) {
  std::vector<EventView> out;
  if (!table(p, count, "event")) return out;
  for (int64_t i = 0; i < count; ++i) {
    const std::string what = "event " + std::to_string(i + 1);
    EventView v;
    v.declaration = text(p[i].declaration, what + " declaration");
    std::string error;
    v.parsed = ParseDeclaration(v.declaration, &error);
    // As with methods, a declaration that does not parse is reported and the event is kept with
    // its raw text.
    if (!v.parsed) problem(what + ": " + error);
    v.forSystemUse = p[i].forSystemUse;
    v.attributes = attributes(p[i].attributes, p[i].attributeCount, what);
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<EventInstanceView> Reader::eventInstances(const RawEventInstance* p, int64_t count) {
  std::vector<EventInstanceView> out;
  if (!table(p, count, "event instance")) return out;
  for (int64_t i = 0; i < count; ++i) {
    const std::string what = "event instance " + std::to_string(i + 1);
    EventInstanceView v;
    v.name = text(p[i].name, what + " name");
    v.implementation = function(p[i].implementation, what + " implementation");
    // An event instance must have code, so nil is a problem here with no exception such as
    // methods() makes for declarations.
    if (v.implementation.id == "nil") problem(what + " has no implementation");
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<ConstantView> Reader::constants(const RawConstant* p, int64_t count) {
  std::vector<ConstantView> out;
  if (!table(p, count, "constant")) return out;
  for (int64_t i = 0; i < count; ++i) {
    const std::string what = "constant " + std::to_string(i + 1);
    ConstantView v;
    v.declaration = text(p[i].declaration, what + " declaration");
    std::string error;
    // Constants have a parser of their own; the other declarations in these lists go through
    // ParseDeclaration.
    v.parsed = ParseConstant(v.declaration, &error);
    if (!v.parsed) problem(what + ": " + error);
    v.flags = p[i].flags;
    v.attributes = attributes(p[i].attributes, p[i].attributeCount, what);
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<DelegateView> Reader::delegates(const RawDelegate* p, int64_t count) {
  std::vector<DelegateView> out;
  if (!table(p, count, "delegate")) return out;
  for (int64_t i = 0; i < count; ++i) {
    const std::string what = "delegate " + std::to_string(i + 1);
    DelegateView v;
    v.declaration = text(p[i].declaration, what + " declaration");
    std::string error;
    v.parsed = ParseDeclaration(v.declaration, &error);
    if (!v.parsed) problem(what + ": " + error);
    v.flags = p[i].flags;
    v.attributes = attributes(p[i].attributes, p[i].attributeCount, what);
    out.push_back(std::move(v));
  }
  return out;
}

EnumView Reader::enumeration(const RawEnum& r, const std::string& what) {
  EnumView v;
  v.name = text(r.name, what + " name");
  // The type is optional: nil becomes an empty string without a problem, and CheckEnumType judges
  // that string like any other.
  v.type = text(r.type, what + " type", false);
  std::string error;
  if (!CheckEnumType(v.type, &error)) problem(what + ": " + error);
  v.flags = r.flags;
  v.fields = texts(r.fields, r.fieldCount, what + " field");
  std::set<std::string> names;
  for (size_t i = 0; i < v.fields.size(); ++i) {
    // The result is added even when parsing fails, so parsedFields[i] always belongs to fields[i].
    // An unusable field table leaves both lists empty.
    v.parsedFields.push_back(ParseEnumField(v.fields[i], &error));
    if (!v.parsedFields.back())
      problem(what + " field " + std::to_string(i + 1) + ": " + error);
  }
  v.attributes = attributes(r.attributes, r.attributeCount, what);
  return v;
}

std::vector<EnumView> Reader::enums(const RawEnum* p, int64_t count) {
  std::vector<EnumView> out;
  // table() refuses implausible counts and pointers outside the module, so p[i] is reached only
  // once the whole table has been accepted.
  if (table(p, count, "enum"))
    for (int64_t i = 0; i < count; ++i)
      out.push_back(enumeration(p[i], "enum " + std::to_string(i + 1)));
  return out;
}

StructureView Reader::structure(const RawStructure& r, const std::string& what) {
  StructureView v;
  v.name = text(r.name, what + " name");
  v.flags = r.flags;
  v.fields = texts(r.fields, r.fieldCount, what + " field");
  std::string error;
  for (size_t i = 0; i < v.fields.size(); ++i) {
    // Keeps parsedFields in step with fields, as enumeration() does: a field that fails leaves an
    // empty entry in its place.
    v.parsedFields.push_back(ParseStructureField(v.fields[i], &error));
    if (!v.parsedFields.back())
      problem(what + " field " + std::to_string(i + 1) + ": " + error);
  }
  v.attributes = attributes(r.attributes, r.attributeCount, what);
  return v;
}

std::vector<StructureView> Reader::structures(const RawStructure* p, int64_t count) {
  std::vector<StructureView> out;
  if (table(p, count, "structure"))
    for (int64_t i = 0; i < count; ++i)
      out.push_back(structure(p[i], "structure " + std::to_string(i + 1)));
  return out;
}

// Zero words are left out, so the result can be shorter than n and must be searched by field name,
// not by index. Nonzero first and third words with a zero second give two entries, under names[0]
// and names[2]. An all-ones word is kept as "direct".
std::vector<NamedFunction> Reader::functionFields(const Word* words, size_t n,
                                                  const char* const* names) {
  std::vector<NamedFunction> out;
  for (size_t i = 0; i < n; ++i)
    if (words[i]) out.push_back({names[i], function(words[i], names[i])});
  return out;
}

// Splits a comma-separated text and trims each name. For "A, B" the first pass takes "A" and sets
// start to 2; the second takes " B", trims it to "B" and sets start to 5, past the size of 4,
// which ends the loop.
std::vector<std::string> Reader::interfaceNames(const char* p) {
  std::vector<std::string> out;
  const std::string all = text(p, "interfaces", false);
  size_t start = 0;
  // The <= lets a trailing comma be noticed: "A," has size 2, and the pass at start 2 finds an
  // empty name. The test for an empty text keeps a record without interfaces from being reported
  // that way.
  while (start <= all.size() && !all.empty()) {
    size_t end = all.find(',', start);
    if (end == std::string::npos) end = all.size();
    std::string name = all.substr(start, end - start);
    // The cast matters because std::isspace is undefined for negative values, which a plain char
    // can hold for bytes above 127.
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
      name.erase(0, 1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
      name.pop_back();
    // An empty name is reported with the whole text and left out; the names around it are still
    // returned.
    if (name.empty()) problem("interfaces \"" + all + "\" name an empty interface");
    else out.push_back(name);
    start = end + 1;
  }
  return out;
}

}  // namespace testhost::reading
