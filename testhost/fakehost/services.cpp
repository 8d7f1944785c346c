// The fake host's services: the table of service_table.h made into rows,
// the controls applied as each is entered (the call log, the onCall hook,
// thrown exceptions, nil answers), and the C-ABI entry points that
// Host::Lookup hands out, in the forms in which the plug-in glue calls them.
// Each takes the host lock.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "fakehost/host_state.h"
#include "fakehost/text_conversion.h"
#include "sdk/array_elements.h"

namespace fakehost {

namespace {

using State = Services::State;

// --- Exceptions thrown on request -------------------------------------------

template <class Base>
struct Texted : Base {
  explicit Texted(std::string t) : text(std::move(t)) {}
  // The answer points into the exception's own text member, so it is good for as long as the
  // caught object lives.
  const char* what() const noexcept override { return text.c_str(); }
  std::string text;
};

// For the standard exceptions that offer no portable constructor taking a text. With an empty text
// the plain Base is thrown and its own what() shows; otherwise a Texted<Base> goes out, which a
// handler for Base still catches but whose dynamic type is no longer exactly Base.
template <class Base>
[[noreturn]] void ThrowTextless(const std::string& what) {
  if (what.empty()) throw Base();
  throw Texted<Base>(what);
}

// Turns a requested kind into a real C++ throw. The cases need no break because each one throws,
// ThrowTextless being declared noreturn. A new value of Throw without a case here falls through to
// the logic_error at the end.
[[noreturn]] void ThrowKind(Throw kind, const std::string& what) {
  switch (kind) {
    case Throw::BadAlloc: ThrowTextless<std::bad_alloc>(what);
    case Throw::BadArrayNewLength: ThrowTextless<std::bad_array_new_length>(what);
    case Throw::BadCast: ThrowTextless<std::bad_cast>(what);
    case Throw::RangeError: throw std::range_error(what);
    case Throw::OutOfRange: throw std::out_of_range(what);
    case Throw::OverflowError: throw std::overflow_error(what);
    case Throw::UnderflowError: throw std::underflow_error(what);
    case Throw::LengthError: throw std::length_error(what);
    case Throw::RuntimeError: throw std::runtime_error(what);
    // An int does not derive from std::exception, so a handler for std::exception lets it pass and
    // only catch (int) or catch (...) takes it. The text in what is dropped.
    case Throw::NonStandard: throw 42;
    // enter tests for None before calling, so reaching this case means a wrong call, and the
    // logic_error below reports it.
    case Throw::None: break;
  }
  throw std::logic_error("ThrowKind without a kind");
}

// --- Entry points -----------------------------------------------------------------

// Logs the call and applies the controls: throws when told to, and answers
// false when the service should answer nil and do nothing.
bool enter(State& s, Service svc, std::string detail) {
  // The call is logged and counted before any control acts, so calls that go on to throw or to
  // answer nil still appear in the log and in the count.
  s.calls.push_back({svc, std::move(detail)});
  const int n = ++s.counts[static_cast<int>(svc)];
  // The hook gets the number of this call to this service, the call itself included. It runs
  // before the control is looked up, so a control that the hook sets already applies to this same
  // call.
  if (s.onCall) s.onCall(svc, n);
  Control& c = s.control(svc);
  if (c.kind != Throw::None) {
    // throwAfter is the number of calls let through first: with throwAfter = 2, normalCalls is 0,
    // then 1, and both calls pass; the third finds 2 >= 2 and throws, as do the later ones, since
    // the counter no longer moves. Calls made while kind is None do not advance it.
    if (c.normalCalls >= c.throwAfter) ThrowKind(c.kind, c.what);
    ++c.normalCalls;
  }
  // A control with both a throw and nil set answers nil for the calls let through and throws once
  // they are used up.
  return !c.nil;
}

// The name a record gives first, for the call log.
std::string NameOf(const void* record, bool named) {
  if (!record) return "nil record";
  // Records without a name are told apart in the log by their address.
  if (!named) return Ptr(record);
  // Works for any record that begins with a version word followed directly by a name pointer: with
  // an 8-byte Word the pointer is read at byte 8. A record of another layout must come with named
  // = false, or other bytes would be taken for a pointer.
  const char* n = *reinterpret_cast<const char* const*>(
      static_cast<const uint8_t*>(record) + sizeof(Word));  // after the version word
  return n ? n : "nil name";
}

// Lists a registration of any kind; answers whether the registry takes it.
bool listRegistration(State& s, Service svc, RegistrationKind kind, const void* record,
                      std::string detail) {
  // The record is listed as refused before enter runs. If enter throws, the entry stays behind
  // marked refused, which is what became of the registration.
  s.records.push_back({kind, record, true});
  // The position is kept instead of a reference because the onCall hook runs inside enter and may
  // register more records, which would grow the list and could move its elements.
  const size_t at = s.records.size() - 1;
  if (!enter(s, svc, std::move(detail))) return false;
  s.records[at].refused = false;
  // False has two causes, a refused call and an accepted nil record. A caller that must tell them
  // apart looks at the refused flag, as registerClass does.
  return record != nullptr;
}

void AddClassEntry(State& s, RawClass* record, RegistrationKind kind);

// An accepted record takes two steps: State::registerClass checks it and lists it with its
// problems, then AddClassEntry makes the entry that objects are created from. A nil record takes
// the first step only.
void registerClass(RawClass* record) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  if (!listRegistration(*s, Service::PluginRegisterClass, RegistrationKind::Class, record,
                        NameOf(record, true))) {
    // Nil records are the registry's to report; a refused call registers nothing.
    if (!record && !s->records.back().refused) s->registerClass(record);
    return;
  }
  // The checks run before AddClassEntry, which writes forSystemUse and the event slots into the
  // record, so they see the record as the plugin handed it over.
  s->registerClass(record);
  AddClassEntry(*s, record, RegistrationKind::Class);
}

// One body for desktop and mobile controls. S decides under which service the call is logged and
// controlled, K the kind that is kept with the record and with its class entry.
template <Service S, RegistrationKind K>
void registerControlOf(RawControl* record) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  if (listRegistration(*s, S, K, record, NameOf(record, true))) s->registerControl(record, K);
}

// Records of the kinds whose first field is the version word and whose
// second is the name.
template <Service S, RegistrationKind K>
void registerNamed(const void* record) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  listRegistration(*s, S, K, record, NameOf(record, true));
}

// Records whose first field is their name or declaration.
template <Service S, RegistrationKind K>
void registerFirstText(const void* record) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  // The first field is read as a char pointer, so this template suits no record that starts with a
  // version word. The log then shows the text itself, "nil name" for a null field, or "nil
  // record".
  const char* text = record ? *static_cast<const char* const*>(record) : nullptr;
  listRegistration(*s, S, K, record, record ? (text ? text : "nil name") : "nil record");
}

// Database records, which have no name.
template <Service S, RegistrationKind K>
void registerUnnamed(const void* record) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  listRegistration(*s, S, K, record, NameOf(record, false));
}

// The extension is listed and nothing more: no class entry is made from it, and its forSystemUse
// and event slots are not written.
void registerClassExtension(RawClass* record) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  listRegistration(*s, Service::PluginRegisterClassExtension, RegistrationKind::ClassExtension,
                   record, NameOf(record, true));
}

// A class of the registry for objects to be made of, from a class record
// registered by any service; forSystemUse and the event slots are written.
void AddClassEntry(State& s, RawClass* record, RegistrationKind kind) {
  // The first record under a name wins. A later one of the same name gets no entry, and its
  // forSystemUse and event slots stay as they were.
  if (!record || !record->name || s.classEntry(record->name)) return;
  ClassEntry e;
  e.record = record;
  e.kind = kind;
  e.name = record->name;
  e.superName = record->superName ? record->superName : "";
  e.dataSize = record->dataSize;
  e.constructor = record->constructor;
  e.destructor = record->destructor;
  e.properties = record->properties;
  e.propertyCount = record->propertyCount;
  e.events = record->events;
  e.eventCount = record->eventCount;
  // The entry goes into classes first because assignOffsets asks for the data offset by the
  // entry's address. That address is also handed out as a class reference by classRefByName, so
  // classes has to be a container whose elements stay put when more are added.
  s.classes.push_back(e);
  s.assignOffsets(s.classes.back(), &record->forSystemUse, const_cast<RawEvent*>(record->events),
                  record->eventCount);
}

