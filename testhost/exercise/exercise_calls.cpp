// One call of a member: its arguments as the host passes them, the call,
// and the record of it.
#include <algorithm>
#include <bit>
#include <cstring>

#include "exercise/exerciser.h"

namespace testhost::exercising {

std::vector<Arg> Exerciser::Lead(void* obj) {
  if (!obj) return {};
  return {IntArg(reinterpret_cast<uint64_t>(obj))};
}

// One argument for a parameter, as the host passes it; strings and arrays
// made here are released after the call. Arrays (and a ParamArray, which
// the host hands over as one array) are new and empty; a parameter left
// out gets its default value, or the zero of its type for "Optional".
Arg Exerciser::argument(const ArgPlan& a, bool omit) {
  if (a.kind == TypeKind::Array) {
    void* array = host_.newArray(static_cast<int32_t>(a.element), -1);
    temps_.push_back(array);
    return IntArg(reinterpret_cast<uint64_t>(array));
  }
  if (omit && a.omitted == Omitted::Text) return stringArg(a.omittedText);
  if (omit && a.omitted == Omitted::Bits) return ValueArg(a, a.omittedBits);
  if (const TextPointer t = TextPointerOf(a.type); t != TextPointer::None)
    return textArg(t, kStringArg);
  switch (a.kind) {
    case TypeKind::Integer: return ValueArg(a, static_cast<uint64_t>(kIntegerArg));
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
std::optional<size_t> Exerciser::call(const Call& c) {
  if (!c.fn.callable() || !c.fn.inside) return std::nullopt;  // nil, direct, or outside
  if (skipped(c.cls->name, c.member)) return std::nullopt;
  CallRecord r;
  r.cls = c.cls->name;
  r.member = c.member;
  r.call = c.kind;
  r.declaration = c.declaration;
  Arguments a;
  std::string why;
  mark({Phase::Member, r.cls, r.member, r.call, r.declaration});  // its arguments are its own
  if (!arguments(c, &a, &why)) {
    notCalled(c, why);
    releaseTemps();
    return std::nullopt;
  }
  if (!Fits(kNativeAbi, a.args, &why)) {
    problem(r.cls + ": " + c.member + " not called: " + why);
    releaseTemps();
    return std::nullopt;
  }
  begin({Phase::Member, r.cls, r.member, r.call, r.declaration});
  r.bits = Invoke(reinterpret_cast<const void*>(c.fn.address), a.args, c.plan.resultClass,
                  kHostCall);
  effectsAreProblem(r.cls + ": " + c.member + " (" + CallKindName(c.kind) + ")");
  if (c.plan.result) describe(&r, *c.plan.result);
  for (const Arguments::Ref& ref : a.refs) byrefAfter(&r, ref);
  releaseTemps();
  takeRaised(&r);
  out_.push_back(std::move(r));
  return out_.size() - 1;
}

// The lead, then one argument per parameter; a by-reference one points to
// a buffer of its type's size that holds the value (a Single's holds
// kByrefSingle, a structure is zeroed). False, with `why`, when a
// by-reference structure cannot be sized: the member is not called.
bool Exerciser::arguments(const Call& c, Arguments* out, std::string* why) {
  out->args = c.lead;
  for (const ArgPlan& p : c.plan.args) {
    Arg a = c.value ? ValueArg(p, *c.value) : argument(p, c.omitOptional);
    if (p.passing != Passing::Reference) {
      out->args.push_back(a);
      continue;
    }
    Arguments::Ref ref{&p, {}, 0, 0, std::nullopt};
    if (!byrefCell(p, &ref, why)) return false;
    if (!ref.structure) {
      const uint64_t bits = p.kind == TypeKind::Single ? std::bit_cast<uint32_t>(kByrefSingle)
                                                       : a.bits;
      std::memcpy(ref.cell.data(), &bits, std::min(ref.size, sizeof bits));
      std::memcpy(&ref.before, ref.cell.data(), std::min(ref.size, sizeof bits));
    }
    out->args.push_back(IntArg(reinterpret_cast<uint64_t>(ref.cell.data())));
    out->refs.push_back(std::move(ref));
  }
  return true;
}

// A CString or WString: a pointer to the text's characters, ending in a
// zero, kept until the call's temporaries are released.
Arg Exerciser::textArg(TextPointer t, const std::string& text) {
  if (t == TextPointer::Wide) {
    wideTexts_.emplace_back(text.begin(), text.end());
    return IntArg(reinterpret_cast<uint64_t>(wideTexts_.back().c_str()));
  }
  texts_.push_back(text);
  return IntArg(reinterpret_cast<uint64_t>(texts_.back().c_str()));
}

void Exerciser::releaseTemps() {
  texts_.clear();
  wideTexts_.clear();
  for (void* h : temps_) {
    if (host_.isArray(h)) host_.releaseArray(h);
    else host_.releaseString(h);
  }
  temps_.clear();
}

}  // namespace testhost::exercising
