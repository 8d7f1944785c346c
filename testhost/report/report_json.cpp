// The report as one JSON object; its layout is described in docs/plugin-host.md.
#include "report/report.h"

#include "invoke/invoke.h"

namespace testhost {

namespace {

// An empty vector gives an empty array, not null, so a reader can iterate the key without testing
// it first. Order and duplicates are kept.
Json Strings(const std::vector<std::string>& v) {
  Json::Array a(v.begin(), v.end());
  return a;
}

// Attributes go out as an array of name and value records rather than one object keyed by name, so
// two attributes with the same name both survive and their order is kept.
Json AttributesJson(const std::vector<AttributeView>& v) {
  Json::Array a;
  for (const AttributeView& at : v) {
    Json j;
    j["name"] = at.name;
    j["value"] = at.value;
    a.push_back(std::move(j));
  }
  return a;
}

// Serves both instance and shared properties. Getter, setter and editor are written as bare
// function ids; where a function lies is written once, in the functions array that ToJson builds.
Json PropertiesJson(const std::vector<PropertyView>& v) {
  Json::Array a;
  for (const PropertyView& p : v) {
    Json j;
    // No group becomes null, so a reader tests for null rather than for an empty string. Scope and
    // enum type follow the same rule below.
    j["group"] = p.group.empty() ? Json() : Json(p.group);
    j["name"] = p.name;
    j["type"] = p.type;
    j["flags"] = p.flags;
    j["getter"] = p.getter.id;
    j["setter"] = p.setter.id;
    j["parameter"] = p.parameter;
    j["editor"] = p.editor.id;
    j["enumEntries"] = Strings(p.enumEntries);
    j["attributes"] = AttributesJson(p.attributes);
    a.push_back(std::move(j));
  }
  return a;
}

// Serves the methods of classes, interfaces and modules as well as global methods, so a key added
// here appears in all of them.
Json MethodsJson(const std::vector<MethodView>& v) {
  Json::Array a;
  for (const MethodView& m : v) {
    Json j;
    j["declaration"] = m.declaration;
    j["flags"] = m.flags;
    j["function"] = m.function.id;
    j["setter"] = m.setter.id;
    j["attributes"] = AttributesJson(m.attributes);
    a.push_back(std::move(j));
  }
  return a;
}

Json EventsJson(const std::vector<EventView>& v) {
  Json::Array a;
  for (const EventView& e : v) {
    Json j;
    j["declaration"] = e.declaration;
    j["forSystemUse"] = e.forSystemUse;
    j["attributes"] = AttributesJson(e.attributes);
    a.push_back(std::move(j));
  }
  return a;
}

// An implementation is tied to its event by name alone; unlike the records from EventsJson, these
// carry no declaration.
Json EventInstancesJson(const std::vector<EventInstanceView>& v) {
  Json::Array a;
  for (const EventInstanceView& e : v) {
    Json j;
    j["name"] = e.name;
    j["implementation"] = e.implementation.id;
    a.push_back(std::move(j));
  }
  return a;
}

// The JSON type follows the constant's kind: a number for Integer and Double, a string for String,
// true or false for Boolean. A Boolean is true for any non-zero value, so a stored 2 is written as
// true.
Json ConstantValue(const Constant& k) {
  switch (k.kind) {
    case ConstantKind::Integer: return k.value;
    case ConstantKind::Double: return k.real;
    case ConstantKind::String: return k.text;
    case ConstantKind::Boolean: return k.value != 0;
    // A colour is written as hex text, so it can't be mistaken for an Integer constant's number;
    // the kind key beside it tells it from a String.
    case ConstantKind::Color: return Hex(static_cast<uint64_t>(k.value));
  }
  // Reached only for a kind that no case handles. Without a default label, a compiler that checks
  // switches can point out a newly added kind here.
  return nullptr;
}

Json ConstantsJson(const std::vector<ConstantView>& v) {
  Json::Array a;
  for (const ConstantView& c : v) {
    Json j;
    j["declaration"] = c.declaration;
    j["flags"] = c.flags;
    j["attributes"] = AttributesJson(c.attributes);
    // The declaration text is always written, while name, type, kind and value are null when it
    // could not be parsed. Type can also be null on its own: a parsed constant that states no type
    // still has its kind and value.
    j["name"] = c.parsed ? Json(c.parsed->name) : Json();
    j["type"] = c.parsed && c.parsed->type ? Json(c.parsed->type->name) : Json();
    j["kind"] = c.parsed ? Json(ConstantKindName(c.parsed->kind)) : Json();
    j["value"] = c.parsed ? ConstantValue(*c.parsed) : Json();
    a.push_back(std::move(j));
  }
  return a;
}

Json DelegatesJson(const std::vector<DelegateView>& v) {
  Json::Array a;
  for (const DelegateView& d : v) {
    Json j;
    j["declaration"] = d.declaration;
    j["flags"] = d.flags;
    j["attributes"] = AttributesJson(d.attributes);
    a.push_back(std::move(j));
  }
  return a;
}

Json EnumJson(const EnumView& e) {
  Json j;
  j["name"] = e.name;
  j["type"] = e.type.empty() ? Json() : Json(e.type);
  j["flags"] = e.flags;
  Json::Array fields;
  for (size_t i = 0; i < e.fields.size(); ++i) {
    Json f;
    f["text"] = e.fields[i];
    // parsedFields runs parallel to fields and is indexed without a check, so it must hold an
    // entry, possibly an empty one, for each field.
    const auto& parsed = e.parsedFields[i];
    f["name"] = parsed ? Json(parsed->name) : Json();
    // Null means the field did not parse or states no value; a stated 0 is written as 0, so the
    // two stay distinct.
    f["value"] = parsed && parsed->value ? Json(*parsed->value) : Json();
    fields.push_back(std::move(f));
  }
  j["fields"] = fields;
  j["attributes"] = AttributesJson(e.attributes);
  return j;
}

Json StructureJson(const StructureView& s) {
  Json j;
  j["name"] = s.name;
  j["flags"] = s.flags;
  Json::Array fields;
  for (size_t i = 0; i < s.fields.size(); ++i) {
    Json f;
    f["text"] = s.fields[i];
    // Same pairing as in EnumJson: entry i here belongs to the text at i. A field that did not
    // parse keeps its text and has null for the other four keys.
    const auto& parsed = s.parsedFields[i];
    f["name"] = parsed ? Json(parsed->name) : Json();
    f["type"] = parsed ? Json(parsed->type.name) : Json();
    f["count"] = parsed ? Json(parsed->count) : Json();
    f["stringSize"] = parsed ? Json(parsed->stringSize) : Json();
    fields.push_back(std::move(f));
  }
  j["fields"] = fields;
  j["attributes"] = AttributesJson(s.attributes);
  return j;
}

// Applies one of the record writers to each element, in order. The writer must return something
// that converts to Json.
template <class T, class F>
Json Each(const std::vector<T>& v, F f) {
  Json::Array a;
  for (const T& x : v) a.push_back(f(x));
  return a;
}

Json FunctionsByField(const std::vector<NamedFunction>& v) {
  // Starts as an explicit empty object, because a default Json is null: a record with no functions
  // is written as {}, not null. If a field name occurs twice, the later id replaces the earlier
  // one.
  Json j = Json::Object{};
  for (const NamedFunction& f : v) j[f.field] = f.fn.id;
  return j;
}

Json ClassJson(const ClassView& c) {
  Json j;
  j["kind"] = fakehost::RegistrationKindName(c.kind);
  j["name"] = c.name;
  j["scope"] = c.scope.empty() ? Json() : Json(c.scope);
  j["superclass"] = c.superclass ? Json(*c.superclass) : Json();
  // Null without a superclass, so false is left to mean that a superclass is named but was not
  // registered.
  j["superclassRegistered"] = c.superclass ? Json(c.superclassRegistered) : Json();
  j["recordVersion"] = c.recordVersion;
  j["recordLength"] = c.recordLength;
  j["dataSize"] = c.dataSize;
  j["forSystemUse"] = c.forSystemUse;
  j["flags"] = c.flags;
  j["constructor"] = c.constructor.id;
  j["destructor"] = c.destructor.id;
  j["properties"] = PropertiesJson(c.properties);
  j["methods"] = MethodsJson(c.methods);
  j["events"] = EventsJson(c.events);
  j["eventInstances"] = EventInstancesJson(c.eventInstances);
  j["interfaces"] = Strings(c.interfaces);
  j["attributes"] = AttributesJson(c.attributes);
  j["constants"] = ConstantsJson(c.constants);
  j["sharedProperties"] = PropertiesJson(c.sharedProperties);
  j["sharedMethods"] = MethodsJson(c.sharedMethods);
  j["delegates"] = DelegatesJson(c.delegates);
  j["enums"] = Each(c.enums, EnumJson);
  // The record's own kind decides, not the list it stands in. For other kinds the keys below are
  // left out altogether instead of being null.
  const bool control = c.kind == fakehost::RegistrationKind::DesktopControl ||
                        c.kind == fakehost::RegistrationKind::MobileControl;
  if (control) {
    j["defaultWidth"] = c.defaultWidth;
    j["defaultHeight"] = c.defaultHeight;
    j["toolbarPicture"] = c.toolbarPicture;
    j["toolbarDownPicture"] = c.toolbarDownPicture;
    // Null means the control has no behaviour record; {} means it has one that names no functions.
    j["behaviour"] = c.hasBehaviour ? FunctionsByField(c.behaviour) : Json();
  }
  return j;
}

Json InterfaceJson(const InterfaceView& i) {
  Json j;
  j["name"] = i.name;
  j["scope"] = i.scope.empty() ? Json() : Json(i.scope);
  j["recordVersion"] = i.recordVersion;
  j["methods"] = MethodsJson(i.methods);
  j["attributes"] = AttributesJson(i.attributes);
  j["declaredBy"] = Strings(i.declaredBy);
  return j;
}

Json ModuleJson(const ModuleView& m) {
  Json j;
  j["name"] = m.name;
  j["scope"] = m.scope.empty() ? Json() : Json(m.scope);
  j["recordVersion"] = m.recordVersion;
  j["recordLength"] = m.recordLength;
  j["flags"] = m.flags;
  j["methods"] = MethodsJson(m.methods);
  j["constants"] = ConstantsJson(m.constants);
  j["properties"] = PropertiesJson(m.properties);
  j["structures"] = Each(m.structures, StructureJson);
  j["enums"] = Each(m.enums, EnumJson);
  j["attributes"] = AttributesJson(m.attributes);
  j["delegates"] = DelegatesJson(m.delegates);
  j["classes"] = Each(m.classes, ClassJson);
  j["interfaces"] = Each(m.interfaces, InterfaceJson);
  // Recurses into nested modules, each written in full with its own classes, controls and modules;
  // the recursion ends at a module whose list is empty.
  j["modules"] = Each(m.modules, ModuleJson);
  j["controls"] = Each(m.controls, ClassJson);
  j["mobileControls"] = Each(m.mobileControls, ClassJson);
  return j;
}

Json FunctionRecordJson(const FunctionRecordView& f) {
  Json j;
  j["recordVersion"] = f.recordVersion;
  j["forSystemUse"] = f.forSystemUse;
  // Cursors and tables go through this function too; for them the key is absent rather than 0.
  if (f.kind == fakehost::RegistrationKind::DatabaseEngine) j["flags"] = f.flags;
  j["functions"] = FunctionsByField(f.functions);
  return j;
}

Json CallJson(const CallRecord& r) {
  Json j;
  j["class"] = r.cls;
  j["member"] = r.member;
  j["call"] = CallKindName(r.call);
  // Left out when there is none, whereas WhereJson writes null for the same key.
  if (r.declaration) j["declaration"] = *r.declaration;
  Json result;
  result["type"] = ResultTypeName(r.resultType);
  // A call without a result type still gets a result object, but with the type key alone. When the
  // result is a named handle, that name takes the place of the hex bits.
  if (r.resultType) {
    result["bits"] = r.handleName.empty() ? Hex(r.bits) : r.handleName;
    result["value"] = r.value;
  }
  j["result"] = result;
  j["byref"] = Json::Array(r.byref.begin(), r.byref.end());
  j["raised"] = r.raised;
  // The two keys come and go together: kept is written only beside the value that was read back.
  if (r.readBack) {
    j["readBack"] = *r.readBack;
    j["kept"] = r.kept;
  }
  return j;
}

// The place of a call: class, member and call for the member phase, null otherwise.
void WhereJson(const Where& w, Json* j) {
  (*j)["phase"] = PhaseName(w.phase);
  // Class, member and call are blanked outside the member phase, but the declaration is written
  // whenever one is set. The keys themselves are always present.
  const bool member = w.phase == Phase::Member;
  (*j)["class"] = member ? Json(w.cls) : Json();
  (*j)["member"] = member ? Json(w.member) : Json();
  (*j)["call"] = member ? Json(CallKindName(w.call)) : Json();
  (*j)["declaration"] = w.declaration ? Json(*w.declaration) : Json();
}

// Takes an optional so that one writer serves both the run's fault, which may be missing and is
// then null, and the entries of memberFaults, which convert on the call.
Json FaultJson(const std::optional<FaultReport>& f) {
  if (!f) return nullptr;
  Json j;
  WhereJson(f->where, &j);
  j["signal"] = f->signal;
  j["description"] = f->description;
  j["address"] = f->address ? Json(Hex(*f->address)) : Json();
  j["offset"] = f->offset ? Json(SignedHex(*f->offset)) : Json();
  j["timedOut"] = f->timedOut;
  j["ended"] = f->ended;
  // Tested for presence, not for zero: an exit status of 0 is written as 0.
  j["exitStatus"] = f->exitStatus ? Json(*f->exitStatus) : Json();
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

// Builds the whole report from the writers above. Lists are written even when empty; only exercise
// and notCalled depend on whether calls were made.
Json ToJson(const Report& r) {
  Json j;
  j["schema"] = kReportSchema;
  j["module"] = r.module;
  // Target and pointer size are constants of this build, not fields of the report, so the report
  // must be written by the build that loaded the module.
  j["target"] = kThisTarget.name;
  j["pointerBytes"] = kPointerBytes;
  j["hostVersion"] = r.hostVersion ? Json(*r.hostVersion) : Json();
  j["reportedVersion"] = r.reportedVersion ? Json(*r.reportedVersion) : Json();
  j["startupLookups"] = Strings(r.startupLookups);
  j["problems"] = Strings(r.surface.problems);
  j["findings"] = Strings(r.findings);
  j["notOffered"] = NotOfferedJson(r.notOffered);
  Json::Array asked;
  for (const FrameworkName& f : r.frameworkAsked) {
    Json one;
    one["service"] = f.service;
    one["name"] = f.name;
    one["answered"] = f.answered;
    one["times"] = f.times;
    asked.push_back(std::move(one));
  }
  j["frameworkAsked"] = asked;
  j["fault"] = FaultJson(r.fault);
  Json::Array faults;
  for (const FaultReport& f : r.memberFaults) faults.push_back(FaultJson(f));
  j["memberFaults"] = faults;
  const Surface& s = r.surface;
  Json::Array registrations;
  for (const RegistrationEntry& e : s.registrations) {
    Json rj;
    rj["kind"] = fakehost::RegistrationKindName(e.kind);
    rj["index"] = e.index ? Json(*e.index) : Json();
    rj["refused"] = e.refused;
    registrations.push_back(std::move(rj));
  }
  j["registrations"] = registrations;
  j["classes"] = Each(s.classes, ClassJson);
  j["classExtensions"] = Each(s.extensions, ClassJson);
  j["controls"] = Each(s.controls, ClassJson);
  j["modules"] = Each(s.modules, ModuleJson);
  j["interfaces"] = Each(s.interfaces, InterfaceJson);
  j["globalMethods"] = MethodsJson(s.globalMethods);
  j["enums"] = Each(s.enums, EnumJson);
  j["structures"] = Each(s.structures, StructureJson);
  j["databaseEngines"] = Each(s.databaseEngines, FunctionRecordJson);
  j["cursors"] = Each(s.cursors, FunctionRecordJson);
  j["tables"] = Each(s.tables, FunctionRecordJson);
  Json::Array functions;
  for (const FunctionInfo& f : r.surface.functions) {
    Json fj;
    fj["id"] = f.id;
    // The only place a function's offset is written. It is signed, so a function below the base
    // shows a negative offset.
    fj["offset"] = SignedHex(f.offset);
    fj["inside"] = f.inside;
    functions.push_back(std::move(fj));
  }
  j["functions"] = functions;
  // Both keys are absent when nothing was exercised; a run that made no calls gives an empty
  // exercise array and still lists notCalled.
  if (r.exercise) {
    Json::Array calls;
    for (const CallRecord& c : *r.exercise) calls.push_back(CallJson(c));
    j["exercise"] = calls;
    Json::Array notCalled;
    for (const NotCalled& n : r.notCalled) {
      Json one;
      one["class"] = n.cls;
      one["member"] = n.member;
      // None stands for no particular call and becomes null instead of a name.
      one["call"] = n.call == CallKind::None ? Json() : Json(CallKindName(n.call));
      one["declaration"] = n.declaration ? Json(*n.declaration) : Json();
      one["reason"] = n.reason;
      one["initial"] = n.initial;
      notCalled.push_back(std::move(one));
    }
    j["notCalled"] = notCalled;
  }
  // A reference into j, so no other key is added to j until the last write through refs; adding
  // one could move the entry, depending on how Json stores its members.
  Json& refs = j["references"];
  // After a fault the account is no verdict (the objects under way were never
  // destroyed): balanced is null and nothing explains anything.
  const bool ended = r.fault && r.memberFaults.empty();  // a fault that ended the run
  // A run with both a fault and member faults does not count as ended, so its verdict is kept.
  refs["balanced"] = ended ? Json() : Json(r.references.balanced);
  refs["live"] = r.references.live;
  refs["badReleases"] = r.references.badReleases;
  refs["report"] = r.references.report;
  refs["explainedBy"] = ended ? Json(Json::Array{}) : Strings(r.references.explainedBy);
  Json::Array held;
  for (const HeldHandle& h : r.references.held) {
    Json one;
    one["handle"] = h.handle;
    one["by"] = h.by;
    held.push_back(std::move(one));
  }
  refs["held"] = held;
  Json::Array leftOver, tooOften;
  for (const TiedReference& t : r.references.leftOver) {
    Json one;
    one["handle"] = t.handle;
    one["by"] = t.by;
    leftOver.push_back(std::move(one));
  }
  // Only the holders are listed here, as plain strings without handles; a holder tied to two such
  // handles appears twice.
  for (const TiedReference& t : r.references.releasedTooOften) tooOften.push_back(t.by);
  refs["leftOver"] = leftOver;
  refs["releasedTooOftenBy"] = tooOften;
  return j;
}

}  // namespace testhost