// Guards the loops over a plugin's arrays: a zero, negative or absurdly large count means the
// array is not walked at all.
bool Plausible(Count n) { return n > 0 && n <= kMaxRecordCount; }

// The classes and controls inside a module's namespace (version 13 on), and
// those of the modules inside it, become classes objects can be made of.
void AddModuleClasses(State& s, const RawModule* m, int depth) {
  // The fields read below are touched only from version 13 on. The depth limit ends the recursion
  // for a module that contains itself, directly or through others; the repeated passes add
  // nothing, since a name that already has an entry is skipped.
  if (!m || depth > 16 || m->version < 13) return;
  // These classes get an entry directly through AddClassEntry. They do not pass through
  // State::registerClass, so they are neither checked nor added to the registrations.
  if (m->classes && Plausible(m->classCount))
    for (Count i = 0; i < m->classCount; ++i)
      AddClassEntry(s, const_cast<RawClass*>(m->classes[i]), RegistrationKind::Class);
  if (m->controls && Plausible(m->controlCount))
    for (Count i = 0; i < m->controlCount; ++i)
      s.registerControl(m->controls[i], RegistrationKind::DesktopControl);
  // The mobile controls have a version condition of their own: in a record of version 13 or 14
  // these two fields are not read.
  if (m->version >= 15 && m->mobileControls && Plausible(m->mobileControlCount))
    for (Count i = 0; i < m->mobileControlCount; ++i)
      s.registerControl(m->mobileControls[i], RegistrationKind::MobileControl);
  if (m->modules && Plausible(m->moduleCount))
    for (Count i = 0; i < m->moduleCount; ++i) AddModuleClasses(s, m->modules[i], depth + 1);
}

// The outer module alone is added to the records; the modules nested in it contribute their
// classes and controls but get no entry in that list.
void registerModule(const RawModule* record) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  if (listRegistration(*s, Service::PluginRegisterModule, RegistrationKind::Module, record,
                       NameOf(record, true)))
    AddModuleClasses(*s, record, 0);
}
// These constants give each template instance a plain name, so that a row of the service table can
// refer to it in the same way as to an ordinary function.
constexpr auto registerControl =
    &registerControlOf<Service::PluginRegisterControl, RegistrationKind::DesktopControl>;
constexpr auto registerMobileControl =
    &registerControlOf<Service::PluginRegisterMobileControl, RegistrationKind::MobileControl>;
constexpr auto registerInterface =
    &registerNamed<Service::PluginRegisterInterface, RegistrationKind::Interface>;
// Goes through registerUnnamed, so the log shows the record's address and not a name.
constexpr auto registerMethod =
    &registerUnnamed<Service::PluginRegisterMethod, RegistrationKind::GlobalMethod>;
constexpr auto registerEnum =
    &registerFirstText<Service::PluginRegisterEnum, RegistrationKind::Enum>;
constexpr auto registerStructure =
    &registerFirstText<Service::PluginRegisterStructure, RegistrationKind::Structure>;
constexpr auto registerDatabaseEngine =
    &registerUnnamed<Service::PluginRegisterDBEngine, RegistrationKind::DatabaseEngine>;
constexpr auto registerCursor =
    &registerUnnamed<Service::PluginRegisterDBCursor, RegistrationKind::Cursor>;
constexpr auto registerTable =
    &registerUnnamed<Service::PluginRegisterDBTable, RegistrationKind::Table>;

// Shared by both string builders. Null data is accepted with length 0 and gives an empty string; a
// negative length, or null data with a positive length, gives nil and makes no string.
void* build(State& s, const void* data, int32_t length, bool labelled, uint32_t encoding) {
  if (length < 0 || (!data && length > 0)) return nullptr;
  std::string bytes(length > 0 ? static_cast<const char*>(data) : "", length);
  return s.newString(std::move(bytes), labelled, encoding);
}

void* buildString(const void* data, int32_t length) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  std::string d = "length=" + std::to_string(length);
  if (!enter(*s, Service::REALBuildString, d)) return nullptr;
  return build(*s, data, length, false, enc::kNone);
}

// The bytes are stored as given and labelled with the encoding; nothing checks here that they are
// valid in it.
void* buildStringWithEncoding(const void* data, int32_t length, uint32_t encoding) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  std::string d = "length=" + std::to_string(length) + " encoding=" + Hex(encoding);
  if (!enter(*s, Service::REALBuildStringWithEncoding, d)) return nullptr;
  return build(*s, data, length, true, encoding);
}

void setStringEncoding(void* str, uint32_t encoding) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  std::string d = s->describe(str) + " encoding=" + Hex(encoding);
  if (!enter(*s, Service::REALSetStringEncoding, d)) return;
  // This changes the label and leaves the bytes alone, so the same bytes are read differently
  // afterwards. Converting the content is convertString's work.
  if (StringInfo* info = s->liveString(str)) {
    info->labelled = true;
    info->encoding = encoding;
  }
}

void* convertString(void* str, uint32_t encoding) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  std::string d = s->describe(str) + " to=" + Hex(encoding);
  if (!enter(*s, Service::REALConvertString, d)) return nullptr;
  StringInfo* info = s->liveString(str);
  if (!info) return nullptr;
  auto out = Convert(info->bytes, info->labelled, info->encoding, encoding);
  // The result is a new string labelled with the target encoding, and the source keeps its bytes,
  // label and references. A failed conversion answers nil.
  return out ? s->newString(std::move(*out), true, encoding) : nullptr;
}

void unlockString(void* str) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  if (enter(*s, Service::REALUnlockString, s->describe(str))) s->releaseString(str);
}

void* lockObject(void* obj) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  if (!enter(*s, Service::REALLockObject, s->describe(obj))) return nullptr;
  // Arrays are kept in a map of their own, so they are looked up first and anything else is
  // treated as an object. The handle is answered back even if neither lookup finds it, in which
  // case no reference was taken.
  if (auto it = s->arrays.find(obj); it != s->arrays.end()) {
    ++it->second.refs;
  } else if (ObjRec* rec = s->liveObject(obj)) {
    ++rec->info.refs;
  }
  return obj;
}

void unlockObject(void* obj) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  if (!enter(*s, Service::REALUnlockObject, s->describe(obj))) return;
  // The same split as in lockObject: a handle found among the arrays is released there, and
  // everything else goes to releaseObject.
  if (s->arrays.count(obj))
    s->releaseArray(obj);
  else
    s->releaseObject(obj);
}

void* newInstance(const char* className) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  if (!enter(*s, Service::PluginNewInstance, className ? className : "nil")) return nullptr;
  // A class listed in removed behaves as if it did not exist. The test comes after enter, so the
  // attempt is still logged and counted.
  if (!className || s->removed.count(className)) return nullptr;
  return s->createObject(className);
}

uint8_t setPropString(void* obj, const char* prop, void* str) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return 0;
  std::string d = s->describe(obj) + " ." + (prop ? prop : "(nil)") + " = " + s->describe(str);
  if (!enter(*s, Service::REALSetPropValueString, d)) return 0;
  return s->setString(obj, prop, str);
}

// The host's Integer is pointer-sized.
uint8_t setPropInteger(void* obj, const char* prop, intptr_t value) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return 0;
  std::string d =
      s->describe(obj) + " ." + (prop ? prop : "(nil)") + " = " + std::to_string(value);
  if (!enter(*s, Service::REALSetPropValueInteger, d)) return 0;
  return s->setInteger(obj, prop, value);
}

void raiseException(void* obj) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  if (enter(*s, Service::RuntimeRaiseException, s->describe(obj))) s->raise(obj);
}

void* createArray(int32_t elementType, intptr_t upperBound) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  std::string d = "type=" + std::to_string(elementType) + " upper=" +
                  std::to_string(upperBound);
  if (!enter(*s, Service::RuntimeArrayCreateSingleDimBoundedArray, d)) return nullptr;
  // The lowest bound accepted is -1, the bound of an array without elements; -2 answers nil,
  // although the call has been logged by then.
  return upperBound < -1 ? nullptr : s->newArray(elementType, upperBound);
}

