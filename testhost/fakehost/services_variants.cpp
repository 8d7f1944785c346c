// The variant services: a Variant made of a value of each type the glue
// hands over (StringToVariant, IntegerToVariant, ..., PluginStructureToVariant),
// a structure read back out of one (PluginStructureFromVariant), and what a
// variant answers the property getters: its Type and its value as each of
// the language's Variant properties (IntegerValue, DoubleValue, StringValue,
// ...), converted as the language converts a Variant.
//
// A variant is a host object of class "Variant", with one reference that
// passes to the caller; it keeps a string or text it holds referenced.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <type_traits>

#include "fakehost/service_entry.h"
#include "fakehost/service_families.h"
#include "fakehost/text_conversion.h"
#include "invoke/declaration.h"

namespace fakehost {

const char* VariantTypeName(VariantType t) {
  switch (t) {
    case VariantType::Integer: return "Integer";
    case VariantType::Int32: return "Int32";
    case VariantType::Int64: return "Int64";
    case VariantType::UInt32: return "UInt32";
    case VariantType::UInt64: return "UInt64";
    case VariantType::Single: return "Single";
    case VariantType::Double: return "Double";
    case VariantType::Boolean: return "Boolean";
    case VariantType::Color: return "Color";
    case VariantType::Currency: return "Currency";
    case VariantType::Ptr: return "Ptr";
    case VariantType::OSType: return "OSType";
    case VariantType::String: return "String";
    case VariantType::CString: return "CString";
    case VariantType::WString: return "WString";
    case VariantType::PString: return "PString";
    case VariantType::Text: return "Text";
    case VariantType::Structure: return "Structure";
  }
  return "?";
}

namespace entries {

namespace {

// A structure larger than this is refused: no instance data is larger.
constexpr size_t kMaxStructureBytes = static_cast<size_t>(kMaxDataSize);

bool IsStringLike(VariantType t) {
  return t == VariantType::String || t == VariantType::CString || t == VariantType::WString ||
         t == VariantType::PString || t == VariantType::Text;
}

// The language's VarType of each type: Integer is Int32 on 32-bit targets
// and Int64 on 64-bit ones; unsigned integers report their signed width.
int32_t VarType(VariantType t) {
  switch (t) {
    case VariantType::Integer: return sizeof(Word) == 8 ? 3 : 2;
    case VariantType::Int32:
    case VariantType::UInt32: return 2;
    case VariantType::Int64:
    case VariantType::UInt64: return 3;
    case VariantType::Single: return 4;
    case VariantType::Double: return 5;
    case VariantType::Currency: return 6;
    case VariantType::String: return 8;
    case VariantType::Boolean: return 11;
    case VariantType::Color: return 16;
    case VariantType::OSType: return 23;
    case VariantType::Ptr: return 26;
    case VariantType::PString: return 29;
    case VariantType::CString: return 31;
    case VariantType::WString: return 32;
    case VariantType::Structure: return 36;
    case VariantType::Text: return 37;
  }
  return 0;
}

bool IsUnsigned(VariantType t) {
  return t == VariantType::UInt32 || t == VariantType::UInt64 || t == VariantType::Color ||
         t == VariantType::OSType || t == VariantType::Ptr;
}

// A variant's value as a number: an integer (signed, or unsigned for the
// unsigned types), or a real; none for a structure or a string that does
// not start with a number.
struct Number {
  enum { None, Signed, Unsigned, Real } kind = None;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  int64_t asInteger() const {
    if (kind == Signed) return i;
    if (kind == Unsigned) return static_cast<int64_t>(u);
    if (!(d > -9.2e18 && d < 9.2e18)) return d > 0 ? INT64_MAX : d < 0 ? INT64_MIN : 0;
    return static_cast<int64_t>(d);  // towards zero
  }
  double asReal() const {
    return kind == Signed ? static_cast<double>(i) : kind == Unsigned ? static_cast<double>(u) : d;
  }
};

Number NumberOf(const VariantInfo& v) {
  Number n;
  if (v.type == VariantType::Structure) return n;
  if (IsStringLike(v.type)) {
    const char* text = v.bytes.c_str();
    char* end = nullptr;
    const double d = std::strtod(text, &end);
    if (end == text) return n;
    char* intEnd = nullptr;
    const long long i = std::strtoll(text, &intEnd, 10);
    if (intEnd == end) n.kind = Number::Signed, n.i = i;
    else n.kind = Number::Real, n.d = d;
    return n;
  }
  switch (v.type) {
    case VariantType::Double: n.kind = Number::Real, n.d = FromBits<double>(v.bits); break;
    case VariantType::Single: n.kind = Number::Real, n.d = FromBits<float>(v.bits); break;
    case VariantType::Currency:
      n.kind = Number::Real, n.d = static_cast<double>(static_cast<int64_t>(v.bits)) / 10000;
      break;
    default:
      if (IsUnsigned(v.type)) n.kind = Number::Unsigned, n.u = v.bits;
      else n.kind = Number::Signed, n.i = static_cast<int64_t>(v.bits);
  }
  return n;
}

std::string Trimmed(std::string t) {
  if (t.find('.') == std::string::npos) return t;
  while (t.back() == '0') t.pop_back();
  if (t.back() == '.') t.pop_back();
  return t;
}

// A variant's value as the language's StringValue shows it; none for a structure.
std::optional<std::string> TextOf(const VariantInfo& v) {
  char buf[64];
  switch (v.type) {
    case VariantType::Structure: return std::nullopt;
    case VariantType::Boolean: return std::string(v.bits ? "True" : "False");
    case VariantType::Color:
      std::snprintf(buf, sizeof buf, "&h%08X", static_cast<unsigned>(v.bits & 0xFFFFFFFF));
      return std::string(buf);
    case VariantType::OSType: {  // its four characters, the first in the high byte
      std::string code;
      for (int shift = 24; shift >= 0; shift -= 8)
        code += static_cast<char>((v.bits >> shift) & 0xFF);
      return code;
    }
    case VariantType::Currency:
      std::snprintf(buf, sizeof buf, "%.4f", static_cast<double>(static_cast<int64_t>(v.bits)) / 10000);
      return Trimmed(buf);
    case VariantType::Double:
    case VariantType::Single:
      std::snprintf(buf, sizeof buf, "%.15g", NumberOf(v).d);
      return std::string(buf);
    default: break;
  }
  if (IsStringLike(v.type)) return v.bytes;
  return IsUnsigned(v.type) ? std::to_string(v.bits) : std::to_string(static_cast<int64_t>(v.bits));
}

// A string or text handle of the variant's text, with a reference for the
// caller: the one it holds when that is of the kind asked for, else one it
// makes (UTF-8) and keeps, so that the bytes a C string getter hands out
// live as long as the variant.
void* TextHandle(State& s, ObjRec& rec, bool text) {
  for (const std::string& key : {std::string(kVariantValue), std::string(kVariantValue) + (text ? " text" : " string")})
    if (auto it = rec.strings.find(key); it != rec.strings.end() && it->second) {
      StringInfo* held = s.liveString(it->second);
      if (held && held->text == text) {
        Retain(s, it->second);
        return it->second;
      }
    }
  const std::optional<std::string> t = TextOf(*rec.info.variant);
  if (!t) return nullptr;
  void* h = s.newString(*t, true, enc::kUTF8);
  s.strings[h].text = text;
  rec.strings[std::string(kVariantValue) + (text ? " text" : " string")] = h;  // the variant's reference
  Retain(s, h);
  return h;
}

void* Make(State& s, VariantType type, uint64_t bits, std::string bytes = {}, void* value = nullptr) {
  VariantInfo v;
  v.type = type;
  v.bits = bits;
  v.bytes = std::move(bytes);
  return s.newVariant(std::move(v), value);
}

// A variant of a string or text handle the module gave; nil for a handle
// that is not a live one of that kind.
void* OfHandle(State& s, void* h, VariantType type) {
  if (!h) return Make(s, type, 0);
  StringInfo* info = s.liveString(h);
  if (!info || info->text != (type == VariantType::Text)) return nullptr;
  return Make(s, type, 0, info->bytes, h);
}

template <class T>
uint64_t Extended(T v) {
  if constexpr (std::is_signed_v<T>) return static_cast<uint64_t>(static_cast<int64_t>(v));
  else return static_cast<uint64_t>(v);
}

}  // namespace

VariantAnswer ReadVariant(State& s, ObjRec& rec, const char* name, bool wantHandle) {
  VariantAnswer a;
  const VariantInfo& v = *rec.info.variant;
  const auto is = [&](const char* n) { return testhost::SameName(name, n); };
  if (wantHandle) {
    if (is("StringValue") || is("TextValue")) {
      a.handle = TextHandle(s, rec, is("TextValue"));
      a.kind = a.handle ? VariantAnswer::Handle : VariantAnswer::None;
    }
    return a;
  }
  if (is("Type")) {
    a.kind = VariantAnswer::Integer;
    a.integer = VarType(v.type);
    return a;
  }
  const Number n = NumberOf(v);
  if (is("BooleanValue")) {
    a.kind = VariantAnswer::Integer;
    if (IsStringLike(v.type)) a.integer = testhost::SameName(v.bytes, "true") || n.asReal() != 0;
    else a.integer = n.kind != Number::None && n.asReal() != 0;
    return a;
  }
  if (n.kind == Number::None) return a;
  if (is("DoubleValue") || is("SingleValue")) {
    a.kind = VariantAnswer::Real;
    a.real = n.asReal();
    a.integer = n.asInteger();
  } else if (is("CurrencyValue")) {
    a.kind = VariantAnswer::Integer;
    a.integer = v.type == VariantType::Currency ? static_cast<int64_t>(v.bits)
                                                 : static_cast<int64_t>(std::llround(n.asReal() * 10000));
  } else if (is("IntegerValue") || is("Int32Value") || is("Int64Value") || is("UInt32Value") ||
             is("UInt64Value") || is("UIntegerValue") || is("ColorValue") || is("PtrValue") ||
             is("OSTypeValue")) {
    a.kind = VariantAnswer::Integer;
    a.integer = n.asInteger();
  }
  return a;
}

void* stringToVariant(void* str) {
  ENTER(Service::StringToVariant, s->describe(str), nullptr);
  return OfHandle(*s, str, VariantType::String);
}

void* textToVariant(void* text) {
  ENTER(Service::PluginNewVariantText, s->describe(text), nullptr);
  return OfHandle(*s, text, VariantType::Text);
}

#define NUMBER_TO_VARIANT(fn, svc, T, type)                    \
  void* fn(T value) {                                           \
    ENTER(Service::svc, std::to_string(value), nullptr);        \
    return Make(*s, VariantType::type, Extended<T>(value));     \
  }
NUMBER_TO_VARIANT(integerToVariant, IntegerToVariant, intptr_t, Integer)
NUMBER_TO_VARIANT(int32ToVariant, Int32ToVariant, int32_t, Int32)
NUMBER_TO_VARIANT(int64ToVariant, Int64ToVariant, int64_t, Int64)
NUMBER_TO_VARIANT(uint32ToVariant, UInt32ToVariant, uint32_t, UInt32)
NUMBER_TO_VARIANT(uint64ToVariant, UInt64ToVariant, uint64_t, UInt64)
NUMBER_TO_VARIANT(colorToVariant, ColorToVariant, uint32_t, Color)
NUMBER_TO_VARIANT(currencyToVariant, CurrencyToVariant, int64_t, Currency)
NUMBER_TO_VARIANT(osTypeToVariant, OSTypeToVariant, uint32_t, OSType)
#undef NUMBER_TO_VARIANT

void* booleanToVariant(Boolean value) {
  ENTER(Service::BooleanToVariant, value ? "true" : "false", nullptr);
  return Make(*s, VariantType::Boolean, value ? 1 : 0);
}

void* doubleToVariant(double value) {
  ENTER(Service::DoubleToVariant, std::to_string(value), nullptr);
  return Make(*s, VariantType::Double, BitsOf(value));
}

void* singleToVariant(float value) {
  ENTER(Service::SingleToVariant, std::to_string(value), nullptr);
  return Make(*s, VariantType::Single, BitsOf(value));
}

void* ptrToVariant(void* value) {
  ENTER(Service::PtrToVariant, Ptr(value), nullptr);
  return Make(*s, VariantType::Ptr, reinterpret_cast<uintptr_t>(value));
}

// The C, wide and Pascal strings are copied: the variant holds their bytes
// (a wide string's as UTF-8); nil makes an empty one.
void* cStringToVariant(const char* value) {
  ENTER(Service::CStringToVariant, value ? Preview(value) : "nil", nullptr);
  return Make(*s, VariantType::CString, 0, value ? value : "");
}

void* wStringToVariant(const wchar_t* value) {
  ENTER(Service::WStringToVariant, value ? "a wide string" : "nil", nullptr);
  std::string units;
  if (value) units.assign(reinterpret_cast<const char*>(value), std::wcslen(value) * sizeof(wchar_t));
  const std::optional<std::string> utf8 =
      Convert(units, true, sizeof(wchar_t) == 2 ? enc::kUTF16 : enc::kUTF32, enc::kUTF8);
  return Make(*s, VariantType::WString, 0, utf8.value_or(""));
}

void* pStringToVariant(const unsigned char* value) {
  ENTER(Service::PStringToVariant, value ? "a Pascal string" : "nil", nullptr);
  std::string bytes;
  if (value) bytes.assign(reinterpret_cast<const char*>(value + 1), value[0]);
  return Make(*s, VariantType::PString, 0, std::move(bytes));
}

void* structureToVariant(const void* data, size_t length) {
  ENTER(Service::PluginStructureToVariant, "length=" + std::to_string(length), nullptr);
  if ((!data && length > 0) || length > kMaxStructureBytes) return nullptr;
  return Make(*s, VariantType::Structure, 0,
              length ? std::string(static_cast<const char*>(data), length) : std::string());
}

// Copies the structure a variant holds into the buffer, when it is one of
// exactly that length.
Boolean structureFromVariant(void* variant, void* buffer, size_t length) {
  ENTER(Service::PluginStructureFromVariant,
        s->describe(variant) + " length=" + std::to_string(length), 0);
  ObjRec* rec = s->liveObject(variant);
  if (!rec || !rec->info.variant || rec->info.variant->type != VariantType::Structure ||
      rec->info.variant->bytes.size() != length || (!buffer && length > 0))
    return 0;
  if (length) std::memcpy(buffer, rec->info.variant->bytes.data(), length);
  return 1;
}

}  // namespace entries
}  // namespace fakehost
