// The report as one JSON object; its layout is described in docs/plugin-host.md.
#include "report.h"

#include "invoke.h"

namespace testhost {

namespace {

// Builds the report as one JSON object: ToJson sets the top-level keys and calls a helper for each
// kind of record, which returns an object or an array to be stored. Members refer to their
// functions by id, and the functions array gives each id its offset. A value that is absent is
// written as null in some places, such as hostVersion, and has its key left out in others, such as
// exercise, so a reader has to allow for both.
Json Strings(const std::vector<std::string>& v) {
  Json::Array a(v.begin(), v.end());
  return a;
}

Json PropertiesJson(const std::vector<PropertyView>& v) {
  // Starting from an array, not an unset Json, makes an empty list come out as an empty array.
  Json::Array a;
  for (const PropertyView& p : v) {
    Json j;
    j["name"] = p.name;
    j["type"] = p.type;
    j["flags"] = p.flags;
    j["getter"] = p.getter.id;
    j["setter"] = p.setter.id;
    j["parameter"] = p.parameter;
    j["attributeCount"] = p.attributeCount;
    // The flag and the list are both copied as they stand; neither is worked out from the other
    // here.
    j["zeroWordsZero"] = p.zeroWordsZero;
    j["nonZeroWords"] = Strings(p.nonZeroWords);
    a.push_back(std::move(j));
  }
  return a;
}

Json MethodsJson(const std::vector<MethodView>& v) {
  Json::Array a;
  for (const MethodView& m : v) {
    Json j;
    j["declaration"] = m.declaration;
    j["flags"] = m.flags;
    j["function"] = m.function.id;
    j["setter"] = m.setter.id;
    j["zeroWordsZero"] = m.zeroWordsZero;
    j["nonZeroWords"] = Strings(m.nonZeroWords);
    a.push_back(std::move(j));
  }
  return a;
}

// Serves events and constants alike, as both are held as TextView.
Json TextsJson(const std::vector<TextView>& v) {
  Json::Array a;
  for (const TextView& t : v) {
    Json j;
    j["declaration"] = t.declaration;
    j["zeroWordsZero"] = t.zeroWordsZero;
    j["nonZeroWords"] = Strings(t.nonZeroWords);
    a.push_back(std::move(j));
  }
  return a;
}

// The order has to match the indexes of ClassView::counts: counts[2] is written as eventCount,
// counts[5] as sharedMethodCount.
const char* const kCountKeys[6] = {"propertyCount",      "methodCount",
                                   "eventCount",         "constantCount",
                                   "sharedPropertyCount", "sharedMethodCount"};

Json ClassJson(const ClassView& c) {
  Json j;
  j["name"] = c.name;
  j["superclass"] = c.superclass ? Json(*c.superclass) : Json();
  // Null without a superclass, so false has one meaning: a superclass is named but this module did
  // not register it.
  j["superclassRegistered"] = c.superclass ? Json(c.superclassRegistered) : Json();
  j["recordVersion"] = c.recordVersion;
  j["zero4"] = c.zero4;
  j["dataSize"] = c.dataSize;
  j["flags"] = c.flags;
  j["constructor"] = c.constructor.id;
  j["destructor"] = c.destructor.id;
  j["last"] = Hex(c.last);
  j["zeroWordsZero"] = c.zeroWordsZero;
  j["nonZeroWords"] = Strings(c.nonZeroWords);
  // The counts come from c.counts and not from the lengths of the arrays below, so a reader can
  // compare the two.
  for (int i = 0; i < 6; ++i) j[kCountKeys[i]] = c.counts[i];
  j["properties"] = PropertiesJson(c.properties);
  j["methods"] = MethodsJson(c.methods);
  j["events"] = TextsJson(c.events);
  j["constants"] = TextsJson(c.constants);
  j["sharedProperties"] = PropertiesJson(c.sharedProperties);
  j["sharedMethods"] = MethodsJson(c.sharedMethods);
  return j;
}

Json CallJson(const CallRecord& r) {
  Json j;
  j["class"] = r.cls;
  j["member"] = r.member;
  j["call"] = r.call;
  // The key is left out when there is no declaration, whereas WhereJson writes null for the same
  // case.
  if (r.declaration) j["declaration"] = *r.declaration;
  Json result;
  result["type"] = r.resultType;
  // A result of type "none" carries the type alone. For others, bits holds the handle's name if it
  // has one and the hex value if not.
  if (r.resultType != "none") {
    result["bits"] = r.handleName.empty() ? Hex(r.bits) : r.handleName;
    result["value"] = r.value;
  }
  j["result"] = result;
  j["byref"] = Json::Array(r.byref.begin(), r.byref.end());
  j["raised"] = r.raised;
  // The two keys come together or not at all, since kept has a meaning only where the value was
  // read back.
  if (r.readBack) {
    j["readBack"] = *r.readBack;
    j["kept"] = r.kept;
  }
  return j;
}

// The place of a call: class, member and call for the member phase, null otherwise.
void WhereJson(const Where& w, Json* j) {
  (*j)["phase"] = w.phase;
  // In any other phase the class, member and call keys are still written, as null, so the object
  // keeps its shape.
  const bool member = w.phase == "member";
  (*j)["class"] = member ? Json(w.cls) : Json();
  (*j)["member"] = member ? Json(w.member) : Json();
  (*j)["call"] = member ? Json(w.call) : Json();
  (*j)["declaration"] = w.declaration ? Json(*w.declaration) : Json();
}

Json FaultJson(const std::optional<FaultReport>& f) {
  // No fault gives JSON null, which keeps the key in the report.
  if (!f) return nullptr;
  Json j;
  WhereJson(f->where, &j);
  j["signal"] = f->signal;
  j["description"] = f->description;
  j["address"] = f->address ? Json(Hex(*f->address)) : Json();
  j["offset"] = f->offset ? Json(SignedHex(*f->offset)) : Json();
  // The same sentence as the text report prints, so both forms word a fault alike.
  j["line"] = FaultLine(*f);
  return j;
}

Json NotOfferedJson(const std::vector<NotOffered>& v) {
  Json::Array a;
  for (const NotOffered& n : v) {
    Json j;
    j["service"] = n.service;
    WhereJson(n.where, &j);
    j["lookups"] = n.lookups;
    a.push_back(std::move(j));
  }
  return a;
}

}  // namespace

Json ToJson(const Report& r) {
  Json j;
  j["schema"] = 2;
  j["module"] = r.module;
  j["target"] = TargetName();
  j["pointerBytes"] = kPointerBytes;
  j["hostVersion"] = r.hostVersion ? Json(*r.hostVersion) : Json();
  j["reportedVersion"] = r.reportedVersion ? Json(*r.reportedVersion) : Json();
  j["startupLookups"] = Strings(r.startupLookups);
  j["problems"] = Strings(r.surface.problems);
  j["notOffered"] = NotOfferedJson(r.notOffered);
  j["fault"] = FaultJson(r.fault);
  Json::Array faults;
  for (const FaultReport& f : r.memberFaults) {
    // FaultJson does not write timedOut, so it is added here; the single "fault" object goes
    // without it.
    Json one = FaultJson(f);
    one["timedOut"] = f.timedOut;
    faults.push_back(std::move(one));
  }
  j["memberFaults"] = faults;
  Json::Array classes;
  for (const ClassView& c : r.surface.classes) classes.push_back(ClassJson(c));
  j["classes"] = classes;
  Json::Array functions;
  for (const FunctionInfo& f : r.surface.functions) {
    Json fj;
    fj["id"] = f.id;
    fj["offset"] = SignedHex(f.offset);
    fj["inside"] = f.inside;
    functions.push_back(std::move(fj));
  }
  j["functions"] = functions;
  // No key means that there was no exercise; an empty array means one without calls.
  if (r.exercise) {
    Json::Array calls;
    for (const CallRecord& c : *r.exercise) calls.push_back(CallJson(c));
    j["exercise"] = calls;
  }
  // A reference into j: what is set through it is already part of the returned object.
  Json& refs = j["references"];
  refs["balanced"] = r.references.balanced;
  refs["live"] = r.references.live;
  refs["badReleases"] = r.references.badReleases;
  refs["report"] = r.references.report;
  refs["explainedBy"] = Strings(r.references.explainedBy);
  return j;
}

}  // namespace testhost