double getVersion() {
  const Lock hold;
  State* s = Services::state();
  if (!s) return 0.0;
  return enter(*s, Service::REALGetRBVersion, "") ? s->version : 0.0;
}

void* registerVersion(int32_t version) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  // The answer is nil either way. What an accepted call leaves behind is the reported version and
  // the flag that says one was reported.
  if (enter(*s, Service::RegisterPluginVersion, std::to_string(version))) {
    s->versionReported = true;
    s->reportedVersion = version;
  }
  return nullptr;
}


// --- The runtime ---------------------------------------------------------------------

// The start of most services: the lock, the current host's state (none:
// answer nil) and the controls.
#define ENTER_NAMED(svc, detail, nil) \
  const Lock hold;                    \
  State* s = Services::state();       \
  if (!s) return nil;                 \
  if (!enter(*s, svc, detail)) return nil
// The macro declares `hold` and `s` in the function's own scope. It therefore has to come first,
// can stand once per function, and lets the detail expression and the code after it use s. The
// detail is evaluated before enter runs, so it describes handles as they were before the call took
// effect. Void functions leave the last argument empty, which yields a bare return.
#define ENTER(svc, detail, nil) ENTER_NAMED(Service::svc, detail, nil)

// The glue's Boolean is a signed byte.
using Boolean = int8_t;

Boolean inRuntime() {
  ENTER(REALinRuntime, "", 0);
  return 1;  // a running program, never the IDE
}

Boolean inDebugMode() {
  ENTER(REALInDebugMode, "", 0);
  return 0;
}

Boolean isMainThread() {
  ENTER(IsXojoMainThread, "", 0);
  // Compares the calling thread with the one the state remembers as main, so the answer depends on
  // who calls and not on who holds the lock.
  return std::this_thread::get_id() == s->mainThread ? 1 : 0;
}

// The host's own cooperative threads: this host runs none.
Boolean isHostThread() {
  ENTER(IsXojoThread, "", 0);
  return 0;
}

void yieldToHost() { ENTER(REALYieldToRB, "", ); }

uint32_t systemTextEncoding() {
  ENTER(REALGetSystemTextEncoding, "", 0);
  return enc::kUTF8;
}

// Background tasks are given a number and never run.
int32_t registerBackgroundTask(void* proc, uint32_t period, void*) {
  ENTER(PluginRegisterBackgroundTask,
        std::string(proc ? "proc" : "nil") + " period=" + std::to_string(period), 0);
  // The counter only goes up; unregistering a task does not lower it, so a number is not handed
  // out twice by the same state.
  return ++s->backgroundTasks;
}

void unregisterBackgroundTask(int32_t id) {
  ENTER(PluginUnregisterBackgroundTask, std::to_string(id), );
}

void markSocketUsage() { ENTER(PluginMarkSocketUsage, "", ); }

// --- Strings and texts --------------------------------------------------------------

