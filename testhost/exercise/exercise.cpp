/*
 * Calls the members of a plugin's classes, controls, extensions and modules through a Host, and
 * ties what goes wrong to the call that was under way. begin() is told of a call before it is
 * made: it files the service look-ups made since the last one under that earlier call, and marks
 * where the host's counters stand. The objects made on the way live until the members have run and
 * are then released; shared and module properties are read last, for handles the module still
 * holds. Afterwards TieReferences uses the marks to name the call behind each left-over handle or
 * excess release.
 */
#include "exercise/exercise.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

#include "exercise/exerciser.h"
#include "invoke/declaration.h"
#include "invoke/invoke.h"

namespace testhost {
namespace exercising {

Exerciser::Exerciser(Host& host, std::vector<std::string>* problems, std::vector<CallRecord>* out,
                     ExerciseState* state, std::vector<NotOffered>* notOffered)
    : host_(host), problems_(problems), out_(*out), current_(state->current),
      notOffered_(notOffered), seen_(state->seen), skip_(state->skip),
      onBegin_(state->onBegin), notCalled_(state->notCalled), held_(state->held),
      marks_(state->marks) {
  // Look-ups made before this point belong to no member call, so the count starts after them.
  seen_ = host.lookups().size();
}

void Exerciser::run(const Surface& s) {
  surface_ = &s;
  for (const ClassView& c : s.classes) exerciseClass(c);
  for (const ClassView& c : s.controls) exerciseClass(c);
  for (const ClassView& c : s.extensions) exerciseExtension(c);
  for (const ModuleView& m : s.modules) exerciseModule(m);
  // Database functions are the database's to call.
  const std::pair<const char*, const std::vector<FunctionRecordView>*> databases[] = {
      {"database engine", &s.databaseEngines}, {"cursor", &s.cursors}, {"table", &s.tables}};
  for (const auto& [kind, list] : databases)
    for (size_t i = 0; i < list->size(); ++i)
      for (const NamedFunction& f : (*list)[i].functions)
        if (f.fn.callable())
          notCalled(std::string(kind) + " #" + std::to_string(i + 1), f.field,
                    std::string("a ") + kind + "'s function: a host calls it for a database "
                    "connection, and this host has none");
  // Objects are released only after the classes, extensions and modules have all been gone
  // through, and before readHeld, so what the getters answer then is held by something other than
  // these objects.
  for (auto [obj, cls] : objects_) {
    if (skipped(cls, "destructor")) continue;  // left alive: the account says so
    begin({Phase::Member, cls, "destructor", CallKind::Destructor, std::nullopt});
    host_.releaseObject(obj);
    pendingIsProblem("destroying an object");
  }
  for (const auto* list : {&s.classes, &s.controls, &s.extensions})
    for (const ClassView& c : *list) readHeld(c.name, c.sharedProperties);
  for (const ClassView& m : modules_) readHeld(m.name, m.properties);
  // No call follows. The empty Where makes begin() file the look-ups of the last one, which would
  // otherwise be lost.
  begin({});
}

// The handles that the getters of these (module or shared) properties
// answer now, at the end: held by the module. The getter's own reference is
// released.
void Exerciser::readHeld(const std::string& cls, const std::vector<PropertyView>& properties) {
  for (const PropertyView& p : properties) {
    if (!p.parsedType || !p.getter.callable() || !p.getter.inside || skipped(cls, p.name))
      continue;
    const TypeRef type = resolved(*p.parsedType);
    // Only a property whose kind is passed as a pointer can answer with a handle; numbers are not
    // read again.
    if (!IsPointer(KindOf(type))) continue;
    begin({Phase::Member, cls, p.name, CallKind::SharedGetter, std::nullopt});
    // A shared or module getter has no object, so it is called with no arguments, and its result
    // is taken as one machine word.
    void* h = reinterpret_cast<void*>(static_cast<uintptr_t>(
        Invoke(reinterpret_cast<const void*>(p.getter.address), {}, ResultClass::Word,
               kHostCall)));
    pendingIsProblem("reading " + p.name + " at the end");
    // A null, or a pointer the host does not know as a string, object or array, is neither
    // recorded nor released.
    if (!h || !(host_.isString(h) || host_.isObject(h) || host_.isArray(h))) continue;
    const std::string kind = host_.isString(h) ? "string" : host_.isArray(h) ? "array" : "object";
    const int serial = host_.isString(h)  ? host_.string(h).serial
                       : host_.isArray(h) ? host_.array(h).serial
                                          : host_.object(h).serial;
    // Written as "string#8", the form in which the account's lines begin, because TieReferences
    // compares the two texts. Kind and serial are asked of the host before releaseHandle, after
    // which the handle may be gone.
    if (held_) held_->push_back({kind + "#" + std::to_string(serial), cls + "." + p.name, h});
    releaseHandle(h);
  }
}

// 32-bit x86: a member leaves exactly its Double or Single result on the
// x87 stack, and nothing else.
void Exerciser::effectsAreProblem(const std::string& what) {
  // Reads the effects of the last call, so it must run before another call is made. An empty text
  // means there is nothing to report.
  const std::string why = EffectsProblem(LastCallEffects());
  if (!why.empty()) problem(what + " " + why);
}

// The call under way from now on; look-ups made since the last one are
// that one's.
void Exerciser::begin(Where next) {
  const std::vector<std::string>& all = host_.lookups();
  // With no call under way there is nobody to charge, so such look-ups are passed over, yet still
  // counted as seen below.
  if (all.size() > seen_ && current_.phase != Phase::None) {
    const auto from = all.begin() + static_cast<ptrdiff_t>(seen_);
    AddNotOffered(std::vector<std::string>(from, all.end()), current_, notOffered_);
  }
  seen_ = all.size();
  // The mark is taken before `next` is moved from, and before the call itself, so its counters
  // show how things stood when the call began.
  mark(next);
  current_ = std::move(next);
  if (onBegin_) onBegin_(current_);
}

void Exerciser::mark(const Where& w) {
  // TieReferences relies on these being in call order, with counters that never go down from one
  // mark to the next.
  if (marks_ && w.phase == Phase::Member)
    marks_->push_back({host_.handlesMade(), host_.badReleases(), w});
}

bool Exerciser::skipped(const std::string& cls, const std::string& member) const {
  // Without a skip function nothing is skipped.
  return skip_ && skip_(cls, member);
}

void Exerciser::pendingIsProblem(const std::string& when) {
  if (auto p = host_.takePending())
    problem(where_ + ": " + when + " raised " + p->className + " \"" + p->message + "\"");
}

void Exerciser::exerciseClass(const ClassView& c) {
  where_ = c.name;
  void* obj = nullptr;
  // A skipped constructor costs the class its instance members too, as they need an object; shared
  // members are still called below.
  if (skipped(c.name, "constructor")) {
    problem(c.name + ": its constructor is not called; instance members skipped");
  } else {
    begin({Phase::Member, c.name, "constructor", CallKind::Constructor, std::nullopt});
    obj = host_.createObject(c.name);
    pendingIsProblem("creating an object");
    if (!obj)
      problem(c.name + ": the host could not create an object; instance members skipped");
    else
      objects_.emplace_back(obj, c.name);
  }
  // Called even when there is no object, with obj null.
  hostStored(c, obj);
  if (obj) {
    for (const PropertyView& p : c.properties) property(c, p, obj);
    for (const MethodView& m : c.methods) method(c, m, obj, CallKind::Method);
  }
  for (const PropertyView& p : c.sharedProperties) property(c, p, nullptr);
  for (const MethodView& m : c.sharedMethods) method(c, m, nullptr, CallKind::SharedMethod);
  // A control's behaviour is the window's to call.
  for (const NamedFunction& f : c.behaviour)
    if (f.field != "constructor" && f.field != "destructor" && f.fn.callable())
      notCalled(c.name, f.field,
                "a control's behaviour: a host calls it for a control in a window, and this "
                "host has no window");
}

// A class extension's members act on objects of the class it extends: they
// are called when the host can make one (a class of this module), and its
// shared members always.
void Exerciser::exerciseExtension(const ClassView& c) {
  where_ = c.name;
  void* obj = nullptr;
  // An object is made only when there are instance members to call on it; an extension with
  // nothing but shared members needs none.
  if (!c.properties.empty() || !c.methods.empty()) {
    if (!skipped(c.name, "constructor")) {
      begin({Phase::Member, c.name, "constructor", CallKind::Constructor, std::nullopt});
      obj = host_.createObject(c.name);
      pendingIsProblem("creating an object");
    }
    // Unlike in exerciseClass, getting no object is not reported as a problem: the extended class
    // may be one that this host cannot make. The instance members are then passed over.
    if (obj) objects_.emplace_back(obj, c.name);
  }
  if (obj) {
    for (const PropertyView& p : c.properties) property(c, p, obj);
    for (const MethodView& m : c.methods) method(c, m, obj, CallKind::Method);
  }
  for (const PropertyView& p : c.sharedProperties) property(c, p, nullptr);
  for (const MethodView& m : c.sharedMethods) method(c, m, nullptr, CallKind::SharedMethod);
}

// A module's methods and properties are called as shared members are,
// without an object; the classes, controls and modules inside it as those
// registered on their own.
void Exerciser::exerciseModule(const ModuleView& m) {
  // A module "Inner" in the scope "Outer" goes by "Outer.Inner". ModuleNames builds the name the
  // same way, so that the names it lists are those that skipped() is asked about here.
  const std::string name = m.scope.empty() ? m.name : m.scope + "." + m.name;
  modules_.emplace_back();
  // The record stays in modules_ so that run() can read the properties again at the end.
  // Exercising inner modules appends to modules_, so `c` is used only before that recursion.
  ClassView& c = modules_.back();
  c.kind = fakehost::RegistrationKind::Module;
  c.name = name;
  c.properties = m.properties;  // read once more at the end
  where_ = name;
  for (const PropertyView& p : m.properties) property(c, p, nullptr);
  for (const MethodView& x : m.methods) method(c, x, nullptr, CallKind::ModuleMethod);
  for (const ClassView& k : m.classes) exerciseClass(k);
  for (const ClassView& k : m.controls) exerciseClass(k);
  for (const ClassView& k : m.mobileControls) exerciseClass(k);
  for (const ModuleView& inner : m.modules) exerciseModule(inner);
}

}  // namespace exercising

using exercising::Exerciser;
using fakehost::Host;

void Exercise(Host& host, const Surface& surface, std::vector<std::string>* problems,
              std::vector<CallRecord>* calls, ExerciseState* state,
              std::vector<NotOffered>* notOffered) {
  // The Exerciser lasts for this one run; what must outlive it goes through `state` and the output
  // lists. `calls` and `state` are dereferenced at once and must not be null.
  Exerciser e(host, problems, calls, state, notOffered);
  e.run(surface);
}

namespace {

using Names = std::vector<std::pair<std::string, std::string>>;

void ClassNames(const std::string& cls, const std::vector<PropertyView>& properties,
                const std::vector<MethodView>& methods, Names* out) {
  for (const PropertyView& p : properties) out->emplace_back(cls, p.name);
  for (const MethodView& m : methods)
    if (m.parsed) out->emplace_back(cls, m.parsed->name);
}

void ClassNames(const ClassView& c, Names* out) {
  // These two are not members of the records' lists; they are the words that exerciseClass and
  // run() pass to skipped().
  out->emplace_back(c.name, "constructor");
  out->emplace_back(c.name, "destructor");
  ClassNames(c.name, c.properties, c.methods, out);
  ClassNames(c.name, c.sharedProperties, c.sharedMethods, out);
}

void ModuleNames(const ModuleView& m, Names* out) {
  const std::string name = m.scope.empty() ? m.name : m.scope + "." + m.name;
  ClassNames(name, m.properties, m.methods, out);
  for (const auto* list : {&m.classes, &m.controls, &m.mobileControls})
    for (const ClassView& k : *list) ClassNames(k, out);
  for (const ModuleView& inner : m.modules) ModuleNames(inner, out);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> MemberNames(const Surface& s) {
  // The pairs follow the surface's order, and a name that occurs twice is listed twice.
  Names out;
  for (const auto* list : {&s.classes, &s.controls, &s.extensions})
    for (const ClassView& c : *list) ClassNames(c, &out);
  for (const ModuleView& m : s.modules) ModuleNames(m, &out);
  return out;
}

bool PatternNames(std::string_view pattern, std::string_view cls, std::string_view member) {
  // A pattern that is just the class's name covers all its members, as "Name.*" does.
  if (SameName(pattern, cls)) return true;
  // The pattern is cut at the class name's length, not at its first dot, because the name of a
  // module's class may hold dots. With cls "Outer.Inner", 11 characters, the pattern
  // "Outer.Inner.Run" has its dot at index 11 and leaves "Run" for the member. The pattern "Outer"
  // alone does not reach that class.
  if (pattern.size() > cls.size() && pattern[cls.size()] == '.' &&
      SameName(pattern.substr(0, cls.size()), cls)) {
    const std::string_view rest = pattern.substr(cls.size() + 1);
    return rest == "*" || SameName(rest, member);
  }
  return false;
}

namespace {

// The serial number of a line of the account that names a handle
// ("string#8 ..."), or nothing.
std::optional<std::pair<std::string, int>> HandleOfLine(const std::string& line) {
  for (const char* kind : {"string#", "array#", "object#"}) {
    const size_t n = std::strlen(kind);
    if (line.compare(0, n, kind) != 0) continue;
    size_t end = n;
    while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
    if (end == n) return std::nullopt;
    // "string#8 ..." gives the pair "string#8" and 8: the text to compare with the held handles,
    // the number to place among the marks.
    return std::pair{line.substr(0, end), std::stoi(line.substr(n, end - n))};
  }
  return std::nullopt;
}

std::string ByCall(const std::vector<CallMark>& marks, size_t i) {
  // `i` counts the marks taken before the event, so the call under way was number i - 1; with
  // none, it happened before the first call.
  return i == 0 ? "start-up" : CallText(marks[i - 1].where);
}

}  // namespace

// Needs refs->report and refs->held filled in beforehand, and appends to leftOver and
// releasedTooOften. A handle in `held` is passed over, as its property already explains it.
void TieReferences(const fakehost::Host& host, const std::vector<CallMark>& marks,
                   References* refs) {
  size_t from = 0;
  while (from < refs->report.size()) {
    size_t end = refs->report.find('\n', from);
    if (end == std::string::npos) end = refs->report.size();
    const auto h = HandleOfLine(refs->report.substr(from, end - from));
    // For a last line without a newline this goes one past the size, which ends the loop.
    from = end + 1;
    if (!h || std::any_of(refs->held.begin(), refs->held.end(),
                          [&](const HeldHandle& x) { return x.handle == h->first; }))
      continue;
    // The marks before the handle was made: the last of them was under way.
    size_t i = 0;
    while (i < marks.size() && marks[i].handlesMade < h->second) ++i;
    refs->leftOver.push_back({h->first, ByCall(marks, i)});
  }
  // Each step covers the stretch between two marks: from the start to the first, then each call,
  // the last of which ends at the host's present count. With marks at 0, 0 and 2, the second call
  // gets two entries, one for each bad release.
  for (size_t i = 0; i <= marks.size(); ++i) {
    const int before = i == 0 ? 0 : marks[i - 1].badReleases;
    const int after = i < marks.size() ? marks[i].badReleases : host.badReleases();
    for (int n = before; n < after; ++n) refs->releasedTooOften.push_back({"", ByCall(marks, i)});
  }
}

void AddNotOffered(const std::vector<std::string>& lookups, const Where& where,
                   std::vector<NotOffered>* list) {
  for (const std::string& name : lookups) {
    // A name that the fake host has a service for was offered, so it is not listed.
    if (fakehost::ServiceByName(name)) continue;
    auto it = std::find_if(list->begin(), list->end(), [&](const NotOffered& n) {
      return n.service == name && n.where == where;
    });
    // A new entry starts at 0 because the line below counts this look-up as well. The same name
    // asked for twice in one call is one entry with 2 look-ups; asked for in another call, it gets
    // an entry of its own.
    if (it == list->end()) it = list->insert(list->end(), NotOffered{name, where, 0});
    ++it->lookups;
  }
}

}  // namespace testhost
