// The string services: strings built, labelled with an encoding, converted,
// locked and unlocked, their bytes handed out in an encoding (and accounted
// for until disposed of), compared, concatenated and stripped of accelerator
// marks; and the one framework method a module asks for by name, LenB.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "fakehost/service_entry.h"
#include "fakehost/service_families.h"
#include "fakehost/text_conversion.h"
#include "invoke/declaration.h"

namespace fakehost::entries {

namespace {

void* build(State& s, const void* data, int32_t length, bool labelled, uint32_t encoding) {
  if (length < 0 || (!data && length > 0)) return nullptr;
  std::string bytes(length > 0 ? static_cast<const char*>(data) : "", length);
  return s.newString(std::move(bytes), labelled, encoding);
}

// The bytes of a live string as UTF-8 (unconvertible: as they are).
std::string Utf8Of(const StringInfo& info) {
  if (!info.labelled || info.encoding == enc::kUTF8) return info.bytes;
  auto out = Convert(info.bytes, info.labelled, info.encoding, enc::kUTF8);
  return out ? *out : info.bytes;
}

// A zero-terminated copy of `bytes` that the host keeps account of.
char* KeptCopy(const std::string& bytes) {
  char* p = static_cast<char*>(std::calloc(bytes.size() + 4, 1));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// The framework's LenB, the one framework method the glue asks for by itself.
intptr_t lenB(void* str) {
  HOST_STATE(0);
  StringInfo* info = s->liveString(str);
  return info ? static_cast<intptr_t>(info->bytes.size()) : 0;
}

std::string WithoutSpaces(const std::string& text) {
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

}  // namespace

void* buildString(const void* data, int32_t length) {
  ENTER(Service::REALBuildString, "length=" + std::to_string(length), nullptr);
  return build(*s, data, length, false, enc::kNone);
}

void* buildStringWithEncoding(const void* data, int32_t length, uint32_t encoding) {
  ENTER(Service::REALBuildStringWithEncoding,
        "length=" + std::to_string(length) + " encoding=" + Hex(encoding), nullptr);
  return build(*s, data, length, true, encoding);
}

void setStringEncoding(void* str, uint32_t encoding) {
  ENTER(Service::REALSetStringEncoding, s->describe(str) + " encoding=" + Hex(encoding), );
  if (StringInfo* info = s->liveString(str)) {
    info->labelled = true;
    info->encoding = encoding;
  }
}

void* convertString(void* str, uint32_t encoding) {
  ENTER(Service::REALConvertString, s->describe(str) + " to=" + Hex(encoding), nullptr);
  StringInfo* info = s->liveString(str);
  if (!info) return nullptr;
  auto out = Convert(info->bytes, info->labelled, info->encoding, encoding);
  return out ? s->newString(std::move(*out), true, encoding) : nullptr;
}

void unlockString(void* str) {
  ENTER(Service::REALUnlockString, s->describe(str), );
  s->releaseString(str);
}

void lockString(void* str) {
  ENTER(Service::REALLockString, s->describe(str), );
  if (StringInfo* info = s->liveString(str)) ++info->refs;
}

// An unlabelled string answers the host's "unknown" encoding.
uint32_t stringEncoding(void* str) {
  ENTER(Service::REALGetStringEncoding, s->describe(str), enc::kNone);
  StringInfo* info = s->liveString(str);
  if (!info) return enc::kNone;
  return info->labelled ? info->encoding : enc::kNone;
}

Boolean getStringData(void* str, uint32_t encoding, StringData* out) {
  ENTER(Service::PluginGetStringData, s->describe(str) + " to=" + Hex(encoding), 0);
  StringInfo* info = s->liveString(str);
  if (!info || !out) return 0;
  auto bytes = Convert(info->bytes, info->labelled, info->encoding, encoding);
  if (!bytes) return 0;
  char* p = KeptCopy(*bytes);
  s->stringData.insert(p);
  *out = StringData{p, bytes->size(), encoding, p, 0};
  return 1;
}

void disposeStringData(StringData* data) {
  ENTER(Service::PluginDisposeStringData, data ? Ptr(data->data) : "nil", );
  if (!data) return;
  auto it = s->stringData.find(data->private1);
  if (it == s->stringData.end()) {
    ++s->badHandles;
    return;
  }
  std::free(const_cast<void*>(*it));
  s->stringData.erase(it);
  data->data = nullptr;
  data->private1 = nullptr;
  data->length = 0;
}

// The string's own bytes, zero-terminated, for as long as the string lives.
const char* stringBytes(void* str) {
  ENTER(Service::StringGetCString, s->describe(str), nullptr);
  StringInfo* info = s->liveString(str);
  return info ? info->bytes.c_str() : nullptr;
}

// The language compares strings without regard to ASCII case; nil is "".
intptr_t compareStrings(void* a, void* b) {
  ENTER(Service::RuntimeStringCompare, s->describe(a) + " with " + s->describe(b), 0);
  StringInfo* x = a ? s->liveString(a) : nullptr;
  StringInfo* y = b ? s->liveString(b) : nullptr;
  const std::string l = x ? Lower(Utf8Of(*x)) : "", r = y ? Lower(Utf8Of(*y)) : "";
  return Order(l.compare(r));
}

// Strings of one encoding keep it; of two, both become UTF-8.
void* addStrings(void* a, void* b) {
  ENTER(Service::RuntimeAddString, s->describe(a) + " + " + s->describe(b), nullptr);
  StringInfo* x = a ? s->liveString(a) : nullptr;
  StringInfo* y = b ? s->liveString(b) : nullptr;
  if ((a && !x) || (b && !y)) return nullptr;
  if (!x && !y) return s->newString("", false, enc::kNone);
  if (!x || !y) {
    const StringInfo& one = x ? *x : *y;
    return s->newString(one.bytes, one.labelled, one.encoding);
  }
  if (x->labelled == y->labelled && (!x->labelled || x->encoding == y->encoding))
    return s->newString(x->bytes + y->bytes, x->labelled, x->encoding);
  return s->newString(Utf8Of(*x) + Utf8Of(*y), true, enc::kUTF8);
}

// Replaces the string with one without its accelerator marks: "&&" stays "&".
void stripAmpersands(void** str) {
  ENTER(Service::REALStripAmpersands, str ? s->describe(*str) : "nil", );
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
  void* fresh = s->newString(std::move(out), info->labelled, info->encoding);
  s->releaseString(*str);
  *str = fresh;
}

void* loadGlobalMethod(const char* module, const char* prototype) {
  const std::string asked = AskedName(prototype);
  ENTER(Service::REALLoadGlobalMethod, AskedName(module) + " " + asked, nullptr);
  // The log says what was answered, for the report of the names asked.
  const bool known = !module && prototype &&
                     testhost::SameName(WithoutSpaces(asked), "LenB(sAsString)AsInteger");
  s->calls.back().detail += known ? " -> a function" : " -> nil";
  return known ? reinterpret_cast<void*>(&lenB) : nullptr;
}

// This host has no framework objects and so no methods of theirs: it answers
// nil, and the log keeps the prototype asked for the report.
void* loadObjectMethod(void* object, const char* prototype) {
  (void)object;
  ENTER(Service::REALLoadObjectMethod, AskedName(prototype) + " -> nil", nullptr);
  return nullptr;
}

// Nor shared methods of a framework class: nil, the prototype logged.
void* loadSharedMethod(void* classRef, const char* prototype) {
  (void)classRef;
  ENTER(Service::PluginLoadSharedMethod, AskedName(prototype) + " -> nil", nullptr);
  return nullptr;
}

// Nor routines of an interface an object has: nil, the names asked logged as
// "Interface.method".
void* interfaceRoutine(void* object, const char* interfaceName, const char* methodName) {
  (void)object;
  ENTER(Service::GetInterfaceRoutine,
        AskedName(interfaceName) + "." + AskedName(methodName) + " -> nil", nullptr);
  return nullptr;
}

}  // namespace fakehost::entries
