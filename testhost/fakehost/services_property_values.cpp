// The property value services: a getter and a setter per type, and
// REALSetPropValueString and REALSetPropValueInteger, which take only a
// property of their declared type (or an exception's Message and ErrorNumber).
//
// A property of a registered class is read and written the way the host
// does it: through the class's getter and setter, called with the object
// and the property's parameter, or, for a property the host stores itself,
// in the instance data at the class's data offset plus the parameter. Any
// other name (the exception classes' Message and ErrorNumber among them) is
// kept by the host for the object.
#include <cstring>
#include <string>

#include "fakehost/service_entry.h"
#include "fakehost/service_families.h"

namespace fakehost::entries {

namespace {

// How a value travels: in a host word, as a 64-bit integer, a Double or a
// Single; and its width in the instance data.
enum class Carry { Word, Int64, Double, Single };
struct Form {
  Carry carry;
  size_t width;
  bool isSigned;
  bool handle;  // a string, text or object: a reference travels with it
};

constexpr Form kWordForm{Carry::Word, sizeof(Word), true, false};
constexpr Form kHandleForm{Carry::Word, sizeof(Word), false, true};
constexpr Form IntForm(size_t w, bool sgn) {
  return {w == 8 && sizeof(Word) == 4 ? Carry::Int64 : Carry::Word, w, sgn, false};
}

constexpr Form kDoubleForm{Carry::Double, 8, true, false};
constexpr Form kSingleForm{Carry::Single, 4, true, false};

// Calls a module's getter: (object, parameter) -> value.
uint64_t CallGetter(Word fn, void* obj, intptr_t param, Form f) {
  switch (f.carry) {
    case Carry::Double: {
      const double d = reinterpret_cast<double (*)(void*, intptr_t)>(fn)(obj, param);
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      return bits;
    }
    case Carry::Single: {
      const float v = reinterpret_cast<float (*)(void*, intptr_t)>(fn)(obj, param);
      uint32_t bits;
      std::memcpy(&bits, &v, 4);
      return bits;
    }
    case Carry::Int64:
      return static_cast<uint64_t>(reinterpret_cast<int64_t (*)(void*, intptr_t)>(fn)(obj, param));
    case Carry::Word: break;
  }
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
  if (f.width >= 8) return bits;
  const uint64_t mask = (uint64_t{1} << (8 * f.width)) - 1;
  bits &= mask;
  if (f.isSigned && (bits >> (8 * f.width - 1)) & 1) bits |= ~mask;
  return bits;
}

// A variant's property, in the getter's form: a number of an integer type
// cut to its width, a Double or a Single, or a handle.
bool VariantValue(State& s, ObjRec& rec, const char* name, Form f, uint64_t* out) {
  const VariantAnswer a = ReadVariant(s, rec, name, f.handle);
  switch (a.kind) {
    case VariantAnswer::None: return false;
    case VariantAnswer::Handle: *out = reinterpret_cast<uintptr_t>(a.handle); return true;
    case VariantAnswer::Integer:
      if (f.carry == Carry::Double) *out = BitsOf(static_cast<double>(a.integer));
      else if (f.carry == Carry::Single) *out = BitsOf(static_cast<float>(a.integer));
      else *out = Widened(static_cast<uint64_t>(a.integer), f);
      return true;
    case VariantAnswer::Real:
      if (f.carry == Carry::Double) *out = BitsOf(a.real);
      else if (f.carry == Carry::Single) *out = BitsOf(static_cast<float>(a.real));
      else *out = Widened(static_cast<uint64_t>(a.integer), f);
      return true;
  }
  return false;
}

// Reads a property; false when the object has no such property or it
// cannot be read. A handle answered carries a reference, the caller's.
bool GetValue(State& s, void* obj, const char* name, Form f, uint64_t* out) {
  ObjRec* rec = s.liveObject(obj);
  if (!rec || !name || !out) return false;
  if (rec->info.variant) return VariantValue(s, *rec, name, f, out);
  size_t offset = 0;
  if (const RawProperty* p = FindProperty(*rec, name, &offset)) {
    if (p->getter == kAllOnes) {
      const size_t at = offset + static_cast<size_t>(p->parameter);
      if (p->parameter < 0 || at + f.width > rec->info.dataSize) return false;
      uint64_t bits = 0;
      std::memcpy(&bits, Host::instanceData(obj) + at, f.width);
      *out = Widened(bits, f);
      if (f.handle) Retain(s, reinterpret_cast<void*>(static_cast<uintptr_t>(*out)));
      return true;
    }
    if (!p->getter) return false;
    *out = Widened(CallGetter(p->getter, obj, p->parameter, f), f);
    return true;  // the getter's handle is handed on with its reference
  }
  rec = s.liveObject(obj);  // a getter may have called the host
  if (!rec) return false;
  const std::string n = name;
  if (f.handle) {
    void* h = nullptr;
    if (auto it = rec->strings.find(n); it != rec->strings.end()) h = it->second;
    else if (auto o = rec->held.find(n); o != rec->held.end()) h = o->second;
    else return false;
    Retain(s, h);
    *out = reinterpret_cast<uintptr_t>(h);
    return true;
  }
  if (auto it = rec->integers.find(n); it != rec->integers.end()) {
    *out = Widened(static_cast<uint64_t>(it->second), f);
    return true;
  }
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
  if (!rec || !name || rec->info.variant) return false;  // a variant is a value: none is set
  void* h = f.handle ? reinterpret_cast<void*>(static_cast<uintptr_t>(bits)) : nullptr;
  if (h && !IsLive(s, h)) {
    ++s.badHandles;
    return false;
  }
  size_t offset = 0;
  if (const RawProperty* p = FindProperty(*rec, name, &offset)) {
    if (p->setter == kAllOnes) {
      const size_t at = offset + static_cast<size_t>(p->parameter);
      if (p->parameter < 0 || at + f.width > rec->info.dataSize) return false;
      uint8_t* where = Host::instanceData(obj) + at;
      void* old = nullptr;
      if (f.handle) std::memcpy(&old, where, sizeof old);
      Retain(s, h);
      std::memcpy(where, &bits, f.width);
      if (old) Release(s, old);
      return true;
    }
    if (!p->setter) return false;
    CallSetter(p->setter, obj, p->parameter, f, bits);
    return true;
  }
  const std::string n = name;
  if (f.handle) {
    auto& slot = asString ? rec->strings[n] : rec->held[n];
    void* old = slot;
    Retain(s, h);
    slot = h;
    if (old) Release(s, old);
    return true;
  }
  if (f.carry == Carry::Double || f.carry == Carry::Single) rec->scalars[n] = bits;
  else rec->integers[n] = static_cast<int64_t>(Widened(bits, f));
  return true;
}

std::string PropDetail(State& s, void* obj, const char* prop) {
  return s.describe(obj) + " ." + (prop ? prop : "(nil)");
}

}  // namespace

uint8_t setPropString(void* obj, const char* prop, void* str) {
  ENTER(Service::REALSetPropValueString,
        s->describe(obj) + " ." + (prop ? prop : "(nil)") + " = " + s->describe(str), 0);
  return s->setString(obj, prop, str);
}

// The host's Integer is pointer-sized.
uint8_t setPropInteger(void* obj, const char* prop, intptr_t value) {
  ENTER(Service::REALSetPropValueInteger,
        s->describe(obj) + " ." + (prop ? prop : "(nil)") + " = " + std::to_string(value), 0);
  return s->setInteger(obj, prop, value);
}

// One getter and one setter service per type.
#define PROP_GETTER(fn, svc, T, form)                            \
  intptr_t fn(void* obj, const char* prop, T* out) {             \
    ENTER(Service::svc, PropDetail(*s, obj, prop), 0);           \
    uint64_t bits = 0;                                           \
    if (!out || !GetValue(*s, obj, prop, form, &bits)) return 0; \
    *out = FromBits<T>(bits);                                    \
    return 1;                                                    \
  }
#define PROP_SETTER(fn, svc, T, form, asString)                               \
  Boolean fn(void* obj, const char* prop, T value) {                          \
    ENTER(Service::svc, PropDetail(*s, obj, prop), 0);                        \
    return SetValue(*s, obj, prop, form, BitsOf<T>(value), asString) ? 1 : 0; \
  }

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
  ENTER(Service::REALGetPropValueCString, PropDetail(*s, obj, prop), 0);
  uint64_t bits = 0;
  if (!out || !GetValue(*s, obj, prop, kHandleForm, &bits)) return 0;
  void* h = reinterpret_cast<void*>(static_cast<uintptr_t>(bits));
  StringInfo* info = h ? s->liveString(h) : nullptr;
  *out = info ? info->bytes.c_str() : nullptr;
  if (h) Release(*s, h);
  return 1;
}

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
  ENTER(Service::REALSetPropValueCString, PropDetail(*s, obj, prop), 0);
  void* str = value ? s->newString(value, true, enc::kUTF8) : nullptr;
  const bool ok = SetValue(*s, obj, prop, kHandleForm, reinterpret_cast<uintptr_t>(str), true);
  if (str) s->releaseString(str);
  return ok ? 1 : 0;
}

#undef PROP_GETTER
#undef PROP_SETTER

}  // namespace fakehost::entries
