// What a call answered: its result and by-reference arguments as values,
// and every handle inspected and released.
#include "exercise/exerciser.h"

namespace testhost::exercising {

bool IsPointer(TypeKind k) {
  return k == TypeKind::String || k == TypeKind::Object || k == TypeKind::Array;
}

// A by-reference argument after the call; a handle the member stored there
// in place of ours is the host's now, so it is inspected and released.
Json Exerciser::byrefValue(CallRecord* r, const ArgPlan& a, uint64_t cell, uint64_t before) {
  const TypeKind k = a.kind;
  if (IsPointer(k)) {
    if (cell != before) return handle(r, k, reinterpret_cast<void*>(cell), nullptr, &a);
    return cell ? Json("unchanged") : Json();
  }
  switch (k) {
    case TypeKind::Integer: {
      const IntegerForm f = IntegerFormOf(a.type);
      return Widen(f.bits < 64 ? cell & ((uint64_t{1} << f.bits) - 1) : cell, f);
    }
    case TypeKind::Single: return static_cast<double>(SingleFromBits(cell));
    case TypeKind::Double: return DoubleFromBits(cell);
    case TypeKind::Boolean: return (cell & 0xFF) != 0;
    case TypeKind::UInt32:
    case TypeKind::Color: return static_cast<int64_t>(static_cast<uint32_t>(cell));
    default: return Hex(cell);  // not reached: pointers are handled above
  }
}

// A variant's type and value: a number, a Boolean, the text of a string or
// text, or a structure's size and bytes (in hex).
Json Exerciser::VariantValue(const fakehost::VariantInfo& v) {
  using fakehost::VariantType;
  Json j;
  j["type"] = fakehost::VariantTypeName(v.type);
  switch (v.type) {
    case VariantType::Double: j["value"] = DoubleFromBits(v.bits); break;
    case VariantType::Single: j["value"] = static_cast<double>(SingleFromBits(v.bits)); break;
    case VariantType::Boolean: j["value"] = v.bits != 0; break;
    case VariantType::Currency: j["value"] = static_cast<double>(static_cast<int64_t>(v.bits)) / 10000; break;
    case VariantType::UInt32:
    case VariantType::UInt64:
    case VariantType::Color:
    case VariantType::OSType:
    case VariantType::Ptr: j["value"] = Widen(v.bits, IntegerForm{64, false}); break;
    case VariantType::Structure: {
      static const char* const kDigits = "0123456789abcdef";
      std::string hex;
      for (unsigned char c : v.bytes) hex += {kDigits[c >> 4], kDigits[c & 15]};
      j["size"] = v.bytes.size();
      j["bytes"] = hex;
      break;
    }
    case VariantType::String:
    case VariantType::CString:
    case VariantType::WString:
    case VariantType::PString:
    case VariantType::Text: j["value"] = v.bytes; break;
    default: j["value"] = static_cast<int64_t>(v.bits);  // the signed integers
  }
  return j;
}

// The exception the call left with the host, taken from it.
void Exerciser::takeRaised(CallRecord* r) {
  if (auto e = host_.takePending()) {
    r->raised["class"] = e->className;
    r->raised["message"] = e->hasMessage ? Json(e->message) : Json();
    r->raised["errorNumber"] = e->hasErrorNumber ? Json(e->errorNumber) : Json();
  }
}

// A value of an integer type of `f.bits` bits (held in the low bits), as a
// JSON number: sign-extended for signed types.
Json Exerciser::Widen(uint64_t bits, IntegerForm f) {
  if (f.bits < 64 && f.isSigned && (bits >> (f.bits - 1)) & 1) bits |= ~uint64_t{0} << f.bits;
  if (!f.isSigned && f.bits == 64 && static_cast<int64_t>(bits) < 0)
    return static_cast<double>(bits);
  return static_cast<int64_t>(bits);
}

void Exerciser::describe(CallRecord* r, const TypeRef& t) {
  const TypeKind k = KindOf(t);
  r->resultType = k;
  switch (k) {
    case TypeKind::Integer: {
      const IntegerForm f = IntegerFormOf(t);
      if (f.bits < 64) r->bits &= (uint64_t{1} << f.bits) - 1;
      r->value = Widen(r->bits, f);
      return;
    }
    case TypeKind::UInt32:
    case TypeKind::Color: r->value = static_cast<int64_t>(static_cast<uint32_t>(r->bits)); return;
    case TypeKind::Boolean: r->value = (r->bits & 0xFF) != 0; return;
    case TypeKind::Double: r->value = DoubleFromBits(r->bits); return;
    case TypeKind::Single:
      r->bits &= 0xFFFFFFFF;
      r->value = static_cast<double>(SingleFromBits(r->bits));
      return;
    default: break;
  }
  if (IsPointer(k)) r->value = handle(r, k, reinterpret_cast<void*>(r->bits), &r->handleName);
}

// Inspects a handle the member handed over, then releases the reference it carries.
// `name` receives its stable name.
Json Exerciser::handle(CallRecord* r, TypeKind declared, void* h, std::string* name,
                       const ArgPlan* argument) {
  if (!h) return nullptr;
  Json j;
  const char* got = "unknown";
  int serial = 0;
  if (host_.isString(h)) {
    got = "string";
    const fakehost::StringInfo& s = host_.string(h);
    serial = s.serial;
    j["text"] = s.bytes;
    j["encoding"] = s.labelled ? Json(s.encoding) : Json();  // null: unlabelled
    if (keepResult_) keptResult_ = h;
    else host_.releaseString(h);
  } else if (host_.isArray(h)) {
    got = "array";
    const fakehost::ArrayInfo& a = host_.array(h);
    serial = a.serial;
    j["elementType"] = a.elementType;
    j["upperBound"] = a.upperBound;
    if (keepResult_) keptResult_ = h;
    else host_.releaseArray(h);
  } else if (host_.isObject(h)) {
    got = "object";
    j["class"] = host_.object(h).className;
    if (host_.object(h).variant) j["variant"] = VariantValue(*host_.object(h).variant);
    serial = host_.object(h).serial;
    if (keepResult_) keptResult_ = h;
    else host_.releaseObject(h);
  }
  j["handle"] = got;
  if (name && serial) *name = std::string(got) + "#" + std::to_string(serial);
  const char* want = declared == TypeKind::String ? "string"
                     : declared == TypeKind::Array ? "array" : "object";
  if (std::string(got) != want) {
    const std::string what = std::string(got) == "unknown" ? "a pointer that is no host handle"
                                                           : std::string("a host ") + got;
    const std::string member = r->cls + ": " + (r->declaration ? *r->declaration : r->member) +
                               " (" + CallKindName(r->call) + ")";
    problem(argument ? member + " left " + what + " in its by-reference argument '" +
                           argument->name + "' (" + KindName(declared) + ")"
                     : member + " answered " + what + " for a " + KindName(declared) + " result");
  }
  return j;
}

}  // namespace testhost::exercising
