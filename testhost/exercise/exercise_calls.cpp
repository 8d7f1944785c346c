// One call of a member: its arguments as the host passes them, the call,
// and the record of it.
#include <bit>
#include <cctype>

#include "exercise/exerciser.h"

namespace testhost::exercising {

// The one call form of a declared type (declaration.h): what the host reads
// of a result, and how an argument of a scalar type travels (a 64-bit
// integer type as two words on 32-bit targets).
ResultClass ClassOf(const std::optional<TypeRef>& t) { return ResultClassOf(t); }

Arg ScalarArg(const TypeRef& type, uint64_t bits) {
  switch (ArgKindOf(type)) {
    case ArgKind::Double: return {ArgKind::Double, bits};
    case ArgKind::Single: return {ArgKind::Single, bits & 0xFFFFFFFFu};
    case ArgKind::Int64: return Int64Arg(bits);
    default: return IntArg(bits);
  }
}

bool IsPointer(TypeKind k) {
  return k == TypeKind::String || k == TypeKind::Object || k == TypeKind::Array;
}

std::vector<Arg> Exerciser::Lead(void* obj) {
  if (!obj) return {};
  return {IntArg(reinterpret_cast<uint64_t>(obj))};
}

// One argument for a parameter, as the host passes it; strings and arrays
// made here are released after the call. Arrays (and a ParamArray, which
// the host hands over as one array) are new and empty; a parameter left
// out gets its default value, or the zero of its type for "Optional".
Arg Exerciser::argument(const Param& p, bool omit) {
  const TypeKind k = KindOf(p.type);
  if (p.paramArray || k == TypeKind::Array) {
    void* a = host_.newArray(static_cast<int32_t>(ArrayElementOf(p.type)), -1);
    temps_.push_back(a);
    return IntArg(reinterpret_cast<uint64_t>(a));
  }
  if (omit && p.omissible()) {
    if (std::optional<std::string> text = DefaultString(p); text && k == TypeKind::String)
      return stringArg(*text);
    if (std::optional<uint64_t> bits = DefaultBits(p)) return ScalarArg(p.type, *bits);
    if (!p.defaultText) return ScalarArg(p.type, 0);
  }
  switch (k) {
    case TypeKind::Integer: return ScalarArg(p.type, static_cast<uint64_t>(kIntegerArg));
    case TypeKind::UInt32: return IntArg(kUInt32Arg);
    case TypeKind::Color: return IntArg(kColorArg);
    case TypeKind::Boolean: return IntArg(kGarbageTrue);
    case TypeKind::Double: return DoubleArg(kDoubleArg);
    case TypeKind::Single: return SingleArg(kSingleArg);
    case TypeKind::String: return stringArg(kStringArg);
    case TypeKind::Object:
    case TypeKind::Array: break;
  }
  return IntArg(0);
}

Arg Exerciser::stringArg(const std::string& text) {
  void* s = host_.newString(text, fakehost::enc::kUTF8);
  temps_.push_back(s);
  return IntArg(reinterpret_cast<uint64_t>(s));
}

// The index of the record in out_, or nothing when the member was not called.
std::optional<size_t> Exerciser::call(const Call& c, const std::vector<Param>& params,
                                      const std::optional<TypeRef>& result) {
  if (!c.fn.callable() || !c.fn.inside) return std::nullopt;  // nil, direct, or outside
  if (skipped(c.cls->name, c.member)) return std::nullopt;
  CallRecord r;
  r.cls = c.cls->name;
  r.member = c.member;
  r.call = c.kind;
  r.declaration = c.declaration;
  std::vector<Arg> args = c.lead;
  uint64_t cells[kMaxStackArgs + 6] = {};
  struct Ref {
    const Param* param;
    uint64_t* cell;
    uint64_t before;
  };
  std::vector<Ref> refs;
  std::string why;
  for (const Param& p : params) {
    Arg a = argument(p, c.omitOptional);
    if (!p.byref) {
      args.push_back(a);
      continue;
    }
    if (refs.size() == std::size(cells)) {
      why = "more than " + std::to_string(std::size(cells)) + " by-reference arguments";
      break;
    }
    uint64_t* cell = &cells[refs.size()];
    *cell = KindOf(p.type) == TypeKind::Single ? std::bit_cast<uint32_t>(kByrefSingle) : a.bits;
    refs.push_back({&p, cell, *cell});
    args.push_back(IntArg(reinterpret_cast<uint64_t>(cell)));
  }
  if (!why.empty() || !Fits(kNativeAbi, args, &why)) {
    problem(r.cls + ": " + c.member + " not called: " + why);
    releaseTemps();
    return std::nullopt;
  }
  begin({Phase::Member, r.cls, r.member, r.call, r.declaration});
  r.bits = Invoke(reinterpret_cast<const void*>(c.fn.address), args, ClassOf(result), kHostCall);
  effectsAreProblem(r.cls + ": " + c.member + " (" + CallKindName(c.kind) + ")");
  if (result) describe(&r, *result);
  for (const Ref& ref : refs)
    r.byref.push_back(byrefValue(&r, *ref.param, *ref.cell, ref.before));
  releaseTemps();
  if (auto e = host_.takePending()) {
    r.raised["class"] = e->className;
    r.raised["message"] = e->hasMessage ? Json(e->message) : Json();
    r.raised["errorNumber"] = e->hasErrorNumber ? Json(e->errorNumber) : Json();
  }
  out_.push_back(std::move(r));
  return out_.size() - 1;
}

void Exerciser::releaseTemps() {
  for (void* h : temps_) {
    if (host_.isArray(h)) host_.releaseArray(h);
    else host_.releaseString(h);
  }
  temps_.clear();
}

}  // namespace testhost::exercising
