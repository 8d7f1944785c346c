// What a member answered, in the words of the help page.
#include <cstdio>

#include "report/help_page_parts.h"

namespace testhost::help {

// --- What a member answers -------------------------------------------------------

std::string ColorText(uint64_t bits) {
  // The longest text is "&c" with eight digits and the terminator, 11 characters.
  char buf[16];
  const auto v = static_cast<unsigned>(bits & 0xFFFFFFFF);
  // Six digits are enough until the top byte is set: 0x00FF8000 gives "&cFF8000", while 0x80FF8000
  // gives "&c80FF8000".
  std::snprintf(buf, sizeof buf, v > 0xFFFFFF ? "&c%08X" : "&c%06X", v);
  return buf;
}

std::string ArrayText(const Json::Object& a) {
  // The two branches differ in kind, so the result is a temporary Json whose life the reference
  // extends to the end of the function.
  const Json& code = a.count("elementType") ? a.at("elementType") : Json();
  const char* name = code.isInteger() ? fakehost::ArrayElementTypeName(code.integer()) : nullptr;
  // An element type without a known name is shown by its code, and a missing one as "?".
  const std::string type = name ? name : "element type " + (code.isNull() ? "?" : code.dump(-1));
  const std::string ub = a.count("upperBound") ? a.at("upperBound").dump(-1) : "?";
  // An upper bound of -1 means that the array has no elements.
  if (ub == "-1") return "a new empty " + type + " array";
  return "a new " + type + " array, upper bound " + ub;
}

std::string ValueText(const CallRecord& r) {
  // Tested before the null value, because a call without a result also has a null value and would
  // otherwise read as "nil".
  if (!r.resultType) return "nothing";
  if (r.value.isNull()) return "nil";
  if (r.value.isObject()) {
    const Json::Object& o = r.value.object();
    // dump() keeps the JSON quotes, hence the quoted words compared below. A missing handle leaves
    // h empty and ends at the last return.
    const std::string h = o.count("handle") ? o.at("handle").dump(-1) : "";
    if (h == "\"string\"") return o.at("text").dump(-1);
    if (h == "\"array\"") return ArrayText(o);
    if (h == "\"object\"") return "an object of class " + o.at("class").dump(-1);
    return "a pointer that is no host handle";
  }
  // Colours are written from the raw bits, not from the JSON value.
  if (r.resultType == TypeKind::Color) return ColorText(r.bits);
  return r.value.dump(-1);
}

// Needs an object that has both "class" and "message", though either may be null; callers test
// isObject() first. The message keeps its JSON quotes.
std::string RaisedText(const Json& raised) {
  const Json::Object& o = raised.object();
  std::string s = "raises " + (o.at("class").isNull() ? std::string("?") : o.at("class").string());
  if (!o.at("message").isNull()) s += " " + o.at("message").dump(-1);
  return s;
}

// "red, green and blue"
std::string Series(const std::vector<std::string>& v) {
  // The first item gets no joiner, even when it is also the last, so one name stands alone and an
  // empty list gives an empty string.
  std::string s;
  for (size_t i = 0; i < v.size(); ++i)
    s += (i == 0 ? "" : i + 1 == v.size() ? " and " : ", ") + v[i];
  return s;
}

std::string ByrefText(const CallRecord& r, const std::optional<Declaration>& d) {
  std::vector<std::string> names;
  if (d)
    for (const Param& p : d->params)
      if (p.byref) names.push_back(p.name);
  // If the declaration and the record disagree on the number of by-reference arguments, the names
  // cannot be matched to values, and the arguments are numbered instead.
  if (names.size() != r.byref.size()) names.clear();
  std::vector<std::string> values;
  for (const Json& v : r.byref) values.push_back(v.isNull() ? "nil" : v.dump(-1));
  bool same = true;
  for (const std::string& v : values) same = same && v == values[0];
  // Names left at this point match the values in number, so a non-empty list also guarantees that
  // values[0] exists. Two arguments a and b that both became nil read "sets a and b to nil".
  if (same && !names.empty()) return "sets " + Series(names) + " to " + values[0];
  std::vector<std::string> pairs;
  // Differing values are paired off, as in "sets a to 1 and b to 2"; without names the first is
  // "argument 1".
  for (size_t i = 0; i < values.size(); ++i)
    pairs.push_back((names.empty() ? "argument " + std::to_string(i + 1) : names[i]) + " to " +
                    values[i]);
  return "sets " + Series(pairs);
}

std::string CallText(const CallRecord& r, const std::optional<Declaration>& d) {
  std::string s = ValueText(r);
  // A string result "nothing" is dumped with quotes, so it cannot be mistaken for the missing
  // result here.
  if (!r.byref.empty())
    s = s == "nothing" ? ByrefText(r, d) : s + ", after it " + ByrefText(r, d);
  if (r.raised.isObject()) s += "; " + RaisedText(r.raised);
  return s;
}

Answers::Answers(const std::vector<CallRecord>& calls) {
  // Methods are filed under their full declaration, which keeps overloads apart, and calls without
  // a declaration under the member name. The index points into the caller's vector, which must
  // stay alive and unchanged as long as this object is used.
  for (const CallRecord& c : calls)
    index_.emplace(Key{c.cls, c.call, c.declaration.value_or(c.member)}, &c);
}

std::string Answers::property(const ClassView& c, const PropertyView& p, bool shared) const {
  // Settled before any lookup: the host reads such a property itself, so there is no getter call
  // to describe.
  if (p.getter.id == "direct")
    return "stored and read by the host itself, in the instance data at parameter " +
           std::to_string(p.parameter);
  if (!p.parsedType) return "not called: the type does not parse";
  const CallKind getter = shared ? CallKind::SharedGetter : CallKind::Getter;
  const CallKind setter = shared ? CallKind::SharedSetter : CallKind::Setter;
  std::string s;
  if (p.getter.id == "nil") s = "no getter";
  else if (const CallRecord* g = find(c.name, getter, p.name))
    s = "reads " + CallText(*g, std::nullopt);
  else s = "getter not called";
  // Without a setter the text ends here, so a read-only property is not reported as "setter not
  // called".
  if (p.setter.id == "nil") return s + "; read-only";
  return s + Assignment(find(c.name, setter, p.name), shared, p.parsedType);
}

// `call`: the exercise's kind of call, when not the class's own (a module's methods).
std::string Answers::method(const ClassView& c, const MethodView& m, bool shared,
                            CallKind call) const {
  if (!m.parsed) return "not called: the declaration does not parse";
  if (m.function.id == "nil") return "no function";
  // None stands for "the class's own kind", picked by whether the method is shared.
  if (call == CallKind::None) call = shared ? CallKind::SharedMethod : CallKind::Method;
  const CallRecord* r = find(c.name, call, m.declaration);
  if (!r) return "not called";
  std::string s = CallText(*r, m.parsed);
  // A record of this kind exists when a constructor was called again on an object that already had
  // a handle; its outcome is added to that of the first call.
  if (const CallRecord* g = find(c.name, CallKind::ConstructorWithHandle, m.declaration))
    s += g->raised.isObject() ? " on a new object; " + RaisedText(g->raised) +
                                    " on a second construction (the object already holds a "
                                    "native handle)"
                              : "; never raises, not even on a second construction";
  // A method with a setter is worded like a property: "reads", the answer, then what became of the
  // assignment.
  if (m.setter.id == "nil") return s;
  const CallRecord* set = find(c.name, CallKind::MethodSetter, m.declaration);
  return "reads " + s + Assignment(set, shared, m.parsed->result);
}

// "; assignments are not kept" and the like, for the setter's call record.
std::string Answers::Assignment(const CallRecord* set, bool shared,
                                const std::optional<TypeRef>& type) {
  // The order matters: a setter that raised is described by its exception before anything is said
  // about keeping the value.
  if (!set) return "; setter not called";
  if (set->raised.isObject()) return "; assigning " + RaisedText(set->raised);
  const std::string kept = set->kept.dump(-1);
  if (kept == "false") return "; assignments are not kept";
  // What is left is null, where the exercise could not tell whether the value was kept, so the
  // text claims no more than acceptance.
  if (kept != "true") return "; assignments are accepted";
  const bool flag = shared && type && KindOf(*type) == TypeKind::Boolean;
  return std::string("; keeps what is assigned") + (flag ? ": a class-wide switch" : "");
}

const CallRecord* Answers::find(const std::string& cls, CallKind call,
                                const std::string& member) const {
  auto it = index_.find(Key{cls, call, member});
  return it == index_.end() ? nullptr : it->second;
}

}  // namespace testhost::help