std::string Lower(std::string t) {
  // The cast to unsigned char matters: std::tolower has undefined behaviour for negative values,
  // which bytes from 0x80 on are where char is signed.
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// The bytes of a live string as UTF-8 (unconvertible: as they are).
std::string Utf8Of(const StringInfo& info) {
  // Unlabelled bytes have no known source encoding to convert from, so they are passed on
  // unchanged.
  if (!info.labelled || info.encoding == enc::kUTF8) return info.bytes;
  auto out = Convert(info.bytes, info.labelled, info.encoding, enc::kUTF8);
  return out ? *out : info.bytes;
}

// std::string::compare promises only the sign of its result, so it is reduced to exactly -1, 0 or
// 1.
intptr_t Order(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

void lockString(void* str) {
  ENTER(REALLockString, s->describe(str), );
  if (StringInfo* info = s->liveString(str)) ++info->refs;
}

// An unlabelled string answers the host's "unknown" encoding.
uint32_t stringEncoding(void* str) {
  ENTER(REALGetStringEncoding, s->describe(str), enc::kNone);
  StringInfo* info = s->liveString(str);
  if (!info) return enc::kNone;
  return info->labelled ? info->encoding : enc::kNone;
}

// The glue's record of a string's bytes in a requested encoding.
struct StringData {
  const void* data;
  size_t length;
  uint32_t encoding;
  // The same pointer as data, kept as the key by which disposeStringData finds the block; the data
  // field is not used for that lookup.
  const void* private1;
  uint32_t private2;
};

// A zero-terminated copy of `bytes` that the host keeps account of.
char* KeptCopy(const std::string& bytes) {
  // calloc zeroes the four extra bytes, which end the text even when its code units are four bytes
  // wide, as in UTF-32. A single zero byte would do for UTF-8 but not for the wider forms.
  char* p = static_cast<char*>(std::calloc(bytes.size() + 4, 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

Boolean getStringData(void* str, uint32_t encoding, StringData* out) {
  ENTER(PluginGetStringData, s->describe(str) + " to=" + Hex(encoding), 0);
  StringInfo* info = s->liveString(str);
  // Each failure returns before *out is written, so the caller's record keeps its old contents
  // whenever the answer is 0.
  if (!info || !out) return 0;
  auto bytes = Convert(info->bytes, info->labelled, info->encoding, encoding);
  if (!bytes) return 0;
  char* p = KeptCopy(*bytes);
  // The block is independent of the string: no reference is taken, and releasing the string does
  // not end the copy. It lives until disposeStringData finds it in this set.
  s->stringData.insert(p);
  *out = StringData{p, bytes->size(), encoding, p, 0};
  return 1;
}

void disposeStringData(StringData* data) {
  ENTER(PluginDisposeStringData, data ? Ptr(data->data) : "nil", );
  if (!data) return;
  // A pointer that is not in the set is counted as a bad handle and not freed, which covers
  // foreign pointers and blocks already disposed of.
  auto it = s->stringData.find(data->private1);
  if (it == s->stringData.end()) {
    ++s->badHandles;
    return;
  }
  std::free(const_cast<void*>(*it));
  s->stringData.erase(it);
  // Clearing private1 makes a second dispose of the same record miss the set and count as a bad
  // handle, where it would otherwise free the block twice.
  data->data = nullptr;
  data->private1 = nullptr;
  data->length = 0;
}

// The string's own bytes, zero-terminated, for as long as the string lives.
const char* stringBytes(void* str) {
  ENTER(StringGetCString, s->describe(str), nullptr);
  StringInfo* info = s->liveString(str);
  return info ? info->bytes.c_str() : nullptr;
}

// The language compares strings without regard to ASCII case; nil is "".
intptr_t compareStrings(void* a, void* b) {
  ENTER(RuntimeStringCompare, s->describe(a) + " with " + s->describe(b), 0);
  StringInfo* x = a ? s->liveString(a) : nullptr;
  StringInfo* y = b ? s->liveString(b) : nullptr;
  // Both sides are brought to UTF-8 before comparing, so equal text in different encodings
  // compares equal: the Latin-1 byte E9 and the UTF-8 bytes C3 A9 both become C3 A9. A handle that
  // is not live counts as an empty string, like nil.
  const std::string l = x ? Lower(Utf8Of(*x)) : "", r = y ? Lower(Utf8Of(*y)) : "";
  return Order(l.compare(r));
}

// Strings of one encoding keep it; of two, both become UTF-8.
void* addStrings(void* a, void* b) {
  ENTER(RuntimeAddString, s->describe(a) + " + " + s->describe(b), nullptr);
  StringInfo* x = a ? s->liveString(a) : nullptr;
  StringInfo* y = b ? s->liveString(b) : nullptr;
  // Nil stands for an empty string, but a handle that is given and not live makes the whole
  // operation answer nil.
  if ((a && !x) || (b && !y)) return nullptr;
  if (!x && !y) return s->newString("", false, enc::kNone);
  // With one side nil the result is a fresh copy of the other, label included, and not the same
  // handle with one more reference.
  if (!x || !y) {
    const StringInfo& one = x ? *x : *y;
    return s->newString(one.bytes, one.labelled, one.encoding);
  }
  // For two unlabelled strings the encoding fields are not compared, since they mean nothing
  // without a label; the joined bytes stay unlabelled.
  if (x->labelled == y->labelled && (!x->labelled || x->encoding == y->encoding))
    return s->newString(x->bytes + y->bytes, x->labelled, x->encoding);
  // Reached for two different encodings and also when just one side is labelled. In that case the
  // unlabelled bytes go in as they are and the result is labelled UTF-8 all the same.
  return s->newString(Utf8Of(*x) + Utf8Of(*y), true, enc::kUTF8);
}

// Replaces the string with one without its accelerator marks: "&&" stays "&".
void stripAmpersands(void** str) {
  ENTER(REALStripAmpersands, str ? s->describe(*str) : "nil", );
  if (!str) return;
  StringInfo* info = s->liveString(*str);
  if (!info) return;
  std::string out;
  for (size_t i = 0; i < info->bytes.size(); ++i) {
    if (info->bytes[i] != '&') {
      out += info->bytes[i];
    } else if (i + 1 < info->bytes.size() && info->bytes[i + 1] == '&') {
      out += '&';
      ++i;
    }
  }
  // The new string is made while info still points into the old one, because the label and
  // encoding come from there. Only then is the old string released, and the caller's handle
  // replaced with the new string and its reference.
  void* fresh = s->newString(std::move(out), info->labelled, info->encoding);
  s->releaseString(*str);
  *str = fresh;
}

// The framework's LenB, the one framework method the glue asks for by itself.
intptr_t lenB(void* str) {
  const Lock hold;
  State* s = Services::state();
  StringInfo* info = s ? s->liveString(str) : nullptr;
  return info ? static_cast<intptr_t>(info->bytes.size()) : 0;
}

// Reduces a declaration to lower case without white space, so spacing and case do not matter when
// it is compared: "LenB(s As String) As Integer" becomes "lenb(sasstring)asinteger". A null text
// gives an empty string.
std::string Squeezed(const char* text) {
  std::string out;
  for (const char* p = text; p && *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return out;
}

void* loadGlobalMethod(const char* module, const char* prototype) {
  ENTER(REALLoadGlobalMethod,
        std::string(module ? module : "nil") + " " + (prototype ? prototype : "nil"), nullptr);
  // The comparison covers the whole declaration, parameter name included, so the same method
  // declared with a parameter called t is not found. Naming a module rules out a match as well.
  if (!module && Squeezed(prototype) == "lenb(sasstring)asinteger")
    return reinterpret_cast<void*>(&lenB);
  return nullptr;
}

// Encoding names as the text services take them.
std::optional<uint32_t> EncodingNamed(const char* name) {
  if (!name) return std::nullopt;
  // The table holds lower-case names, so the name asked for is lowered first. A null or unknown
  // name yields no value, on which the callers answer nil instead of assuming an encoding.
  const std::string n = Lower(name);
  struct Row {
    const char* name;
    uint32_t code;
  };
  static constexpr Row kNames[] = {
      {"utf-8", enc::kUTF8},           {"utf8", enc::kUTF8},
      {"utf-16", enc::kUTF16},         {"utf-32", enc::kUTF32},
      {"us-ascii", enc::kASCII},       {"ascii", enc::kASCII},
      {"iso-8859-1", enc::kISOLatin1}, {"windows-1252", enc::kWindowsLatin1},
      {"macintosh", enc::kMacRoman},   {"macroman", enc::kMacRoman},
  };
  for (const Row& r : kNames)
    if (n == r.name) return r.code;
  return std::nullopt;
}

// Texts share the strings' table and differ from strings by the text flag. Their bytes are
// converted to UTF-8 before they get here, which is why compareText and concatenateText can work
// on the bytes without converting.
void* NewText(State& s, std::string utf8) {
  void* h = s.newString(std::move(utf8), true, enc::kUTF8);
  s.strings[h].text = true;
  return h;
}

StringInfo* LiveText(State& s, const void* h) {
  StringInfo* info = s.liveString(h);
  // A live handle of a plain string does not pass for a text; it is counted as a bad handle, just
  // like any other wrong handle.
  if (info && !info->text) {
    ++s.badHandles;
    return nullptr;
  }
  return info;
}

void* buildText(const void* data, size_t size, const char* encodingName) {
  ENTER(PluginBuildText,
        "size=" + std::to_string(size) + " encoding=" + (encodingName ? encodingName : "nil"),
        nullptr);
  const std::optional<uint32_t> code = EncodingNamed(encodingName);
  // An encoding name that is not known fails the call even for an empty text. Null data is
  // accepted when size is 0.
  if (!code || (!data && size > 0)) return nullptr;
  std::string bytes(size > 0 ? static_cast<const char*>(data) : "", size);
  auto utf8 = Convert(bytes, true, *code, enc::kUTF8);
  return utf8 ? NewText(*s, std::move(*utf8)) : nullptr;
}

void lockText(void* text) {
  ENTER(PluginLockText, s->describe(text), );
  if (StringInfo* info = LiveText(*s, text)) ++info->refs;
}

void unlockText(void* text) {
  ENTER(PluginUnlockText, s->describe(text), );
  if (!text) return;
  // count comes before the index operator because indexing a missing key would insert an empty
  // string record under that handle. Handles not found here go on to releaseString.
  if (s->strings.count(text) && !s->strings[text].text) {
    ++s->badHandles;
    return;
  }
  s->releaseString(text);
}

// Options bit 0: compare case-sensitively (by bytes); otherwise without
// regard to ASCII case.
intptr_t compareText(void* a, void* b, intptr_t options) {
  ENTER(PluginCompareText, s->describe(a) + " with " + s->describe(b), 0);
  StringInfo* x = a ? LiveText(*s, a) : nullptr;
  StringInfo* y = b ? LiveText(*s, b) : nullptr;
  // Nil and handles that are not live texts both compare as an empty text. The bytes are copied
  // because the case-insensitive comparison lowers them.
  std::string l = x ? x->bytes : "", r = y ? y->bytes : "";
  if (!(options & 1)) {
    l = Lower(l);
    r = Lower(r);
  }
  return Order(l.compare(r));
}

void* concatenateText(void* a, void* b) {
  ENTER(PluginConcatenateText, s->describe(a) + " + " + s->describe(b), nullptr);
  StringInfo* x = a ? LiveText(*s, a) : nullptr;
  StringInfo* y = b ? LiveText(*s, b) : nullptr;
  // A handle that was given but is no live text fails the call, while nil adds nothing. Two nils
  // therefore give a new empty text and not nil.
  if ((a && !x) || (b && !y)) return nullptr;
  return NewText(*s, (x ? x->bytes : "") + (y ? y->bytes : ""));
}

// The glue's record of a text's bytes; the host allocates it with the bytes
// and the encoding's name after it.
struct TextData {
  const void* data;
  size_t size;
  const char* encoding;
};

TextData* getTextData(void* text, const char* encodingName, Boolean lossy) {
  ENTER(PluginGetTextData,
        s->describe(text) + " to=" + (encodingName ? encodingName : "nil") +
            (lossy ? " lossy" : ""),
        nullptr);
  StringInfo* info = LiveText(*s, text);
  const std::optional<uint32_t> code = EncodingNamed(encodingName);
  if (!info || !code) return nullptr;
  auto bytes = Convert(info->bytes, true, enc::kUTF8, *code);
  if (!bytes) return nullptr;
  const std::string name = encodingName;
  // One block holds the record, the bytes, four zero bytes and the zero-terminated name. For 3
  // bytes in "utf-8" with a 24-byte record, 24 + 3 + 5 + 8 = 40 bytes are allocated and 24 + 3 + 4
  // + 6 = 37 used. calloc supplies the zeros that end the bytes.
  auto* d = static_cast<TextData*>(std::calloc(1, sizeof(TextData) + bytes->size() + name.size() + 8));
  if (!d) throw std::bad_alloc();
  char* p = reinterpret_cast<char*>(d + 1);
  std::memcpy(p, bytes->data(), bytes->size());
  // Skips the four zero bytes after the text, so the name does not overwrite its terminator.
  char* n = p + bytes->size() + 4;
  std::memcpy(n, name.c_str(), name.size() + 1);
  *d = TextData{p, bytes->size(), n};
  // Remembers the block so that disposeTextData frees nothing it does not find here. As data and
  // name lie inside it, one free ends all three.
  s->textData.insert(d);
  return d;
}

void disposeTextData(TextData* data) {
  ENTER(PluginDisposeTextData, Ptr(data), );
  if (!data) return;
  // Erasing tells by itself whether the pointer was known, so a second dispose is counted as a bad
  // handle and never reaches free.
  if (!s->textData.erase(data)) {
    ++s->badHandles;
    return;
  }
  std::free(data);
}

// --- Objects ---------------------------------------------------------------------------

// A class as the host names it to a module (REALclassRef): its entry.
const ClassEntry* LiveClassRef(State& s, const void* ref) {
  // The reference is compared by address and not dereferenced until it has matched an entry, so a
  // stray pointer does no harm beyond being counted. Null answers null and is not counted.
  for (const ClassEntry& e : s.classes)
    if (&e == ref) return &e;
  for (const ClassEntry& e : s.builtins)
    if (&e == ref) return &e;
  if (ref) ++s.badHandles;
  return nullptr;
}

void* classRefByName(const char* name) {
  ENTER(pluginObjectType, name ? name : "nil", nullptr);
  if (!name) return nullptr;
  // Registered classes are searched before the built-in names, so a plugin's class takes
  // precedence over a built-in one of the same name.
  if (const ClassEntry* e = s->classEntry(name)) return const_cast<ClassEntry*>(e);
  if (!IsBuiltInClass(name)) return nullptr;
  // An entry for a built-in class is made at the first request and found again here afterwards, so
  // a name keeps one reference, which LiveClassRef and objectIsa rely on when they compare
  // addresses.
  for (ClassEntry& e : s->builtins)
    if (e.name == name) return &e;
  // The entry carries a name and no record; CreateOf recognises a built-in class by that. As with
  // classes, its address is handed out, so builtins must not move its elements when it grows.
  ClassEntry e;
  e.name = name;
  s->builtins.push_back(e);
  return &s->builtins.back();
}

void* CreateOf(State& s, const ClassEntry* e) {
  if (!e || s.removed.count(e->name)) return nullptr;
  // An entry with a record is created from exactly that entry; a built-in one has nothing but its
  // name to go by.
  return e->record ? s.createObject(e) : s.createObject(e->name);
}

void* newInstanceOfRecord(const RawClass* record) {
  ENTER(PluginNewInstanceOfClass, record && record->name ? record->name : "nil", nullptr);
  return CreateOf(*s, s->classEntryOf(record));
}

void* newInstanceOfClassRef(void* ref) {
  ENTER(CreateInstance, ref ? Ptr(ref) : "nil", nullptr);
  return CreateOf(*s, LiveClassRef(*s, ref));
}

Boolean objectIsa(void* obj, void* ref) {
  ENTER(RuntimeObjectIsa, s->describe(obj), 0);
  ObjRec* rec = s->liveObject(obj);
  const ClassEntry* e = LiveClassRef(*s, ref);
  if (!rec || !e) return 0;
  // The object's own class is settled by name, and failing that, the chain is searched for the
  // very entry that the reference denotes. An object or a reference that is not live answers 0.
  if (rec->info.className == e->name) return 1;
  return std::find(rec->chain.begin(), rec->chain.end(), e) != rec->chain.end() ? 1 : 0;
}

// Where the data of that class lies in the object, as forSystemUse says.
void* classData(void* obj, void* ref) {
  ENTER(PluginGetPluginData, s->describe(obj), nullptr);
  ObjRec* rec = s->liveObject(obj);
  const ClassEntry* e = LiveClassRef(*s, ref);
  if (!rec || !e) return nullptr;
  // chain and offsets run in parallel: offsets[i] is where the data of chain[i] begins. With
  // offsets 0 and 16, a reference to chain[1] answers the instance data plus 16. A class that is
  // not in the chain answers nil.
  for (size_t i = 0; i < rec->chain.size(); ++i)
    if (rec->chain[i] == e) return Host::instanceData(obj) + rec->offsets[i];
  return nullptr;
}

// A headless host has no code of its own for a module's events: every event
// is unhandled, and the module is told so with nil. The call is logged with
// the event's declaration.
void* eventInstance(void* obj, intptr_t slot) {
  // Written out without ENTER because the log detail needs a search through the object's classes,
  // which must come before enter is called.
  const Lock hold;
  State* s = Services::state();
  if (!s) return nullptr;
  std::string which = "slot " + std::to_string(slot);
  // The object is tested with count first, since indexing with an unknown handle would add an
  // empty record. Without a matching event the log keeps the "slot N" text.
  if (ObjRec* rec = s->objects.count(obj) ? &s->objects[obj] : nullptr)
    for (const ClassEntry* c : rec->chain)
      for (Count i = 0; c->events && i < c->eventCount && i < kMaxRecordCount; ++i)
        if (c->events[i].forSystemUse == slot && c->events[i].declaration)
          which = c->events[i].declaration;
  // The result of enter is ignored, as the answer is nil in either case, but a throw requested by
  // the controls still leaves from here.
  enter(*s, Service::GetEventInstance, s->describe(obj) + " " + which);
  return nullptr;
}

// Calls fn(data); an exception the call raised is taken and answered (with
// the reference the host held), and the one pending before is kept.
void* callCatching(void (*fn)(void*), void* data) {
  ENTER(PluginCallFunctionWithExceptionHandler, fn ? "fn" : "nil", nullptr);
  if (!fn) return nullptr;
  void* before = s->pending;
  // Pending is emptied before the call so that whatever stands there afterwards was raised by fn.
  // If X was pending and fn raises Y, Y is answered and X is pending again; if fn raises nothing,
  // the answer is nil.
  s->pending = nullptr;
  // fn runs while this function holds the host lock, so the lock has to admit the same thread
  // again when fn calls other entry points.
  fn(data);
  void* raised = s->pending;
  s->pending = before;
  return raised;
}

// --- Property values ---------------------------------------------------------------------
//
// A property of a registered class is read and written the way the host
// does it: through the class's getter and setter, called with the object
// and the property's parameter, or, for a property the host stores itself,
// in the instance data at the class's data offset plus the parameter. Any
// other name (the exception classes' Message and ErrorNumber among them) is
// kept by the host for the object.

// How a value travels: in a host word, as a 64-bit integer, a Double or a
// Single; and its width in the instance data.
enum class Carry { Word, Int64, Double, Single };
// Tells GetValue and SetValue all they need to know about a type, so one function of each serves
// every property service. carry picks the function type used to call the module, width the bytes
// in the instance data, and isSigned how narrow values are extended.
struct Form {
  Carry carry;
  size_t width;
  bool isSigned;
  bool handle;  // a string, text or object: a reference travels with it
};

constexpr Form kWordForm{Carry::Word, sizeof(Word), true, false};
constexpr Form kHandleForm{Carry::Word, sizeof(Word), false, true};
// An 8-byte integer does not fit a 4-byte Word, so there it is called as Int64. Everything
// narrower, and 8-byte values where Word has 8 bytes, travels as a whole word.
constexpr Form IntForm(size_t w, bool sgn) {
  return {w == 8 && sizeof(Word) == 4 ? Carry::Int64 : Carry::Word, w, sgn, false};
}

// Calls a module's getter: (object, parameter) -> value.
uint64_t CallGetter(Word fn, void* obj, intptr_t param, Form f) {
  // The function pointer must be cast to the type the module's getter really has: calling
  // conventions commonly return floating-point values in other registers than integers, so a wrong
  // carry would read a register the getter never set.
  switch (f.carry) {
    case Carry::Double: {
      const double d = reinterpret_cast<double (*)(void*, intptr_t)>(fn)(obj, param);
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      return bits;
    }
    case Carry::Single: {
      const float v = reinterpret_cast<float (*)(void*, intptr_t)>(fn)(obj, param);
      // A Single's 32 bits are placed in the low half with the upper half zero, the form in which
      // BitsOf and FromBits exchange a float on a little-endian machine.
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      return bits;
    }
    case Carry::Int64:
      return static_cast<uint64_t>(reinterpret_cast<int64_t (*)(void*, intptr_t)>(fn)(obj, param));
    case Carry::Word: break;
  }
  // A getter of a narrow type may leave anything in the upper part of the word. GetValue therefore
  // passes the result through Widened before using it.
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t (*)(void*, intptr_t)>(fn)(obj, param));
}

// Calls a module's setter: (object, parameter, value).
void CallSetter(Word fn, void* obj, intptr_t param, Form f, uint64_t bits) {
  switch (f.carry) {
    case Carry::Double: {
      double d;
      std::memcpy(&d, &bits, 8);
      reinterpret_cast<void (*)(void*, intptr_t, double)>(fn)(obj, param, d);
      return;
    }
    case Carry::Single: {
      float v;
      // Takes the low half, where BitsOf puts a float's bits on a little-endian machine.
      const uint32_t low = static_cast<uint32_t>(bits);
      std::memcpy(&v, &low, 4);
      reinterpret_cast<void (*)(void*, intptr_t, float)>(fn)(obj, param, v);
      return;
    }
    case Carry::Int64:
      reinterpret_cast<void (*)(void*, intptr_t, int64_t)>(fn)(obj, param,
                                                               static_cast<int64_t>(bits));
      return;
    case Carry::Word: break;
  }
  reinterpret_cast<void (*)(void*, intptr_t, uintptr_t)>(fn)(obj, param,
                                                             static_cast<uintptr_t>(bits));
}

uint64_t Widened(uint64_t bits, Form f) {
  // Full-width values leave early because the mask below would need a shift by 64, which is
  // undefined for a 64-bit type.
  if (f.width >= 8) return bits;
  const uint64_t mask = (uint64_t{1} << (8 * f.width)) - 1;
  bits &= mask;
  // Repeats the sign bit upwards. For a signed width of 2, 0xFFFE has bit 15 set and becomes
  // 0xFFFFFFFFFFFFFFFE, which is -2; unsigned it stays 0xFFFE, 65534.
  if (f.isSigned && (bits >> (8 * f.width - 1)) & 1) bits |= ~mask;
  return bits;
}

// Takes a reference to a handle of any kind the host made.
void Retain(State& s, void* h) {
  // Nil needs no reference, so callers can pass a property's empty handle without testing it. A
  // handle found in none of the three maps is left alone as well.
  if (!h) return;
  if (auto it = s.strings.find(h); it != s.strings.end()) ++it->second.refs;
  else if (auto o = s.objects.find(h); o != s.objects.end()) ++o->second.info.refs;
  else if (auto a = s.arrays.find(h); a != s.arrays.end()) ++a->second.refs;
}

void Release(State& s, void* h) {
  if (!h) return;
  // Strings and arrays are recognised by their maps, and any other handle is left for
  // releaseObject to deal with.
  if (s.strings.count(h)) s.releaseString(h);
  else if (s.arrays.count(h)) s.releaseArray(h);
  else s.releaseObject(h);
}

bool IsLive(const State& s, const void* h) {
  return s.strings.count(h) || s.objects.count(h) || s.arrays.count(h);
}

// Reads a property; false when the object has no such property or it
// cannot be read. A handle answered carries a reference, the caller's.
bool GetValue(State& s, void* obj, const char* name, Form f, uint64_t* out) {
  ObjRec* rec = s.liveObject(obj);
  if (!rec || !name || !out) return false;
  size_t offset = 0;
  if (const RawProperty* p = FindProperty(*rec, name, &offset)) {
    // An all-ones getter marks a property that lives in the instance data, with parameter as its
    // place relative to the class's data; it is no address to call.
    if (p->getter == kAllOnes) {
      const size_t at = offset + static_cast<size_t>(p->parameter);
      // The whole value has to lie inside the object's data: at offset 16 with parameter 4 and
      // width 4 the value ends at 24, so dataSize must be at least 24. The negative test catches a
      // parameter that would have wrapped when cast to size_t.
      if (p->parameter < 0 || at + f.width > rec->info.dataSize) return false;
      uint64_t bits = 0;
      std::memcpy(&bits, Host::instanceData(obj) + at, f.width);
      *out = Widened(bits, f);
      // The instance data keeps its own reference, so the caller's needs one more.
      if (f.handle) Retain(s, reinterpret_cast<void*>(static_cast<uintptr_t>(*out)));
      return true;
    }
    // A null getter means the property cannot be read. It does not fall back to the values kept by
    // name.
    if (!p->getter) return false;
    *out = Widened(CallGetter(p->getter, obj, p->parameter, f), f);
    return true;  // the getter's handle is handed on with its reference
  }
  rec = s.liveObject(obj);  // a getter may have called the host
  if (!rec) return false;
  const std::string n = name;
  if (f.handle) {
    void* h = nullptr;
    // Both maps are searched because SetValue files strings and texts apart from other objects,
    // while a getter does not say which of them it expects.
    if (auto it = rec->strings.find(n); it != rec->strings.end()) h = it->second;
    else if (auto o = rec->held.find(n); o != rec->held.end()) h = o->second;
    else return false;
    Retain(s, h);
    *out = reinterpret_cast<uintptr_t>(h);
    return true;
  }
  // Integers are kept at 64 bits and cut to the width of the getter in use: 300 read through an
  // Int8 getter is masked to 0x2C and answers 44.
  if (auto it = rec->integers.find(n); it != rec->integers.end()) {
    *out = Widened(static_cast<uint64_t>(it->second), f);
    return true;
  }
  // The bits are answered exactly as SetValue stored them; extending a sign has no meaning for
  // floating-point values.
  if (auto it = rec->scalars.find(n); it != rec->scalars.end()) {
    *out = it->second;
    return true;
  }
  return false;
}

// Writes a property; false when the object has no such writable property. A
// handle given is referenced by what keeps it.
bool SetValue(State& s, void* obj, const char* name, Form f, uint64_t bits, bool asString) {
  ObjRec* rec = s.liveObject(obj);
  if (!rec || !name) return false;
  void* h = f.handle ? reinterpret_cast<void*>(static_cast<uintptr_t>(bits)) : nullptr;
  // The handle is checked before the property is looked up, so a dead one changes nothing and
  // calls no setter. Nil passes and clears a property that holds a handle.
  if (h && !IsLive(s, h)) {
    ++s.badHandles;
    return false;
  }
  size_t offset = 0;
  if (const RawProperty* p = FindProperty(*rec, name, &offset)) {
    if (p->setter == kAllOnes) {
      const size_t at = offset + static_cast<size_t>(p->parameter);
      // The same bounds as in GetValue, here keeping the write inside the object's data.
      if (p->parameter < 0 || at + f.width > rec->info.dataSize) return false;
      uint8_t* where = Host::instanceData(obj) + at;
      void* old = nullptr;
      if (f.handle) std::memcpy(&old, where, sizeof old);
      // The new handle gains its reference before the old one loses its own. If a property is
      // assigned the string it already holds, with one reference, the count goes 1, 2, 1; the
      // other order would reach 0 and destroy it.
      Retain(s, h);
      // Copies the first f.width bytes of bits, the low ones on a little-endian machine, and
      // leaves the neighbouring fields untouched.
      std::memcpy(where, &bits, f.width);
      if (old) Release(s, old);
      return true;
    }
    if (!p->setter) return false;
    // The handle is passed on without an added reference; a setter that keeps it takes its own.
    CallSetter(p->setter, obj, p->parameter, f, bits);
    return true;
  }
  const std::string n = name;
  if (f.handle) {
    // The index operator creates an empty slot for a name not seen before, so old is then null and
    // nothing is released.
    auto& slot = asString ? rec->strings[n] : rec->held[n];
    void* old = slot;
    Retain(s, h);
    slot = h;
    if (old) Release(s, old);
    return true;
  }
  // Floating-point bits are kept raw in scalars, while integers are first extended from their
  // width, so a stored Int8 of -1 reads back as -1 through a wider signed getter.
  if (f.carry == Carry::Double || f.carry == Carry::Single) rec->scalars[n] = bits;
  else rec->integers[n] = static_cast<int64_t>(Widened(bits, f));
  return true;
}

template <class T>
uint64_t BitsOf(T v) {
  // The bits start at zero so that the bytes a narrower type does not fill are defined. The value
  // takes the first bytes, the low ones on a little-endian machine, and FromBits reads the same
  // ones back.
  uint64_t bits = 0;
  std::memcpy(&bits, &v, sizeof v);
  return bits;
}

template <class T>
T FromBits(uint64_t bits) {
  T v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

std::string PropDetail(State& s, void* obj, const char* prop) {
  return s.describe(obj) + " ." + (prop ? prop : "(nil)");
}

// One getter and one setter service per type.
#define PROP_GETTER(fn, svc, T, form)                                  \
  intptr_t fn(void* obj, const char* prop, T* out) {                   \
    ENTER(svc, PropDetail(*s, obj, prop), 0);                          \
    uint64_t bits = 0;                                                 \
    if (!out || !GetValue(*s, obj, prop, form, &bits)) return 0;       \
    *out = FromBits<T>(bits);                                          \
    return 1;                                                          \
  }
// The log detail names the object and the property but not the value, unlike that of setPropString
// and setPropInteger.
#define PROP_SETTER(fn, svc, T, form, asString)                                   \
  Boolean fn(void* obj, const char* prop, T value) {                              \
    ENTER(svc, PropDetail(*s, obj, prop), 0);                                     \
    return SetValue(*s, obj, prop, form, BitsOf<T>(value), asString) ? 1 : 0;      \
  }

constexpr Form kDoubleForm{Carry::Double, 8, true, false};
// The sign flag has no effect on a Single that is read: Widened may fill the upper half, but
// FromBits<float> copies the first four bytes only.
constexpr Form kSingleForm{Carry::Single, 4, true, false};

// The form in each row decides about ownership too: those with kHandleForm answer a reference that
// the caller must release, while a Ptr is read as an unsigned word and carries none.
PROP_GETTER(getPropString, REALGetPropValueString, void*, kHandleForm)
PROP_GETTER(getPropInteger, REALGetPropValueInteger, intptr_t, kWordForm)
PROP_GETTER(getPropInt32, REALGetPropValueInt, int32_t, IntForm(4, true))
PROP_GETTER(getPropInt8, REALGetPropValueInt8, int8_t, IntForm(1, true))
PROP_GETTER(getPropInt16, REALGetPropValueInt16, int16_t, IntForm(2, true))
PROP_GETTER(getPropInt64, REALGetPropValueInt64, int64_t, IntForm(8, true))
PROP_GETTER(getPropUInteger, REALGetPropValueUInteger, uintptr_t, IntForm(sizeof(Word), false))
PROP_GETTER(getPropUInt8, REALGetPropValueUInt8, uint8_t, IntForm(1, false))
PROP_GETTER(getPropUInt16, REALGetPropValueUInt16, uint16_t, IntForm(2, false))
PROP_GETTER(getPropUInt32, REALGetPropValueUInt32, uint32_t, IntForm(4, false))
PROP_GETTER(getPropUInt64, REALGetPropValueUInt64, uint64_t, IntForm(8, false))
PROP_GETTER(getPropDouble, REALGetPropValueDouble, double, kDoubleForm)
PROP_GETTER(getPropSingle, REALGetPropValueSingle, float, kSingleForm)
PROP_GETTER(getPropBoolean, REALGetPropValueBool, int8_t, IntForm(1, false))
PROP_GETTER(getPropColor, REALGetPropValueColor, uint32_t, IntForm(4, false))
PROP_GETTER(getPropCurrency, REALGetPropValueCurrency, int64_t, IntForm(8, true))
PROP_GETTER(getPropObject, REALGetPropValueObject, void*, kHandleForm)
PROP_GETTER(getPropPtr, REALGetPropValuePtr, void*, IntForm(sizeof(Word), false))
PROP_GETTER(getPropText, PluginGetPropValueText, void*, kHandleForm)

// A C string property answers the bytes of the string the property holds,
// which live as long as the object keeps that string.
intptr_t getPropCString(void* obj, const char* prop, const char** out) {
  ENTER(REALGetPropValueCString, PropDetail(*s, obj, prop), 0);
  uint64_t bits = 0;
  if (!out || !GetValue(*s, obj, prop, kHandleForm, &bits)) return 0;
  void* h = reinterpret_cast<void*>(static_cast<uintptr_t>(bits));
  StringInfo* info = h ? s->liveString(h) : nullptr;
  *out = info ? info->bytes.c_str() : nullptr;
  if (h) Release(*s, h);
  return 1;
}

// The last argument chooses the map for names the host keeps itself: true files the handle among
// the strings, false among the other objects. It has no effect on forms without a handle.
PROP_SETTER(setPropInt32, REALSetPropValueInt, int32_t, IntForm(4, true), false)
PROP_SETTER(setPropInt8, REALSetPropValueInt8, int8_t, IntForm(1, true), false)
PROP_SETTER(setPropInt16, REALSetPropValueInt16, int16_t, IntForm(2, true), false)
PROP_SETTER(setPropInt64, REALSetPropValueInt64, int64_t, IntForm(8, true), false)
PROP_SETTER(setPropUInteger, REALSetPropValueUInteger, uintptr_t, IntForm(sizeof(Word), false),
            false)
PROP_SETTER(setPropUInt16, REALSetPropValueUInt16, uint16_t, IntForm(2, false), false)
PROP_SETTER(setPropUInt32, REALSetPropValueUInt32, uint32_t, IntForm(4, false), false)
PROP_SETTER(setPropUInt64, REALSetPropValueUInt64, uint64_t, IntForm(8, false), false)
PROP_SETTER(setPropDouble, REALSetPropValueDouble, double, kDoubleForm, false)
PROP_SETTER(setPropSingle, REALSetPropValueSingle, float, kSingleForm, false)
PROP_SETTER(setPropBoolean, REALSetPropValueBoolean, int8_t, IntForm(1, false), false)
PROP_SETTER(setPropColor, REALSetPropValueColor, uint32_t, IntForm(4, false), false)
PROP_SETTER(setPropCurrency, REALSetPropValueCurrency, int64_t, IntForm(8, true), false)
PROP_SETTER(setPropObject, REALSetPropValueObject, void*, kHandleForm, false)
PROP_SETTER(setPropPtr, REALSetPropValuePtr, void*, IntForm(sizeof(Word), false), false)
PROP_SETTER(setPropText, PluginSetPropValueText, void*, kHandleForm, true)

// A C string is assigned as a new UTF-8 string.
Boolean setPropCString(void* obj, const char* prop, const char* value) {
  ENTER(REALSetPropValueCString, PropDetail(*s, obj, prop), 0);
  void* str = value ? s->newString(value, true, enc::kUTF8) : nullptr;
  const bool ok = SetValue(*s, obj, prop, kHandleForm, reinterpret_cast<uintptr_t>(str), true);
  // The reference from creating the string is dropped whether or not the assignment worked. If the
  // host keeps the string, the count goes 1, 2, 1; if the assignment is refused, it drops from 1
  // to 0. A null value assigns nil.
  if (str) s->releaseString(str);
  return ok ? 1 : 0;
}

// --- Arrays ------------------------------------------------------------------------------

intptr_t upperBound(void* arr) {
  ENTER(RuntimeUBound, s->describe(arr), 0);
  auto it = s->arrays.find(arr);
  if (it == s->arrays.end()) {
    // A wrong handle answers 0, which is also the bound of a one-element array; the count of bad
    // handles tells the two apart.
    if (arr) ++s->badHandles;
    return 0;
  }
  return static_cast<intptr_t>(it->second.upperBound);
}

enum class Elem {
  Integer, UInteger, Int8, Int16, Int32, Int64, UInt8, UInt16, UInt32, UInt64,
  Boolean, Color, Currency, Single, Double, String, Text, Object,
};
enum class Op { Get, Set, Insert };

// The primary template serves Integer, which is pointer-sized. An Elem added without a
// specialisation would silently be treated the same way.
template <Elem E> struct ElemType { using T = intptr_t; };
template <> struct ElemType<Elem::UInteger> { using T = uintptr_t; };
template <> struct ElemType<Elem::Int8> { using T = int8_t; };
template <> struct ElemType<Elem::Int16> { using T = int16_t; };
template <> struct ElemType<Elem::Int32> { using T = int32_t; };
template <> struct ElemType<Elem::Int64> { using T = int64_t; };
template <> struct ElemType<Elem::UInt8> { using T = uint8_t; };
template <> struct ElemType<Elem::UInt16> { using T = uint16_t; };
template <> struct ElemType<Elem::UInt32> { using T = uint32_t; };
template <> struct ElemType<Elem::UInt64> { using T = uint64_t; };
template <> struct ElemType<Elem::Boolean> { using T = int8_t; };
template <> struct ElemType<Elem::Color> { using T = uint32_t; };
template <> struct ElemType<Elem::Currency> { using T = int64_t; };
template <> struct ElemType<Elem::Single> { using T = float; };
template <> struct ElemType<Elem::Double> { using T = double; };
template <> struct ElemType<Elem::String> { using T = void*; };
template <> struct ElemType<Elem::Text> { using T = void*; };
template <> struct ElemType<Elem::Object> { using T = void*; };

// Has to agree with HoldsReferences for the run-time element types, since Element compares the
// two.
constexpr bool IsHandleElem(Elem e) {
  return e == Elem::String || e == Elem::Text || e == Elem::Object;
}

// An index outside the array raises OutOfBoundsException, as the host does.
ArrayInfo* Element(State& s, void* arr, intptr_t index, bool insert, bool handles) {
  auto it = s.arrays.find(arr);
  // This keeps handles and plain values apart and no more: an Int32 function is accepted on a
  // Double array, but not on an array of strings. Without the test a number could later be
  // released as if it were a handle.
  if (it == s.arrays.end() || HoldsReferences(it->second.elementType) != handles) {
    if (arr) ++s.badHandles;
    return nullptr;
  }
  const intptr_t size = static_cast<intptr_t>(it->second.elements.size());
  // With 3 elements, get and set take 0 to 2 and insert takes 0 to 3, where 3 appends. In an empty
  // array just insert at 0 is valid.
  if (index < 0 || index > size - (insert ? 0 : 1)) {
    void* e = s.createObject("OutOfBoundsException");
    s.raise(e);
    // Drops the reference that came with creating the exception, once raise has been given the
    // object.
    s.releaseObject(e);
    return nullptr;
  }
  return &it->second;
}

template <Elem E>
typename ElemType<E>::T ArrayGet(void* arr, intptr_t index) {
  using T = typename ElemType<E>::T;
  // The glue calls this through the pointer from ArrayProc, so it takes the lock itself. It does
  // not go through enter: the request for the function is logged, the single accesses are not.
  const Lock hold;
  State* s = Services::state();
  if (!s) return T{};
  ArrayInfo* a = Element(*s, arr, index, false, IsHandleElem(E));
  if (!a) return T{};
  const uint64_t bits = a->elements[static_cast<size_t>(index)];
  // The array keeps its own reference, and the element answered comes with one for the caller.
  if (IsHandleElem(E)) Retain(*s, reinterpret_cast<void*>(static_cast<uintptr_t>(bits)));
  return FromBits<T>(bits);
}

template <Elem E>
void ArrayStore(void* arr, intptr_t index, typename ElemType<E>::T value, bool insert) {
  const Lock hold;
  State* s = Services::state();
  if (!s) return;
  void* h = IsHandleElem(E) ? reinterpret_cast<void*>(static_cast<uintptr_t>(BitsOf(value)))
                            : nullptr;
  // Refuses a dead handle before the index is looked at, so such a call counts a bad handle and
  // raises no exception.
  if (h && !IsLive(*s, h)) {
    ++s->badHandles;
    return;
  }
  ArrayInfo* a = Element(*s, arr, index, insert, IsHandleElem(E));
  if (!a) return;
  // The reference is taken after the array and index have been accepted, so a failed store leaves
  // the count unchanged. For plain values h is null and Retain does nothing.
  Retain(*s, h);
  if (insert) {
    a->elements.insert(a->elements.begin() + index, BitsOf(value));
    // The bound is stored separately from the elements and must grow with them, or upperBound
    // would answer a stale value.
    ++a->upperBound;
    return;
  }
  uint64_t& cell = a->elements[static_cast<size_t>(index)];
  void* old = IsHandleElem(E) ? reinterpret_cast<void*>(static_cast<uintptr_t>(cell)) : nullptr;
  // The cell holds the new value before the old handle is released, and h already has its
  // reference, so storing an element over itself does not destroy it.
  cell = BitsOf(value);
  if (old) Release(*s, old);
}

// The glue's set proc takes the value before the index, its insert proc after.
template <Elem E>
void ArraySet(void* arr, typename ElemType<E>::T value, intptr_t index) {
  ArrayStore<E>(arr, index, value, false);
}
template <Elem E>
void ArrayInsert(void* arr, intptr_t index, typename ElemType<E>::T value) {
  ArrayStore<E>(arr, index, value, true);
}

// The service: the host's function for one operation on one element type.
template <Service S, Elem E, Op O>
void* ArrayProc(void* arr) {
  ENTER_NAMED(S, s->describe(arr), nullptr);
  // The array is checked here and again in Element at each access, because the function answered
  // is not tied to this array and can be called with another.
  if (!s->arrays.count(arr)) {
    if (arr) ++s->badHandles;
    return nullptr;
  }
  // The three functions differ in their parameters and so cannot share one type; they leave as
  // void*, and the caller has to cast back to the form that fits the operation and element.
  if constexpr (O == Op::Get) return reinterpret_cast<void*>(&ArrayGet<E>);
  else if constexpr (O == Op::Set) return reinterpret_cast<void*>(&ArraySet<E>);
  else return reinterpret_cast<void*>(&ArrayInsert<E>);
}

// --- Services that need what a headless host does not have --------------------------

template <Service S>
uintptr_t Neutral() {
  // Each service gets its own instance through S, so the log and the controls still tell these
  // services apart although all of them answer 0.
  ENTER_NAMED(S, "", 0);
  return 0;
}

#undef PROP_GETTER
#undef PROP_SETTER

#undef ENTER
#undef ENTER_NAMED

}  // namespace

// The enumerator and its text come from the same argument, so a row's name cannot differ from its
// Service value.
#define FAKEHOST_REAL_ROW(name, fn) \
  {Service::name, #name, reinterpret_cast<void*>(fn), ServiceAnswer::Real},
#define FAKEHOST_ARRAY_ROW(name, element, op)                                                  \
  {Service::name, #name,                                                                       \
   reinterpret_cast<void*>(&ArrayProc<Service::name, Elem::element, Op::op>), ServiceAnswer::Real},
#define FAKEHOST_NEUTRAL_ROW(name) \
  {Service::name, #name, reinterpret_cast<void*>(&Neutral<Service::name>), ServiceAnswer::Neutral},

namespace {
// The rows must stand in the order of the Service enumerators, because ServiceName and
// Services::entry use the enumerator's value as the index.
const ServiceRow kRows[] = {
    FAKEHOST_SERVICES(FAKEHOST_REAL_ROW, FAKEHOST_ARRAY_ROW, FAKEHOST_NEUTRAL_ROW)};
// Catches a missing or surplus row at compile time. It checks the number alone; two rows in the
// wrong order would pass.
static_assert(std::size(kRows) == kServiceCount);
}  // namespace

#undef FAKEHOST_REAL_ROW
#undef FAKEHOST_ARRAY_ROW
#undef FAKEHOST_NEUTRAL_ROW

const ServiceRow* ServiceRows() { return kRows; }

const char* ServiceName(Service s) {
  // The range test covers values cast from arbitrary integers, which would otherwise index outside
  // the table.
  int i = static_cast<int>(s);
  return i >= 0 && i < kServiceCount ? kRows[i].name : "?";
}

std::optional<Service> ServiceByName(const std::string& name) {
  // Compares the exact spelling, case included; a name without a row gives no value.
  for (const ServiceRow& r : kRows)
    if (name == r.name) return r.service;
  return std::nullopt;
}

Services::State* Services::state() {
  // Answers null when there is no current host, which the entry points test right after the call.
  // They take the host lock first, so the state they get is looked up under it.
  Host* h = Host::current();
  return h ? h->state_ : nullptr;
}

void* Services::entry(Service svc) {
  const int i = static_cast<int>(svc);
  // A value outside the table answers null and no function.
  return i >= 0 && i < kServiceCount ? kRows[i].entry : nullptr;
}

}  // namespace fakehost
